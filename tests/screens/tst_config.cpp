// The settings screen on the whole app, offscreen: what it shows from the
// store, what each button sends and what each answer stores and shows, the
// clear confirmation, and Back to the home screen. Calls are answered by hand
// here; the first-run flow, the log and the update check run against the
// stand-in back office.

#include "support/ScreenHarness.h"
#include "support/StorageFaults.h"

#include "Control.h"
#include "components/Configuration.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "views/Config.h"
#include "views/Screens.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

using components::StateName;

namespace {

const QString ConfigView = QStringLiteral("Config");
const QString HomeView = QStringLiteral("WrenfoldHome");
// The text a ping must bring back to count as a success. verifyAnswers also sends it as an answer
// that is not a device record.
const amf::Value greeting{remoting::serverGreeting()};

// The default id 21 and depot 5 are the values verifyAnswers expects to find stored, so change
// them together. In mobile, 1 means a mobile device; 0 and 2 are both shown as counter devices.
amf::Value deviceRecord(const QString &name, int mobile, int id = 21, int depot = 5)
{
    auto d = std::make_shared<valueObjects::AndroidDeviceVO>();
    d->setId(id);
    d->setDeviceName(name);
    d->setDepot(depot);
    d->setMobile(mobile);
    d->setIsHireSystem(true);
    return amf::Value(d);
}

// The kinds of answer a row can ask for. Each test gives them its own values: in pingAnswers Null
// sends a wrong text, and in clearDatabase Record sends true and Null sends false.
enum class Answer { Record, Null, Text, Fault };

} // namespace

// Lets Answer be a column of test data, which travels as a QVariant. The macro has to stand
// outside any namespace; the enum's unqualified name still works here because an unnamed namespace
// is visible to the rest of its file.
Q_DECLARE_METATYPE(Answer)

class TestConfig : public QObject {
    Q_OBJECT

    static components::LocalConfigDB stored(ScreenHarness &h) { return components::LocalConfigDB(h.dataDirectory()); }

    // Runs one statement on the job database beside the app.
    static bool peek(const QString &file, const QString &sql)
    {
        bool ok = false;
        {
            // The inner block ends the life of this handle before removeDatabase runs; Qt warns
            // that the connection is still in use if a handle is left. The connection has its own
            // name, so it does not replace the app's.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(file);
            // A failed open gives false without running the statement. The query is a temporary
            // that is gone when this line ends, so it does not hold the connection while it
            // closes.
            ok = db.open() && QSqlQuery(db).exec(sql);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return ok;
    }

    // An empty store on a hand-answered server: the home screen opens the
    // settings by itself.
    static bool startEmpty(ScreenHarness &h)
    {
        // The fake server is put in place before the app starts, so that calls made during the
        // start already reach it.
        h.useFakeServer();
        h.start();
        return h.waitForView(ConfigView);
    }

    // A stored VAN-01 on a hand-answered server, its check answered; then the
    // settings opened by a double tap on the home header.
    static bool startStoredAndOpen(ScreenHarness &h)
    {
        h.useFakeServer();
        if (!h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 3, QStringLiteral("10.1.1.1"), QStringLiteral("8400")))
            return false;
        h.start();
        // The start sends a device check. It is answered here so that no call is left open when a
        // test begins to count or answer its own.
        if (!h.waitFor([&] { return h.fakeServer->waiting() >= 0; }) || !h.fakeServer->answer(deviceRecord(QStringLiteral("VAN-01"), 1)))
            return false;
        if (!h.waitForView(HomeView))
            return false;
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        return h.waitForView(ConfigView);
    }

    // Types the server and pings it; the greeting is answered when asked.
    static void pingServer(ScreenHarness &h, const QString &address, const QString &port, bool answerGreeting = true)
    {
        QVERIFY(h.type(QStringLiteral("txtIP"), address));
        QVERIFY(h.type(QStringLiteral("txtPort"), port));
        QVERIFY(h.click(QStringLiteral("btnPing")));
        // With answerGreeting false the call is left open, or was not sent at all for refused
        // input, and the caller decides what happens next.
        if (answerGreeting) {
            QVERIFY(h.fakeServer->answer(greeting));
            QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("Connection Successful"));
        }
    }

