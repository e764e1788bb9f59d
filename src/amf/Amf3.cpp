/*
 * Decodes AMF3 bytes into Value trees and encodes them back. Reading goes through readValue, which
 * picks a reader by marker and is called again for nested values; writing goes through writeAny in
 * the same way. Both sides number texts, objects and class traits in order of appearance, so an
 * entry added on one side but not the other would shift later references. The reader also charges
 * what it builds to a memory budget and keeps the first error it meets. Table sets are borrowed
 * from a per-thread pool for the life of a reader or writer.
 */
#include "Amf3.h"

#include <QRandomGenerator>
#include <QSet>

#include <cstring>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace amf {

namespace {

// Member and class names repeat in every object of a class. Interned names
// point at storage that lives for the whole run and carry no reference
// count, so the many copies decoding makes of them cost nothing. The pool is
// bounded: once full, names are ordinary strings again.
class NamePool {
public:
    // Looks the text up first and adds it only when there is room; the result always equals s, so
    // callers need not know whether it was pooled.
    QString intern(const QString &s)
    {
        // Long names would use up the pool quickly, and an empty one has nothing worth sharing.
        if (s.isEmpty() || s.size() > 256)
            return s;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_names.constFind(s);
        if (it != m_names.constEnd())
            return *it;
        // A character takes two bytes, so the pool holds at most 524288 characters. Names already
        // in it are still found once it is full.
        if (m_bytes + s.size() * 2 > MaxBytes)
            return s;
        auto *storage = new char16_t[size_t(s.size())];
        std::memcpy(storage, s.constData(), size_t(s.size()) * 2);
        m_bytes += s.size() * 2;
        m_storage.append(storage);
        // fromRawData does not copy, so the storage must never be freed or changed while a string
        // made from it may exist.
        const QString raw = QString::fromRawData(reinterpret_cast<const QChar *>(storage), s.size());
        // The set holds raw, not s, so that later lookups return the string pointing at the pooled
        // storage.
        m_names.insert(raw);
        return raw;
    }

private:
    static constexpr qsizetype MaxBytes = 1 << 20;
    // Guards the set, the storage list and the byte count, since the one pool serves decoders on
    // every thread.
    std::mutex m_mutex;
    QSet<QString> m_names;
    QList<char16_t *> m_storage;
    qsizetype m_bytes = 0;
};

NamePool &namePool()
{
    static NamePool *pool = new NamePool;  // outlives every decoded object
    return *pool;
}

} // namespace

namespace detail {
// Drawn once from the system's random source and then constant, so hashes made with it agree for
// the whole run.
size_t hashSeed()
{
    static const size_t seed = size_t(QRandomGenerator::system()->generate64());
    return seed;
}
} // namespace detail

// Builds a value in place of out, with no temporary to move and destroy.
template <typename... A>
inline void emplace(Value &out, A &&...args)
{
    // From here until the next line finishes, out holds no live value, so the arguments must not
    // refer to anything inside it.
    out.~Value();
    new (&out) Value(std::forward<A>(args)...);
}

// One entry of the traits table: the class description as read, plus what creating the first
// object of it taught. Later objects that refer to the entry reuse both.
struct Amf3Reader::Traits {
    QString className;
    // In wire order: the sealed values of each object follow in this order, without their names.
    QList<QString> members;
    bool dynamic = false;
    bool externalizable = false;
    // The registry is asked once per traits, not per object.
    bool resolved = false;
    // Empty for an anonymous class, and whenever the registry has no creator to give.
    std::function<ObjectPtr()> create;
    // Bytes charged for each record created, settled on the first.
    qsizetype createCost = -1;
    // Where each member goes in objects of the class first created, asked once.
    const std::type_info *slotClass = nullptr;
    // Runs parallel to members and holds only for objects whose type is slotClass.
    QList<int> memberSlots;
};

// Reads exactly one value. It is built in a local first, so out keeps its old content on every
// failure, trailing bytes included.
bool decodeAmf3(QByteArrayView bytes, Value &out, DecodeError *err)
{
    Amf3Reader reader(bytes);
    Value v;
    if (!reader.readValue(v)) {
        if (err)
            *err = reader.error();
        return false;
    }
    // If the value took 8 of 10 bytes, the message counts 2 unexpected bytes and the offset is 8.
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
    // The tables end with this call, while the caller holds v: what v's
    // arrays and generic objects store lives as long as they are needed.
    Amf3Writer w;
    w.m_storedHeld = true;
    w.writeAny(v, true);
    return w.take();
}

// ---------------------------------------------------------------- reader

namespace detail {

namespace {
// Reference tables are kept per thread and reused, so a decode or encode does
// not rebuild its hash tables; nested readers or writers are rare, so a few
// spare sets are enough.
template <typename Scratch>
std::vector<std::unique_ptr<Scratch>> &scratchPool()
{
    // One pool for each thread, so taking and returning need no lock.
    thread_local std::vector<std::unique_ptr<Scratch>> pool;
    return pool;
}

// The set leaves the pool while in use, so a reader started inside another one gets a set of its
// own.
template <typename Scratch>
std::unique_ptr<Scratch> takeScratch()
{
    auto &pool = scratchPool<Scratch>();
    if (pool.empty())
        return std::make_unique<Scratch>();
    auto s = std::move(pool.back());
    pool.pop_back();
    return s;
}

template <typename Scratch>
void returnScratch(std::unique_ptr<Scratch> scratch)
{
    scratch->reset();  // releases what it kept alive, whatever happens next
    auto &pool = scratchPool<Scratch>();
    // A fifth spare set is not stored and is freed when this function returns.
    if (pool.size() < 4)
        pool.push_back(std::move(scratch));
}
} // namespace

std::unique_ptr<ReaderScratch> takeReaderScratch() { return takeScratch<ReaderScratch>(); }
void returnReaderScratch(std::unique_ptr<ReaderScratch> scratch) { returnScratch(std::move(scratch)); }
std::unique_ptr<WriterScratch> takeWriterScratch() { return takeScratch<WriterScratch>(); }
void returnWriterScratch(std::unique_ptr<WriterScratch> scratch) { returnScratch(std::move(scratch)); }

} // namespace detail

