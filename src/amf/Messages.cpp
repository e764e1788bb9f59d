/*
 * Gives the messaging classes access to their fields by name and a compact external form.
 * memberNames(), getField() and setField() work as a chain: a class handles its own names and
 * hands the rest to its base, and the external readers store plain values through the same
 * setField() checks. A small form is a run of sections, base first, then async, then acknowledge
 * or command, and each section opens with flag bytes telling which values follow. Writers and
 * readers must therefore agree on section order and on bit order. At the end, each alias is paired
 * with a creator and entered in a registry.
 */
#include "Messages.h"

#include <QUuid>

#include <cmath>

namespace amf {

QString createMessageId()
{
    // Upper-cased as ASCII bytes: every call and every message made takes
    // one, and a QString's case mapping goes through the Unicode tables.
    return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper());
}

namespace {

QString emptyText() { return QString(QLatin1String("")); }

// Whole numbers that fit go out as integers, the way the messaging peers
// write their Number fields.
Value numberValue(double d)
{
    // The bounds are -2^28 and 2^28-1, the range of AMF3's 29-bit signed integer, and they also
    // keep the cast within int32_t. So 5.0 goes out as the integer 5, while 5.5 and 268435456.0
    // stay doubles. Negative zero stays a double too, since an integer would lose its sign.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -268435456.0 && d <= 268435455.0 && !(d == 0 && std::signbit(d)))
        return Value(int32_t(d));
    return Value(d);
}

// Shares the result codes of setField(): 1 means stored, -1 means refused with *error set if the
// caller gave one. A refused value leaves the field as it was.
int takeText(const Value &v, QString &field, const QString &name, QString *error)
{
    if (v.isString()) {
        field = v.stringValue();
        return 1;
    }
    if (v.isNullish()) {
        // A null string rather than an empty one: the external writers test isNull() to decide
        // whether a text is sent.
        field = QString();
        return 1;
    }
    if (error)
        *error = QStringLiteral("%1 must be a text").arg(name);
    return -1;
}

// Works like takeText() for numbers, except that a nullish value becomes 0, which
// writeExternalBase() treats as not set.
int takeNumber(const Value &v, double &field, const QString &name, QString *error)
{
    if (v.isNumber()) {
        field = v.toNumber();
        return 1;
    }
    if (v.isNullish()) {
        field = 0;
        return 1;
    }
    if (error)
        *error = QStringLiteral("%1 must be a number").arg(name);
    return -1;
}

// 16 bytes of a UUID as the upper-case text form.
bool uuidText(const Value &v, QString &out)
{
    // The size is checked before any slicing, and out stays untouched on failure, so callers can
    // report the error without clearing anything.
    if (!v.isByteArray() || v.byteArrayValue()->data.size() != 16)
        return false;
    // 16 bytes give 32 hex digits, cut at 8, 12, 16 and 20 into groups of 8-4-4-4-12: 36
    // characters with the dashes, the same form createMessageId() produces.
    const QByteArray h = v.byteArrayValue()->data.toHex().toUpper();
    out = QString::fromLatin1(h.left(8) + '-' + h.mid(8, 4) + '-' + h.mid(12, 4) + '-' + h.mid(16, 4) + '-' + h.mid(20));
    return true;
}

// Collects a run of flag bytes in which the high bit says that another byte follows. The bytes
// 0x85 0x01 give two entries, while 0x05 ends the run at once. On success the list holds at least
// one byte. The high bit stays in the stored bytes, so users of the list must test bits 0 to 6
// only.
bool readFlags(ExternalInput &in, QList<uint8_t> &flags)
{
    for (;;) {
        uint8_t f;
        if (!in.readByte(f))
            return false;
        flags.append(f);
        if (!(f & 0x80))
            return true;
    }
}

// Reads and drops one value for every set bit from `from` up to bit 6.
bool skipUnknown(ExternalInput &in, uint8_t flags, int from)
{
    // Bit 7 is left out because it marks continuation and announces no value. With flags 0x0D and
    // from 2, bits 2 and 3 are set, so two values are read and dropped. They have to be consumed:
    // otherwise the next flag byte or section would be read from the middle of them.
    for (int bit = from; bit < 7; ++bit) {
        if (flags & (1 << bit)) {
            Value dropped;
            if (!in.readValue(dropped))
                return false;
        }
    }
    return true;
}

const QString kBody = QStringLiteral("body");
const QString kClientId = QStringLiteral("clientId");
const QString kCorrelationId = QStringLiteral("correlationId");
const QString kDestination = QStringLiteral("destination");
const QString kHeaders = QStringLiteral("headers");
const QString kMessageId = QStringLiteral("messageId");
const QString kOperation = QStringLiteral("operation");
const QString kSource = QStringLiteral("source");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kTimeToLive = QStringLiteral("timeToLive");
const QString kExtendedData = QStringLiteral("extendedData");
const QString kFaultCode = QStringLiteral("faultCode");
const QString kFaultDetail = QStringLiteral("faultDetail");
const QString kFaultString = QStringLiteral("faultString");
const QString kRootCause = QStringLiteral("rootCause");

} // namespace

