// The sync list, the returns screen and the work schedule on the whole app
// with a server answered by hand: a Sync All run against scripted answers
// (refusals go on, a time-out or fault ends the run, the screen closes only
// on a clean run: every job taken and recorded; a refusal is named and its
// job stays listed), Sync All only with a row to send,
// single sends, one send at a time, a
// run after Back that sends no more, a new run that never resends an
// accepted job; Offload enabled only by a timely greeting with rows, off
// while a report is out, completing exactly the reported jobs (not a newer
// job that took a reported id after the job database was cleared), each
// outcome's text and the next report's jobs (never the jobs the office has
// had), and completing after Back without navigating; the work
// schedule's download with Back always usable.

#include "support/ScreenHarness.h"
#include "support/JobStatus.h"
#include "support/StorageFaults.h"

#include "components/CallSlot.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/RunMode.h"
#include "components/SyncRun.h"
#include "components/Tracking.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "views/ActualReturns.h"
#include "views/GetWork.h"
#include "views/Screens.h"
#include "views/SyncList.h"
#include "views/kit/KitImages.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

using components::JobSender;
using components::Offload;
using components::SyncRun;
using views::ActualReturns;
using views::SyncList;

namespace {

const QString Greet = QStringLiteral("greet");

} // namespace

class TestSyncReturns : public QObject {
    Q_OBJECT

