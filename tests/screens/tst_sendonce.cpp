// Every signed job sent exactly once when two send paths meet, on the whole
// app with a server answered by hand: the sync list hears the answer of a
// to-do send that was out when it opened; a counter tap stops the queue
// before the navigation, and a job signed while a batch is out is parked
// with its signature for the next one; Refresh, or To Do opened again,
// joins a download another screen started; a change of device name asks first when jobs downloaded
// under the old name would be set aside. The job database is read as each send goes out, in the
// server port, not afterwards.

#include "support/ScreenHarness.h"
#include "support/JobStatus.h"

#include "components/CounterQueue.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "views/GetWork.h"
#include "views/Screens.h"
#include "views/SignaturePad.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

using components::JobSender;
using components::RunMode;
using components::StateName;
using views::SyncList;
using views::ToDoList;

namespace {

// What the job database held for a job as its syncHireMovement went out.
struct SentJob {
    qint32 queueId = -1;
    bool parked = false;
    bool signature = false;
};

} // namespace

class TestSendOnce : public QObject {
    Q_OBJECT

    qint32 addJob(ScreenHarness &h, int queueId, int docType = 1)
    {
        return testjobs::store(*h.session->localDB(), queueId, docType);
    }
    // Records every send as it goes out, with the job as the database
    // holds it at that moment.
    void watchSends(ScreenHarness &h, QList<SentJob> *sent)
    {
        h.fakeServer->onSend = [&h, sent](const FakeServerPort::Call &call) {
            if (call.operation != QLatin1String("syncHireMovement"))
                return;
            SentJob s;
            s.queueId = call.args.value(0).objectAs<valueObjects::HmheadVO>()->queueId();
            auto db = h.session->localDB();
            const auto parked = db->toSyncList();
            for (const amf::Value &v : parked->source()->dense)
                if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == s.queueId) {
                    s.parked = true;
                    s.signature = item->workdoc->signature() && !item->workdoc->signature()->data.isEmpty();
                }
            sent->append(s);
        };
    }
    QList<qint32> queueIdsOf(const QList<SentJob> &sent)
    {
        QList<qint32> ids;
        for (const SentJob &s : sent)
            ids.append(s.queueId);
        return ids;
    }
    // Screenshots at the portrait width and at a landscape one.
    void shots(ScreenHarness &h, const QString &name)
    {
        h.screenshot(name + QStringLiteral("-480"));
        h.application->resize(800, 480);
        h.screenshot(name + QStringLiteral("-800"));
        h.application->resize(480, 800);
        h.settle();
    }
    QString info(ScreenHarness &h) { return h.find<QLabel>(QStringLiteral("lblInfo"))->text(); }
    // Signs the open counter job on its signature screen and confirms;
    // true once the queue screen is back.
    bool signAtCounter(ScreenHarness &h)
    {
        if (!h.waitForView(QStringLiteral("DocumentDetails")) || !h.click(QStringLiteral("btnProcess"))
            || !h.waitForView(QStringLiteral("signReturn")))
            return false;
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        if (!pad)
            return false;
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(40, 60));
        QTest::mouseMove(pad, QPoint(90, 80));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(140, 70));
        return h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("ToDoList"));
    }
    // Answers a download's calls: one new job (queue id 50) is queued.
    amf::Value downloadAnswer(const FakeServerPort::Call &call)
    {
        const QString &op = call.operation;
        if (op == QLatin1String("getBatch_id"))
            return amf::Value(5);
        if (op == QLatin1String("getJobsWhichHaveBeenReAssigned"))
            return amf::Value::null();
        if (op == QLatin1String("getSigcapQueueIdsForDevice")) {
            auto id = std::make_shared<valueObjects::QueueIdVO>();
            id->setId(50);
            id->setDb(1);
            return amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(id)}));
        }
        if (op == QLatin1String("getDocForSigcapQueueId")) {
            auto job = testjobs::job(50, 1);
            job->setAssigned(true);
            return amf::Value(job);
        }
        return amf::Value(true);
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // A to-do send is out when the driver goes Back and opens the sync
    // list, which lists the job greyed. Its answer reaches the sync list:
    // a job the server took leaves it and cannot be tapped into a second
    // send; a refused one stays, parked, to be sent again.
    void syncListHearsTheToDoSend_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << true << 0 << 4;
        QTest::newRow("refused") << false << 1 << 1;
    }
    void syncListHearsTheToDoSend()
    {
        QFETCH(bool, accepted);
        QFETCH(int, rows);
        QFETCH(int, status);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const qint32 workId = addJob(h, 1);
        QVERIFY(addJob(h, 2) > 0);
        QList<SentJob> sent;
        watchSends(h, &sent);
        h.vs().setListData(h.session->localDB()->toDoList());
        h.vs().setSelected(0);
        h.vs().setState(StateName::DOCUMENT_SIGNED);
        QVERIFY(h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QCOMPARE(sent.size(), 1);

        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSync"))->text(), QStringLiteral("Sync (1)"));
        QVERIFY(h.click(QStringLiteral("btnSync")));
        QVERIFY(h.waitForView(QStringLiteral("SyncList")));
        auto *sync = qobject_cast<SyncList *>(h.active());
        QCOMPARE(sync->model()->count(), 1);
        QVERIFY(!sync->list()->isEnabled());
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        h.screenshot(QStringLiteral("sendonce-synclist-while-todo-send-out"));

        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(accepted)));
        QCOMPARE(testjobs::status(*h.session->localDB(), workId), status);
        QCOMPARE(sync->model()->count(), rows);
        QVERIFY(sync->list()->isEnabled());
        // Sync All only while there is a row to send.
        QCOMPARE(sync->syncButton()->isEnabled(), rows > 0);
        shots(h, QStringLiteral("sendonce-synclist-after-answer"));
        if (rows > 0) {
            ScreenHarness::tapRow(sync->list(), 0);
            QCOMPARE(sent.size(), 2);
        } else {
            QVERIFY(!h.click(QStringLiteral("btnSync")));
            QCOMPARE(sent.size(), 1);
        }
        for (const SentJob &s : sent) {
            QCOMPARE(s.queueId, 1);
            QVERIFY(s.parked);
        }
    }

    // On a counter: a tap stops the queue at once, so a tick that falls
    // between the tap and the navigation starts nothing; and a job signed
    // while a batch is out is parked with its signature and goes with the
    // next batch. Every job is sent once, parked and signed as it goes.
    void counterSignedJobIsNeverDropped_data()
    {
        QTest::addColumn<bool>("batchOut");
        QTest::newRow("tick between tap and navigation") << false;
        QTest::newRow("batch out when the signed job comes back") << true;
    }
    void counterSignedJobIsNeverDropped()
    {
        QFETCH(bool, batchOut);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        const qint32 parked = addJob(h, 1);
        const qint32 signedId = addJob(h, 2);
        h.session->localDB()->updateSignature(parked, QByteArray("\x89PNG earlier", 11), 1.0, 51.5, -0.1);
        h.session->localDB()->parkDocument(parked);
        QList<SentJob> sent;
        watchSends(h, &sent);
        h.vs().setRunMode(RunMode::COUNTER);
        h.vs().setState(StateName::VIEW_TODO_LIST);
        h.vs().setListData(h.session->localDB()->toDoList());
        auto *queue = h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList"));
        QVERIFY(queue);
        QCOMPARE(queue->model()->count(), 1);
        const int delay = h.session->work<components::CounterQueue>().timerDelay();
        QVERIFY(delay > 0);

        ScreenHarness::tapRow(queue->list(), 0);
        // The tick falls due before the navigation has been processed.
        h.fire(delay);
        QVERIFY(sent.isEmpty());
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        h.fire(delay);
        QVERIFY(sent.isEmpty());
        if (batchOut) {
            QVERIFY(h.session->work<JobSender>().sendParked(QStringLiteral("VAN-01"), {}));
            QCOMPARE(queueIdsOf(sent), QList<qint32>{1});
        }
        QVERIFY(signAtCounter(h));
        if (batchOut) {
            // Not sent now, not dropped: parked with what was signed.
            QCOMPARE(queueIdsOf(sent), QList<qint32>{1});
            QCOMPARE(testjobs::status(*h.session->localDB(), signedId), 1);
            QCOMPARE(info(h), JobSender::DeferredText);
            shots(h, QStringLiteral("sendonce-counter-deferred"));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
            h.fire(delay);
            QCOMPARE(queueIdsOf(sent), (QList<qint32>{1, 2}));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        } else {
            QCOMPARE(queueIdsOf(sent), QList<qint32>{2});
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
            h.fire(delay);
            QCOMPARE(queueIdsOf(sent), (QList<qint32>{2, 1}));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        }
        for (const SentJob &s : sent) {
            QVERIFY(s.parked);
            QVERIFY(s.signature);
        }
        QCOMPARE(testjobs::status(*h.session->localDB(), signedId), 4);
        QCOMPARE(testjobs::status(*h.session->localDB(), parked), 4);
        // Nothing is parked: the next tick downloads and sends nothing.
        h.fire(delay);
        QCOMPARE(sent.size(), 2);
        QVERIFY(h.fakeServer->waitingFor(QStringLiteral("getJobsWhichHaveBeenReAssigned")) >= 0);
    }

    // A download that another screen started runs: the to-do list joins it
    // as it opens, the work schedule as it would start its own (Refresh
    // off, the busy indicator on), and shows its outcome; no second
    // download starts.
    void refreshJoinsTheRunningDownload_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("to-do list") << "ToDoList";
        QTest::newRow("work schedule") << "GetWork";
    }
    void refreshJoinsTheRunningDownload()
    {
        QFETCH(QString, screen);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        QVERIFY(addJob(h, 1) > 0);
        // Started by a screen that has gone since.
        QVERIFY(h.session->startDownload([] { return false; }));
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("getBatch_id")), 1);
        h.vs().setState(StateName::VIEW_TODO_LIST);
        ToDoList *todo = nullptr;
        if (screen == QLatin1String("ToDoList")) {
            todo = h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList"));
            QVERIFY(todo);
            QCOMPARE(todo->model()->count(), 1);
            // Joined as it opens: there is no Refresh to tap.
        } else {
            QVERIFY(h.push<views::GetWork>(views::workScheduleScreen(*h.session), QStringLiteral("GetWork")));
        }
        auto *refresh = h.find<QPushButton>(QStringLiteral("btnRefresh"));
        auto *screenView = qobject_cast<views::ListScreen *>(h.active());
        QVERIFY(screenView);
        QVERIFY(!refresh->isEnabled());
        QVERIFY(screenView->busy());
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("getBatch_id")), 1);
        shots(h, QStringLiteral("sendonce-joined-download-") + screen);

        h.fakeServer->drain([&](const FakeServerPort::Call &c, amf::Value *out) {
            *out = downloadAnswer(c);
            return true;
        });
        QVERIFY(!h.session->downloading());
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("getBatch_id")), 1);
        QVERIFY(refresh->isEnabled());
        QVERIFY(!screenView->busy());
        QCOMPARE(info(h), QStringLiteral("1 documents, 1 automatically added to 'To Do' List "));
        if (todo)
            QCOMPARE(todo->model()->count(), 2);
    }

    // To Do opened again while a download started earlier still runs: the
    // screen shows the run as its first entry did (the progress it has
    // reached, Refresh and Back off, the busy indicator) and then its
    // outcome; no second download starts.
    void reopenedToDoShowsTheRunningDownload_data()
    {
        QTest::addColumn<QString>("startedBy");
        QTest::newRow("to-do list, left through Settings") << "ToDoList";
        QTest::newRow("work schedule, left by Back") << "GetWork";
    }
    void reopenedToDoShowsTheRunningDownload()
    {
        QFETCH(QString, startedBy);
        const bool fromToDo = startedBy == QLatin1String("ToDoList");
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        QVERIFY(addJob(h, 1) > 0);
        if (fromToDo) {
            QVERIFY(h.click(QStringLiteral("btnToDo")));
            QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
            QVERIFY(h.click(QStringLiteral("btnRefresh")));
        } else {
            QVERIFY(h.push<views::GetWork>(views::workScheduleScreen(*h.session), QStringLiteral("GetWork")));
        }
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("getBatch_id"), amf::Value(5)));
        QVERIFY(h.waitFor([&] { return !info(h).isEmpty(); }));
        const QString progress = info(h);

        if (fromToDo) {
            QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
            QVERIFY(h.waitForView(QStringLiteral("Config")));
        }
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.session->downloading());
        QVERIFY(h.click(QStringLiteral("btnToDo")));
        auto *todo = h.waitForView(QStringLiteral("ToDoList")) ? qobject_cast<ToDoList *>(h.active()) : nullptr;
        QVERIFY(todo);
        QCOMPARE(info(h), progress);
        QVERIFY(!todo->refreshButton()->isEnabled());
        QVERIFY(!todo->backButton()->isEnabled());
        QVERIFY(todo->busy());
        shots(h, QStringLiteral("sendonce-reopened-download-") + startedBy);

        h.fakeServer->drain([&](const FakeServerPort::Call &c, amf::Value *out) {
            *out = downloadAnswer(c);
            return true;
        });
        QVERIFY(!h.session->downloading());
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("getBatch_id")), 1);
        QVERIFY(todo->refreshButton()->isEnabled());
        QVERIFY(todo->backButton()->isEnabled());
        QVERIFY(!todo->busy());
        QCOMPARE(info(h), QStringLiteral("1 documents, 1 automatically added to 'To Do' List "));
        QCOMPARE(todo->model()->count(), 2);
    }

    // Against the stand-in: VAN-01 has downloaded its jobs; verifying
    // COUNTER-01 on the settings screen asks first, naming the jobs that
    // would be set aside. No keeps the name and every job on the to-do
    // list; Yes goes on to the check and sets them aside.
    void deviceChangeAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void deviceChangeAsksFirst()
    {
        QFETCH(bool, yes);
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }));
        QVERIFY(h.session->startDownload([] { return true; }));
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        const int todo = h.session->localDB()->todoCount();
        QVERIFY(todo > 0);

        QVERIFY(h.askDeviceChange(QStringLiteral("COUNTER-01")));
        QVERIFY(h.messageBox());
        const QString question = h.messageBox()->message();
        QVERIFY2(question.contains(QStringLiteral("%1 jobs not yet signed will be kept for VAN-01").arg(todo)), qPrintable(question));
        shots(h, QStringLiteral("sendonce-device-change-question"));
        QCOMPARE(h.office->server->callCount(QStringLiteral("verifyDeviceName")), 1);
        QVERIFY(h.answerBox(yes ? QStringLiteral("Yes") : QStringLiteral("No")));
        if (yes) {
            QVERIFY(h.waitFor([&] { return components::LocalConfigDB(h.dataDirectory()).deviceName() == QLatin1String("COUNTER-01"); }));
            QCOMPARE(h.office->server->callCount(QStringLiteral("verifyDeviceName")), 2);
        } else {
            h.settle();
            QCOMPARE(h.office->server->callCount(QStringLiteral("verifyDeviceName")), 1);
            QCOMPARE(components::LocalConfigDB(h.dataDirectory()).deviceName(), QStringLiteral("VAN-01"));
        }
        QCOMPARE(h.session->localDB()->todoCount(), yes ? 0 : todo);
        QCOMPARE(h.session->localDB()->setAsideHeads()->length(), yes ? todo : 0);
    }
};

QTEST_MAIN(TestSendOnce)
#include "tst_sendonce.moc"