// ---------------------------------------------------------------- AbstractMessage

AbstractMessage::AbstractMessage()
    : body(GenericObject::make(QString(), true))
    , clientId(nullptr)
    , destination(emptyText())
    , headers(GenericObject::make(QString(), true))
    , messageId(createMessageId())
{
}

Value AbstractMessage::header(const QString &name) const
{
    // Headers may be null, for instance after reading a small form that left them out; every name
    // then gives a default Value.
    return headers.isObject() ? headers.objectValue()->member(name) : Value();
}

void AbstractMessage::setHeader(const QString &name, const Value &value)
{
    // Null headers are replaced by a fresh object first, so a header can be set on a message that
    // arrived without them.
    if (!headers.isObject())
        headers = Value(GenericObject::make(QString(), true));
    QString ignored;
    headers.objectValue()->setMember(name, value, &ignored);
}

QStringList AbstractMessage::sealedMemberNames() const { return memberNames(); }

Value AbstractMessage::sealedMember(int index) const
{
    // The index counts through the concrete class's own list, the same one sealedMemberNames()
    // returns, so names and values line up. An index out of range gives a default Value.
    const QStringList &names = memberNames();
    return (index >= 0 && index < names.size()) ? member(names.at(index)) : Value();
}

Value AbstractMessage::member(const QString &name) const
{
    Value v;
    // The result of getField() can be ignored: for an unknown name it leaves v at its default.
    getField(name, v);
    return v;
}

bool AbstractMessage::setMember(const QString &name, const Value &value, QString *error)
{
    // Only -1 is a failure. A name that no class in the chain knows yields 0, so nothing is stored
    // and the call still returns true.
    return setField(name, value, error) >= 0;
}

bool AbstractMessage::getField(const QString &name, Value &out) const
{
    if (name == kBody) out = body;
    else if (name == kClientId) out = clientId;
    else if (name == kDestination) out = Value(destination);
    else if (name == kHeaders) out = headers;
    else if (name == kMessageId) out = Value(messageId);
    else if (name == kTimestamp) out = numberValue(timestamp);
    else if (name == kTimeToLive) out = numberValue(timeToLive);
    else return false;
    return true;
}

// Returns 1 when the value was stored, 0 when the name is unknown and -1 when the value has the
// wrong type. Derived classes try their own names first and end up here, so 0 means that the whole
// chain passed. Body and clientId accept any value.
int AbstractMessage::setField(const QString &name, const Value &value, QString *error)
{
    if (name == kBody) {
        body = value;
        return 1;
    }
    if (name == kClientId) {
        clientId = value;
        return 1;
    }
    if (name == kDestination)
        return takeText(value, destination, name, error);
    if (name == kHeaders) {
        if (!value.isObject() && !value.isNullish()) {
            if (error)
                *error = QStringLiteral("headers must be an object");
            return -1;
        }
        // Nullish values are all stored as a plain null, so headers set by name are either an
        // object or null.
        headers = value.isObject() ? value : Value(nullptr);
        return 1;
    }
    if (name == kMessageId)
        return takeText(value, messageId, name, error);
    if (name == kTimestamp)
        return takeNumber(value, timestamp, name, error);
    if (name == kTimeToLive)
        return takeNumber(value, timeToLive, name, error);
    return 0;
}

