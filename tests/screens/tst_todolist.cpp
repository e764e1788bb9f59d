// The to-do list on the whole app with a server answered by hand: what the
// screen shows and starts for each run mode and workflow state, the send of
// a job that comes back signed (rows removed by work id, buttons held off
// while it is out, a refusal never shown as synchronized), opening a job and
// the settings, downloads and their failure, and the signature queue's
// download that hangs until the session's watchdog ends it.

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
#include "views/Screens.h"
#include "views/ToDoList.h"
#include "views/kit/KitImages.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

using components::JobSender;
using components::RunMode;
using components::StateName;
using views::ToDoList;

// Every test builds its own ScreenHarness, stores three jobs, sets run mode and workflow state on
// the view state, and only then pushes the list screen, because what the screen shows and starts
// follows from those values. Server calls stay pending until the test answers, fails or times them
// out, so the screen can be checked while a call is out as well as after it.
class TestToDoList : public QObject {
    Q_OBJECT

    // The app on a mobile VAN-01 at its home screen, with three jobs to do
    // (types 1, 2, 7) in the job database.
    bool startWithJobs(ScreenHarness &h)
    {
        // The app must be at home before the job database is used. The stores are chained with &&,
        // so the first failure ends the set-up and the caller's QVERIFY stops the test there.
        if (!h.startAtHome())
            return false;
        auto db = h.session->localDB();
        return db->storeDocument(testjobs::job(1, 1)) && db->storeDocument(testjobs::job(2, 2))
               && db->storeDocument(testjobs::job(3, 7));
    }
    // Run mode, state and list data must be set before this call, as the screen is created from
    // the view state of that moment. Returns null if the list does not come up, which callers
    // check before they use it.
    ToDoList *push(ScreenHarness &h)
    {
        h.navigator()->pushView(views::toDoListScreen(*h.session), views::viewStateData(h.session->viewState()));
        if (!h.waitForView(QStringLiteral("ToDoList")))
            return nullptr;
        return qobject_cast<ToDoList *>(h.active());
    }
    // The first two jobs of the database as the list a job was opened from,
    // with the second one selected.
    qint32 openedFromTwo(ScreenHarness &h)
    {
        // Needs startWithJobs first: at(0) and at(1) require at least two jobs in the database
        // list. Selected index 1 and the returned work id name the same job, the one of type 2.
        // The third job is left out on purpose, so a screen with 2 rows was built from this list
        // and one with 3 rows from the database.
        auto all = h.session->localDB()->toDoList();
        auto two = amf::ArrayCollection::make(QList<amf::Value>{all->source()->dense.at(0), all->source()->dense.at(1)});
        h.vs().setListData(two);
        h.vs().setSelected(1);
        return all->source()->dense.at(1).objectAs<components::JobListItem>()->workid;
    }
    // The values met in these tests are 1 for a parked job, 3 for a collection sent from a mobile
    // and 4 for a completed job.
    qint32 statusOf(ScreenHarness &h, qint32 workId) { return testjobs::status(*h.session->localDB(), workId); }

private slots:
    // Runs after each data row too, not just after each test function, so tracking state set by
    // one row does not reach the next.
    void cleanup() { components::Tracking::reset(); }

    void creation_data()
    {
        // An empty "call" means that no server operation may start, and "timer" is whether the
        // signature queue's timer runs once the screen is up.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<QString>("stateAfter");

        const QString todo = ToDoList::TitleText, queue = ToDoList::QueueTitleText;
        const QString m = RunMode::MOBILE, c = RunMode::COUNTER;
        QTest::newRow("mobile to-do") << m << StateName::VIEW_TODO_LIST << 3 << todo << true << QString() << QString() << false << StateName::VIEW_TODO_LIST;
        // The one row where the state changes: returning from the details puts it back to
        // VIEW_TODO_LIST, while the other rows keep the state they came with.
        QTest::newRow("mobile back from details") << m << StateName::NEW_DETAILS << 3 << todo << true << QString() << QString() << false << StateName::VIEW_TODO_LIST;
        // The 2 rows are the list the job was opened from, not three jobs less the signed one:
        // that job stays listed until its send ends. A mobile asks with a ping first, so the job
        // itself is not sent yet.
        QTest::newRow("mobile signed") << m << StateName::DOCUMENT_SIGNED << 2 << todo << true << JobSender::CheckingText << "ping" << false << StateName::DOCUMENT_SIGNED;
        QTest::newRow("mobile abandoned") << m << StateName::DOCUMENT_SIGNING_ABORTED << 2 << todo << true << ToDoList::AbandonedText << QString() << false << StateName::DOCUMENT_SIGNING_ABORTED;
        QTest::newRow("mobile after settings") << m << StateName::CONFIGURING << 3 << todo << true << QString() << QString() << false << StateName::CONFIGURING;
        QTest::newRow("run mode not set") << QString() << StateName::VIEW_TODO_LIST << 3 << todo << true << QString() << QString() << false << StateName::VIEW_TODO_LIST;
        QTest::newRow("counter queue") << c << StateName::VIEW_TODO_LIST << 2 << queue << false << QString() << QString() << true << StateName::VIEW_TODO_LIST;
        QTest::newRow("counter after settings") << c << StateName::CONFIGURING << 2 << queue << false << QString() << QString() << true << StateName::CONFIGURING;
        // A counter sends the job at once, without a ping, and its queue timer is held off while
        // that send is out.
        QTest::newRow("counter signed") << c << StateName::DOCUMENT_SIGNED << 2 << queue << false << JobSender::SynchronizingText << "syncHireMovement" << false << StateName::DOCUMENT_SIGNED;
    }

