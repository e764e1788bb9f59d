#include "Amf3.h"

#include <cstring>

namespace amf {

bool decodeAmf3(QByteArrayView bytes, Value &out, DecodeError *err)
{
    Amf3Reader reader(bytes);
    Value v;
    if (!reader.readValue(v)) {
        if (err)
            *err = reader.error();
        return false;
    }
    if (!reader.atEnd()) {
        if (err) {
            err->what = QStringLiteral("%1 unexpected bytes after the value").arg(bytes.size() - reader.position());
            err->offset = reader.position();
        }
        return false;
    }
    out = std::move(v);
    return true;
}

QByteArray encodeAmf3(const Value &v)
{
    Amf3Writer w;
    w.writeValue(v);
    return w.take();
}

// ---------------------------------------------------------------- reader

Amf3Reader::Amf3Reader(QByteArrayView data, qsizetype start, const ClassRegistry *registry)
    : m_data(reinterpret_cast<const uint8_t *>(data.data()))
    , m_size(data.size())
    , m_pos(start)
    , m_registry(registry ? registry : &ClassRegistry::instance())
{
}

void Amf3Reader::resetTables()
{
    m_strings.clear();
    m_objects.clear();
    m_objectDone.clear();
    m_traits.clear();
}

bool Amf3Reader::failAt(qsizetype offset, const QString &what)
{
    if (!m_error.isSet()) {
        m_error.what = what;
        m_error.offset = offset;
    }
    return false;
}

bool Amf3Reader::fail(const QString &what)
{
    return failAt(m_pos, what);
}

bool Amf3Reader::readByte(uint8_t &out)
{
    if (m_pos >= m_size)
        return fail(QStringLiteral("input ends inside a value"));
    out = m_data[m_pos++];
    return true;
}

bool Amf3Reader::readU29(uint32_t &out)
{
    const qsizetype start = m_pos;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_pos >= m_size)
            return failAt(start, QStringLiteral("input ends inside a variable-length integer"));
        const uint8_t b = m_data[m_pos++];
        if (i == 3) {
            v = (v << 8) | b;
            break;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    out = v;
    return true;
}

bool Amf3Reader::readDoubleRaw(double &out)
{
    if (m_size - m_pos < 8)
        return fail(QStringLiteral("input ends inside a double"));
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | m_data[m_pos + i];
    m_pos += 8;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool Amf3Reader::readUtf8(qsizetype len, QString &out)
{
    if (len > m_size - m_pos)
        return fail(QStringLiteral("text length %1 exceeds the %2 bytes left").arg(len).arg(m_size - m_pos));
    out = QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_pos), len);
    m_pos += len;
    return true;
}

bool Amf3Reader::readStringRef(QString &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1)) {
        const uint32_t idx = h >> 1;
        if (idx >= uint32_t(m_strings.size()))
            return failAt(at, QStringLiteral("string reference %1 outside the table of %2").arg(idx).arg(m_strings.size()));
        out = m_strings.at(idx);
        return true;
    }
    const qsizetype len = qsizetype(h >> 1);
    if (len == 0) {
        out = QString(QLatin1String(""));  // empty, not null
        return true;
    }
    if (!readUtf8(len, out))
        return false;
    m_strings.append(out);
    return true;
}

int Amf3Reader::addObjectSlot()
{
    m_objects.append(Value());
    m_objectDone.append(false);
    return int(m_objects.size() - 1);
}

bool Amf3Reader::objectReference(uint32_t index, qsizetype at, Value &out)
{
    if (index >= uint32_t(m_objects.size()))
        return failAt(at, QStringLiteral("object reference %1 outside the table of %2").arg(index).arg(m_objects.size()));
    if (!m_objectDone.at(index))
        return failAt(at, QStringLiteral("object reference %1 points back into a value still being read").arg(index));
    out = m_objects.at(index);
    return true;
}

