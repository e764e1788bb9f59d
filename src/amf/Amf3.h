#pragma once
// AMF3 reader and writer over the shared value model.
//
// One-shot use:
//     amf::Value v; amf::DecodeError err;
//     if (!amf::decodeAmf3(bytes, v, &err)) qWarning() << err.message();
//     QByteArray out = amf::encodeAmf3(v);
// decodeAmf3/encodeAmf3 handle exactly one top-level value with its own
// string, object and trait reference tables; decodeAmf3 refuses trailing bytes.
//
// Streams of values: Amf3Reader/Amf3Writer keep their reference tables across
// readValue/writeValue calls until resetTables(), which is how a remoting
// body that switches to AMF3 several times shares one set of tables.
//
// Reading rules:
//  - Typed objects are created through the ClassRegistry when their alias is
//    registered, and filled member by member with Object::setMember (a false
//    return ends decoding with the member's error). Unknown aliases, and
//    anonymous objects, become GenericObject keeping alias and members in
//    wire order. Externalizable traits need a registered class (its
//    readExternal reads the body); an unknown externalizable alias is an error.
//  - Vectors decode into an Array (dense part). Dictionaries are refused.
//  - Every length, count and reference index is checked against the bytes
//    left and the tables; nothing is sized from a count on the wire (lists
//    grow as their elements arrive); the values read and the typed records
//    created are charged the memory they take to a budget proportional to
//    the input (see amf3::MemoryPerInputByte); nesting is bounded by
//    MaxNestingDepth.
//  - A reference back to an object still being read (a cycle) is taken only
//    when that object's cycles are collected (Object::cyclesCollected: the
//    typed records); the value model holds objects by shared ownership, so
//    a cycle through arrays or generic objects alone would never be freed.
//    Typed objects are created for registered aliases and for aliases the
//    registry's unregistered lookup knows.
//  - Nothing throws; malformed input ends in false with DecodeError set.
//
// Writing rules: integers outside the 29-bit signed range go out as doubles;
// the empty string never enters the string table; objects, arrays, byte
// arrays and XML sent twice are written once and then referenced (an object enters
// the table before its members, so a cyclic graph goes out as references);
// traits are referenced by class alias and sealed member names.

#include "ClassRegistry.h"
#include "DecodeError.h"
#include "Value.h"
#include "WriterTables_p.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

namespace amf {

namespace amf3 {
enum Marker : uint8_t {
    Undefined = 0x00,
    Null = 0x01,
    False = 0x02,
    True = 0x03,
    Integer = 0x04,
    Double = 0x05,
    String = 0x06,
    XmlDoc = 0x07,
    Date = 0x08,
    Array = 0x09,
    Object = 0x0A,
    Xml = 0x0B,
    ByteArray = 0x0C,
    VectorInt = 0x0D,
    VectorUint = 0x0E,
    VectorDouble = 0x0F,
    VectorObject = 0x10,
    Dictionary = 0x11,
};
constexpr int32_t IntMin = -(1 << 28);
constexpr int32_t IntMax = (1 << 28) - 1;

// What one reader may hold of what it builds, in bytes of memory: the
// texts, byte arrays, lists, objects and records it makes, each charged what
// it allocates as it is made. The allowance grows with the bytes to read, so
// no input can hold more than a fixed multiple of its size, and none more
// than the ceiling (the largest answer the app takes is 64 MB).
constexpr qsizetype MemoryPerInputByte = 24;
constexpr qsizetype MemoryAllowance = qsizetype(1) << 20;
constexpr qsizetype MemoryCeiling = qsizetype(256) << 20;
} // namespace amf3

bool decodeAmf3(QByteArrayView bytes, Value &out, DecodeError *err = nullptr);

// Charges `bytes` to the reader that is filling an object on this thread:
// what an object builds of the values it is given (a record that takes an
// untyped member as the record its alias names) is paid from the same
// allowance as what the reader builds itself, however many times one value
// is given. True when no reader is filling an object or the charge fits;
// false, with *error set to the reader's error, once the allowance is spent.
bool chargeToFillingReader(qsizetype bytes, QString *error);
QByteArray encodeAmf3(const Value &v);

class Amf3Reader : public ExternalInput {
public:
    // Reads from data starting at start; offsets in errors count from data's
    // beginning. The data must outlive the reader.
    // memoryBudget >= 0 replaces the budget made from the input's size, for
    // a reader whose inputs are denser than the answers the app takes.
    explicit Amf3Reader(QByteArrayView data, qsizetype start = 0,
                        const ClassRegistry *registry = nullptr, qsizetype memoryBudget = -1);
    ~Amf3Reader() override;