namespace {
// Copied by each reader when it is constructed; changing it later does not affect a reader that
// already exists.
thread_local bool checkingGrowthAhead = false;
} // namespace

// Turns the flag on for a scope. The earlier setting is remembered, so an inner scope that ends
// does not switch off an outer one.
Amf3Reader::CheckGrowthAhead::CheckGrowthAhead() : m_previous(std::exchange(checkingGrowthAhead, true)) {}

Amf3Reader::CheckGrowthAhead::~CheckGrowthAhead()
{
    checkingGrowthAhead = m_previous;
}

// A negative memoryBudget means the budget is worked out from the bytes after start; zero is a
// real budget of nothing. qMax keeps a start beyond the end from lowering the allowance. The table
// members refer into m_scratch, so m_scratch has to be initialized before them.
Amf3Reader::Amf3Reader(QByteArrayView data, qsizetype start, const ClassRegistry *registry, qsizetype memoryBudget)
    : m_data(reinterpret_cast<const uint8_t *>(data.data()))
    , m_size(data.size())
    , m_pos(start)
    , m_registry(registry ? registry : &ClassRegistry::instance())
    , m_budget(memoryBudget >= 0 ? memoryBudget
                                 : qMin(amf3::MemoryCeiling,
                                        amf3::MemoryAllowance + amf3::MemoryPerInputByte * qMax<qsizetype>(0, data.size() - start)))
    , m_checkAhead(checkingGrowthAhead)
    , m_scratch(detail::takeReaderScratch())
    , m_strings(m_scratch->strings)
    , m_objects(m_scratch->objects)
    , m_objectDone(m_scratch->objectDone)
{
}

// The traits are plain pointers owned by this reader, so they are deleted here. Once the scratch
// set is handed back, the table references must not be used, as another reader may take the set.
Amf3Reader::~Amf3Reader()
{
    qDeleteAll(m_traits);
    detail::returnReaderScratch(std::move(m_scratch));
}

// Makes references count from zero again. Position, budget and error are left alone, so a reader
// that has failed stays failed.
void Amf3Reader::resetTables()
{
    m_strings.clear();
    m_objects.clear();
    m_objectDone.clear();
    qDeleteAll(m_traits);
    m_traits.clear();
}

// Keeps only the first error, which is the closest to the cause; callers further out may report
// again without hiding it. Returning false lets a caller fail in a single return statement.
bool Amf3Reader::failAt(qsizetype offset, const QString &what)
{
    if (!m_error.isSet()) {
        m_error.what = what;
        m_error.offset = offset;
    }
    return false;
}

// The message names the size of the whole input, not the budget itself.
bool Amf3Reader::overBudget(qsizetype at)
{
    return failAt(at, QStringLiteral("input expands beyond what %1 bytes may decode to").arg(m_size));
}

namespace {
// The reader whose object is being filled on this thread, or null when there is none.
thread_local Amf3Reader *fillingReader = nullptr;
} // namespace

// Objects nest, so the reader that was filling before is put back when the scope ends.
Amf3Reader::Filling::Filling(Amf3Reader &reader) : m_previous(std::exchange(fillingReader, &reader)) {}

Amf3Reader::Filling::~Filling()
{
    fillingReader = m_previous;
}

// Lets code without access to the reader charge memory to the decode it runs in. Outside a decode
// nothing is charged and the answer is true, so the same code also works on objects built by hand.
bool chargeToFillingReader(qsizetype bytes, QString *error)
{
    Amf3Reader *reader = fillingReader;
    if (!reader || reader->charge(bytes, reader->position()))
        return true;
    if (error)
        *error = reader->error().what;
    return false;
}

namespace {
// A heap block's bookkeeping, and the shared-pointer control block beside an
// object made with make_shared.
constexpr qsizetype BlockOverhead = 16;
// Comes to 32 bytes on top of the object itself.
constexpr qsizetype SharedOverhead = BlockOverhead + 16;
// An entry in the object table: the value and its done flag, with room for
// the table's growth.
constexpr qsizetype TableSlotBytes = 2 * (qsizetype(sizeof(Value)) + 1);
} // namespace

// Estimates a text's heap use: 10 characters give 2 * 11 + 16 + 16 = 54 bytes.
qsizetype Amf3Reader::textBytes(qsizetype length)
{
    // The characters, their terminator and the shared header.
    return 2 * (length + 1) + 16 + BlockOverhead;
}

qsizetype Amf3Reader::objectBytes(qsizetype members)
{
    // A class of the program keeps each member in a slot of its type: most
    // are a number or a text, and none is as large as a value.
    constexpr qsizetype SlotBytes = 16;
    // The size of GenericObject stands for the base of any class. Three members add 48 bytes to
    // it.
    return qsizetype(sizeof(GenericObject)) + SharedOverhead + members * SlotBytes;
}

// Adds the object's table entry and two value-sized cells, enough for a place in a list that has
// grown to twice its need.
qsizetype Amf3Reader::listedRecordBytes(qsizetype members)
{
    return objectBytes(members) + TableSlotBytes + 2 * qsizetype(sizeof(Value));
}

// Reports at the current position. Where the fault belongs to a value already partly read, failAt
// is used with the value's own start instead.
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

