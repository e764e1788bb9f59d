// The server's entity graphs: cyclic and shared, read even before any of
// their classes was used, written back by reference, and freed by the cycle
// collector once dropped.

#include <QtTest>

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/ClassRegistry.h"
#include "amf/Messages.h"
#include "valueObjects/Chdetail.h"
#include "valueObjects/Chead.h"
#include "valueObjects/CheadPK.h"
#include "valueObjects/Depot.h"
#include "valueObjects/RecordGraph.h"
#include "valueObjects/RecordLookup.h"

#include "support/AmplifierInputs.h"

using namespace valueObjects;

namespace {

// A contract header keyed by a composite key, with two hire lines that point
// back at it; its depot is a depot that is its own depot, held by the header
// twice.
std::shared_ptr<Chead> contract()
{
    auto key = std::make_shared<CheadPK>();
    key->setLocation(2);
    key->setContract(4711);
    auto depot = std::make_shared<Depot>();
    depot->setDescr(QStringLiteral("Main yard"));
    depot->setDepot(depot);
    auto header = std::make_shared<Chead>();
    header->setId(key);
    header->setCust(QStringLiteral("ACME01"));
    header->setDepotBean(depot);
    header->setLocationBean(depot);
    QList<amf::Value> lines;
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_shared<Chdetail>();
        line->setChead(header);
        lines.append(amf::Value(line));
    }
    header->setHireDetails(amf::ArrayCollection::make(lines));
    return header;
}

// AMF3 bytes built by hand, for graphs the writer would never produce.
QByteArray text(const char *s)
{
    const QByteArray b(s);
    return amplifiers::u29((uint32_t(b.size()) << 1) | 1) + b;
}
QByteArray object(const char *alias, const QList<std::pair<const char *, QByteArray>> &members)
{
    QByteArray out("\x0a");
    out += amplifiers::u29((uint32_t(members.size()) << 4) | 0x03);
    out += text(alias);
    for (const auto &m : members)
        out += text(m.first);
    for (const auto &m : members)
        out += m.second;
    return out;
}
QByteArray objectRef(int index) { return "\x0a" + amplifiers::u29(uint32_t(index) << 1); }
QByteArray arrayRef(int index) { return "\x09" + amplifiers::u29(uint32_t(index) << 1); }
QByteArray collection(const QByteArray &elements, int count)
{
    return QByteArray("\x0a\x07") + text(amf::ArrayCollection::Alias) + "\x09"
        + amplifiers::u29((uint32_t(count) << 1) | 1) + "\x01" + elements;
}

bool decodeWith(const amf::ClassRegistry &registry, const QByteArray &bytes, amf::Value &out, QString *error)
{
    amf::Amf3Reader reader(bytes, 0, &registry);
    if (reader.readValue(out) && reader.atEnd())
        return true;
    *error = reader.error().message();
    return false;
}

} // namespace

class TestEntityGraph : public QObject {
    Q_OBJECT

    qsizetype m_baseline = 0;

private slots:
    void init()
    {
        amf::registerMessagingAliases();
        RecordGraph::collectCycles();
        m_baseline = RecordGraph::liveCount();
    }
    void cleanup()
    {
        RecordGraph::collectCycles();
        QCOMPARE(RecordGraph::liveCount(), m_baseline);
    }

