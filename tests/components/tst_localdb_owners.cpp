// Whose each job is, through changes of name and of office: every job row has
// its owner, and every mark of what the device asked about a job (a returns
// report, an item booking, a send the device could not record) is read,
// written and dropped for that owner only, however much the other owner
// does meanwhile. The changes run through DeviceChange, as Settings runs
// them, on a real job database.

#include <QtTest>

#include "components/DeviceChange.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "localdb_fixture.h"
#include "amf/ArrayCollection.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"

#include <QTemporaryDir>

using components::DeviceChange;
using components::JobListItem;
using components::LocalConfigDB;
using components::LocalDB;
using components::LocalDBError;
using Mark = LocalDB::ReportMark;

namespace {

using Job = std::shared_ptr<valueObjects::HmheadVO>;

Job makeJob(int head, int queueId)
{
    auto line = std::make_shared<valueObjects::HmdetailVO>();
    line->setHmdetailId(700 + head);
    line->setPdesc(QStringLiteral("Breaker %1").arg(head));
    line->setQty(QStringLiteral("1"));
    line->setPlantCode(QStringLiteral("BRK"));
    auto j = std::make_shared<valueObjects::HmheadVO>();
    j->setHmheadId(head);
    j->setDb(1);
    j->setQueueId(queueId);
    j->setDocType(1);
    j->setDocumentRef(QStringLiteral("DOC-%1").arg(head));
    j->setCustName(QStringLiteral("Customer %1").arg(head));
    j->setDetails(amf::Value(amf::ArrayCollection::make({amf::Value(line)})));
    return j;
}

QList<qint32> workIdsOf(const std::shared_ptr<amf::ArrayCollection> &list)
{
    QList<qint32> ids;
    for (const amf::Value &v : list->source()->dense)
        ids.append(v.objectAs<JobListItem>()->workid);
    return ids;
}

// One device's stored identity and its job database, changed as Settings
// changes them.
struct Device {
    QTemporaryDir dir;
    std::shared_ptr<LocalDB> db;

    Device()
    {
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        db = std::make_shared<LocalDB>(dir.path());
        LocalConfigDB config(dir.path());
        config.setDeviceName(QStringLiteral("VAN-01"));
        config.setDeviceId(11);
        config.setAppserverAddress(QStringLiteral("office-a"));
        config.setAppserverPort(QStringLiteral("8080"));
        if (!config.saveConfig())
            qFatal("cannot save the identity");
        // As the session does when it opens the job database.
        DeviceChange(dir.path(), db).settle();
    }

    void rename(const QString &to)
    {
        DeviceChange change(dir.path(), db);
        QString error;
        const bool ok = change.commit(to, [&](QString *) {
            LocalConfigDB config(dir.path());
            config.setDeviceName(to);
            return config.saveConfig();
        }, &error);
        QVERIFY2(ok, qPrintable(error));
    }

    void moveTo(const QString &address)
    {
        DeviceChange change(dir.path(), db);
        QString error;
        const bool ok = change.commitServer(address, QStringLiteral("8080"), [&](QString *) {
            LocalConfigDB config(dir.path());
            config.setAppserverAddress(address);
            config.setAppserverPort(QStringLiteral("8080"));
            return config.saveConfig();
        }, &error);
        QVERIFY2(ok, qPrintable(error));
    }

    qint32 store(const Job &job)
    {
        if (db->tryStoreDocument(job) != LocalDB::StoreOutcome::Stored)
            return -1;
        for (qint32 id : workIdsOf(db->toDoHeads()))
            if (db->keyOf(id) == LocalDB::keyOf(*job))
                return id;
        return -1;
    }

    qint32 lineOf(qint32 workId)
    {
        const auto job = db->retrieveDocument(workId);
        return job->details()->getItemAt(0).objectAs<valueObjects::HmdetailVO>()->id();
    }

    LocalDB::JobRef ref(qint32 workId) { return LocalDB::JobRef{workId, *db->keyOf(workId)}; }

    void sign(qint32 workId) { db->updateSignature(workId, QByteArray("\x89PNG customer", 13), 1.7e12, 51.0, -1.0); }
};

} // namespace