// Reads one to four bytes, high bits first. The first three give 7 bits each and a flag for more;
// 81 00 gives (1 << 7) | 0 = 128. On failure out is not written and the error points at the first
// byte of the integer.
bool Amf3Reader::readU29Long(uint32_t &out)
{
    const qsizetype start = m_pos;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_pos >= m_size)
            return failAt(start, QStringLiteral("input ends inside a variable-length integer"));
        const uint8_t b = m_data[m_pos++];
        // The fourth byte has no flag and gives all 8 bits, for 3 * 7 + 8 = 29 in total. FF FF FF
        // FF gives 0x1FFFFFFF.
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
    // Comparing with the bytes left, not with m_pos + 8, avoids any overflow in the sum.
    if (m_size - m_pos < 8)
        return fail(QStringLiteral("input ends inside a double"));
    // The first byte on the wire is the most significant. Building the number by shifts gives the
    // same result on any host byte order.
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | m_data[m_pos + i];
    m_pos += 8;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// Reads len bytes, not characters, and leaves the position alone when they are not all there.
bool Amf3Reader::readUtf8(qsizetype len, QString &out)
{
    if (len > m_size - m_pos)
        return fail(QStringLiteral("text length %1 exceeds the %2 bytes left").arg(len).arg(m_size - m_pos));
    const uint8_t *p = m_data + m_pos;
    // Most texts on the wire are ASCII: widen them directly.
    uint8_t high = 0;
    // Collects the bits of all bytes, so one test after the loop tells whether any byte was
    // outside ASCII.
    for (qsizetype i = 0; i < len; ++i)
        high |= p[i];
    if (!(high & 0x80)) {
        // The characters need no initial value because the loop below sets each of them.
        out = QString(len, Qt::Uninitialized);
        char16_t *d = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < len; ++i)
            d[i] = p[i];
    } else {
        // Malformed sequences do not fail the decode; Qt puts replacement characters in their
        // place.
        out = QString::fromUtf8(reinterpret_cast<const char *>(p), len);
    }
    m_pos += len;
    return true;
}

// Returns a text without copying it, or null on error. The pointer may lead into the string table,
// which can move when a text is added, so it must be used or copied before the next read.
const QString *Amf3Reader::readText()
{
    static const QString empty(QLatin1String(""));  // empty, not null
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return nullptr;
    // The low bit tells the forms apart: 6 is a reference to entry 3, while 7 announces a new text
    // of 3 bytes.
    if (!(h & 1)) {
        const uint32_t idx = h >> 1;
        if (idx >= uint32_t(m_strings.size())) {
            failAt(at, QStringLiteral("string reference %1 outside the table of %2").arg(idx).arg(m_strings.size()));
            return nullptr;
        }
        return &m_strings.at(idx);
    }
    const qsizetype len = qsizetype(h >> 1);
    // An empty text takes no table entry. The writer adds none either, which keeps both numberings
    // in step.
    if (len == 0)
        return &empty;
    // A length beyond the input is not charged, so that readUtf8 reports it as a bad length and
    // not as a budget fault. The two QStrings cover the table cell and its growth.
    if (len <= m_size - m_pos && !charge(textBytes(len) + 2 * qsizetype(sizeof(QString)), at))
        return nullptr;
    // Read straight into the table, so the text is not copied into it.
    if (!readUtf8(len, m_strings.emplace_back())) {
        // Takes the failed entry out again, so the table holds only texts read in full.
        m_strings.removeLast();
        return nullptr;
    }
    return &m_strings.constLast();
}

// Copies the text, so the result stays valid when the table grows.
bool Amf3Reader::readStringRef(QString &out)
{
    const QString *text = readText();
    if (!text)
        return false;
    out = *text;
    return true;
}

bool Amf3Reader::objectReference(uint32_t index, qsizetype at, Value &out)
{
    if (index >= uint32_t(m_objects.size()))
        return failAt(at, QStringLiteral("object reference %1 outside the table of %2").arg(index).arg(m_objects.size()));
    const Value &target = m_objects.at(index);
    // A container that got hold of itself would form a cycle of shared pointers that counting
    // alone never frees. Only objects whose cyclesCollected() is true may therefore be referred to
    // before they are finished; an array inside itself is refused.
    if (!m_objectDone.at(index) && !(target.isObject() && target.objectValue()->cyclesCollected()))
        return failAt(at, QStringLiteral("object reference %1 points back into a value still being read").arg(index));
    emplace(out, target);
    return true;
}