bool Amf3Reader::readValue(Value &out)
{
    uint8_t marker;
    const qsizetype at = m_pos;
    if (!readByte(marker))
        return false;
    switch (marker) {
    case amf3::Undefined: out = Value(); return true;
    case amf3::Null: out = Value(nullptr); return true;
    case amf3::False: out = Value(false); return true;
    case amf3::True: out = Value(true); return true;
    case amf3::Integer: {
        uint32_t u;
        if (!readU29(u))
            return false;
        // Sign-extend the 29-bit value.
        const int32_t i = int32_t(u << 3) >> 3;
        out = Value(i);
        return true;
    }
    case amf3::Double: {
        double d;
        if (!readDoubleRaw(d))
            return false;
        out = Value(d);
        return true;
    }
    case amf3::String: {
        QString s;
        if (!readStringRef(s))
            return false;
        out = Value(s);
        return true;
    }
    case amf3::XmlDoc: return readXml(out, true);
    case amf3::Xml: return readXml(out, false);
    case amf3::Date: return readDate(out);
    case amf3::ByteArray: return readByteArray(out);
    case amf3::Array:
    case amf3::Object:
    case amf3::VectorInt:
    case amf3::VectorUint:
    case amf3::VectorDouble:
    case amf3::VectorObject: {
        if (m_depth >= MaxNestingDepth)
            return failAt(at, QStringLiteral("values nested deeper than %1").arg(MaxNestingDepth));
        ++m_depth;
        bool ok;
        if (marker == amf3::Array)
            ok = readArray(out);
        else if (marker == amf3::Object)
            ok = readObject(out);
        else
            ok = readVector(marker, out);
        --m_depth;
        return ok;
    }
    case amf3::Dictionary:
        return failAt(at, QStringLiteral("dictionary values are not supported"));
    default:
        return failAt(at, QStringLiteral("unknown AMF3 marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
    }
}

bool Amf3Reader::readXml(Value &out, bool document)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    QString text;
    if (!readUtf8(qsizetype(h >> 1), text))
        return false;
    const int slot = addObjectSlot();
    out = Value(Xml{text, document});
    m_objects[slot] = out;
    m_objectDone[slot] = true;
    return true;
}

bool Amf3Reader::readDate(Value &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    double ms;
    if (!readDoubleRaw(ms))
        return false;
    const int slot = addObjectSlot();
    out = Value(Date{ms});
    m_objects[slot] = out;
    m_objectDone[slot] = true;
    return true;
}

bool Amf3Reader::readByteArray(Value &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    const qsizetype len = qsizetype(h >> 1);
    if (len > m_size - m_pos)
        return fail(QStringLiteral("byte array length %1 exceeds the %2 bytes left").arg(len).arg(m_size - m_pos));
    auto bytes = ByteArray::make(QByteArray(reinterpret_cast<const char *>(m_data + m_pos), len));
    m_pos += len;
    const int slot = addObjectSlot();
    out = Value(bytes);
    m_objects[slot] = out;
    m_objectDone[slot] = true;
    return true;
}

bool Amf3Reader::readArray(Value &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    const qsizetype count = qsizetype(h >> 1);
    // Every element takes at least one byte: a count beyond what is left is a lie.
    if (count > m_size - m_pos)
        return fail(QStringLiteral("array count %1 exceeds the %2 bytes left").arg(count).arg(m_size - m_pos));
    auto arr = Array::make();
    const int slot = addObjectSlot();
    m_objects[slot] = Value(arr);
    for (;;) {
        QString key;
        if (!readStringRef(key))
            return false;
        if (key.isEmpty())
            break;
        Value v;
        if (!readValue(v))
            return false;
        arr->associative.append({key, std::move(v)});
    }
    arr->dense.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        Value v;
        if (!readValue(v))
            return false;
        arr->dense.append(std::move(v));
    }
    m_objectDone[slot] = true;
    out = Value(arr);
    return true;
}

