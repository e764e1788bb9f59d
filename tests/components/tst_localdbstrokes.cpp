// The strokes kept with a signature, through the job database: shown only
// to the very job they were kept for while its signing is withdrawn, under
// the owner that kept them, and gone with the job.

#include <QtTest>

#include "components/LocalDB.h"
#include "localdb_fixture.h"
#include "valueObjects/HmheadVO.h"

#include <QTemporaryDir>

#include <cmath>

using components::LocalDB;
using valueObjects::HmheadVO;

namespace {

const QString Office = QStringLiteral("127.0.0.1:8400");
const QString OtherOffice = QStringLiteral("10.0.0.9:8400");

std::shared_ptr<HmheadVO> makeJob(int headId)
{
    auto j = std::make_shared<HmheadVO>();
    j->setHmheadId(headId);
    j->setQueueId(100 + headId);
    j->setDb(1);
    j->setDocType(1);
    j->setCustName(QStringLiteral("Customer %1").arg(headId));
    j->setLat(QStringLiteral("51.5"));
    j->setLng(QStringLiteral("-0.1"));
    return j;
}

LocalDB::KeptStrokes strokes()
{
    return {{QStringLiteral("M 20 30 L 60 40"), QStringLiteral("M 100 100 L 120 110.5")}, {1000.0, 52.5, -1.25}};
}

} // namespace

class TestLocalDBStrokes : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDB> m_db;
    qint32 m_job = 0;

    int rows() { return SqlFile(m_db->filePath()).scalar(QStringLiteral("SELECT count(*) FROM work_strokes")).toInt(); }
    // OK on the pad: the signature and its strokes in one transaction.
    void confirm(qint32 workId)
    {
        m_db->inTransaction([&] {
            m_db->updateSignature(workId, QByteArray("png"), 1000, 52.5, -1.25);
            m_db->keepStrokes(workId, strokes());
        });
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QString::fromLatin1(LocalDB::FileName)));
        m_db = std::make_unique<LocalDB>(m_dir.path());
        m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
        QVERIFY(m_db->storeDocument(makeJob(1)));
        QVERIFY(m_db->storeDocument(makeJob(2)));
        m_job = m_db->toDoList()->getItemAt(0).objectAs<components::JobListItem>()->workid;
        confirm(m_job);
    }
    void cleanup() { m_db.reset(); }

    // Kept by OK, shown once the signing is withdrawn, with the stamp of
    // their last point; never while the job is a signing, never to
    // another job.
    void shownOnlyToTheirJobWithdrawn()
    {
        QVERIFY(!m_db->unconfirmedStrokes(m_job));
        QVERIFY(m_db->withdrawSigning(m_job));
        const auto kept = m_db->unconfirmedStrokes(m_job);
        QVERIFY(kept);
        QCOMPARE(kept->paths, strokes().paths);
        QCOMPARE(kept->stamp.time, 1000.0);
        QCOMPARE(kept->stamp.lat, 52.5);
        QCOMPARE(kept->stamp.lng, -1.25);
        const qint32 other = m_db->toDoList()->getItemAt(1).objectAs<components::JobListItem>()->workid;
        QVERIFY(!m_db->unconfirmedStrokes(other));
        // Kept, the job is counted and parked as any job to do, never as signed.
        QCOMPARE(m_db->signingCount(), 0);
        QCOMPARE(m_db->unsignedToDoCount(), 2);
        QCOMPARE(m_db->parkSignedToDo(), 0);
    }

    // A stamp never taken (no position source) comes back unknown, not 0.
    void unknownStampStaysUnknown()
    {
        QVERIFY(m_db->withdrawSigning(m_job));
        m_db->keepStrokes(m_job, {{QStringLiteral("M 1 2 L 3 4")}, {}});
        const auto kept = m_db->unconfirmedStrokes(m_job);
        QVERIFY(kept);
        QVERIFY(std::isnan(kept->stamp.time) && std::isnan(kept->stamp.lat) && std::isnan(kept->stamp.lng));
    }

    // What takes the strokes, or keeps them from a pad, once the signing is
    // withdrawn.
    void whatBecomesOfThem_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("shown");  // on the job's pad afterwards
        QTest::addColumn<int>("kept");    // rows left in the table
        QTest::newRow("Back from the pad") << "drop" << false << 0;
        QTest::newRow("the office takes the job back") << "removed" << false << 0;
        QTest::newRow("Clear Database") << "clear" << false << 0;
        QTest::newRow("kept for another name") << "renamed" << false << 1;
        QTest::newRow("lists at another office") << "otherOffice" << false << 1;
        QTest::newRow("kept for another name, the name back") << "renamedBack" << true << 1;
        QTest::newRow("set aside, given to the new name") << "givenOver" << false << 1;
        QTest::newRow("another owner's Back drops nothing") << "otherDrops" << false << 1;
    }
    void whatBecomesOfThem()
    {
        QFETCH(QString, what);
        QFETCH(bool, shown);
        QFETCH(int, kept);
        QVERIFY(m_db->withdrawSigning(m_job));
        if (what == QLatin1String("drop")) {
            m_db->dropStrokes(m_job);
        } else if (what == QLatin1String("removed")) {
            QCOMPARE(m_db->deleteQueueItem(101, 1), 1);
        } else if (what == QLatin1String("clear")) {
            m_db->scrubLocalDatabase();
            m_db->setListsOwner({QStringLiteral("VAN-01"), Office});
            QVERIFY(m_db->storeDocument(makeJob(7)));
            // The new job takes the old one's work id.
            QCOMPARE(m_db->toDoList()->getItemAt(0).objectAs<components::JobListItem>()->workid, m_job);
        } else if (what == QLatin1String("renamed") || what == QLatin1String("renamedBack") || what == QLatin1String("otherDrops")) {
            m_db->keepFor(QStringLiteral("VAN-01"), Office);
            m_db->setListsOwner({QStringLiteral("VAN-02"), Office});
            if (what == QLatin1String("otherDrops"))
                m_db->dropStrokes(m_job);
            if (what == QLatin1String("renamedBack"))
                QCOMPARE(m_db->restoreFor(QStringLiteral("VAN-01"), Office), 2);
        } else if (what == QLatin1String("otherOffice")) {
            m_db->keepFor(QStringLiteral("VAN-01"), Office);
            m_db->setListsOwner({QStringLiteral("VAN-01"), OtherOffice});
        } else if (what == QLatin1String("givenOver")) {
            m_db->keepFor(QStringLiteral("VAN-01"), Office);
            m_db->setListsOwner({QStringLiteral("VAN-02"), Office});
            QCOMPARE(m_db->restoreSetAside(101, 1), 1);
            QCOMPARE(m_db->statusOf(m_job), qint32(LocalDB::ToDo));
            QVERIFY(m_db->keptFor(m_job).isNull());
        }
        QCOMPARE(bool(m_db->unconfirmedStrokes(m_job)), shown);
        QCOMPARE(rows(), kept);
    }

    // OK refused by the job database keeps no strokes either: all or none.
    void refusedOkKeepsNothing()
    {
        QVERIFY(m_db->withdrawSigning(m_job));
        m_db->dropStrokes(m_job);
        QCOMPARE(m_db->deleteQueueItem(101, 1), 1);
        QVERIFY_THROWS_EXCEPTION(components::LocalDBError, confirm(m_job));
        QCOMPARE(rows(), 0);
    }
};

QTEST_MAIN(TestLocalDBStrokes)
#include "tst_localdbstrokes.moc"
