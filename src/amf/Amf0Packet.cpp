/*
 * Decodes and encodes AMF0 packets and single values, handing values marked as AMF3 to an embedded
 * AMF3 reader or writer. For decoding, one cursor moves through the bytes: readPacket takes the
 * version, headers and bodies, and readValue switches on a marker and recurses for objects and
 * arrays. A failure is recorded once and travels up as false. Reference tables start afresh for
 * each header and body value, while the memory allowance spans the packet. For encoding, both
 * formats write into the one buffer owned by the AMF3 writer, which keeps their bytes in order.
 */
#include "Amf0Packet.h"

#include <cstring>

namespace amf {

namespace {

// Reading methods return false on failure and leave the reason in m_error; after that the reader
// is not meant to go on. Objects and arrays enter m_objects when they are opened and are marked
// done when they are complete, so the two lists grow in step.
class Amf0Reader {
public:
    // The AMF3 reader gets the same whole buffer, starting at 0, so an offset means the same place
    // in both readers. A null `registry` selects the shared one.
    Amf0Reader(QByteArrayView data, const ClassRegistry *registry, qsizetype memoryBudget = -1)
        : m_data(reinterpret_cast<const uint8_t *>(data.data()))
        , m_size(data.size())
        , m_amf3(data, 0, registry, memoryBudget)
        , m_registry(registry ? registry : &ClassRegistry::instance())
    {
    }

    qsizetype pos() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    const DecodeError &error() const { return m_error; }

    // Position, error and nesting depth stay as they are; only what references can point to is
    // dropped, in both readers.
    void resetTables()
    {
        m_objects.clear();
        m_objectDone.clear();
        m_amf3.resetTables();
    }

    // The first failure wins, so a caller that reports again while unwinding cannot replace the
    // innermost cause. The result is false in either case, which lets callers write `return
    // failAt(...)`.
    bool failAt(qsizetype at, const QString &what)
    {
        if (!m_error.isSet()) {
            m_error.what = what;
            m_error.offset = at;
        }
        return false;
    }

    // Compares against the bytes left instead of adding `n` to the position, so a large `n` cannot
    // overflow. With 3 bytes left, need(4) fails and the cursor stays put.
    bool need(qsizetype n, const char *inside)
    {
        if (m_size - m_pos < n)
            return failAt(m_pos, QStringLiteral("input ends inside %1").arg(QLatin1String(inside)));
        return true;
    }

    bool u8(uint8_t &v, const char *inside)
    {
        if (!need(1, inside))
            return false;
        v = m_data[m_pos++];
        return true;
    }
    bool u16(quint16 &v, const char *inside)
    {
        if (!need(2, inside))
            return false;
        // Network byte order, high byte first: 0x01 0x2C gives 300.
        v = quint16((m_data[m_pos] << 8) | m_data[m_pos + 1]);
        m_pos += 2;
        return true;
    }
    bool u32(quint32 &v, const char *inside)
    {
        if (!need(4, inside))
            return false;
        v = (quint32(m_data[m_pos]) << 24) | (quint32(m_data[m_pos + 1]) << 16)
            | (quint32(m_data[m_pos + 2]) << 8) | m_data[m_pos + 3];
        m_pos += 4;
        return true;
    }
    bool f64(double &d, const char *inside)
    {
        if (!need(8, inside))
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | m_data[m_pos + i];
        m_pos += 8;
        // The bits were put together by shifting, so the result does not depend on the host's byte
        // order. The copy reinterprets them as a double: 3F F0 followed by six zero bytes is 1.0.
        std::memcpy(&d, &bits, sizeof d);
        return true;
    }
    // What is built here is charged to the AMF3 reader's budget, so one
    // packet has one allowance whichever encoding its values use.
    bool charge(qsizetype bytes, qsizetype at)
    {
        if (m_amf3.charge(bytes, at))
            return true;
        // The reason is copied over because callers of this class ask it, not the inner reader,
        // for the error.
        return failAt(at, m_amf3.error().what);
    }
    template <typename T>
    bool chargeGrowth(const QList<T> &list, qsizetype capacityBefore)
    {
        if (m_amf3.chargeGrowth(list, capacityBefore, m_pos))
            return true;
        return failAt(m_pos, m_amf3.error().what);
    }
    // Checked before `list` takes one more element (see
    // Amf3Reader::CheckGrowthAhead).
    template <typename T>
    bool fitsGrowth(const QList<T> &list)
    {
        if (m_amf3.fitsGrowth(list, m_pos))
            return true;
        return failAt(m_pos, m_amf3.error().what);
    }
    // An entry in the reference table, with room for its growth.
    static constexpr qsizetype TableSlotBytes = 2 * (qsizetype(sizeof(Value)) + 1);

