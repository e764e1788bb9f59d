#include "RemoteObject.h"

#include "amf/Messages.h"

#include <QTimer>

namespace remoting {

RemoteObject::RemoteObject(QObject *parent)
    : QObject(parent)
{
    // Answers arrive as messaging classes and collections; they must decode.
    amf::registerMessagingAliases();
}

RemoteObject::~RemoteObject()
{
    // Calls still in flight end with their owner; they are children and go
    // before the channels they hold.
    qDeleteAll(findChildren<PendingCall *>(QString(), Qt::FindDirectChildrenOnly));
}

void RemoteObject::setDestination(const QString &destination)
{
    m_destination = destination;
    m_compiledInSet.reset();
}

void RemoteObject::setChannelSet(std::shared_ptr<ChannelSet> set)
{
    m_channelSet = std::move(set);
}

void RemoteObject::setEndpoint(const QString &endpoint)
{
    if (endpoint == m_endpoint && endpoint.isNull() == m_endpoint.isNull())
        return;
    m_endpoint = endpoint;
    m_endpointSet.reset();
}

std::shared_ptr<AMFChannel> RemoteObject::currentChannel(QString *why)
{
    if (m_channelSet)
        return m_channelSet->usableChannel(why);
    if (!m_endpoint.isNull()) {
        if (!m_endpointSet) {
            m_endpointSet = ChannelSet::make();
            m_endpointSet->addChannel(AMFChannel::create(QString::fromLatin1(AmfChannelId), QUrl(m_endpoint)));
        }
        return m_endpointSet->usableChannel(why);
    }
    if (!m_compiledInSet || m_compiledInGeneration != ServerConfig::installGeneration()) {
        m_compiledInGeneration = ServerConfig::installGeneration();
        // The installed server configuration (start-up installs the compiled-in
        // one); before that, the compiled-in text itself.
        ServerConfig config = ServerConfig::installed();
        if (config.isEmpty())
            config = ServerConfig::parse(ServerConfig::compiledInText()).value_or(ServerConfig());
        m_compiledInSet = ChannelSet::make();
        for (const ChannelConfig &c : config.channelsForDestination(m_destination))
            if (c.type == QLatin1String("mx.messaging.channels.AMFChannel")
                && c.property(QStringLiteral("polling-enabled")) != QLatin1String("true"))
                m_compiledInSet->addChannel(AMFChannel::create(c.id, QUrl(c.endpointUri)));
    }
    return m_compiledInSet->usableChannel(why);
}

PendingCall *RemoteObject::send(const QString &operation, QList<amf::Value> arguments)
{
    const OperationSignature *signature = findOperation(operation);
    auto *call = new PendingCall(signature, operation, std::move(arguments), this);
    if (!signature) {
        // A name outside the table is a mistake of ours; the server would
        // only refuse it, or worse, run something else of that name.
        const Fault f{Fault::Kind::UnknownOperation, QString::fromLatin1(Fault::MessageSend),
                      QStringLiteral("Unknown operation %1").arg(operation), QStringLiteral("not in the operation table")};
        QTimer::singleShot(0, call, [call, f] { call->fail(f); });
        return call;
    }
    QString why;
    std::shared_ptr<AMFChannel> channel = currentChannel(&why);
    if (!channel) {
        const Fault f{Fault::Kind::NoChannel, QString::fromLatin1(Fault::MessageSend),
                      QStringLiteral("No server is configured"), why};
        QTimer::singleShot(0, call, [call, f] { call->fail(f); });
        return call;
    }
    channel->send(call, m_destination);
    return call;
}

} // namespace remoting
