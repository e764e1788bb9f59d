// The home screen on the whole app, offscreen: start-up with and without a
// stored device, the device check and the run mode it settles, tracking,
// the update timer, the menu's counts and buttons, and what a new home
// screen does when the navigator comes back to it. The server is answered
// by hand here; tst_homeoffice runs start-up against the stand-in.

#include "support/ScreenHarness.h"
#include "support/JobStatus.h"

#include "components/CounterQueue.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/HmheadVO.h"
#include "views/Screens.h"
#include "views/WrenfoldHome.h"
#include "views/ActualReturns.h"
#include "views/SyncList.h"
#include "views/Config.h"
#include "views/GetWork.h"
#include "valueObjects/QueueIdVO.h"
#include "views/ToDoList.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

using components::RunMode;
using components::StateName;
using components::ViewState;

namespace {

// Builds the device record the hand-given answer carries. Its depot defaults to 7 while
// startConfigured stores 3, so a test that reads the depot can tell whether the office's record or
// the stored device is in force.
std::shared_ptr<valueObjects::AndroidDeviceVO> device(int mobile, bool hire = true, int depot = 7)
{
    auto d = std::make_shared<valueObjects::AndroidDeviceVO>();
    d->setId(1);
    d->setDeviceName(QStringLiteral("VAN-01"));
    d->setMobile(mobile);
    d->setIsHireSystem(hire);
    d->setDepot(depot);
    // Set in each record built here, so the run mode test can expect this flag to be on exactly
    // when a record was the answer.
    d->setUsePhotosWithSigcap(true);
    d->setSignatureRotationDegrees(90);
    return d;
}

// The four ways a test answers the device check: a device record, an AMF null, a plain string
// where a record belongs, and a failed call.
enum class Answer { Record, Null, Text, Fault };

// Counts the running timers that use the session's update check interval. The delay is the only
// mark looked at, so timers with another delay do not disturb the count.
int updateTimers(platform::FakeTimerSource &timers)
{
    int n = 0;
    for (platform::Timer *t : timers.runningTimers())
        n += t->delay() == components::Session::UpdateCheckIntervalMs ? 1 : 0;
    return n;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry Answer inside a QVariant. The macro has to stand at
// global scope, hence its place after the anonymous namespace closes, and before the first column
// of that type.
Q_DECLARE_METATYPE(Answer)

class TestHome : public QObject {
    Q_OBJECT

    // Starts the app on a stored VAN-01 whose check is answered by hand;
    // waits for the check to go out.
    bool startConfigured(ScreenHarness &h, int storedMobile = 1)
    {
        // The fake server and the stored device must both be in place before start(), because the
        // first call goes out during start-up.
        h.useFakeServer();
        if (!h.storeDevice(QStringLiteral("VAN-01"), storedMobile, 1, 3))
            return false;
        h.start();
        // waiting() is negative while no call is open. On return the check is out but unanswered,
        // so a caller can look at the state in between before it answers.
        return h.waitFor([&] { return h.fakeServer->waiting() >= 0; });
    }
    // Ends the start-up as a mobile: answers the open check with a kind 1 record and waits for the
    // menu. A failing QVERIFY here leaves only this helper; the test is marked failed, but the
    // caller's next lines still run.
    void answerMobile(ScreenHarness &h)
    {
        QVERIFY(h.fakeServer->answer(amf::Value(device(1))));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
    }

private slots:
    // Qt Test runs this after each data row as well as after each plain test. Tracking is one
    // shared instance for the process, so without the reset a row that turned it on would leak
    // into the next.
    void cleanup() { components::Tracking::reset(); }

    // A settings file that cannot be used puts the built-in defaults in
    // force (tracking off, the office's settings gone): Home says so, with
    // the reason, and offers Settings, where Verify fetches them again.
    void unusableSettingsFileIsSaid_data()
    {
        QTest::addColumn<QString>("file");  // "folder": a folder in its place
        QTest::newRow("damaged") << "mobile.tracking=true";
        QTest::newRow("empty") << "";
        QTest::newRow("a folder in its place") << "folder";
    }
    void unusableSettingsFileIsSaid()
    {
        QFETCH(QString, file);
        ScreenHarness h;
        // The path is built by hand and written to directly, because storeSettings writes a file
        // that can be read.
        const QString path = QDir(h.dataDirectory()).filePath(components::Configuration::FileName);
        QVERIFY(QDir().mkpath(h.dataDirectory()));
        // Here the column is an instruction and not file content: a directory takes the file's
        // name, so there is something at the path but nothing to read as a file.
        if (file == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file object lives only in this block, so its destructor has flushed and closed
            // it before the app starts and reads the path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.toUtf8());
        }
        QVERIFY(h.startAtHome());
        auto *info = h.find<QLabel>(QStringLiteral("lblInfo"));
        QVERIFY(info && info->isVisible());
        // The match stops at the opening bracket because the reason that follows may differ
        // between a damaged file, an empty one and a folder.
        QVERIFY2(info->text().contains(QLatin1String("The settings file cannot be read (")), qPrintable(info->text()));
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnSettings"))->isVisible());
    }

    // A settings file that reads is no problem to say.
    void usableSettingsFileIsNotSaid()
    {
        ScreenHarness h;
        QVERIFY(QDir().mkpath(h.dataDirectory()));
        QVERIFY(h.storeSettings({{QStringLiteral("mobile.tracking"), QStringLiteral("false")}}));
        QVERIFY(h.startAtHome());
        auto *info = h.find<QLabel>(QStringLiteral("lblInfo"));
        QVERIFY(info);
        // Only the phrase about the settings file is ruled out; the label may hold other text.
        QVERIFY2(!info->text().contains(QLatin1String("settings file")), qPrintable(info->text()));
    }

    // Each row pairs an answer with the kind stored beforehand and names the resulting screen and
    // state. recordMobile and recordHire count only in the Record rows; elsewhere they just fill
    // the column.
    void deviceCheckSettlesTheRunMode_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("recordMobile");
        QTest::addColumn<bool>("recordHire");
        QTest::addColumn<int>("storedMobile");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("runMode");
        QTest::addColumn<ViewState::HireSystem>("hire");
        QTest::addColumn<int>("depot");
        QTest::addColumn<QString>("problem");

        const QString home = QStringLiteral("WrenfoldHome"), todo = QStringLiteral("ToDoList");
        const QString unknown = components::Session::NotAuthorisedText;
        using H = ViewState::HireSystem;
        // The stored kind 0 contradicts the record's 1 on purpose. Ending on the menu in mobile
        // mode therefore proves that the record wins over the store; the next row proves the same
        // the other way round.
        QTest::newRow("mobile record") << Answer::Record << 1 << true << 0 << home << RunMode::MOBILE << H::Yes << 7 << QString();
        QTest::newRow("counter record") << Answer::Record << 0 << true << 1 << todo << RunMode::COUNTER << H::Yes << 7 << QString();
        // Only kind 1 is a mobile. A 2 lands in the queue like a 0, so code must not treat every
        // non-zero kind as mobile.
        QTest::newRow("kind 2 is a counter") << Answer::Record << 2 << true << 1 << todo << RunMode::COUNTER << H::Yes << 7 << QString();
        QTest::newRow("not a hire system") << Answer::Record << 1 << false << 1 << home << RunMode::MOBILE << H::No << 7 << QString();
        // With no usable record the stored device stays in force: kind 1 keeps the mobile mode and
        // the depot stays 3. Whether it is a hire system is then Unknown, which is not the same as
        // No.
        QTest::newRow("unknown name keeps mobile") << Answer::Null << 0 << false << 1 << home << RunMode::MOBILE << H::Unknown << 3 << unknown;
        QTest::newRow("unknown name keeps counter") << Answer::Null << 0 << false << 0 << todo << RunMode::COUNTER << H::Unknown << 3 << unknown;
        QTest::newRow("not a device record") << Answer::Text << 0 << false << 1 << home << RunMode::MOBILE << H::Unknown << 3 << unknown;
        // A fault keeps the stored values just as a null does, but the text shown is the fault's
        // own code and message instead of the not-authorised text.
        QTest::newRow("fault keeps mobile") << Answer::Fault << 0 << false << 1 << home << RunMode::MOBILE << H::Unknown << 3 << QStringLiteral("Server.Processing: refused");
        QTest::newRow("fault keeps counter") << Answer::Fault << 0 << false << 0 << todo << RunMode::COUNTER << H::Unknown << 3 << QStringLiteral("Server.Processing: refused");
    }

    // Runs one start-up for each row: checks the outgoing call, answers it in the row's way, then
    // compares the screen and the session state that follow.
    void deviceCheckSettlesTheRunMode()
    {
        QFETCH(Answer, answer);
        QFETCH(int, recordMobile);
        QFETCH(bool, recordHire);
        QFETCH(int, storedMobile);
        QFETCH(QString, view);
        QFETCH(QString, runMode);
        QFETCH(ViewState::HireSystem, hire);
        QFETCH(int, depot);
        QFETCH(QString, problem);

        ScreenHarness h;
        QVERIFY(startConfigured(h, storedMobile));
        // The device check is the first call, with the stored name.
        QCOMPARE(h.fakeServer->operations().first(), QStringLiteral("verifyDeviceName"));
        QCOMPARE(h.fakeServer->calls.first().args.value(0).toString(), QStringLiteral("VAN-01"));
        // The menu shows the counts before the answer comes.
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnToDo"))->text(), QStringLiteral("To Do (0)"));

        switch (answer) {
        case Answer::Record: QVERIFY(h.fakeServer->answer(amf::Value(device(recordMobile, recordHire)))); break;
        case Answer::Null: QVERIFY(h.fakeServer->answer(amf::Value::null())); break;
        case Answer::Text: QVERIFY(h.fakeServer->answer(amf::Value(QStringLiteral("VAN-01")))); break;
        case Answer::Fault: QVERIFY(h.fakeServer->fail()); break;
        }
        QVERIFY2(h.waitForView(view), qPrintable(h.activeName()));
        QCOMPARE(h.vs().runMode(), runMode);
        QCOMPARE(h.vs().hireSystem(), hire);
        QCOMPARE(h.vs().depot(), depot);
        QCOMPARE(h.vs().deviceName(), QStringLiteral("VAN-01"));
        // Only device() turns this flag on, so a null, a string or a fault must leave it off.
        QCOMPARE(h.vs().usePhotosWithSigcap(), answer == Answer::Record);
        // The label and the buttons below belong to the menu, so they are looked up only in rows
        // that end there; counter rows end on the queue.
        if (view == QStringLiteral("WrenfoldHome")) {
            auto *info = h.find<QLabel>(QStringLiteral("lblInfo"));
            QCOMPARE(info->isVisible(), !problem.isEmpty());
            if (!problem.isEmpty())
                QCOMPARE(info->text(), problem);
            // Settings is one tap away whenever the device is not proven.
            QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSettings"))->isVisible(), !problem.isEmpty());
            // Only a definite No hides Returns. Unknown keeps the button, so a device that could
            // not be checked can still offload.
            QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->isVisible(), hire != ViewState::HireSystem::No);
            if (problem.isEmpty() && hire == ViewState::HireSystem::Yes)
                h.screenshot(QStringLiteral("home-mobile"));
        } else if (answer == Answer::Record) {
            h.screenshot(QStringLiteral("home-counter-queue"));
        }
    }

