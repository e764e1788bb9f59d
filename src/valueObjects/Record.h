#pragma once
// The generic half of every wire record. A generated record class holds its
// fields as typed members and describes them in one static RecordDescriptor;
// everything else lives here, once: the change rules of the setters, the
// change event, the change list, validity, access by name, the bridge to AMF
// typed objects and alias registration. The record owns no QObject and makes
// no dispatcher until somebody listens.
//
// Records are always held by std::shared_ptr. Graphs of records may be
// cyclic (a server entity that lists lines pointing back to it); see
// RecordGraph.h for how such cycles are released.

#include "amf/ArrayCollection.h"
#include "amf/Value.h"
#include "valueObjects/EventDispatcher.h"
#include "valueObjects/Style.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

namespace valueObjects {

class Record;
class EntityMetadata;
struct RecordDescriptor;

// The service of the data-services runtime that manages a record. A record
// only keeps the one it is given; nothing in this program reads it.
class IFiberManagingService {
public:
    virtual ~IFiberManagingService() = default;
};

// The error of a misused record: a list field given a non-collection, a
// metadata lookup of a name the record lacks. Programming errors; the
// application does not catch them.
class ValueObjectError : public std::runtime_error {
public:
    explicit ValueObjectError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// How a field is stored and compared. The slot type of each kind:
//   Int qint32, Number/NumberExact double, Boolean bool, String QString,
//   ByteArray amf::ByteArrayPtr, Date QDateTime, Object amf::Value,
//   Record std::shared_ptr<Record>, List std::shared_ptr<amf::ArrayCollection>.
// References (ByteArray, Record, List) compare by identity, Object values by
// strict equality. A Date would compare by identity too, but a C++ date is a
// value without one: every assignment of a date is a change, except null
// over null.
enum class FieldKind : quint8 {
    Int,
    Number,       // compares with a tolerance of 0.0001
    NumberExact,  // compares by floating-point equality
    Boolean,
    String,
    ByteArray,
    Date,
    Object,
    Record,
    List,
};

using DescriptorFn = const RecordDescriptor &(*)();

struct FieldDescriptor {
    QString name;          // wire and metadata name, exactly as the server spells it
    FieldKind kind = FieldKind::Int;
    QString typeName;      // metadata type name: "int", "ArrayCollection", "valueObjects.X", ...
    QString elementType;   // list fields: "valueObjects.X" or "Date"; empty otherwise
    DescriptorFn recordType = nullptr;  // record fields and record lists: the record class
    void *(*slot)(Record &) = nullptr;  // the field's storage, of the kind's slot type
    bool secret = false;   // a password: never printed, dumped or logged
};

struct RecordDescriptor {
    using Factory = amf::ObjectPtr (*)();
    // Makes the record class's own metadata object for a record of the class.
    using MetadataFactory = std::unique_ptr<EntityMetadata> (*)(Record &);

    // Builds the derived lists and maps from the fields. `related` is the
    // record's fixed related-record list, registered by _initRemoteClassAlias.
    static RecordDescriptor build(QString className, QString alias, std::vector<FieldDescriptor> fields,
                                  std::vector<DescriptorFn> related, Factory create,
                                  MetadataFactory metadata = nullptr);

    QString className;      // "HmheadVO": the entity name
    QString qualifiedName;  // "valueObjects.HmheadVO"
    QString alias;          // "valueObject.HmheadVO"
    std::vector<FieldDescriptor> fields;
    std::vector<DescriptorFn> related;
    Factory create = nullptr;
    MetadataFactory metadata = nullptr;  // null: the generic metadata class

    QStringList propertyNames;    // every field, in declaration order
    QStringList collectionNames;  // the list fields, in declaration order
    QHash<QString, int> indexByName;
    bool hasEpsilon = false;      // some Number field compares with the tolerance

    // Shared by every metadata object of the class, and handed out as the
    // objects themselves: the one empty list (source properties, failure
    // messages of a property, dependant constraints), each property's own
    // empty list of dependants, and the null style.
    QStringList emptyArray;
    std::vector<QStringList> dependents;
    Style nullStyle;

    int indexOf(const QString &name) const { return indexByName.value(name, -1); }
};

// The tolerance of Number fields of the tolerance kind.
inline constexpr double epsilon = 0.0001;

class Record : public amf::Object, public std::enable_shared_from_this<Record> {
public:
    ~Record() override;
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    const RecordDescriptor &recordDescriptor() const { return *m_descriptor; }

    // --- events -----------------------------------------------------------
    EventDispatcher::ListenerId addEventListener(const QString &type, EventDispatcher::Listener listener,
                                                 int priority = 0);
    void removeEventListener(const QString &type, EventDispatcher::ListenerId id);
    bool hasEventListener(const QString &type) const;
    bool willTrigger(const QString &type) const { return hasEventListener(type); }
    bool dispatchEvent(Event &event) const;

    // --- change list --------------------------------------------------------
    // Puts the record itself first in its change list and returns the list's
    // live array.
    amf::ArrayPtr getChangedObjects();
    void clearChangedObjects();
    void clearAssociations() {}

    // The record's metadata object, made on first use and owned by the record.
    // The generated class adds the typed getter and the setter.
    EntityMetadata &_model();

    // Kept for the data-services runtime; write-only, no event.
    void setManagingService(std::shared_ptr<IFiberManagingService> service);

