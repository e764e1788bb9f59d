#include "valueObjects/Record.h"

#include "amf/Amf3.h"
#include "amf/ClassRegistry.h"
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/RecordGraph.h"
#include "valueObjects/RecordLookup.h"

#include <cmath>
#include <utility>
#include <limits>
#include <typeinfo>

namespace valueObjects {

ValueObjectError::ValueObjectError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

// --- descriptor ---------------------------------------------------------------

RecordDescriptor RecordDescriptor::build(QString className, QString alias, std::vector<FieldDescriptor> fields,
                                         std::vector<DescriptorFn> related, Factory create,
                                         MetadataFactory metadata)
{
    RecordDescriptor d;
    d.metadata = metadata;
    d.qualifiedName = QStringLiteral("valueObjects.") + className;
    d.className = std::move(className);
    d.alias = std::move(alias);
    d.fields = std::move(fields);
    d.related = std::move(related);
    d.create = create;
    d.propertyNames.reserve(qsizetype(d.fields.size()));
    d.dependents.resize(d.fields.size());
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const FieldDescriptor &f = d.fields[i];
        d.propertyNames << f.name;
        d.indexByName.insert(f.name, int(i));
        if (f.kind == FieldKind::List)
            d.collectionNames << f.name;
        if (f.kind == FieldKind::Number)
            d.hasEpsilon = true;
    }
    return d;
}

// --- construction ---------------------------------------------------------------

Record::Record(const RecordDescriptor &descriptor) : m_descriptor(&descriptor)
{
    RecordGraph::link(this);
}

Record::~Record()
{
    RecordGraph::unlink(this);
}

qsizetype Record::liveCount()
{
    return RecordGraph::liveCount();
}

// --- events -----------------------------------------------------------------------

EventDispatcher::ListenerId Record::addEventListener(const QString &type, EventDispatcher::Listener listener,
                                                     int priority)
{
    if (!m_dispatcher)
        m_dispatcher = std::make_unique<EventDispatcher>(this);
    return m_dispatcher->addEventListener(type, std::move(listener), priority);
}

void Record::removeEventListener(const QString &type, EventDispatcher::ListenerId id)
{
    if (m_dispatcher)
        m_dispatcher->removeEventListener(type, id);
}

bool Record::hasEventListener(const QString &type) const
{
    return m_dispatcher && m_dispatcher->hasEventListener(type);
}

bool Record::dispatchEvent(Event &event) const
{
    if (!m_dispatcher) {
        event.target = this;
        return true;
    }
    // A listener may drop the last reference to the record.
    const auto keepAlive = weak_from_this().lock();
    return m_dispatcher->dispatchEvent(event);
}

bool Record::listening() const
{
    return m_dispatcher && m_dispatcher->hasEventListener(QString::fromLatin1(PropertyChangeEvent::Type));
}

void Record::announce(int field, const amf::Value &oldValue, const amf::Value &newValue)
{
    const auto keepAlive = weak_from_this().lock();
    PropertyChangeEvent event(m_descriptor->fields[size_t(field)].name, QVariant::fromValue(oldValue),
                              QVariant::fromValue(newValue), this);
    dispatchEvent(event);
}

// --- change list ---------------------------------------------------------------------

amf::ArrayPtr Record::getChangedObjects()
{
    if (!m_changedObjects)
        m_changedObjects = amf::ArrayCollection::make();
    m_changedObjects->source()->dense.prepend(amf::Value(weak_from_this().lock()));
    return m_changedObjects->source();
}

void Record::clearChangedObjects()
{
    if (m_changedObjects)
        m_changedObjects->removeAll();
}

EntityMetadata &Record::_model()
{
    if (!m_metadata) {
        m_metadata = m_descriptor->metadata ? m_descriptor->metadata(*this)
                                            : std::make_unique<EntityMetadata>(*this);
    }
    return *m_metadata;
}