// Reads the section common to all small forms: all flag bytes first, then the announced values in
// the order of bytes and bits. On failure it returns false with the fields read so far already
// changed.
bool AbstractMessage::readExternalBase(ExternalInput &in)
{
    // The small form carries only what is set: anything its flags leave out is null.
    clientId = Value(nullptr);
    destination = QString();
    headers = Value(nullptr);
    // The constructor has already made a fresh id. Without this reset, a message that arrived
    // without an id would seem to have carried that one.
    messageId = QString();
    timestamp = 0;
    timeToLive = 0;
    QList<uint8_t> flags;
    if (!readFlags(in, flags))
        return false;
    QString error;
    // Reads one value and stores it through setField(), so a value of the wrong type fails the
    // whole read with setField()'s own error text.
    auto take = [&](const QString &name) {
        Value v;
        if (!in.readValue(v))
            return false;
        if (setField(name, v, &error) < 0)
            return in.fail(error);
        return true;
    };
    // Same path for an id sent as raw bytes: it is turned into text first, so the field holds one
    // form however the id arrived.
    auto takeUuid = [&](const QString &name, const char *what) {
        Value v;
        if (!in.readValue(v))
            return false;
        QString text;
        if (!uuidText(v, text))
            return in.fail(QStringLiteral("%1 is not a 16-byte UUID").arg(QLatin1String(what)));
        return setField(name, Value(text), &error) >= 0 || in.fail(error);
    };
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const uint8_t f = flags.at(i);
        int reserved = 0;
        // The values follow in bit order, so these checks must keep their sequence. Flags 0x15,
        // for example, mean body (0x01), then destination (0x04), then messageId (0x10).
        if (i == 0) {
            if (f & 0x01) {
                if (!take(kBody))
                    return false;
            } else {
                // Body is not among the fields cleared at the top, so the object made by the
                // constructor is dropped here when no body was sent.
                body = Value(nullptr);
            }
            if ((f & 0x02) && !take(kClientId))
                return false;
            if ((f & 0x04) && !take(kDestination))
                return false;
            if ((f & 0x08) && !take(kHeaders))
                return false;
            if ((f & 0x10) && !take(kMessageId))
                return false;
            if ((f & 0x20) && !take(kTimestamp))
                return false;
            if ((f & 0x40) && !take(kTimeToLive))
                return false;
            // All seven value bits of the first byte are known, which leaves skipUnknown() nothing
            // to do.
            reserved = 7;
        } else if (i == 1) {
            // The second byte announces the ids in their 16-byte form. They are read after the
            // first byte's values, so they replace a text id sent in the same section.
            if ((f & 0x01) && !takeUuid(kClientId, "clientIdBytes"))
                return false;
            if ((f & 0x02) && !takeUuid(kMessageId, "messageIdBytes"))
                return false;
            reserved = 2;
        }
        // For a third or later byte reserved is still 0, so every value it announces is read and
        // dropped. This lets a longer section from a peer pass without losing the place in the
        // input.
        if (!skipUnknown(in, f, reserved))
            return false;
    }
    return true;
}

void AbstractMessage::writeExternalBase(ExternalOutput &out) const
{
    // One byte is enough, as seven fields fit below the continuation bit. A message with body,
    // destination, messageId and a timestamp of 1000, and nothing else set, gets 0x01 + 0x04 +
    // 0x10 + 0x20 = 0x35, followed by four values in that order.
    uint8_t f = 0;
    if (!body.isNullish()) f |= 0x01;
    if (!clientId.isNullish()) f |= 0x02;
    // Tests for null, not for emptiness: an empty destination is still sent, and only a null one
    // is left out.
    if (!destination.isNull()) f |= 0x04;
    if (!headers.isNullish()) f |= 0x08;
    if (!messageId.isNull()) f |= 0x10;
    // A zero time is left out, which loses nothing because the reader starts both times at 0.
    if (timestamp != 0) f |= 0x20;
    if (timeToLive != 0) f |= 0x40;
    out.writeByte(f);
    if (f & 0x01) out.writeValue(body);
    // Ids go out as the values they are held as; the 16-byte forms are understood when reading but
    // not written here.
    if (f & 0x02) out.writeValue(clientId);
    if (f & 0x04) out.writeValue(Value(destination));
    if (f & 0x08) out.writeValue(headers);
    if (f & 0x10) out.writeValue(Value(messageId));
    if (f & 0x20) out.writeValue(numberValue(timestamp));
    if (f & 0x40) out.writeValue(numberValue(timeToLive));
}

