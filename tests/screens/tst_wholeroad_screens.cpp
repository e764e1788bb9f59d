// The whole road through the real screens against the stand-in back office
// on loopback: offline signing carried by Sync All, a send that times out
// and is sent again from the sync list (stored once, the repeat counted),
// answers of other calls during a held send, the mobile main road through
// the returns report, a server that is down at start, Clear Database
// with parked jobs, one job touched by the to-do send, the sync list
// and the counter queue (stored once), and a change of device name and back
// (each job sent under the device that signed it, none stranded). Jobs are signed
// on the signing screens. Each road saves a screenshot of every screen it
// passes.

#include "support/ScreenHarness.h"
#include "support/JobStatus.h"

#include "Control.h"
#include "components/CounterQueue.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/SyncRun.h"
#include "components/Tracking.h"
#include "views/ActualReturns.h"
#include "views/GetWork.h"
#include "views/SignaturePad.h"
#include "views/Screens.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using backoffice::Behaviour;
using components::JobSender;
using components::StateName;
using views::ToDoList;

class TestWholeRoadScreens : public QObject {
    Q_OBJECT

    QString info(ScreenHarness &h) { return h.find<QLabel>(QStringLiteral("lblInfo"))->text(); }
    QString buttonText(ScreenHarness &h, const QString &name) { return h.find<QPushButton>(name)->text(); }
    qint32 statusOf(ScreenHarness &h, qint32 workId) { return testjobs::status(*h.session->localDB(), workId); }
    int officeInt(ScreenHarness &h, const QString &sql) { return h.officeValue(sql).toInt(); }

