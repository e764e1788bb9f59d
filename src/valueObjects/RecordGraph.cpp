/*
 * Keeps a list of the live records and empties those that nothing but cycles holds. link() and
 * unlink() maintain the list and its counters, and link() also queues a run once enough records
 * have been made. collectCycles() bars re-entry and hands each run to a fresh
 * RecordGraphCollector, which reads the list once and then works on its own hash of nodes and a
 * work stack. Counting must be complete before marking starts, and marking before anything is
 * emptied.
 */
#include "valueObjects/RecordGraph.h"

#include "valueObjects/Record.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace valueObjects {

namespace {

// The registry is an intrusive list through the records. Its links are
// stored masked, not as pointers: the registry must never make a leaked
// record look reachable to the leak checker.
constexpr quintptr linkMask = quintptr(0xa5c3'5a3c'96e1'78d2ULL);

// XOR with the same mask undoes itself, so reveal() repeats this step. A stored 0 means no
// neighbour.
quintptr hide(Record *r) { return reinterpret_cast<quintptr>(r) ^ linkMask; }
Record *reveal(quintptr link) { return link == 0 ? nullptr : reinterpret_cast<Record *>(link ^ linkMask); }

// Trivially destructible, so records freed during static destruction can
// still unlink themselves.
constinit quintptr g_head = 0;
constinit qsizetype g_live = 0;
constinit qsizetype g_madeSinceRun = 0;
constinit qsizetype g_survivors = 0;
constinit bool g_scheduled = false;
constinit bool g_exitHookInstalled = false;
constinit bool g_collecting = false;

constexpr qsizetype minimumRunInterval = 4096;

void collectAtExit()
{
    RecordGraph::collectCycles();
}

} // namespace

qsizetype RecordGraph::liveCount()
{
    return g_live;
}

void RecordGraph::link(Record *r)
{
    if (!g_exitHookInstalled) {
        g_exitHookInstalled = true;
        std::atexit(collectAtExit);
    }
    Record *head = reveal(g_head);
    r->m_prevLink = 0;
    r->m_nextLink = head ? hide(head) : 0;
    if (head)
        head->m_prevLink = hide(r);
    g_head = hide(r);
    ++g_live;

    // With 10000 survivors the 10001st new record queues a run; with none, the 4097th does.
    // Without an application object the flag stays false, so the next link() tries again.
    if (++g_madeSinceRun > std::max(minimumRunInterval, g_survivors) && !g_scheduled) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            g_scheduled = true;
            // Queued, so the run starts from the event loop and not inside the caller that is
            // still linking r.
            QMetaObject::invokeMethod(app, [] { collectCycles(); }, Qt::QueuedConnection);
        }
    }
}

// r must be in the list. Both links of an unlinked record are 0, which reads as a list of one, so
// a second call would set g_head to 0 and lose every other record.
void RecordGraph::unlink(Record *r)
{
    Record *prev = reveal(r->m_prevLink);
    Record *next = reveal(r->m_nextLink);
    if (prev)
        prev->m_nextLink = r->m_nextLink;
    else
        g_head = r->m_nextLink;
    if (next)
        next->m_prevLink = r->m_prevLink;
    r->m_prevLink = r->m_nextLink = 0;
    --g_live;
}

namespace {

// If records A and B point at each other and a local pointer also holds A, A has owners 2 and
// inside 1, B has 1 and 1. A is a root and B stays because A reaches it. Without the local pointer
// both are 1 and 1, hence garbage.
struct Node {
    long owners = 0;    // use_count of the shared pointers to it
    long inside = 0;    // references from other nodes
    bool reachable = false;
    Record *record = nullptr;
    const amf::Object *object = nullptr;
    const amf::Array *array = nullptr;
};

} // namespace

class RecordGraphCollector {
public:
    int run();

private:
    // The pointer leads into the hash and an insertion may invalidate it, so this serves the
    // marking step, which inserts nothing.
    Node *nodeFor(const void *key) { auto it = m_nodes.find(key); return it == m_nodes.end() ? nullptr : &*it; }

    template <typename Fn>
    void forEachEdge(const Node &n, Fn &&fn);
    template <typename Fn>
    void valueEdge(const amf::Value &v, Fn &fn);

    void countEdge(const void *key, long owners, Record *record, const amf::Object *object, const amf::Array *array);