bool Amf3Reader::readTraits(uint32_t h, qsizetype at, const Traits *&traits)
{
    if (!(h & 2)) {
        const uint32_t idx = h >> 2;
        if (idx >= uint32_t(m_traits.size()))
            return failAt(at, QStringLiteral("traits reference %1 outside the table of %2").arg(idx).arg(m_traits.size()));
        traits = &m_traits.at(idx);
        return true;
    }
    Traits t;
    t.externalizable = (h & 4) != 0;
    t.dynamic = (h & 8) != 0;
    const qsizetype count = t.externalizable ? 0 : qsizetype(h >> 4);
    if (!readStringRef(t.className))
        return false;
    if (count > m_size - m_pos)
        return fail(QStringLiteral("sealed member count %1 exceeds the %2 bytes left").arg(count).arg(m_size - m_pos));
    t.members.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QString name;
        if (!readStringRef(name))
            return false;
        t.members.append(std::move(name));
    }
    m_traits.append(std::move(t));
    traits = &m_traits.constLast();
    return true;
}

bool Amf3Reader::readObject(Value &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    const Traits *tp = nullptr;
    if (!readTraits(h, at, tp))
        return false;
    // Copy: reading members may append to m_traits and move its storage.
    const Traits t = *tp;

    ObjectPtr obj;
    std::shared_ptr<GenericObject> generic;
    if (!t.className.isEmpty()) {
        if (const auto info = m_registry->getClassByAlias(t.className); info && info->create)
            obj = info->create();
        if (!obj && t.externalizable)
            return failAt(at, QStringLiteral("unknown externalizable class alias \"%1\"").arg(t.className));
        if (obj && t.externalizable != obj->isExternalizable())
            return failAt(at, t.externalizable
                              ? QStringLiteral("class alias \"%1\" arrives externalized but its class is not externalizable").arg(t.className)
                              : QStringLiteral("class alias \"%1\" is externalizable but arrives with members").arg(t.className));
    } else if (t.externalizable) {
        return failAt(at, QStringLiteral("externalizable object without a class alias"));
    }
    if (!obj) {
        generic = GenericObject::make(t.className, t.dynamic);
        obj = generic;
    }
    const int slot = addObjectSlot();
    m_objects[slot] = Value(obj);

    if (t.externalizable) {
        const qsizetype bodyAt = m_pos;
        if (!obj->readExternal(*this)) {
            if (!m_error.isSet())
                failAt(bodyAt, QStringLiteral("externalized body of \"%1\" rejected").arg(t.className));
            return false;
        }
    } else {
        if (generic)
            generic->sealedValues.reserve(t.members.size());
        for (const QString &name : t.members) {
            const qsizetype valueAt = m_pos;
            Value v;
            if (!readValue(v))
                return false;
            if (generic) {
                generic->sealedValues.append({name, std::move(v)});
            } else {
                QString why;
                if (!obj->setMember(name, v, &why))
                    return failAt(valueAt, QStringLiteral("member %1 of \"%2\": %3").arg(name, t.className, why));
            }
        }
        if (t.dynamic) {
            for (;;) {
                QString key;
                if (!readStringRef(key))
                    return false;
                if (key.isEmpty())
                    break;
                const qsizetype valueAt = m_pos;
                Value v;
                if (!readValue(v))
                    return false;
                if (generic) {
                    generic->dynamicValues.append({key, std::move(v)});
                } else {
                    QString why;
                    if (!obj->setMember(key, v, &why))
                        return failAt(valueAt, QStringLiteral("member %1 of \"%2\": %3").arg(key, t.className, why));
                }
            }
        }
    }
    m_objectDone[slot] = true;
    out = Value(obj);
    return true;
}