    // The app on the mobile VAN-01 at its home screen, the stand-in up.
    bool startMobile(ScreenHarness &h, const QString &road)
    {
        h.start();
        if (!h.waitForView(QStringLiteral("WrenfoldHome"))
            || !h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }))
            return false;
        h.screenshot(road + QStringLiteral("-1-home"));
        return true;
    }
    // To Do, Refresh: the demo jobs queued for VAN-01 are downloaded.
    bool downloadJobs(ScreenHarness &h, const QString &road)
    {
        if (!h.click(QStringLiteral("btnToDo")) || !h.waitForView(QStringLiteral("ToDoList")) || !h.click(QStringLiteral("btnRefresh")))
            return false;
        auto *todo = qobject_cast<ToDoList *>(h.active());
        if (!h.waitFor([&] { return todo->model()->count() == 3 && todo->refreshButton()->isEnabled(); }))
            return false;
        h.screenshot(road + QStringLiteral("-2-todo-downloaded"));
        return true;
    }
    // The stand-in up, VAN-01 stored and at home, its demo jobs downloaded.
    bool vanWithJobs(ScreenHarness &h, const QString &road)
    {
        return h.useOffice() && h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 1) && startMobile(h, road)
            && downloadJobs(h, road);
    }
    // Opens the job, signs it on the pad, gives its site and contact and
    // comes back to the to-do list, which sends it; its work id.
    qint32 sign(ScreenHarness &h, const QString &documentRef, const QString &road)
    {
        auto *todo = qobject_cast<ToDoList *>(h.active());
        if (!todo)
            return -1;
        qint32 workId = -1;
        for (int row = 0; row < todo->model()->count() && workId < 0; ++row) {
            auto item = todo->model()->itemAt(row);
            if (item && item->workdoc->documentRef() == documentRef) {
                const QRect r = todo->list()->visualRect(todo->model()->index(row));
                QTest::mouseClick(todo->list()->viewport(), Qt::LeftButton, {}, r.center());
                workId = item->workid;
            }
        }
        if (workId < 0 || !h.waitForView(QStringLiteral("DocumentDetails")))
            return -1;
        h.screenshot(road + QStringLiteral("-3a-details"));
        if (!h.click(QStringLiteral("btnProcess")) || !h.waitForView(QStringLiteral("signReturn")))
            return -1;
        h.platform.fakePositions.emitPosition(51.5, -0.125);
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        if (!pad)
            return -1;
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(60, 200));
        for (int x = 70; x <= 300; x += 10)
            QTest::mouseMove(pad, QPoint(x, 200 + (x % 40)));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(310, 210));
        h.screenshot(road + QStringLiteral("-3b-signature"));
        if (!h.click(QStringLiteral("btnConfirm")) || !h.waitForView(QStringLiteral("SiteAndContact")))
            return -1;
        if (h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->isVisible())
            h.type(QStringLiteral("txtCaptureSite"), QStringLiteral("Yard 4"));
        h.type(QStringLiteral("txtCaptureContact"), QStringLiteral("Pat Driver"));
        h.screenshot(road + QStringLiteral("-3c-site-and-contact"));
        if (!h.click(QStringLiteral("btnNext")) || !h.waitForView(QStringLiteral("ToDoList")))
            return -1;
        return workId;
    }
    QByteArray storedSignature(ScreenHarness &h, qint32 workId)
    {
        auto job = h.session->localDB()->retrieveDocument(workId);
        return job && job->signature() ? job->signature()->data : QByteArray();
    }
    // Signs COL-5002 with the office holding back its answer to the send
    // for `delayMs`; the job's work id once the send is out, or -1.
    qint32 signWithSendOut(ScreenHarness &h, int delayMs, const QString &road)
    {
        h.control().set(QStringLiteral("syncHireMovement"), Behaviour::delay(delayMs).once());
        const qint32 workId = sign(h, QStringLiteral("COL-5002"), road);
        if (workId < 0 || !h.waitFor([&] { return info(h) == JobSender::SynchronizingText; }))
            return -1;
        return workId;
    }
    // The office holds the job once, sent `repeats` times more, with the
    // signature the phone stored.
    void officeHoldsJobOnce(ScreenHarness &h, qint32 workId, int repeats)
    {
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM received_jobs")), 1);
        QCOMPARE(officeInt(h, QStringLiteral("SELECT repeats FROM received_jobs")), repeats);
        QVERIFY(!storedSignature(h, workId).isEmpty());
        QCOMPARE(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs")).toByteArray(), storedSignature(h, workId));
    }
    bool backHome(ScreenHarness &h) { return h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("WrenfoldHome")); }
    // Settings, Ping, the name, Verify, and Yes to the question when one
    // is asked (its text in *question); Back once the name is stored.
    bool changeDevice(ScreenHarness &h, const QString &name, const QString &shot, QString *question)
    {
        question->clear();
        if (!h.askDeviceChange(name))
            return false;
        h.settle();
        if (h.messageBox()) {
            *question = h.messageBox()->message();
            h.screenshot(shot + QStringLiteral("-question"));
            if (!h.answerBox(QStringLiteral("Yes")))
                return false;
        }
        if (!h.waitFor([&] { return components::LocalConfigDB(h.dataDirectory()).deviceName() == name; }))
            return false;
        h.screenshot(shot + QStringLiteral("-verified"));
        return h.click(QStringLiteral("btnBack"));
    }
    // The queue ids of the jobs on the to-do list, in order.
    QList<qint32> toDoQueueIds(ScreenHarness &h)
    {
        QList<qint32> ids;
        const auto list = h.session->localDB()->toDoList();
        for (const amf::Value &v : list->source()->dense)
            ids.append(v.objectAs<components::JobListItem>()->workdoc->queueId());
        return ids;
    }
    bool openSyncList(ScreenHarness &h, int rows)
    {
        if (!h.click(QStringLiteral("btnSync")) || !h.waitForView(QStringLiteral("SyncList")))
            return false;
        auto *sync = qobject_cast<views::SyncList *>(h.active());
        return sync && sync->model()->count() == rows;
    }

