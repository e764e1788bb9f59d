/*
 * Answers questions about a record by property name, turning each name into an index in the
 * record's static descriptor and using that index for types, dependants and field values. Names
 * that do not resolve end in fail(), which throws. Validity is worked out through the record on
 * first demand and its results are read back from the record. Change events go through a
 * dispatcher that exists only once somebody has listened.
 */
#include "valueObjects/EntityMetadata.h"

namespace valueObjects {

AvailablePropertyIterator::AvailablePropertyIterator(const EntityMetadata &metadata)
{
    // The names are copied, so the iterator stays usable after the metadata object is gone.
    for (const QString &name : metadata.getProperties()) {
        if (metadata.isAvailable(name))
            m_names << name;
    }
}

EntityMetadata::EntityMetadata(Record &record) : m_record(record) {}

EntityMetadata::~EntityMetadata() = default;

const QStringList &EntityMetadata::emptyList()
{
    static const QStringList empty;
    return empty;
}

const QStringList &EntityMetadata::getProperties() const
{
    return m_record.recordDescriptor().propertyNames;
}

std::unique_ptr<IPropertyIterator> EntityMetadata::getAvailableProperties() const
{
    return std::make_unique<AvailablePropertyIterator>(*this);
}

const QStringList &EntityMetadata::getCollectionProperties() const
{
    return m_record.recordDescriptor().collectionNames;
}

QString EntityMetadata::getEntityName() const
{
    return m_record.recordDescriptor().className;
}

// Builds the message from name, text and entity: "foo" with " is not a property of " on a record
// class X reads "foo is not a property of X".
void EntityMetadata::fail(const QString &property, const char *text) const
{
    const QString name = property.isNull() ? QStringLiteral("null") : property;
    throw ValueObjectError(name + QString::fromLatin1(text) + m_record.recordDescriptor().className);
}

// Either returns a valid index or throws, so callers use the result without a check. A null name
// skips the lookup and is reported as "null".
int EntityMetadata::require(const QString &property, const char *text) const
{
    const int index = property.isNull() ? -1 : m_record.recordDescriptor().indexOf(property);
    if (index < 0)
        fail(property, text);
    return index;
}

QString EntityMetadata::getPropertyType(const QString &property) const
{
    const int i = require(property, " is not a property of ");
    return m_record.recordDescriptor().fields[size_t(i)].typeName;
}

QString EntityMetadata::getCollectionBase(const QString &property) const
{
    const RecordDescriptor &d = m_record.recordDescriptor();
    const int i = property.isNull() ? -1 : d.indexOf(property);
    // A known property that is not a list is refused with the same message as an unknown one.
    // Since fail() never returns, the index is valid below.
    if (i < 0 || d.fields[size_t(i)].kind != FieldKind::List)
        fail(property, " is not a collection property of entity ");
    return d.fields[size_t(i)].elementType;
}

const QStringList &EntityMetadata::getDependants(const QString &property) const
{
    // The dependents table runs parallel to the fields, so one index serves both.
    return descriptor().dependents[size_t(require(property, " is not a data property of entity "))];
}

amf::Value EntityMetadata::getValue(const QString &property) const
{
    return m_record.fieldValue(require(property, " does not exist for entity "));
}

void EntityMetadata::setValue(const QString &property, const amf::Value &value)
{
    m_record.assignFieldValue(require(property, " is not a modifiable property of entity "), value);
}

bool EntityMetadata::isAvailable(const QString &property) const
{
    // Called for its throw alone: a known name is available, an unknown one is an error, and false
    // is never returned.
    require(property, " does not exist for entity ");
    return true;
}

void EntityMetadata::computeValidity()
{
    // The first read computes it and stores the answer as it is, without an event.
    if (!m_record.m_validityComputed)
        m_record.m_isValid = m_record.calculateIsValid();
}

bool EntityMetadata::isValid()
{
    computeValidity();
    return m_record.m_isValid;
}

const QStringList &EntityMetadata::invalidConstraints()
{
    // Must come first, so that the list is read only after the validity has been calculated.
    computeValidity();
    return m_record.runtimeState().invalidConstraints;
}

const QStringList &EntityMetadata::validationFailureMessages()
{
    computeValidity();
    return m_record.runtimeState().validationFailureMessages;
}

const QStringList &EntityMetadata::getDependantInvalidConstraints(const QString &property)
{
    // No property has dependants (their lists are built empty and stay so),
    // so no violated constraint is ever a dependant one.
    getDependants(property);  // refuses a name the record lacks
    return descriptor().emptyArray;
}

EventDispatcher::ListenerId EntityMetadata::addEventListener(const QString &type, EventDispatcher::Listener listener,
                                                             int priority)
{
    // Created on demand with this object as the event target, so a record nobody listens to
    // carries no dispatcher.
    if (!m_dispatcher)
        m_dispatcher = std::make_unique<EventDispatcher>(this);
    return m_dispatcher->addEventListener(type, std::move(listener), priority);
}

void EntityMetadata::removeEventListener(const QString &type, EventDispatcher::ListenerId id)
{
    if (m_dispatcher)
        m_dispatcher->removeEventListener(type, id);
}

void EntityMetadata::fireChangeEvent(const QString &name, const QVariant &oldValue, const QVariant &newValue)
{
    // Skips building the event when nobody listens for property changes.
    if (!m_dispatcher || !m_dispatcher->hasEventListener(QString::fromLatin1(PropertyChangeEvent::Type)))
        return;
    // The event lives on the stack; listeners get it by reference and must not keep that reference
    // after they return.
    PropertyChangeEvent event(name, oldValue, newValue, this);
    m_dispatcher->dispatchEvent(event);
}

} // namespace valueObjects
