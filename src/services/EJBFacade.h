#pragma once
// The application's one interface to the back office: a method per server
// operation, each returning the call's own handle.
//
//     auto *call = svc->ping();
//     connect(call, &remoting::PendingCall::result, this, [](const amf::Value &v) { ... });
//     connect(call, &remoting::PendingCall::fault, this, [](const remoting::Fault &f) { ... });
//
// The handle emits exactly one of the two, later, from the event loop. Until a
// caller gives the facade a channel set (LocalConfigDB::configureService),
// calls take the channels of the installed server configuration.

#include "Super_EJBFacade.h"

namespace services {

class EJBFacade : public Super_EJBFacade {
    Q_OBJECT
public:
    static constexpr const char *Destination = "EJBFacade";

    explicit EJBFacade(QObject *parent = nullptr);

protected:
    void preInitializeService();
};

} // namespace services