    // Reads the next value; false with error() set on malformed input.
    bool readValue(Value &out) override;
    bool readByte(uint8_t &out) override;
    bool fail(const QString &what) override;

    void resetTables();
    qsizetype position() const { return m_pos; }
    void setPosition(qsizetype pos) { m_pos = pos; }
    bool atEnd() const { return m_pos >= m_size; }
    const DecodeError &error() const { return m_error; }
    // Lets an enclosing reader (AMF0) account for its own nesting.
    void setDepth(int depth) { m_depth = depth; }
    // Lets an enclosing reader (AMF0) charge what it builds to the same
    // budget; false, with the error set, once the input's allowance is spent.
    bool charge(qsizetype bytes, qsizetype at)
    {
        m_budget -= bytes;
        return m_budget >= 0 || overBudget(at);
    }
    // While it lives, objects given their members are filling for this
    // reader (chargeToFillingReader charges it); the reader that was
    // filling before is again when it ends.
    class Filling {
    public:
        explicit Filling(Amf3Reader &reader);
        ~Filling();
        Filling(const Filling &) = delete;
        Filling &operator=(const Filling &) = delete;

    private:
        Amf3Reader *m_previous;
    };
    // What one object of a registered class made for the input is charged:
    // its own allocation and a slot for each member it holds.
    static qsizetype objectBytes(qsizetype members);
    // What a text of `length` characters takes.
    static qsizetype textBytes(qsizetype length);
    // What one record of a registered class with `members` members is
    // charged read as an element of a list: the record, its entry in the
    // object table and its slot in the list, with room for the list's growth.
    static qsizetype listedRecordBytes(qsizetype members);
    // While one lives, the readers made on its thread check, before a full
    // list grows, that the budget could take its growth: growing, a list
    // holds its old room and its new one at once, and a reader that checked
    // only afterwards would have held both. What is charged stays the same;
    // a reader made without one checks once the list has grown.
    class CheckGrowthAhead {
    public:
        CheckGrowthAhead();
        ~CheckGrowthAhead();
        CheckGrowthAhead(const CheckGrowthAhead &) = delete;
        CheckGrowthAhead &operator=(const CheckGrowthAhead &) = delete;

    private:
        bool m_previous;
    };
    // True when `list` may take one more element: it has room, or what is
    // left of the budget could hold its new room (about twice its old one)
    // while the old one is let go.
    template <typename T>
    bool fitsGrowth(const QList<T> &list, qsizetype at)
    {
        return !m_checkAhead || list.size() < list.capacity()
            || m_budget - 2 * qMax<qsizetype>(list.capacity(), 1) * qsizetype(sizeof(T)) >= 0 || overBudget(at);
    }
    // Charges the room a list took while growing from `capacityBefore`.
    template <typename T>
    bool chargeGrowth(const QList<T> &list, qsizetype capacityBefore, qsizetype at)
    {
        return list.capacity() <= capacityBefore
            || charge((list.capacity() - capacityBefore) * qsizetype(sizeof(T)), at);
    }

private:
    struct Traits;

    bool failAt(qsizetype offset, const QString &what);
    bool overBudget(qsizetype at);
    bool readU29(uint32_t &out)
    {
        if (m_pos < m_size && !(m_data[m_pos] & 0x80)) {
            out = m_data[m_pos++];
            return true;
        }
        return readU29Long(out);
    }
    bool readU29Long(uint32_t &out);
    bool readDoubleRaw(double &out);
    bool readStringRef(QString &out);  // string-table text (names and values)
    // The same text in place (valid until the next read); nullptr on error.
    const QString *readText();
    bool readUtf8(qsizetype len, QString &out);
    bool readXml(Value &out, bool document);
    bool readDate(Value &out);
    bool readArray(Value &out);
    bool readObject(Value &out);
    bool readTraits(uint32_t header, qsizetype at, Traits *&traits);
    bool readByteArray(Value &out);
    bool readVector(uint8_t marker, Value &out);
    bool objectReference(uint32_t index, qsizetype at, Value &out);
    // Enters what is being read in the object table (built from v in place).
    template <typename V>
    int addObjectSlot(V &&v)
    {
        m_objects.emplace_back(std::forward<V>(v));
        m_objectDone.append(false);
        return int(m_objects.size() - 1);
    }