    // Records and lists are keyed by their amf::Object address, so one object met through
    // differently typed pointers stays one node.
    QHash<const void *, Node> m_nodes;
    std::vector<const void *> m_work;
};

template <typename Fn>
void RecordGraphCollector::valueEdge(const amf::Value &v, Fn &fn)
{
    if (v.isObject()) {
        const amf::ObjectPtr &o = v.objectValue();
        fn(static_cast<const void *>(o.get()), long(o.use_count()), dynamic_cast<Record *>(o.get()), o.get(),
           static_cast<const amf::Array *>(nullptr));
    } else if (v.isArray()) {
        const amf::ArrayPtr &a = v.arrayValue();
        fn(static_cast<const void *>(a.get()), long(a.use_count()), static_cast<Record *>(nullptr),
           static_cast<const amf::Object *>(nullptr), a.get());
    }
}

// Calls fn(key, owners, record, object, array) for every strong reference
// the node holds to a record, an object or an array.
template <typename Fn>
void RecordGraphCollector::forEachEdge(const Node &n, Fn &&fn)
{
    // Each strong reference must be reported exactly once. A missed one merely keeps garbage
    // alive, but one reported twice could raise inside to owners and get a record emptied while in
    // use.
    if (n.record) {
        Record &r = *n.record;
        const RecordDescriptor &d = r.recordDescriptor();
        for (const FieldDescriptor &f : d.fields) {
            void *slot = f.slot(r);
            switch (f.kind) {
            case FieldKind::Record: {
                // Bound by reference because a copied pointer would itself add one to use_count
                // and look like an outside owner.
                const auto &p = *static_cast<std::shared_ptr<Record> *>(slot);
                if (p)
                    fn(static_cast<const void *>(static_cast<const amf::Object *>(p.get())), long(p.use_count()),
                       p.get(), static_cast<const amf::Object *>(p.get()), static_cast<const amf::Array *>(nullptr));
                break;
            }
            case FieldKind::List: {
                const auto &p = *static_cast<std::shared_ptr<amf::ArrayCollection> *>(slot);
                if (p)
                    fn(static_cast<const void *>(static_cast<const amf::Object *>(p.get())), long(p.use_count()),
                       static_cast<Record *>(nullptr), static_cast<const amf::Object *>(p.get()),
                       static_cast<const amf::Array *>(nullptr));
                break;
            }
            case FieldKind::Object: valueEdge(*static_cast<amf::Value *>(slot), fn); break;
            default: break;
            }
        }
        if (const auto &changed = r.m_changedObjects)
            fn(static_cast<const void *>(static_cast<const amf::Object *>(changed.get())), long(changed.use_count()),
               static_cast<Record *>(nullptr), static_cast<const amf::Object *>(changed.get()),
               static_cast<const amf::Array *>(nullptr));
    } else if (n.object) {
        if (const auto *collection = dynamic_cast<const amf::ArrayCollection *>(n.object)) {
            const amf::ArrayPtr &a = collection->source();
            fn(static_cast<const void *>(a.get()), long(a.use_count()), static_cast<Record *>(nullptr),
               static_cast<const amf::Object *>(nullptr), a.get());
        } else if (const auto *generic = dynamic_cast<const amf::GenericObject *>(n.object)) {
            for (const auto &kv : generic->sealedValues)
                valueEdge(kv.second, fn);
            for (const auto &kv : generic->dynamicValues)
                valueEdge(kv.second, fn);
        }
        // Objects of other kinds are opaque: what they hold counts as held
        // from outside.
    } else if (n.array) {
        for (const amf::Value &v : n.array->dense)
            valueEdge(v, fn);
        for (const auto &kv : n.array->associative)
            valueEdge(kv.second, fn);
    }
}

