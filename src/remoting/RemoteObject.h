#pragma once
// Sends named operations to one destination and hands back a PendingCall per
// call. Which channel carries a call: the channel set when one was given;
// otherwise a channel to the endpoint when one was given; otherwise the
// compiled-in server configuration. A remote object left with neither (an
// empty set and no endpoint) fails every call at once.

#include "ChannelSet.h"
#include "OperationSignature.h"
#include "PendingCall.h"
#include "ServerConfig.h"

#include <QObject>
#include <memory>

namespace remoting {

class RemoteObject : public QObject {
    Q_OBJECT
public:
    explicit RemoteObject(QObject *parent = nullptr);
    ~RemoteObject() override;

    QString destination() const { return m_destination; }
    void setDestination(const QString &destination);

    std::shared_ptr<ChannelSet> channelSet() const { return m_channelSet; }
    void setChannelSet(std::shared_ptr<ChannelSet> set);

    // A null endpoint is "none".
    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint);

    // The channel a call made now would use, or nullptr with *why set.
    std::shared_ptr<AMFChannel> currentChannel(QString *why = nullptr);

    // Sends one operation. Never blocks, never throws; the answer comes on
    // the returned handle.
    PendingCall *send(const QString &operation, QList<amf::Value> arguments);

private:
    QString m_destination;
    std::shared_ptr<ChannelSet> m_channelSet;
    QString m_endpoint;
    std::shared_ptr<ChannelSet> m_endpointSet; // made from m_endpoint on first use
    std::shared_ptr<ChannelSet> m_compiledInSet;
    quint64 m_compiledInGeneration = 0; // the install it was built from
};

} // namespace remoting