private slots:
    void init()
    {
        components::Tracking::reset();
    }
    void cleanup() { components::Tracking::reset(); }

    // Road 3: no greeting within 4 s parks the signed job; Sync All sends it once.
    void offlineSigningSyncAll()
    {
        const QString road = QStringLiteral("road3-offline");
        ScreenHarness h;
        QVERIFY(vanWithJobs(h, road));

        h.control().set(QStringLiteral("ping"), Behaviour::hold().once());
        const int pings = h.office->server->callCount(QStringLiteral("ping"));
        const qint32 workId = sign(h, QStringLiteral("COL-5002"), road);
        QVERIFY(workId > 0);
        QVERIFY(h.waitFor([&] { return info(h) == JobSender::CheckingText; }));
        // The wait passes once the office holds the ping; ending the wait
        // ends the request, so the sync list's ping below is answered.
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("ping")) == pings + 1; }));
        h.fire(JobSender::PingWaitMs);
        QCOMPARE(info(h), JobSender::NoSignalText);
        QCOMPARE(statusOf(h, workId), 1);
        h.screenshot(road + QStringLiteral("-4-todo-parked"));

        QVERIFY(backHome(h));
        QCOMPARE(buttonText(h, QStringLiteral("btnSync")), QStringLiteral("Sync (1)"));
        h.screenshot(road + QStringLiteral("-5-home-sync-1"));
        QVERIFY(openSyncList(h, 1));
        QVERIFY(h.waitFor([&] { return h.find<QPushButton>(QStringLiteral("btnSync"))->isEnabled(); }));
        QCOMPARE(info(h), views::SyncList::ConnectivityOkText);
        h.screenshot(road + QStringLiteral("-6-synclist"));
        QVERIFY(h.click(QStringLiteral("btnSync")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(statusOf(h, workId), 3);
        QCOMPARE(buttonText(h, QStringLiteral("btnSync")), QStringLiteral("Sync (0)"));
        QCOMPARE(buttonText(h, QStringLiteral("btnReturn")), QStringLiteral("Returns (1)"));
        h.screenshot(road + QStringLiteral("-7-home-synced"));

        QCOMPARE(h.office->server->callCount(QStringLiteral("syncHireMovement")), 1);
        officeHoldsJobOnce(h, workId, 0);
    }

    // Road 4: the send times out, its late answer changes nothing, and the
    // resend from the sync list is stored once with the repeat counted.
    void sendTimeOutAndResend()
    {
        const QString road = QStringLiteral("road4-timeout");
        ScreenHarness h;
        QVERIFY(vanWithJobs(h, road));

        const qint32 workId = signWithSendOut(h, 1500, road);
        QVERIFY(workId > 0);
        // The server takes it, but its answer comes after the wait.
        QVERIFY(h.waitFor([&] { return officeInt(h, QStringLiteral("SELECT count(*) FROM received_jobs")) == 1; }));
        h.fire(JobSender::SendWaitMs);
        QCOMPARE(info(h), JobSender::FailedText);
        h.screenshot(road + QStringLiteral("-4-todo-timed-out"));
        h.settle(2000);
        QCOMPARE(statusOf(h, workId), 1);

        QVERIFY(backHome(h));
        QCOMPARE(buttonText(h, QStringLiteral("btnSync")), QStringLiteral("Sync (1)"));
        QVERIFY(openSyncList(h, 1));
        h.screenshot(road + QStringLiteral("-5-synclist"));
        auto *sync = qobject_cast<views::SyncList *>(h.active());
        const QRect r = sync->list()->visualRect(sync->model()->index(0));
        QTest::mouseClick(sync->list()->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY(h.waitFor([&] { return statusOf(h, workId) == 3; }));
        QCOMPARE(info(h), JobSender::SynchronizedText);
        QCOMPARE(sync->model()->count(), 0);
        h.screenshot(road + QStringLiteral("-6-synclist-sent"));
        officeHoldsJobOnce(h, workId, 1);
        QVERIFY(backHome(h));
        QCOMPARE(buttonText(h, QStringLiteral("btnSync")), QStringLiteral("Sync (0)"));
    }

    // Road 9: one signed job touched by the to-do send, the sync list and
    // the counter queue: the sync list opened while the send is out drops
    // the job once the server takes it, and the queue finds nothing to
    // send; the office holds the job once, with its signature.
    void oneJobThreePaths()
    {
        const QString road = QStringLiteral("road9-three-paths");
        ScreenHarness h;
        QVERIFY(vanWithJobs(h, road));

        const qint32 workId = signWithSendOut(h, 1500, road);
        QVERIFY(workId > 0);
        QVERIFY(backHome(h));
        QVERIFY(h.click(QStringLiteral("btnSync")) && h.waitForView(QStringLiteral("SyncList")));
        auto *sync = qobject_cast<views::SyncList *>(h.active());
        QVERIFY(sync);
        h.screenshot(road + QStringLiteral("-4-synclist-send-out"));
        QVERIFY(h.waitFor([&] { return statusOf(h, workId) == 3; }));
        QCOMPARE(sync->model()->count(), 0);
        QVERIFY(sync->list()->isEnabled());
        QVERIFY(!sync->syncButton()->isEnabled());
        h.screenshot(road + QStringLiteral("-5-synclist-answered"));
        QVERIFY(backHome(h));

        // The same device as a counter: its queue has nothing parked to send.
        h.vs().setRunMode(components::RunMode::COUNTER);
        h.vs().setState(StateName::VIEW_TODO_LIST);
        h.vs().setListData(amf::ArrayCollection::make());
        h.navigator()->pushView(views::toDoListScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        h.fire(h.session->work<components::CounterQueue>().timerDelay());
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));

        QCOMPARE(h.office->server->callCount(QStringLiteral("syncHireMovement")), 1);
        officeHoldsJobOnce(h, workId, 0);
    }

    // Road 5: while a send is out, a tracking upload and a download are
    // answered true; the job stays parked until its own answer.
    void crossTalk()
    {
        const QString road = QStringLiteral("road5-crosstalk");
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 1));
        QVERIFY(h.storeSettings({{QStringLiteral("mobile.tracking"), QStringLiteral("true")},
                                 {QStringLiteral("mobile.tracking.syncintervalseconds"), QStringLiteral("5")},
                                 {QStringLiteral("mobile.tracking.refreshintervalseconds"), QStringLiteral("600")}}));
        QVERIFY(startMobile(h, road));
        QVERIFY(downloadJobs(h, road));

        h.control().set(QStringLiteral("getBatch_id"), Behaviour::answerWith(amf::Value(true)));
        const qint32 workId = signWithSendOut(h, 6000, road);
        QVERIFY(workId > 0);

        // A tracking upload answered true.
        h.session->localDB()->track_location(51.5, -0.125);
        h.fire(5000);
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("synchronize_tracking_event")) >= 1; }));
        // A download answered true: the work schedule, opened while the send is out.
        QVERIFY(backHome(h));
        h.navigator()->pushView(views::workScheduleScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("GetWork")));
        QVERIFY(h.waitFor([&] { return info(h) == views::GetWork::NoServerText; }));
        h.screenshot(road + QStringLiteral("-4-workschedule"));
        QVERIFY(h.session->work<JobSender>().busy());
        QCOMPARE(statusOf(h, workId), 1);

        // Its own answer.
        QVERIFY(h.waitFor([&] { return statusOf(h, workId) == 3; }));
        officeHoldsJobOnce(h, workId, 0);
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(buttonText(h, QStringLiteral("btnReturn")), QStringLiteral("Returns (1)"));
        h.screenshot(road + QStringLiteral("-5-home"));
    }

    // Road 2: the mobile main road through the returns report.
    void mobileMainRoadThroughReturns()
    {
        const QString road = QStringLiteral("road2-main");
        ScreenHarness h;
        QVERIFY(vanWithJobs(h, road));
        const qint32 workId = sign(h, QStringLiteral("COL-5002"), road);
        QVERIFY(workId > 0);
        QVERIFY(h.waitFor([&] { return statusOf(h, workId) == 3; }));
        QCOMPARE(info(h), JobSender::SynchronizedText);
        QCOMPARE(h.office->server->callCount(QStringLiteral("ping")), 1);
        h.screenshot(road + QStringLiteral("-4-todo-sent"));

        QVERIFY(backHome(h));
        QCOMPARE(buttonText(h, QStringLiteral("btnReturn")), QStringLiteral("Returns (1)"));
        h.screenshot(road + QStringLiteral("-5-home-returns-1"));
        QVERIFY(h.click(QStringLiteral("btnReturn")));
        QVERIFY(h.waitForView(QStringLiteral("ActualReturns")));
        QVERIFY(h.waitFor([&] { return h.find<QPushButton>(QStringLiteral("btnOffload"))->isEnabled(); }));
        h.screenshot(road + QStringLiteral("-6-returns"));
        QVERIFY(h.click(QStringLiteral("btnOffload")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(statusOf(h, workId), 4);
        QCOMPARE(buttonText(h, QStringLiteral("btnReturn")), QStringLiteral("Returns (0)"));
        h.screenshot(road + QStringLiteral("-7-home-returns-0"));

        officeHoldsJobOnce(h, workId, 0);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT doc_ref FROM received_jobs")).toString(), QStringLiteral("COL-5002"));
        // The site and contact as the job database holds them after signing.
        const auto local = h.session->localDB()->retrieveDocument(workId);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT site_name FROM received_jobs")).toString(), local->siteName());
        QCOMPARE(h.officeValue(QStringLiteral("SELECT contact_name FROM received_jobs")).toString(), local->contactName());
        QCOMPARE(local->contactName(), QStringLiteral("Pat Driver"));
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM returns_reports")), 1);
        QVERIFY(h.officeValue(QStringLiteral("SELECT email_string FROM returns_reports")).toString().contains(QStringLiteral("VAN-01")));
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM returns_items")), 1);
        QCOMPARE(officeInt(h, QStringLiteral("SELECT queue_id FROM returns_items")),
                 h.session->localDB()->retrieveDocument(workId)->queueId());
        QVERIFY(officeInt(h, QStringLiteral("SELECT count(*) FROM audit_entries")) > 0);
    }

    // Road 7: the server is down at start; a hung download ends through the
    // session's watchdog.
    void serverDownAtStart()
    {
        const QString road = QStringLiteral("road7-down");
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 1));
        h.control().set(QStringLiteral("*"), Behaviour::close());
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        // The run mode from the stored flag; the counts are shown.
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        QVERIFY(h.waitFor([&] { return h.find<QPushButton>(QStringLiteral("btnToDo"))->isEnabled(); }));
        QCOMPARE(buttonText(h, QStringLiteral("btnToDo")), QStringLiteral("To Do (0)"));
        QCOMPARE(buttonText(h, QStringLiteral("btnSync")), QStringLiteral("Sync (0)"));
        QCOMPARE(buttonText(h, QStringLiteral("btnReturn")), QStringLiteral("Returns (0)"));
        h.screenshot(road + QStringLiteral("-1-home"));

        QVERIFY(h.click(QStringLiteral("btnToDo")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        QVERIFY(h.waitFor([&] { return info(h) == ToDoList::NoServerText; }));
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnBack"))->isEnabled());
        h.screenshot(road + QStringLiteral("-2-todo-no-server"));

        // The server hangs: no answer, no fault.
        h.control().set(QStringLiteral("*"), Behaviour::hold());
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        QVERIFY(h.session->downloading());
        h.settle(200);
        h.fire(components::Session::DownloadWatchdogMs);
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }));
        QCOMPARE(info(h), ToDoList::NoServerText);
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnBack"))->isEnabled());
        h.screenshot(road + QStringLiteral("-3-todo-watchdog"));
        QVERIFY(backHome(h));
    }
    // Road 8: Clear Database with parked jobs asks first; the server's yes
    // empties the job tables and keeps the GPS points, its no is shown.
    void clearDatabaseWithParkedJobs_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("server says yes") << true;
        QTest::newRow("server says no") << false;
    }

    void clearDatabaseWithParkedJobs()
    {
        QFETCH(bool, allowed);
        const QString road = allowed ? QStringLiteral("road8-clear-yes") : QStringLiteral("road8-clear-no");
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 1));
        QVERIFY(h.storeJobs(1, 2, 1));
        {
            components::LocalDB db(h.dataDirectory());
            db.track_location(51.5, -0.1);
        }
        QVERIFY(startMobile(h, road));
        QCOMPARE(buttonText(h, QStringLiteral("btnSync")), QStringLiteral("Sync (2)"));
        if (!h.click(QStringLiteral("btnSettings")))
            h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        if (!allowed)
            h.control().set(QStringLiteral("verifyCanClearDatabase"), Behaviour::answerWith(amf::Value(false)));
        QVERIFY(h.click(QStringLiteral("btnInitDB")));
        QVERIFY(h.messageBox());
        QCOMPARE(h.messageBox()->title(), QStringLiteral("Clear Database"));
        QVERIFY(h.messageBox()->message().contains(QStringLiteral("2 signed jobs not yet sent")));
        h.screenshot(road + QStringLiteral("-2-confirmation"));
        QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
        QCOMPARE(h.messageBox()->title(), allowed ? QStringLiteral("Clear Succeeded") : QStringLiteral("Permission Denied"));
        h.screenshot(road + QStringLiteral("-3-answer"));
        QVERIFY(h.answerBox(QStringLiteral("OK")));
        const auto db = h.session->localDB();
        QCOMPARE(db->todoCount(), allowed ? 0 : 1);
        QCOMPARE(db->tosyncCount(), allowed ? 0 : 2);
        QCOMPARE(db->toreturnCount(), allowed ? 0 : 1);
        QCOMPARE(db->get_tracking_data().size(), 1);
        QCOMPARE(h.office->server->callCount(QStringLiteral("verifyCanClearDatabase")), 1);
    }
    // Road 11: VAN-01 becomes COUNTER-01 and then VAN-01 again. A job
    // signed as VAN-01 while the office was out of reach goes to the office
    // as VAN-01 before the name changes (the question names it), never as
    // COUNTER-01; its return is kept for VAN-01. The counter downloads its
    // own queue without removing the van's jobs, and back as VAN-01 the van
    // has every job it had, and reports its return under its own name.
    void deviceChangeAndBack_data()
    {
        QTest::addColumn<bool>("signedOffline");
        QTest::newRow("a signed job parked") << true;
        QTest::newRow("nothing signed") << false;
    }
    void deviceChangeAndBack()
    {
        QFETCH(bool, signedOffline);
        const QString road = signedOffline ? QStringLiteral("road11-change-parked") : QStringLiteral("road11-change");
        ScreenHarness h;
        QVERIFY(vanWithJobs(h, road));

        qint32 workId = -1;
        if (signedOffline) {
            h.control().set(QStringLiteral("ping"), Behaviour::hold().once());
            const int pings = h.office->server->callCount(QStringLiteral("ping"));
            workId = sign(h, QStringLiteral("COL-5002"), road);
            QVERIFY(workId > 0);
            QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("ping")) == pings + 1; }));
            h.fire(JobSender::PingWaitMs);
            QCOMPARE(info(h), JobSender::NoSignalText);
            QCOMPARE(statusOf(h, workId), 1);
        }
        const QList<qint32> vanJobs = toDoQueueIds(h);
        QCOMPARE(vanJobs.size(), signedOffline ? 2 : 3);
        QVERIFY(backHome(h));

        QString question;
        QVERIFY(changeDevice(h, QStringLiteral("COUNTER-01"), road + QStringLiteral("-4-counter"), &question));
        QVERIFY2(question.contains(QStringLiteral("%1 jobs not yet signed will be kept for VAN-01").arg(vanJobs.size())), qPrintable(question));
        if (signedOffline) {
            QVERIFY2(question.contains(QStringLiteral("1 job signed as VAN-01 will be sent first")), qPrintable(question));
            QCOMPARE(h.session->localDB()->statusOf(workId), 3);
            QCOMPARE(h.session->localDB()->keptFor(workId), QStringLiteral("VAN-01"));
        }
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::COUNTER; }));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        // The queue's first tick: nothing is parked, so it downloads.
        h.fire(h.session->work<components::CounterQueue>().timerDelay());
        QVERIFY(h.waitFor([&] { return !h.session->downloading() && !h.session->work<JobSender>().busy(); }, 30000));
        // Nothing went to the office under the counter's name.
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM received_jobs WHERE device_name <> 'VAN-01'")), 0);
        QCOMPARE(toDoQueueIds(h), (QList<qint32>{104, 105}));
        QCOMPARE(h.session->localDB()->toreturnCount(), 0);
        h.screenshot(road + QStringLiteral("-5-counter-queue"));

        QVERIFY(changeDevice(h, QStringLiteral("VAN-01"), road + QStringLiteral("-6-van"), &question));
        QVERIFY2(question.contains(QStringLiteral("2 jobs not yet signed will be kept for COUNTER-01")), qPrintable(question));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        QVERIFY(h.click(QStringLiteral("btnToDo")) && h.waitForView(QStringLiteral("ToDoList")));
        auto *todo = qobject_cast<ToDoList *>(h.active());
        QVERIFY(todo && h.click(QStringLiteral("btnRefresh")));
        QVERIFY(h.waitFor([&] { return !h.session->downloading() && todo->refreshButton()->isEnabled(); }, 30000));
        h.screenshot(road + QStringLiteral("-7-van-again"));
        QCOMPARE(toDoQueueIds(h), vanJobs);
        QCOMPARE(todo->model()->count(), vanJobs.size());

        // The office holds the signed job once, under the device that signed it.
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM received_jobs")), signedOffline ? 1 : 0);
        if (signedOffline) {
            QCOMPARE(h.officeValue(QStringLiteral("SELECT device_name FROM received_jobs")).toString(), QStringLiteral("VAN-01"));
            officeHoldsJobOnce(h, workId, 0);
            QVERIFY(backHome(h));
            QCOMPARE(buttonText(h, QStringLiteral("btnReturn")), QStringLiteral("Returns (1)"));
            QVERIFY(h.click(QStringLiteral("btnReturn")) && h.waitForView(QStringLiteral("ActualReturns")));
            QVERIFY(h.waitFor([&] { return h.find<QPushButton>(QStringLiteral("btnOffload"))->isEnabled(); }));
            QVERIFY(h.click(QStringLiteral("btnOffload")));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
            QCOMPARE(h.session->localDB()->statusOf(workId), 4);
        }
        // Each returned job was reported under the device that sent it.
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM returns_items")), signedOffline ? 1 : 0);
        QCOMPARE(officeInt(h, QStringLiteral(
                     "SELECT count(*) FROM returns_items i JOIN returns_reports r ON r.id = i.report_id "
                     "LEFT JOIN received_jobs j ON j.queue_id = i.queue_id AND j.db = i.db "
                     "WHERE j.device_name IS NULL OR substr(r.email_string, 1, length(j.device_name) + 29) "
                     "<> 'Mobile Returns For Device: ' || j.device_name || char(13, 10)")),
                 0);
    }

    // Road 11, the parked job signed as VAN-01 not accepted: refused by the
    // office, it is kept for VAN-01 and the name changes (nothing of VAN-01
    // goes to COUNTER-01's lists); not sent at all, the name stays, since
    // it may go soon.
    void deviceChangeWaitsForTheSignedJobs_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("not sent") << false;
    }
    void deviceChangeWaitsForTheSignedJobs()
    {
        QFETCH(bool, refused);
        const QString road = refused ? QStringLiteral("road11-change-refused") : QStringLiteral("road11-change-unsent");
        ScreenHarness h;
        QVERIFY(vanWithJobs(h, road));
        h.control().set(QStringLiteral("ping"), Behaviour::hold().once());
        const int pings = h.office->server->callCount(QStringLiteral("ping"));
        const qint32 workId = sign(h, QStringLiteral("COL-5002"), road);
        QVERIFY(workId > 0);
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("ping")) == pings + 1; }));
        h.fire(JobSender::PingWaitMs);
        QCOMPARE(statusOf(h, workId), 1);
        QVERIFY(backHome(h));

        h.control().set(QStringLiteral("syncHireMovement"),
                        refused ? Behaviour::answerWith(amf::Value(false)) : Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("Disk full")));
        QVERIFY(h.askDeviceChange(QStringLiteral("COUNTER-01")));
        QVERIFY2(h.messageBox()->message().contains(QStringLiteral("any the office refuses will be kept for VAN-01")),
                 qPrintable(h.messageBox()->message()));
        QVERIFY(h.answerBox(QStringLiteral("Yes")));
        if (refused)
            QVERIFY(h.waitFor([&] { return info(h).contains(QLatin1String("1 job signed as VAN-01 kept until VAN-01 is verified again.")); }));
        else
            QVERIFY(h.waitFor([&] { return info(h).contains(QLatin1String("the device name was not changed")); }));
        h.screenshot(road + QStringLiteral("-4-answer"));
        QCOMPARE(h.office->server->callCount(QStringLiteral("syncHireMovement")), 1);
        QCOMPARE(h.office->server->callCount(QStringLiteral("verifyDeviceName")), refused ? 2 : 1);
        QCOMPARE(components::LocalConfigDB(h.dataDirectory()).deviceName(), refused ? QStringLiteral("COUNTER-01") : QStringLiteral("VAN-01"));
        const auto db = h.session->localDB();
        QCOMPARE(db->statusOf(workId), 1);
        QCOMPARE(db->keptFor(workId), refused ? QStringLiteral("VAN-01") : QString());
        QCOMPARE(db->tosyncCount(), refused ? 0 : 1);
        QCOMPARE(db->todoCount(), refused ? 0 : 2);
        QCOMPARE(officeInt(h, QStringLiteral("SELECT count(*) FROM received_jobs")), 0);
    }
};

QTEST_MAIN(TestWholeRoadScreens)
#include "tst_wholeroad_screens.moc"
