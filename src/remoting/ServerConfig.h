#pragma once
// The server configuration compiled into the program: which channels (class,
// endpoint address, properties) reach each destination of the back office,
// in order of preference. Start-up parses the XML text once and installs it;
// a remote service with no channel set of its own takes its channels from
// here. The host in the endpoints is the build setting WF_SERVER_HOST.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace remoting {

// Where the back office's message broker listens. Every compiled-in endpoint,
// the channel built from a stored address and the stand-in back office take
// the port and paths from here.
inline constexpr int BrokerPort = 8080;
inline constexpr const char *WebContext = "/Tandemry";      // the server's web application
inline constexpr const char *BrokerPath = "/messagebroker"; // under the web context
inline constexpr const char *AmfChannelId = "my-amf";

struct ChannelConfig {
    QString id;           // "my-amf"
    QString type;         // channel class, "mx.messaging.channels.AMFChannel"
    QString endpointUri;  // "http://<host>:8080/Tandemry/messagebroker/amf"
    QList<std::pair<QString, QString>> properties;  // in document order

    // A property's text; a null QString when the channel does not have it.
    QString property(const QString &name) const;
};

struct DestinationConfig {
    QString serviceId;     // "remoting-service"
    QString id;            // "EJBFacade"
    QStringList channelRefs;
};

class ServerConfig {
public:
    // The compiled-in XML text, the build's server host written into it.
    static QString compiledInText();

    // Parses a configuration text; false with *error saying what and where.
    // A destination that names an undeclared channel is an error.
    static std::optional<ServerConfig> parse(const QString &xml, QString *error = nullptr);

    // The holder the remoting layer reads: empty until something is installed.
    static void install(const ServerConfig &config);
    static const ServerConfig &installed();
    // Changes with every install, so channel sets built from an earlier
    // configuration can tell they are stale.
    static quint64 installGeneration();
    // Parses the compiled-in text and installs it; false (nothing installed)
    // only if the text does not parse.
    static bool installCompiledIn(QString *error = nullptr);

    const QList<DestinationConfig> &destinations() const { return m_destinations; }
    const QList<ChannelConfig> &channels() const { return m_channels; }
    std::optional<DestinationConfig> destination(const QString &id) const;
    std::optional<ChannelConfig> channel(const QString &id) const;
    // The channels of a destination in order of preference; empty when the
    // destination is not declared.
    QList<ChannelConfig> channelsForDestination(const QString &destinationId) const;
    bool isEmpty() const { return m_destinations.isEmpty() && m_channels.isEmpty(); }

private:
    QList<DestinationConfig> m_destinations;
    QList<ChannelConfig> m_channels;
};

// The compiled-in endpoint of the plain AMF channel "my-amf": where a facade
// with no channel set of its own sends before start-up installs anything.
QString compiledInEndpoint();
// The path of that endpoint ("/Tandemry/messagebroker/amf"), which the
// channel built from a stored address and the stand-in back office share.
QString amfEndpointPath();

} // namespace remoting
