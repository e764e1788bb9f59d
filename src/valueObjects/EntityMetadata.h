#pragma once
// The metadata object of a record: describes the record's fields by name and
// type from its static descriptor and reads and writes them by name. One
// class serves every record; it is bound to one record, which owns it.
//
// Lookups of a name the record does not have throw ValueObjectError with the
// name (or "null" for a null name) followed by a fixed text naming the entity.
//
// The empty lists it answers are the record class's own shared objects (see
// RecordDescriptor); every property has an empty list of dependants of its own.

#include "valueObjects/EventDispatcher.h"
#include "valueObjects/Record.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace valueObjects {

// Walks property names one at a time.
class IPropertyIterator {
public:
    virtual ~IPropertyIterator() = default;
    virtual bool hasNext() const = 0;
    // The next name; a null string once there is none.
    virtual QString next() = 0;
};

// The available properties of a metadata object, in declaration order, as
// they were when the iterator was made. It keeps the names, not the record.
class AvailablePropertyIterator final : public IPropertyIterator {
public:
    explicit AvailablePropertyIterator(const EntityMetadata &metadata);
    bool hasNext() const override { return m_next < m_names.size(); }
    QString next() override { return hasNext() ? m_names[m_next++] : QString(); }

private:
    QStringList m_names;
    qsizetype m_next = 0;
};

// The generated class of each record (XEntityMetadata) derives from this and
// adds the per-property getters is<Property>Available and <property>Style.
class EntityMetadata {
public:
    explicit EntityMetadata(Record &record);
    virtual ~EntityMetadata();
    EntityMetadata(const EntityMetadata &) = delete;
    EntityMetadata &operator=(const EntityMetadata &) = delete;

    // Property lists. Every field is a data, non-derived, always-available
    // property; nothing is guarded, required, derived or an association.
    const QStringList &getProperties() const;
    const QStringList &getDataProperties() const { return getProperties(); }
    const QStringList &getNonDerivedProperties() const { return getProperties(); }
    const QStringList &getUnguardedProperties() const { return getProperties(); }
    std::unique_ptr<IPropertyIterator> getAvailableProperties() const;
    const QStringList &getCollectionProperties() const;
    const QStringList &getGuardedProperties() const { return emptyList(); }
    const QStringList &getRequiredProperties() const { return emptyList(); }
    const QStringList &getAssociationProperties() const { return emptyList(); }
    const QStringList &getDerivedProperties() const { return emptyList(); }
    const QStringList &getSourceProperties() const { return descriptor().emptyArray; }
    const QStringList &getDependedOnServices() const { return emptyList(); }
    QString getEntityName() const;

    QString getPropertyType(const QString &property) const;
    QString getCollectionBase(const QString &property) const;
    const QStringList &getDependants(const QString &property) const;
    amf::Value getValue(const QString &property) const;
    void setValue(const QString &property, const amf::Value &value);
    bool isAvailable(const QString &property) const;

    // No record has identity properties, styles, lengths or mapped-by names.
    QVariantMap getIdentityMap() const { return {}; }
    const Style *getStyle(const QString &) const { return nullptr; }
    const QStringList &getPropertyValidationFailureMessages(const QString &) const { return descriptor().emptyArray; }
    QString getMappedByProperty(const QString &) const { return {}; }
    int getPropertyLength(const QString &) const { return 0; }

    // Validity: computed on the first read, never again; always valid.
    bool isValid();
    const QStringList &invalidConstraints();
    const QStringList &validationFailureMessages();
    const QStringList &getDependantInvalidConstraints(const QString &property);

    // Change events of the metadata object itself (validity bindings).
    EventDispatcher::ListenerId addEventListener(const QString &type, EventDispatcher::Listener listener,
                                                 int priority = 0);
    void removeEventListener(const QString &type, EventDispatcher::ListenerId id);
    void fireChangeEvent(const QString &name, const QVariant &oldValue, const QVariant &newValue);

    Record &record() const { return m_record; }

protected:
    // The class's one null style, answered by every <property>Style getter.
    const Style &_nullStyle() const { return descriptor().nullStyle; }

private:
    static const QStringList &emptyList();
    const RecordDescriptor &descriptor() const { return m_record.recordDescriptor(); }
    void computeValidity();
    [[noreturn]] void fail(const QString &property, const char *text) const;
    int require(const QString &property, const char *text) const;

    Record &m_record;  // not owned: the record owns this object
    std::unique_ptr<EventDispatcher> m_dispatcher;
};

} // namespace valueObjects