void Record::replaceModel(std::unique_ptr<EntityMetadata> model)
{
    if (!model || &model->record() != this) {
        throw ValueObjectError(QStringLiteral("the metadata object of a %1 must describe that record")
                                   .arg(m_descriptor->className));
    }
    // The object made for the record stands for the one its constructor
    // would have assigned: it is the old value of the first replacement.
    EntityMetadata &current = _model();
    if (model.get() == &current) {
        (void)model.release();  // already owned here
        return;
    }
    const auto keepAlive = weak_from_this().lock();
    std::unique_ptr<EntityMetadata> old = std::exchange(m_metadata, std::move(model));
    if (listening()) {
        PropertyChangeEvent event(QStringLiteral("_model"), QVariant::fromValue(old.get()),
                                  QVariant::fromValue(m_metadata.get()), this);
        dispatchEvent(event);
    }
}

void Record::setManagingService(std::shared_ptr<IFiberManagingService> service)
{
    runtimeState().managingService = std::move(service);
}

Record::RuntimeState &Record::runtimeState()
{
    if (!m_runtimeState)
        m_runtimeState = std::make_unique<RuntimeState>();
    return *m_runtimeState;
}

bool Record::calculateIsValid()
{
    // No record has a constraint.
    const QStringList violated;
    const QStringList messages;
    m_validityComputed = true;
    setInvalidConstraints_der(violated);
    setValidationFailureMessages_der(messages);
    return violated.isEmpty();
}

void Record::setIsValid_der(bool value)
{
    if (value == m_isValid)
        return;
    const bool old = m_isValid;
    m_isValid = value;
    _model().fireChangeEvent(QStringLiteral("isValid"), old, value);
}

void Record::setInvalidConstraints_der(const QStringList &value)
{
    setDerivedList(runtimeState().invalidConstraints, value, "invalidConstraints");
}

void Record::setValidationFailureMessages_der(const QStringList &value)
{
    setDerivedList(runtimeState().validationFailureMessages, value, "validationFailureMessages");
}

void Record::setDerivedList(QStringList &slot, const QStringList &value, const char *name)
{
    if ((slot.isEmpty() && value.isEmpty()) || slot == value)
        return;
    const QStringList old = std::exchange(slot, value);
    _model().fireChangeEvent(QString::fromLatin1(name), old, value);
}

// --- the setter rules -------------------------------------------------------------------

void Record::assignInt(int field, qint32 &slot, qint32 value)
{
    if (slot == value)
        return;
    const qint32 old = slot;
    slot = value;
    if (listening())
        announce(field, old, value);
}

void Record::assignNumber(int field, double &slot, double value)
{
    bool changed;
    if (m_descriptor->fields[size_t(field)].kind == FieldKind::Number) {
        // Tolerance kind: a NaN stored value always yields; a difference of
        // epsilon or less (or a NaN difference) is no change.
        changed = std::isnan(slot) || std::fabs(slot - value) > epsilon;
    } else {
        changed = !(slot == value);
    }
    if (!changed)
        return;
    const double old = slot;
    slot = value;
    if (listening())
        announce(field, old, value);
}

void Record::assignBoolean(int field, bool &slot, bool value)
{
    if (slot == value)
        return;
    const bool old = slot;
    slot = value;
    if (listening())
        announce(field, old, value);
}

void Record::assignString(int field, QString &slot, const QString &value)
{
    // Qt counts a null and an empty string as equal; the records do not.
    if (slot.isNull() == value.isNull() && slot == value)
        return;
    QString old = std::move(slot);
    slot = value;
    if (listening())
        announce(field, old, slot);
}

void Record::assignByteArray(int field, amf::ByteArrayPtr &slot, amf::ByteArrayPtr value)
{
    if (slot == value)
        return;
    amf::ByteArrayPtr old = std::move(slot);
    slot = std::move(value);
    if (listening())
        announce(field, amf::Value(old), amf::Value(slot));
}

static amf::Value dateValue(const QDateTime &d)
{
    if (!d.isValid())
        return amf::Value::null();
    return amf::Value(amf::Date{double(d.toMSecsSinceEpoch())});
}

void Record::assignDate(int field, QDateTime &slot, const QDateTime &value)
{
    // Dates compare by identity; a C++ date is a value, so every assignment
    // brings a new date object and counts as a change, unless both are null.
    if (!slot.isValid() && !value.isValid())
        return;
    const QDateTime old = slot;
    slot = value.isValid() ? value.toUTC() : QDateTime();
    if (listening())
        announce(field, dateValue(old), dateValue(slot));
}

