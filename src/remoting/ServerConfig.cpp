/*
 * Builds the built-in broker configuration as XML, parses it into destinations and channels, and
 * holds one process-wide installed copy. Text flows from compiledInText() through parse(), which
 * runs a Parser over it and then checks every channel reference, to install(), which stores the
 * result and raises a counter. RemoteObject compares that counter with the one it saved to decide
 * whether its channels must be rebuilt. Until something is installed the holder is empty, and
 * RemoteObject falls back to parsing the compiled-in text itself.
 */
#include "ServerConfig.h"

#include <QUrl>
#include <QXmlStreamReader>

#ifndef WF_SERVER_HOST
#define WF_SERVER_HOST "127.0.0.1"
#endif

namespace remoting {

namespace {

// %1 is the broker's authority (host and port), %2 its path; both are filled
// in by compiledInText().
const char kConfigText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<services>\n"
    "  <service id=\"remoting-service\">\n"
    "    <destination id=\"StatefulService\">\n"
    "      <channels><channel ref=\"my-amf\"/></channels>\n"
    "    </destination>\n"
    "    <destination id=\"EJBFacade\">\n"
    "      <channels><channel ref=\"my-amf\"/></channels>\n"
    "    </destination>\n"
    "  </service>\n"
    "  <service id=\"proxy-service\">\n"
    "    <destination id=\"DefaultHTTP\">\n"
    "      <channels><channel ref=\"my-amf\"/></channels>\n"
    "    </destination>\n"
    "  </service>\n"
    "  <service id=\"message-service\">\n"
    "    <destination id=\"messaging_JMS_Topic\">\n"
    "      <channels>\n"
    "        <channel ref=\"my-streaming-amf\"/>\n"
    "        <channel ref=\"my-amf\"/>\n"
    "        <channel ref=\"my-polling-amf\"/>\n"
    "      </channels>\n"
    "    </destination>\n"
    "    <destination id=\"Tablet01\">\n"
    "      <channels><channel ref=\"my-polling-amf\"/></channels>\n"
    "    </destination>\n"
    "  </service>\n"
    "  <channels>\n"
    "    <channel id=\"my-polling-amf\" type=\"mx.messaging.channels.AMFChannel\">\n"
    "      <endpoint uri=\"http://%1%2/amfpolling\"/>\n"
    "      <properties>\n"
    "        <polling-enabled>true</polling-enabled>\n"
    "        <polling-interval-seconds>4</polling-interval-seconds>\n"
    "      </properties>\n"
    "    </channel>\n"
    "    <channel id=\"my-amf\" type=\"mx.messaging.channels.AMFChannel\">\n"
    "      <endpoint uri=\"http://%1%2/amf\"/>\n"
    "      <properties/>\n"
    "    </channel>\n"
    "    <channel id=\"my-secure-amf\" type=\"mx.messaging.channels.SecureAMFChannel\">\n"
    "      <endpoint uri=\"https://%1%2/amfsecure\"/>\n"
    "      <properties/>\n"
    "    </channel>\n"
    "    <channel id=\"my-streaming-amf\" type=\"mx.messaging.channels.StreamingAMFChannel\">\n"
    "      <endpoint uri=\"http://%1%2/streamingamf\"/>\n"
    "      <properties/>\n"
    "    </channel>\n"
    "  </channels>\n"
    "</services>\n";

// A function-local static is constructed on first call, so code running during static
// initialization can use it as well.
ServerConfig &holder()
{
    static ServerConfig config;
    return config;
}

// Starts at 0, the same value as a new RemoteObject's saved generation; that object's first build
// is triggered by its null channel set, not by this number.
quint64 &installCount()
{
    static quint64 count = 0;
    return count;
}

// Reads the XML in one forward pass. Each loop relies on the reader standing at the end of the
// child element before it asks for the next one, so every branch must consume its element
// completely.
class Parser {
public:
    explicit Parser(const QString &xml) : m_xml(xml) {}

    // Keeps only the first error, so a caller further out cannot overwrite the precise position
    // with a later one. The text goes in last, so a percent sequence inside it is not taken for a
    // placeholder. Returning false lets callers write "return fail(...)".
    bool fail(const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("line %1, column %2: %3").arg(m_xml.lineNumber()).arg(m_xml.columnNumber()).arg(what);
        return false;
    }

    bool parse(QList<DestinationConfig> &destinations, QList<ChannelConfig> &channels)
    {
        if (!m_xml.readNextStartElement())
            return fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("no root element"));
        if (m_xml.name() != QLatin1String("services"))
            return fail(QStringLiteral("root element is <%1>, not <services>").arg(m_xml.name()));
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("service")) {
                if (!parseService(destinations))
                    return false;
            } else if (m_xml.name() == QLatin1String("channels")) {
                if (!parseChannels(channels))
                    return false;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        // The loop ends both at the closing root tag and on malformed XML; only this check tells
        // them apart.
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        return true;
    }

    QString error() const { return m_error; }

private:
    // An empty attribute counts as missing. The error is already recorded here, so callers just
    // return false on an empty result.
    QString requiredAttribute(const char *name)
    {
        const QString v = m_xml.attributes().value(QLatin1String(name)).toString();
        if (v.isEmpty())
            fail(QStringLiteral("<%1> without %2").arg(m_xml.name(), QLatin1String(name)));
        return v;
    }