// ---------------------------------------------------------------- RemotingMessage

const QStringList &RemotingMessage::memberNames() const
{
    // Lists the inherited names too, since the sealed members come from this list alone. A field
    // added to getField() but not here could be read by name yet would not be enumerated, and the
    // position in the list is the index sealedMember() takes.
    static const QStringList names{kBody, kClientId, kDestination, kHeaders, kMessageId,
                                   kOperation, kSource, kTimestamp, kTimeToLive};
    return names;
}

bool RemotingMessage::getField(const QString &name, Value &out) const
{
    if (name == kOperation) out = Value(operation);
    else if (name == kSource) out = source;
    else return AbstractMessage::getField(name, out);
    return true;
}

int RemotingMessage::setField(const QString &name, const Value &value, QString *error)
{
    if (name == kOperation)
        return takeText(value, operation, name, error);
    if (name == kSource) {
        // Source takes any value unchecked, unlike operation, which must be a text or null.
        source = value;
        return 1;
    }
    return AbstractMessage::setField(name, value, error);
}

// ---------------------------------------------------------------- AsyncMessage

const QStringList &AsyncMessage::memberNames() const
{
    static const QStringList names{kBody, kClientId, kCorrelationId, kDestination, kHeaders,
                                   kMessageId, kTimestamp, kTimeToLive};
    return names;
}

bool AsyncMessage::getField(const QString &name, Value &out) const
{
    if (name == kCorrelationId) {
        out = Value(correlationId);
        return true;
    }
    return AbstractMessage::getField(name, out);
}

int AsyncMessage::setField(const QString &name, const Value &value, QString *error)
{
    if (name == kCorrelationId)
        return takeText(value, correlationId, name, error);
    return AbstractMessage::setField(name, value, error);
}

// Reads the section that follows the base one. It has its own run of flag bytes, so it can be read
// only when readExternalBase() has consumed exactly its part.
bool AsyncMessage::readExternalAsync(ExternalInput &in)
{
    // Cleared first, so that an absent id reads as null even if the object held one before.
    correlationId = QString();
    QList<uint8_t> flags;
    if (!readFlags(in, flags))
        return false;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const uint8_t f = flags.at(i);
        int reserved = 0;
        if (i == 0) {
            QString error;
            if (f & 0x01) {
                Value v;
                if (!in.readValue(v))
                    return false;
                if (setField(kCorrelationId, v, &error) < 0)
                    return in.fail(error);
            }
            if (f & 0x02) {
                Value v;
                QString text;
                if (!in.readValue(v))
                    return false;
                if (!uuidText(v, text))
                    return in.fail(QStringLiteral("correlationIdBytes is not a 16-byte UUID"));
                // When both bits are set, the byte form is read last and wins. It needs no type
                // check through setField(), as uuidText() has already produced a text.
                correlationId = text;
            }
            reserved = 2;
        }
        if (!skipUnknown(in, f, reserved))
            return false;
    }
    return true;
}

void AsyncMessage::writeExternalAsync(ExternalOutput &out) const
{
    const bool has = !correlationId.isNull();
    // The flag byte is written even without a correlation id, because the reader expects at least
    // one per section.
    out.writeByte(has ? 0x01 : 0x00);
    if (has)
        out.writeValue(Value(correlationId));
}

// ---------------------------------------------------------------- AcknowledgeMessage

bool AcknowledgeMessage::readExternalAck(ExternalInput &in)
{
    QList<uint8_t> flags;
    if (!readFlags(in, flags))
        return false;
    for (uint8_t f : flags) {
        // This section has no fields of its own, so skipping starts at bit 0: flags 0x03 mean two
        // values are read and dropped.
        if (!skipUnknown(in, f, 0))
            return false;
    }
    return true;
}

void AcknowledgeMessage::writeExternalAck(ExternalOutput &out) const
{
    // A single zero byte is the shortest valid section: no continuation and no values.
    out.writeByte(0);
}

// ---------------------------------------------------------------- ErrorMessage