bool Amf3Reader::readVector(uint8_t marker, Value &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    const qsizetype count = qsizetype(h >> 1);
    uint8_t fixed;
    if (!readByte(fixed))
        return false;
    const qsizetype itemSize = marker == amf3::VectorDouble ? 8 : marker == amf3::VectorObject ? 1 : 4;
    if (count > (m_size - m_pos) / itemSize)
        return fail(QStringLiteral("vector count %1 exceeds the %2 bytes left").arg(count).arg(m_size - m_pos));
    auto arr = Array::make();
    const int slot = addObjectSlot();
    m_objects[slot] = Value(arr);
    if (marker == amf3::VectorObject) {
        QString typeName;  // element type: not kept
        if (!readStringRef(typeName))
            return false;
    }
    arr->dense.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (marker == amf3::VectorObject) {
            Value v;
            if (!readValue(v))
                return false;
            arr->dense.append(std::move(v));
        } else if (marker == amf3::VectorDouble) {
            double d;
            if (!readDoubleRaw(d))
                return false;
            arr->dense.append(Value(d));
        } else {
            if (m_size - m_pos < 4)
                return fail(QStringLiteral("input ends inside a vector"));
            const uint32_t u = (uint32_t(m_data[m_pos]) << 24) | (uint32_t(m_data[m_pos + 1]) << 16)
                | (uint32_t(m_data[m_pos + 2]) << 8) | m_data[m_pos + 3];
            m_pos += 4;
            // Outside the 29-bit range a number is a double in the value
            // model, as it would be in an AMF3 array.
            const double n = marker == amf3::VectorInt ? double(int32_t(u)) : double(u);
            if (n >= amf3::IntMin && n <= amf3::IntMax)
                arr->dense.append(Value(int32_t(n)));
            else
                arr->dense.append(Value(n));
        }
    }
    m_objectDone[slot] = true;
    out = Value(arr);
    return true;
}

// ---------------------------------------------------------------- writer

Amf3Writer::Amf3Writer(QByteArray *out)
    : m_out(out ? out : &m_own)
{
}

void Amf3Writer::resetTables()
{
    m_strings.clear();
    m_objects.clear();
    m_objectCount = 0;
    m_traits.clear();
    m_traitCount = 0;
    m_keepAlive.clear();
}

void Amf3Writer::writeByte(uint8_t b)
{
    m_out->append(char(b));
}

void Amf3Writer::writeU29(uint32_t v)
{
    v &= 0x1FFFFFFF;
    char buf[4];
    int n;
    if (v < 0x80) {
        buf[0] = char(v);
        n = 1;
    } else if (v < 0x4000) {
        buf[0] = char((v >> 7) | 0x80);
        buf[1] = char(v & 0x7F);
        n = 2;
    } else if (v < 0x200000) {
        buf[0] = char((v >> 14) | 0x80);
        buf[1] = char(((v >> 7) & 0x7F) | 0x80);
        buf[2] = char(v & 0x7F);
        n = 3;
    } else {
        buf[0] = char((v >> 22) | 0x80);
        buf[1] = char(((v >> 15) & 0x7F) | 0x80);
        buf[2] = char(((v >> 8) & 0x7F) | 0x80);
        buf[3] = char(v & 0xFF);
        n = 4;
    }
    m_out->append(buf, n);
}

void Amf3Writer::writeDoubleRaw(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char buf[8];
    for (int i = 7; i >= 0; --i) {
        buf[i] = char(bits & 0xFF);
        bits >>= 8;
    }
    m_out->append(buf, 8);
}

void Amf3Writer::writeUtf8Inline(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    writeU29((uint32_t(utf8.size()) << 1) | 1);
    m_out->append(utf8);
}

void Amf3Writer::writeStringRef(const QString &s)
{
    if (s.isEmpty()) {
        writeU29(1);
        return;
    }
    const auto it = m_strings.constFind(s);
    if (it != m_strings.constEnd()) {
        writeU29(uint32_t(*it) << 1);
        return;
    }
    m_strings.insert(s, int(m_strings.size()));
    writeUtf8Inline(s);
}

bool Amf3Writer::writeObjectRef(const void *p)
{
    const auto it = m_objects.constFind(p);
    if (it != m_objects.constEnd()) {
        writeU29(uint32_t(*it) << 1);
        return true;
    }
    m_objects.insert(p, m_objectCount++);
    return false;
}