void Record::assignObject(int field, amf::Value &slot, const amf::Value &value)
{
    const amf::Value next = value.isUndefined() ? amf::Value::null() : value;
    if (slot.strictEquals(next))
        return;
    amf::Value old = std::move(slot);
    slot = next;
    if (listening())
        announce(field, old, slot);
}

void Record::assignRecord(int field, std::shared_ptr<Record> &slot, std::shared_ptr<Record> value)
{
    if (slot == value)
        return;
    std::shared_ptr<Record> old = std::move(slot);
    slot = std::move(value);
    if (listening())
        announce(field, amf::Value(old), amf::Value(slot));
}

void Record::assignList(int field, std::shared_ptr<amf::ArrayCollection> &slot, const amf::Value &value)
{
    std::shared_ptr<amf::ArrayCollection> next;
    if (value.isNull()) {
        if (!slot)
            return;
    } else if (value.isUndefined()) {
        // Only null over null is no change: undefined stores null and is
        // announced even over null, both values then null.
    } else if (value.isArray()) {
        next = amf::ArrayCollection::make(value.arrayValue());
    } else if (auto collection = value.isObject() ? value.objectAs<amf::ArrayCollection>() : nullptr) {
        if (collection == slot)
            return;
        next = std::move(collection);
    } else {
        throw ValueObjectError(QStringLiteral("value of %1 must be a collection")
                                   .arg(m_descriptor->fields[size_t(field)].name));
    }
    std::shared_ptr<amf::ArrayCollection> old = std::move(slot);
    slot = std::move(next);
    if (listening())
        announce(field, amf::Value(old), amf::Value(slot));
}

// --- generic access ---------------------------------------------------------------------

amf::Value Record::fieldValue(int index) const
{
    const FieldDescriptor &f = m_descriptor->fields[size_t(index)];
    void *slot = f.slot(const_cast<Record &>(*this));
    switch (f.kind) {
    case FieldKind::Int: return *static_cast<qint32 *>(slot);
    case FieldKind::Number:
    case FieldKind::NumberExact: return *static_cast<double *>(slot);
    case FieldKind::Boolean: return *static_cast<bool *>(slot);
    case FieldKind::String: return *static_cast<QString *>(slot);
    case FieldKind::ByteArray: return amf::Value(*static_cast<amf::ByteArrayPtr *>(slot));
    case FieldKind::Date: return dateValue(*static_cast<QDateTime *>(slot));
    case FieldKind::Object: return *static_cast<amf::Value *>(slot);
    case FieldKind::Record: return amf::Value(*static_cast<std::shared_ptr<Record> *>(slot));
    case FieldKind::List: return amf::Value(*static_cast<std::shared_ptr<amf::ArrayCollection> *>(slot));
    }
    return {};
}

// Stores an already converted value through the kind's setter rule.
void Record::storeValue(int index, const amf::Value &v)
{
    const FieldDescriptor &f = m_descriptor->fields[size_t(index)];
    void *slot = f.slot(*this);
    switch (f.kind) {
    case FieldKind::Int: assignInt(index, *static_cast<qint32 *>(slot), v.intValue()); break;
    case FieldKind::Number:
    case FieldKind::NumberExact: assignNumber(index, *static_cast<double *>(slot), v.doubleValue()); break;
    case FieldKind::Boolean: assignBoolean(index, *static_cast<bool *>(slot), v.boolValue()); break;
    case FieldKind::String:
        assignString(index, *static_cast<QString *>(slot), v.isString() ? v.stringValue() : QString());
        break;
    case FieldKind::ByteArray:
        assignByteArray(index, *static_cast<amf::ByteArrayPtr *>(slot), v.isByteArray() ? v.byteArrayValue() : nullptr);
        break;
    case FieldKind::Date:
        assignDate(index, *static_cast<QDateTime *>(slot),
                   v.isDate() ? QDateTime::fromMSecsSinceEpoch(qint64(v.doubleValue()), Qt::UTC) : QDateTime());
        break;
    case FieldKind::Object: assignObject(index, *static_cast<amf::Value *>(slot), v); break;
    case FieldKind::Record:
        assignRecord(index, *static_cast<std::shared_ptr<Record> *>(slot),
                     v.isObject() ? std::static_pointer_cast<Record>(v.objectValue()) : nullptr);
        break;
    case FieldKind::List: assignList(index, *static_cast<std::shared_ptr<amf::ArrayCollection> *>(slot), v); break;
    }
}

