#pragma once
// The program's key/value map. Keys compare as a dictionary compares them:
// texts, numbers and Booleans by value (strictly: 1 and "1" are two keys),
// objects by identity. A missing key reads as undefined, apart from null.
// The map itself never travels: its content goes as an array of entries.

#include "HashMapEntry.h"

#include <QHash>
#include <QString>

namespace components {

class IMap {
public:
    virtual ~IMap() = default;
    virtual void put(const amf::Value &key, const amf::Value &value) = 0;
    virtual void putAll(const QList<std::pair<amf::Value, amf::Value>> &table) = 0;
    virtual bool putEntry(const IHashMapEntry *entry) = 0;
    virtual void remove(const amf::Value &key) = 0;
    virtual bool containsKey(const amf::Value &key) const = 0;
    virtual bool containsValue(const amf::Value &value) const = 0;
    virtual amf::Value getKey(const amf::Value &value) const = 0;
    virtual amf::Value getValue(const amf::Value &key) const = 0;
    virtual QList<amf::Value> getKeys() const = 0;
    virtual QList<amf::Value> getValues() const = 0;
    virtual int size() const = 0;
    virtual bool isEmpty() const = 0;
    virtual void reset() = 0;
    virtual void resetAllExcept(const amf::Value &keyId) = 0;
    virtual void clear() = 0;
    virtual void clearAllExcept(const amf::Value &keyId) = 0;
    virtual amf::ArrayPtr getEntries() const = 0;
};

class HashMap : public amf::Object, public IMap {
public:
    static constexpr const char *Alias = "components.hashmap.HashMap";

    // Weak keys are accepted for compatibility but every key the program
    // stores is a text, so object keys are always held strongly.
    explicit HashMap(bool useWeakReferences = true) : m_weakKeys(useWeakReferences) {}
    static std::shared_ptr<HashMap> make(bool useWeakReferences = true) { return std::make_shared<HashMap>(useWeakReferences); }
    static amf::ClassInfo classInfo();

    void put(const amf::Value &key, const amf::Value &value) override;
    void putAll(const QList<std::pair<amf::Value, amf::Value>> &table) override;
    // False (nothing stored) for a null entry: the caller decides what that means.
    bool putEntry(const IHashMapEntry *entry) override;
    // Puts each element in order. An element that is not an entry stops the
    // walk: the ones before it are stored, false is returned with *error set.
    bool putAllEntries(const amf::ArrayPtr &entries, QString *error = nullptr);
    void remove(const amf::Value &key) override;
    bool containsKey(const amf::Value &key) const override;
    bool containsValue(const amf::Value &value) const override;
    amf::Value getKey(const amf::Value &value) const override;
    amf::Value getValue(const amf::Value &key) const override;
    QList<amf::Value> getKeys() const override;
    QList<amf::Value> getValues() const override;
    int size() const override;
    bool isEmpty() const override { return size() < 1; }
    void reset() override;
    void resetAllExcept(const amf::Value &keyId) override;
    void clear() override;
    void clearAllExcept(const amf::Value &keyId) override;
    amf::ArrayPtr getEntries() const override;

    // Convenience for the settings: the text stored under a text key, or a
    // null QString when the key is missing or holds nothing.
    QString text(const QString &key) const;

    bool weakKeys() const { return m_weakKeys; }

    // On the wire the map carries nothing of its own.
    QString className() const override { return QString::fromLatin1(Alias); }

private:
    struct Slot {
        amf::Value key;
        amf::Value value;
    };
    static QString keyId(const amf::Value &key);

    bool m_weakKeys;
    QHash<QString, Slot> m_slots;
};

} // namespace components