void Amf3Writer::writeValue(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Undefined: writeByte(amf3::Undefined); return;
    case Value::Type::Null: writeByte(amf3::Null); return;
    case Value::Type::Boolean: writeByte(v.boolValue() ? amf3::True : amf3::False); return;
    case Value::Type::Integer: {
        const int32_t i = v.intValue();
        if (i >= amf3::IntMin && i <= amf3::IntMax) {
            writeByte(amf3::Integer);
            writeU29(uint32_t(i));
        } else {
            writeByte(amf3::Double);
            writeDoubleRaw(double(i));
        }
        return;
    }
    case Value::Type::Double:
        writeByte(amf3::Double);
        writeDoubleRaw(v.doubleValue());
        return;
    case Value::Type::String:
        writeByte(amf3::String);
        writeStringRef(v.stringValue());
        return;
    case Value::Type::Date:
        // Dates are values here, so each is written whole; it still takes a slot.
        writeByte(amf3::Date);
        writeU29(1);
        writeDoubleRaw(v.dateValue().millis);
        ++m_objectCount;
        return;
    case Value::Type::Xml:
        writeByte(v.xmlValue().document ? amf3::XmlDoc : amf3::Xml);
        writeUtf8Inline(v.stringValue());
        ++m_objectCount;
        return;
    case Value::Type::ByteArray: writeByteArray(v.byteArrayValue()); return;
    case Value::Type::Array: writeArray(v.arrayValue()); return;
    case Value::Type::Object: writeObject(v.objectValue()); return;
    }
}

void Amf3Writer::writeByteArray(const ByteArrayPtr &b)
{
    writeByte(amf3::ByteArray);
    if (writeObjectRef(b.get()))
        return;
    m_keepAlive.append(b);
    writeU29((uint32_t(b->data.size()) << 1) | 1);
    m_out->append(b->data);
}

void Amf3Writer::writeArray(const ArrayPtr &a)
{
    writeByte(amf3::Array);
    if (writeObjectRef(a.get()))
        return;
    m_keepAlive.append(a);
    writeU29((uint32_t(a->dense.size()) << 1) | 1);
    for (const auto &kv : a->associative) {
        if (kv.first.isEmpty())
            continue;  // an empty key would end the associative part early
        writeStringRef(kv.first);
        writeValue(kv.second);
    }
    writeU29(1);
    for (const Value &e : a->dense)
        writeValue(e);
}

void Amf3Writer::writeObject(const ObjectPtr &o)
{
    writeByte(amf3::Object);
    if (writeObjectRef(o.get()))
        return;
    m_keepAlive.append(o);

    const QString alias = o->className();
    const bool ext = o->isExternalizable();
    const bool dyn = !ext && o->isDynamic();
    const QStringList members = ext ? QStringList() : o->sealedMemberNames();

    int traitIndex = -1;
    auto &candidates = m_traits[alias];
    for (const TraitsEntry &t : candidates) {
        if (t.externalizable == ext && t.dynamic == dyn && t.members == members) {
            traitIndex = t.index;
            break;
        }
    }
    if (traitIndex >= 0) {
        writeU29((uint32_t(traitIndex) << 2) | 1);
    } else {
        candidates.append({members, dyn, ext, m_traitCount++});
        if (ext) {
            writeU29(0x07);
        } else {
            writeU29((uint32_t(members.size()) << 4) | (dyn ? 0x08 : 0) | 0x03);
        }
        writeStringRef(alias);
        for (const QString &m : members)
            writeStringRef(m);
    }

    if (ext) {
        o->writeExternal(*this);
        return;
    }
    for (int i = 0; i < members.size(); ++i)
        writeValue(o->sealedMember(i));
    if (dyn) {
        for (const auto &kv : o->dynamicMembers()) {
            if (kv.first.isEmpty())
                continue;
            writeStringRef(kv.first);
            writeValue(kv.second);
        }
        writeU29(1);
    }
}

} // namespace amf