// Reads the marker and builds the value in out. On failure out may hold a partial result, so
// callers drop it.
bool Amf3Reader::readValue(Value &out)
{
    const qsizetype at = m_pos;
    if (m_pos >= m_size)
        return fail(QStringLiteral("input ends inside a value"));
    const uint8_t marker = m_data[m_pos++];
    switch (marker) {
    case amf3::Undefined: emplace(out); return true;
    case amf3::Null: emplace(out, nullptr); return true;
    case amf3::False: emplace(out, false); return true;
    case amf3::True: emplace(out, true); return true;
    // The shift pair copies bit 28 into the three bits above it: 0x1FFFFFFF becomes -1 and
    // 0x10000000 becomes -268435456, while 0x0FFFFFFF stays 268435455.
    case amf3::Integer: {
        uint32_t u;
        if (!readU29(u))
            return false;
        // Sign-extend the 29-bit value.
        const int32_t i = int32_t(u << 3) >> 3;
        emplace(out, i);
        return true;
    }
    case amf3::Double: {
        double d;
        if (!readDoubleRaw(d))
            return false;
        emplace(out, d);
        return true;
    }
    case amf3::String: {
        const QString *text = readText();
        if (!text)
            return false;
        emplace(out, *text);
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
        // Each level uses stack, so the depth is checked before going down. The leaf kinds above
        // do not count, and a reference to a container counts only while it is looked up.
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
        // The container readers report faults by returning false, so the count comes back down on
        // failure too.
        --m_depth;
        return ok;
    }
    case amf3::Dictionary:
        return failAt(at, QStringLiteral("dictionary values are not supported"));
    default:
        return failAt(at, QStringLiteral("unknown AMF3 marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
    }
}

// Both XML kinds share this path and differ only in the flag kept with the text.
bool Amf3Reader::readXml(Value &out, bool document)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    // The index counts all object kinds together, so the reference may bring back something other
    // than XML.
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    const qsizetype len = qsizetype(h >> 1);
    if (len <= m_size - m_pos && !charge(textBytes(len) + TableSlotBytes, at))
        return false;
    QString text;
    if (!readUtf8(len, text))
        return false;
    emplace(out, Xml{text, document});
    // The text contains no other values, so nothing can claim a slot in between and it can be
    // added last, already done. Dates and byte arrays do the same.
    m_objectDone[addObjectSlot(out)] = true;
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
    // A date is small, but each one adds a table entry, so that is what is charged.
    if (!charge(TableSlotBytes, at))
        return false;
    double ms;
    if (!readDoubleRaw(ms))
        return false;
    emplace(out, Date{ms});
    m_objectDone[addObjectSlot(out)] = true;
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
    // Checked ahead of the charge, so the length that is charged is backed by real input.
    if (len > m_size - m_pos)
        return fail(QStringLiteral("byte array length %1 exceeds the %2 bytes left").arg(len).arg(m_size - m_pos));
    if (!charge(qsizetype(sizeof(ByteArray)) + SharedOverhead + len + 16 + BlockOverhead + TableSlotBytes, at))
        return false;
    // Copies the bytes, so the result does not depend on the input buffer staying alive.
    auto bytes = ByteArray::make(QByteArray(reinterpret_cast<const char *>(m_data + m_pos), len));
    m_pos += len;
    emplace(out, std::move(bytes));
    m_objectDone[addObjectSlot(out)] = true;
    return true;
}

// Layout: a count of dense elements, then key and value pairs up to an empty key, then the
// elements. A header of 7 means three dense elements.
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
    if (!charge(qsizetype(sizeof(Array)) + SharedOverhead + TableSlotBytes, at))
        return false;
    auto arr = Array::make();
    // The slot is taken before any content is read, because containers inside this one must get
    // higher numbers. It stays marked as unfinished until the end.
    const int slot = addObjectSlot(Value(arr));
    for (;;) {
        QString key;
        if (!readStringRef(key))
            return false;
        if (key.isEmpty())
            break;
        Value v;
        if (!readValue(v))
            return false;
        // The capacity before the append, which chargeGrowth measures the list against afterwards.
        const qsizetype room = arr->associative.capacity();
        if (!fitsGrowth(arr->associative, m_pos))
            return false;
        arr->associative.append({key, std::move(v)});
        if (!chargeGrowth(arr->associative, room, m_pos))
            return false;
    }
    // Grown as elements arrive beyond a small start: a count is a claim, and
    // nested arrays each claiming the rest of the input would otherwise
    // reserve it many times.
    arr->dense.reserve(qMin<qsizetype>(count, 64));
    // The list had no room before, hence the 0. A claimed count of 10000 reserves and charges 64
    // places here.
    if (!chargeGrowth(arr->dense, 0, m_pos))
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype room = arr->dense.capacity();
        // Each element is read straight into its new cell. The cell stays where it is during
        // readValue, because only this loop appends to the list and a reference to the unfinished
        // array is refused.
        if (!fitsGrowth(arr->dense, m_pos) || !readValue(arr->dense.emplace_back()) || !chargeGrowth(arr->dense, room, m_pos))
            return false;
    }
    // From here on, references to this array are accepted.
    m_objectDone[slot] = true;
    emplace(out, std::move(arr));
    return true;
}

// Takes the object header apart from bit 1 up; the caller has tested bit 0. For 0x2B the traits
// are inline, not externalizable, dynamic, and have 0x2B >> 4 = 2 sealed members. For 5 they are a
// reference to entry 1.
bool Amf3Reader::readTraits(uint32_t h, qsizetype at, Traits *&traits)
{
    if (!(h & 2)) {
        const uint32_t idx = h >> 2;
        if (idx >= uint32_t(m_traits.size()))
            return failAt(at, QStringLiteral("traits reference %1 outside the table of %2").arg(idx).arg(m_traits.size()));
        traits = m_traits.at(idx);
        return true;
    }
    // Held by a unique_ptr until complete, so each failing return frees it and the table never
    // sees a half-read entry.
    auto t = std::make_unique<Traits>();
    t->externalizable = (h & 4) != 0;
    t->dynamic = (h & 8) != 0;
    const qsizetype count = t->externalizable ? 0 : qsizetype(h >> 4);
    QString name;
    if (!readStringRef(name))
        return false;
    t->className = namePool().intern(name);
    // Each name takes at least one byte, so a larger count cannot be met.
    if (count > m_size - m_pos)
        return fail(QStringLiteral("sealed member count %1 exceeds the %2 bytes left").arg(count).arg(m_size - m_pos));
    if (!charge(qsizetype(sizeof(Traits)) + BlockOverhead + 2 * qsizetype(sizeof(Traits *)), at))
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        if (!readStringRef(name))
            return false;
        const qsizetype room = t->members.capacity();
        t->members.append(namePool().intern(name));
        if (!chargeGrowth(t->members, room, m_pos))
            return false;
    }
    traits = t.get();
    // Ownership passes to the table here; the destructor or resetTables deletes the entry.
    m_traits.append(t.release());
    return true;
}

