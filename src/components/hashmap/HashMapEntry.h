/*
 * Pairs a key and a value behind a small abstract interface, so code can take an entry without
 * naming the concrete type. The concrete class is an amf::Object as well, so the same pair can
 * also be reached through a class name and members found by index or name.
 */
#pragma once
// One key with its value, as the settings travel and are stored: a sealed
// typed object "components.hashmap.HashMapEntry" with members key and value.

#include "amf/ClassRegistry.h"
#include "amf/Value.h"

namespace components {

class IHashMapEntry {
public:
    // Virtual, so deleting an entry through an IHashMapEntry pointer runs the concrete destructor.
    virtual ~IHashMapEntry() = default;
    virtual amf::Value key() const = 0;
    virtual void setKey(const amf::Value &k) = 0;
    virtual amf::Value value() const = 0;
    virtual void setValue(const amf::Value &v) = 0;
};

class HashMapEntry : public amf::Object, public IHashMapEntry {
public:
    static constexpr const char *Alias = "components.hashmap.HashMapEntry";

    // The arguments are taken by value and moved into the fields, which spares a copy for
    // temporaries.
    explicit HashMapEntry(amf::Value key = {}, amf::Value value = {}) : m_key(std::move(key)), m_value(std::move(value)) {}
    static std::shared_ptr<HashMapEntry> make(amf::Value key = {}, amf::Value value = {})
    {
        return std::make_shared<HashMapEntry>(std::move(key), std::move(value));
    }
    static amf::ClassInfo classInfo();

    amf::Value key() const override { return m_key; }
    void setKey(const amf::Value &k) override { m_key = k; }
    amf::Value value() const override { return m_value; }
    void setValue(const amf::Value &v) override { m_value = v; }

    QString className() const override { return QString::fromLatin1(Alias); }
    QStringList sealedMemberNames() const override;
    amf::Value sealedMember(int index) const override;
    bool setMember(const QString &name, const amf::Value &value, QString *error) override;

protected:
    amf::Value m_key;
    amf::Value m_value;
};

} // namespace components