namespace {

const char *kindText(const amf::Value &v)
{
    switch (v.type()) {
    case amf::Value::Type::Undefined: return "undefined";
    case amf::Value::Type::Null: return "null";
    case amf::Value::Type::Boolean: return "a Boolean";
    case amf::Value::Type::Integer: return "an integer";
    case amf::Value::Type::Double: return "a number";
    case amf::Value::Type::String: return "a String";
    case amf::Value::Type::Date: return "a Date";
    case amf::Value::Type::Xml: return "XML";
    case amf::Value::Type::ByteArray: return "a ByteArray";
    case amf::Value::Type::Array: return "an Array";
    case amf::Value::Type::Object: return "an object";
    }
    return "a value";
}

// ECMAScript's time range, and so the range a date value can hold.
constexpr double maxTime = 8.64e15;

bool fitsDate(double millis)
{
    return std::isfinite(millis) && std::fabs(millis) <= maxTime;
}

bool isRecordOf(const amf::Value &v, const FieldDescriptor &f)
{
    if (!v.isObject())
        return false;
    const auto *r = dynamic_cast<const Record *>(v.objectValue().get());
    return r && &r->recordDescriptor() == &f.recordType();
}

qint32 toInt32(double d)
{
    // ECMAScript ToInt32: truncate, wrap modulo 2^32.
    if (!std::isfinite(d))
        return 0;
    const double t = std::trunc(d);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    const auto u = static_cast<quint32>(m);
    return static_cast<qint32>(u);
}

} // namespace

void Record::assignFieldValue(int index, const amf::Value &value)
{
    const FieldDescriptor &f = m_descriptor->fields[size_t(index)];
    auto coercionFailed = [&]() {
        throw ValueObjectError(QStringLiteral("Type coercion failed: cannot convert %1 to %2.")
                                   .arg(QString::fromLatin1(kindText(value)), f.typeName));
    };
    switch (f.kind) {
    case FieldKind::Int: storeValue(index, amf::Value(toInt32(value.toNumber()))); return;
    case FieldKind::Number:
    case FieldKind::NumberExact: storeValue(index, amf::Value(value.toNumber())); return;
    case FieldKind::Boolean: storeValue(index, amf::Value(value.toBoolean())); return;
    case FieldKind::String:
        storeValue(index, value.isNullish() ? amf::Value::null() : amf::Value(value.toString()));
        return;
    case FieldKind::ByteArray:
        if (!value.isNullish() && !value.isByteArray())
            coercionFailed();
        break;
    case FieldKind::Date:
        if (!value.isNullish() && !(value.isDate() && fitsDate(value.doubleValue())))
            coercionFailed();
        break;
    case FieldKind::Record:
        if (!value.isNullish() && !isRecordOf(value, f))
            coercionFailed();
        break;
    case FieldKind::Object:
    case FieldKind::List: break;
    }
    storeValue(index, value);
}

// --- amf::Object -----------------------------------------------------------------------------

QString Record::className() const
{
    return m_descriptor->alias;
}

QStringList Record::sealedMemberNames() const
{
    return m_descriptor->propertyNames;
}

amf::Value Record::sealedMember(int index) const
{
    if (index < 0 || size_t(index) >= m_descriptor->fields.size())
        return {};
    return fieldValue(index);
}

amf::Value Record::member(const QString &name) const
{
    const int i = m_descriptor->indexOf(name);
    return i < 0 ? amf::Value() : fieldValue(i);
}