// Finds the traits, creates the object, gives it a slot, then fills it from the wire. An alias
// with no class becomes a GenericObject that keeps the alias, so its members are not lost.
bool Amf3Reader::readObject(Value &out)
{
    const qsizetype at = m_pos;
    uint32_t h;
    if (!readU29(h))
        return false;
    if (!(h & 1))
        return objectReference(h >> 1, at, out);
    Traits *tp = nullptr;
    if (!readTraits(h, at, tp))
        return false;
    const Traits &t = *tp;  // owned by the table, which never moves it

    // Even an empty answer from the registry is remembered, so an unknown alias is looked up only
    // once for each traits entry.
    if (!t.resolved) {
        tp->resolved = true;
        if (!t.className.isEmpty())
            tp->create = m_registry->creatorForReading(t.className);
    }
    ObjectPtr obj;
    std::shared_ptr<GenericObject> generic;
    if (!t.className.isEmpty()) {
        if (t.create)
            obj = t.create();
        // There is no fallback here: the body has no length on the wire, so without its class
        // nobody can tell where it ends.
        if (!obj && t.externalizable)
            return failAt(at, QStringLiteral("unknown externalizable class alias \"%1\"").arg(t.className));
        // The two forms are laid out differently, so a mismatch would read one as the other.
        if (obj && t.externalizable != obj->isExternalizable())
            return failAt(at, t.externalizable
                              ? QStringLiteral("class alias \"%1\" arrives externalized but its class is not externalizable").arg(t.className)
                              : QStringLiteral("class alias \"%1\" is externalizable but arrives with members").arg(t.className));
    } else if (t.externalizable) {
        return failAt(at, QStringLiteral("externalizable object without a class alias"));
    }
    if (obj) {
        // The member count is taken from the first object created, and the same cost is charged
        // for those after it.
        if (t.createCost < 0)
            tp->createCost = objectBytes(obj->sealedMemberNames().size()) + TableSlotBytes;
        if (!charge(t.createCost, at))
            return false;
    } else {
        // Charged as if it had no members; its lists are charged as they grow below.
        if (!charge(objectBytes(0) + TableSlotBytes, at))
            return false;
        generic = GenericObject::make(t.className, t.dynamic);
        obj = generic;
    }
    // Taken before the members, so that objects inside get higher numbers and a member may refer
    // back to this object where cycles are allowed.
    const int slot = addObjectSlot(obj);
    // Whatever the object makes of its members is charged here too.
    const Filling filling(*this);

    if (t.externalizable) {
        const qsizetype bodyAt = m_pos;
        // The class reads from this same reader, sharing its tables and budget. It must consume
        // exactly its own body, since the next value starts where it stops.
        if (!obj->readExternal(*this)) {
            // An error recorded during the body is more exact, so the general message is used only
            // when there is none.
            if (!m_error.isSet())
                failAt(bodyAt, QStringLiteral("externalized body of \"%1\" rejected").arg(t.className));
            return false;
        }
    } else {
        if (generic) {
            // Filled in place, one member as it is read: traits with many
            // members, referred to by two bytes, must not cost their size
            // before the values are there (so the room made ahead is
            // bounded). On a fault the object is dropped.
            generic->sealedValues.reserve(qMin<qsizetype>(t.members.size(), 64));
            if (!chargeGrowth(generic->sealedValues, 0, m_pos))
                return false;
            for (const QString &name : t.members) {
                const qsizetype room = generic->sealedValues.capacity();
                if (!fitsGrowth(generic->sealedValues, m_pos))
                    return false;
                // The cell gets its name first, and its room is charged before the value is read,
                // so nested data cannot run ahead of the budget.
                auto &cell = generic->sealedValues.emplace_back(name, Value());
                if (!chargeGrowth(generic->sealedValues, room, m_pos) || !readValue(cell.second))
                    return false;
            }
        }
        if (!generic) {
            const Object &o = *obj;
            // Members are looked up by name only for the first object; later ones of the same
            // class go straight to the slots found.
            if (!t.slotClass) {
                tp->slotClass = &typeid(o);
                tp->memberSlots.reserve(t.members.size());
                for (const QString &name : t.members)
                    tp->memberSlots.append(o.memberSlot(name));
            }
            // Comparing addresses is quick, but one type may have several type_info objects, so
            // equality decides when they differ. If the creator returns another class, the members
            // are set by name.
            const bool bySlot = &typeid(o) == t.slotClass || typeid(o) == *t.slotClass;
            for (qsizetype i = 0; i < t.members.size(); ++i) {
                const QString &name = t.members.at(i);
                // Remembered so that a refused member is reported where its value starts, not
                // where it ends.
                const qsizetype valueAt = m_pos;
                Value v;
                if (!readValue(v))
                    return false;
                QString why;
                if (!(bySlot ? obj->setMemberAt(t.memberSlots.at(i), name, std::move(v), &why)
                             : obj->setMember(name, v, &why)))
                    return failAt(valueAt, QStringLiteral("member %1 of \"%2\": %3").arg(name, t.className, why));
            }
        }
        // Named values follow the sealed ones until an empty key, which is therefore not possible
        // as a member name.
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
                    const qsizetype room = generic->dynamicValues.capacity();
                    if (!fitsGrowth(generic->dynamicValues, m_pos))
                        return false;
                    generic->dynamicValues.emplace_back(std::move(key), std::move(v));
                    if (!chargeGrowth(generic->dynamicValues, room, m_pos))
                        return false;
                } else {
                    QString why;
                    // A class that does not accept the name makes the whole decode fail.
                    if (!obj->setMember(key, v, &why))
                        return failAt(valueAt, QStringLiteral("member %1 of \"%2\": %3").arg(key, t.className, why));
                }
            }
        }
    }
    m_objectDone[slot] = true;
    emplace(out, std::move(obj));
    return true;
}