private slots:
    // Home says the settings file could not be read; Verify fetches and
    // saves the office's settings, in Settings or once Home shows again:
    // either way the line goes, the built-in settings no longer in force.
    void unusableSettingsLineGoesOnceTheOfficesAreSaved_data()
    {
        QTest::addColumn<bool>("landsOnHome");
        QTest::newRow("the fetch answered in Settings") << false;
        QTest::newRow("the fetch answered on Home") << true;
    }
    void unusableSettingsLineGoesOnceTheOfficesAreSaved()
    {
        QFETCH(bool, landsOnHome);
        ScreenHarness h;
        // The office, the stored device and the damaged settings file all have to be there before
        // start, because the home screen reports the file's problem as it opens.
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        {
            // The block closes the file, and so writes it out, before the app reads it.
            QFile f(QDir(h.dataDirectory()).filePath(components::Configuration::FileName));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // This text must stay unreadable as a settings file; if plain key=value lines were
            // ever accepted, the message waited for below would not appear.
            f.write("mobile.tracking=true");
        }
        const QString unusable = QStringLiteral("The settings file cannot be read (");
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")).contains(unusable); }));
        // Holds back one answer to the settings fetch, so that Back is pressed while the fetch is
        // still out. Later fetches are answered as usual because of once().
        if (landsOnHome)
            h.control().set(QStringLiteral("getConfigurationForMobileDevice"), backoffice::Behaviour::delay(1500).once());
        QVERIFY(h.askDeviceChange(QStringLiteral("VAN-01")));
        // Only the start is compared, since a line about the settings may follow the
        // authorisation.
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")).startsWith(QLatin1String("Device authorised")); }));
        // In the other row the settings must be saved before Back is pressed, or the fetch could
        // end on the home screen there too.
        if (!landsOnHome)
            QVERIFY(h.waitFor([&] { return h.session->settingsProblem().isEmpty(); }));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.session->settingsProblem().isEmpty(); }));
        // The label is awaited separately from the session's state, because it may be redrawn a
        // little later.
        QVERIFY(h.waitFor([&] { return !h.text(QStringLiteral("lblInfo")).contains(unusable); }));
        // The key can be read from the file again, which shows that the damaged text was replaced
        // on disk and not just overruled in memory.
        QCOMPARE(h.fileSetting(QStringLiteral("mobile.tracking")).isNull(), false);
    }

    // Tracking is one instance for the whole process, so it is reset after each test and each data
    // row; otherwise tracking started by one would carry over into the next.
    void cleanup() { components::Tracking::reset(); }

    void opensWithTheStoredSettings()
    {
        ScreenHarness h;
        // The settings file is written before startStoredAndOpen stores the device, so its
        // directory is made here first.
        QVERIFY(QDir().mkpath(h.dataDirectory()));
        // Tracking is switched on in the settings so that its stop in Settings and its restart on
        // the home screen can both be seen.
        QVERIFY(h.storeSettings({{QStringLiteral("mobile.tracking"), QStringLiteral("true")}}));
        QVERIFY(startStoredAndOpen(h));
        QCOMPARE(h.active()->title(), QStringLiteral("Config"));
        QCOMPARE(h.text(QStringLiteral("lblTitle")), QStringLiteral("Configuration"));
        QCOMPARE(h.text(QStringLiteral("txtIP")), QStringLiteral("10.1.1.1"));
        QCOMPARE(h.text(QStringLiteral("txtPort")), QStringLiteral("8400"));
        QCOMPARE(h.text(QStringLiteral("txtDevice")), QStringLiteral("VAN-01"));
        // The device check answered on the home screen does not count here: the description waits
        // for a verification made in Settings.
        QCOMPARE(h.text(QStringLiteral("lblDeviceDescription")), views::Config::AwaitingVerification);
        // The device name and Verify stay locked until a ping succeeds on this screen, even though
        // a server is stored.
        QVERIFY(!h.enabled(QStringLiteral("txtDevice")));
        QVERIFY(!h.enabled(QStringLiteral("btnVerify")));
        // These five do not depend on a ping.
        for (const char *b : {"btnPing", "btnInitDB", "btnUpdateApplication", "btnSendLog", "btnBack"})
            QVERIFY2(h.enabled(QString::fromLatin1(b)), b);
        QVERIFY(h.find(QStringLiteral("progress"))->isHidden());
        // Opening stops tracking; Back gives the home screen the state it
        // restarts from.
        QVERIFY(!components::Tracking::getInstance().isTracking());
        // Counted before Back is pressed, so that the one extra call below can only be the home
        // screen checking the device again.
        const int checks = h.fakeServer->operations().count(QStringLiteral("verifyDeviceName"));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QCOMPARE(h.vs().state(), StateName::CONFIGURING);
        // One view on the stack means that Settings was taken off and no second home screen was
        // pushed.
        QCOMPARE(h.navigator()->length(), 1);
        QVERIFY(components::Tracking::getInstance().isTracking());
        QCOMPARE(h.fakeServer->operations().count(QStringLiteral("verifyDeviceName")), checks + 1);
    }

    // A long result (a change of server says what became of each kind of
    // job) leaves Back wholly in the upright window: what does not fit
    // scrolls above it, and nothing runs off the window's side.
    void longResultKeepsBackInTheWindow()
    {
        ScreenHarness h;
        QVERIFY(startStoredAndOpen(h));
        QWidget *window = h.application.get();
        // The test depends on this size: in a larger window the text might fit without scrolling
        // and prove nothing.
        QCOMPARE(window->size(), QSize(480, 800));
        auto *info = qobject_cast<QLabel *>(h.find(QStringLiteral("lblInfo")));
        QVERIFY(info);
        // The text is set directly, which gives the longest result without going through a real
        // change of server.
        info->setText(QStringLiteral("Connection Successful\n"
                                     "2 jobs signed as VAN-01 were sent to 10.1.1.1:8400 first.\n"
                                     "3 jobs not yet signed are kept for VAN-01 at 10.1.1.1:8400, on no list of the new server.\n"
                                     "1 job to return is kept for the returns report of VAN-01 at 10.1.1.1:8400.\n"
                                     "Verify the device name to work with the new server."));
        // The layout has to take in the new text before positions are measured.
        h.settle();
        const QRect inWindow = window->rect();
        // Only the left and right edges are checked here, because buttons above Back may be
        // scrolled out of sight upwards or downwards.
        for (const char *name : {"btnPing", "btnVerify", "btnInitDB", "btnUpdateApplication", "btnSendLog", "btnBack"}) {
            QWidget *b = h.find(QString::fromLatin1(name));
            QVERIFY2(b, name);
            // Positions are relative to the parent widget, so they are translated to the window
            // first. QRect's right edge is left + width - 1: in a window 480 wide the last column
            // is 479, and a button at 40 with width 400 ends at 439.
            const QRect at(b->mapTo(window, QPoint(0, 0)), b->size());
            QVERIFY2(at.left() >= inWindow.left() && at.right() <= inWindow.right(), name);
        }
        QWidget *back = h.find(QStringLiteral("btnBack"));
        const QRect backAt(back->mapTo(window, QPoint(0, 0)), back->size());
        // Back must lie inside the window in height as well as width; on failure its position and
        // size are printed.
        QVERIFY2(inWindow.contains(backAt), qPrintable(QStringLiteral("Back at %1,%2 %3x%4").arg(backAt.x()).arg(backAt.y()).arg(backAt.width()).arg(backAt.height())));
        // Not hidden under the scrolling part either.
        QCOMPARE(back->visibleRegion(), QRegion(back->rect()));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
    }

    // Opened over another screen, Back still lands on the home screen.
    void backReturnsToTheHomeScreen()
    {
        ScreenHarness h;
        QVERIFY(startStoredAndOpen(h));
        // Goes back home first, so that the stack built below starts from the home screen alone.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        h.vs().setState(StateName::VIEW_TODO_LIST);
        h.navigator()->pushView(views::toDoListScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(ConfigView));
        // Home, the to-do list and Settings. Back has to drop two of them at once, leaving a
        // length of 1, and not stop at the list.
        QCOMPARE(h.navigator()->length(), 3);
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QCOMPARE(h.navigator()->length(), 1);
        QCOMPARE(h.vs().state(), StateName::CONFIGURING);
    }

    void serverInputs_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("info");

        QTest::newRow("IPv4, trimmed") << " 127.0.0.1 " << "8400 " << true << "Connection Successful";
        QTest::newRow("host name") << "office.example.com" << "443" << true << "Connection Successful";
        QTest::newRow("no address") << "" << "8400" << false << "Enter the server's address.";
        // Three number groups are refused as a mistyped IP address instead of being tried as a
        // host name.
        QTest::newRow("typo in address") << "127.0.0" << "8400" << false
                                         << "\"127.0.0\" is not a server address: enter a host name or an IP address.";
        QTest::newRow("no port") << "127.0.0.1" << "" << false << "Enter the server's port.";
        // Anything above 65535 is refused on the screen, before a call is made.
        QTest::newRow("port out of range") << "127.0.0.1" << "70000" << false
                                           << "\"70000\" is not a port: enter a number from 1 to 65535.";
    }

    void serverInputs()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(bool, sent);
        QFETCH(QString, info);

        ScreenHarness h;
        QVERIFY(startStoredAndOpen(h));
        // Counted after the start's own device check, so the difference is what Ping itself sent.
        const int before = h.fakeServer->calls.size();
        // The greeting is not answered by the helper, because the refused rows have no call
        // waiting for one.
        pingServer(h, address, port, false);
        QCOMPARE(h.fakeServer->calls.size(), before + (sent ? 1 : 0));
        if (sent)
            QVERIFY(h.fakeServer->answer(greeting));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
        QCOMPARE(stored(h).appserverAddress(), sent ? address.trimmed() : QStringLiteral("10.1.1.1"));
        QCOMPARE(stored(h).appserverPort(), sent ? port.trimmed() : QStringLiteral("8400"));
        QCOMPARE(h.enabled(QStringLiteral("btnVerify")), sent);
        if (sent)
            QCOMPARE(h.text(QStringLiteral("txtIP")), address.trimmed());
    }

    void pingAnswers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("verifyEnabled");
        QTest::addColumn<QString>("storedAddress");

        QTest::newRow("greeting") << Answer::Text << "Connection Successful" << true << "127.0.0.1";
        // The Null row sends the text "It works!", as some other web server might. A reply is not
        // enough: it has to be the greeting, and the address is not stored without it.
        QTest::newRow("other text") << Answer::Null << "Connection Failed: The server at 127.0.0.1:8401 did not answer as a Wrenfold back office." << false << "10.1.1.1";
        QTest::newRow("fault") << Answer::Fault << "Connection Failed" << false << "10.1.1.1";
    }

    void pingAnswers()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, info);
        QFETCH(bool, verifyEnabled);
        QFETCH(QString, storedAddress);

        ScreenHarness h;
        QVERIFY(startStoredAndOpen(h));
        // The greeting is held back so that the screen can be examined while the ping is out.
        pingServer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8401"), false);
        QCOMPARE(h.fakeServer->calls.last().operation, QStringLiteral("ping"));
        // The progress sign shows while the call is out and must be gone after each kind of
        // answer, a fault included.
        QVERIFY(!h.find(QStringLiteral("progress"))->isHidden());
        if (answer == Answer::Text)
            QVERIFY(h.fakeServer->answer(greeting));
        else if (answer == Answer::Null)
            QVERIFY(h.fakeServer->answer(amf::Value(QStringLiteral("It works!"))));
        else
            QVERIFY(h.fakeServer->fail());
        QVERIFY(h.find(QStringLiteral("progress"))->isHidden());
        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
        QCOMPARE(h.enabled(QStringLiteral("btnVerify")), verifyEnabled);
        // The name field and Verify are unlocked together, and only by the right greeting.
        QCOMPARE(h.enabled(QStringLiteral("txtDevice")), verifyEnabled);
        QCOMPARE(stored(h).appserverAddress(), storedAddress);
        // The identity stays as it was verified.
        QCOMPARE(stored(h).deviceName(), QStringLiteral("VAN-01"));
    }

    void verifyAnswers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("mobile");
        QTest::addColumn<bool>("fetchFails");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("saved");

        // The leading line break puts this under the authorisation line: a failed settings fetch
        // does not undo the device check, so its row still expects the device to be saved.
        const QString fetchFailed = QStringLiteral("\nThe server's settings could not be fetched; the settings in force are kept.");
        QTest::newRow("mobile") << Answer::Record << 1 << false << "Device authorised as a mobile device"
                                << "Mobile device (normally with sim)" << true;
        QTest::newRow("counter") << Answer::Record << 0 << false << "Device authorised as a static (counter) device)"
                                 << "Signature Capture (counter / static)" << true;
        // Only the value 1 is a mobile device. Kind 2 gets the counter texts, yet is stored as 2
        // and not turned into 0.
        QTest::newRow("counter, kind 2") << Answer::Record << 2 << false << "Device authorised as a static (counter) device)"
                                         << "Signature Capture (counter / static)" << true;
        QTest::newRow("mobile, settings fetch fails") << Answer::Record << 1 << true
                                                      << QStringLiteral("Device authorised as a mobile device") + fetchFailed
                                                      << "Mobile device (normally with sim)" << true;
        QTest::newRow("no record") << Answer::Null << 0 << false << "Error: Device name not authorised on server"
                                   << views::Config::AwaitingVerification << false;
        // An answer of the wrong type is treated like no record at all: nothing is stored and the
        // description keeps waiting.
        QTest::newRow("not a record") << Answer::Text << 0 << false << "Error: Device name not authorised on server"
                                      << views::Config::AwaitingVerification << false;
        QTest::newRow("fault") << Answer::Fault << 0 << false << "Connection Failed" << views::Config::AwaitingVerification << false;
    }

    void verifyAnswers()
    {
        QFETCH(Answer, answer);
        QFETCH(int, mobile);
        QFETCH(bool, fetchFails);
        QFETCH(QString, info);
        QFETCH(QString, description);
        QFETCH(bool, saved);

        ScreenHarness h;
        // Starting from an empty store makes a refused check easy to see: the name stays empty and
        // the numbers stay 0.
        QVERIFY(startEmpty(h));
        h.screenshot(QStringLiteral("config_empty"));
        pingServer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8400"));
        // The space at the end must not reach the server; the call's argument is compared with the
        // trimmed name.
        QVERIFY(h.type(QStringLiteral("txtDevice"), QStringLiteral("VAN-07 ")));
        h.screenshot(QStringLiteral("config_connected"));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        QCOMPARE(h.fakeServer->calls.last().operation, QStringLiteral("verifyDeviceName"));
        QCOMPARE(h.fakeServer->calls.last().args.value(0).toString(), QStringLiteral("VAN-07"));
        // Taken once the device check has been sent, so it counts only what the answer sets off.
        const int before = h.fakeServer->calls.size();
        switch (answer) {
        case Answer::Record: QVERIFY(h.fakeServer->answer(deviceRecord(QStringLiteral("VAN-07"), mobile))); break;
        case Answer::Null: QVERIFY(h.fakeServer->answer(amf::Value::null())); break;
        case Answer::Text: QVERIFY(h.fakeServer->answer(greeting)); break;
        case Answer::Fault: QVERIFY(h.fakeServer->fail()); break;
        }
        // Only a device record asks for the server's settings.
        QCOMPARE(h.fakeServer->calls.size(), before + (saved ? 1 : 0));
        if (saved) {
            QCOMPARE(h.fakeServer->calls.last().operation, QStringLiteral("getConfigurationForMobileDevice"));
            // An empty collection is a successful fetch and adds no line to the result; only a
            // fault does.
            if (fetchFails)
                QVERIFY(h.fakeServer->fail());
            else
                QVERIFY(h.fakeServer->answer(amf::Value(amf::ArrayCollection::make())));
        }
        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
        QCOMPARE(h.text(QStringLiteral("lblDeviceDescription")), description);
        const components::LocalConfigDB s(h.dataDirectory());
        // A refused or failed check leaves no part of the identity behind.
        QCOMPARE(s.deviceName(), saved ? QStringLiteral("VAN-07") : QString());
        QCOMPARE(s.deviceId(), saved ? 21 : 0);
        QCOMPARE(s.deviceDepot(), saved ? 5 : 0);
        // The number is stored as the office sent it, which the row with kind 2 relies on.
        QCOMPARE(s.deviceMobile(), saved ? mobile : 0);
        // The server was stored by the ping, so it stays whatever becomes of the device check.
        QCOMPARE(s.appserverAddress(), QStringLiteral("127.0.0.1"));
        if (saved && mobile == 1 && !fetchFails)
            h.screenshot(QStringLiteral("config_verified"));
    }

    // A ping pressed while the device check is out: the greeting answers the
    // ping only, and the device check still takes its own answer.
    // A success belongs to the server it proved: once the address or the
    // port is edited, Verify is off and the success is no longer shown.
    void editedServerDropsTheSuccess_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("verifyEnabled");
        QTest::addColumn<QString>("info");
        // The cleared text matters as much as the disabled button: the old success would otherwise
        // seem to speak for the new address.
        QTest::newRow("address edited") << "txtIP" << "127.0.0.2" << false << "";
        QTest::newRow("port edited") << "txtPort" << "8402" << false << "";
        // The device name is not part of what a ping proves, so editing it leaves both the success
        // and Verify as they are.
        QTest::newRow("device name edited") << "txtDevice" << "VAN-02" << true << "Connection Successful";
    }
    void editedServerDropsTheSuccess()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, verifyEnabled);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(startStoredAndOpen(h));
        pingServer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8401"));
        // Verify must be on at this point, or finding it off after the edit would show nothing.
        QVERIFY(h.enabled(QStringLiteral("btnVerify")));
        QVERIFY(h.type(field, typed));
        QCOMPARE(h.enabled(QStringLiteral("btnVerify")), verifyEnabled);
        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
    }

    void pingAnswerIsNeverTheDeviceAnswer()
    {
        ScreenHarness h;
        QVERIFY(startEmpty(h));
        pingServer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8400"));
        QVERIFY(h.type(QStringLiteral("txtDevice"), QStringLiteral("VAN-01")));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        // The call just made is the last in the list. Its index is kept because a second call
        // follows before this one is answered.
        const int verifyCall = h.fakeServer->calls.size() - 1;
        QVERIFY(h.click(QStringLiteral("btnPing")));
        const int pingCall = h.fakeServer->calls.size() - 1;
        QCOMPARE(h.fakeServer->calls[pingCall].operation, QStringLiteral("ping"));
        // The later call is answered first, by its index, so that an answer handed to the wrong
        // call would show in the checks below.
        QVERIFY(h.fakeServer->answerCall(pingCall, greeting));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("Connection Successful"));
        QCOMPARE(h.text(QStringLiteral("lblDeviceDescription")), views::Config::AwaitingVerification);
        // Nothing is stored as long as the device check has no answer of its own.
        QCOMPARE(stored(h).deviceName(), QString());
        // One of two calls is still out, so the progress sign has to stay.
        QVERIFY(!h.find(QStringLiteral("progress"))->isHidden());
        QVERIFY(h.fakeServer->answerCall(verifyCall, deviceRecord(QStringLiteral("VAN-01"), 1)));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("Device authorised as a mobile device"));
        QCOMPARE(stored(h).deviceName(), QStringLiteral("VAN-01"));
    }

    void verifyNeedsAName()
    {
        ScreenHarness h;
        QVERIFY(startEmpty(h));
        pingServer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8400"));
        const int before = h.fakeServer->calls.size();
        // Verify is enabled by the ping even with an empty name field; the missing name is caught
        // on the click, before a call is made.
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("Enter the device name."));
        QCOMPARE(h.fakeServer->calls.size(), before);
    }

    void clearDatabase_data()
    {
        QTest::addColumn<QString>("confirm");     // the button pressed on the question
        QTest::addColumn<Answer>("answer");       // Record: true, Null: false
        QTest::addColumn<QString>("boxTitle");    // the box afterwards; empty: none
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("emptied");
        // The disk has room for the log of the clearing, but not for the job
        // database to take the log back into its pages.
        QTest::addColumn<bool>("noRoomToWriteBack");

        QTest::newRow("No") << "No" << Answer::Null << "" << "" << false << false;
        // Record stands for the Boolean true here: the server permits the clearing.
        QTest::newRow("Yes, allowed") << "Yes" << Answer::Record << "Clear Succeeded" << "" << true << false;
        QTest::newRow("Yes, allowed, no room to write the log back")
            << "Yes" << Answer::Record << "Clear Succeeded" << "" << true << true;
        QTest::newRow("Yes, refused") << "Yes" << Answer::Null << "Permission Denied" << "" << false << false;
        // The string "true" is not taken as permission. Only a real Boolean will do, since the
        // clearing loses signed jobs.
        QTest::newRow("Yes, not a Boolean") << "Yes" << Answer::Text << "Permission Denied" << "" << false << false;
        // A fault shows in two places, the box and the label, while a plain refusal leaves the
        // label empty.
        QTest::newRow("Yes, fault") << "Yes" << Answer::Fault << "Permission Denied" << "Connection Failed" << false << false;
    }

    void clearDatabase()
    {
        QFETCH(QString, confirm);
        QFETCH(Answer, answer);
        QFETCH(QString, boxTitle);
        QFETCH(QString, info);
        QFETCH(bool, emptied);
        QFETCH(bool, noRoomToWriteBack);

        ScreenHarness h;
        const QString jobFile = QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalDB::FileName));
        // The number of GPS points put in first; the count at the end of the test expects them on
        // top of the two added through LocalDB.
        constexpr int Filler = 20000;
        if (noRoomToWriteBack) {
            // GPS points fill the start of the file and the jobs come after
            // them, a signature last: the pages a clearing frees and writes
            // over lie at the end of the file.
            QDir().mkpath(h.dataDirectory());
            { components::LocalDB db(h.dataDirectory()); }
            // The recursive part counts from 1 to Filler and makes one row of each number: with a
            // Filler of 3 it would insert the timestamps 1, 2 and 3. Opening LocalDB just before
            // is what creates the table.
            QVERIFY(peek(jobFile, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                                 "INSERT INTO tracking (lat, lng, track_timestamp) SELECT 51.5, -0.1, i FROM n")
                                      .arg(Filler)));
        }
        // One job to do, two signed and one to return. The question's wording and the counts at
        // the end both rest on these numbers.
        QVERIFY(h.storeJobs(1, 2, 1));
        {
            components::LocalDB db(h.dataDirectory());
            db.track_location(51.5, -0.1);
            db.track_location(51.6, -0.2);
            // 65536 bytes are 16 pages of 4096, the same amount by which the limit below is set
            // under the file's size. Change the two together.
            if (noRoomToWriteBack)
                QVERIFY(peek(jobFile, QStringLiteral("UPDATE work SET signature = zeroblob(65536) WHERE status = 1")));
        }
        QVERIFY(startStoredAndOpen(h));
        // A signing left on the device: a clearing forgets it too.
        h.vs().setSignature(amf::Array::make({amf::Value(1.0)}));
        // Taken before the button is pressed, to show that the question alone sends nothing.
        const int before = h.fakeServer->calls.size();
        QVERIFY(h.click(QStringLiteral("btnInitDB")));
        messagebox::MessageBox *box = h.messageBox();
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Clear Database"));
        QCOMPARE(box->type(), messagebox::MessageBox::MB_YESNO);
        // The counts tell the user what would be lost; the job not yet signed is left out of the
        // warning.
        QCOMPARE(box->message(), QStringLiteral("Clear the local job database? 2 signed jobs not yet sent and 1 return would "
                                                "be lost. GPS points are kept."));
        if (confirm == QLatin1String("Yes"))
            h.screenshot(QStringLiteral("config_clear_confirmation"));
        // Nothing is asked before the answer.
        QCOMPARE(h.fakeServer->calls.size(), before);
        QVERIFY(h.answerBox(confirm));
        QVERIFY(!h.messageBox());
        // No ends the matter on the device, and the office is not asked.
        if (confirm == QLatin1String("No")) {
            QCOMPARE(h.fakeServer->calls.size(), before);
        } else {
            QCOMPARE(h.fakeServer->calls.size(), before + 1);
            QCOMPARE(h.fakeServer->calls.last().operation, QStringLiteral("verifyCanClearDatabase"));
            QCOMPARE(h.fakeServer->calls.last().args.value(0).toString(), QStringLiteral("VAN-01"));
            // Left empty in the other rows. Being optional, the limit can be lifted halfway
            // through the test instead of at its end.
            std::optional<storagefaults::FullDisk> full;
            if (noRoomToWriteBack) {
                // The log emptied, no write lands beyond the last 16 pages of
                // the file as it stands: the clearing's log fits, writing its
                // pages back does not.
                QVERIFY(peek(jobFile, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
                // The limit is a size in bytes. A file of 300 pages has 1228800 bytes, so the
                // limit would be 1163264 and its last 16 pages could not be written. The log is a
                // file of its own, just emptied, and has room up to the same size.
                full.emplace(jobFile, rlim_t(QFileInfo(jobFile).size() - 16 * 4096));
                QVERIFY(full->ok());
                // Must be set up before the answer that triggers the warning. Qt Test also fails
                // the test if the announced warning does not come.
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("log was not written back")));
            }
            // The answer sets off the clearing, so in the row without room the limit has to be in
            // force by now.
            switch (answer) {
            case Answer::Record: QVERIFY(h.fakeServer->answer(amf::Value(true))); break;
            case Answer::Null: QVERIFY(h.fakeServer->answer(amf::Value(false))); break;
            case Answer::Text: QVERIFY(h.fakeServer->answer(amf::Value(QStringLiteral("true")))); break;
            case Answer::Fault: QVERIFY(h.fakeServer->fail()); break;
            }
            if (full) {
                // The clearing is in the log, not yet in the file's pages.
                QVERIFY(QFileInfo(jobFile + QStringLiteral("-wal")).size() > 0);
                // Lifted as soon as the log has been looked at, so that the rest of the test runs
                // without the limit.
                full.reset();
            }
        }
        box = h.messageBox();
        // Without a box an empty string is compared, which matches the empty title in the row that
        // answers No.
        QCOMPARE(box ? box->title() : QString(), boxTitle);
        if (box)
            QCOMPARE(box->message(), emptied ? QStringLiteral("Local Database Cleared") : QStringLiteral("Clear Local Database Failed"));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
        // The run's own connection sees the result.
        const auto db = h.session->localDB();
        // The clearing empties all three lists or none: a refusal leaves the 1, 2 and 1 stored
        // above.
        QCOMPARE(db->todoCount(), emptied ? 0 : 1);
        QCOMPARE(db->tosyncCount(), emptied ? 0 : 2);
        QCOMPARE(db->toreturnCount(), emptied ? 0 : 1);
        QCOMPARE(h.platform.fakeCamera.removals, emptied ? 1 : 0);  // no photo left behind either
        // The signature left in memory goes with the jobs, but stays when the clearing was refused
        // or not confirmed.
        QCOMPARE(h.vs().signature()->length(), emptied ? 0 : 1);
        // GPS points outlive the clearing, as the question promised: 2 in the ordinary rows and
        // 20002 in the one with the filler.
        QCOMPARE(db->get_tracking_data().size(), noRoomToWriteBack ? Filler + 2 : 2);
        if (box)
            QVERIFY(h.answerBox(QStringLiteral("OK")));
        QVERIFY(!h.messageBox());
    }

    void clearNeedsAStoredServer()
    {
        ScreenHarness h;
        QVERIFY(startEmpty(h));
        // With no server stored there is nobody to ask for permission, so the button explains this
        // instead of opening the question.
        QVERIFY(h.click(QStringLiteral("btnInitDB")));
        QVERIFY(!h.messageBox());
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("No server is stored: enter its address and port and Ping first."));
        // Covers the start as well: with an empty store the app makes no call on its own.
        QVERIFY(h.fakeServer->calls.isEmpty());
    }

    // Empty store, the stand-in on loopback: Settings opens by itself; the
    // server and then the name are proven; Back lands on a home screen that
    // checks the device on that server and shows its counts.
    void firstRunAgainstTheOffice()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        h.start();
        QVERIFY(h.waitForView(ConfigView));
        QVERIFY(h.type(QStringLiteral("txtIP"), QStringLiteral("127.0.0.1")));
        // The port is asked of the harness and not written down, so the test follows wherever the
        // office listens.
        QVERIFY(h.type(QStringLiteral("txtPort"), QString::number(h.officePort())));
        QVERIFY(h.click(QStringLiteral("btnPing")));
        // Answers arrive over a real connection here, so results are waited for; with the
        // hand-answered server they can be compared at once.
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")) == QLatin1String("Connection Successful"); }));
        QVERIFY(h.type(QStringLiteral("txtDevice"), QStringLiteral("VAN-01")));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")) == QLatin1String("Device authorised as a mobile device"); }));
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("getConfigurationForMobileDevice")) == 1; }));
        QCOMPARE(stored(h).deviceName(), QStringLiteral("VAN-01"));
        QCOMPARE(stored(h).deviceMobile(), 1);
        // Compared with the office's own row, so the test does not depend on which id the office
        // gave the device.
        QCOMPARE(stored(h).deviceId(), h.officeValue(QStringLiteral("SELECT id FROM devices WHERE device_name = 'VAN-01'")).toInt());
        // Exactly one check so far, from Verify: the home screen had no device to check at the
        // start. Its own check after Back makes the second.
        QCOMPARE(h.office->server->callCount(QStringLiteral("verifyDeviceName")), 1);
        h.screenshot(QStringLiteral("config_first_run_verified"));

        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("verifyDeviceName")) == 2; }));
        // Waited for separately, because the office counts a call before the device has worked
        // through the answer.
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        QCOMPARE(h.vs().deviceName(), QStringLiteral("VAN-01"));
        QCOMPARE(h.vs().appserverPort(), QString::number(h.officePort()));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnToDo"))->text(), QStringLiteral("To Do (0)"));
        QVERIFY(h.find<QPushButton>(QStringLiteral("btnToDo"))->isEnabled());
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSync"))->text(), QStringLiteral("Sync (0)"));
        // A hidden label means that the home screen has no problem to report.
        QVERIFY(h.find(QStringLiteral("lblInfo"))->isHidden());
        h.screenshot(QStringLiteral("config_first_run_home"));
    }

    // The office's settings pass the fetch but would not read back from the
    // settings file: Verify says so, the run keeps the settings it has, and
    // the file keeps them for the next start.
    void settingsThatCannotBeReadBackAreSaid()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        // A known value is stored first, so that it can be seen to survive both in force and in
        // the file.
        QVERIFY(h.storeSettings({{QStringLiteral("mobile.other"), QStringLiteral("before")}}));
        // Makes the office hand out settings that arrive well but fail the check of reading them
        // back. It is done before the start, ahead of the fetch that Verify makes.
        QVERIFY(h.office->fanOutSettings());
        h.start();
        QVERIFY(h.waitForView(ConfigView));
        QVERIFY(h.type(QStringLiteral("txtIP"), QStringLiteral("127.0.0.1")));
        QVERIFY(h.type(QStringLiteral("txtPort"), QString::number(h.officePort())));
        QVERIFY(h.click(QStringLiteral("btnPing")));
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")) == QLatin1String("Connection Successful"); }));
        QVERIFY(h.type(QStringLiteral("txtDevice"), QStringLiteral("VAN-01")));
        // Announced before the click, since the warning comes during the saving that Verify sets
        // off.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings file could not be written"));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        // This wait is given its own limit of 30000. If it runs out, the label's text is printed
        // to show how far things came.
        QVERIFY2(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")).contains(QLatin1String("could not be saved")); }, 30000),
                 qPrintable(h.text(QStringLiteral("lblInfo"))));
        const QString info = h.text(QStringLiteral("lblInfo"));
        // The authorisation still comes first: the device is accepted even though the settings are
        // not.
        QVERIFY2(info.startsWith(QLatin1String("Device authorised as a mobile device\nThe server's settings could not be saved "
                                               "(they would not read back from the settings file: ")),
                 qPrintable(info));
        QCOMPARE(h.office->server->callCount(QStringLiteral("getConfigurationForMobileDevice")), 1);
        // The value in force and the one in the file are checked separately, as either could be
        // replaced without the other.
        QCOMPARE(h.session->setting(QStringLiteral("mobile.other")), QStringLiteral("before"));
        QVERIFY(h.session->setting(QStringLiteral("0")).isEmpty());
        QCOMPARE(h.fileSetting(QStringLiteral("mobile.other")), QStringLiteral("before"));

        // Home reads the file again on the way back: it is the one it was.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        // The run mode is known once the home screen has its device answer; the settings are
        // looked at after that.
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        QCOMPARE(h.session->setting(QStringLiteral("mobile.other")), QStringLiteral("before"));
        // The file left behind is a readable one, so the failed saving did not damage it.
        QVERIFY(h.session->configuration().loadProblem().isEmpty());
        QVERIFY(!h.text(QStringLiteral("lblInfo")).contains(QLatin1String("settings file")));
    }

    void sendLogShowsItsOutcome_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("info");
        QTest::newRow("sent") << true << "The log was sent.";
        // The server is running in this row as well; it answers the log with false, so this is a
        // refusal and not a lost connection.
        QTest::newRow("server refuses") << false << "The server did not accept the log.";
    }

    void sendLogShowsItsOutcome()
    {
        QFETCH(bool, serverUp);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        // Two jobs to do and one signed give the three work rows expected in the office's log at
        // the end.
        QVERIFY(h.storeJobs(2, 1, 0));
        if (!serverUp)
            h.control().set(QStringLiteral("sendLog"), backoffice::Behaviour::answerWith(amf::Value(false)));
        h.start();
        QVERIFY(h.waitForView(HomeView));
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        QVERIFY(h.waitForView(ConfigView));
        QVERIFY(h.click(QStringLiteral("btnSendLog")));
        // Checked straight after the click: the button is off while the log is on its way, so a
        // second press cannot send it twice.
        QVERIFY(!h.enabled(QStringLiteral("btnSendLog")));
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")) == info; }));
        // It comes back on after a refusal too, so that the log can be sent again.
        QVERIFY(h.enabled(QStringLiteral("btnSendLog")));
        QCOMPARE(h.office->server->callCount(QStringLiteral("sendLog")), 1);
        if (serverUp)
            QCOMPARE(h.officeValue(QStringLiteral("SELECT work_rows FROM logs")).toInt(), 3);
    }

    void checkForUpdatesTellsWhenThereIsNone_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("boxTitle");
        // This has to equal the version the office offers; the other row differs from it and gets
        // the offer.
        QTest::newRow("same version") << "0.1.0" << "No Update Available";
        QTest::newRow("other version") << "0.0.9" << "New Update Available";
    }

    void checkForUpdatesTellsWhenThereIsNone()
    {
        QFETCH(QString, installed);
        QFETCH(QString, boxTitle);
        // The application version belongs to the whole process, so the present one is kept before
        // it is replaced.
        const QString version = QCoreApplication::applicationVersion();
        // Set before the app is started, so that the app runs with the row's version from the
        // beginning.
        QCoreApplication::setApplicationVersion(installed);
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        h.start();
        QVERIFY(h.waitForView(HomeView));
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        QVERIFY(h.waitForView(ConfigView));
        QVERIFY(h.click(QStringLiteral("btnUpdateApplication")));
        QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
        QCOMPARE(h.messageBox()->title(), boxTitle);
        // The update check asks for the office's settings, and this is the only time the test
        // fetches them.
        QCOMPARE(h.office->server->callCount(QStringLiteral("getConfigurationForMobileDevice")), 1);
        // The offer is declined, so no update begins; the box without an update is closed with OK.
        QVERIFY(h.answerBox(boxTitle == QLatin1String("No Update Available") ? QStringLiteral("OK") : QStringLiteral("No")));
        QCoreApplication::setApplicationVersion(version);
    }
};

QTEST_MAIN(TestConfig)
#include "tst_config.moc"
