#pragma once
// The server calls of background work carried by a facade: each send is one
// call on the facade with its own handle, whose single answer goes to the
// caller (or nowhere, once the caller has dropped the call).

#include "ServerPort.h"

#include <memory>

class QUrl;

namespace services {
class EJBFacade;
}

namespace components {

class FacadeServerPort : public ServerPort {
public:
    explicit FacadeServerPort(std::shared_ptr<services::EJBFacade> facade);
    // A port on a facade of its own, pointed at the server at `endpoint`.
    static std::shared_ptr<FacadeServerPort> at(const QUrl &endpoint);

    void send(const QString &operation, const QList<amf::Value> &arguments, QObject *context, ResultFn onResult,
              FaultFn onFault) override;

    const std::shared_ptr<services::EJBFacade> &facade() const { return m_facade; }

private:
    std::shared_ptr<services::EJBFacade> m_facade;
};

} // namespace components