const QStringList &ErrorMessage::memberNames() const
{
    static const QStringList names{kBody, kClientId, kCorrelationId, kDestination, kExtendedData,
                                   kFaultCode, kFaultDetail, kFaultString, kHeaders, kMessageId,
                                   kRootCause, kTimestamp, kTimeToLive};
    return names;
}

bool ErrorMessage::getField(const QString &name, Value &out) const
{
    // Fault fields are answered here; the rest, correlationId included, goes down the chain
    // through AcknowledgeMessage.
    if (name == kFaultCode) out = Value(faultCode);
    else if (name == kFaultString) out = Value(faultString);
    else if (name == kFaultDetail) out = Value(faultDetail);
    else if (name == kRootCause) out = rootCause;
    else if (name == kExtendedData) out = extendedData;
    else return AcknowledgeMessage::getField(name, out);
    return true;
}

int ErrorMessage::setField(const QString &name, const Value &value, QString *error)
{
    if (name == kFaultCode)
        return takeText(value, faultCode, name, error);
    if (name == kFaultString)
        return takeText(value, faultString, name, error);
    if (name == kFaultDetail)
        return takeText(value, faultDetail, name, error);
    // The root cause and the extended data may be any value, so they are stored as they come,
    // while the three fault texts are checked.
    if (name == kRootCause) {
        rootCause = value;
        return 1;
    }
    if (name == kExtendedData) {
        extendedData = value;
        return 1;
    }
    return AcknowledgeMessage::setField(name, value, error);
}

// ---------------------------------------------------------------- CommandMessage

const QStringList &CommandMessage::memberNames() const
{
    static const QStringList names{kBody, kClientId, kCorrelationId, kDestination, kHeaders,
                                   kMessageId, kOperation, kTimestamp, kTimeToLive};
    return names;
}

bool CommandMessage::getField(const QString &name, Value &out) const
{
    if (name == kOperation) {
        // Here operation is a number, while RemotingMessage uses the same member name for a text.
        out = Value(int32_t(operation));
        return true;
    }
    return AsyncMessage::getField(name, out);
}

int CommandMessage::setField(const QString &name, const Value &value, QString *error)
{
    if (name == kOperation) {
        // Anything that is not a number becomes NaN, which equals nothing, not even itself, so the
        // next test refuses it with the same error. Null is refused as well, unlike in
        // takeNumber().
        const double d = value.isNumber() ? value.toNumber() : std::nan("");
        // The upper bound is the largest 32-bit int, so the cast below cannot overflow. 5.0 is
        // accepted; 5.5, -1 and 2147483648 are refused, and operation keeps its old value.
        if (!(d == std::trunc(d) && d >= 0 && d <= 2147483647.0)) {
            if (error)
                *error = QStringLiteral("operation must be a whole number");
            return -1;
        }
        operation = int(d);
        return 1;
    }
    return AsyncMessage::setField(name, value, error);
}

bool CommandMessage::readExternalCommand(ExternalInput &in)
{
    QList<uint8_t> flags;
    if (!readFlags(in, flags))
        return false;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const uint8_t f = flags.at(i);
        int reserved = 0;
        if (i == 0) {
            if (f & 0x01) {
                Value v;
                QString error;
                if (!in.readValue(v))
                    return false;
                // Goes through setField(), so an operation from the wire meets the same
                // whole-number and range test as one set by name.
                if (setField(kOperation, v, &error) < 0)
                    return in.fail(error);
            }
            reserved = 1;
        }
        if (!skipUnknown(in, f, reserved))
            return false;
    }
    return true;
}

void CommandMessage::writeExternalCommand(ExternalOutput &out) const
{
    // The bit is set even for operation 0. The reader does not reset operation when the bit is
    // clear, so a left-out 0 would not be restored as 0.
    out.writeByte(0x01);
    out.writeValue(Value(int32_t(operation)));
}

// ---------------------------------------------------------------- small forms

void AcknowledgeMessageExt::writeExternal(ExternalOutput &out) const
{
    // The sections carry no names or lengths, so their order is the only thing that tells them
    // apart; readExternal() must follow the same sequence.
    writeExternalBase(out);
    writeExternalAsync(out);
    writeExternalAck(out);
}

bool AcknowledgeMessageExt::readExternal(ExternalInput &in)
{
    // The && chain stops at the first section that fails, so a later one is not read from a wrong
    // position.
    return readExternalBase(in) && readExternalAsync(in) && readExternalAck(in);
}