int RecordGraphCollector::run()
{
    // 1. Every live record owned by shared pointers is a node.
    for (Record *r = reveal(g_head); r; r = reveal(r->m_nextLink)) {
        const long owners = long(r->weak_from_this().use_count());
        if (owners == 0)
            continue;  // not (or no longer) owned by a shared pointer
        const void *key = static_cast<const amf::Object *>(r);
        Node n;
        n.owners = owners;
        n.record = r;
        n.object = r;
        m_nodes.insert(key, n);
        m_work.push_back(key);
    }

    // 2. Count inside references, adding the containers met on the way.
    while (!m_work.empty()) {
        const void *key = m_work.back();
        m_work.pop_back();
        // Copied, since countEdge() may insert nodes and move the stored ones while the edges of
        // this one are still being walked.
        const Node n = m_nodes.value(key);
        forEachEdge(n, [this](const void *target, long owners, Record *record, const amf::Object *object,
                              const amf::Array *array) { countEdge(target, owners, record, object, array); });
    }

    // 3. Mark what is reachable from outside.
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->owners > it->inside) {
            it->reachable = true;
            m_work.push_back(it.key());
        }
    }
    while (!m_work.empty()) {
        const void *key = m_work.back();
        m_work.pop_back();
        const Node n = m_nodes.value(key);
        forEachEdge(n, [this](const void *target, long, Record *, const amf::Object *, const amf::Array *) {
            Node *t = nodeFor(target);
            // Marking before pushing puts a node on the stack at most once, which ends the walk on
            // cycles. Targets that never became nodes are skipped.
            if (t && !t->reachable) {
                t->reachable = true;
                m_work.push_back(target);
            }
        });
    }

    // 4. Empty the garbage records; free everything only once all are empty.
    std::vector<std::shared_ptr<Record>> garbage;
    for (const Node &n : std::as_const(m_nodes)) {
        if (n.record && !n.reachable) {
            // The locked pointers keep every garbage record alive while the fields of the others
            // are emptied.
            if (auto r = n.record->weak_from_this().lock())
                garbage.push_back(std::move(r));
        }
    }
    m_nodes.clear();
    // Takes over the references moved out of the fields, so that no destructor runs while the loop
    // is still visiting records.
    std::vector<amf::Value> trash;
    for (const auto &r : garbage) {
        for (const FieldDescriptor &f : r->recordDescriptor().fields) {
            void *slot = f.slot(*r);
            switch (f.kind) {
            case FieldKind::Record:
                trash.emplace_back(std::move(*static_cast<std::shared_ptr<Record> *>(slot)));
                // Leaves the slot empty even if building the Value copied the pointer instead of
                // moving it.
                static_cast<std::shared_ptr<Record> *>(slot)->reset();
                break;
            case FieldKind::List:
                trash.emplace_back(std::move(*static_cast<std::shared_ptr<amf::ArrayCollection> *>(slot)));
                static_cast<std::shared_ptr<amf::ArrayCollection> *>(slot)->reset();
                break;
            case FieldKind::Object:
                trash.push_back(std::move(*static_cast<amf::Value *>(slot)));
                *static_cast<amf::Value *>(slot) = amf::Value::null();
                break;
            default: break;
            }
        }
        if (r->m_changedObjects) {
            trash.emplace_back(std::move(r->m_changedObjects));
            r->m_changedObjects.reset();
        }
    }
    // Counts records only; lists and arrays freed along with them are not included.
    const int emptied = int(garbage.size());
    garbage.clear();
    trash.clear();
    return emptied;
}

// The first edge to a container creates its node and records its owners; later edges only raise
// inside. A list held by two fields of one record gets inside 2, matching the two owners it has
// from them.
void RecordGraphCollector::countEdge(const void *key, long owners, Record *record, const amf::Object *object,
                          const amf::Array *array)
{
    auto it = m_nodes.find(key);
    if (it == m_nodes.end()) {
        // A record not owned by a shared pointer, or an object of a kind the
        // collector cannot look into, is never a node.
        if (record)
            return;
        // Keep these kinds in step with the ones forEachEdge() opens. A container kind missing
        // here never becomes a node, so whatever it holds looks held from outside and stays.
        if (object && !dynamic_cast<const amf::ArrayCollection *>(object)
            && !dynamic_cast<const amf::GenericObject *>(object))
            return;
        Node n;
        n.owners = owners;
        n.object = object;
        n.array = array;
        it = m_nodes.insert(key, n);
        m_work.push_back(key);
    }
    ++it->inside;
}

int RecordGraph::collectCycles()
{
    if (g_collecting)
        return 0;
    g_collecting = true;
    // Cleared before the run, so that link() can queue another one from here on.
    g_scheduled = false;
    const int emptied = RecordGraphCollector().run();
    g_madeSinceRun = 0;
    // Read after the garbage is freed, so the next automatic run waits for growth in proportion to
    // what is really left.
    g_survivors = g_live;
    g_collecting = false;
    return emptied;
}

} // namespace valueObjects