namespace {

// Kinds a scalar field converts; any other kind means the sender meant
// something else entirely.
bool isScalar(const amf::Value &v)
{
    switch (v.type()) {
    case amf::Value::Type::Undefined:
    case amf::Value::Type::Null:
    case amf::Value::Type::Boolean:
    case amf::Value::Type::Integer:
    case amf::Value::Type::Double:
    case amf::Value::Type::String: return true;
    default: return false;
    }
}

bool isTimeRecord(const RecordDescriptor &d)
{
    return d.alias == u"java.sql.Time" || d.alias == u"java.sql.Timestamp";
}

// Bounds the rebuilding of nested untyped objects; the decoder bounds the
// nesting of what it reads, this guards any other caller.
constexpr int MaxAdoptDepth = 64;
thread_local int adoptDepth = 0;

// Charges a record about to be made of a value being read to the reader
// filling the record that receives it; false, with *error set, when the
// reader's allowance is spent.
bool chargeRecord(const RecordDescriptor &d, QString *error)
{
    return amf::chargeToFillingReader(amf::Amf3Reader::objectBytes(qsizetype(d.fields.size())), error);
}

// An object that arrived untyped although its alias names a record of this
// program (nobody had registered the alias when it was decoded) is rebuilt as
// that record, its members assigned through the record's own rules; any other
// value is left as it is. False, with *error set, when a member cannot be taken.
bool adoptNested(amf::Value &v, QString *error)
{
    if (!v.isObject())
        return true;
    const auto generic = std::dynamic_pointer_cast<amf::GenericObject>(v.objectValue());
    if (!generic || generic->alias.isEmpty())
        return true;
    const RecordDescriptor *d = catalogRecordForAlias(generic->alias);
    if (!d)
        return true;
    if (adoptDepth >= MaxAdoptDepth) {
        if (error)
            *error = QStringLiteral("records nested more than %1 deep").arg(MaxAdoptDepth);
        return false;
    }
    // Each reference to the object becomes a record of its own, so a list
    // that names one object many times costs a record per reference: made
    // while a request is read, each is charged like a record read typed.
    if (!chargeRecord(*d, error))
        return false;
    ++adoptDepth;
    const auto record = std::static_pointer_cast<Record>(d->create());
    bool ok = true;
    for (const auto *members : {&generic->sealedValues, &generic->dynamicValues}) {
        for (const auto &[name, value] : *members) {
            if (ok && !record->setMember(name, value, error))
                ok = false;
        }
    }
    --adoptDepth;
    if (ok)
        v = amf::Value(record);
    return ok;
}

bool adoptElements(const amf::Value &list, QString *error)
{
    amf::ArrayPtr source;
    if (list.isArray())
        source = list.arrayValue();
    else if (auto collection = list.isObject() ? list.objectAs<amf::ArrayCollection>() : nullptr)
        source = collection->source();
    if (!source)
        return true;
    // Lists hold one class as a rule: once an element is known not to be a
    // generic object, the others of its class need no cast to tell.
    const std::type_info *notGeneric = nullptr;
    for (amf::Value &item : source->dense) {
        if (!item.isObject())
            continue;
        const amf::Object &object = *item.objectValue();
        if (&typeid(object) == notGeneric)
            continue;
        if (!dynamic_cast<const amf::GenericObject *>(&object)) {
            notGeneric = &typeid(object);
            continue;
        }
        if (!adoptNested(item, error))
            return false;
    }
    return true;
}

} // namespace

bool Record::setMember(const QString &name, const amf::Value &value, QString *error)
{
    const int index = m_descriptor->indexOf(name);
    if (index < 0)
        return true;  // a member this client does not know: ignored
    return setField(index, name, value, error);
}