    void creation()
    {
        QFETCH(QString, mode);
        QFETCH(QString, state);
        QFETCH(int, rows);
        QFETCH(QString, title);
        QFETCH(bool, back);
        QFETCH(QString, info);
        QFETCH(QString, call);
        QFETCH(bool, timer);
        QFETCH(QString, stateAfter);

        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        const qint32 signedId = openedFromTwo(h);
        h.vs().setRunMode(mode);
        h.vs().setState(state);
        // Set to true so that the check for false further down proves the screen cleared it. The
        // one-element signature below serves the same end for the abandoned row, where its length
        // must drop to 0.
        h.vs().setFirstTime(true);
        h.vs().setSignature(amf::Array::make({amf::Value(1)}));
        // Start-up may already have called the server, so only operations after this count are
        // compared. The comparison is of the whole list, so an unexpected extra call fails the row
        // as well.
        const int callsBefore = h.fakeServer->calls.size();
        ToDoList *screen = push(h);
        QVERIFY(screen);

        QCOMPARE(screen->model()->count(), rows);
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblTitle"))->text(), title);
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnBack"))->isVisible(), back);
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnRefresh"))->isVisible());
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), info);
        QCOMPARE(h.session->work<components::CounterQueue>().timerRunning(), timer);
        QCOMPARE(h.vs().state(), stateAfter);
        QVERIFY(!h.vs().firstTime());
        const QStringList calls = h.fakeServer->operations().mid(callsBefore);
        QCOMPARE(calls, call.isEmpty() ? QStringList{} : QStringList{call});
        if (!call.isEmpty()) {
            // Parked before the call; Refresh and row taps wait for the send.
            QCOMPARE(statusOf(h, signedId), 1);
            QVERIFY(!h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
            QVERIFY(!screen->list()->isEnabled());
            // Back stays usable during a send, unlike during a download, where it is held off
            // together with Refresh.
            QVERIFY(h.find<QPushButton>(QStringLiteral("btnBack"))->isEnabled());
        }
        if (state == StateName::DOCUMENT_SIGNING_ABORTED)
            QCOMPARE(h.vs().signature()->length(), 0);
        if (mode == RunMode::COUNTER && state == StateName::VIEW_TODO_LIST)
            h.screenshot(QStringLiteral("todolist-counter-queue"));
    }

    // The queue shown again (back from Settings) holds only the jobs still
    // to do of the rows it was opened from: one sent or parked meanwhile,
    // shown again, would be signed and sent a second time.
    void counterShowsOnlyJobsStillToDo_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("rows");
        QTest::newRow("nothing happened") << "" << 2;
        QTest::newRow("the opened job sent") << "sent" << 1;
        QTest::newRow("the opened job parked") << "parked" << 1;
    }
    void counterShowsOnlyJobsStillToDo()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, rows);
        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        const qint32 opened = openedFromTwo(h);
        auto db = h.session->localDB();
        // Both "sent" and "parked" park the job first; "sent" then completes it on top, following
        // the order of a real send.
        if (!meanwhile.isEmpty())
            QVERIFY(db->parkDocument(opened));
        if (meanwhile == QLatin1String("sent"))
            db->setComplete(opened);
        h.vs().setRunMode(RunMode::COUNTER);
        h.vs().setState(StateName::CONFIGURING);
        ToDoList *screen = push(h);
        QVERIFY(screen);
        QCOMPARE(screen->model()->count(), rows);
        // The count alone would not tell which row went, so each remaining row is checked not to
        // be the opened job. With nothing happening meanwhile both rows belong there and the check
        // passes by its first half.
        for (int row = 0; row < screen->model()->count(); ++row)
            QVERIFY(meanwhile.isEmpty() || screen->model()->workIdAt(row) != opened);
    }

    void signedJobIsSent_data()
    {
        // "answers" is a small script played in order: "greet" and "hello" answer the ping with
        // the right and a wrong greeting, "true" and "false" are the office's verdict on the job,
        // and "wait" lets the send's waiting time run out.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("info");
        // The opened job is a collection, so a mobile leaves it at 3 after an accepted send, where
        // the counter row below ends at 4.
        QTest::newRow("mobile accepted") << RunMode::MOBILE << QStringList{"greet", "true"} << 3 << JobSender::SynchronizedText;
        QTest::newRow("mobile refused") << RunMode::MOBILE << QStringList{"greet", "false"} << 1 << JobSender::RejectedText;
        QTest::newRow("mobile wrong greeting") << RunMode::MOBILE << QStringList{"hello"} << 1 << JobSender::NoSignalText;
        QTest::newRow("mobile no greeting in time") << RunMode::MOBILE << QStringList{"wait"} << 1 << JobSender::NoSignalText;
        // A counter completes what it sends, a collection too.
        QTest::newRow("counter accepted") << RunMode::COUNTER << QStringList{"true"} << 4 << JobSender::SynchronizedText;
        QTest::newRow("counter refused") << RunMode::COUNTER << QStringList{"false"} << 1 << JobSender::RejectedText;
        // The same "wait" gives another text than on a mobile: here the job itself was out, there
        // only the ping.
        QTest::newRow("counter times out") << RunMode::COUNTER << QStringList{"wait"} << 1 << JobSender::FailedText;
    }

    void signedJobIsSent()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, answers);
        QFETCH(int, status);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        const qint32 signedId = openedFromTwo(h);
        h.vs().setRunMode(mode);
        h.vs().setState(StateName::DOCUMENT_SIGNED);
        ToDoList *screen = push(h);
        QVERIFY(screen);
        // Still listed while the send is out, so the -1 after the answers shows that the outcome
        // removed it.
        QVERIFY(screen->model()->rowOfWorkId(signedId) >= 0);
        // For "mobile accepted", "greet" answers the ping, which brings on the job's own call, and
        // "true" then answers that one. Each answer needs a pending call, so a send that stops
        // early fails here.
        for (const QString &a : answers) {
            if (a == QLatin1String("greet"))
                QVERIFY(h.fakeServer->answer(amf::Value(remoting::serverGreeting())));
            else if (a == QLatin1String("hello"))
                QVERIFY(h.fakeServer->answer(amf::Value(QStringLiteral("Hello"))));
            else if (a == QLatin1String("wait"))
                h.fire(JobSender::SendWaitMs);
            else
                QVERIFY(h.fakeServer->answer(amf::Value(a == QLatin1String("true"))));
        }
        QCOMPARE(statusOf(h, signedId), status);
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), info);
        // Sent or parked, it is no longer on the list; the other job stays.
        QCOMPARE(screen->model()->rowOfWorkId(signedId), -1);
        QCOMPARE(screen->model()->count(), 1);
        // The state leaves DOCUMENT_SIGNED whatever the outcome. Since showing the list in that
        // state starts a send, keeping it would start another one the next time.
        QCOMPARE(h.vs().state(), StateName::VIEW_TODO_LIST);
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
        QVERIFY(screen->list()->isEnabled());
        if (mode == RunMode::COUNTER) {
            QVERIFY(!h.fakeServer->operations().contains(QStringLiteral("ping")));
            // The timer resumes after a refusal or timeout too, so a failed send does not stop the
            // queue.
            QVERIFY(h.session->work<components::CounterQueue>().timerRunning());
        }
    }

    void openingAJobHoldsItsWorkId()
    {
        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        h.vs().setState(StateName::VIEW_TODO_LIST);
        ToDoList *screen = push(h);
        QVERIFY(screen);
        h.screenshot(QStringLiteral("todolist-mobile"));
        QCOMPARE(ToDoList::rowLabel(screen->model()->rowValue(0)), QStringLiteral(" ( D1 Db: 1)"));
        // Customer and site are parted by a carriage return, not a line feed.
        QCOMPARE(ToDoList::rowMessage(screen->model()->rowValue(0)), QStringLiteral("Customer 1\rSite 1"));
        QCOMPARE(ToDoList::rowIcon(screen->model()->rowValue(0)), views::images::delivery);
        QCOMPARE(ToDoList::rowIcon(screen->model()->rowValue(1)), views::images::collection);
        QCOMPARE(ToDoList::rowIcon(screen->model()->rowValue(2)), views::images::collection);
        // Read before the tap, because the list screen is left by it. Later the id is compared
        // with the shared list data, which shows that row 2 of the model and entry 2 of that list
        // are the same job.
        const qint32 tapped = screen->model()->workIdAt(2);
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // list widget.
        const QRect r = screen->list()->visualRect(screen->model()->index(2));
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        QCOMPARE(h.vs().state(), StateName::NEW_DETAILS);
        QCOMPARE(h.vs().selected(), 2);
        QCOMPARE(h.vs().listData()->source()->dense.at(2).objectAs<components::JobListItem>()->workid, tapped);
        // Back from the details: the list again, from the database.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QCOMPARE(h.vs().state(), StateName::VIEW_TODO_LIST);
        // The screen is fetched again from the harness, since the pointer from before the tap
        // belongs to the earlier visit.
        QCOMPARE(qobject_cast<ToDoList *>(h.active())->model()->count(), 3);
    }

    void headerDoubleTapOpensSettingsAndBackGoesHome()
    {
        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        h.vs().setState(StateName::VIEW_TODO_LIST);
        QVERIFY(push(h));
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        QCOMPARE(h.navigator()->lastTransition(), platform::ViewTransition::FlipCubeUp);
        // Back from the settings leads home here and not to the list, hence the second push before
        // the list's own Back is tried.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(push(h));
        // Showing the list clears this flag, so it is set again after the push; only then does the
        // last check say something about going back.
        h.vs().setFirstTime(true);
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(!h.vs().firstTime());
    }

    void failedDownloadReleasesTheButtons()
    {
        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        h.vs().setState(StateName::VIEW_TODO_LIST);
        QVERIFY(push(h));
        const int before = h.fakeServer->calls.size();
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        QCOMPARE(h.fakeServer->operations().mid(before), QStringList{QStringLiteral("getBatch_id")});
        // Checked before the server is made to fail: without this, buttons that were never held
        // off would pass the checks after it.
        QVERIFY(!h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
        QVERIFY(!h.find<QPushButton>(QStringLiteral("btnBack"))->isEnabled());
        QVERIFY(h.fakeServer->fail());
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), ToDoList::NoServerText);
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnBack"))->isEnabled());
    }

    void hungQueueDownloadEndsThroughTheWatchdog()
    {
        ScreenHarness h;
        QVERIFY(startWithJobs(h));
        h.vs().setRunMode(RunMode::COUNTER);
        h.vs().setState(StateName::VIEW_TODO_LIST);
        QVERIFY(push(h));
        // The queue is owned by the session and not by the screen, so this reference can still be
        // asked after the list has been left.
        auto &queue = h.session->work<components::CounterQueue>();
        const int before = h.fakeServer->calls.size();
        h.fire(components::CounterQueue::DefaultDelayMs);
        QCOMPARE(h.fakeServer->operations().mid(before), QStringList{QStringLiteral("getJobsWhichHaveBeenReAssigned")});
        // The timer rests while its download is out, so no second tick can start another download
        // over it.
        QVERIFY(!queue.timerRunning());
        // Refresh is refused while the queue's download is out.
        QVERIFY(!h.click(QStringLiteral("btnRefresh")));
        h.fire(components::Session::DownloadWatchdogMs);
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), ToDoList::NoServerText);
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled());
        // The watchdog's end counts as a failed download: the text shows, Refresh is released and
        // the timer runs again. The next tick must then ask the server anew, which makes the count
        // 2.
        QVERIFY(queue.timerRunning());
        h.fire(components::CounterQueue::DefaultDelayMs);
        QCOMPARE(h.fakeServer->operations().mid(before).count(QStringLiteral("getJobsWhichHaveBeenReAssigned")), 2);
        // A screen over the queue ends its screen: nothing ticks any more.
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        // Opening the settings detaches the queue and stops its timer, so it cannot download with
        // no list to show the result.
        QVERIFY(!queue.attached());
        QVERIFY(!queue.timerRunning());
    }
};

// Supplies main and runs each private slot, once per row where a matching _data slot exists. The
// moc include after it is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestToDoList)
#include "tst_todolist.moc"
