#pragma once
// What background work needs of the server: send one named operation, get
// exactly one answer back. The facade adapter (FacadeServerPort) carries it
// over the real remoting channel; tests answer calls by hand.

#include "amf/Value.h"
#include "remoting/Fault.h"

#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace components {

// Why a call did not give a result.
struct CallFault {
    QString code;
    QString text;
    bool timedOut = false;  // the deadline passed before any answer

    QString toString() const { return text.isEmpty() ? code : code + QStringLiteral(": ") + text; }
    // The call may have reached the server and been carried out there: no
    // answer came in time, or what came back does not say.
    bool inDoubt() const
    {
        return timedOut || code == QLatin1String(remoting::Fault::RequestTimeout)
               || code == QLatin1String(remoting::Fault::DeliveryInDoubt);
    }
};

class ServerPort {
public:
    using ResultFn = std::function<void(const amf::Value &result)>;
    using FaultFn = std::function<void(const CallFault &fault)>;

    virtual ~ServerPort() = default;

    // Sends one operation. Later, from the event loop, exactly one of the two
    // functions runs, unless `context` has been destroyed by then: that is
    // how a caller drops a call it no longer wants.
    virtual void send(const QString &operation, const QList<amf::Value> &arguments, QObject *context,
                      ResultFn onResult, FaultFn onFault) = 0;
};

} // namespace components