class TestLocalDBOwners : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QSql"))); }

    // {what VAN-01 at office A leaves open} x {a rename and back, a server
    // change and back}, the other owner doing its own work of every kind in
    // between: on return, VAN-01 finds each mark as it left it, and the
    // other owner's work changed none of it.
    void marksStayWithTheirOwner_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<bool>("serverChange");
        // What the lists, the returns screen and Sync read on return.
        QTest::addColumn<int>("dueMark");  // reportMarkOfDue, -1 for none
        QTest::addColumn<int>("due");       // toreturnCount
        QTest::addColumn<int>("reported");  // jobs a new report names
        QTest::addColumn<int>("bookings");
        QTest::addColumn<int>("signings");
        QTest::addColumn<int>("sync");      // tosyncCount, the sync list
        QTest::addColumn<int>("unsent");    // unsentSignedCount: Sync, the rename's plan, Clear
        QTest::addColumn<int>("unrecorded");
        for (bool server : {false, true}) {
            const char *change = server ? "server change and back" : "rename and back";
            QTest::addRow("report in doubt, %s", change) << "report in doubt" << server << int(Mark::InDoubt) << 1 << 1 << 0 << 0 << 0 << 0 << 0;
            QTest::addRow("report the office has had, %s", change) << "report had" << server << int(Mark::Had) << 0 << 0 << 0 << 0 << 0 << 0 << 0;
            QTest::addRow("booking in doubt, %s", change) << "booking in doubt" << server << -1 << 0 << 0 << 1 << 0 << 0 << 0 << 0;
            QTest::addRow("signing, %s", change) << "signing" << server << -1 << 0 << 0 << 0 << 1 << 0 << 1 << 0;
            QTest::addRow("parked job, %s", change) << "parked" << server << -1 << 0 << 0 << 0 << 0 << 1 << 1 << 0;
            QTest::addRow("unrecorded send, %s", change) << "unrecorded send" << server << -1 << 0 << 0 << 0 << 0 << 0 << 0 << 1;
        }
    }
    void marksStayWithTheirOwner()
    {
        QFETCH(QString, work);
        QFETCH(bool, serverChange);
        QFETCH(int, dueMark);
        QFETCH(int, due);
        QFETCH(int, reported);
        QFETCH(int, bookings);
        QFETCH(int, signings);
        QFETCH(int, sync);
        QFETCH(int, unsent);
        QFETCH(int, unrecorded);
        Device d;
        LocalDB &db = *d.db;

        // VAN-01 at office A leaves its job open.
        const qint32 mine = d.store(makeJob(1, 501));
        QVERIFY(mine > 0);
        const qint32 myLine = d.lineOf(mine);
        const auto myBooking = LocalDB::ItemBooking{*db.keyOf(mine), myLine, QStringLiteral("REG-1"), QStringLiteral("SN-1"), 61};
        if (work.startsWith(QLatin1String("report"))) {
            d.sign(mine);
            QVERIFY(db.parkDocument(mine));
            QVERIFY(db.setSentStatus(mine, *db.keyOf(mine), LocalDB::ToReturn));
            db.markReport({d.ref(mine)}, Mark::Out);
            db.markReport({d.ref(mine)}, work == QLatin1String("report had") ? Mark::Had : Mark::InDoubt);
        } else if (work == QLatin1String("booking in doubt")) {
            db.addItemBooking(myBooking);
        } else {
            d.sign(mine);
            if (work != QLatin1String("signing"))
                QVERIFY(db.parkDocument(mine));
            if (work == QLatin1String("unrecorded send"))
                QVERIFY(db.markSentUnrecorded(mine, *db.keyOf(mine), LocalDB::Complete));
        }

        // The other owner: VAN-02 at office A, or VAN-01 at office B, whose
        // office gives it a job of the very same key.
        if (serverChange)
            d.moveTo(QStringLiteral("office-b"));
        else
            d.rename(QStringLiteral("VAN-02"));
        QVERIFY(db.keptFor(mine) == QStringLiteral("VAN-01"));
        const int otherHead = serverChange ? 1 : 2;
        const int otherQueue = serverChange ? 501 : 502;
        const qint32 returned = d.store(makeJob(otherHead, otherQueue));
        QVERIFY2(returned > 0, "the other owner's job is its own, whatever the first owner holds");
        const qint32 sent = d.store(makeJob(otherHead + 10, otherQueue + 10));
        // None of VAN-01's marks is the other owner's.
        QVERIFY(!db.reportMarkOfDue());
        QCOMPARE(db.itemBookingCount(), 0);
        QVERIFY(!db.itemBooking(mine, myLine));
        QCOMPARE(db.unsentSignedCount(), 0);
        QCOMPARE(db.sentUnrecordedCount(), 0);
        QVERIFY(db.signedToDoIds().isEmpty());
        QCOMPARE(db.parkSignedToDo(), 0);  // the start of a run of the other owner
        // Nor can the other owner write or drop them.
        QVERIFY_THROWS_EXCEPTION(LocalDBError, db.addItemBooking(myBooking));
        db.removeItemBooking(myBooking.key, myLine);
        db.markReport({d.ref(mine)}, Mark::Failed);
        // Its own day: a returns report delivered, a booking settled, a
        // send the device recorded only later.
        d.sign(returned);
        QVERIFY(db.parkDocument(returned));
        QVERIFY(db.setSentStatus(returned, *db.keyOf(returned), LocalDB::ToReturn));
        QList<LocalDB::JobRef> report;
        QCOMPARE(db.returnsList(QStringLiteral("other"), &report)->queueIds()->length(), 1);
        db.markReport(report, Mark::Out);
        db.completeReported(report);
        const qint32 otherLine = d.lineOf(sent);
        db.addItemBooking({*db.keyOf(sent), otherLine, QStringLiteral("REG-9"), QStringLiteral("SN-9"), 69});
        QCOMPARE(db.itemBookingCount(), 1);
        db.removeItemBooking(*db.keyOf(sent), otherLine);
        d.sign(sent);
        QVERIFY(db.parkDocument(sent));
        QVERIFY(db.markSentUnrecorded(sent, *db.keyOf(sent), LocalDB::Complete));
        QCOMPARE(db.sentUnrecordedCount(), 1);
        QCOMPARE(db.recordSent(), 1);
        QCOMPARE(db.statusOf(sent), qint32(LocalDB::Complete));
        QCOMPARE(db.tosyncCount(), 0);

        // Back to VAN-01 at office A.
        if (serverChange)
            d.moveTo(QStringLiteral("office-a"));
        else
            d.rename(QStringLiteral("VAN-01"));
        QVERIFY(db.keptFor(mine).isNull());
        QCOMPARE(db.keptFor(returned), serverChange ? QStringLiteral("VAN-01") : QStringLiteral("VAN-02"));

        QCOMPARE(db.sentUnrecordedCount(), unrecorded);
        const auto mark = db.reportMarkOfDue();
        QCOMPARE(mark ? int(*mark) : -1, dueMark);
        QList<LocalDB::JobRef> again;
        db.returnsList(QStringLiteral("VAN-01"), &again, db.dueMarked(Mark::Had));
        QCOMPARE(int(again.size()), reported);
        // The first count writes what the office has had: the send's status,
        // the return's completion.
        QCOMPARE(db.toreturnCount(), due);
        if (work == QLatin1String("report had"))
            QCOMPARE(db.statusOf(mine), qint32(LocalDB::Complete));
        QCOMPARE(db.itemBookingCount(), bookings);
        if (bookings > 0) {
            const auto booking = db.itemBooking(mine, myLine);
            QVERIFY(booking);
            QCOMPARE(booking->reg, QStringLiteral("REG-1"));
        }
        QCOMPARE(db.signingCount(), signings);
        QCOMPARE(db.tosyncCount(), sync);
        QCOMPARE(workIdsOf(db.toSyncHeads()), sync ? QList<qint32>{mine} : QList<qint32>{});
        QCOMPARE(db.unsentSignedCount(), unsent);
        QCOMPARE(db.sentUnrecordedCount(), 0);
        // The other owner's jobs are on none of VAN-01's lists.
        for (const auto &list : {db.toDoHeads(), db.toSyncHeads(), db.toReturnList()})
            QVERIFY(!workIdsOf(list).contains(returned) && !workIdsOf(list).contains(sent));
        const auto plan = DeviceChange(d.dir.path(), d.db).plan(QStringLiteral("VAN-03"));
        QCOMPARE(plan.parked, unsent);
        // A send the office has taken was recorded, never to be sent again.
        QCOMPARE(db.recordSent(), 0);
        if (unrecorded > 0)
            QCOMPARE(db.statusOf(mine), qint32(LocalDB::Complete));
    }

    // Office A's delivered job hides nothing of office B's: B giving a job
    // with the same key after a server change is stored and on B's list,
    // and A's job stays A's, held for A once the device is back there.
    void finishedJobOfAnotherOfficeHidesNothing()
    {
        Device d;
        LocalDB &db = *d.db;
        const Job job = makeJob(7, 907);
        const qint32 a = d.store(job);
        QVERIFY(a > 0);
        d.sign(a);
        QVERIFY(db.parkDocument(a));
        QVERIFY(db.setSentStatus(a, *db.keyOf(a), LocalDB::Complete));

        d.moveTo(QStringLiteral("office-b"));
        QVERIFY(!db.documentExists(job));
        QCOMPARE(db.tryStoreDocument(job), LocalDB::StoreOutcome::Stored);
        const QList<qint32> onB = workIdsOf(db.toDoHeads());
        QCOMPARE(onB.size(), 1);
        QVERIFY(onB.first() != a);
        QCOMPARE(db.tryStoreDocument(job), LocalDB::StoreOutcome::Held);
        QCOMPARE(db.keptFor(a), QStringLiteral("VAN-01"));
        QCOMPARE(db.statusOf(a), qint32(LocalDB::Complete));
        SqlFile f(db.filePath());
        QCOMPARE(f.scalar(QStringLiteral("SELECT office from job_owner where work_id = ?"), {a}).toString(), QStringLiteral("office-a:8080"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT office from job_owner where work_id = ?"), {onB.first()}).toString(),
                 QStringLiteral("office-b:8080"));

        d.moveTo(QStringLiteral("office-a"));
        QVERIFY(db.documentExists(job));  // A's delivered job is held for A
        QCOMPARE(db.tryStoreDocument(job), LocalDB::StoreOutcome::Held);
        QCOMPARE(db.todoCount(), 0);
        QCOMPARE(db.keptFor(onB.first()), QStringLiteral("VAN-01"));
        QCOMPARE(db.keptCount(), 1);
    }

    // An owner that names no office is refused: nothing is kept, brought
    // back or recorded for it, and no office reads as "any".
    void anOfficeThatNamesNothingIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("office");
        QTest::newRow("empty office") << "VAN-01" << "";
        QTest::newRow("blank office") << "VAN-01" << "  ";
        QTest::newRow("no name") << "" << "office-a:8080";
    }
    void anOfficeThatNamesNothingIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, office);
        Device d;
        LocalDB &db = *d.db;
        const qint32 mine = d.store(makeJob(1, 501));
        d.moveTo(QStringLiteral("office-b"));
        const auto before = db.listsOwner();
        QVERIFY_THROWS_EXCEPTION(LocalDBError, db.keepFor(name, office));
        QVERIFY_THROWS_EXCEPTION(LocalDBError, db.restoreFor(name, office));
        QVERIFY_THROWS_EXCEPTION(LocalDBError, db.setListsOwner({name, office}));
        QVERIFY(db.listsOwner() == before);
        QCOMPARE(db.keptFor(mine), QStringLiteral("VAN-01"));
        QCOMPARE(db.statusOf(mine), qint32(LocalDB::SetAside));
        QCOMPARE(db.todoCount(), 0);
        // Office B is neither asked about office A's queue entries nor moves
        // their jobs.
        QCOMPARE(db.setAsideHeads()->length(), 0);
        QCOMPARE(db.restoreSetAside(501, 1), 0);
        QCOMPARE(db.keptFor(mine), QStringLiteral("VAN-01"));
    }

    // Clear's question: what goes with the file, each by what it is.
    void whatClearDrops()
    {
        Device d;
        LocalDB &db = *d.db;
        const qint32 booked = d.store(makeJob(1, 501));
        db.addItemBooking({*db.keyOf(booked), d.lineOf(booked), QStringLiteral("REG-1"), QString(), 61});
        const qint32 unsentId = d.store(makeJob(2, 502));
        d.sign(unsentId);
        const qint32 taken = d.store(makeJob(3, 503));
        d.sign(taken);
        QVERIFY(db.parkDocument(taken));
        QVERIFY(db.markSentUnrecorded(taken, *db.keyOf(taken), LocalDB::Complete));
        d.rename(QStringLiteral("VAN-02"));
        QVERIFY(d.store(makeJob(4, 504)) > 0);
        d.moveTo(QStringLiteral("office-b"));
        const qint32 onB = d.store(makeJob(5, 505));
        d.sign(onB);
        QVERIFY(db.parkDocument(onB));

        const auto loss = db.clearLoss();
        QCOMPARE(loss.unsentSigned, 1);
        QCOMPARE(loss.returns, 0);
        QCOMPARE(loss.keptForName, 0);
        // VAN-01's to-do and signing and VAN-02's to-do, all at office A; the
        // send office A has taken is no loss.
        QCOMPARE(loss.keptForOffice, 3);
        QCOMPARE(loss.bookingsInDoubt, 1);

        d.moveTo(QStringLiteral("office-a"));
        const auto back = db.clearLoss();
        QCOMPARE(back.keptForName, 2);  // VAN-01's jobs, at this office
        QCOMPARE(back.keptForOffice, 1);
        QCOMPARE(back.bookingsInDoubt, 1);
    }
};

QTEST_GUILESS_MAIN(TestLocalDBOwners)
#include "tst_localdb_owners.moc"
