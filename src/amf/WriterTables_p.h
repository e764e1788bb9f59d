#pragma once
// The writer's reference tables: open addressing over texts and over
// addresses, since they are asked for every string and object written.
// Internal to the codec.

#include "Value.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace amf::detail {

size_t hashSeed();

// Tables up to this many slots keep their memory between messages.
constexpr size_t MaxKept = size_t(1) << 16;

inline size_t hashText(const QString &s, size_t seed = hashSeed())
{
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    size_t n = size_t(s.size());
    uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
    while (n >= 4) {
        uint64_t k;
        std::memcpy(&k, p, 8);
        h = (h ^ k) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 4;
        n -= 4;
    }
    uint64_t k = 0;
    for (size_t i = 0; i < n; ++i)
        k |= uint64_t(p[i]) << (16 * i);
    h ^= k;
    // Full avalanche: the table uses the low bits.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return size_t(h);
}

inline bool sameText(const QString &a, const QString &b)
{
    const qsizetype n = a.size();
    return n == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), size_t(n) * 2) == 0);
}

// Empties the slots listed in `used` (all of them when most are in use).
template <typename Slot>
void clearUsed(std::vector<Slot> &table, std::vector<uint32_t> &used)
{
    if (used.size() * 4 > table.size())
        std::fill(table.begin(), table.end(), Slot());
    else
        for (uint32_t i : used)
            table[i] = Slot();
    used.clear();
}

// Text -> index in order of first insertion.
class StringIndex {
public:
    // The index of s, or -1 after adding s as the next index.
    int findOrAdd(const QString &s)
    {
        // The texts a message repeats are mostly copies of one string: a
        // small cache by storage address finds them without hashing.
        const auto *text = reinterpret_cast<const char16_t *>(s.constData());
        Recent &recent = m_recent[(reinterpret_cast<uintptr_t>(text) >> 4) & (RecentSize - 1)];
        if (recent.text == text && recent.size == s.size())
            return recent.index;
        // A long text written again usually shares its storage with the first
        // (a decoded reference does): found by address, it is not hashed and
        // compared in full each time, which would cost its length per use.
        const bool isLong = s.size() >= LongText;
        if (isLong) {
            const auto it = m_byStorage.constFind(s.constData());
            if (it != m_byStorage.constEnd())
                return *it;
        }
        const int index = findOrAddText(s);
        // Only storage the table keeps alive is remembered, so an address
        // in the cache can never belong to another text meanwhile.
        const int known = index >= 0 ? index : int(m_texts.size() - 1);
        if (index >= 0 ? m_lastFound->text == text : m_texts.constLast().constData() == s.constData()) {
            if (!recent.text)
                m_recentUsed.push_back(quint8(&recent - m_recent));
            recent.text = text;
            recent.size = s.size();
            recent.index = known;
        }
        if (isLong) {
            m_byStorage.insert(s.constData(), index < 0 ? int(m_texts.size() - 1) : index);
            m_storageAlive.append(s);  // the address cannot be reused meanwhile
        }
        return index;
    }
    void clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_texts.clear();
        m_byStorage.clear();
        m_storageAlive.clear();
        m_used.clear();
        m_count = 0;
        m_mask = 0;
        std::fill(std::begin(m_recent), std::end(m_recent), Recent());
        m_recentUsed.clear();
    }
    // Empties the table but keeps its memory, unless it grew large. Only the
    // entries in use are emptied: a table grown by one large message must not
    // cost every small one after it its whole size.
    void reset()
    {
        if (m_slots.size() > MaxKept) {
            clear();
            return;
        }
        clearUsed(m_slots, m_used);
        m_texts.clear();
        m_byStorage.clear();
        m_storageAlive.clear();
        m_count = 0;
        for (quint8 i : m_recentUsed)
            m_recent[i] = Recent();
        m_recentUsed.clear();
    }

