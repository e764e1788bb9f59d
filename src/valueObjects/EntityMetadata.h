#pragma once
// The metadata object of a record: describes the record's fields by name and
// type from its static descriptor and reads and writes them by name. One
// class serves every record; it is bound to one record, which owns it.
//
// Lookups of a name the record does not have throw ValueObjectError with the
// name (or "null" for a null name) followed by a fixed text naming the entity.

#include "valueObjects/EventDispatcher.h"
#include "valueObjects/Record.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace valueObjects {

class EntityMetadata {
public:
    explicit EntityMetadata(Record &record);
    ~EntityMetadata();
    EntityMetadata(const EntityMetadata &) = delete;
    EntityMetadata &operator=(const EntityMetadata &) = delete;

    // Property lists. Every field is a data, non-derived, always-available
    // property; nothing is guarded, required, derived or an association.
    const QStringList &getProperties() const;
    const QStringList &getDataProperties() const { return getProperties(); }
    const QStringList &getNonDerivedProperties() const { return getProperties(); }
    const QStringList &getUnguardedProperties() const { return getProperties(); }
    const QStringList &getAvailableProperties() const { return getProperties(); }
    const QStringList &getCollectionProperties() const;
    const QStringList &getGuardedProperties() const { return emptyList(); }
    const QStringList &getRequiredProperties() const { return emptyList(); }
    const QStringList &getAssociationProperties() const { return emptyList(); }
    const QStringList &getDerivedProperties() const { return emptyList(); }
    const QStringList &getSourceProperties() const { return emptyList(); }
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
    QVariant getStyle(const QString &) const { return {}; }
    const QVariantList &getPropertyValidationFailureMessages(const QString &) const { return emptyArray(); }
    QString getMappedByProperty(const QString &) const { return {}; }
    int getPropertyLength(const QString &) const { return 0; }

    // Validity: computed on the first read, never again; always valid.
    bool isValid();
    const QVariantList &invalidConstraints();
    const QVariantList &validationFailureMessages();
    const QVariantList &getDependantInvalidConstraints(const QString &property);

    // Change events of the metadata object itself (validity bindings).
    EventDispatcher::ListenerId addEventListener(const QString &type, EventDispatcher::Listener listener,
                                                 int priority = 0);
    void removeEventListener(const QString &type, EventDispatcher::ListenerId id);
    void fireChangeEvent(const QString &name, const QVariant &oldValue, const QVariant &newValue);

    Record &record() const { return m_record; }

private:
    static const QStringList &emptyList();
    static const QVariantList &emptyArray();
    [[noreturn]] void fail(const QString &property, const char *text) const;
    int require(const QString &property, const char *text) const;

    Record &m_record;  // not owned: the record owns this object
    std::unique_ptr<EventDispatcher> m_dispatcher;
};

} // namespace valueObjects
