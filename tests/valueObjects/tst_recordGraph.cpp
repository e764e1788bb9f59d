// Cyclic record graphs are freed once nothing outside holds them, and only
// then; the leak checker also watches every test here.

#include <QtTest>

#include "amf/ArrayCollection.h"
#include "valueObjects/GraphNodeVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/RecordGraph.h"

using amf::Value;
using namespace valueObjects;

namespace {

// parent -> children list -> child -> parent
std::shared_ptr<GraphNodeVO> family(int children)
{
    // The children are named "child 0" up to one less than the count. With a count of 0 the list
    // stays empty and no cycle arises.
    auto parent = std::make_shared<GraphNodeVO>();
    parent->setName(QStringLiteral("parent"));
    auto list = amf::ArrayCollection::make();
    for (int i = 0; i < children; ++i) {
        auto child = std::make_shared<GraphNodeVO>();
        child->setName(QStringLiteral("child %1").arg(i));
        child->setParent(parent);
        list->addItem(child);
    }
    parent->setChildren(list);
    return parent;
}

} // namespace

// Every test runs between init() and cleanup(), which compare the number of live records before
// and after it. A test therefore has to drop its own strong references before it returns, or
// cleanup() fails.
class TestRecordGraph : public QObject {
    Q_OBJECT
private slots:
    // Garbage left from earlier is collected before the count is taken; otherwise its later
    // release would make the baseline too high.
    void init() { RecordGraph::collectCycles(); m_baseline = Record::liveCount(); }
    void cleanup()
    {
        RecordGraph::collectCycles();
        QCOMPARE(Record::liveCount(), m_baseline);
    }

    void unreachableCyclesAreFreed_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("record pointing at itself") << 0;
        QTest::newRow("parent and children through a list") << 1;
        QTest::newRow("through a plain array in an Object field") << 2;
        QTest::newRow("through an anonymous object") << 3;
        QTest::newRow("through the change list") << 4;
        QTest::newRow("list holding itself through a child") << 5;
    }

    // Each shape ties node into a cycle inside the inner block. When the block ends the local
    // pointers go, so what still keeps the node alive is the cycle itself, and the weak pointer
    // shows whether it was freed.
    void unreachableCyclesAreFreed()
    {
        QFETCH(int, shape);
        std::weak_ptr<GraphNodeVO> weak;
        {
            auto node = std::make_shared<GraphNodeVO>();
            weak = node;
            switch (shape) {
            case 0: node->setParent(node); break;
            // Five records hang together here: node, the family's parent and its three children.
            // The node and that parent also point at each other.
            case 1: {
                auto p = family(3);
                node->setParent(p);
                p->setParent(node);
                break;
            }
            case 2: node->setPayload(amf::Array::make({Value(node)})); break;
            case 3: {
                auto o = amf::GenericObject::make();
                o->setDynamic(QStringLiteral("back"), node);
                node->setPayload(o);
                break;
            }
            // The result is dropped on purpose: the call alone has to leave the node in a cycle,
            // as the check after the block expects it to be still alive.
            case 4: node->getChangedObjects(); break;
            // The child sits in the list and holds that same list as its payload, so the list
            // reaches itself, besides the cycle through the parent.
            case 5: {
                auto child = std::make_shared<GraphNodeVO>();
                node->setChildren(amf::Array::make({Value(child)}));
                child->setPayload(node->children());
                child->setParent(node);
                break;
            }
            }
        }
        QVERIFY(!weak.expired());  // a cycle does not free itself
        QVERIFY(RecordGraph::collectCycles() > 0);
        QVERIFY(weak.expired());
    }

    void heldGraphsStayWhole_data()
    {
        QTest::addColumn<int>("holder");
        QTest::newRow("held by a child") << 0;
        QTest::newRow("held by the parent") << 1;
        QTest::newRow("held through a collection") << 2;
        QTest::newRow("held through a plain array") << 3;
        QTest::newRow("held through a value") << 4;
    }

    // Leaves a single strong reference into the graph, at a different place for each row, and
    // expects the collector to free nothing. From a child the way leads to its parent and on to
    // the list; from the list or its array it leads through a child.
    void heldGraphsStayWhole()
    {
        QFETCH(int, holder);
        auto parent = family(2);
        std::shared_ptr<GraphNodeVO> child = parent->children()->getItemAt(1).objectAs<GraphNodeVO>();
        std::weak_ptr<GraphNodeVO> weakParent = parent;
        // A shared_ptr<void> can own a record, a collection or an array alike, so one variable
        // serves four of the rows.
        std::shared_ptr<void> keep;
        Value keptValue;
        switch (holder) {
        case 0: keep = child; break;
        case 1: keep = parent; break;
        case 2: keep = parent->children(); break;
        case 3: keep = parent->children()->source(); break;
        case 4: keptValue = Value(child); break;
        }
        parent.reset();
        child.reset();
        QCOMPARE(RecordGraph::collectCycles(), 0);
        auto p = weakParent.lock();
        QVERIFY(p);
        QCOMPARE(p->name(), QStringLiteral("parent"));
        QCOMPARE(p->children()->length(), 2);
        auto c = p->children()->getItemAt(1).objectAs<GraphNodeVO>();
        QCOMPARE(c->parent(), p);
        QCOMPARE(c->name(), QStringLiteral("child 1"));
        // lock() and the item lookup made new strong references. They must go along with the
        // holder, or the next collection would rightly free nothing.
        p.reset();
        c.reset();
        keep.reset();
        keptValue = Value();
        QVERIFY(RecordGraph::collectCycles() > 0);
        QVERIFY(weakParent.expired());
    }

    // Acyclic records never need the collector.
    void acyclicGraphsFreeThemselves()
    {
        std::weak_ptr<HmheadVO> weak;
        {
            auto head = std::make_shared<HmheadVO>();
            head->setDetails(amf::Array::make({Value(std::make_shared<GraphNodeVO>())}));
            weak = head;
        }
        // No collection has run at this point, so reference counts alone freed the head. The live
        // count below shows that the node in its list went too.
        QVERIFY(weak.expired());
        QCOMPARE(Record::liveCount(), m_baseline);
    }

    // Enough garbage makes the event loop collect it without being asked.
    void collectsFromTheEventLoop()
    {
        std::vector<std::weak_ptr<GraphNodeVO>> weak;
        for (int i = 0; i < 5000; ++i) {
            auto node = std::make_shared<GraphNodeVO>();
            node->setParent(node);
            weak.push_back(node);
        }
        // Building the garbage must not collect it on the spot: all 5000 self-referring nodes are
        // still counted here, and a single pass of the event loop then has to free them.
        QVERIFY(Record::liveCount() >= m_baseline + 5000);
        QCoreApplication::processEvents();
        QCOMPARE(Record::liveCount(), m_baseline);
        for (const auto &w : weak)
            QVERIFY(w.expired());
    }

private:
    // Live records at the start of the current test, set anew by init().
    qsizetype m_baseline = 0;
};

// The guiless main still creates a QCoreApplication, which the event loop test needs.
QTEST_GUILESS_MAIN(TestRecordGraph)
#include "tst_recordGraph.moc"