private:
    static constexpr qsizetype LongText = 64;

    // A slot carries the text's storage (kept alive by m_texts), so a text
    // found again, usually a copy sharing that storage, is settled in the slot.
    struct Slot {
        size_t hash = 0;
        const char16_t *text = nullptr;
        qsizetype size = 0;
        int index = -1;
    };
    int findOrAddText(const QString &s)
    {
        if ((m_count + 1) * 2 > qsizetype(m_slots.size()))
            rehash();
        const size_t h = hashText(s, m_seed);
        const auto *text = reinterpret_cast<const char16_t *>(s.constData());
        const qsizetype size = s.size();
        size_t i = h & m_mask;
        for (;;) {
            Slot &slot = m_slots[i];
            if (slot.index < 0) {
                slot.index = int(m_texts.size());
                m_texts.append(s);  // kept alive and compared against
                slot.hash = h;
                slot.text = reinterpret_cast<const char16_t *>(m_texts.constLast().constData());
                slot.size = size;
                m_used.push_back(uint32_t(i));
                ++m_count;
                return -1;
            }
            if (slot.hash == h && slot.size == size
                && (slot.text == text || std::memcmp(slot.text, text, size_t(size) * 2) == 0)) {
                m_lastFound = &slot;
                return slot.index;
            }
            i = (i + 1) & m_mask;
        }
    }
    void rehash()
    {
        const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
        std::vector<Slot> table(size);
        const size_t mask = size - 1;
        m_used.clear();
        for (const Slot &s : m_slots) {
            if (s.index < 0)
                continue;
            size_t i = s.hash & mask;
            while (table[i].index >= 0)
                i = (i + 1) & mask;
            table[i] = s;
            m_used.push_back(uint32_t(i));
        }
        m_slots.swap(table);
        m_mask = mask;
    }

    struct Recent {
        const char16_t *text = nullptr;
        qsizetype size = 0;
        int index = -1;
    };
    static constexpr size_t RecentSize = 256;

    const size_t m_seed = hashSeed();
    Recent m_recent[RecentSize];
    std::vector<quint8> m_recentUsed;   // the cache entries set since the last reset
    const Slot *m_lastFound = nullptr;  // the slot findOrAddText answered from
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_used;       // the slots in use
    QList<QString> m_texts;
    QHash<const void *, int> m_byStorage;
    QList<QString> m_storageAlive;
    qsizetype m_count = 0;
    size_t m_mask = 0;
};

// Address -> index.
class PointerIndex {
public:
    // The index stored for p, or -1 after storing next for it.
    int findOrAdd(const void *p, int next)
    {
        if ((m_count + 1) * 2 > qsizetype(m_slots.size()))
            rehash();
        size_t i = hash(p) & m_mask;
        for (;;) {
            Slot &slot = m_slots[i];
            if (!slot.key) {
                slot.key = p;
                slot.index = next;
                m_used.push_back(uint32_t(i));
                ++m_count;
                return -1;
            }
            if (slot.key == p)
                return slot.index;
            i = (i + 1) & m_mask;
        }
    }
    void clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_used.clear();
        m_count = 0;
        m_mask = 0;
    }
    // As StringIndex::reset: only the slots in use are emptied.
    void reset()
    {
        if (m_slots.size() > MaxKept) {
            clear();
            return;
        }
        clearUsed(m_slots, m_used);
        m_count = 0;
    }

private:
    struct Slot {
        const void *key = nullptr;
        int index = 0;
    };
    static size_t hash(const void *p)
    {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return size_t(h ^ (h >> 32));
    }
    void rehash()
    {
        const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
        std::vector<Slot> table(size);
        const size_t mask = size - 1;
        m_used.clear();
        for (const Slot &s : m_slots) {
            if (!s.key)
                continue;
            size_t i = hash(s.key) & mask;
            while (table[i].key)
                i = (i + 1) & mask;
            table[i] = s;
            m_used.push_back(uint32_t(i));
        }
        m_slots.swap(table);
        m_mask = mask;
    }

    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_used;  // the slots in use
    qsizetype m_count = 0;
    size_t m_mask = 0;
};

// The writer's tables, reused from message to message on one thread so a
// busy encoder does not keep asking the system for fresh pages.
struct WriterScratch {
    StringIndex strings;
    PointerIndex objects;
    QList<std::shared_ptr<const void>> keepAlive;
    void reset()
    {
        strings.reset();
        objects.reset();
        keepAlive.clear();  // keeps its capacity
        if (keepAlive.capacity() > qsizetype(MaxKept))
            keepAlive.squeeze();
    }
};

std::unique_ptr<WriterScratch> takeWriterScratch();
void returnWriterScratch(std::unique_ptr<WriterScratch> scratch);

// The reader's tables, pooled the same way; emptied (references released)
// before they go back.
struct ReaderScratch {
    QList<QString> strings;
    QList<Value> objects;
    QList<bool> objectDone;
    void reset()
    {
        strings.clear();
        objects.clear();
        objectDone.clear();
        if (objects.capacity() > qsizetype(MaxKept) || strings.capacity() > qsizetype(MaxKept)) {
            strings.squeeze();
            objects.squeeze();
            objectDone.squeeze();
        }
    }
};

std::unique_ptr<ReaderScratch> takeReaderScratch();
void returnReaderScratch(std::unique_ptr<ReaderScratch> scratch);

} // namespace amf::detail
