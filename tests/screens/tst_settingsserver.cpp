// Which server the settings screen and the update checks talk to, on the
// whole app: a check asks the server stored now (the one the settings screen
// proved), Verify answers only for the server the fields show, an answer
// from a server the device has since left is dropped, a check that reaches
// no server shows nothing, the MENU key hands Settings the run's state, each
// update check runs its own download, and the update timer keeps working
// after the settings have been reloaded (also when the run ends with a fetch
// out).

#include "support/ScreenHarness.h"

#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "components/progressbarPopup/ProgressbarPopup.h"
#include "components/updateapplication/CheckForApplicationUpdate.h"
#include "components/updateapplication/UpdateApp.h"
#include "remoting/ServerGreeting.h"
#include "views/Config.h"

#include <QLabel>

using components::CheckForApplicationUpdate;
using components::StateName;

namespace {

const QString ConfigView = QStringLiteral("Config");
const QString HomeView = QStringLiteral("WrenfoldHome");
const QString FetchSettings = QStringLiteral("getConfigurationForMobileDevice");
const QString Installed = QStringLiteral("2.1.0");
const amf::Value greeting{remoting::serverGreeting()};

amf::Value offering(const QString &version, const QString &origin = QStringLiteral("office"))
{
    return ScreenHarness::settingsList({{CheckForApplicationUpdate::VersionKey, version}, {QStringLiteral("mobile.origin"), origin}});
}

// The installed version for one test.
class InstalledVersion {
public:
    explicit InstalledVersion(const QString &v) : m_old(QCoreApplication::applicationVersion())
    {
        QCoreApplication::setApplicationVersion(v);
    }
    ~InstalledVersion() { QCoreApplication::setApplicationVersion(m_old); }

private:
    QString m_old;
};

enum class Edit { FailedPing, WrongAnswer, RefusedInput, EditedOnly };

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestSettingsServer : public QObject {
    Q_OBJECT

    static bool openSettingsByHeader(ScreenHarness &h)
    {
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        return h.waitForView(ConfigView);
    }
    // Settings over a home screen on a stored VAN-01 (10.1.1.1:8400) and a
    // hand-answered server.
    static bool startAndOpenSettings(ScreenHarness &h)
    {
        h.useFakeServer();
        if (!h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 3, QStringLiteral("10.1.1.1"), QStringLiteral("8400")))
            return false;
        h.start();
        if (!h.waitFor([&] { return h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName")) >= 0; })
            || !h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())))
            return false;
        return h.waitForView(HomeView) && openSettingsByHeader(h);
    }
    static void pingAndAnswer(ScreenHarness &h, const QString &address, const QString &port)
    {
        QVERIFY(h.type(QStringLiteral("txtIP"), address));
        QVERIFY(h.type(QStringLiteral("txtPort"), port));
        QVERIFY(h.click(QStringLiteral("btnPing")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), greeting));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("Connection Successful"));
    }
    static int calls(ScreenHarness &h, const QString &operation)
    {
        return int(h.fakeServer->operations().count(operation));
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // The update timer's check keeps working after Settings were left (which
    // reloads the run's settings), and the run can end with its fetch out.
    void updateTimerAfterASettingsVisit_data()
    {
        QTest::addColumn<bool>("tickAgain");
        QTest::newRow("next tick") << true;
        QTest::newRow("run ends with the fetch out") << false;
    }

    void updateTimerAfterASettingsVisit()
    {
        QFETCH(bool, tickAgain);
        ScreenHarness h;
        h.platform.fakeVersion.setVersion(QStringLiteral("AND 1"));
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        h.control().set(FetchSettings, backoffice::Behaviour::hold());
        h.start();
        QVERIFY(h.waitForView(HomeView));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        h.fire(components::Session::UpdateCheckIntervalMs);
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(FetchSettings) == 1; }));

        QVERIFY(openSettingsByHeader(h));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QCOMPARE(h.vs().state(), StateName::CONFIGURING);
        QVERIFY(h.session->timedUpdateCheck());
        if (tickAgain) {
            h.fire(components::Session::UpdateCheckIntervalMs);
            QVERIFY(h.waitFor([&] { return h.office->server->callCount(FetchSettings) == 2; }));
        }
        QVERIFY(!h.messageBox());
    }

    // MENU hands Settings the run's state like the header does, so Back
    // starts the run again: tracking back on, the device checked again.
    void menuKeySettingsRestartTheRun()
    {
        ScreenHarness h;
        QVERIFY(h.storeSettings({{QStringLiteral("mobile.tracking"), QStringLiteral("true")}}));
        QVERIFY(h.startAtHome());
        QVERIFY(components::Tracking::getInstance().isTracking());
        QTest::keyClick(h.application.get(), Qt::Key_Menu);
        QVERIFY(h.waitForView(ConfigView));
        QVERIFY(!components::Tracking::getInstance().isTracking());
        const int checks = calls(h, QStringLiteral("verifyDeviceName"));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QCOMPARE(h.vs().state(), StateName::CONFIGURING);
        QVERIFY(components::Tracking::getInstance().isTracking());
        QCOMPARE(calls(h, QStringLiteral("verifyDeviceName")), checks + 1);
    }

    // Server A is stored; Settings prove and store B. Check For Updates, and
    // afterwards the update timer, ask B only, and the settings file and the
    // run's settings end up holding B's.
    void updateChecksAskTheStoredServer()
    {
        InstalledVersion installed(Installed);
        ScreenHarness h;
        h.platform.fakeVersion.setVersion(QStringLiteral("AND 1"));
        QVERIFY(h.useOffice());
        OfficeFixture b;
        QVERIFY(b.ok());
        const quint16 bPort = b.server->serverPorts().value(0);
        h.control().set(FetchSettings, backoffice::Behaviour::answerWith(offering(QStringLiteral("9.9.9"), QStringLiteral("A"))));
        b.control().set(FetchSettings, backoffice::Behaviour::answerWith(offering(Installed, QStringLiteral("B"))));
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        h.start();
        QVERIFY(h.waitForView(HomeView));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        QVERIFY(openSettingsByHeader(h));

        QVERIFY(h.type(QStringLiteral("txtIP"), QStringLiteral("127.0.0.1")));
        QVERIFY(h.type(QStringLiteral("txtPort"), QString::number(bPort)));
        QVERIFY(h.click(QStringLiteral("btnPing")));
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")) == QLatin1String("Connection Successful"); }));
        QVERIFY(h.type(QStringLiteral("txtDevice"), QStringLiteral("VAN-01")));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        QVERIFY(h.waitFor([&] { return h.text(QStringLiteral("lblInfo")) == QLatin1String("Device authorised as a mobile device"); }));
        QVERIFY(h.waitFor([&] { return b.server->callCount(FetchSettings) == 1; }));

        QVERIFY(h.click(QStringLiteral("btnUpdateApplication")));
        QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
        QCOMPARE(h.messageBox()->title(), QStringLiteral("No Update Available"));
        QCOMPARE(b.server->callCount(FetchSettings), 2);
        QCOMPARE(h.office->server->callCount(FetchSettings), 0);
        QVERIFY(h.answerBox(QStringLiteral("OK")));
        QCOMPARE(h.fileSetting(QStringLiteral("mobile.origin")), QStringLiteral("B"));

        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QVERIFY(h.waitFor([&] { return b.server->callCount(QStringLiteral("verifyDeviceName")) == 2; }));
        QCOMPARE(h.session->setting(QStringLiteral("mobile.origin")), QStringLiteral("B"));

        h.fire(components::Session::UpdateCheckIntervalMs);
        QVERIFY(h.waitFor([&] { return b.server->callCount(FetchSettings) == 3; }));
        h.settle();
        QCOMPARE(h.office->server->callCount(FetchSettings), 0);
        QCOMPARE(h.fileSetting(QStringLiteral("mobile.origin")), QStringLiteral("B"));
        QVERIFY(!h.messageBox());
    }

    // Once the fields stop showing the server the latest ping proved,
    // Verify is off, and it asks nothing.
    void verifyOnlyForTheServerTheFieldsShow_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("info");
        QTest::newRow("failed ping") << Edit::FailedPing << "Connection Failed";
        QTest::newRow("wrong greeting") << Edit::WrongAnswer
                                        << "Connection Failed: The server at 127.0.0.9:8401 did not answer as a Wrenfold back office.";
        QTest::newRow("refused address") << Edit::RefusedInput
                                         << "\"127.0.0\" is not a server address: enter a host name or an IP address.";
        // The old success is not left standing over a server it did not prove.
        QTest::newRow("edited, not pinged") << Edit::EditedOnly << "";
    }

    void verifyOnlyForTheServerTheFieldsShow()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(startAndOpenSettings(h));
        pingAndAnswer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8401"));
        QVERIFY(h.enabled(QStringLiteral("btnVerify")));

        QVERIFY(h.type(QStringLiteral("txtIP"), edit == Edit::RefusedInput ? QStringLiteral("127.0.0") : QStringLiteral("127.0.0.9")));
        if (edit != Edit::EditedOnly) {
            QVERIFY(h.click(QStringLiteral("btnPing")));
            if (edit == Edit::FailedPing)
                QVERIFY(h.fakeServer->failTo(QStringLiteral("ping")));
            else if (edit == Edit::WrongAnswer)
                QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(QStringLiteral("It works!"))));
        }
        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
        QVERIFY(!h.enabled(QStringLiteral("btnVerify")));
        QVERIFY(!h.enabled(QStringLiteral("txtDevice")));
        QVERIFY(!h.click(QStringLiteral("btnVerify")));
        QCOMPARE(calls(h, QStringLiteral("verifyDeviceName")), 1);
        // The proven server is still stored.
        QCOMPARE(components::LocalConfigDB(h.dataDirectory()).appserverAddress(), QStringLiteral("127.0.0.1"));

        if (edit == Edit::EditedOnly) {
            // Back to the proven server: nothing to prove again.
            QVERIFY(h.type(QStringLiteral("txtIP"), QStringLiteral("127.0.0.1")));
            QVERIFY(h.enabled(QStringLiteral("btnVerify")));
        }
    }

    // An answer that arrives after another server has been proven and stored
    // belongs to the old server: it changes neither the identity nor the
    // settings file.
    void answersOfAServerNoLongerStoredAreDropped_data()
    {
        QTest::addColumn<bool>("verifyOut");
        QTest::addColumn<QString>("info");
        QTest::newRow("device check") << true
                                      << "The device was verified, but it could not be saved: another server was stored "
                                         "while the name was being checked on 127.0.0.1:8401\n"
                                         "Asked for the device name VAN-07; the device name stays VAN-01.";
        QTest::newRow("settings fetch") << false
                                        << "Device authorised as a mobile device\nThe server's settings could not be "
                                           "fetched; the settings in force are kept.";
    }

    void answersOfAServerNoLongerStoredAreDropped()
    {
        QFETCH(bool, verifyOut);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(startAndOpenSettings(h));
        pingAndAnswer(h, QStringLiteral("127.0.0.1"), QStringLiteral("8401"));
        QVERIFY(h.type(QStringLiteral("txtDevice"), QStringLiteral("VAN-07")));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        const int verifyCall = h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName"));
        QVERIFY(verifyCall >= 0);
        if (!verifyOut) {
            QVERIFY(h.fakeServer->answerCall(verifyCall, amf::Value(ScreenHarness::mobileDevice(QStringLiteral("VAN-07")))));
            QVERIFY(h.fakeServer->waitingFor(FetchSettings) >= 0);
        }
        pingAndAnswer(h, QStringLiteral("127.0.0.2"), QStringLiteral("8401"));
        if (verifyOut)
            QVERIFY(h.fakeServer->answerCall(verifyCall, amf::Value(ScreenHarness::mobileDevice(QStringLiteral("VAN-07")))));
        else
            QVERIFY(h.fakeServer->answerTo(FetchSettings, offering(Installed, QStringLiteral("old server"))));

        QCOMPARE(h.text(QStringLiteral("lblInfo")), info);
        const components::LocalConfigDB stored(h.dataDirectory());
        QCOMPARE(stored.appserverAddress(), QStringLiteral("127.0.0.2"));
        QCOMPARE(stored.deviceName(), verifyOut ? QStringLiteral("VAN-01") : QStringLiteral("VAN-07"));
        // The field shows the name stored, not the one refused.
        QCOMPARE(h.text(QStringLiteral("txtDevice")), stored.deviceName());
        QCOMPARE(h.fileSetting(QStringLiteral("mobile.origin")), QString());
    }

    // A check that cannot get the server's settings ends without a word; the
    // next one that does decides as usual.
    void updateCheckWithoutTheServersSettingsShowsNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("fault") << "fault";
        QTest::newRow("not a list") << "not a list";
        QTest::newRow("no server stored") << "no server";
    }

    void updateCheckWithoutTheServersSettingsShowsNothing()
    {
        QFETCH(QString, failure);
        InstalledVersion installed(Installed);
        ScreenHarness h;
        // Cached settings that would offer an update if they were used.
        QVERIFY(h.storeSettings({{CheckForApplicationUpdate::VersionKey, QStringLiteral("9.9.9")}}));
        if (failure == QLatin1String("no server")) {
            h.useFakeServer();
            h.start();
            QVERIFY(h.waitForView(ConfigView));
        } else {
            QVERIFY(startAndOpenSettings(h));
        }
        QVERIFY(h.click(QStringLiteral("btnUpdateApplication")));
        if (failure == QLatin1String("no server")) {
            QCOMPARE(calls(h, FetchSettings), 0);
        } else if (failure == QLatin1String("fault")) {
            QVERIFY(h.fakeServer->failTo(FetchSettings));
        } else {
            QVERIFY(h.fakeServer->answerTo(FetchSettings, amf::Value(QStringLiteral("settings"))));
        }
        h.settle();
        QVERIFY(!h.messageBox());
        QCOMPARE(h.fileSetting(CheckForApplicationUpdate::VersionKey), QStringLiteral("9.9.9"));
        if (failure == QLatin1String("no server"))
            return;

        QVERIFY(h.click(QStringLiteral("btnUpdateApplication")));
        QVERIFY(h.fakeServer->answerTo(FetchSettings, offering(Installed)));
        QVERIFY(h.messageBox());
        QCOMPARE(h.messageBox()->title(), QStringLiteral("No Update Available"));
        QVERIFY(h.answerBox(QStringLiteral("OK")));
    }

    // The timed check and the settings screen's check each run their own
    // download: cancelling one leaves the other's running to its end.
    void eachUpdateCheckRunsItsOwnDownload()
    {
        InstalledVersion installed(Installed);
        ScreenHarness h;
        h.platform.fakeVersion.setVersion(QStringLiteral("AND 1"));
        QVERIFY(h.startAtHome());
        CheckForApplicationUpdate *timed = h.session->timedUpdateCheck();
        QVERIFY(timed);
        h.fire(components::Session::UpdateCheckIntervalMs);
        QVERIFY(h.fakeServer->answerTo(FetchSettings, offering(QStringLiteral("9.9.9"))));
        QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(timed->progressBarPopup());
        h.fire(components::UpdateApp::StepDelayMs * 10);

        QVERIFY(openSettingsByHeader(h));
        auto *screens = h.active()->findChild<CheckForApplicationUpdate *>();
        QVERIFY(screens);
        QVERIFY(h.click(QStringLiteral("btnUpdateApplication")));
        QVERIFY(h.fakeServer->answerTo(FetchSettings, offering(QStringLiteral("9.9.9"))));
        QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(screens->progressBarPopup());
        QVERIFY(timed->progressBarPopup());
        QVERIFY(timed->updateApp().downloading());

        QTest::mouseClick(screens->progressBarPopup()->cancelBtn(), Qt::LeftButton);
        QVERIFY(!screens->progressBarPopup());
        QVERIFY(!screens->updateCheckInProgress());
        QVERIFY(timed->updateApp().downloading());
        QVERIFY(timed->progressBarPopup());

        h.fire(components::UpdateApp::StepDelayMs * components::UpdateApp::Steps);
        QVERIFY(!timed->progressBarPopup());
        QVERIFY(!timed->updateCheckInProgress());
    }

    // Back from a first-run Settings that stored no name: home says why and
    // offers Settings; no device is checked.
    void backFromFirstRunSettingsWithoutAName()
    {
        ScreenHarness h;
        h.useFakeServer();
        h.start();
        QVERIFY(h.waitForView(ConfigView));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(HomeView));
        QCOMPARE(h.vs().state(), StateName::CONFIGURING);
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("No device name is stored: open Settings to set up this device."));
        QVERIFY(h.find(QStringLiteral("btnSettings"))->isVisible());
        QCOMPARE(calls(h, QStringLiteral("verifyDeviceName")), 0);
        h.screenshot(QStringLiteral("settingsserver_first_run_back"));
        QVERIFY(h.click(QStringLiteral("btnSettings")));
        QVERIFY(h.waitForView(ConfigView));
    }
};

QTEST_MAIN(TestSettingsServer)
#include "tst_settingsserver.moc"
