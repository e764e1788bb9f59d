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

class Service {
public:
    // Items one list may hold, in an argument or inside a received job.
    static constexpr int MaxListElements = 1000;

    explicit Service(Store &store) : m_store(store) {}

    // Runs one call of the "EJBFacade" destination.
    CallOutcome invoke(const QString &operation, const QList<amf::Value> &arguments);

    // Empty when the arguments fit the operation; otherwise what is wrong.
    static QString checkArguments(const remoting::OperationSignature &op, const QList<amf::Value> &arguments);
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
