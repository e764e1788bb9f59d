/*
 * Builds the remoting messages as generic objects, wraps them in AMF packets and reads packets
 * back. A request runs from makeRemotingMessage or makeClientPing through encodeRequestPacket; an
 * answer from makeAcknowledge or makeError through encodeAnswerPacket. decodePacket reads either,
 * and member, textMember and className then look into the decoded message. No state is held and
 * neither clock nor random id is used: message ids derive from the arguments and timestamps are 0,
 * so equal arguments build equal messages.
 */
#include "Envelope.h"

#include "amf/Amf0Packet.h"

namespace remoting {

namespace {
// The object has no class name; its members are kept in the order given, which is how the headers
// and the ping's body are built.
std::shared_ptr<amf::GenericObject> dynamicObject(QList<std::pair<QString, amf::Value>> members)
{
    auto o = amf::GenericObject::make(QString(), true);
    o->dynamicValues = std::move(members);
    return o;
}

// An id that is not known yet travels as null rather than as an empty string.
amf::Value textOrNull(const QString &s)
{
    return s.isEmpty() ? amf::Value::null() : amf::Value(s);
}
} // namespace

amf::Value makeRemotingMessage(const QString &destination, const QString &operation,
                               const QList<amf::Value> &arguments, const QString &messageId,
                               const QString &clientId, const QString &flexClientId,
                               const QString &channelId)
{
    auto m = amf::GenericObject::make(QString::fromLatin1(msg::RemotingMessage));
    m->setSealed(QStringLiteral("body"), amf::Value(amf::Array::make(arguments)));
    m->setSealed(QStringLiteral("clientId"), textOrNull(clientId));
    m->setSealed(QStringLiteral("destination"), destination);
    // Without a flex client id the header still goes out, with the text "nil"; with the id "A1" it
    // carries "A1".
    m->setSealed(QStringLiteral("headers"),
                 amf::Value(dynamicObject({{QStringLiteral("DSId"), flexClientId.isEmpty() ? QStringLiteral("nil") : flexClientId},
                                           {QStringLiteral("DSEndpoint"), channelId}})));
    m->setSealed(QStringLiteral("messageId"), messageId);
    m->setSealed(QStringLiteral("operation"), operation);
    m->setSealed(QStringLiteral("source"), amf::Value::null());
    m->setSealed(QStringLiteral("timestamp"), amf::Value(int32_t(0)));
    m->setSealed(QStringLiteral("timeToLive"), amf::Value(int32_t(0)));
    return amf::Value(m);
}

amf::Value makeClientPing(const QString &messageId)
{
    auto m = amf::GenericObject::make(QString::fromLatin1(msg::CommandMessage));
    m->setSealed(QStringLiteral("body"), amf::Value(dynamicObject({})));
    m->setSealed(QStringLiteral("clientId"), amf::Value::null());
    m->setSealed(QStringLiteral("correlationId"), QStringLiteral(""));
    m->setSealed(QStringLiteral("destination"), QStringLiteral(""));
    // The ping asks for the flex client id, so it has none to send and always says "nil", as a
    // call without an id does.
    m->setSealed(QStringLiteral("headers"), amf::Value(dynamicObject({{QStringLiteral("DSId"), QStringLiteral("nil")}})));
    m->setSealed(QStringLiteral("messageId"), messageId);
    m->setSealed(QStringLiteral("operation"), amf::Value(int32_t(msg::ClientPingOperation)));
    m->setSealed(QStringLiteral("timestamp"), amf::Value(int32_t(0)));
    m->setSealed(QStringLiteral("timeToLive"), amf::Value(int32_t(0)));
    return amf::Value(m);
}

// Sets the members an acknowledgement and an error have in common; makeError adds its fault
// members afterwards. The caller has already chosen the class of m.
static void fillAck(amf::GenericObject &m, const amf::Value &body, const QString &correlationId,
                    const QString &clientId, const QString &flexClientId, const QString &messageId)
{
    m.setSealed(QStringLiteral("body"), body);
    m.setSealed(QStringLiteral("clientId"), textOrNull(clientId));
    m.setSealed(QStringLiteral("correlationId"), correlationId);
    m.setSealed(QStringLiteral("destination"), amf::Value::null());
    QList<std::pair<QString, amf::Value>> headers;
    // Unlike a request, an answer without a flex client id leaves DSId out, so a reader can tell
    // that none was handed over.
    if (!flexClientId.isEmpty())
        headers.append({QStringLiteral("DSId"), flexClientId});
    m.setSealed(QStringLiteral("headers"), amf::Value(dynamicObject(headers)));
    m.setSealed(QStringLiteral("messageId"), messageId);
    m.setSealed(QStringLiteral("timestamp"), amf::Value(int32_t(0)));
    m.setSealed(QStringLiteral("timeToLive"), amf::Value(int32_t(0)));
}

// A request with id "42" is answered under "ACK-42", whether by an acknowledgement or an error.
static QString answerId(const QString &correlationId)
{
    // Deterministic, so answer packets can be compared byte for byte.
    return QStringLiteral("ACK-") + correlationId;
}

amf::Value makeAcknowledge(const amf::Value &body, const QString &correlationId,
                           const QString &clientId, const QString &flexClientId)
{
    auto m = amf::GenericObject::make(QString::fromLatin1(msg::AcknowledgeMessage));
    fillAck(*m, body, correlationId, clientId, flexClientId, answerId(correlationId));
    return amf::Value(m);
}

amf::Value makeError(const QString &correlationId, const QString &faultCode,
                     const QString &faultString, const QString &faultDetail)
{
    auto m = amf::GenericObject::make(QString::fromLatin1(msg::ErrorMessage));
    // An error has a null body and hands over neither a client id nor a DSId header; what went
    // wrong is told only by the fault members below.
    fillAck(*m, amf::Value::null(), correlationId, QString(), QString(), answerId(correlationId));
    m->setSealed(QStringLiteral("extendedData"), amf::Value::null());
    m->setSealed(QStringLiteral("faultCode"), faultCode);
    m->setSealed(QStringLiteral("faultDetail"), faultDetail);
    m->setSealed(QStringLiteral("faultString"), faultString);
    m->setSealed(QStringLiteral("rootCause"), amf::Value::null());
    return amf::Value(m);
}

QByteArray encodeRequestPacket(const amf::Value &message, const QString &responseUri)
{
    amf::Packet p;
    p.version = 3;
    // The target is the text "null", not a null value. The array around the message is the one
    // decodePacket takes off again.
    p.bodies.append(amf::Body{QStringLiteral("null"), responseUri, amf::Value(amf::Array::make({message}))});
    return amf::encodePacket(p);
}

QByteArray encodeAnswerPacket(const QList<PacketBody> &bodies)
{
    amf::Packet p;
    p.version = 3;
    // Values go out as they are, without the array a request has around its message.
    for (const PacketBody &b : bodies)
        p.bodies.append(amf::Body{b.target, b.response, b.value});
    return amf::encodePacket(p);
}

bool decodePacket(const QByteArray &bytes, QList<PacketBody> *bodies, QString *error, int maxBodies, qsizetype memoryBudget)
{
    amf::Packet p;
    amf::DecodeError err;
    // The body count and memory limits are handed to the decoder, so they act while it reads
    // rather than after everything has been built.
    if (!amf::decodePacket(QByteArrayView(bytes), p, &err, nullptr, maxBodies, memoryBudget)) {
        if (error)
            *error = err.message();
        return false;
    }
    // Reached only after a successful decode: on failure the caller's list keeps what it held. The
    // error pointer may be null, the list may not.
    bodies->clear();
    for (const amf::Body &b : p.bodies) {
        amf::Value v = b.value;
        // Only an array of exactly one object, with no named entries, is unwrapped: [message]
        // becomes message, while [5] or [a, b] stays an array. This looks at the body's own value
        // alone, so a one-element list inside a message's body is left as it is.
        if (v.isArray() && v.arrayValue()->dense.size() == 1 && v.arrayValue()->associative.isEmpty()
            && v.arrayValue()->dense.first().isObject())
            v = v.arrayValue()->dense.first();
        bodies->append(PacketBody{b.targetUri, b.responseUri, v});
    }
    return true;
}

// A value that is no object gives a default Value, so callers can ask any decoded body without
// checking its type first.
amf::Value member(const amf::Value &message, const char *name)
{
    if (!message.isObject() || !message.objectValue())
        return amf::Value();
    return message.objectValue()->member(QString::fromLatin1(name));
}

// A member that is not a string gives an empty text, so the caller cannot tell it from a string
// that is empty.
QString textMember(const amf::Value &message, const char *name)
{
    const amf::Value v = member(message, name);
    return v.isString() ? v.stringValue() : QString();
}

// Empty for anything but an object, so comparing it with the msg names also rejects bodies of
// other types.
QString className(const amf::Value &value)
{
    return value.isObject() && value.objectValue() ? value.objectValue()->className() : QString();
}

} // namespace remoting
