/*
 * Keeps a map keyed by AMF values: keyId() turns a key into a text id, and the key and value are
 * filed together under it. Storing, lookup and removal go by that id, whereas searches by value
 * and the two "all except" methods walk the slots and compare with looseEquals(). HashMapEntry is
 * the key and value pair in which entries pass in and out as an AMF array.
 */
#include "HashMap.h"

#include "amf/NumberText.h"

namespace components {

amf::ClassInfo HashMapEntry::classInfo()
{
    return {QStringLiteral("components.hashmap.HashMapEntry"), [] { return std::make_shared<HashMapEntry>(); }};
}

QStringList HashMapEntry::sealedMemberNames() const
{
    return {QStringLiteral("key"), QStringLiteral("value")};
}

amf::Value HashMapEntry::sealedMember(int index) const
{
    // The index follows the order of sealedMemberNames(): 0 is the key, 1 the value. Change both
    // together.
    return index == 0 ? m_key : index == 1 ? m_value : amf::Value();
}

bool HashMapEntry::setMember(const QString &name, const amf::Value &value, QString *error)
{
    Q_UNUSED(error);
    if (name == QLatin1String("key"))
        m_key = value;
    else if (name == QLatin1String("value"))
        m_value = value;
    // A name other than "key" or "value" is ignored and still reported as success.
    return true;
}

amf::ClassInfo HashMap::classInfo()
{
    return {QStringLiteral("components.hashmap.HashMap"), [] { return std::make_shared<HashMap>(); }};
}

// The leading letter keeps types apart: the string "1" becomes "s1" and true becomes "b1". Arrays,
// objects and byte arrays go by address, so two with equal contents are different keys.
QString HashMap::keyId(const amf::Value &key)
{
    using T = amf::Value::Type;
    switch (key.type()) {
    case T::Undefined: return QStringLiteral("u");
    case T::Null: return QStringLiteral("z");
    case T::Boolean: return key.boolValue() ? QStringLiteral("b1") : QStringLiteral("b0");
    case T::Integer:
    // Integer and Double share this path, so 5 and 5.0 find the same entry.
    case T::Double: return QLatin1String("n") + amf::numberToText(key.toNumber());
    case T::String: return QLatin1String("s") + key.stringValue();
    case T::Xml: return QLatin1String("x") + key.stringValue();
    case T::Date: return QLatin1String("d") + amf::numberToText(key.dateValue().millis);
    case T::Array: return QLatin1String("a") + QString::number(quintptr(key.arrayValue().get()), 16);
    case T::Object: return QLatin1String("o") + QString::number(quintptr(key.objectValue().get()), 16);
    case T::ByteArray: return QLatin1String("y") + QString::number(quintptr(key.byteArrayValue().get()), 16);
    }
    return {};
}

void HashMap::put(const amf::Value &key, const amf::Value &value)
{
    // An id already present has its whole slot replaced, the stored key included, so with
    // duplicates in putAll() the last pair wins.
    m_slots.insert(keyId(key), Slot{key, value});
}

void HashMap::putAll(const QList<std::pair<amf::Value, amf::Value>> &table)
{
    for (const auto &kv : table)
        put(kv.first, kv.second);
}

bool HashMap::putEntry(const IHashMapEntry *entry)
{
    if (!entry)
        return false;
    put(entry->key(), entry->value());
    return true;
}

bool HashMap::putAllEntries(const amf::ArrayPtr &entries, QString *error)
{
    if (!entries) {
        if (error)
            *error = QStringLiteral("putAllEntries: the entry array is null");
        return false;
    }
    for (int i = 0; i < entries->dense.size(); ++i) {
        const amf::Value &v = entries->dense.at(i);
        // Both a non-object and an object of another class end up as null here, which putEntry()
        // turns down.
        const IHashMapEntry *entry = v.isObject() ? dynamic_cast<const IHashMapEntry *>(v.objectValue().get()) : nullptr;
        // Stops at the first bad element but keeps the ones before it: for two entries followed by
        // a number, both are stored and the error names element 2, counting from 0.
        if (!putEntry(entry)) {
            if (error)
                *error = QStringLiteral("putAllEntries: element %1 is not a map entry").arg(i);
            return false;
        }
    }
    return true;
}

void HashMap::remove(const amf::Value &key)
{
    m_slots.remove(keyId(key));
}

bool HashMap::containsKey(const amf::Value &key) const
{
    return m_slots.contains(keyId(key));
}

bool HashMap::containsValue(const amf::Value &value) const
{
    for (const Slot &s : m_slots) {
        if (s.value.looseEquals(value))
            return true;
    }
    return false;
}

amf::Value HashMap::getKey(const amf::Value &value) const
{
    for (const Slot &s : m_slots) {
        if (s.value.looseEquals(value))
            return s.key;
    }
    return {};
}

amf::Value HashMap::getValue(const amf::Value &key) const
{
    const auto it = m_slots.constFind(keyId(key));
    // A missing key gives a default Value, just as a reset entry does; containsKey() tells them
    // apart.
    return it == m_slots.constEnd() ? amf::Value() : it->value;
}

QList<amf::Value> HashMap::getKeys() const
{
    QList<amf::Value> keys;
    keys.reserve(m_slots.size());
    for (const Slot &s : m_slots)
        keys << s.key;
    return keys;
}

QList<amf::Value> HashMap::getValues() const
{
    QList<amf::Value> values;
    values.reserve(m_slots.size());
    for (const Slot &s : m_slots)
        values << s.value;
    return values;
}

int HashMap::size() const
{
    return int(m_slots.size());
}

void HashMap::reset()
{
    // Only the values are blanked; the keys stay, so size() and containsKey() answer as before.
    // clear() drops the entries themselves.
    for (Slot &s : m_slots)
        s.value = amf::Value();
}

void HashMap::resetAllExcept(const amf::Value &keyId)
{
    // The parameter hides the keyId() function in this body, and the match is by looseEquals(), so
    // it can differ from what getValue() finds.
    for (Slot &s : m_slots) {
        if (!s.key.looseEquals(keyId))
            s.value = amf::Value();
    }
}

void HashMap::clear()
{
    // Walk a snapshot so removing during the walk visits every key once.
    const QList<amf::Value> keys = getKeys();
    for (const amf::Value &k : keys)
        remove(k);
}

void HashMap::clearAllExcept(const amf::Value &keyIdValue)
{
    // Taken as a copy because remove() changes m_slots during the loop.
    const QList<amf::Value> keys = getKeys();
    for (const amf::Value &k : keys) {
        if (!k.looseEquals(keyIdValue))
            remove(k);
    }
}

amf::ArrayPtr HashMap::getEntries() const
{
    auto out = amf::Array::make();
    out->dense.reserve(m_slots.size());
    // Each entry is newly made, so giving one another value does not change the map.
    for (const Slot &s : m_slots)
        out->dense.append(amf::Value(HashMapEntry::make(s.key, s.value)));
    return out;
}

QString HashMap::text(const QString &key) const
{
    // The key is looked up as a string: text("5") searches for "s5" and does not find a value
    // stored under the number 5.
    const amf::Value v = getValue(amf::Value(key));
    if (v.isNullish())
        return {};
    return v.toString();
}

} // namespace components