    void cyclicGraphRoundTripsWithSharingKept()
    {
        const QByteArray bytes = amf::encodeAmf3(amf::Value(contract()));
        QCOMPARE(RecordGraph::collectCycles() > 0, true);  // the written graph was only held by itself
        amf::Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        auto header = std::dynamic_pointer_cast<Chead>(v.objectValue());
        QVERIFY(header);
        QCOMPARE(header->cust(), QStringLiteral("ACME01"));
        QVERIFY(header->id());
        QCOMPARE(header->id()->location(), 2);
        QCOMPARE(header->id()->contract(), 4711);
        QVERIFY(header->hireDetails());
        QCOMPARE(header->hireDetails()->length(), 2);
        for (int i = 0; i < 2; ++i) {
            auto line = std::dynamic_pointer_cast<Chdetail>(header->hireDetails()->getItemAt(i).objectValue());
            QVERIFY(line);
            QCOMPARE(line->chead().get(), header.get());
        }
        QVERIFY(header->depotBean());
        QCOMPARE(header->depotBean().get(), header->locationBean().get());
        QCOMPARE(header->depotBean()->depot().get(), header->depotBean().get());

        // Written again, the decoded graph gives the same bytes: every shared
        // object once, then by reference.
        QCOMPARE(amf::encodeAmf3(v), bytes);
        QVERIFY(RecordGraph::liveCount() > m_baseline);
        header.reset();
        v = amf::Value();
        RecordGraph::collectCycles();
        QCOMPARE(RecordGraph::liveCount(), m_baseline);
    }

    // A registry that has never seen an entity class still reads the graph
    // typed once the catalog lookup is installed; without it the cycle
    // would have to close through generic objects, which is refused.
    void readBeforeAnyEntityClassIsRegistered()
    {
        const QByteArray bytes = amf::encodeAmf3(amf::Value(contract()));
        amf::ClassRegistry registry;
        amf::registerMessagingAliases(registry);
        amf::Value v;
        QString error;
        QVERIFY(!decodeWith(registry, bytes, v, &error));
        QVERIFY2(error.contains(QLatin1String("points back into a value still being read")), qPrintable(error));

        readCatalogRecordsTyped(registry);
        QVERIFY2(decodeWith(registry, bytes, v, &error), qPrintable(error));
        auto header = std::dynamic_pointer_cast<Chead>(v.objectValue());
        QVERIFY(header);
        QCOMPARE(header->hireDetails()->length(), 2);
        QVERIFY(!registry.contains(QStringLiteral("entity.Chead")));
        QVERIFY(!registry.contains(QStringLiteral("entity.Chdetail")));
    }

    // Only records may close a cycle: anything else that refers back into
    // itself would never be freed.
    void cyclesCloseOnlyThroughRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("record is its own member")
            << object("entity.Depot", {{"depot", objectRef(0)}, {"descr", QByteArray("\x06") + text("Yard")}}) << true;
        QTest::newRow("record's line points back")
            << object("entity.Chead", {{"hireDetails", collection(object("entity.Chdetail", {{"chead", objectRef(0)}}), 1)}})
            << true;
        QTest::newRow("generic object is its own member")
            << object("test.NobodyKnowsMe", {{"self", objectRef(0)}}) << false;
        QTest::newRow("array holds itself") << QByteArray("\x09\x03\x01") + arrayRef(0) << false;
        QTest::newRow("record's list holds its own array")
            << object("entity.Depot", {{"depots", collection(arrayRef(2), 1)}}) << false;
        QTest::newRow("record points into a generic object being read")
            << object("test.NobodyKnowsMe", {{"depot", object("entity.Depot", {{"depot", objectRef(0)}})}}) << false;
    }
    void cyclesCloseOnlyThroughRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        amf::ClassRegistry registry;
        amf::registerMessagingAliases(registry);
        readCatalogRecordsTyped(registry);
        amf::Value v;
        QString error;
        QCOMPARE(decodeWith(registry, bytes, v, &error), accepted);
        if (!accepted)
            QVERIFY2(error.contains(QLatin1String("points back into a value still being read")), qPrintable(error));
    }

    // Records built before a decode fails half-way are freed like any other
    // dropped graph.
    void refusedGraphIsFreed()
    {
        QByteArray bytes = amf::encodeAmf3(amf::Value(contract()));
        bytes.chop(1);
        amf::Value v;
        amf::DecodeError err;
        QVERIFY(!amf::decodeAmf3(bytes, v, &err));
        RecordGraph::collectCycles();
        QCOMPARE(RecordGraph::liveCount(), m_baseline);
    }
};

QTEST_GUILESS_MAIN(TestEntityGraph)
#include "tst_entityGraph.moc"
