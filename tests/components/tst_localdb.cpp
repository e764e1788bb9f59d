// Jobs through the job database: storing and rebuilding records, duplicates,
// captures, lists, the returns report and GPS points.

#include <QtTest>

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/Messages.h"
#include "components/DeviceChange.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/LocalDBJobStore.h"
#include "localdb_fixture.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SyncTrackingVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"

#include <QTemporaryDir>

#include <cmath>

using components::JobListItem;
using components::LocalDB;
using components::LocalDBError;
using valueObjects::HmdetailVO;
using valueObjects::HmheadVO;

namespace {

using Job = std::shared_ptr<HmheadVO>;
using Line = std::shared_ptr<HmdetailVO>;

Line makeLine(int n, const QString &qty)
{
    auto l = std::make_shared<HmdetailVO>();
    l->setHmdetailId(700 + n);
    l->setPdesc(QStringLiteral("Item %1").arg(n));
    l->setReg(QStringLiteral("REG%1").arg(n));
    l->setQty(qty);
    l->setPlantCode(QStringLiteral("PC%1").arg(n));
    l->setSerialNo(QStringLiteral("SN%1").arg(n));
    l->setContract(5000 + n);
    l->setSinglesId(60 + n);
    l->setChdetailId(80 + n);
    l->setPdescId(90 + n);
    l->setPlantType(QStringLiteral("S"));
    return l;
}

Job makeJob(int hmheadId, int db = 1, QList<Line> lines = {})
{
    auto j = std::make_shared<HmheadVO>();
    j->setHmheadId(hmheadId);
    j->setDb(db);
    j->setQueueId(hmheadId + 10000);
    j->setSiteId(31);
    j->setCustDepot(4);
    j->setCustAccount(QStringLiteral("ACC%1").arg(hmheadId));
    j->setDocType(1);
    j->setDocumentRef(QStringLiteral("DOC-%1").arg(hmheadId));
    j->setLat(QStringLiteral("51.5012"));
    j->setLng(QStringLiteral("-0.1419"));
    j->setPdf(amf::ByteArray::make(QByteArray("%PDF-1.4\0binary", 15)));
    j->setNewContactCaptured(true);
    j->setContactName(QStringLiteral("Ann Contact"));
    j->setContactPhone(QStringLiteral("01234 567890"));
    j->setContactEmail(QStringLiteral("ann@example.org"));
    j->setCustName(QStringLiteral("Customer %1").arg(hmheadId));
    j->setCustAdd1(QStringLiteral("1 High St"));
    j->setCustAdd2(QStringLiteral("Upper Town"));
    j->setCustAdd3(QStringLiteral("Shire"));
    j->setCustAdd4(QStringLiteral("AB1 2CD"));
    j->setSiteName(QStringLiteral("North Yard"));
    j->setSitePhone(QStringLiteral("0999"));
    j->setSignature(amf::ByteArray::make(QByteArray("\x89PNG sig", 8)));
    j->setFileName(QStringLiteral("doc.pdf"));
    j->setAssigned(true);
    j->setId(99);
    QList<amf::Value> items;
    for (const Line &l : lines)
        items.append(amf::Value(l));
    j->setDetails(amf::Value(amf::ArrayCollection::make(items)));
    return j;
}

QList<Line> linesOf(const Job &j)
{
    QList<Line> out;
    for (int i = 0; i < j->details()->length(); ++i)
        out.append(j->details()->getItemAt(i).objectAs<HmdetailVO>());
    return out;
}

// The work id of the job with that server id (and db), as the lists give it.
int workIdOf(LocalDB &db, int hmheadId, int dbNo = -1)
{
    for (const auto &list : {db.toDoList(), db.toSyncList(), db.toReturnList()}) {
        for (int i = 0; i < list->length(); ++i) {
            const auto item = list->getItemAt(i).objectAs<JobListItem>();
            if (item->workdoc->hmheadId() == hmheadId && (dbNo < 0 || item->workdoc->db() == dbNo))
                return item->workid;
        }
    }
    return -1;
}

// The office the jobs of these tests come from, as a change records it.
const QString Office = QStringLiteral("backoffice:8080");

QList<int> workIds(const std::shared_ptr<amf::ArrayCollection> &list)
{
    QList<int> ids;
    for (int i = 0; i < list->length(); ++i)
        ids << list->getItemAt(i).objectAs<JobListItem>()->workid;
    return ids;
}

} // namespace

class TestLocalDB : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    LocalDB *m_db = nullptr;