    bool parseService(QList<DestinationConfig> &destinations)
    {
        const QString serviceId = requiredAttribute("id");
        if (serviceId.isEmpty())
            return false;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("destination")) {
                m_xml.skipCurrentElement();
                continue;
            }
            DestinationConfig d;
            d.serviceId = serviceId;
            d.id = requiredAttribute("id");
            if (d.id.isEmpty())
                return false;
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() != QLatin1String("channels")) {
                    m_xml.skipCurrentElement();
                    continue;
                }
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == QLatin1String("channel")) {
                        const QString ref = requiredAttribute("ref");
                        if (ref.isEmpty())
                            return false;
                        d.channelRefs.append(ref);
                    }
                    // Reading attributes does not move the reader, so a channel reference must be
                    // skipped to its end tag just like an unknown element.
                    m_xml.skipCurrentElement();
                }
            }
            destinations.append(d);
        }
        // Malformed XML makes all the nested loops stop quietly, possibly after a half-read
        // destination was appended. This check turns that into a failure, and
        // ServerConfig::parse() then drops the whole configuration.
        return !m_xml.hasError() || fail(m_xml.errorString());
    }

    bool parseChannels(QList<ChannelConfig> &channels)
    {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("channel")) {
                m_xml.skipCurrentElement();
                continue;
            }
            ChannelConfig c;
            c.id = requiredAttribute("id");
            c.type = requiredAttribute("type");
            if (c.id.isEmpty() || c.type.isEmpty())
                return false;
            while (m_xml.readNextStartElement()) {
                if (m_xml.name() == QLatin1String("endpoint")) {
                    c.endpointUri = requiredAttribute("uri");
                    if (c.endpointUri.isEmpty())
                        return false;
                    m_xml.skipCurrentElement();
                } else if (m_xml.name() == QLatin1String("properties")) {
                    while (m_xml.readNextStartElement()) {
                        const QString name = m_xml.name().toString();
                        // Reads through to the property's end tag, which the loop needs. Text of
                        // nested elements is merged in instead of raising an error, and
                        // surrounding whitespace is dropped.
                        const QString text = m_xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                        c.properties.append({name, text});
                    }
                } else {
                    m_xml.skipCurrentElement();
                }
            }
            // Catches a channel with no endpoint element at all; an endpoint with an empty uri has
            // already failed above.
            if (c.endpointUri.isEmpty())
                return fail(QStringLiteral("channel %1 has no endpoint").arg(c.id));
            channels.append(c);
        }
        return !m_xml.hasError() || fail(m_xml.errorString());
    }

    QXmlStreamReader m_xml;
    QString m_error;
};

} // namespace

// Names match case-sensitively, and the first of repeated names wins.
QString ChannelConfig::property(const QString &name) const
{
    for (const auto &kv : properties) {
        if (kv.first == name)
            return kv.second;
    }
    return {};
}

QString ServerConfig::compiledInText()
{
    const QString authority = QStringLiteral("%1:%2").arg(QString::fromUtf8(WF_SERVER_HOST)).arg(BrokerPort);
    return QString::fromUtf8(kConfigText).arg(authority, QLatin1String(WebContext) + QLatin1String(BrokerPath));
}

// Worked out once and kept for the life of the process. It reads the compiled-in text, not the
// installed configuration, so a later install() does not change it.
QString compiledInEndpoint()
{
    static const QString uri = [] {
        const auto config = ServerConfig::parse(ServerConfig::compiledInText());
        const auto amf = config ? config->channel(QLatin1String(AmfChannelId)) : std::nullopt;
        Q_ASSERT(amf);
        return amf ? amf->endpointUri : QString();
    }();
    return uri;
}

QString amfEndpointPath()
{
    return QUrl(compiledInEndpoint()).path();
}

std::optional<ServerConfig> ServerConfig::parse(const QString &xml, QString *error)
{
    ServerConfig config;
    Parser parser(xml);
    if (!parser.parse(config.m_destinations, config.m_channels)) {
        if (error)
            *error = parser.error();
        return std::nullopt;
    }
    // References can be checked only after the whole text is read, because the compiled-in text
    // lists its services before the channels they name.
    for (const DestinationConfig &d : config.m_destinations) {
        for (const QString &ref : d.channelRefs) {
            if (!config.channel(ref)) {
                if (error)
                    *error = QStringLiteral("destination %1 names undeclared channel %2").arg(d.id, ref);
                return std::nullopt;
            }
        }
    }
    return config;
}

// The counter rises on every call, even when the same configuration is installed again, so each
// RemoteObject using it rebuilds its channels on its next call.
void ServerConfig::install(const ServerConfig &config)
{
    holder() = config;
    ++installCount();
}

quint64 ServerConfig::installGeneration()
{
    return installCount();
}

// Refers to the shared holder, whose contents the next install() replaces; copy it to keep a
// stable view.
const ServerConfig &ServerConfig::installed()
{
    return holder();
}

// When parsing fails, the earlier configuration and its generation stay as they were.
bool ServerConfig::installCompiledIn(QString *error)
{
    const auto config = parse(compiledInText(), error);
    if (!config)
        return false;
    install(*config);
    return true;
}

// Returns a copy of the first match; a later destination with the same id is never found.
std::optional<DestinationConfig> ServerConfig::destination(const QString &id) const
{
    for (const DestinationConfig &d : m_destinations) {
        if (d.id == id)
            return d;
    }
    return std::nullopt;
}

std::optional<ChannelConfig> ServerConfig::channel(const QString &id) const
{
    for (const ChannelConfig &c : m_channels) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

// Order follows the destination's references, not the channel declarations: messaging_JMS_Topic
// yields my-streaming-amf, my-amf, my-polling-amf. RemoteObject then keeps only the non-polling
// AMFChannel entries, here my-amf alone.
QList<ChannelConfig> ServerConfig::channelsForDestination(const QString &destinationId) const
{
    QList<ChannelConfig> out;
    if (const auto d = destination(destinationId)) {
        for (const QString &ref : d->channelRefs) {
            if (const auto c = channel(ref))
                out.append(*c);
        }
    }
    return out;
}

} // namespace remoting