    const uint8_t *m_data;
    qsizetype m_size;
    qsizetype m_pos;
    const ClassRegistry *m_registry;
    DecodeError m_error;
    int m_depth = 0;
    qsizetype m_budget;
    bool m_checkAhead;

    // Tables come from a per-thread pool so their memory is reused.
    std::unique_ptr<detail::ReaderScratch> m_scratch;
    QList<QString> &m_strings;
    QList<Value> &m_objects;
    QList<bool> &m_objectDone;
    // Owned; pointers stay put while members are read.
    QList<Traits *> m_traits;
};

class Amf3Writer : public ExternalOutput {
public:
    // Appends to *out when given, otherwise to an internal buffer.
    explicit Amf3Writer(QByteArray *out = nullptr);
    ~Amf3Writer() override;
    Amf3Writer(const Amf3Writer &) = delete;
    Amf3Writer &operator=(const Amf3Writer &) = delete;

    void writeValue(const Value &v) override;
    void writeByte(uint8_t b) override;

    void resetTables();
    // The bytes written so far (after what *out held before).
    const QByteArray &data();
    QByteArray take();

    // Raw output for the AMF0 envelope that shares this buffer.
    void writeRaw(const char *bytes, qsizetype n);
    qsizetype size() const { return m_len; }
    char *rawAt(qsizetype offset) { return m_buf + offset; }

private:
    struct TraitsEntry {
        QString alias;
        QStringList members;
        bool dynamic;
        bool externalizable;
        int index;
    };

    void grow(qsizetype n);
    void ensure(qsizetype n)
    {
        if (m_cap - m_len < n)
            grow(n);
    }
    void finish();
    void put(uint8_t b)
    {
        ensure(1);
        m_buf[m_len++] = char(b);
    }
    void writeU29(uint32_t v)
    {
        if (v < 0x80)
            put(uint8_t(v));
        else
            writeU29Long(v);
    }
    void writeU29Long(uint32_t v);
    void writeDoubleRaw(double d);
    void writeStringRef(const QString &s);
    void writeUtf8Inline(const QString &s);
    bool writeObjectRef(const void *p);
    friend QByteArray encodeAmf3(const Value &v);

    // `held`: something else keeps the value alive while the tables last.
    // Otherwise it is kept alive until the tables reset, so a freed address
    // can never alias an earlier reference.
    void writeAny(const Value &v, bool held);
    void writeArray(const ArrayPtr &a, bool held);
    void writeObject(const ObjectPtr &o, bool held);
    void writeByteArray(const ByteArrayPtr &b, bool held);
    void writeXml(const Value &v);
    template <typename Names>
    void writeTraits(const QString &alias, bool ext, bool dyn, const Names &names);

    QByteArray m_own;
    QByteArray *m_out;
    char *m_buf = nullptr;
    qsizetype m_len = 0;
    qsizetype m_cap = 0;

    std::unique_ptr<detail::WriterScratch> m_scratch;
    detail::StringIndex &m_strings;
    detail::PointerIndex &m_objects;
    int m_objectCount = 0;
    // One-shot writing: values stored in arrays and generic objects are
    // held by their containers until the tables end.
    bool m_storedHeld = false;
    // Few classes per message: a short list, searched by alias, then a hash.
    QList<TraitsEntry> m_traitList;
    QHash<QString, QList<int>> m_traitsByAlias;
    // Objects a writeExternal handed over as temporaries stay alive until the
    // tables reset, so a freed address can never alias an earlier reference.
    QList<std::shared_ptr<const void>> &m_keepAlive;
};

} // namespace amf