void AsyncMessageExt::writeExternal(ExternalOutput &out) const
{
    writeExternalBase(out);
    writeExternalAsync(out);
}

bool AsyncMessageExt::readExternal(ExternalInput &in)
{
    return readExternalBase(in) && readExternalAsync(in);
}

void CommandMessageExt::writeExternal(ExternalOutput &out) const
{
    writeExternalBase(out);
    writeExternalAsync(out);
    // The command section takes the third place, where an acknowledge message has its own; the
    // alias decides which class reads it.
    writeExternalCommand(out);
}

bool CommandMessageExt::readExternal(ExternalInput &in)
{
    return readExternalBase(in) && readExternalAsync(in) && readExternalCommand(in);
}

// ---------------------------------------------------------------- collections

bool ArrayList::readExternal(ExternalInput &in)
{
    // The name passed here appears only in the error text; a null source still becomes an empty
    // array.
    return readExternalSource(in, m_source, "ArrayList");
}

// ---------------------------------------------------------------- registration

ClassInfo classInfoFor(const QString &a)
{
    // The first string of each entry is the identity that ClassInfo's operator== compares, so two
    // classes must not share one. Each creator makes a new object per call.
    if (a == alias::RemotingMessage)
        return {QStringLiteral("amf::RemotingMessage"), [] { return std::make_shared<RemotingMessage>(); }};
    if (a == alias::CommandMessage)
        return {QStringLiteral("amf::CommandMessage"), [] { return std::make_shared<CommandMessage>(); }};
    if (a == alias::AcknowledgeMessage)
        return {QStringLiteral("amf::AcknowledgeMessage"), [] { return std::make_shared<AcknowledgeMessage>(); }};
    if (a == alias::ErrorMessage)
        return {QStringLiteral("amf::ErrorMessage"), [] { return std::make_shared<ErrorMessage>(); }};
    if (a == alias::AsyncMessage)
        return {QStringLiteral("amf::AsyncMessage"), [] { return std::make_shared<AsyncMessage>(); }};
    if (a == alias::AcknowledgeMessageExt)
        return {QStringLiteral("amf::AcknowledgeMessageExt"), [] { return std::make_shared<AcknowledgeMessageExt>(); }};
    if (a == alias::AsyncMessageExt)
        return {QStringLiteral("amf::AsyncMessageExt"), [] { return std::make_shared<AsyncMessageExt>(); }};
    if (a == alias::CommandMessageExt)
        return {QStringLiteral("amf::CommandMessageExt"), [] { return std::make_shared<CommandMessageExt>(); }};
    if (a == alias::ArrayCollection)
        return {QStringLiteral("amf::ArrayCollection"), [] { return ArrayCollection::make(); }};
    if (a == alias::ArrayList)
        return {QStringLiteral("amf::ArrayList"), [] { return std::make_shared<ArrayList>(); }};
    if (a == alias::ObjectProxy)
        return {QStringLiteral("amf::ObjectProxy"), [] { return std::make_shared<ObjectProxy>(); }};
    if (a == alias::MessagePerformanceInfo)
        // Never read by the program: its members are kept as they arrive.
        return {QStringLiteral("amf::MessagePerformanceInfo"), [] { return GenericObject::make(alias::MessagePerformanceInfo); }};
    // An unknown alias gives an info with an empty name and no creator, from which
    // ClassRegistry::create() would return nullptr.
    return {};
}

void registerMessagingAliases(ClassRegistry &registry)
{
    // An alias that is already bound keeps its class, so a second call changes nothing. Each alias
    // listed needs a branch in classInfoFor(): without one it would be bound to an empty info, and
    // creatorForReading() would return that empty creator instead of asking the fallback lookup.
    for (const QString *a : {&alias::AcknowledgeMessage, &alias::AcknowledgeMessageExt, &alias::AsyncMessage,
                             &alias::AsyncMessageExt, &alias::CommandMessage, &alias::CommandMessageExt,
                             &alias::ErrorMessage, &alias::MessagePerformanceInfo, &alias::RemotingMessage,
                             &alias::ArrayCollection, &alias::ArrayList, &alias::ObjectProxy})
        registry.registerIfAbsent(*a, classInfoFor(*a));
}

} // namespace amf