bool Record::setMemberAt(int slot, const QString &name, amf::Value &&value, QString *error)
{
    if (slot < 0 || size_t(slot) >= m_descriptor->fields.size())
        return setMember(name, value, error);
    const FieldDescriptor &f = m_descriptor->fields[size_t(slot)];
    if (!m_dispatcher) {
        // Nobody can be listening, so the change test has nothing to decide;
        // for these kinds and values setField would store the value itself.
        void *p = f.slot(*this);
        switch (f.kind) {
        case FieldKind::Int:
            if (value.isInteger()) {
                *static_cast<qint32 *>(p) = value.intValue();
                return true;
            }
            break;
        case FieldKind::Boolean:
            if (value.isBool()) {
                *static_cast<bool *>(p) = value.boolValue();
                return true;
            }
            break;
        case FieldKind::String:
            if (value.isString()) {
                *static_cast<QString *>(p) = value.takeString();
                return true;
            }
            if (value.isNullish()) {
                *static_cast<QString *>(p) = QString();
                return true;
            }
            break;
        case FieldKind::ByteArray:
            if (value.isByteArray()) {
                *static_cast<amf::ByteArrayPtr *>(p) = value.byteArrayValue();
                return true;
            }
            if (value.isNullish()) {
                static_cast<amf::ByteArrayPtr *>(p)->reset();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return setField(slot, name, value, error);
}

bool Record::setField(int index, const QString &name, const amf::Value &value, QString *error)
{
    const FieldDescriptor &f = m_descriptor->fields[size_t(index)];
    // What arrives is converted the way the field's setter converts a value
    // given by name (the server's serializer may send an integral double
    // for an int, a text for a number, null for anything); only a value of a
    // kind no setter can take is refused.
    bool fits = false;
    QString nestedError;
    amf::Value v = value;
    switch (f.kind) {
    case FieldKind::Int: {
        // The setter would wrap a number beyond the int range modulo 2^32;
        // received, that would silently turn one value into another.
        const double d = value.toNumber();
        fits = isScalar(value)
            && !(std::isfinite(d) && (std::trunc(d) < double(std::numeric_limits<qint32>::min())
                                      || std::trunc(d) > double(std::numeric_limits<qint32>::max())));
        v = amf::Value(toInt32(d));
        break;
    }
    case FieldKind::Number:
    case FieldKind::NumberExact:
        fits = isScalar(value);
        v = amf::Value(value.toNumber());
        break;
    case FieldKind::Boolean:
        fits = isScalar(value);
        v = amf::Value(value.toBoolean());
        break;
    case FieldKind::String:
        fits = isScalar(value);
        v = value.isNullish() ? amf::Value::null() : amf::Value(value.toString());
        break;
    case FieldKind::ByteArray: fits = value.isByteArray() || value.isNullish(); break;
    case FieldKind::Date: fits = (value.isDate() && fitsDate(value.doubleValue())) || value.isNullish(); break;
    case FieldKind::Object: fits = adoptNested(v, &nestedError); break;
    case FieldKind::Record:
        if (value.isDate() && isTimeRecord(f.recordType()) && fitsDate(value.doubleValue())) {
            // A Java serializer writes java.sql times as plain dates.
            if (!chargeRecord(f.recordType(), &nestedError))
                break;
            const auto time = std::static_pointer_cast<Record>(f.recordType().create());
            time->setMember(QStringLiteral("time"), amf::Value(value.doubleValue()), nullptr);
            v = amf::Value(time);
            fits = true;
        } else if (adoptNested(v, &nestedError)) {
            fits = v.isNullish() || isRecordOf(v, f);
        }
        break;
    case FieldKind::List:
        fits = (value.isNullish() || value.isArray()
                || (value.isObject() && value.objectAs<amf::ArrayCollection>() != nullptr))
            && adoptElements(value, &nestedError);
        break;
    }
    if (!fits) {
        if (error) {
            *error = nestedError.isEmpty()
                ? QStringLiteral("member %1 of %2 cannot take %3 (%4 expected)")
                      .arg(name, m_descriptor->alias, QString::fromLatin1(kindText(value)), f.typeName)
                : QStringLiteral("member %1 of %2: %3").arg(name, m_descriptor->alias, nestedError);
        }
        return false;
    }
    storeValue(index, v);
    return true;
}

// --- alias registration ------------------------------------------------------------------------

void Record::initRemoteClassAliasSingle(const RecordDescriptor &d)
{
    // The first registration of an alias stands, whoever made it.
    amf::ClassRegistry::instance().registerIfAbsent(d.alias, amf::ClassInfo{d.qualifiedName, d.create});
}

void Record::initRemoteClassAliasAllRelated(const RecordDescriptor &d)
{
    for (DescriptorFn related : d.related)
        initRemoteClassAliasSingle(related());
}

} // namespace valueObjects