    // Stores jobs of these document types with the given status; their
    // work ids in order.
    QList<qint32> addJobs(ScreenHarness &h, const QList<int> &docTypes, int status, int firstQueueId = 1)
    {
        auto db = h.session->localDB();
        QList<qint32> ids;
        int queueId = firstQueueId;
        for (int type : docTypes) {
            auto job = testjobs::job(queueId++, type);
            job->setCustAdd1(QStringLiteral("1 High Street"));
            if (!db->storeDocument(job))
                return {};
            qint32 id = -1;
            const auto todo = db->toDoList();
            for (const amf::Value &v : todo->source()->dense)
                if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == job->queueId())
                    id = item->workid;
            if (status >= 1)
                db->parkDocument(id);
            if (status == 3)
                db->setToReturn(id);
            ids.append(id);
        }
        return ids;
    }
    SyncList *pushSync(ScreenHarness &h) { return h.push<SyncList>(views::syncListScreen(*h.session), QStringLiteral("SyncList")); }
    ActualReturns *pushReturns(ScreenHarness &h)
    {
        return h.push<ActualReturns>(views::returnsScreen(*h.session), QStringLiteral("ActualReturns"));
    }
    qint32 statusOf(ScreenHarness &h, qint32 workId) { return testjobs::status(*h.session->localDB(), workId); }
    QString info(ScreenHarness &h) { return h.find<QLabel>(QStringLiteral("lblInfo"))->text(); }
    int sends(ScreenHarness &h) { return h.fakeServer->operations().count(QStringLiteral("syncHireMovement")); }
    // The work id of the job in the latest send.
    qint32 lastSentQueueId(ScreenHarness &h)
    {
        for (auto i = h.fakeServer->calls.size() - 1; i >= 0; --i)
            if (h.fakeServer->calls[i].operation == QLatin1String("syncHireMovement"))
                return h.fakeServer->calls[i].args.value(0).objectAs<valueObjects::HmheadVO>()->queueId();
        return -1;
    }
    // Answers the waiting send, or lets its wait pass.
    void answerSend(ScreenHarness &h, const QString &a)
    {
        if (a == QLatin1String("wait20"))
            h.fire(SyncRun::SendWaitMs);
        else if (a == QLatin1String("fault"))
            QVERIFY(h.fakeServer->failTo(QStringLiteral("syncHireMovement")));
        else if (a == QLatin1String("one"))
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(1)));
        else
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(a == QLatin1String("true"))));
    }
    // Answers the screen's connectivity check: the greeting, another text,
    // tracking's true, a fault, or the greeting after the wait has passed.
    void answerPing(ScreenHarness &h, const QString &kind, int waitMs)
    {
        const QString ping = QStringLiteral("ping");
        if (kind == Greet)
            QVERIFY(h.fakeServer->answerTo(ping, amf::Value(remoting::serverGreeting())));
        else if (kind == QLatin1String("hello"))
            QVERIFY(h.fakeServer->answerTo(ping, amf::Value(QStringLiteral("Hello"))));
        else if (kind == QLatin1String("true"))
            QVERIFY(h.fakeServer->answerTo(ping, amf::Value(true)));
        else if (kind == QLatin1String("fault"))
            QVERIFY(h.fakeServer->failTo(ping));
        else {
            h.fire(waitMs);
            QVERIFY(!h.fakeServer->answerTo(ping, amf::Value(remoting::serverGreeting())));
        }
    }
    // A table the lists read is gone from under the app: the jobs cannot
    // be read until the next start.
    static bool dropOwnersTable(ScreenHarness &h)
    {
        bool dropped = false;
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            side.setDatabaseName(h.session->localDB()->filePath());
            dropped = side.open() && QSqlQuery(side).exec(QStringLiteral("DROP TABLE job_owner"));
            side.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("side"));
        return dropped;
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    void syncRow()
    {
        const amf::Value row(std::make_shared<components::JobListItem>());
        auto item = row.objectAs<components::JobListItem>();
        item->workdoc = testjobs::job(1, 5);
        item->workdoc->setCustName(QStringLiteral("Acme"));
        item->workdoc->setDb(2);
        item->workdoc->setCustAdd1(QStringLiteral("1 High Street"));
        QCOMPARE(SyncList::rowLabel(row), QStringLiteral("Acme Db: (\t2)"));
        QCOMPARE(SyncList::rowAddress(row), QStringLiteral("1 High Street"));
        item->workdoc->setCustAdd3(QStringLiteral("Leeds"));
        item->workdoc->setCustAdd2(QStringLiteral("  "));
        QCOMPARE(SyncList::rowAddress(row), QStringLiteral("1 High Street, Leeds"));
        QCOMPARE(SyncList::rowIcon(row), views::images::collection);
        item->workdoc->setDocType(1);
        QCOMPARE(SyncList::rowIcon(row), views::images::delivery);
        QCOMPARE(ActualReturns::rowLabel(row), QStringLiteral("Acme"));
        item->workdoc->setCustName(QString());
        QCOMPARE(ActualReturns::rowLabel(row), QString());
        QCOMPARE(SyncList::rowLabel(row), QStringLiteral(" Db: (\t2)"));
    }

    void syncAllRun_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("popped");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("rowsAfter");
        // Types 2, 1, 7: a collection goes to the returns, the others complete.
        QTest::newRow("all accepted") << QStringList{"true", "true", "true"} << QList<int>{3, 4, 4} << true << QString() << 0;
        // A refusal keeps the screen open on the refused job, named.
        QTest::newRow("true false true") << QStringList{"true", "false", "true"} << QList<int>{3, 1, 4} << false
                                         << "2 of 3 Documents Synchronized; Server Rejected Document D2 - Document Stored" << 1;
        QTest::newRow("time-out mid-run") << QStringList{"true", "wait20"} << QList<int>{3, 1, 1} << false << JobSender::FailedText << 2;
        QTest::newRow("fault mid-run") << QStringList{"true", "fault"} << QList<int>{3, 1, 1} << false << JobSender::FailedText << 2;
        QTest::newRow("refusal then fault") << QStringList{"false", "fault"} << QList<int>{1, 1, 1} << false
                                            << "Synchronization Failed - Document Stored; Server Rejected Document D1 - Document Stored" << 3;
        QTest::newRow("not a Boolean") << QStringList{"one", "true", "true"} << QList<int>{1, 4, 4} << false
                                       << "2 of 3 Documents Synchronized; Server Rejected Document D1 - Document Stored" << 1;
    }

    void syncAllRun()
    {
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, popped);
        QFETCH(QString, info);
        QFETCH(int, rowsAfter);

        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2, 1, 7}, 1);
        QCOMPARE(ids.size(), 3);
        for (qint32 id : ids)
            h.session->localDB()->addPhoto(id, QByteArray("jpeg"), 51.5, -0.1, 1700000000000.0);
        SyncList *screen = pushSync(h);
        QVERIFY(screen);
        QCOMPARE(screen->model()->count(), 3);
        // The rows are the jobs' heads, without their photos: each send
        // reads its job whole (below).
        for (int row = 0; row < 3; ++row)
            QVERIFY(!screen->model()->itemAt(row)->workdoc->photos());
        QCOMPARE(this->info(h), SyncList::CheckingText);
        QVERIFY(!screen->syncButton()->isEnabled());
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QCOMPARE(this->info(h), SyncList::ConnectivityOkText);
        QVERIFY(screen->syncButton()->isEnabled());
        h.screenshot(QStringLiteral("synclist-ready"));

        QVERIFY(h.click(QStringLiteral("btnSync")));
        for (int i = 0; i < answers.size(); ++i) {
            // One send out at a time, the list and Sync All off meanwhile.
            QCOMPARE(sends(h), i + 1);
            QCOMPARE(lastSentQueueId(h), i + 1);
            QVERIFY(!screen->list()->isEnabled());
            QVERIFY(!screen->syncButton()->isEnabled());
            QVERIFY(screen->backButton()->isEnabled());
            if (i == 0)
                h.screenshot(QStringLiteral("synclist-running"));
            answerSend(h, answers[i]);
        }
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(statusOf(h, ids[i]), statuses[i]);
        QCOMPARE(sends(h), answers.size());
        // Every job went out whole, under the stored name.
        for (const auto &call : std::as_const(h.fakeServer->calls)) {
            if (call.operation != QLatin1String("syncHireMovement"))
                continue;
            const auto sent = call.args.value(0).objectAs<valueObjects::HmheadVO>();
            QCOMPARE(sent->deviceName(), QStringLiteral("VAN-01"));
            QVERIFY(sent->photos());
            QCOMPARE(sent->photos()->length(), 1);
        }
        if (popped) {
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        } else {
            h.settle();
            QCOMPARE(h.activeName(), QStringLiteral("SyncList"));
            QCOMPARE(this->info(h), info);
            QCOMPARE(screen->model()->count(), rowsAfter);
            QVERIFY(screen->syncButton()->isEnabled());
            QVERIFY(screen->list()->isEnabled());
            h.screenshot(QStringLiteral("synclist-interrupted"));
            // A late answer to a timed-out send changes nothing.
            h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true));
            QCOMPARE(statusOf(h, ids[1]), statuses[1]);

            // The next run starts from what is parked now, the rows shown:
            // an accepted job is not sent again.
            QList<int> parked;
            for (int i = 0; i < ids.size(); ++i)
                if (statuses[i] == 1)
                    parked.append(i);
            QCOMPARE(parked.size(), rowsAfter);
            QVERIFY(h.click(QStringLiteral("btnSync")));
            for (int i : parked) {
                QCOMPARE(lastSentQueueId(h), i + 1);
                answerSend(h, QStringLiteral("true"));
            }
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
            const QList<int> accepted{3, 4, 4};
            for (int i = 0; i < ids.size(); ++i)
                QCOMPARE(statusOf(h, ids[i]), accepted[i]);
        }
    }

    // Sync All closes its screen only when every job was taken and
    // recorded. A job the office took whose status the device could not
    // write, or one gone from the device meanwhile, leaves the screen open
    // on the run's text; Home counts what is still parked.
    void syncAllClosesOnlyOnACleanRun_data()
    {
        QTest::addColumn<QString>("second");  // what becomes of the second job
        QTest::addColumn<bool>("popped");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("homeSync");
        QTest::newRow("taken") << "true" << true << QString() << "Sync (0)";
        QTest::newRow("taken, status not written") << "unrecorded" << false
            << "2 of 2 Documents Synchronized; The Office Has Document D2, But The Device Could Not Record It" << "Sync (1)";
        QTest::newRow("gone before its turn") << "gone" << false
            << "1 of 2 Documents Synchronized; 1 Document No Longer On Device - Not Sent" << "Sync (0)";
        QTest::newRow("refused") << "false" << false
            << "1 of 2 Documents Synchronized; Server Rejected Document D2 - Document Stored" << "Sync (1)";
    }
    void syncAllClosesOnlyOnACleanRun()
    {
        QFETCH(QString, second);
        QFETCH(bool, popped);
        QFETCH(QString, info);
        QFETCH(QString, homeSync);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {1, 7}, 1);
        QCOMPARE(ids.size(), 2);
        SyncList *screen = pushSync(h);
        QVERIFY(screen);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnSync")));
        if (second == QLatin1String("gone"))
            h.session->localDB()->deleteDocument(ids[1]);
        answerSend(h, QStringLiteral("true"));
        if (second == QLatin1String("unrecorded")) {
            storagefaults::FullDisk full(h.session->localDB()->filePath());
            QVERIFY(full.ok());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("status of sent job .* could not be written"));
            answerSend(h, QStringLiteral("true"));
        } else if (second != QLatin1String("gone")) {
            answerSend(h, second);
        }
        QCOMPARE(sends(h), second == QLatin1String("gone") ? 1 : 2);
        if (popped) {
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        } else {
            h.settle();
            QCOMPARE(h.activeName(), QStringLiteral("SyncList"));
            QCOMPARE(this->info(h), info);
            QVERIFY(h.click(QStringLiteral("btnBack")));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        }
        auto *homeSyncButton = h.find<QPushButton>(QStringLiteral("btnSync"));
        QVERIFY(homeSyncButton);
        QCOMPARE(homeSyncButton->text(), homeSync);
    }

    // Sync All is usable only while the list holds a row: not on an empty
    // list, and not once the last row has been sent by a tap.
    void syncAllNeedsARow_data()
    {
        QTest::addColumn<int>("parked");
        QTest::newRow("empty list") << 0;
        QTest::newRow("last row sent") << 1;
    }
    void syncAllNeedsARow()
    {
        QFETCH(int, parked);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        QList<int> types;
        for (int i = 0; i < parked; ++i)
            types.append(1);
        addJobs(h, types, 1);
        SyncList *screen = pushSync(h);
        QVERIFY(screen);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QCOMPARE(screen->syncButton()->isEnabled(), parked > 0);
        if (parked > 0) {
            ScreenHarness::tapRow(screen->list(), 0);
            answerSend(h, QStringLiteral("true"));
            QCOMPARE(screen->model()->count(), 0);
        }
        QVERIFY(!screen->syncButton()->isEnabled());
        QVERIFY(!h.click(QStringLiteral("btnSync")));
        QCOMPARE(sends(h), parked);
        QCOMPARE(h.activeName(), QStringLiteral("SyncList"));
    }

    void connectivityCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("info");
        QTest::newRow("other text") << "hello" << SyncList::CheckingText;
        QTest::newRow("tracking's true") << "true" << SyncList::CheckingText;
        QTest::newRow("fault") << "fault" << SyncRun::UnavailableText;
        QTest::newRow("greeting too late") << "late" << SyncList::CheckingText;
    }

    void connectivityCheck()
    {
        QFETCH(QString, answer);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2}, 1);
        SyncList *screen = pushSync(h);
        QVERIFY(screen);
        answerPing(h, answer, SyncList::PingWaitMs);
        QCOMPARE(this->info(h), info);
        QVERIFY(!screen->syncButton()->isEnabled());
        // A single send works whatever the check said.
        ScreenHarness::tapRow(screen->list(), 0);
        QCOMPARE(sends(h), 1);
        answerSend(h, QStringLiteral("true"));
        QCOMPARE(statusOf(h, ids[0]), 3);
        QCOMPARE(screen->model()->count(), 0);
    }

    // What the driver must read stays on the info line: the connectivity
    // check's late answer writes over neither a job database that cannot be
    // read nor a single send's outcome.
    void infoLineKeepsWhatTheDriverMustRead_data()
    {
        QTest::addColumn<QString>("before");  // "unreadable" jobs, or a "send" answered
        QTest::addColumn<QString>("ping");
        QTest::addColumn<QString>("info");
        const QString unreadable = QStringLiteral("The jobs cannot be read: ");
        QTest::newRow("unreadable, then the greeting") << "unreadable" << Greet << unreadable;
        QTest::newRow("unreadable, then a fault") << "unreadable" << "fault" << unreadable;
        QTest::newRow("send answered, then the greeting") << "send" << Greet << JobSender::SynchronizedText;
        QTest::newRow("send answered, then a fault") << "send" << "fault" << JobSender::SynchronizedText;
    }
    void infoLineKeepsWhatTheDriverMustRead()
    {
        QFETCH(QString, before);
        QFETCH(QString, ping);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {1, 7}, 1);
        QCOMPARE(ids.size(), 2);
        if (before == QLatin1String("unreadable")) {
            QVERIFY(dropOwnersTable(h));
        }
        SyncList *screen = pushSync(h);
        QVERIFY(screen);
        if (before == QLatin1String("send")) {
            QCOMPARE(this->info(h), SyncList::CheckingText);
            ScreenHarness::tapRow(screen->list(), 0);
            answerSend(h, QStringLiteral("true"));
        }
        QVERIFY2(this->info(h).startsWith(info), qPrintable(this->info(h)));
        answerPing(h, ping, JobSender::PingWaitMs);
        h.settle();
        QVERIFY2(this->info(h).startsWith(info), qPrintable(this->info(h)));
    }

    // Jobs that cannot be read are said, on the returns screen as it opens
    // (never covered by the last report's outcome, which cannot be read
    // either) and at Sync All (which then sends nothing); the lists were
    // readable until then.
    void unreadableJobsAreSaid_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("returns screen opened") << "returns";
        QTest::newRow("Sync All tapped") << "sync";
    }
    void unreadableJobsAreSaid()
    {
        QFETCH(QString, screen);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const bool returns = screen == QLatin1String("returns");
        QCOMPARE(addJobs(h, {1, 7}, returns ? 3 : 1).size(), 2);
        const auto unreadable = [&] { QVERIFY(dropOwnersTable(h)); };
        if (returns) {
            unreadable();
            QVERIFY(pushReturns(h));
            answerPing(h, Greet, ActualReturns::PingWaitMs);
            h.settle();
        } else {
            SyncList *list = pushSync(h);
            QVERIFY(list);
            QCOMPARE(list->model()->count(), 2);
            answerPing(h, Greet, JobSender::PingWaitMs);
            QVERIFY(h.waitFor([&] { return h.find<QPushButton>(QStringLiteral("btnSync"))->isEnabled(); }));
            unreadable();
            QVERIFY(h.click(QStringLiteral("btnSync")));
            h.settle();
            QCOMPARE(sends(h), 0);
            QVERIFY(!h.session->work<SyncRun>().busy());
        }
        QVERIFY2(info(h).startsWith(QStringLiteral("The jobs cannot be read: ")), qPrintable(info(h)));
    }

    void singleSend_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("info");
        QTest::newRow("accepted") << "true" << 3 << 1 << JobSender::SynchronizedText;
        QTest::newRow("refused") << "false" << 1 << 2 << JobSender::RejectedText;
        QTest::newRow("not a Boolean") << "one" << 1 << 2 << JobSender::RejectedText;
        QTest::newRow("fault") << "fault" << 1 << 2 << SyncRun::UnavailableText;
        QTest::newRow("no answer in 20 s") << "wait20" << 1 << 2 << JobSender::FailedText;
    }

    void singleSend()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(int, rows);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2, 7}, 1);
        SyncList *screen = pushSync(h);
        QVERIFY(screen);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        ScreenHarness::tapRow(screen->list(), 0);
        QCOMPARE(this->info(h), SyncRun::SynchronizingText);
        QVERIFY(!screen->list()->isEnabled());
        QVERIFY(!screen->syncButton()->isEnabled());
        // A second tap or Sync All while one is out sends nothing.
        screen->syncButton()->click();
        QCOMPARE(sends(h), 1);
        answerSend(h, answer);
        QCOMPARE(statusOf(h, ids[0]), status);
        QCOMPARE(statusOf(h, ids[1]), 1);
        QCOMPARE(screen->model()->count(), rows);
        QCOMPARE(screen->model()->rowOfWorkId(ids[0]) >= 0, status == 1);
        QCOMPARE(this->info(h), info);
        QVERIFY(screen->list()->isEnabled());
        QCOMPARE(h.activeName(), QStringLiteral("SyncList"));
        // A late answer after the wait is ignored.
        if (answer == QLatin1String("wait20")) {
            h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true));
            QCOMPARE(statusOf(h, ids[0]), 1);
        }
    }

    void backDuringRunSendsNoMore()
    {
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2, 1}, 1);
        QVERIFY(pushSync(h));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnSync")));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        // The outstanding answer still reaches the job database.
        answerSend(h, QStringLiteral("true"));
        h.settle();
        QCOMPARE(statusOf(h, ids[0]), 3);
        QCOMPARE(statusOf(h, ids[1]), 1);
        QCOMPARE(sends(h), 1);
        QCOMPARE(h.activeName(), QStringLiteral("WrenfoldHome"));
        QVERIFY(!h.session->work<SyncRun>().busy());
        QCOMPARE(h.session->localDB()->tosyncCount(), 1);
    }

    void offloadCheck_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("greeting with rows") << 2 << Greet << true;
        QTest::newRow("greeting without rows") << 0 << Greet << false;
        QTest::newRow("other text") << 2 << "hello" << false;
        QTest::newRow("tracking's true") << 2 << "true" << false;
        QTest::newRow("fault") << 2 << "fault" << false;
        QTest::newRow("greeting after 3 s") << 2 << "late" << false;
    }

    void offloadCheck()
    {
        QFETCH(int, rows);
        QFETCH(QString, answer);
        QFETCH(bool, enabled);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        addJobs(h, QList<int>(rows, 2), 3);
        ActualReturns *screen = pushReturns(h);
        QVERIFY(screen);
        QCOMPARE(screen->model()->count(), rows);
        QVERIFY(!screen->offloadButton()->isEnabled());
        answerPing(h, answer, ActualReturns::PingWaitMs);
        QCOMPARE(screen->offloadButton()->isEnabled(), enabled);
        QCOMPARE(this->info(h), QString());
        if (enabled)
            h.screenshot(QStringLiteral("returns-ready"));
    }

    void offloadCompletesTheReportedJobs()
    {
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> reported = addJobs(h, {2, 2}, 3);
        const QList<qint32> later = addJobs(h, {2}, 1, 10);
        ActualReturns *screen = pushReturns(h);
        QVERIFY(screen);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        QCOMPARE(this->info(h), Offload::OffloadingText);
        QVERIFY(!screen->offloadButton()->isEnabled());
        QVERIFY(screen->backButton()->isEnabled());
        h.screenshot(QStringLiteral("returns-offloading"));
        const int call = h.fakeServer->waitingFor(QStringLiteral("physicalReturns"));
        QVERIFY(call >= 0);
        auto report = h.fakeServer->calls[call].args.value(0).objectAs<valueObjects::OffloadVO>();
        QVERIFY(report);
        QVERIFY(report->emailString().startsWith(QStringLiteral("Mobile Returns For Device: VAN-01")));
        QCOMPARE(report->queueIds()->length(), 2);

        // A job that becomes due meanwhile waits for the next report.
        h.session->localDB()->setToReturn(later[0]);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("physicalReturns"), amf::Value()));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(statusOf(h, reported[0]), 4);
        QCOMPARE(statusOf(h, reported[1]), 4);
        QCOMPARE(statusOf(h, later[0]), 3);
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (1)"));
    }

    // On a full disk the report cannot be recorded, so it is not sent: the
    // driver reads that, with the database's own words (never Qt's "Unable
    // to fetch row"), and the log does not add a rollback that failed for
    // want of a transaction. The returns stay due.
    void offloadOnAFullDiskSaysWhy()
    {
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2}, 3);
        ActualReturns *screen = pushReturns(h);
        QVERIFY(screen);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(screen->offloadButton()->isEnabled());
        QStringList warnings;
        static QStringList *seen = nullptr;
        seen = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type == QtWarningMsg && seen)
                seen->append(m);
        });
        {
            storagefaults::FullDisk full(h.session->localDB()->filePath());
            QVERIFY(full.ok());
            QVERIFY(h.click(QStringLiteral("btnOffload")));
        }
        qInstallMessageHandler(previous);
        seen = nullptr;
        const QString said = info(h);
        QVERIFY2(said.startsWith(Offload::notRecordedText({})), qPrintable(said));
        QVERIFY2(said.size() > Offload::notRecordedText({}).size(), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Unable to fetch row")), qPrintable(said));
        QVERIFY2(!warnings.join(u'\n').contains(QStringLiteral("rollback failed")), qPrintable(warnings.join(u'\n')));
        QVERIFY2(warnings.join(u'\n').contains(QStringLiteral("could not be recorded, so it is not sent")), qPrintable(warnings.join(u'\n')));
        QCOMPARE(h.fakeServer->waitingFor(QStringLiteral("physicalReturns")), -1);
        QCOMPARE(statusOf(h, ids[0]), 3);
        h.screenshot(QStringLiteral("returns-full-disk"));
    }

    // What the driver reads after a report, what it completed, and what the
    // next report holds. A second job becomes due while the report is out.
    void offloadOutcomes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("status");      // of the reported job
        QTest::addColumn<bool>("popped");
        QTest::addColumn<QList<int>>("next");  // queue ids of the next report
        const QString notMarked = Offload::NotMarkedText + QStringLiteral(": ");
        QTest::newRow("answered and marked") << "answer" << Offload::OffloadedText << 4 << true << QList<int>{10};
        QTest::newRow("answered after the 20 s wait") << "wait20 answer" << Offload::OffloadedText << 4 << true << QList<int>{10};
        QTest::newRow("answered but not marked") << "nomark answer" << notMarked << 3 << false << QList<int>{10};
        QTest::newRow("refused") << "false" << Offload::FailedText << 3 << false << QList<int>{1, 10};
        QTest::newRow("server fault") << "fault" << Offload::FailedText << 3 << false << QList<int>{1, 10};
        QTest::newRow("fault in doubt") << "doubt" << Offload::InDoubtText << 3 << false << QList<int>{1, 10};
        QTest::newRow("no answer by the deadline") << "wait20 deadline" << Offload::InDoubtText << 3 << false << QList<int>{1, 10};
    }

    void offloadOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(QString, info);
        QFETCH(int, status);
        QFETCH(bool, popped);
        QFETCH(QList<int>, next);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2}, 3);
        const QList<qint32> later = addJobs(h, {2}, 1, 10);
        ActualReturns *screen = pushReturns(h);
        QVERIFY(screen);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        h.session->localDB()->setToReturn(later[0]);
        const QString file = h.session->localDB()->filePath();
        const QString returns = QStringLiteral("physicalReturns");
        for (const QString &step : answer.split(u' ')) {
            if (step == QLatin1String("wait20")) {
                h.fire(Offload::ReportWaitMs);
                // The report stays open: the driver is told not to send it again.
                QCOMPARE(this->info(h), Offload::StillWaitingText);
                QVERIFY(!screen->offloadButton()->isEnabled());
                QVERIFY(screen->busy());
            } else if (step == QLatin1String("deadline")) {
                h.fire(components::CallSlot::DefaultDeadlineMs - Offload::ReportWaitMs);
            } else if (step == QLatin1String("nomark")) {
                QVERIFY(testjobs::refuseStatusMove(file, 3, 4));
            } else if (step == QLatin1String("answer")) {
                QVERIFY(h.fakeServer->answerTo(returns, amf::Value()));
            } else if (step == QLatin1String("false")) {
                QVERIFY(h.fakeServer->answerTo(returns, amf::Value(false)));
            } else if (step == QLatin1String("fault")) {
                QVERIFY(h.fakeServer->failTo(returns));
            } else if (step == QLatin1String("doubt")) {
                QVERIFY(h.fakeServer->failCall(h.fakeServer->waitingFor(returns), QStringLiteral("Client.Error.DeliveryInDoubt"),
                                               QStringLiteral("HTTP status 502")));
            }
        }
        QCOMPARE(statusOf(h, ids[0]), status);
        QCOMPARE(statusOf(h, later[0]), 3);
        if (popped) {
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
            QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (1)"));
            screen = pushReturns(h);
            QVERIFY(screen);
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        } else {
            h.settle();
            QCOMPARE(h.activeName(), QStringLiteral("ActualReturns"));
            QVERIFY(this->info(h).startsWith(info));
            QVERIFY(!screen->busy());
            h.screenshot(QStringLiteral("returns-") + answer.split(u' ').last());
            // A late answer to a report given up on completes nothing.
            h.fakeServer->answerTo(returns, amf::Value());
            QCOMPARE(statusOf(h, ids[0]), status);
            if (answer.startsWith(QLatin1String("nomark"))) {
                // Home counts only what is due, not what the office has had.
                h.navigator()->popView();
                QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
                QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (1)"));
                screen = pushReturns(h);
                QVERIFY(screen);
                QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
            }
        }
        // The next report: never the jobs the office has had.
        QCOMPARE(screen->model()->count(), next.size());
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        if (info == Offload::InDoubtText) {
            // The office may have the last one: only a second tap sends.
            QCOMPARE(h.fakeServer->waitingFor(returns), -1);
            QCOMPARE(this->info(h), Offload::SendAgainText);
            QVERIFY(h.click(QStringLiteral("btnOffload")));
        }
        const int call = h.fakeServer->waitingFor(returns);
        QVERIFY(call >= 0);
        const auto report = h.fakeServer->calls[call].args.value(0).objectAs<valueObjects::OffloadVO>();
        QList<int> queueIds;
        for (int i = 0; i < report->queueIds()->length(); ++i)
            queueIds.append(report->queueIds()->getItemAt(i).objectAs<valueObjects::QueueIdVO>()->id());
        QCOMPARE(queueIds, next);
        if (answer.startsWith(QLatin1String("nomark"))) {
            // Once the device can write again, the jobs the office has had
            // are completed: with the next report's answer at the latest.
            QVERIFY(testjobs::allowStatusMove(file, 3, 4));
            QVERIFY(h.fakeServer->answerTo(returns, amf::Value()));
            QCOMPARE(statusOf(h, ids[0]), 4);
            QCOMPARE(statusOf(h, later[0]), 4);
        }
    }

    // A report that ends after its screen was left is said when the returns
    // screen opens next, from what the job database keeps; Home counts the
    // returns due, not the ones the office has had; after a report in doubt
    // Offload sends only on a second tap.
    void offloadOutcomeEndedOffScreen_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("home");    // Home's Returns button after
        QTest::addColumn<QString>("info");    // what the returns screen says when it opens
        QTest::addColumn<bool>("twoTaps");
        QTest::newRow("answered") << "answer" << "Returns (1)" << QString() << false;
        QTest::newRow("answered but not marked") << "nomark answer" << "Returns (1)" << Offload::NotMarkedText << false;
        QTest::newRow("refused") << "false" << "Returns (2)" << Offload::FailedText << false;
        QTest::newRow("server fault") << "fault" << "Returns (2)" << Offload::FailedText << false;
        QTest::newRow("fault in doubt") << "doubt" << "Returns (2)" << Offload::InDoubtText << true;
        QTest::newRow("no answer by the deadline") << "deadline" << "Returns (2)" << Offload::InDoubtText << true;
        QTest::newRow("cut off by a kill") << "kill" << "Returns (2)" << Offload::InDoubtText << true;
        // A report refused after one in doubt settles nothing of the first.
        QTest::newRow("in doubt, then sent again and refused") << "doubt again false" << "Returns (2)" << Offload::InDoubtText << true;
        // Refused on a disk with room for one of the two marks the refusal
        // writes: the first report's doubt still stands.
        QTest::newRow("in doubt, then refused on a nearly full disk") << "doubt again fewkb false" << "Returns (2)" << Offload::InDoubtText << true;
    }
    void offloadOutcomeEndedOffScreen()
    {
        QFETCH(QString, answer);
        QFETCH(QString, home);
        QFETCH(QString, info);
        QFETCH(bool, twoTaps);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2}, 3);
        QVERIFY(pushReturns(h));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        // Another return falls due meanwhile: it is in no report yet.
        const QList<qint32> later = addJobs(h, {2}, 3, 10);
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        const QString file = h.session->localDB()->filePath();
        const QString returns = QStringLiteral("physicalReturns");
        std::optional<storagefaults::FullDisk> nearlyFull;
        for (const QString &step : answer.split(u' ')) {
            if (step == QLatin1String("fewkb"))
                nearlyFull.emplace(file, rlim_t(3000));  // the first mark's write fits, the second's does not
            else if (step == QLatin1String("nomark"))
                QVERIFY(testjobs::refuseStatusMove(file, 3, 4));
            else if (step == QLatin1String("answer"))
                QVERIFY(h.fakeServer->answerTo(returns, amf::Value()));
            else if (step == QLatin1String("false"))
                QVERIFY(h.fakeServer->answerTo(returns, amf::Value(false)));
            else if (step == QLatin1String("fault"))
                QVERIFY(h.fakeServer->failTo(returns));
            else if (step == QLatin1String("doubt"))
                QVERIFY(h.fakeServer->failCall(h.fakeServer->waitingFor(returns), QStringLiteral("Client.Error.DeliveryInDoubt"),
                                               QStringLiteral("HTTP status 502")));
            else if (step == QLatin1String("deadline"))
                h.fire(components::CallSlot::DefaultDeadlineMs);
            else if (step == QLatin1String("again")) {
                QVERIFY(pushReturns(h));
                QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
                QVERIFY(h.click(QStringLiteral("btnOffload")));
                QVERIFY(h.click(QStringLiteral("btnOffload")));
                QVERIFY(h.fakeServer->waitingFor(returns) >= 0);
                QVERIFY(h.click(QStringLiteral("btnBack")));
                QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
            }
        }
        nearlyFull.reset();
        if (answer == QLatin1String("kill")) {
            // The report's call dies with the app; what is on disk stays.
            h.application.reset();
            h.session.reset();
            h.start();
            QVERIFY(h.waitFor([&] { return h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName")) >= 0; }));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        }
        h.settle();
        auto *returnButton = h.find<QPushButton>(QStringLiteral("btnReturn"));
        QVERIFY(returnButton);
        QCOMPARE(returnButton->text(), home);
        QVERIFY(returnButton->isEnabled());

        ActualReturns *screen = pushReturns(h);
        QVERIFY(screen);
        QVERIFY2(this->info(h).startsWith(info), qPrintable(this->info(h)));
        if (info.isEmpty())
            QCOMPARE(this->info(h), QString());
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(this->info(h).startsWith(info));
        const int before = int(h.fakeServer->operations().count(returns));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        if (twoTaps) {
            QCOMPARE(int(h.fakeServer->operations().count(returns)), before);
            QCOMPARE(this->info(h), Offload::SendAgainText);
            QVERIFY(h.click(QStringLiteral("btnOffload")));
        }
        QCOMPARE(int(h.fakeServer->operations().count(returns)), before + 1);
        QCOMPARE(statusOf(h, later[0]), 3);
        Q_UNUSED(ids);
    }

    // Home counts the returns due by the job database: the office having had
    // some whose completion could not be written holds for those jobs only,
    // not for the jobs that come after a clear of the job database.
    void homeReturnsAfterClear()
    {
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        addJobs(h, {2}, 3);
        QVERIFY(pushReturns(h));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        const QString file = h.session->localDB()->filePath();
        QVERIFY(testjobs::refuseStatusMove(file, 3, 4));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("physicalReturns"), amf::Value()));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (0)"));
        QVERIFY(testjobs::allowStatusMove(file, 3, 4));
        h.session->localDB()->scrubLocalDatabase();
        // Another job takes the cleared one's work id.
        QCOMPARE(addJobs(h, {2}, 3, 5), QList<qint32>{1});
        QVERIFY(h.session->localDB()->toreturnCount() == 1);
        // Home counts again when it shows again; the returns screen, which
        // would write the completion, is not opened.
        QVERIFY(pushSync(h));
        h.navigator()->popView();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (1)"));
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnReturn"))->isEnabled());
    }

    void offloadAnswerAfterBack()
    {
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2, 2}, 3);
        QVERIFY(pushReturns(h));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));

        // Opened again while the report is out: the greeting does not make
        // Offload usable until the report has its answer.
        ActualReturns *again = pushReturns(h);
        QVERIFY(again);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(!again->offloadButton()->isEnabled());
        QCOMPARE(this->info(h), Offload::OffloadingText);

        QVERIFY(h.fakeServer->answerTo(QStringLiteral("physicalReturns"), amf::Value()));
        h.settle();
        QCOMPARE(statusOf(h, ids[0]), 4);
        QCOMPARE(statusOf(h, ids[1]), 4);
        // The screen that did not send it stays, with nothing left to return.
        QCOMPARE(h.activeName(), QStringLiteral("ActualReturns"));
        QCOMPARE(again->model()->count(), 0);
        QVERIFY(!again->offloadButton()->isEnabled());
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("physicalReturns")), 1);
    }

    // A report is out: Settings will not clear the job database under it.
    // Should the file be emptied anyway and a new job take the reported
    // job's work id, the report's answer completes the jobs it
    // reported, which the device no longer holds: the new job keeps its
    // status, even once it is itself a return the office has not been told.
    void offloadAnswerCompletesOnlyItsOwnJobs_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("newStatus");  // of the new job taking the work id
        QTest::addColumn<int>("status");     // of the job holding the work id after the answer
        QTest::newRow("not cleared: the reported job is complete") << false << -1 << 4;
        QTest::newRow("cleared, new job to do") << true << 0 << 0;
        QTest::newRow("cleared, new job to return") << true << 3 << 3;
    }
    void offloadAnswerCompletesOnlyItsOwnJobs()
    {
        QFETCH(bool, clear);
        QFETCH(int, newStatus);
        QFETCH(int, status);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const QList<qint32> ids = addJobs(h, {2}, 3);
        QCOMPARE(ids.size(), 1);
        QVERIFY(pushReturns(h));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        QVERIFY(h.fakeServer->waitingFor(QStringLiteral("physicalReturns")) >= 0);
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));

        auto db = h.session->localDB();
        if (clear) {
            // Settings will not clear the job database under the report...
            QVERIFY(!h.clearDatabaseFromHome());
            QVERIFY2(h.text(QStringLiteral("lblInfo")).contains(QLatin1String("cannot be cleared while a returns report is under way")),
                     qPrintable(h.text(QStringLiteral("lblInfo"))));
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("WrenfoldHome")));
            // ...and should the file be emptied anyway, the answer is its own.
            db->scrubLocalDatabase();
            // A new job, of another queue entry, takes the reported job's id.
            QCOMPARE(addJobs(h, {2}, newStatus, 7), ids);
        }
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("physicalReturns"), amf::Value()));
        h.settle();
        QCOMPARE(statusOf(h, ids[0]), status);
        if (clear)
            QCOMPARE(db->retrieveDocument(ids[0])->queueId(), 7);
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("physicalReturns")), 1);
    }

    void workSchedule()
    {
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        h.vs().setDeviceName(QStringLiteral("OTHER"));
        const auto before = h.fakeServer->calls.size();
        // Fails the download's waiting call.
        const auto failDownload = [&] {
            for (auto i = before; i < h.fakeServer->calls.size(); ++i)
                if (!h.fakeServer->calls[i].answered && !h.fakeServer->calls[i].dropped())
                    return h.fakeServer->failCall(int(i));
            return false;
        };
        QVERIFY(h.click(QStringLiteral("btnWorkSchedule")) || h.push<views::GetWork>(views::workScheduleScreen(*h.session), QStringLiteral("GetWork")));
        QVERIFY(h.waitForView(QStringLiteral("GetWork")));
        auto *screen = qobject_cast<views::GetWork *>(h.active());
        QVERIFY(screen);
        // The stored identity is taken before the download.
        QCOMPARE(h.vs().deviceName(), QStringLiteral("VAN-01"));
        QVERIFY(h.session->downloading());
        QVERIFY(!screen->refreshButton()->isEnabled());
        QVERIFY(screen->backButton()->isEnabled());
        QVERIFY(screen->busy());
        h.screenshot(QStringLiteral("workschedule-downloading"));
        QVERIFY(failDownload());
        QCOMPARE(this->info(h), views::GetWork::NoServerText);
        QVERIFY(screen->refreshButton()->isEnabled());
        QVERIFY(!screen->busy());
        QCOMPARE(screen->list()->model()->rowCount(), 0);
        h.screenshot(QStringLiteral("workschedule-failed"));

        // Refresh starts again; Back leaves while it runs, and it goes on.
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        QVERIFY(h.session->downloading());
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.session->downloading());
        QVERIFY(failDownload());
        QVERIFY(!h.session->downloading());
        QCOMPARE(h.activeName(), QStringLiteral("WrenfoldHome"));
    }
};

QTEST_MAIN(TestSyncReturns)
#include "tst_syncreturns.moc"