    // The length comes from the wire, so it is held against the bytes left before anything is
    // charged or built. A long string claiming 4 GB in a short input fails here without allocating
    // its text.
    bool utf8(qsizetype len, QString &out, const char *what)
    {
        if (len > m_size - m_pos)
            return failAt(m_pos, QStringLiteral("%1 length %2 exceeds the %3 bytes left")
                                     .arg(QLatin1String(what)).arg(len).arg(m_size - m_pos));
        if (len > 0 && !charge(Amf3Reader::textBytes(len), m_pos))
            return false;
        // A zero length gives an empty QString that is not null, so a present but empty text stays
        // distinct from a null one.
        out = len == 0 ? QString(QLatin1String(""))
                       : QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_pos), len);
        m_pos += len;
        return true;
    }
    bool shortString(QString &out, const char *what)
    {
        quint16 len;
        return u16(len, what) && utf8(len, out, what);
    }

    bool readValue(Value &out)
    {
        // Offset of the marker itself, so errors about the value as a whole point to its start and
        // not to where reading stopped.
        const qsizetype at = m_pos;
        uint8_t marker;
        if (!u8(marker, "a value"))
            return false;
        switch (marker) {
        case amf0::Number: {
            double d;
            if (!f64(d, "a number"))
                return false;
            out = Value(d);
            return true;
        }
        case amf0::Boolean: {
            uint8_t b;
            if (!u8(b, "a Boolean"))
                return false;
            out = Value(b != 0);
            return true;
        }
        case amf0::String: {
            QString s;
            if (!shortString(s, "string"))
                return false;
            out = Value(s);
            return true;
        }
        case amf0::LongString:
        case amf0::XmlDocument: {
            quint32 len;
            QString s;
            if (!u32(len, "a long string") || !utf8(qsizetype(len), s, "long string"))
                return false;
            out = marker == amf0::XmlDocument ? Value(Xml{s, true}) : Value(s);
            return true;
        }
        case amf0::Null: out = Value(nullptr); return true;
        // Both markers become the undefined value, so Unsupported is written back as Undefined.
        case amf0::Undefined:
        case amf0::Unsupported: out = Value(); return true;
        case amf0::Date: {
            double ms;
            quint16 tz;
            // The time zone is read only to move past it; the date keeps its milliseconds alone.
            if (!f64(ms, "a date") || !u16(tz, "a date"))
                return false;
            out = Value(Date{ms});
            return true;
        }
        case amf0::Reference: {
            quint16 idx;
            if (!u16(idx, "a reference"))
                return false;
            // The index counts objects and arrays in the order they were opened since the last
            // reset. With two entries, 0 and 1 are valid and 2 is refused.
            if (idx >= m_objects.size())
                return failAt(at, QStringLiteral("AMF0 reference %1 outside the table of %2").arg(idx).arg(m_objects.size()));
            // An entry exists before its members are read, so an object could name itself here.
            // Refusing that means an AMF0 reference cannot close a cycle.
            if (!m_objectDone.at(idx))
                return failAt(at, QStringLiteral("AMF0 reference %1 points back into a value still being read").arg(idx));
            out = m_objects.at(idx);
            return true;
        }
        case amf0::Object:
        case amf0::TypedObject:
        case amf0::EcmaArray:
        case amf0::StrictArray: {
            // m_depth holds the number of AMF0 objects and arrays around this one. Checking it
            // before recursing bounds the stack that hostile or broken nesting can use.
            if (m_depth >= MaxNestingDepth)
                return failAt(at, QStringLiteral("values nested deeper than %1").arg(MaxNestingDepth));
            ++m_depth;
            bool ok;
            switch (marker) {
            case amf0::Object: ok = readObject(out, false, at); break;
            case amf0::TypedObject: ok = readObject(out, true, at); break;
            case amf0::EcmaArray: ok = readEcmaArray(out); break;
            default: ok = readStrictArray(out); break;
            }
            // Reached on failure as well, since the result waits in `ok`; the count goes down once
            // for each time it went up.
            --m_depth;
            return ok;
        }
        case amf0::AvmPlus:
            // Not a level of its own: the AMF3 value counts its own nesting.
            return readAmf3(out);
        default:
            return failAt(at, QStringLiteral("unsupported AMF0 marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        }
    }

    // Lends the cursor and the current depth to the AMF3 reader and takes the cursor back even
    // after a failure. Its reference tables are not cleared here, so several AMF3 values inside
    // one header or body share them. The error offset needs no conversion because both readers
    // count from the start of the same buffer.
    bool readAmf3(Value &out)
    {
        m_amf3.setPosition(m_pos);
        m_amf3.setDepth(m_depth);
        const bool ok = m_amf3.readValue(out);
        m_pos = m_amf3.position();
        if (!ok)
            return failAt(m_amf3.error().offset, m_amf3.error().what);
        return true;
    }

    // Has to run before the members are read, so that an outer array is entry 0 and the first
    // object in it entry 1. It returns an index and not a pointer, since nested values append to
    // the list and may move it.
    int addSlot(const Value &v)
    {
        m_objects.append(v);
        m_objectDone.append(false);
        return int(m_objects.size() - 1);
    }

    // Key/value pairs up to the empty key and the object-end marker.
    template <typename F>
    bool readPairs(F &&take)
    {
        for (;;) {
            QString key;
            if (!shortString(key, "member name"))
                return false;
            // An empty name is reserved for the end of the list: the bytes 00 00 must be followed
            // by the end marker, and anything else is an error. `take` therefore never sees an
            // empty key.
            if (key.isEmpty()) {
                const qsizetype endAt = m_pos;
                uint8_t end;
                if (!u8(end, "an object"))
                    return false;
                if (end != amf0::ObjectEnd)
                    return failAt(endAt, QStringLiteral("expected object end marker, found 0x%1").arg(end, 2, 16, QLatin1Char('0')));
                return true;
            }
            const qsizetype valueAt = m_pos;
            Value v;
            if (!readValue(v))
                return false;
            if (!take(key, std::move(v), valueAt))
                return false;
        }
    }

    // A registered alias gives an instance of its class, filled through setMember. An unknown
    // alias gives a GenericObject that keeps the alias and stores its members as sealed values,
    // and an object without a class name gives a dynamic one.
    bool readObject(Value &out, bool typed, qsizetype at)
    {
        QString alias;
        if (typed && !shortString(alias, "class name"))
            return false;
        ObjectPtr obj;
        std::shared_ptr<GenericObject> generic;
        if (!alias.isEmpty()) {
            if (const auto create = m_registry->creatorForReading(alias))
                obj = create();
            // An externalizable class defines its own body layout, while this loop only
            // understands name and value pairs.
            if (obj && obj->isExternalizable())
                return failAt(at, QStringLiteral("class alias \"%1\" is externalizable and cannot be read from AMF0 members").arg(alias));
        }
        // The charge covers the object and its table entry. A generic object starts with 0 sealed
        // members and pays for its pairs as they arrive.
        if (!charge(Amf3Reader::objectBytes(obj ? obj->sealedMemberNames().size() : 0) + TableSlotBytes, at))
            return false;
        if (!obj) {
            generic = GenericObject::make(alias, alias.isEmpty());
            obj = generic;
        }
        const int slot = addSlot(Value(obj));
        // Whatever the object makes of its members is charged to the packet.
        const Amf3Reader::Filling filling(m_amf3);
        const bool ok = readPairs([&](const QString &key, Value v, qsizetype valueAt) {
            if (generic) {
                auto &pairs = generic->dynamic ? generic->dynamicValues : generic->sealedValues;
                // The capacity is noted before the append so that chargeGrowth can tell how much
                // the list grew. fitsGrowth comes first, because afterwards the memory would
                // already be taken.
                const qsizetype room = pairs.capacity();
                if (!fitsGrowth(pairs))
                    return false;
                pairs.append({key, std::move(v)});
                return chargeGrowth(pairs, room);
            }
            QString why;
            // A registered class may refuse a member, for instance for its type. That fails the
            // whole decode, with the offset of the value and the reason given by the class.
            if (!obj->setMember(key, v, &why))
                return failAt(valueAt, QStringLiteral("member %1 of \"%2\": %3").arg(key, alias, why));
            return true;
        });
        if (!ok)
            return false;
        // Set only once the end marker was read; from here on references to this entry are
        // accepted.
        m_objectDone[slot] = true;
        out = Value(obj);
        return true;
    }

    bool readEcmaArray(Value &out)
    {
        // The marker has just been consumed, so the array starts one byte back.
        const qsizetype at = m_pos - 1;
        quint32 countHint;
        // The count is only a hint in AMF0: it is read to move past it, and the end marker decides
        // where the array stops. All keys go to the associative part, including ones such as "0".
        if (!u32(countHint, "an ECMA array"))
            return false;
        if (!charge(qsizetype(sizeof(Array)) + TableSlotBytes, at))
            return false;
        auto arr = Array::make();
        const int slot = addSlot(Value(arr));
        const bool ok = readPairs([&](const QString &key, Value v, qsizetype) {
            const qsizetype room = arr->associative.capacity();
            if (!fitsGrowth(arr->associative))
                return false;
            arr->associative.append({key, std::move(v)});
            return chargeGrowth(arr->associative, room);
        });
        if (!ok)
            return false;
        m_objectDone[slot] = true;
        out = Value(arr);
        return true;
    }

    bool readStrictArray(Value &out)
    {
        quint32 count;
        if (!u32(count, "a strict array"))
            return false;
        // Each element takes at least its marker byte, so a count above the bytes left cannot be
        // honest: 5 elements with 4 bytes left are refused at once. The offset reported is that of
        // the 4-byte count.
        if (qsizetype(count) > m_size - m_pos)
            return failAt(m_pos - 4, QStringLiteral("strict array count %1 exceeds the %2 bytes left").arg(count).arg(m_size - m_pos));
        // Five bytes back, past the count and the marker, is where the array starts.
        if (!charge(qsizetype(sizeof(Array)) + TableSlotBytes, m_pos - 5))
            return false;
        auto arr = Array::make();
        const int slot = addSlot(Value(arr));
        // Grown as elements arrive, never sized from the count on the wire.
        for (quint32 i = 0; i < count; ++i) {
            Value v;
            if (!readValue(v))
                return false;
            const qsizetype room = arr->dense.capacity();
            if (!fitsGrowth(arr->dense))
                return false;
            arr->dense.append(std::move(v));
            if (!chargeGrowth(arr->dense, room))
                return false;
        }
        m_objectDone[slot] = true;
        out = Value(arr);
        return true;
    }

    // Reads version, headers and bodies in wire order and requires the input to end there. The
    // length given before each value is read but not used: a value ends where its own markers say,
    // and the next part begins at that point.
    bool readPacket(Packet &p, int maxBodies)
    {
        quint16 version, headerCount, bodyCount;
        if (!u16(version, "the packet version"))
            return false;
        if (version != 0 && version != 3)
            return failAt(0, QStringLiteral("unsupported packet version %1").arg(version));
        p.version = version;
        if (!u16(headerCount, "the header count"))
            return false;
        for (int i = 0; i < headerCount; ++i) {
            Header h;
            quint32 len;
            uint8_t must;
            if (!shortString(h.name, "header name") || !u8(must, "a header") || !u32(len, "a header"))
                return false;
            h.mustUnderstand = must != 0;
            // References are numbered within one header or body value, so index 0 means the first
            // object or array of this value.
            resetTables();
            if (!readValue(h.value))
                return false;
            p.headers.append(std::move(h));
        }
        if (!u16(bodyCount, "the body count"))
            return false;
        // Checked before the first body is read, so a packet with too many costs no decoding of
        // them. A negative `maxBodies` means no limit.
        if (maxBodies >= 0 && bodyCount > maxBodies)
            return failAt(m_pos - 2, QStringLiteral("%1 bodies, at most %2 are read").arg(bodyCount).arg(maxBodies));
        for (int i = 0; i < bodyCount; ++i) {
            Body b;
            quint32 len;
            if (!shortString(b.targetUri, "target URI") || !shortString(b.responseUri, "response URI")
                || !u32(len, "a body"))
                return false;
            resetTables();
            if (!readValue(b.value))
                return false;
            p.bodies.append(std::move(b));
        }
        if (!atEnd())
            return failAt(m_pos, QStringLiteral("%1 unexpected bytes after the last body").arg(m_size - m_pos));
        return true;
    }

private:
    const uint8_t *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    Amf3Reader m_amf3;
    const ClassRegistry *m_registry;
    DecodeError m_error;
    int m_depth = 0;
    QList<Value> m_objects;
    QList<bool> m_objectDone;
};

// Has no buffer of its own: each byte, AMF0 or AMF3, goes through m_amf3, so a value can switch
// format in the middle without copying.
class Amf0Writer {
public:
    Amf0Writer() = default;
    QByteArray take() { return m_amf3.take(); }

    void resetTables()
    {
        m_arrays.clear();
        m_amf3.resetTables();
    }

    void u8(uint8_t v) { m_amf3.writeByte(v); }
    void raw(const QByteArray &b) { m_amf3.writeRaw(b.constData(), b.size()); }
    void u16(quint16 v)
    {
        const char b[2] = {char(v >> 8), char(v & 0xFF)};
        m_amf3.writeRaw(b, 2);
    }
    void u32(quint32 v)
    {
        const char b[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
        m_amf3.writeRaw(b, 4);
    }
    void f64(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        char b[8];
        // Fills from the last byte backwards, taking the low bits first, which leaves the high
        // byte in front whatever the host's byte order.
        for (int i = 7; i >= 0; --i) {
            b[i] = char(bits & 0xFF);
            bits >>= 8;
        }
        m_amf3.writeRaw(b, 8);
    }
    // A text limited to 65535 bytes (names, URIs); longer ones are cut at a
    // character boundary rather than written with a lying length.
    void shortString(const QString &s)
    {
        QByteArray utf8 = s.toUtf8();
        if (utf8.size() > 0xFFFF) {
            qsizetype n = 0xFFFF;
            // Bytes of the form 10xxxxxx continue a character. If a three-byte character occupies
            // bytes 65534 to 65536, the cut at 65535 steps back to 65534 and drops the whole
            // character.
            while (n > 0 && (uint8_t(utf8.at(n)) & 0xC0) == 0x80)
                --n;
            utf8.truncate(n);
        }
        u16(quint16(utf8.size()));
        raw(utf8);
    }

    // Picks the AMF0 form where one keeps the value intact, and otherwise writes the AvmPlus
    // marker and leaves the value, with all it contains, to the AMF3 writer.
    void writeValue(const Value &v)
    {
        switch (v.type()) {
        case Value::Type::Undefined: u8(amf0::Undefined); return;
        case Value::Type::Null: u8(amf0::Null); return;
        case Value::Type::Boolean:
            u8(amf0::Boolean);
            u8(v.boolValue() ? 1 : 0);
            return;
        case Value::Type::Integer:
            // AMF0 numbers are doubles; an integer goes through AMF3 so it
            // stays an integer for the reader.
            u8(amf0::AvmPlus);
            m_amf3.writeValue(v);
            return;
        case Value::Type::Double:
            u8(amf0::Number);
            f64(v.doubleValue());
            return;
        case Value::Type::String: {
            const QByteArray utf8 = v.stringValue().toUtf8();
            // The limit applies to UTF-8 bytes, not characters: 65535 bytes still fit the 16-bit
            // length, and one more needs the long form.
            if (utf8.size() > 0xFFFF) {
                u8(amf0::LongString);
                u32(quint32(utf8.size()));
            } else {
                u8(amf0::String);
                u16(quint16(utf8.size()));
            }
            raw(utf8);
            return;
        }
        case Value::Type::Date:
            u8(amf0::Date);
            f64(v.dateValue().millis);
            u16(0);
            return;
        case Value::Type::Array:
            // AMF0 has no array with both elements and named members: as an
            // ECMA array its elements would come back as members named "0",
            // "1", ...; AMF3 keeps the two apart.
            if (!v.arrayValue()->dense.isEmpty() && !v.arrayValue()->associative.isEmpty()) {
                u8(amf0::AvmPlus);
                m_amf3.writeValue(v);
                return;
            }
            writeArray(v.arrayValue());
            return;
        case Value::Type::Xml:
        case Value::Type::ByteArray:
        case Value::Type::Object:
            u8(amf0::AvmPlus);
            m_amf3.writeValue(v);
            return;
        }
    }

    void writeArray(const ArrayPtr &a)
    {
        const auto it = m_arrays.constFind(a.get());
        // Arrays are matched by identity, not content, so two equal but separate arrays are both
        // written out. An index above 65535 does not fit the reference's 16 bits, and such an
        // array is written in full again.
        if (it != m_arrays.constEnd() && *it <= 0xFFFF) {
            u8(amf0::Reference);
            u16(quint16(*it));
            return;
        }
        m_arrays.insert(a.get(), m_tableCount++);
        if (a->associative.isEmpty()) {
            u8(amf0::StrictArray);
            u32(quint32(a->dense.size()));
            for (const Value &e : a->dense)
                writeValue(e);
            return;
        }
        u8(amf0::EcmaArray);
        u32(quint32(a->dense.size()));
        for (qsizetype i = 0; i < a->dense.size(); ++i) {
            shortString(QString::number(i));
            writeValue(a->dense.at(i));
        }
        for (const auto &kv : a->associative) {
            // An empty name would be read as the end of the array and cut off the members after
            // it, so such a member is left out.
            if (kv.first.isEmpty())
                continue;
            shortString(kv.first);
            writeValue(kv.second);
        }
        // The empty name and end marker that readPairs stops at.
        u16(0);
        u8(amf0::ObjectEnd);
    }

    // Writes a u32 length placeholder, the value, then fills in the length.
    void writeSizedValue(const Value &v)
    {
        const qsizetype lenAt = m_amf3.size();
        u32(0);
        resetTables();
        writeValue(v);
        // The length excludes its own 4 bytes: a null value is a single marker, so its length is
        // 1.
        const quint32 len = quint32(m_amf3.size() - lenAt - 4);
        // Fetched after the value is written, because the buffer may have moved while growing;
        // only the offset stays valid.
        char *p = m_amf3.rawAt(lenAt);
        p[0] = char(len >> 24);
        p[1] = char((len >> 16) & 0xFF);
        p[2] = char((len >> 8) & 0xFF);
        p[3] = char(len & 0xFF);
    }

private:
    Amf3Writer m_amf3;
    QHash<const void *, int> m_arrays;
    int m_tableCount = 0;
};

} // namespace

// Decodes into a local packet and moves it to `out` at the end, so a failed decode leaves the
// caller's packet untouched. `err` may be null and is written only on failure.
bool decodePacket(QByteArrayView bytes, Packet &out, DecodeError *err, const ClassRegistry *registry, int maxBodies,
                  qsizetype memoryBudget)
{
    Amf0Reader r(bytes, registry, memoryBudget);
    Packet p;
    if (!r.readPacket(p, maxBodies)) {
        if (err)
            *err = r.error();
        return false;
    }
    out = std::move(p);
    return true;
}

QByteArray encodePacket(const Packet &packet)
{
    Amf0Writer w;
    w.u16(packet.version);
    // The count field has 16 bits. It and the loop below stop at the same 65535, so the number
    // announced matches the headers written; bodies are handled the same way.
    w.u16(quint16(qMin<qsizetype>(packet.headers.size(), 0xFFFF)));
    for (qsizetype i = 0; i < packet.headers.size() && i < 0xFFFF; ++i) {
        const Header &h = packet.headers.at(i);
        w.shortString(h.name);
        w.u8(h.mustUnderstand ? 1 : 0);
        w.writeSizedValue(h.value);
    }
    w.u16(quint16(qMin<qsizetype>(packet.bodies.size(), 0xFFFF)));
    for (qsizetype i = 0; i < packet.bodies.size() && i < 0xFFFF; ++i) {
        const Body &b = packet.bodies.at(i);
        w.shortString(b.targetUri);
        w.shortString(b.responseUri);
        w.writeSizedValue(b.value);
    }
    return w.take();
}

// Reads exactly one value with the shared registry, outside any packet. `out` changes only on
// success.
bool decodeAmf0(QByteArrayView bytes, Value &out, DecodeError *err)
{
    Amf0Reader r(bytes, nullptr);
    Value v;
    if (!r.readValue(v)) {
        if (err)
            *err = r.error();
        return false;
    }
    // Leftover bytes are a failure too. The reader itself has no error to report then, so the
    // message and offset are made here.
    if (!r.atEnd()) {
        if (err) {
            err->what = QStringLiteral("%1 unexpected bytes after the value").arg(bytes.size() - r.pos());
            err->offset = r.pos();
        }
        return false;
    }
    out = std::move(v);
    return true;
}

// Writes the bare value, without the length that precedes it inside a packet.
QByteArray encodeAmf0(const Value &v)
{
    Amf0Writer w;
    w.writeValue(v);
    return w.take();
}

} // namespace amf