    // The first row stores no device at all, the other two store one whose name is empty or just
    // spaces. All three must count as having no name.
    void withoutADeviceNameSettingsOpens_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty store") << false << QString();
        QTest::newRow("empty name") << true << QString();
        QTest::newRow("blank name") << true << QStringLiteral("   ");
    }

    // Without a name there is nothing to ask the office about, so start-up goes to Settings and
    // leaves the job database, the run mode and tracking untouched.
    void withoutADeviceNameSettingsOpens()
    {
        QFETCH(bool, stored);
        QFETCH(QString, name);
        ScreenHarness h;
        h.useFakeServer();
        if (stored)
            QVERIFY(h.storeDevice(name));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        // Gives a stray call time to go out. Without the pause the empty call list could be seen
        // too early and prove nothing.
        h.settle(100);
        QVERIFY(h.fakeServer->calls.isEmpty());
        QVERIFY(!h.vs().localDB());
        QVERIFY(h.vs().runMode().isEmpty());
        QVERIFY(!components::Tracking::getInstance().isTracking());
    }

    // The value is compared exactly, so "TRUE" leaves tracking off. A null QString stands for a
    // settings file that lacks the key.
    void trackingFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("tracking");
        QTest::newRow("true") << QStringLiteral("true") << true;
        QTest::newRow("upper case") << QStringLiteral("TRUE") << false;
        QTest::newRow("false") << QStringLiteral("false") << false;
        QTest::newRow("absent") << QString() << false;
    }

    void trackingFollowsTheSetting()
    {
        QFETCH(QString, value);
        QFETCH(bool, tracking);
        ScreenHarness h;
        // An unrelated setting is stored in each row, so the "absent" row still has a settings
        // file and differs only in the missing key.
        QList<std::pair<QString, QString>> settings{{QStringLiteral("mobile.other"), QStringLiteral("x")}};
        if (!value.isNull())
            settings.append({QStringLiteral("mobile.tracking"), value});
        QVERIFY(h.storeSettings(settings));
        QVERIFY(startConfigured(h));
        // Looked at while the device check is still open: the setting takes effect at start-up and
        // does not wait for the office.
        QCOMPARE(components::Tracking::getInstance().isTracking(), tracking);
        answerMobile(h);
        // Tracking messages reach the (hidden) log, newest first and capped.
        components::Tracking &t = components::Tracking::getInstance();
        // Sends messages 0 to LogLines + 19, which is 20 more than the log keeps. The 20 oldest
        // must drop out, leaving message LogLines + 19 on top and message 20 at the bottom.
        for (int i = 0; i < views::WrenfoldHome::LogLines + 20; ++i)
            t.logIt(QStringLiteral("line %1").arg(i));
        const QString log = h.find<QPlainTextEdit>(QStringLiteral("logtxt"))->toPlainText();
        if (tracking) {
            QCOMPARE(log.split(u'\n').size(), views::WrenfoldHome::LogLines);
            QVERIFY(log.startsWith(QStringLiteral("line %1").arg(views::WrenfoldHome::LogLines + 19)));
        } else {
            // With tracking off, logIt must leave no text behind, even though the same messages
            // were sent.
            QVERIFY(log.isEmpty());
        }
    }

    // "AND" may stand anywhere in the version string, but IOS or QNX in the same string rules the
    // timer out, as the third and fourth rows show.
    void oneUpdateTimerPerRun_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("timers");
        QTest::newRow("android") << QStringLiteral("AND 6,4,2,0") << 1;
        QTest::newRow("android at the end") << QStringLiteral("6,4 AND") << 1;
        QTest::newRow("ios") << QStringLiteral("IOS AND 6,4") << 0;
        QTest::newRow("qnx") << QStringLiteral("QNX AND") << 0;
        QTest::newRow("desktop") << QStringLiteral("LNX 6,4,2,0") << 0;
    }

    // Goes back to the menu several times and checks that the update timer and the job database
    // belong to the run and not to one home screen.
    void oneUpdateTimerPerRun()
    {
        QFETCH(QString, version);
        QFETCH(int, timers);
        ScreenHarness h;
        // Set before the start, so the whole run sees this platform.
        h.platform.fakeVersion.setVersion(version);
        QVERIFY(startConfigured(h));
        answerMobile(h);
        const auto db = h.vs().localDB();
        QVERIFY(db);
        // Start-up and three returns bring up the menu four times. A timer started by each home
        // screen would give a count of 4 where 1 is expected.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(h.click(QStringLiteral("btnToDo")));
            QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
            QVERIFY(h.click(QStringLiteral("btnBack")));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        }
        QCOMPARE(updateTimers(h.platform.fakeTimers), timers);
        // One job database for the whole run.
        QCOMPARE(h.vs().localDB(), db);
    }

    // The middle row has parked jobs only, so Sync must be enabled while Returns stays disabled; a
    // shared condition for both buttons would fail there.
    void countsDriveTheButtons_data()
    {
        QTest::addColumn<int>("todo");
        QTest::addColumn<int>("parked");
        QTest::addColumn<int>("toReturn");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("two parked") << 0 << 2 << 0;
        QTest::newRow("all kinds") << 3 << 1 << 2;
    }

    void countsDriveTheButtons()
    {
        QFETCH(int, todo);
        QFETCH(int, parked);
        QFETCH(int, toReturn);
        ScreenHarness h;
        // The jobs are stored before the app starts, so the first menu has to read its counts from
        // the database.
        QVERIFY(h.storeJobs(todo, parked, toReturn));
        QVERIFY(startConfigured(h));
        answerMobile(h);
        auto *btnToDo = h.find<QPushButton>(QStringLiteral("btnToDo"));
        auto *btnSync = h.find<QPushButton>(QStringLiteral("btnSync"));
        auto *btnReturn = h.find<QPushButton>(QStringLiteral("btnReturn"));
        QCOMPARE(btnToDo->text(), QStringLiteral("To Do (%1)").arg(todo));
        QCOMPARE(btnSync->text(), QStringLiteral("Sync (%1)").arg(parked));
        QCOMPARE(btnReturn->text(), QStringLiteral("Returns (%1)").arg(toReturn));
        // To Do stays enabled at a count of 0, unlike Sync and Returns, which need at least one
        // job.
        QVERIFY(btnToDo->isEnabled());
        QCOMPARE(btnSync->isEnabled(), parked != 0);
        QCOMPARE(btnReturn->isEnabled(), toReturn != 0);
        // These two buttons exist on the screen, since find returns them, but the menu keeps them
        // hidden.
        QVERIFY(!h.find<QPushButton>(QStringLiteral("btnWorkSchedule"))->isVisible());
        QVERIFY(!h.find<QPushButton>(QStringLiteral("btnAvailability"))->isVisible());
    }

    // Work left running by a screen ends while Home shows: the counts and
    // buttons follow it, so a collection accepted late can be offloaded.
    void countsFollowWorkEndedOnHome_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("syncBefore");
        QTest::addColumn<QString>("returnsBefore");
        QTest::addColumn<QString>("syncAfter");
        QTest::addColumn<QString>("returnsAfter");
        QTest::newRow("collection accepted") << "send" << "Sync (1)" << "Returns (0)" << "Sync (0)" << "Returns (1)";
        QTest::newRow("collection refused") << "refuse" << "Sync (1)" << "Returns (0)" << "Sync (1)" << "Returns (0)";
        QTest::newRow("returns offloaded") << "offload" << "Sync (0)" << "Returns (1)" << "Sync (0)" << "Returns (0)";
    }
    // Starts a collection or an offload on its own screen, goes back to the menu with the server's
    // answer still open, then answers and checks that the same menu changes its counts.
    void countsFollowWorkEndedOnHome()
    {
        QFETCH(QString, work);
        QFETCH(QString, syncBefore);
        QFETCH(QString, returnsBefore);
        QFETCH(QString, syncAfter);
        QFETCH(QString, returnsAfter);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        auto db = h.session->localDB();
        const qint32 w = testjobs::store(*db, 1, 2);
        // Parking puts the job under Sync, which gives the "Sync (1)" of the first two rows.
        db->parkDocument(w);
        const bool offload = work == QLatin1String("offload");
        if (offload) {
            // Marking the parked job for return moves it from Sync to Returns, so the offload row
            // starts at "Sync (0)" and "Returns (1)".
            db->setToReturn(w);
            QVERIFY(h.push<views::ActualReturns>(views::returnsScreen(*h.session), QStringLiteral("ActualReturns")));
            // The returns screen pings the server first. The ping is answered with the greeting
            // before Offload is pressed.
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
            QVERIFY(h.click(QStringLiteral("btnOffload")));
        } else {
            QVERIFY(h.push<views::SyncList>(views::syncListScreen(*h.session), QStringLiteral("SyncList")));
            ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
            // The call must be out before Back is pressed; otherwise no work would be running when
            // the menu appears.
            QVERIFY(h.fakeServer->waitingFor(QStringLiteral("syncHireMovement")) >= 0);
        }
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        // The buttons are looked up once, after the return, and read again after the answer. That
        // shows this very screen was updated, not that a newer one read fresh counts.
        auto *btnSync = h.find<QPushButton>(QStringLiteral("btnSync"));
        auto *btnReturn = h.find<QPushButton>(QStringLiteral("btnReturn"));
        QCOMPARE(btnSync->text(), syncBefore);
        QCOMPARE(btnReturn->text(), returnsBefore);
        // An offload is answered with an empty value, a collection with true or false. For
        // "refuse" the false leaves the job parked, so Sync stays at 1.
        if (offload)
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("physicalReturns"), amf::Value()));
        else
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(work == QLatin1String("send"))));
        h.settle();
        // Work that ends in the background must refresh the counts without moving the user to
        // another screen.
        QCOMPARE(h.activeName(), QStringLiteral("WrenfoldHome"));
        QCOMPARE(btnSync->text(), syncAfter);
        QCOMPARE(btnReturn->text(), returnsAfter);
        QCOMPARE(btnSync->isEnabled(), syncAfter != QLatin1String("Sync (0)"));
        QCOMPARE(btnReturn->isEnabled(), returnsAfter != QLatin1String("Returns (0)"));
    }

    // A download started on another screen ends while Home shows, after a
    // visit to Settings: To Do counts what it stored, or stays as it was
    // when it failed.
    void toDoFollowsADownloadEndedOnHome_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("toDo");
        QTest::newRow("a job downloaded") << false << "To Do (1)";
        QTest::newRow("the download failed") << true << "To Do (0)";
    }
    // Opens the work screen, leaves it with the download running, passes through Settings, and
    // only then lets the download succeed or fail.
    void toDoFollowsADownloadEndedOnHome()
    {
        QFETCH(bool, fails);
        QFETCH(QString, toDo);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        QVERIFY(h.push<views::GetWork>(views::workScheduleScreen(*h.session), QStringLiteral("GetWork")));
        // Opening the screen is enough to start the download; no button is pressed.
        QVERIFY(h.session->downloading());
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.push<views::Config>(views::configScreen(*h.session), QStringLiteral("Config")));
        h.navigator()->popView();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        // Taken from the menu that is showing now, after Settings. The same pointer is read at the
        // end, so the label has to change in place.
        auto *btnToDo = h.find<QPushButton>(QStringLiteral("btnToDo"));
        QCOMPARE(btnToDo->text(), QStringLiteral("To Do (0)"));
        // One job object supplies both the listed queue id and the document sent for it, so the
        // two answers always agree.
        auto queued = testjobs::job(9, 1);
        queued->setAssigned(true);
        if (fails) {
            QVERIFY(h.fakeServer->fail());
        } else {
            // Answers the download's calls one by one, by operation name. Each branch fills the
            // reply and falls through to return true; false tells drain that there is no answer
            // for that call.
            h.fakeServer->drain([queued](const FakeServerPort::Call &c, amf::Value *out) {
                const QString &op = c.operation;
                if (op == QLatin1String("getBatch_id"))
                    *out = amf::Value(77);
                else if (op == QLatin1String("logAuditMobileDevice") || op == QLatin1String("pickDocuments"))
                    *out = amf::Value(true);
                else if (op == QLatin1String("getJobsWhichHaveBeenReAssigned"))
                    *out = amf::Value(amf::ArrayCollection::make());
                else if (op == QLatin1String("getSigcapQueueIdsForDevice")) {
                    // The list holds a single id, so a single document is fetched and stored. That
                    // is where the 1 in "To Do (1)" comes from.
                    auto id = std::make_shared<valueObjects::QueueIdVO>();
                    id->setId(queued->queueId());
                    id->setDb(queued->db());
                    *out = amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(id)}));
                } else if (op == QLatin1String("getDocForSigcapQueueId"))
                    *out = amf::Value(queued);
                else
                    return false;
                return true;
            });
        }
        // Waits for the download to end and not for the count to change, because in the failing
        // row the count never changes.
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }));
        h.settle();
        QCOMPARE(h.activeName(), QStringLiteral("WrenfoldHome"));
        // Checks the database as well as the label, so a label that merely kept or guessed its
        // number would not pass.
        QCOMPARE(h.session->localDB()->todoCount(), fails ? 0 : 1);
        QCOMPARE(btnToDo->text(), toDo);
    }

    // The button is hidden only by the exact text "true". Other text, upper case included, and a
    // missing key leave it showing.
    void returnButtonHideSetting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("visible");
        QTest::newRow("true hides") << QStringLiteral("true") << false;
        QTest::newRow("upper case") << QStringLiteral("TRUE") << true;
        QTest::newRow("false") << QStringLiteral("false") << true;
        QTest::newRow("absent") << QString() << true;
    }

    // Checks the button on the first menu and again after a trip to To Do, as the setting has to
    // hold for each home screen and not just the first.
    void returnButtonHideSetting()
    {
        QFETCH(QString, value);
        QFETCH(bool, visible);
        ScreenHarness h;
        QList<std::pair<QString, QString>> settings{{QStringLiteral("mobile.other"), QStringLiteral("x")}};
        if (!value.isNull())
            settings.append({QStringLiteral("mobile.buttons.btnReturn.hide"), value});
        QVERIFY(h.storeSettings(settings));
        QVERIFY(startConfigured(h));
        answerMobile(h);
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->isVisible(), visible);
        // A new home screen decides the same way.
        QVERIFY(h.click(QStringLiteral("btnToDo")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->isVisible(), visible);
    }

    // The office's No is given once, at start-up. The menu that appears after To Do must take it
    // from the session's state, since no second check is answered here.
    void notAHireSystemStaysHiddenOnReturn()
    {
        ScreenHarness h;
        // One job waits for return, so the button is hidden even though there is something to
        // offload.
        QVERIFY(h.storeJobs(0, 0, 1));
        QVERIFY(startConfigured(h));
        QVERIFY(h.fakeServer->answer(amf::Value(device(1, false))));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.click(QStringLiteral("btnToDo")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(!h.find<QPushButton>(QStringLiteral("btnReturn"))->isVisible());
    }

    // deviceChecks is the total for the run and includes the one at start-up: 1 means the return
    // asked nothing, 2 means it asked again.
    void returnBranch_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("firstTime");
        QTest::addColumn<QString>("runMode");
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("deviceChecks");

        const QString home = QStringLiteral("WrenfoldHome"), todo = QStringLiteral("ToDoList");
        QTest::newRow("after settings") << StateName::CONFIGURING << true << RunMode::MOBILE << home << 2;
        // A signed document leads to the list only while firstTime is set; the next row clears it
        // and stays on the menu.
        QTest::newRow("signed, first time") << StateName::DOCUMENT_SIGNED << true << RunMode::MOBILE << todo << 1;
        QTest::newRow("signed, not first time") << StateName::DOCUMENT_SIGNED << false << RunMode::MOBILE << home << 1;
        QTest::newRow("from a list, mobile") << StateName::VIEW_TODO_LIST << true << RunMode::MOBILE << home << 1;
        // In counter mode the menu is passed over and the queue opens, whatever list was left.
        QTest::newRow("from a list, counter") << StateName::VIEW_TODO_LIST << true << RunMode::COUNTER << todo << 1;
    }

    // Forces a view state under an open screen, then pops it and checks where the app lands and
    // how often the device was checked.
    void returnBranch()
    {
        QFETCH(QString, state);
        QFETCH(bool, firstTime);
        QFETCH(QString, runMode);
        QFETCH(QString, view);
        QFETCH(int, deviceChecks);

        ScreenHarness h;
        QVERIFY(startConfigured(h));
        answerMobile(h);
        h.navigator()->pushView(views::syncListScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("SyncList")));
        // Set once the sync list is up, so these values replace anything its opening did to the
        // state and are what the return reads.
        h.vs().setState(state);
        h.vs().setFirstTime(firstTime);
        h.vs().setRunMode(runMode);
        // Popped through the navigator and not with the screen's Back button, so no button handler
        // can alter the state set above.
        h.navigator()->popView();
        h.settle(100);
        if (deviceChecks > 1) {
            // The settings were left: the device is checked again.
            QVERIFY(h.waitFor([&] { return h.fakeServer->waiting() >= 0; }));
            QVERIFY(h.fakeServer->answer(amf::Value(device(1))));
        }
        QVERIFY2(h.waitForView(view), qPrintable(h.activeName()));
        // Counted at the end, so a check sent needlessly on the way to the final screen is caught
        // too.
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("verifyDeviceName")), deviceChecks);
    }

    // Back from the settings the device is checked again; a Verify there
    // may have stored another kind than the run had. Until the check
    // answers, Home and To Do follow the kind stored, and the answer that
    // confirms it changes no screen.
    void lateCheckAfterSettingsShowsTheStoredKind_data()
    {
        QTest::addColumn<int>("runKind");     // the device record the run started on
        QTest::addColumn<int>("storedKind");  // the kind stored when Settings is left
        QTest::addColumn<QString>("runMode");

        QTest::newRow("mobile, counter stored") << 1 << 0 << RunMode::COUNTER;
        QTest::newRow("mobile, kind 2 stored") << 1 << 2 << RunMode::COUNTER;
        QTest::newRow("counter stays counter") << 0 << 0 << RunMode::COUNTER;
        QTest::newRow("counter, mobile stored") << 0 << 1 << RunMode::MOBILE;
        QTest::newRow("mobile stays mobile") << 1 << 1 << RunMode::MOBILE;
    }
    // Holds the second device check open to see which screen the stored kind alone leads to, then
    // confirms that kind and checks that nothing moves.
    void lateCheckAfterSettingsShowsTheStoredKind()
    {
        QFETCH(int, runKind);
        QFETCH(int, storedKind);
        QFETCH(QString, runMode);
        const bool counter = runMode == RunMode::COUNTER;

        ScreenHarness h;
        QVERIFY(startConfigured(h, runKind));
        QVERIFY(h.fakeServer->answer(amf::Value(device(runKind))));
        QVERIFY(h.waitForView(runKind == 1 ? QStringLiteral("WrenfoldHome") : QStringLiteral("ToDoList")));
        QCOMPARE(h.vs().runMode(), RunMode::ofKind(runKind));

        h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        {
            // Writes the new kind straight into the device store, in place of a Verify. The block
            // ends the object's life before Back is pressed, so the app reads the saved value.
            components::LocalConfigDB config(h.dataDirectory());
            config.setDeviceMobile(storedKind);
            QVERIFY(config.saveConfig());
        }
        QVERIFY(h.click(QStringLiteral("btnBack")));
        // The check is out and stays unanswered.
        QVERIFY(h.waitFor([&] { return h.fakeServer->operations().count(QStringLiteral("verifyDeviceName")) == 2; }));
        // A counter passes from the menu on to its queue, so the active screen is only read once
        // no navigation is pending.
        QVERIFY(h.waitFor([&] { return !h.navigator()->hasPendingChanges(); }));
        h.settle(100);
        // Proves the check is still open, so the run mode compared next can only come from the
        // stored kind.
        QVERIFY(h.fakeServer->waiting() >= 0);
        QCOMPARE(h.vs().runMode(), runMode);
        if (counter) {
            // A counter's place is its queue, with no way back to a menu.
            QCOMPARE(h.activeName(), QStringLiteral("ToDoList"));
        } else {
            QCOMPARE(h.activeName(), QStringLiteral("WrenfoldHome"));
            // A mobile opens To Do by hand, so both kinds now stand on the same screen and the
            // checks below serve for both.
            QVERIFY(h.click(QStringLiteral("btnToDo")));
            QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        }
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblTitle"))->text(),
                 counter ? views::ToDoList::QueueTitleText : views::ToDoList::TitleText);
        // The queue's timer runs only for a counter. In the row that goes from counter to mobile
        // it must have been stopped.
        QCOMPARE(h.session->work<components::CounterQueue>().timerRunning(), counter);
        // Kept because the active name alone would not reveal a second To Do screen pushed on top
        // of the first.
        const int depth = h.navigator()->length();

        // The office confirms the kind: nothing moves.
        QVERIFY(h.fakeServer->answer(amf::Value(device(storedKind))));
        h.settle(100);
        QCOMPARE(h.vs().runMode(), runMode);
        QCOMPARE(h.activeName(), QStringLiteral("ToDoList"));
        QCOMPARE(h.navigator()->length(), depth);
    }

    // Opens Settings in both ways, by a double tap on the header and by the menu key, and checks
    // the transition in each direction.
    void headerDoubleTapAndMenuKeyOpenSettings()
    {
        ScreenHarness h;
        QVERIFY(startConfigured(h));
        answerMobile(h);
        QWidget *header = h.find(QStringLiteral("header"));
        QVERIFY(header);
        QTest::mouseDClick(header, Qt::LeftButton);
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        QCOMPARE(h.navigator()->lastTransition(), platform::ViewTransition::FlipCubeUp);
        // Leaving the settings checks the device again and lands on home.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        // The answer can only be given once the new check is out; the menu is then awaited as at
        // start-up.
        QVERIFY(h.waitFor([&] { return h.fakeServer->waiting() >= 0; }));
        QCOMPARE(h.navigator()->lastTransition(), platform::ViewTransition::FlipCubeDown);
        QVERIFY(h.fakeServer->answer(amf::Value(device(1))));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));

        QTest::keyClick(h.application.get(), Qt::Key_Menu);
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        // MENU over any other screen opens nothing.
        QTest::keyClick(h.application.get(), Qt::Key_Menu);
        h.settle(100);
        // The stack holds the menu and one Settings screen. A second Settings opened by the key
        // would make it 3.
        QCOMPARE(h.navigator()->length(), 2);
    }

    // The fake exit records the code and lets the test go on. The list must hold exactly one 0, so
    // a second exit call would fail as well.
    void exitEndsTheApplication()
    {
        ScreenHarness h;
        QVERIFY(startConfigured(h));
        answerMobile(h);
        QVERIFY(h.click(QStringLiteral("btnExit")));
        QCOMPARE(h.platform.fakeExit.codes, QList<int>{0});
    }

    // Read while the device check is still unanswered, so the label has to be filled at start-up.
    void versionLabel()
    {
        ScreenHarness h;
        QVERIFY(startConfigured(h));
        QCOMPARE(h.find<QLabel>(QStringLiteral("ApplicationVersion"))->text(),
                 QStringLiteral("Quillon ver ") + QCoreApplication::applicationVersion());
    }
};

// Supplies main() with an application object and runs the private slots. The moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestHome)
#include "tst_home.moc"