private slots:
    void init()
    {
        // Misused queries only warn; here they fail.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QSql")));
        m_dir = new QTemporaryDir;
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        m_db = new LocalDB(m_dir->path());
    }
    void cleanup()
    {
        delete m_db;
        delete m_dir;
    }

    // A line the answer lists again by reference is one line: stored once,
    // however often it is named, in the order first named.
    void repeatedLineStoredOnce()
    {
        const Line a = makeLine(1, QStringLiteral("2"));
        const Line b = makeLine(2, QStringLiteral("1"));
        QList<Line> lines{a};
        for (int i = 0; i < 5000; ++i)
            lines.append(a);
        lines.append(b);
        lines.append(makeLine(1, QStringLiteral("2")));  // equal but its own line
        QVERIFY(m_db->storeDocument(makeJob(42, 3, lines)));
        const Job out = m_db->retrieveDocument(workIdOf(*m_db, 42));
        QVERIFY(out && out->details());
        QCOMPARE(out->details()->length(), 3);
        QCOMPARE(out->details()->getItemAt(0).objectAs<HmdetailVO>()->hmdetailId(), 701);
        QCOMPARE(out->details()->getItemAt(1).objectAs<HmdetailVO>()->hmdetailId(), 702);
    }

    void roundTripEveryField()
    {
        const Job in = makeJob(42, 3, {makeLine(1, QStringLiteral("2")), makeLine(2, QStringLiteral("1.5"))});
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(m_db->storeDocument(in));
        const qint64 t1 = QDateTime::currentMSecsSinceEpoch();

        const Job out = m_db->retrieveDocument(workIdOf(*m_db, 42));
        QVERIFY(out);
        QCOMPARE(out->hmheadId(), 42);
        QCOMPARE(out->db(), 3);
        QCOMPARE(out->queueId(), 10042);
        QCOMPARE(out->siteId(), 31);
        QCOMPARE(out->custDepot(), 4);
        QCOMPARE(out->custAccount(), QStringLiteral("ACC42"));
        QCOMPARE(out->docType(), 1);
        QCOMPARE(out->documentRef(), QStringLiteral("DOC-42"));
        QCOMPARE(out->lat(), QStringLiteral("51.5012"));
        QCOMPARE(out->lng(), QStringLiteral("-0.1419"));
        QVERIFY(out->pdf());
        QCOMPARE(out->pdf()->data, QByteArray("%PDF-1.4\0binary", 15));
        QVERIFY(out->newContactCaptured());
        QCOMPARE(out->contactName(), QStringLiteral("Ann Contact"));
        QCOMPARE(out->contactPhone(), QStringLiteral("01234 567890"));
        QCOMPARE(out->contactEmail(), QStringLiteral("ann@example.org"));
        QCOMPARE(out->custName(), QStringLiteral("Customer 42"));
        QCOMPARE(out->custAdd1(), QStringLiteral("1 High St"));
        QCOMPARE(out->custAdd2(), QStringLiteral("Upper Town"));
        QCOMPARE(out->custAdd3(), QStringLiteral("Shire"));
        QCOMPARE(out->custAdd4(), QStringLiteral("AB1 2CD"));
        QCOMPARE(out->siteName(), QStringLiteral("North Yard"));
        QCOMPARE(out->sitePhone(), QStringLiteral("0999"));
        QVERIFY(out->signature());
        QCOMPARE(out->signature()->data, QByteArray("\x89PNG sig", 8));
        QCOMPARE(out->fileName(), QStringLiteral("doc.pdf"));
        // The download time, until the job is signed.
        QVERIFY(out->signatureTime() >= double(t0) && out->signatureTime() <= double(t1));
        // Not kept: a rebuilt job has the values of a new record.
        QCOMPARE(out->id(), 0);
        QCOMPARE(out->assigned(), false);
        QVERIFY(out->deviceName().isNull());

        const QList<Line> lines = linesOf(out);
        QCOMPARE(lines.size(), 2);
        const QList<Line> orig = linesOf(in);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(lines[i]->id() > 0);
            QCOMPARE(lines[i]->hmdetailId(), orig[i]->hmdetailId());
            QCOMPARE(lines[i]->pdesc(), orig[i]->pdesc());
            QCOMPARE(lines[i]->reg(), orig[i]->reg());
            QCOMPARE(lines[i]->qty(), orig[i]->qty());
            QCOMPARE(lines[i]->plantCode(), orig[i]->plantCode());
            QCOMPARE(lines[i]->serialNo(), orig[i]->serialNo());
            QCOMPARE(lines[i]->contract(), orig[i]->contract());
            QCOMPARE(lines[i]->singlesId(), orig[i]->singlesId());
            QCOMPARE(lines[i]->chdetailId(), orig[i]->chdetailId());
            QCOMPARE(lines[i]->pdescId(), orig[i]->pdescId());
            QCOMPARE(lines[i]->plantType(), orig[i]->plantType());
        }
        QVERIFY(lines[0]->id() < lines[1]->id());
        QVERIFY(out->photos());
        QCOMPARE(out->photos()->length(), 0);
        QVERIFY(out->notes());
        QCOMPARE(out->notes()->length(), 0);
    }

    void roundTripNulls()
    {
        auto in = std::make_shared<HmheadVO>();  // every text, byte array and position null
        in->setHmheadId(7);
        auto line = std::make_shared<HmdetailVO>();  // a line with nothing set
        in->setDetails(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(line)})));
        QVERIFY(m_db->storeDocument(in));

        const Job out = m_db->retrieveDocument(workIdOf(*m_db, 7));
        QVERIFY(out);
        for (const QString &t : {out->custAccount(), out->documentRef(), out->contactName(), out->contactPhone(),
                                 out->contactEmail(), out->custName(), out->custAdd1(), out->custAdd2(),
                                 out->custAdd3(), out->custAdd4(), out->siteName(), out->sitePhone(), out->fileName()})
            QVERIFY(t.isNull());
        QVERIFY(!out->pdf());
        QVERIFY(!out->signature());
        QVERIFY(!out->newContactCaptured());
        // A position stored as NULL reads as 0, never as "NaN".
        QCOMPARE(out->lat(), QStringLiteral("0"));
        QCOMPARE(out->lng(), QStringLiteral("0"));
        const Line l = linesOf(out).value(0);
        QVERIFY(l);
        QVERIFY(l->pdesc().isNull());
        QVERIFY(l->qty().isNull());
        QVERIFY(l->serialNo().isNull());
        QVERIFY(l->plantType().isNull());
        QCOMPARE(l->contract(), 0);

        // An empty text is kept apart from null.
        auto empty = makeJob(8);
        empty->setCustName(QStringLiteral(""));
        empty->setPdf(amf::ByteArray::make(QByteArray("")));
        QVERIFY(m_db->storeDocument(empty));
        const Job e = m_db->retrieveDocument(workIdOf(*m_db, 8));
        QVERIFY(!e->custName().isNull());
        QCOMPARE(e->custName(), QStringLiteral(""));
        QVERIFY(e->pdf());
        QCOMPARE(e->pdf()->data.size(), 0);
    }

    void quantitiesAndPositionsKeepTheirText_data()
    {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("qtyBack");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("latBack");
        QTest::newRow("whole") << "2" << "2" << "53" << "53";
        QTest::newRow("one and a half") << "1.5" << "1.5" << "53.5" << "53.5";
        QTest::newRow("trial fraction") << "0.13" << "0.13" << "-0.000123" << "-0.000123";
        QTest::newRow("trailing zeros") << "2.0" << "2" << "51.50" << "51.5";
        QTest::newRow("large") << "100000" << "100000" << "-179.999999" << "-179.999999";
        QTest::newRow("not a number") << "two" << "two" << "n/a" << "n/a";
        QTest::newRow("blank") << "" << "" << "" << "";
    }

    void quantitiesAndPositionsKeepTheirText()
    {
        QFETCH(QString, qty);
        QFETCH(QString, qtyBack);
        QFETCH(QString, lat);
        QFETCH(QString, latBack);
        auto job = makeJob(5, 1, {makeLine(1, qty)});
        job->setLat(lat);
        QVERIFY(m_db->storeDocument(job));
        const Job out = m_db->retrieveDocument(workIdOf(*m_db, 5));
        QCOMPARE(linesOf(out).value(0)->qty(), qtyBack);
        QCOMPARE(out->lat(), latBack);
    }

    void jobWithoutLinesPhotosOrNotes_data()
    {
        QTest::addColumn<bool>("nullList");
        QTest::newRow("empty line list") << false;
        QTest::newRow("no line list") << true;
    }

    void jobWithoutLinesPhotosOrNotes()
    {
        QFETCH(bool, nullList);
        auto job = makeJob(11);
        if (nullList)
            job->setDetails(amf::Value::null());
        QVERIFY(m_db->storeDocument(job));
        SqlFile f(m_db->filePath());
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work")).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work_detail")).toInt(), 0);
        const Job out = m_db->retrieveDocument(workIdOf(*m_db, 11));
        QVERIFY(out->details());
        QCOMPARE(out->details()->length(), 0);
        QVERIFY(out->photos());
        QCOMPARE(out->photos()->length(), 0);
        QVERIFY(out->notes());
        QCOMPARE(out->notes()->length(), 0);
    }

    // The rows a stored job leaves, value and storage class of each cell as
    // SQLite holds them: what other readers of the file (and the older app
    // versions that share it) see, so storing must not change it.
    void storedCellsKeepTheirValuesAndClasses()
    {
        auto blankText = makeLine(2, QStringLiteral("two"));
        blankText->setPdesc(QStringLiteral(""));
        blankText->setReg(QString());
        auto job = makeJob(13, 1, {makeLine(1, QStringLiteral("1.5")), blankText, makeLine(3, QStringLiteral("2"))});
        job->setCustAdd4(QString());
        job->setLng(QStringLiteral("n/a"));
        job->setSignature(nullptr);
        QVERIFY(m_db->storeDocument(job));
        SqlFile f(m_db->filePath());
        QStringList cells;
        const auto dump = [&](const QString &columns, const QString &table) {
            QStringList quoted;
            for (const QString &c : columns.split(QLatin1Char(',')))
                quoted << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(c.trimmed());
            for (const QVariantList &row : f.rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(quoted.join(QLatin1Char(',')), table)))
                for (const QVariant &v : row)
                    cells << v.toString();
        };
        dump(QStringLiteral("id, queueid, siteid, hmheadid, depot, cust, doc_type, doc_ref, lat, lng, image, status, new_contact, "
                            "contact_name, contact_phone, contact_email, name, add1, add2, add3, add4, sitename, sitephone, "
                            "signature, filename, deleted, db"),
             QStringLiteral("work"));
        dump(QStringLiteral("id, work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, "
                            "chdetail_id, pdesc_id, plant_type"),
             QStringLiteral("work_detail"));
        const QStringList expected{
            // work
            "integer:1", "integer:10013", "integer:31", "integer:13", "integer:4", "text:'ACC13'", "integer:1",
            "text:'DOC-13'", "real:51.5012", "text:'n/a'", "blob:X'255044462D312E340062696E617279'", "integer:0", "integer:1", "text:'Ann Contact'",
            "text:'01234 567890'", "text:'ann@example.org'", "text:'Customer 13'", "text:'1 High St'", "text:'Upper Town'", "text:'Shire'", "null:NULL",
            "text:'North Yard'", "text:'0999'", "null:NULL", "text:'doc.pdf'", "integer:0", "integer:1",
            // work_detail, three lines
            "integer:1", "integer:1", "integer:701", "text:'Item 1'", "text:'REG1'", "real:1.5", "text:'PC1'", "text:'SN1'", "integer:5001", "integer:61", "integer:81", "integer:91", "text:'S'",
            "integer:2", "integer:1", "integer:702", "text:''", "null:NULL", "text:'two'", "text:'PC2'", "text:'SN2'", "integer:5002", "integer:62", "integer:82", "integer:92", "text:'S'",
            "integer:3", "integer:1", "integer:703", "text:'Item 3'", "text:'REG3'", "real:2.0", "text:'PC3'", "text:'SN3'", "integer:5003", "integer:63", "integer:83", "integer:93", "text:'S'",
        };
        QCOMPARE(cells, expected);
        QCOMPARE(f.scalar(QStringLiteral("SELECT typeof(when_downloaded) FROM work")).toString(), QStringLiteral("integer"));
    }

    void newContactFlag_data()
    {
        QTest::addColumn<bool>("captured");
        QTest::newRow("true") << true;
        QTest::newRow("false") << false;
    }

    void newContactFlag()
    {
        QFETCH(bool, captured);
        auto job = makeJob(12);
        job->setNewContactCaptured(captured);
        m_db->storeDocument(job);
        QCOMPARE(m_db->retrieveDocument(workIdOf(*m_db, 12))->newContactCaptured(), captured);
    }

    // A line that cannot be stored undoes the whole job: no row, no lines.
    void failedStoreLeavesNothing()
    {
        auto job = makeJob(13, 1, {makeLine(1, QStringLiteral("1"))});
        job->details()->addItem(amf::Value(std::make_shared<valueObjects::QueueIdVO>()));
        QVERIFY_THROWS_EXCEPTION(LocalDBError, m_db->storeDocument(job));
        SqlFile f(m_db->filePath());
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work_detail")).toInt(), 0);
        // And the next store works.
        QVERIFY(m_db->storeDocument(makeJob(13, 1, {makeLine(1, QStringLiteral("1"))})));
        QVERIFY_THROWS_EXCEPTION(LocalDBError, m_db->storeDocument(nullptr));
    }

    void duplicates_data()
    {
        QTest::addColumn<int>("storedHead");
        QTest::addColumn<int>("storedDb");
        QTest::addColumn<bool>("storedDeleted");
        QTest::addColumn<int>("newHead");
        QTest::addColumn<int>("newDb");
        QTest::addColumn<bool>("stored");
        QTest::newRow("same head, same db") << 100 << 1 << false << 100 << 1 << false;
        QTest::newRow("same head, other db") << 100 << 1 << false << 100 << 2 << true;
        QTest::newRow("other head, same db") << 100 << 1 << false << 101 << 1 << true;
        QTest::newRow("earlier copy deleted") << 100 << 1 << true << 100 << 1 << true;
        QTest::newRow("db 0") << 100 << 0 << false << 100 << 0 << false;
    }

    void duplicates()
    {
        QFETCH(int, storedHead);
        QFETCH(int, storedDb);
        QFETCH(bool, storedDeleted);
        QFETCH(int, newHead);
        QFETCH(int, newDb);
        QFETCH(bool, stored);
        QVERIFY(m_db->storeDocument(makeJob(storedHead, storedDb, {makeLine(1, QStringLiteral("1"))})));
        const int firstId = workIdOf(*m_db, storedHead, storedDb);
        if (storedDeleted)
            m_db->deleteDocument(firstId);

        auto candidate = makeJob(newHead, newDb, {makeLine(2, QStringLiteral("3"))});
        QCOMPARE(m_db->documentExists(candidate), !stored);
        QCOMPARE(m_db->storeDocument(candidate), stored);
        SqlFile f(m_db->filePath());
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work")).toInt(), stored ? 2 : 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work_detail")).toInt(), stored ? 2 : 1);
        if (stored) {
            const int newId = workIdOf(*m_db, newHead, newDb);
            QVERIFY(newId != firstId);
        }
    }

    // A change of device name keeps the live jobs of the name it had (to
    // do, signed, parked, to return) for that name: no list, count or
    // returns report shows them, a removal by the office's reassignment
    // answer does not touch them, and they come back when that name does.
    // Jobs to do and unsigned are set aside, so the download asks the office
    // about them; a queue entry the office gives back brings its job back.
    // Complete and deleted jobs keep their status and their owner; Clear
    // drops every one.
    void jobsAreKeptForTheirName()
    {
        const auto unsigned_ = [](int head) {
            Job j = makeJob(head);
            j->setSignature(nullptr);
            return j;
        };
        for (int head : {1, 2, 3, 4, 5, 6, 7})
            QVERIFY(m_db->storeDocument(unsigned_(head)));
        const auto id = [&](int head) {
            SqlFile f(m_db->filePath());
            return f.scalar(QStringLiteral("SELECT id from work where hmheadid = %1").arg(head)).toInt();
        };
        m_db->parkDocument(id(3));
        m_db->deleteDocument(id(4));
        m_db->setToReturn(id(5));
        m_db->setComplete(id(6));
        m_db->updateSignature(id(7), QByteArray("sig"), 1.7e12, 51.5, -0.1);  // signed, not parked yet
        const auto heads = [](const std::shared_ptr<amf::ArrayCollection> &list) {
            QList<int> out;
            for (const amf::Value &v : list->source()->dense)
                out.append(v.objectAs<components::JobListItem>()->workdoc->hmheadId());
            return out;
        };

        // The signing is counted with the signed jobs, as it is one.
        const LocalDB::Kept kept = m_db->keepFor(QStringLiteral(" VAN-01 "), Office);
        QCOMPARE(m_db->restoreFor(QStringLiteral("COUNTER-01"), Office), 0);
        QCOMPARE(kept.toDo, 2);
        QCOMPARE(kept.parked, 2);
        QCOMPARE(kept.returns, 1);
        QCOMPARE(m_db->todoCount() + m_db->tosyncCount() + m_db->toreturnCount(), 0);
        QCOMPARE(m_db->toDoList()->length() + m_db->toSyncList()->length() + m_db->toReturnList()->length(), 0);
        QCOMPARE(m_db->returnsList(QStringLiteral("COUNTER-01"))->queueIds()->length(), 0);
        QCOMPARE(heads(m_db->setAsideHeads()), (QList<int>{1, 2}));
        QCOMPARE(m_db->statusOf(id(7)), 0);
        // A finished job stays its owner's too, but is nothing to keep.
        for (int head : {1, 3, 5, 6, 7})
            QCOMPARE(m_db->keptFor(id(head)), QStringLiteral("VAN-01"));
        QCOMPARE(m_db->keptCount(), 5);
        QCOMPARE(m_db->deleteCount(), 1);
        m_db->completeAllReturns();
        QCOMPARE(m_db->statusOf(id(5)), 3);

        m_db->deleteQueueItem(10001, 1);
        QCOMPARE(heads(m_db->setAsideHeads()), (QList<int>{1, 2}));
        QCOMPARE(m_db->restoreSetAside(10002, 2), 0);  // another office database: not this job
        QCOMPARE(m_db->restoreSetAside(10002, 1), 1);
        QCOMPARE(heads(m_db->toDoList()), (QList<int>{2}));
        QVERIFY(m_db->keptFor(id(2)).isNull());

        // The office gave job 2 to the name of now; a further change keeps
        // it for that name, apart from VAN-01's.
        QCOMPARE(m_db->keepFor(QStringLiteral("COUNTER-01"), Office).toDo, 1);
        QCOMPARE(m_db->restoreFor(QStringLiteral("VAN-01"), Office), 4);
        QCOMPARE(heads(m_db->toDoList()), (QList<int>{1, 7}));
        QCOMPARE(heads(m_db->toSyncList()), (QList<int>{3}));
        QCOMPARE(heads(m_db->toReturnList()), (QList<int>{5}));
        QCOMPARE(heads(m_db->setAsideHeads()), (QList<int>{2}));
        QCOMPARE(m_db->keptFor(id(2)), QStringLiteral("COUNTER-01"));
        QCOMPARE(m_db->restoreFor(QStringLiteral("VAN-01"), Office), 0);

        m_db->scrubLocalDatabase();
        QCOMPARE(m_db->keptCount(), 0);
        QCOMPARE(m_db->restoreFor(QStringLiteral("COUNTER-01"), Office), 0);
    }

    // A job kept for another name that the office queues for the device as
    // it is named now: the office's new entry is stored for the name of now,
    // whatever copy is kept for the other name. A set-aside copy, never
    // signed, gives way to it, so the to-do list holds it once; a copy the
    // customer signed stays kept for its own name, never replaced.
    void keptJobOfferedAgain_data()
    {
        QTest::addColumn<int>("status");  // of the copy before the change
        QTest::addColumn<bool>("signedCopy");
        QTest::addColumn<bool>("copyStays");
        QTest::newRow("to do") << 0 << false << false;
        QTest::newRow("to do, signed") << 0 << true << true;
        QTest::newRow("parked") << 1 << true << true;
        QTest::newRow("to return") << 3 << true << true;
    }
    void keptJobOfferedAgain()
    {
        QFETCH(int, status);
        QFETCH(bool, signedCopy);
        QFETCH(bool, copyStays);
        // The office's own job carries a signature of its own, which is no
        // signing on this device.
        Job copy = makeJob(1);
        QVERIFY(m_db->storeDocument(copy));
        const int copyId = workIdOf(*m_db, 1);
        if (signedCopy)
            m_db->updateSignature(copyId, QByteArray("\x89PNG customer", 13), 1.7e12, 51.0, -1.0);
        if (status == 1)
            m_db->parkDocument(copyId);
        else if (status == 3)
            m_db->setToReturn(copyId);
        QCOMPARE(m_db->keepFor(QStringLiteral("VAN-01"), Office).total(), 1);
        QCOMPARE(m_db->restoreFor(QStringLiteral("VAN-02"), Office), 0);

        Job offered = makeJob(1);  // the same job under a new queue entry
        offered->setSignature(nullptr);
        offered->setQueueId(20001);
        QVERIFY(!m_db->documentExists(offered));
        QCOMPARE(m_db->tryStoreDocument(offered), LocalDB::StoreOutcome::Stored);
        QCOMPARE(m_db->todoCount(), 1);
        QCOMPARE(m_db->toDoList()->getItemAt(0).objectAs<JobListItem>()->workdoc->queueId(), 20001);
        // Held once for the name of now: offered again, it is not stored twice.
        QCOMPARE(m_db->tryStoreDocument(offered), LocalDB::StoreOutcome::Held);
        if (!copyStays) {
            QCOMPARE(m_db->setAsideHeads()->length(), 0);
            QCOMPARE(m_db->keptCount(), 0);
            QVERIFY(!m_db->retrieveDocument(copyId));
        } else {
            QCOMPARE(m_db->keptFor(copyId), QStringLiteral("VAN-01"));
            QCOMPARE(m_db->keptCount(), 1);
            QCOMPARE(m_db->keepFor(QStringLiteral("VAN-02"), Office).toDo, 1);
            QCOMPARE(m_db->restoreFor(QStringLiteral("VAN-01"), Office), 1);
            QCOMPARE(m_db->statusOf(copyId), status);
        }
    }

    // GPS points stored before a change of name keep the device id they
    // were taken under; later points, and a point that takes the id of one
    // deleted, carry none of their own.
    void trackingPointsKeepTheirDevice()
    {
        m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
        m_db->track_location(51.5, -0.1);
        m_db->track_location(51.6, -0.2);
        m_db->stampTracking(7, Office);
        m_db->stampTracking(9, Office);  // a stamp once given stays
        m_db->track_location(51.7, -0.3);
        QList<int> devices;
        for (const auto &p : m_db->get_tracking_data())
            devices.append(p->device_id());
        QCOMPARE(devices, (QList<int>{7, 7, 0}));
        const auto points = m_db->get_tracking_data();
        m_db->delete_tracking(points.at(2)->id());
        m_db->delete_tracking(points.at(1)->id());
        m_db->track_location(51.8, -0.4);
        devices.clear();
        for (const auto &p : m_db->get_tracking_data())
            devices.append(p->device_id());
        QCOMPARE(devices, (QList<int>{7, 0}));
    }

    // Points taken at one office go to that office only: while the lists
    // are another office's they wait, and they go once it is back. One
    // stamped at no office (an older file's) goes wherever the device is.
    void trackingPointsWaitForTheirOffice()
    {
        const QString other = QStringLiteral("elsewhere:9090");
        m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
        m_db->track_location(51.5, -0.1);
        m_db->stampTracking(7, Office);
        QVERIFY_THROWS_EXCEPTION(components::LocalDBError, m_db->stampTracking(7, QString()));
        m_db->setListsOwner({QStringLiteral("VAN-01"), other});
        m_db->track_location(51.6, -0.2);
        const auto devicesNow = [&] {
            QList<int> devices;
            for (const auto &p : m_db->get_tracking_data())
                devices.append(p->device_id());
            return devices;
        };
        QCOMPARE(devicesNow(), (QList<int>{0}));
        m_db->stampTracking(8, other);
        m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
        QCOMPARE(devicesNow(), (QList<int>{7}));
        m_db->setListsOwner({QStringLiteral("VAN-01"), other});
        QCOMPARE(devicesNow(), (QList<int>{8}));
    }

    // Points taken before the office gave the device an id wait for the
    // name they were taken under: a rename at that office sends none of
    // them under the new name's id, and they go once the name is back.
    void trackingPointsWithNoIdWaitForTheirName()
    {
        const auto devicesNow = [&] {
            QList<int> devices;
            for (const auto &p : m_db->get_tracking_data())
                devices.append(p->device_id());
            return devices;
        };
        m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
        m_db->track_location(51.5, -0.1);
        m_db->stampTracking(0, Office, QStringLiteral("VAN-01"));
        QCOMPARE(devicesNow(), (QList<int>{0}));  // the name in force: it takes the id stored now
        m_db->setListsOwner({QStringLiteral("DESK-1"), Office});
        m_db->track_location(51.6, -0.2);
        QCOMPARE(devicesNow(), (QList<int>{0}));  // only DESK-1's own point
        QCOMPARE(m_db->get_tracking_data().first()->lat(), QStringLiteral("51.6"));
        m_db->stampTracking(11, Office, QStringLiteral("DESK-1"));
        m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
        QCOMPARE(devicesNow(), (QList<int>{0, 11}));
    }

    // A job a customer has signed on the device is never removed nor set
    // aside, whatever the office answers, and a park moves only a job to do
    // (or parked) to parked. A job still to do whose signature was stored
    // is a signing in progress: the start of a run parks it. The downloaded
    // job carries a signature of the office's own, which is no signing.
    void signedJobsThroughEveryOperation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");   // after; -1: no row at all
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("answer");   // removed, set aside, parked (0/1), parked at start
        const struct {
            const char *kind;
            int removal[3], setAside[3], park[3], start[3];
        } rows[] = {
            {"to do, unsigned", {0, 1, 1}, {10, 0, 1}, {1, 0, 1}, {0, 0, 0}},
            {"to do, signed", {0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {1, 0, 1}},
            {"parked", {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 0}},
            {"set aside", {10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}},
            {"to return", {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}},
        };
        for (const auto &r : rows) {
            const auto add = [&](const char *op, const int *e) {
                QTest::addRow("%s: %s", r.kind, op) << QString::fromLatin1(r.kind) << QString::fromLatin1(op) << e[0] << e[1] << e[2];
            };
            add("reassignment removal", r.removal);
            add("set aside", r.setAside);
            add("park", r.park);
            add("start of a run", r.start);
            QTest::addRow("%s: clear", r.kind) << QString::fromLatin1(r.kind) << QStringLiteral("clear") << -1 << 0 << 0;
        }
    }
    void signedJobsThroughEveryOperation()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(int, deleted);
        QFETCH(int, answer);
        const Job job = makeJob(1, 1, {makeLine(1, QStringLiteral("1"))});
        QVERIFY(m_db->storeDocument(job));
        const int id = workIdOf(*m_db, 1);
        const auto sign = [&] { m_db->updateSignature(id, QByteArray("\x89PNG customer", 13), 1.7e12, 51.0, -1.0); };
        // A change of name keeps the jobs for the old one: how many of them
        // left the to-do status for set aside.
        const auto setAside = [&] {
            const auto aside = [&] {
                return SqlFile(m_db->filePath()).scalar(QStringLiteral("SELECT count(*) from work where status = 10")).toInt();
            };
            const int before = aside();
            m_db->keepFor(QStringLiteral("VAN-01"), Office);
            return aside() - before;
        };
        if (kind == QLatin1String("set aside")) {
            QCOMPARE(setAside(), 1);
        } else if (kind != QLatin1String("to do, unsigned")) {
            sign();
            if (kind != QLatin1String("to do, signed"))
                QVERIFY(m_db->parkDocument(id));
            if (kind == QLatin1String("to return"))
                m_db->setToReturn(id);
        }

        int answered = 0;
        if (operation == QLatin1String("reassignment removal"))
            answered = m_db->deleteQueueItem(job->queueId(), job->db());
        else if (operation == QLatin1String("set aside"))
            answered = setAside();
        else if (operation == QLatin1String("park"))
            answered = m_db->parkDocument(id) ? 1 : 0;
        else if (operation == QLatin1String("start of a run"))
            answered = m_db->parkSignedToDo();
        else
            m_db->scrubLocalDatabase();
        QCOMPARE(answered, answer);

        SqlFile f(m_db->filePath());
        const auto rows = f.rows(QStringLiteral("SELECT status, deleted from work where id = ?"), {id});
        if (status < 0) {
            QVERIFY(rows.isEmpty());
            QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work_signed")).toInt(), 0);
            return;
        }
        QCOMPARE(rows, (QList<QVariantList>{{status, deleted}}));
        // A removed job loses its lines; a kept one keeps them.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) from work_detail where work_id = ?"), {id}).toInt(), deleted ? 0 : 1);
        if (!deleted && kind != QLatin1String("to do, unsigned") && kind != QLatin1String("set aside"))
            QCOMPARE(m_db->retrieveDocument(id)->signature()->data, QByteArray("\x89PNG customer", 13));
    }

    // Every state of a job still to deliver, read by every list, count and
    // question through one predicate each. A signing (signed by OK, not
    // parked) is on the to-do list but counts with the signed jobs not yet
    // sent; one the driver backed out of is an ordinary job to do again,
    // holding what it held before OK.
    void everyStateReadThroughOnePredicate_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QList<int>>("listed");   // to-do rows, sync rows, return rows, signings
        QTest::addColumn<QList<int>>("clear");    // signed not yet sent, returns, kept for another name
        QTest::addColumn<QList<int>>("plan");     // not yet signed, signed, returns
        QTest::addColumn<int>("removed");         // by the office's reassignment answer
        QTest::addColumn<QList<int>>("startPark");  // parked, status after (-1: removed)
        QTest::newRow("to do") << "to do" << QList<int>{1, 0, 0, 0} << QList<int>{0, 0, 0} << QList<int>{1, 0, 0} << 1
                               << QList<int>{0, -1};
        QTest::newRow("signing") << "signing" << QList<int>{1, 0, 0, 1} << QList<int>{1, 0, 0} << QList<int>{0, 1, 0} << 0
                                 << QList<int>{1, 1};
        QTest::newRow("signing abandoned") << "abandoned" << QList<int>{1, 0, 0, 0} << QList<int>{0, 0, 0}
                                           << QList<int>{1, 0, 0} << 1 << QList<int>{0, -1};
        QTest::newRow("parked") << "parked" << QList<int>{0, 1, 0, 0} << QList<int>{1, 0, 0} << QList<int>{0, 1, 0} << 0
                                << QList<int>{0, 1};
        QTest::newRow("kept for another name") << "kept" << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 1}
                                               << QList<int>{0, 0, 0} << 0 << QList<int>{0, 10};
        QTest::newRow("to return") << "to return" << QList<int>{0, 0, 1, 0} << QList<int>{0, 1, 0} << QList<int>{0, 0, 1} << 0
                                   << QList<int>{0, 3};
    }
    void everyStateReadThroughOnePredicate()
    {
        QFETCH(QString, state);
        QFETCH(QList<int>, listed);
        QFETCH(QList<int>, clear);
        QFETCH(QList<int>, plan);
        QFETCH(int, removed);
        QFETCH(QList<int>, startPark);
        {
            components::LocalConfigDB config(m_dir->path());
            config.setDeviceName(QStringLiteral("VAN-01"));
            QVERIFY(config.saveConfig());
        }
        // The office sent the job with a signature of its own.
        const QByteArray office("office's own", 12);
        const QByteArray customer("\x89PNG customer", 13);
        const Job job = makeJob(1, 1, {makeLine(1, QStringLiteral("1"))});
        job->setSignature(amf::ByteArray::make(office));
        QVERIFY(m_db->storeDocument(job));
        const int id = workIdOf(*m_db, 1);
        const double downloaded = m_db->retrieveDocument(id)->signatureTime();
        if (state == QLatin1String("kept")) {
            m_db->keepFor(QStringLiteral("VAN-00"), Office);
        } else if (state != QLatin1String("to do")) {
            m_db->updateSignature(id, customer, 1.7e12, 51.0, -1.0);
            // Signed twice (Back to the pad, OK again): the first signing's
            // record of the job before it is what a withdrawal restores.
            m_db->updateSignature(id, customer, 1.8e12, 52.0, -2.0);
        }
        if (state == QLatin1String("abandoned"))
            QVERIFY(m_db->withdrawSigning(id));
        if (state == QLatin1String("parked") || state == QLatin1String("to return"))
            QVERIFY(m_db->parkDocument(id));
        if (state == QLatin1String("to return"))
            m_db->setToReturn(id);

        // Only a signing is withdrawn, once.
        if (state != QLatin1String("signing"))
            QVERIFY(!m_db->withdrawSigning(id));

        // The lists and their counts.
        QCOMPARE(m_db->toDoHeads()->length(), listed[0]);
        QCOMPARE(m_db->todoCount(), listed[0]);
        QCOMPARE(m_db->toSyncHeads()->length(), listed[1]);
        QCOMPARE(m_db->tosyncCount(), listed[1]);
        QCOMPARE(m_db->toReturnList()->length(), listed[2]);
        QCOMPARE(m_db->toreturnCount(), listed[2]);
        QCOMPARE(m_db->signedToDoIds().size(), listed[3]);
        QCOMPARE(m_db->signingCount(), listed[3]);
        QCOMPARE(m_db->isSigning(id), listed[3] == 1);
        QCOMPARE(m_db->unsignedToDoCount(), listed[0] - listed[3]);

        // What Clear Database's question counts.
        QCOMPARE(m_db->unsentSignedCount(), clear[0]);
        QCOMPARE(m_db->toreturnCount(), clear[1]);
        QCOMPARE(m_db->keptCount(), clear[2]);

        // The question of a change of name.
        auto shared = std::shared_ptr<LocalDB>(m_db, [](LocalDB *) {});
        const auto p = components::DeviceChange(m_dir->path(), shared).plan(QStringLiteral("VAN-02"));
        QCOMPARE((QList<int>{p.toDo, p.parked, p.returns}), plan);

        // The stored signature: the customer's on a signing and after, the
        // office's own on a job to do.
        const auto held = m_db->retrieveDocument(id);
        const bool signedHere = state != QLatin1String("to do") && state != QLatin1String("kept") && state != QLatin1String("abandoned");
        QCOMPARE(held->signature()->data, signedHere ? customer : office);
        if (!signedHere) {
            QCOMPARE(held->signatureTime(), downloaded);
            QCOMPARE(held->lat(), job->lat());
        }

        // The office's reassignment answer, then the start of a run.
        QCOMPARE(m_db->deleteQueueItem(job->queueId(), job->db()), removed);
        QCOMPARE(m_db->parkSignedToDo(), startPark[0]);
        QCOMPARE(m_db->statusOf(id), startPark[1]);
    }

    void missingOrDeletedJobIsNone()
    {
        QVERIFY(!m_db->retrieveDocument(1));
        m_db->storeDocument(makeJob(20));
        const int id = workIdOf(*m_db, 20);
        QVERIFY(m_db->retrieveDocument(id));
        m_db->deleteDocument(id);
        QVERIFY(!m_db->retrieveDocument(id));
        QVERIFY(!m_db->retrieveDocument(-5));
    }

    void photosAndNotes()
    {
        m_db->storeDocument(makeJob(30));
        m_db->storeDocument(makeJob(31));
        const int id = workIdOf(*m_db, 30);
        const int other = workIdOf(*m_db, 31);

        QCOMPARE(m_db->getNote(id, LocalDB::CustomerNote), QStringLiteral(""));
        QVERIFY(!m_db->getNote(id, LocalDB::CustomerNote).isNull());
        m_db->addPhoto(id, QByteArray("\xff\xd8jpeg1", 7), 51.25, -1.5, 1700000000123.0);
        m_db->addPhoto(id, QByteArray("\xff\xd8jpeg2", 7), std::nan(""), std::nan(""), 1700000000456.0);
        m_db->addPhoto(other, QByteArray("other"), 1, 2, 3);
        m_db->replaceNote(id, LocalDB::CustomerNote, QStringLiteral("gate code 1234"));
        m_db->replaceNote(id, LocalDB::DriverNote, QStringLiteral("first"));
        m_db->replaceNote(id, LocalDB::DriverNote, QStringLiteral("second"));
        QCOMPARE(m_db->getNote(id, LocalDB::DriverNote), QStringLiteral("second"));
        QCOMPARE(m_db->getNote(id, LocalDB::CustomerNote), QStringLiteral("gate code 1234"));
        m_db->deletePreviousNote(id, LocalDB::CustomerNote);
        m_db->addNote(id, LocalDB::CustomerNote, QStringLiteral("new text"));
        QCOMPARE(m_db->getNote(id, LocalDB::CustomerNote), QStringLiteral("new text"));

        const Job out = m_db->retrieveDocument(id);
        QCOMPARE(out->photos()->length(), 2);
        const auto p1 = out->photos()->getItemAt(0).objectAs<valueObjects::SynchReturnImageVO>();
        const auto p2 = out->photos()->getItemAt(1).objectAs<valueObjects::SynchReturnImageVO>();
        QCOMPARE(p1->photo()->data, QByteArray("\xff\xd8jpeg1", 7));
        QCOMPARE(p1->lat(), QStringLiteral("51.25"));
        QCOMPARE(p1->lng(), QStringLiteral("-1.5"));
        QCOMPARE(p1->photoTime(), 1700000000123.0);
        QCOMPARE(p2->lat(), QStringLiteral("0"));  // taken before any fix: NULL reads as 0
        QCOMPARE(p2->photoTime(), 1700000000456.0);

        QCOMPARE(out->notes()->length(), 2);
        QMap<int, QString> notes;
        for (int i = 0; i < 2; ++i) {
            const auto n = out->notes()->getItemAt(i).objectAs<valueObjects::SynchReturnTextVO>();
            notes.insert(n->noteType(), n->note());
        }
        QCOMPARE(notes, (QMap<int, QString>{{0, QStringLiteral("new text")}, {1, QStringLiteral("second")}}));
        QCOMPARE(m_db->retrieveDocument(other)->photos()->length(), 1);
        QCOMPARE(m_db->retrieveDocument(other)->notes()->length(), 0);
    }

    void noteQueryFailureIsTracedAndThrown()
    {
        {
            SqlFile f(m_db->filePath());
            f.exec(QStringLiteral("DROP TABLE work_notes"));
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^SELECT error: .*work_notes")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^error.message: ")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^error.details: ")));
        QVERIFY_THROWS_EXCEPTION(LocalDBError, m_db->getNote(1, 0));
        QVERIFY_THROWS_EXCEPTION(LocalDBError, m_db->addNote(1, 0, QStringLiteral("x")));
    }

    void signingAndCaptures()
    {
        m_db->storeDocument(makeJob(40, 1, {makeLine(1, QStringLiteral("1")), makeLine(2, QStringLiteral("1"))}));
        const int id = workIdOf(*m_db, 40);
        m_db->updateSignature(id, QByteArray("\x89PNG new", 8), 1700000009999.0, 52.125, 0.5);
        m_db->updateSite(id, QStringLiteral("South Gate"));
        m_db->updateContact(id, QStringLiteral("Bob"));
        Line picked = linesOf(m_db->retrieveDocument(id)).value(1);
        picked->setReg(QStringLiteral("PLANT-77"));
        picked->setSerialNo(QStringLiteral("SER-77"));
        picked->setSinglesId(777);
        picked->setPdesc(QStringLiteral("not written"));
        m_db->updateSingleDetails(picked);
        m_db->updateSite(9999, QStringLiteral("nobody"));  // no such job: nothing

        const Job out = m_db->retrieveDocument(id);
        QCOMPARE(out->signature()->data, QByteArray("\x89PNG new", 8));
        QCOMPARE(out->signatureTime(), 1700000009999.0);
        QCOMPARE(out->lat(), QStringLiteral("52.125"));
        QCOMPARE(out->lng(), QStringLiteral("0.5"));
        QCOMPARE(out->siteName(), QStringLiteral("South Gate"));
        QCOMPARE(out->contactName(), QStringLiteral("Bob"));
        QVERIFY(out->newContactCaptured());  // set at download, never changed
        const QList<Line> lines = linesOf(out);
        QCOMPARE(lines[1]->reg(), QStringLiteral("PLANT-77"));
        QCOMPARE(lines[1]->serialNo(), QStringLiteral("SER-77"));
        QCOMPARE(lines[1]->singlesId(), 777);
        QCOMPARE(lines[1]->pdesc(), QStringLiteral("Item 2"));
        QCOMPARE(lines[0]->reg(), QStringLiteral("REG1"));

        // Signed without a fix: stored as NULL, read as 0, never "NaN".
        m_db->updateSignature(id, QByteArray("s"), 1.0, std::nan(""), std::nan(""));
        QCOMPARE(m_db->retrieveDocument(id)->lat(), QStringLiteral("0"));
    }

    // What the server receives for a stored position: the job read back and
    // written as AMF, as the send writes it.
    void positionsOnTheWire_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("onTheWire");
        QTest::newRow("NULL") << QVariant() << "0";
        QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "";
        QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << "abc";
        QTest::newRow("51.50") << QVariant(QStringLiteral("51.50")) << "51.5";
    }

    void positionsOnTheWire()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, onTheWire);
        QVERIFY(m_db->storeDocument(makeJob(60)));
        const int id = workIdOf(*m_db, 60);
        {
            SqlFile f(m_db->filePath());
            f.exec(QStringLiteral("UPDATE work SET lat = ?, lng = ? WHERE id = ?"), {stored, stored, id});
        }
        amf::registerMessagingAliases();
        HmheadVO::_initRemoteClassAlias();
        const Job out = m_db->retrieveDocument(id);
        amf::Value decoded;
        QVERIFY(amf::decodeAmf3(amf::encodeAmf3(amf::Value(out)), decoded));
        QVERIFY(decoded.isObject());
        for (const char *name : {"lat", "lng"}) {
            const amf::Value v = decoded.objectValue()->member(QLatin1String(name));
            QVERIFY2(v.isString(), name);
            QCOMPARE(v.toString(), onTheWire);
        }
    }

    // The site and contact screen's save: both or neither.
    void siteAndContactAreSavedTogether()
    {
        QVERIFY(m_db->storeDocument(makeJob(61)));
        const int id = workIdOf(*m_db, 61);
        m_db->updateSiteAndContact(id, QStringLiteral("North Yard"), QStringLiteral("Ann"));
        QCOMPARE(m_db->retrieveDocument(id)->siteName(), QStringLiteral("North Yard"));
        QCOMPARE(m_db->retrieveDocument(id)->contactName(), QStringLiteral("Ann"));
        // No site given: the stored site stays.
        m_db->updateSiteAndContact(id, std::nullopt, QStringLiteral("Bea"));
        QCOMPARE(m_db->retrieveDocument(id)->siteName(), QStringLiteral("North Yard"));
        QCOMPARE(m_db->retrieveDocument(id)->contactName(), QStringLiteral("Bea"));
        // The contact cannot be written: the site written before it is undone.
        {
            SqlFile f(m_db->filePath());
            f.exec(QStringLiteral("CREATE TRIGGER no_contact BEFORE UPDATE OF contact_name ON work BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        QVERIFY_THROWS_EXCEPTION(LocalDBError,
                                 m_db->updateSiteAndContact(id, QStringLiteral("South Yard"), QStringLiteral("Cy")));
        QCOMPARE(m_db->retrieveDocument(id)->siteName(), QStringLiteral("North Yard"));
        QCOMPARE(m_db->retrieveDocument(id)->contactName(), QStringLiteral("Bea"));
    }

    void lists()
    {
        QCOMPARE(m_db->toDoList()->length(), 0);
        QCOMPARE(m_db->toSyncList()->length(), 0);
        QCOMPARE(m_db->toReturnList()->length(), 0);

        const QList<std::pair<int, int>> jobs = {{1, 1}, {2, 9}, {3, 2}, {4, -1}, {5, 7}, {6, 1}};
        for (const auto &[head, type] : jobs) {
            auto j = makeJob(head, 1, {makeLine(head, QStringLiteral("1"))});
            j->setDocType(type);
            m_db->storeDocument(j);
        }
        m_db->parkDocument(workIdOf(*m_db, 3));
        m_db->setToReturn(workIdOf(*m_db, 5));
        m_db->deleteDocument(workIdOf(*m_db, 6));
        const int w1 = workIdOf(*m_db, 1);
        m_db->addPhoto(w1, QByteArray("p"), 1, 2, 3);
        m_db->addNote(w1, 1, QStringLiteral("driver"));

        const auto todo = m_db->toDoList();
        QCOMPARE(todo->length(), 3);
        QStringList descriptions;
        for (int i = 0; i < todo->length(); ++i) {
            const auto item = todo->getItemAt(i).objectAs<JobListItem>();
            QVERIFY(item);
            // The item's id is its job's id, found again by the id.
            QCOMPARE(m_db->retrieveDocument(item->workid)->hmheadId(), item->workdoc->hmheadId());
            QCOMPARE(item->workdoc->details()->length(), 1);
            descriptions << item->member(QStringLiteral("docDescription")).toString();
            QCOMPARE(item->member(QStringLiteral("workid")).toNumber(), double(item->workid));
            QVERIFY(item->member(QStringLiteral("workdoc")).objectAs<HmheadVO>() == item->workdoc);
        }
        QCOMPARE(descriptions, (QStringList{QStringLiteral("Delivery"), QStringLiteral("Undefined"), QStringLiteral("Undefined")}));
        const auto first = todo->getItemAt(0).objectAs<JobListItem>();
        QCOMPARE(first->workdoc->photos()->length(), 1);
        QCOMPARE(first->workdoc->notes()->length(), 1);

        const auto sync = m_db->toSyncList();
        QCOMPARE(sync->length(), 1);
        const auto syncItem = sync->getItemAt(0).objectAs<JobListItem>();
        QCOMPARE(syncItem->workdoc->hmheadId(), 3);
        QVERIFY(syncItem->member(QStringLiteral("docDescription")).isUndefined());
        QCOMPARE(workIds(m_db->toReturnList()), QList<int>{workIdOf(*m_db, 5)});

        // A deleted job is in no list, whatever its status.
        const int w3 = workIdOf(*m_db, 3);
        m_db->deleteDocument(w3);
        QCOMPARE(m_db->toSyncList()->length(), 0);
        m_db->setToReturn(w3);
        QCOMPARE(m_db->toReturnList()->length(), 1);
    }

    // The rows of the to-do and sync screens: the same jobs as their whole
    // lists, in the same order and with the same head, but without what only
    // the job's own screens and its send read (document, signature, lines,
    // photos, notes).
    void headsAreTheListsHeads_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("to do") << int(LocalDB::ToDo);
        QTest::newRow("parked") << int(LocalDB::Parked);
    }
    void headsAreTheListsHeads()
    {
        QFETCH(int, status);
        for (int head = 1; head <= 5; ++head) {
            auto j = makeJob(head, 1 + head % 2, {makeLine(head, QStringLiteral("2")), makeLine(head + 10, QStringLiteral("1.5"))});
            j->setDocType(head % 3);
            QVERIFY(m_db->storeDocument(j));
        }
        // Job 2 in the other list, job 4 deleted, the rest in this one.
        for (int head : {1, 2, 3, 5}) {
            if ((head == 2) != (status == LocalDB::Parked))
                m_db->parkDocument(workIdOf(*m_db, head));
        }
        m_db->deleteDocument(workIdOf(*m_db, 4));
        const int w1 = workIdOf(*m_db, 1);
        m_db->addPhoto(w1, QByteArray("p"), 1, 2, 3);
        m_db->addNote(w1, 1, QStringLiteral("driver"));
        m_db->updateSignature(w1, QByteArray("sig"), 1700000000000.0, 52.25, -1.5);

        const bool toDo = status == LocalDB::ToDo;
        const auto whole = toDo ? m_db->toDoList() : m_db->toSyncList();
        const auto heads = toDo ? m_db->toDoHeads() : m_db->toSyncHeads();
        QCOMPARE(workIds(heads), workIds(whole));
        QCOMPARE(heads->length(), 3);
        for (int i = 0; i < heads->length(); ++i) {
            const auto h = heads->getItemAt(i).objectAs<JobListItem>();
            const auto w = whole->getItemAt(i).objectAs<JobListItem>();
            QVERIFY(h && w);
            QCOMPARE(h->member(QStringLiteral("docDescription")).toString(), w->member(QStringLiteral("docDescription")).toString());
            const HmheadVO &a = *h->workdoc;
            const HmheadVO &b = *w->workdoc;
            QCOMPARE(a.queueId(), b.queueId());
            QCOMPARE(a.siteId(), b.siteId());
            QCOMPARE(a.hmheadId(), b.hmheadId());
            QCOMPARE(a.custDepot(), b.custDepot());
            QCOMPARE(a.docType(), b.docType());
            QCOMPARE(a.db(), b.db());
            QCOMPARE(a.signatureTime(), b.signatureTime());
            QCOMPARE(a.newContactCaptured(), b.newContactCaptured());
            for (auto text : {&HmheadVO::custAccount, &HmheadVO::documentRef, &HmheadVO::lat, &HmheadVO::lng,
                              &HmheadVO::contactName, &HmheadVO::contactPhone, &HmheadVO::contactEmail, &HmheadVO::custName,
                              &HmheadVO::custAdd1, &HmheadVO::custAdd2, &HmheadVO::custAdd3, &HmheadVO::custAdd4,
                              &HmheadVO::siteName, &HmheadVO::sitePhone, &HmheadVO::fileName})
                QCOMPARE((a.*text)(), (b.*text)());
            QVERIFY(b.pdf() && b.details() && b.details()->length() == 2);
            QVERIFY(!a.pdf());
            QVERIFY(!a.signature());
            QVERIFY(!a.details());
            QVERIFY(!a.photos());
            QVERIFY(!a.notes());
        }
        // The signed job's position and time come from its row, as listed.
        const auto first = heads->getItemAt(0).objectAs<JobListItem>();
        QCOMPARE(first->workid, w1);
        QCOMPARE(first->workdoc->lat(), QStringLiteral("52.25"));
    }

    void returnsReport_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("jobs");  // which fixture
        QTest::addColumn<QString>("expected");
        const QString head36 = QStringLiteral("====================================");
        const QString tail68 = QStringLiteral("====================================================================");
        QTest::newRow("no jobs") << "VAN-07" << 0
            << QStringLiteral("Mobile Returns For Device: VAN-07\r\n") + head36 + QStringLiteral("\r\n\r\n\n") + tail68 + QStringLiteral("\r\nEnd Of List");
        QTest::newRow("one job two lines") << "VAN-07" << 1
            << QStringLiteral("Mobile Returns For Device: VAN-07\r\n") + head36 + QStringLiteral("\r\n"
               "\r\nCustomer: Acme Ltd (ACM01) Site: Depot Road\r\n"
               "\r\n\t2 x Mixer (MX1) Serial No: SN-9 \t\t\tContract No: 555\r\n"
               "\r\n\t1.5 x Cones (CN) Serial No: null \t\t\tContract No: 556\r\n"
               "\r\n\n") + tail68 + QStringLiteral("\r\nEnd Of List");
        QTest::newRow("null names") << QString() << 2
            << QStringLiteral("Mobile Returns For Device: null\r\n") + head36 + QStringLiteral("\r\n"
               "\r\nCustomer: null (null) Site: null\r\n"
               "\r\n\tnull x null (null) Serial No: null \t\t\tContract No: 0\r\n"
               "\r\n\n") + tail68 + QStringLiteral("\r\nEnd Of List");
        QTest::newRow("job without lines") << "D1" << 3
            << QStringLiteral("Mobile Returns For Device: D1\r\n") + head36 + QStringLiteral("\r\n"
               "\r\nCustomer: Acme Ltd (ACM01) Site: Depot Road\r\n"
               "\r\n\n") + tail68 + QStringLiteral("\r\nEnd Of List");
    }

    void returnsReport()
    {
        QFETCH(QString, device);
        QFETCH(int, jobs);
        QFETCH(QString, expected);

        auto acme = [](int head) {
            auto j = makeJob(head, 2);
            j->setCustName(QStringLiteral("Acme Ltd"));
            j->setCustAccount(QStringLiteral("ACM01"));
            j->setSiteName(QStringLiteral("Depot Road"));
            return j;
        };
        if (jobs == 1) {
            auto l1 = std::make_shared<HmdetailVO>();
            l1->setQty(QStringLiteral("2"));
            l1->setPdesc(QStringLiteral("Mixer"));
            l1->setPlantCode(QStringLiteral("MX1"));
            l1->setSerialNo(QStringLiteral("SN-9"));
            l1->setContract(555);
            auto l2 = std::make_shared<HmdetailVO>();
            l2->setQty(QStringLiteral("1.50"));
            l2->setPdesc(QStringLiteral("Cones"));
            l2->setPlantCode(QStringLiteral("CN"));
            l2->setContract(556);
            auto j = acme(60);
            j->setDetails(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(l1), amf::Value(l2)})));
            m_db->storeDocument(j);
        } else if (jobs == 2) {
            auto j = std::make_shared<HmheadVO>();
            j->setHmheadId(60);
            j->setDetails(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(std::make_shared<HmdetailVO>())})));
            m_db->storeDocument(j);
        } else if (jobs == 3) {
            m_db->storeDocument(acme(60));
        }
        // Never reported: a job not to return, and a deleted job to return.
        m_db->storeDocument(acme(61));
        m_db->storeDocument(acme(62));
        m_db->setToReturn(workIdOf(*m_db, 62));
        m_db->deleteDocument(workIdOf(*m_db, 62));

        QList<LocalDB::JobRef> reported;
        if (jobs)
            m_db->setToReturn(workIdOf(*m_db, 60));
        const auto offload = m_db->returnsList(device, &reported);
        QCOMPARE(offload->emailString(), expected);
        QVERIFY(offload->queueIds());
        QCOMPARE(offload->queueIds()->length(), jobs ? 1 : 0);
        QCOMPARE(reported.size(), jobs ? 1 : 0);
        if (jobs) {
            const auto qid = offload->queueIds()->getItemAt(0).objectAs<valueObjects::QueueIdVO>();
            QCOMPARE(qid->id(), jobs == 2 ? 0 : 10060);
            QCOMPARE(qid->db(), jobs == 2 ? 0 : 2);
            QCOMPARE(reported.first().workId, workIdOf(*m_db, 60));
            QCOMPARE(reported.first().key, LocalDB::keyOf(*m_db->retrieveDocument(workIdOf(*m_db, 60))));
        }
        QCOMPARE(m_db->returnsList(device)->emailString(), expected);  // no id list wanted
    }

    // The returns screen completes the jobs of the report it sent, not a
    // job that became due while the report was on its way.
    void completingTheSentReport()
    {
        m_db->storeDocument(makeJob(70));
        m_db->storeDocument(makeJob(71));
        m_db->setToReturn(workIdOf(*m_db, 70));
        QList<LocalDB::JobRef> reported;
        m_db->returnsList(QStringLiteral("V"), &reported);
        m_db->setToReturn(workIdOf(*m_db, 71));
        m_db->completeReturns(reported);
        QCOMPARE(workIds(m_db->toReturnList()), QList<int>{workIdOf(*m_db, 71)});
        QCOMPARE(m_db->toreturnCount(), 1);
    }

    void gpsPoints()
    {
        QVERIFY(m_db->get_tracking_data().isEmpty());
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        m_db->track_location(53.5, -2.25);
        m_db->track_location(0.1 + 0.2, 1e-7);
        const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
        const auto points = m_db->get_tracking_data();
        QCOMPARE(points.size(), 2);
        QCOMPARE(points[0]->lat(), QStringLiteral("53.5"));
        QCOMPARE(points[0]->lng(), QStringLiteral("-2.25"));
        QCOMPARE(points[1]->lat(), QStringLiteral("0.30000000000000004"));
        QCOMPARE(points[1]->lng(), QStringLiteral("1e-7"));
        QCOMPARE(points[0]->device_id(), 0);
        QVERIFY(points[0]->tracking_timestamp() >= double(t0) && points[0]->tracking_timestamp() <= double(t1));
        QVERIFY(points[0]->id() != points[1]->id());
        m_db->delete_tracking(points[0]->id());
        const auto left = m_db->get_tracking_data();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0]->id(), points[1]->id());
    }

    // A download's store: a job not held is stored, one already held is
    // reported again whatever its status (a parked one too), so its pick is
    // made good.
    // The statements it keeps between jobs hold nothing open: the tables can
    // be dropped and rebuilt under them, and they work on the new tables.
    void downloadStoreAcrossARebuild()
    {
        components::LocalDBJobStore store(std::shared_ptr<LocalDB>(m_db, [](LocalDB *) {}));
        auto headsOf = [](const QList<Job> &jobs) {
            QList<int> heads;
            for (const Job &j : jobs)
                heads << j->hmheadId();
            return heads;
        };
        const auto line = [](int n) { return makeLine(n, QStringLiteral("1")); };
        auto first = store.storeDownload({makeJob(1, 1, {line(1)}), makeJob(2, 1, {line(2), line(3)})});
        QCOMPARE(headsOf(first.stored), (QList<int>{1, 2}));
        QVERIFY(first.held.isEmpty());
        m_db->parkDocument(workIdOf(*m_db, 2));

        auto again = store.storeDownload({makeJob(1, 1, {line(1)}), makeJob(2, 1, {line(2)}), makeJob(3, 1, {line(4)})});
        QCOMPARE(headsOf(again.stored), (QList<int>{3}));
        QCOMPARE(headsOf(again.held), (QList<int>{1, 2}));

        m_db->scrubLocalDatabase();
        QCOMPARE(QFileInfo(m_db->filePath() + QStringLiteral("-wal")).size(), 0);
        auto afterScrub = store.storeDownload({makeJob(2, 1, {line(2), line(3)})});
        QCOMPARE(headsOf(afterScrub.stored), (QList<int>{2}));
        const Job back = m_db->retrieveDocument(workIdOf(*m_db, 2));
        QVERIFY(back && back->details());
        QCOMPARE(back->details()->length(), 2);
        QCOMPARE(m_db->todoCount(), 1);
    }

    // Several objects on one file see one another's writes.
    void twoObjectsShareTheFile()
    {
        LocalDB other(m_dir->path());
        QVERIFY(m_db->storeDocument(makeJob(80)));
        QVERIFY(!other.storeDocument(makeJob(80)));
        QCOMPARE(other.todoCount(), 1);
        other.parkDocument(workIdOf(other, 80));
        QCOMPARE(m_db->tosyncCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLocalDB)
#include "tst_localdb.moc"