// The four vector kinds all become an Array, so encoding the result writes an ordinary array. The
// fixed-length flag is read to step over it and then dropped.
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
    // The fewest bytes an entry can take; for an object vector that is a lone marker.
    const qsizetype itemSize = marker == amf3::VectorDouble ? 8 : marker == amf3::VectorObject ? 1 : 4;
    // Dividing the bytes left avoids overflow in count * itemSize. With 20 bytes left, at most two
    // doubles are accepted.
    if (count > (m_size - m_pos) / itemSize)
        return fail(QStringLiteral("vector count %1 exceeds the %2 bytes left").arg(count).arg(m_size - m_pos));
    if (!charge(qsizetype(sizeof(Array)) + SharedOverhead + TableSlotBytes, at))
        return false;
    auto arr = Array::make();
    const int slot = addObjectSlot(Value(arr));
    if (marker == amf3::VectorObject) {
        QString typeName;  // element type: not kept
        // The name is not used, but it must be read through the string table, or later text
        // references would point at the wrong entry.
        if (!readStringRef(typeName))
            return false;
    }
    if (marker != amf3::VectorObject) {
        arr->dense.reserve(count);  // numbers: each has its bytes on the wire
        if (!chargeGrowth(arr->dense, 0, m_pos))
            return false;
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (marker == amf3::VectorObject) {
            Value v;
            if (!readValue(v))
                return false;
            const qsizetype room = arr->dense.capacity();
            if (!fitsGrowth(arr->dense, m_pos))
                return false;
            arr->dense.append(std::move(v));
            if (!chargeGrowth(arr->dense, room, m_pos))
                return false;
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
            // The bytes FF FF FF FF become the integer -1 in a VectorInt, but the double
            // 4294967295 in a VectorUint. A double holds any 32-bit integer exactly.
            if (n >= amf3::IntMin && n <= amf3::IntMax)
                arr->dense.append(Value(int32_t(n)));
            else
                arr->dense.append(Value(n));
        }
    }
    m_objectDone[slot] = true;
    emplace(out, std::move(arr));
    return true;
}

// ---------------------------------------------------------------- writer

Amf3Writer::Amf3Writer(QByteArray *out)
    : m_out(out ? out : &m_own)
    , m_scratch(detail::takeWriterScratch())
    , m_strings(m_scratch->strings)
    , m_objects(m_scratch->objects)
    , m_keepAlive(m_scratch->keepAlive)
{
    // Writing starts after whatever the given array already holds. With m_cap equal to m_len there
    // is no spare room, so the first write goes through grow().
    m_len = m_out->size();
    m_cap = m_len;
    m_buf = m_out->data();
}

// Trims the array before letting go, as a caller's array may still be longer than what was
// written.
Amf3Writer::~Amf3Writer()
{
    finish();
    detail::returnWriterScratch(std::move(m_scratch));
}

// Doubles the room until n more bytes fit: an empty buffer asked for 3000 goes from 1024 to 2048
// to 4096.
void Amf3Writer::grow(qsizetype n)
{
    qsizetype cap = qMax<qsizetype>(m_cap * 2, 1024);
    while (cap - m_len < n)
        cap *= 2;
    // The array's size runs ahead as capacity; finish() trims it back.
    m_out->resize(cap);
    // Resizing may move the bytes, so the pointer is fetched again.
    m_buf = m_out->data();
    m_cap = cap;
}

void Amf3Writer::finish()
{
    if (m_out->size() != m_len)
        m_out->resize(m_len);
    // Leaves no spare room on purpose. The next write then resizes the array, which separates it
    // from any copy the caller took; writing through the old pointer would change that copy too.
    m_cap = m_len;
    m_buf = m_out->data();
}

// Valid as a finished result only until the next write, which may lengthen the array again.
const QByteArray &Amf3Writer::data()
{
    finish();
    return *m_out;
}

// Moves the bytes out and leaves the target empty, even when it is the caller's own array. The
// reference tables are kept, so independent output needs resetTables() as well.
QByteArray Amf3Writer::take()
{
    finish();
    QByteArray out = std::move(*m_out);
    *m_out = QByteArray();
    m_len = m_cap = 0;
    m_buf = m_out->data();
    return out;
}

void Amf3Writer::writeRaw(const char *bytes, qsizetype n)
{
    // Must come before m_buf is used, since it may move the buffer. For the same reason bytes must
    // not point into the buffer.
    ensure(n);
    std::memcpy(m_buf + m_len, bytes, size_t(n));
    m_len += n;
}

// Objects are known by address, so their table and m_keepAlive are cleared together. If only the
// kept objects were let go, a new object at an old address would be written as a reference to the
// old one.
void Amf3Writer::resetTables()
{
    m_strings.reset();
    m_objects.reset();
    m_objectCount = 0;
    m_traitList.clear();
    m_traitsByAlias.clear();
    m_keepAlive.clear();
}

void Amf3Writer::writeByte(uint8_t b)
{
    put(b);
}

void Amf3Writer::writeU29Long(uint32_t v)
{
    // Drops the top three bits, which turns a negative integer into its 29-bit form: -1 becomes
    // 0x1FFFFFFF and is written as FF FF FF FF.
    v &= 0x1FFFFFFF;
    ensure(4);
    char *p = m_buf + m_len;
    if (v < 0x80) {
        p[0] = char(v);
        m_len += 1;
    } else if (v < 0x4000) {
        p[0] = char((v >> 7) | 0x80);
        p[1] = char(v & 0x7F);
        m_len += 2;
    } else if (v < 0x200000) {
        p[0] = char((v >> 14) | 0x80);
        p[1] = char(((v >> 7) & 0x7F) | 0x80);
        p[2] = char(v & 0x7F);
        m_len += 3;
    } else {
        // The last byte carries 8 bits, so the shifts here are 22, 15 and 8, not multiples of 7.
        p[0] = char((v >> 22) | 0x80);
        p[1] = char(((v >> 15) & 0x7F) | 0x80);
        p[2] = char(((v >> 8) & 0x7F) | 0x80);
        p[3] = char(v & 0xFF);
        m_len += 4;
    }
}

