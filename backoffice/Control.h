#pragma once
// How the stand-in misbehaves, per operation, for tests and manual runs:
// wait before answering, never answer, close the connection, answer with an
// HTTP error or with a body that is not AMF, answer with an ErrorMessage, or
// answer a given value (false, null, a wrong type). The key "*" applies to
// every operation without a rule of its own; "handshake" to the client ping.
//
// The same rules can be written as text, one directive per line, in a control
// file (re-read when it changes) or with --behave:
//     ping delay 3000            syncHireMovement error Server.Processing Disk full
//     getBatch_id hold           verifyDeviceName answer null
//     pickDocuments close        ping answer int:42
//     sendLog http 503           ping notamf
//     ping normal                clear ping        clear
//     queue 6 VAN-01 [unassigned]    reassign 102 VAN-02    withdraw 103
//     seed VAN-01 200 20 (200 new jobs of 20 lines queued for VAN-01)
//     greeting Some other text
// In a control file, rules are reset and read again on every change; the
// queue changes (queue, seed, reassign, withdraw, greeting) are applied once each,
// so append new ones at the end.

#include "amf/Value.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace backoffice {

class Store;

struct Behaviour {
    enum class Kind { Normal, Hold, Close, HttpError, NotAmf, Error, Answer, RawBody };
    Kind kind = Kind::Normal;
    int delayMs = 0;      // wait this long before answering (every kind but Hold)
    int httpStatus = 500; // HttpError
    QString faultCode = QStringLiteral("Server.Processing");
    QString faultString = QStringLiteral("Refused by test control");
    QString faultDetail;
    amf::Value answer;    // Answer
    QByteArray rawBody;   // RawBody: sent as it stands with status 200
    QByteArray contentType = QByteArrayLiteral("application/x-amf");
    int times = -1;       // calls it applies to; -1: until cleared
    int after = 0;        // calls answered normally before it applies

    static Behaviour delay(int ms) { Behaviour b; b.delayMs = ms; return b; }
    static Behaviour hold() { Behaviour b; b.kind = Kind::Hold; return b; }
    static Behaviour close() { Behaviour b; b.kind = Kind::Close; return b; }
    static Behaviour httpError(int status) { Behaviour b; b.kind = Kind::HttpError; b.httpStatus = status; return b; }
    static Behaviour notAmf() { Behaviour b; b.kind = Kind::NotAmf; return b; }
    static Behaviour error(const QString &code, const QString &text, const QString &detail = QString())
    {
        Behaviour b;
        b.kind = Kind::Error;
        b.faultCode = code;
        b.faultString = text;
        b.faultDetail = detail;
        return b;
    }
    static Behaviour answerWith(const amf::Value &v) { Behaviour b; b.kind = Kind::Answer; b.answer = v; return b; }
    static Behaviour raw(const QByteArray &body, const QByteArray &contentType = QByteArrayLiteral("application/x-amf"))
    {
        Behaviour b;
        b.kind = Kind::RawBody;
        b.rawBody = body;
        b.contentType = contentType;
        return b;
    }
    Behaviour &once() { times = 1; return *this; }
    Behaviour &afterCalls(int calls) { after = calls; return *this; }
};

class Control {
public:
    void set(const QString &operation, const Behaviour &behaviour) { m_rules.insert(operation, behaviour); }
    void clear(const QString &operation) { m_rules.remove(operation); }
    void clearAll() { m_rules.clear(); }
    bool isEmpty() const { return m_rules.isEmpty(); }

    // The rule for one call of `operation` (its own, else "*"), using it up
    // when it was limited; Normal when there is none.
    Behaviour take(const QString &operation);

    // One text directive (see above); false with *error set when it cannot
    // be read. Queue changes go to `store`.
    bool apply(const QString &line, Store &store, QString *error);

    // The control file: read again when it changed since the last look.
    void setFile(const QString &path) { m_file = path; m_fileStamp = QDateTime(); m_fileSize = -1; m_actionsApplied = 0; }
    void poll(Store &store);

private:
    QHash<QString, Behaviour> m_rules;
    QString m_file;
    QDateTime m_fileStamp;
    qint64 m_fileSize = -1;
    int m_actionsApplied = 0;
};

} // namespace backoffice
