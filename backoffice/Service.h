#pragma once
// The operations of the stand-in back office: the arguments of one call are
// checked against the operation table, then the operation runs on the Store.
// Operations the app never calls answer a clear "not provided" fault.

#include "Store.h"

#include "amf/Value.h"
#include "remoting/OperationSignature.h"

#include <QList>
#include <QString>

namespace backoffice {

struct CallOutcome {
    bool ok = true;
    amf::Value value;
    QString faultCode, faultString, faultDetail;

    static CallOutcome result(const amf::Value &v) { CallOutcome o; o.value = v; return o; }
    static CallOutcome fault(const QString &code, const QString &text, const QString &detail = QString())
    {
        CallOutcome o;
        o.ok = false;
        o.faultCode = code;
        o.faultString = text;
        o.faultDetail = detail;
        return o;
    }
};

// What one request may make the stand-in do. A request's values may refer
// to one another, so a small request can name one text or record a million
// times: what it stores is held to a multiple of the bytes that arrived, and
// the rows it reads or writes to a number no real queue comes near, so one
// request can neither fill the disk nor hold the stand-in for long. A real
// device's lists (thousands of jobs, their audit entries) fit many times over.
class RequestBudget {
public:
    static constexpr qint64 StoreFactor = 8;
    static constexpr qint64 StoreAllowance = 1024 * 1024;
    static constexpr qint64 MaxRows = 250000;

    // The budget of a request of `requestBytes` bytes on the wire.
    explicit RequestBudget(qint64 requestBytes) : m_bytesLeft(StoreFactor * requestBytes + StoreAllowance) {}

    // Takes `rows` rows holding `bytes` bytes from what is left. False, with
    // nothing taken and *why set, when they do not fit.
    bool take(qint64 rows, qint64 bytes, QString *why);

    qint64 bytesLeft() const { return m_bytesLeft; }
    qint64 rowsLeft() const { return m_rowsLeft; }

private:
    qint64 m_bytesLeft;
    qint64 m_rowsLeft = MaxRows;
};

class Service {
public:
    // Signed-PDF requests kept for whoever drives the stand-in (the latest).
    static constexpr int PdfRequestsKept = 1000;

    explicit Service(Store &store) : m_store(store) {}

    // Runs one call of the "EJBFacade" destination within the budget of the
    // request it came in.
    CallOutcome invoke(const QString &operation, const QList<amf::Value> &arguments, RequestBudget &budget);

    // The operations this stand-in implements.
    static QStringList providedOperations();

    // What a signed-PDF request held, as far as the stand-in looks: it has
    // no mail to send, so it keeps these for whoever drives it.
    struct PdfRequest {
        QString fileName;
        QString emailTo;
        QString deviceName;
        int routes = 0;           // route points of the sending device
        int routesPointingBack = 0;  // of those, the ones whose device is that very device
    };
    const QList<PdfRequest> &pdfRequests() const { return m_pdfRequests; }

private:
    Store &m_store;
    QList<PdfRequest> m_pdfRequests;
};

} // namespace backoffice