void Amf3Writer::writeDoubleRaw(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    ensure(8);
    char *p = m_buf + m_len;
    // Filled from the back, so the most significant byte comes first on any host.
    for (int i = 7; i >= 0; --i) {
        p[i] = char(bits & 0xFF);
        bits >>= 8;
    }
    m_len += 8;
}

// UTF-8 straight from UTF-16 into the buffer; an unpaired surrogate becomes
// U+FFFD, as the decoder would read it.
void Amf3Writer::writeUtf8Inline(const QString &s)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    // The byte length goes in front of the text, so it is counted in a first pass and the text is
    // written in a second.
    qsizetype len = 0;
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i)
        ascii &= p[i] < 0x80;
    if (ascii) {
        len = n;
    } else {
        // Must count exactly what the loop below writes, since that total sets both the room
        // reserved and the new m_len.
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = p[i];
            if (c < 0x80)
                len += 1;
            else if (c < 0x800)
                len += 2;
            else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                // A surrogate pair is two units but one character of four bytes. A lone surrogate
                // counts three, the size of U+FFFD.
                len += 4;
                ++i;
            } else
                len += 3;
        }
    }
    writeU29((uint32_t(len) << 1) | 1);
    ensure(len);
    char *o = m_buf + m_len;
    if (ascii) {
        for (qsizetype i = 0; i < n; ++i)
            o[i] = char(p[i]);
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            uint32_t c = p[i];
            if (c < 0x80) {
                *o++ = char(c);
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else {
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F
                    // 98 80.
                    c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
                    ++i;
                    *o++ = char(0xF0 | (c >> 18));
                    *o++ = char(0x80 | ((c >> 12) & 0x3F));
                    *o++ = char(0x80 | ((c >> 6) & 0x3F));
                    *o++ = char(0x80 | (c & 0x3F));
                    continue;
                }
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        }
    }
    m_len += len;
}

void Amf3Writer::writeStringRef(const QString &s)
{
    if (s.isEmpty()) {
        // An inline text of length zero, which takes no table entry, just as in the reader.
        put(1);
        return;
    }
    // A negative result means the text was new and has now been added, so it is written in full
    // below.
    const int index = m_strings.findOrAdd(s);
    if (index >= 0) {
        writeU29(uint32_t(index) << 1);
        return;
    }
    writeUtf8Inline(s);
}

// Returns true when a reference was written and the object is finished. On false the object has
// taken the next slot, and the caller must write its inline form and see that it stays alive while
// the tables last.
bool Amf3Writer::writeObjectRef(const void *p)
{
    // The slot number is passed in because dates take slots without an entry in this table, so its
    // own size would fall behind.
    const int index = m_objects.findOrAdd(p, m_objectCount);
    if (index >= 0) {
        writeU29(uint32_t(index) << 1);
        return true;
    }
    ++m_objectCount;
    return false;
}

// Nothing is known about who owns v, so whatever it points to is kept alive by the writer.
void Amf3Writer::writeValue(const Value &v)
{
    writeAny(v, false);
}

// held says that the value outlives the tables anyway, which saves an entry in m_keepAlive.
void Amf3Writer::writeAny(const Value &v, bool held)
{
    switch (v.type()) {
    case Value::Type::Undefined: put(amf3::Undefined); return;
    case Value::Type::Null: put(amf3::Null); return;
    case Value::Type::Boolean: put(v.boolValue() ? amf3::True : amf3::False); return;
    case Value::Type::Integer: {
        const int32_t i = v.intValue();
        // Integers that do not fit in 29 bits go as doubles, so they come back as doubles when
        // read.
        if (i >= amf3::IntMin && i <= amf3::IntMax) {
            put(amf3::Integer);
            writeU29(uint32_t(i));
        } else {
            put(amf3::Double);
            writeDoubleRaw(double(i));
        }
        return;
    }
    case Value::Type::Double:
        put(amf3::Double);
        writeDoubleRaw(v.doubleValue());
        return;
    case Value::Type::String:
        put(amf3::String);
        writeStringRef(v.stringValue());
        return;
    case Value::Type::Date:
        // Dates are values here, so each is written whole; it still takes a slot.
        put(amf3::Date);
        put(1);
        writeDoubleRaw(v.dateValue().millis);
        // The reader gives each inline date a slot. Without this step, later references would be
        // one too low.
        ++m_objectCount;
        return;
    case Value::Type::Xml: writeXml(v); return;
    case Value::Type::ByteArray: writeByteArray(v.byteArrayValue(), held); return;
    case Value::Type::Array: writeArray(v.arrayValue(), held); return;
    case Value::Type::Object: writeObject(v.objectValue(), held); return;
    }
}

void Amf3Writer::writeXml(const Value &v)
{
    // XML is a value here, but on the wire it is an object like any other:
    // the same XML again goes as a reference, not as its whole text. Copies
    // of one XML value share their text, so the text's storage names it; the
    // two XML kinds never share an entry (their keys differ by one byte,
    // which no other text's storage can start at).
    const bool document = v.xmlValue().document;
    const QString &text = v.stringValue();
    put(document ? amf3::XmlDoc : amf3::Xml);
    if (writeObjectRef(reinterpret_cast<const char *>(text.constData()) + (document ? 1 : 0)))
        return;
    // The text stays alive with the tables, so its storage cannot come back
    // as another XML's while they last.
    m_keepAlive.append(std::make_shared<const QString>(text));
    // XML text stays out of the string table, as readXml reads it without adding it there.
    writeUtf8Inline(text);
}

void Amf3Writer::writeByteArray(const ByteArrayPtr &b, bool held)
{
    put(amf3::ByteArray);
    if (writeObjectRef(b.get()))
        return;
    // Tables compare addresses, so a byte array freed too early could have its address reused by
    // another and be mistaken for it.
    if (!held)
        m_keepAlive.append(b);
    writeU29((uint32_t(b->data.size()) << 1) | 1);
    writeRaw(b->data.constData(), b->data.size());
}