    // --- generic access -----------------------------------------------------
    // The field at `index` as a value (null for null references, NaN Numbers
    // stay NaN, an invalid date is null).
    amf::Value fieldValue(int index) const;
    // Assigns through the field's setter rules, converting the value the way
    // a dynamic assignment does (numbers and texts coerced). Throws
    // ValueObjectError for a list field given a non-collection and for a
    // record/byte/date field given a value of another kind.
    void assignFieldValue(int index, const amf::Value &value);

    // --- amf::Object ----------------------------------------------------------
    QString className() const override;
    QStringList sealedMemberNames() const override;
    amf::Value sealedMember(int index) const override;
    // RecordGraph frees record cycles.
    bool cyclesCollected() const override { return true; }
    amf::Value member(const QString &name) const override;
    // Assignment of a received member: unknown names are ignored; scalars
    // are converted as a by-name assignment converts them (null into a Number
    // gives 0, a fractional double into an int is truncated, but a number
    // beyond the int range is refused rather than wrapped); a Time or
    // Timestamp field also takes a date; an object that arrived untyped under
    // the alias of a record of this program becomes that record. A value of
    // a kind the field cannot take fails with *error set and stores nothing.
    bool setMember(const QString &name, const amf::Value &value, QString *error) override;
    // The field index of a member name; setMemberAt follows setMember's rules.
    int memberSlot(const QString &name) const override { return m_descriptor->indexOf(name); }
    bool setMemberAt(int slot, const QString &name, amf::Value &&value, QString *error) override;

    // --- alias registration -------------------------------------------------
    // Registers the record's own alias unless some class already holds it.
    static void initRemoteClassAliasSingle(const RecordDescriptor &d);
    // Calls initRemoteClassAliasSingle for each related record, in list order.
    static void initRemoteClassAliasAllRelated(const RecordDescriptor &d);

    // --- validity (always valid; computed once on first read) ---------------
    // The metadata's validity getters compute it on their first read. The
    // derived setters announce through the metadata object, whose bindings
    // follow the record's validity.
    bool validityComputed() const { return m_validityComputed; }
    // Marks the validity computed, assigns the (always empty) violated
    // constraints and failure messages, and answers whether none is violated.
    bool calculateIsValid();
    void setIsValid_der(bool value);
    // The lists are values: a list equal to the stored one is the stored one.
    // Nothing happens while both are empty.
    void setInvalidConstraints_der(const QStringList &value);
    void setValidationFailureMessages_der(const QStringList &value);

    // Live records, for tests and the cycle collector.
    static qsizetype liveCount();

protected:
    explicit Record(const RecordDescriptor &descriptor);

    // The setter rules, one per kind; `field` is the declaration index.
    void assignInt(int field, qint32 &slot, qint32 value);
    void assignNumber(int field, double &slot, double value);
    void assignBoolean(int field, bool &slot, bool value);
    void assignString(int field, QString &slot, const QString &value);
    void assignByteArray(int field, amf::ByteArrayPtr &slot, amf::ByteArrayPtr value);
    void assignDate(int field, QDateTime &slot, const QDateTime &value);
    void assignObject(int field, amf::Value &slot, const amf::Value &value);
    void assignRecord(int field, std::shared_ptr<Record> &slot, std::shared_ptr<Record> value);
    // Throws ValueObjectError "value of <field> must be a collection".
    void assignList(int field, std::shared_ptr<amf::ArrayCollection> &slot, const amf::Value &value);

    // The setter of _model, typed by the generated class. The metadata object
    // must describe this very record (one that describes another would be
    // left pointing at a record it does not keep alive); the record owns it
    // from now on. A new object is announced as "_model"; the one it
    // replaces is deleted once the listeners have run.
    void replaceModel(std::unique_ptr<EntityMetadata> model);

    // Registers the own alias the first time a record of the class is made.
    static void registerOnFirstUse(const RecordDescriptor &d, bool &done)
    {
        if (!done) {
            done = true;
            initRemoteClassAliasSingle(d);
        }
    }

private:
    friend class EntityMetadata;
    friend class RecordGraph;
    friend class RecordGraphCollector;

    bool listening() const;
    void announce(int field, const amf::Value &oldValue, const amf::Value &newValue);
    void storeValue(int index, const amf::Value &value);
    bool setField(int index, const QString &name, const amf::Value &value, QString *error);
    void setDerivedList(QStringList &slot, const QStringList &value, const char *name);

    // Rarely used state, made on first use so a record costs one pointer for it.
    struct RuntimeState {
        QStringList invalidConstraints;
        QStringList validationFailureMessages;
        std::shared_ptr<IFiberManagingService> managingService;
    };
    RuntimeState &runtimeState();

    const RecordDescriptor *m_descriptor;
    std::unique_ptr<EventDispatcher> m_dispatcher;
    std::unique_ptr<EntityMetadata> m_metadata;
    std::unique_ptr<RuntimeState> m_runtimeState;
    std::shared_ptr<amf::ArrayCollection> m_changedObjects;
    bool m_validityComputed = false;
    bool m_isValid = false;

    // Links of the registry of live records (see RecordGraph.cpp), kept in a
    // form that is not a pointer so the leak checker never sees a record as
    // reachable through the registry.
    quintptr m_prevLink = 0;
    quintptr m_nextLink = 0;
};

} // namespace valueObjects
