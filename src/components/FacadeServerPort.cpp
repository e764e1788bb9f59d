#include "FacadeServerPort.h"

#include "LocalConfigDB.h"

#include "remoting/PendingCall.h"
#include "services/EJBFacade.h"

#include <QObject>
#include <QUrl>

namespace components {

FacadeServerPort::FacadeServerPort(std::shared_ptr<services::EJBFacade> facade) : m_facade(std::move(facade)) {}

std::shared_ptr<FacadeServerPort> FacadeServerPort::at(const QUrl &endpoint)
{
    auto facade = std::make_shared<services::EJBFacade>();
    LocalConfigDB::configureService(*facade, endpoint);
    return std::make_shared<FacadeServerPort>(std::move(facade));
}

void FacadeServerPort::send(const QString &operation, const QList<amf::Value> &arguments, QObject *context,
                            ResultFn onResult, FaultFn onFault)
{
    if (!m_facade) {
        // Still answered from the event loop, like every other call.
        QMetaObject::invokeMethod(
            context, [onFault] { onFault(CallFault{QStringLiteral("Client.Error.MessageSend"), QStringLiteral("no server facade"), false}); },
            Qt::QueuedConnection);
        return;
    }
    remoting::PendingCall *call = m_facade->send(operation, arguments);
    // A caller that drops the call (its wait has passed, its screen is gone)
    // ends the request too, so it holds neither a connection nor the channel.
    QObject::connect(context, &QObject::destroyed, call, [call] { call->cancel(); });
    QObject::connect(call, &remoting::PendingCall::result, context, [onResult](const amf::Value &v) { onResult(v); });
    QObject::connect(call, &remoting::PendingCall::fault, context, [onFault](const remoting::Fault &f) {
        onFault(CallFault{f.faultCode, f.faultString, f.kind == remoting::Fault::Kind::Timeout});
    });
}

} // namespace components