void Amf3Writer::writeArray(const ArrayPtr &a, bool held)
{
    put(amf3::Array);
    // The array is recorded before its elements are written, so meeting it again inside itself
    // gives a reference instead of endless recursion.
    if (writeObjectRef(a.get()))
        return;
    if (!held)
        m_keepAlive.append(a);
    writeU29((uint32_t(a->dense.size()) << 1) | 1);
    for (const auto &kv : a->associative) {
        if (kv.first.isEmpty())
            continue;  // an empty key would end the associative part early
        writeStringRef(kv.first);
        writeAny(kv.second, m_storedHeld);
    }
    // The empty key that ends the associative part; it is needed even when there were no pairs.
    put(1);
    for (const Value &e : a->dense)
        writeAny(e, m_storedHeld);
}

namespace {

// Names of a generic object's sealed members, read in place.
struct PairNames {
    // Only a reference, so the list must outlive this view. size() and at() match those of a
    // QStringList, which lets writeTraits take either.
    const QList<std::pair<QString, Value>> &pairs;
    qsizetype size() const { return pairs.size(); }
    const QString &at(qsizetype i) const { return pairs.at(i).first; }
};

// Names usually share their storage (the same literal, the same decoded
// name), so the address comparison settles most of them.
inline bool sameName(const QString &a, const QString &b)
{
    return detail::sameText(a, b);
}

template <typename Names>
bool sameNames(const QStringList &known, const Names &names)
{
    // Order matters as well as content, because sealed values are matched to names by position
    // alone.
    if (known.size() != names.size())
        return false;
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (!sameName(known.at(i), names.at(i)))
            return false;
    }
    return true;
}

} // namespace

// Writes a reference when the same class shape was written before, otherwise the full description.
// Two objects share an entry only if alias, both flags and all names in order agree.
template <typename Names>
void Amf3Writer::writeTraits(const QString &alias, bool ext, bool dyn, const Names &names)
{
    auto matches = [&](const TraitsEntry &t) {
        return t.externalizable == ext && t.dynamic == dyn && sameName(t.alias, alias) && sameNames(t.members, names);
    };
    constexpr qsizetype LinearLimit = 16;
    // Few shapes are compared one by one; beyond 16 entries only those with the same alias are
    // tried.
    if (m_traitList.size() <= LinearLimit) {
        for (qsizetype i = 0; i < m_traitList.size(); ++i) {
            if (matches(m_traitList.at(i))) {
                // Bit 0 marks an inline object and a clear bit 1 a traits reference, so entry 2 is
                // written as 9.
                writeU29((uint32_t(i) << 2) | 1);
                return;
            }
        }
    } else {
        for (int i : m_traitsByAlias.value(alias)) {
            if (matches(m_traitList.at(i))) {
                writeU29((uint32_t(i) << 2) | 1);
                return;
            }
        }
    }
    // Copied, because the entry must outlast the object whose names these are.
    QStringList members;
    members.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        members.append(names.at(i));
    const int index = int(m_traitList.size());
    m_traitList.append({alias, members, dyn, ext, index});
    // On the 17th entry the map is filled with all entries so far. From then on each new one is
    // added singly, so the map is complete whenever it is used.
    if (m_traitList.size() == LinearLimit + 1) {
        for (const TraitsEntry &t : std::as_const(m_traitList))
            m_traitsByAlias[t.alias].append(t.index);
    } else if (m_traitList.size() > LinearLimit + 1) {
        m_traitsByAlias[alias].append(index);
    }
    if (ext)
        writeU29(0x07);
    else
        writeU29((uint32_t(members.size()) << 4) | (dyn ? 0x08 : 0) | 0x03);
    writeStringRef(alias);
    for (const QString &m : members)
        writeStringRef(m);
}

void Amf3Writer::writeObject(const ObjectPtr &o, bool held)
{
    put(amf3::Object);
    // The slot is taken before the traits, while the reader takes it after them. Traits contain no
    // objects, so the numbers still agree.
    if (writeObjectRef(o.get()))
        return;
    if (!held)
        m_keepAlive.append(o);

    const Object &obj = *o;
    // Tests the exact type, so a class derived from GenericObject takes the general path below and
    // its overrides count.
    if (typeid(obj) == typeid(GenericObject)) {
        // The codec's own class: members read in place, nothing copied.
        const auto &g = static_cast<const GenericObject &>(obj);
        writeTraits(g.alias, false, g.dynamic, PairNames{g.sealedValues});
        for (const auto &kv : g.sealedValues)
            writeAny(kv.second, m_storedHeld);
        if (g.dynamic) {
            for (const auto &kv : g.dynamicValues) {
                // An empty name would be read as the end of the dynamic part, so such a member is
                // left out.
                if (kv.first.isEmpty())
                    continue;
                writeStringRef(kv.first);
                writeAny(kv.second, m_storedHeld);
            }
            put(1);
        }
        return;
    }

    const QString alias = obj.className();
    const bool ext = obj.isExternalizable();
    const bool dyn = !ext && obj.isDynamic();
    const QStringList members = ext ? QStringList() : obj.sealedMemberNames();
    writeTraits(alias, ext, dyn, members);
    if (ext) {
        // The class writes its own body with no length around it, so it must write just what its
        // readExternal consumes.
        obj.writeExternal(*this);
        return;
    }
    // A class may build these values on request, so they go through writeValue, which keeps them
    // alive. The generic path above passes m_storedHeld because its values are stored in the
    // object.
    for (int i = 0; i < members.size(); ++i)
        writeValue(obj.sealedMember(i));
    if (dyn) {
        for (const auto &kv : obj.dynamicMembers()) {
            if (kv.first.isEmpty())
                continue;
            writeStringRef(kv.first);
            writeValue(kv.second);
        }
        put(1);
    }
}

} // namespace amf
