// Proving and saving the device settings: what is sent, what is stored for
// each answer, and that an answer of one kind of call never reaches another.

#include "FakeServerPort.h"

#include "components/DeviceSetup.h"
#include "components/LocalConfigDB.h"
#include "platform/fakes/FakeTimerSource.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/AndroidDeviceVO.h"

#include <QTemporaryDir>
#include <QtTest>

using components::DeviceSetup;
using Ping = DeviceSetup::PingResult::Outcome;
using Verify = DeviceSetup::VerifyResult::Outcome;
using Clear = DeviceSetup::ClearResult::Outcome;

// Lets these enums serve as columns of the data tables. Reply gets its declaration further down,
// because it first has to be defined and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Ping)
Q_DECLARE_METATYPE(Verify)
Q_DECLARE_METATYPE(Clear)

namespace {

// Greeting to False are answers the port delivers, Fault makes the call fail, and Deadline
// delivers nothing but moves the clock until the call gives up.
enum class Reply { Greeting, Text, Null, Record, True, False, Fault, Deadline };

// The defaults, id 11 and depot 4, differ from the 1 and 2 that storeWorking writes, so a test can
// see whether the record or the old device is in the store.
amf::Value deviceRecord(int mobile, int id = 11, int depot = 4)
{
    auto d = std::make_shared<valueObjects::AndroidDeviceVO>();
    d->setId(id);
    d->setDeviceName(QStringLiteral("VAN-02"));
    d->setDepot(depot);
    d->setMobile(mobile);
    return amf::Value(d);
}

const amf::Value greeting{remoting::serverGreeting()};

// One DeviceSetup on a temporary store whose calls are answered by hand.
struct Fixture {
    QTemporaryDir dir;
    platform::FakeTimerSource timers;
    std::shared_ptr<FakeServerPort> port = std::make_shared<FakeServerPort>();
    QList<QUrl> endpoints;
    // Declared last and so destroyed first, while the timers, the port and the directory it was
    // given still exist.
    std::unique_ptr<DeviceSetup> setup;

    Fixture()
    {
        DeviceSetup::Context ctx;
        ctx.directory = dir.path();
        // The lambda keeps this, so a Fixture has to stay where it was built. It notes the URL on
        // each request for a port, which lets tests check which server was asked and that a
        // refused input asked none.
        ctx.portAt = [this](const QUrl &url) {
            endpoints.append(url);
            return port;
        };
        ctx.timers = &timers;
        // Reply::Deadline moves the clock by the same 20000 ms, and the expected timeout message
        // says 20 s, so the three have to change together.
        ctx.deadlineMs = 20000;
        setup = std::make_unique<DeviceSetup>(ctx);
    }

    // A working server and a verified device already stored.
    void storeWorking()
    {
        // A second store object on the same directory, written after setup was built. The tests
        // see these values through stored(), so DeviceSetup has to read the store anew and not
        // rely on what it found at construction.
        components::LocalConfigDB db(dir.path());
        db.setAppserverAddress(QStringLiteral("10.0.0.5"));
        db.setAppserverPort(QStringLiteral("8400"));
        db.setDeviceName(QStringLiteral("VAN-01"));
        db.setDeviceId(1);
        db.setDeviceDepot(2);
        db.setDeviceMobile(1);
        QVERIFY(db.saveConfig());
    }

    // Answers the oldest waiting call as the reply says.
    void reply(Reply r)
    {
        // An answer has to be taken, or the QVERIFY marks the test as failed. Deadline does not
        // touch the port, so a test can still send a late answer afterwards.
        switch (r) {
        case Reply::Greeting: QVERIFY(port->answer(greeting)); break;
        case Reply::Text: QVERIFY(port->answer(amf::Value(QStringLiteral("Apache Tomcat")))); break;
        case Reply::Null: QVERIFY(port->answer(amf::Value::null())); break;
        case Reply::Record: QVERIFY(port->answer(deviceRecord(1))); break;
        case Reply::True: QVERIFY(port->answer(amf::Value(true))); break;
        case Reply::False: QVERIFY(port->answer(amf::Value(false))); break;
        case Reply::Fault: QVERIFY(port->fail()); break;
        case Reply::Deadline: timers.advance(20000); break;
        }
    }

    bool pingAndProve()
    {
        bool done = false;
        setup->ping(QStringLiteral("127.0.0.1"), QStringLiteral("8401"), [&](const auto &r) {
            done = r.outcome == Ping::Connected;
        });
        port->answer(greeting);
        return done && setup->connected();
    }
};

} // namespace

Q_DECLARE_METATYPE(Reply)

class TestDeviceSetup : public QObject {
    Q_OBJECT
private slots:
    void serverInputs_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storedAddress");  // empty: refused, the old one stays
        QTest::addColumn<QString>("problem");

        QTest::newRow("IPv4") << "127.0.0.1" << "8400" << "127.0.0.1" << "";
        // Leading and trailing blanks and tabs are dropped from both fields before they are
        // judged, sent and stored.
        QTest::newRow("host name, trimmed") << "  office.example.com\t" << " 443 " << "office.example.com" << "";
        QTest::newRow("IPv6 literal") << "::1" << "65535" << "::1" << "";
        QTest::newRow("port 1") << "localhost" << "1" << "localhost" << "";
        QTest::newRow("no address") << "  " << "8400" << "" << "Enter the server's address.";
        // Digits and dots alone are read as an attempt at an IPv4 address; with three parts
        // instead of four it is refused and not passed on as a host name.
        QTest::newRow("short IPv4") << "10.0.1" << "8400" << ""
                                    << "\"10.0.1\" is not a server address: enter a host name or an IP address.";
        QTest::newRow("space in name") << "my server" << "8400" << ""
                                       << "\"my server\" is not a server address: enter a host name or an IP address.";
        QTest::newRow("URL pasted") << "http://10.0.0.1" << "8400" << ""
                                    << "\"http://10.0.0.1\" is not a server address: enter a host name or an IP address.";
        QTest::newRow("no port") << "10.0.0.1" << "" << "" << "Enter the server's port.";
        QTest::newRow("port 0") << "10.0.0.1" << "0" << "" << "\"0\" is not a port: enter a number from 1 to 65535.";
        QTest::newRow("port too big") << "10.0.0.1" << "65536" << "" << "\"65536\" is not a port: enter a number from 1 to 65535.";
        QTest::newRow("port not a number") << "10.0.0.1" << "84o0" << "" << "\"84o0\" is not a port: enter a number from 1 to 65535.";
        QTest::newRow("negative port") << "10.0.0.1" << "-80" << "" << "\"-80\" is not a port: enter a number from 1 to 65535.";
    }

    void serverInputs()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, storedAddress);
        QFETCH(QString, problem);

        Fixture f;
        f.storeWorking();
        QString why;
        int answers = 0;
        const bool sent = f.setup->ping(address, port, [&](const auto &) { ++answers; }, &why);
        QCOMPARE(why, problem);
        QCOMPARE(sent, problem.isEmpty());
        // The static check has to give the same text as ping does, without a call being sent.
        QCOMPARE(DeviceSetup::serverProblem(address, port), problem);
        if (!sent) {
            QVERIFY(f.port->calls.isEmpty());
            QVERIFY(f.endpoints.isEmpty());
            QCOMPARE(f.setup->stored().address, QStringLiteral("10.0.0.5"));
            return;
        }
        QCOMPARE(f.port->operations(), QStringList{QStringLiteral("ping")});
        QCOMPARE(f.endpoints.size(), 1);
        QCOMPARE(f.endpoints[0], components::LocalConfigDB::serverUrl(storedAddress, port.trimmed()));
        // Nothing is stored before the server has answered.
        QCOMPARE(f.setup->stored().address, QStringLiteral("10.0.0.5"));
        QVERIFY(f.port->answer(greeting));
        QCOMPARE(answers, 1);
        const DeviceSetup::Stored s = f.setup->stored();
        QCOMPARE(s.address, storedAddress);
        QCOMPARE(s.port, port.trimmed());
        // The identity is not the ping's business.
        QCOMPARE(s.deviceName, QStringLiteral("VAN-01"));
        QCOMPARE(s.deviceMobile, 1);
    }

    void pingAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Ping>("outcome");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("message");

        QTest::newRow("greeting") << Reply::Greeting << Ping::Connected << true << "";
        // Any reachable web server may send some text, so an answer proves the office only when it
        // is the greeting; a valid device record does not count either.
        QTest::newRow("other text") << Reply::Text << Ping::WrongAnswer << false
                                    << "The server at 127.0.0.1:8401 did not answer as a Wrenfold back office.";
        QTest::newRow("a device record") << Reply::Record << Ping::WrongAnswer << false
                                         << "The server at 127.0.0.1:8401 did not answer as a Wrenfold back office.";
        QTest::newRow("fault") << Reply::Fault << Ping::Fault << false << "Server.Processing: refused";
        QTest::newRow("no answer in time") << Reply::Deadline << Ping::Fault << false
                                           << "Client.Error.RequestTimeout: ping had no answer within 20 s";
    }

    void pingAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(Ping, outcome);
        QFETCH(bool, stored);
        QFETCH(QString, message);

        Fixture f;
        f.storeWorking();
        QList<DeviceSetup::PingResult> results;
        QVERIFY(f.setup->ping(QStringLiteral("127.0.0.1"), QStringLiteral("8401"),
                              [&](const auto &r) { results.append(r); }));
        f.reply(reply);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].outcome, outcome);
        QCOMPARE(results[0].message, message);
        QCOMPARE(f.setup->connected(), stored);
        const DeviceSetup::Stored s = f.setup->stored();
        QCOMPARE(s.address, stored ? QStringLiteral("127.0.0.1") : QStringLiteral("10.0.0.5"));
        QCOMPARE(s.port, stored ? QStringLiteral("8401") : QStringLiteral("8400"));
        // The stored id is a record of the office left: the new one has
        // not vouched for the name yet.
        QCOMPARE(s.deviceId, stored ? 0 : 1);
        // A late answer after the deadline changes nothing.
        if (reply == Reply::Deadline) {
            QVERIFY(!f.port->answer(greeting));
            QCOMPARE(results.size(), 1);
            QCOMPARE(f.setup->stored().address, QStringLiteral("10.0.0.5"));
        }
    }

    // Pinging the office stored again (as typed, spaces and case aside)
    // changes no office: the device keeps its id there.
    void aPingToTheOfficeStoredKeepsTheId()
    {
        Fixture f;
        f.storeWorking();
        QList<DeviceSetup::PingResult> results;
        QVERIFY(f.setup->ping(QStringLiteral(" 10.0.0.5 "), QStringLiteral("8400"), [&](const auto &r) { results.append(r); }));
        f.reply(Reply::Greeting);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].outcome, Ping::Connected);
        // In pingAnswers the same greeting from another address sets the id to 0; here the trimmed
        // address and the port equal the stored ones, so it stays 1.
        QCOMPARE(f.setup->stored().deviceId, 1);
    }

    void verifyAnswers_data()
    {
        QTest::addColumn<amf::Value>("answer");  // undefined: a fault
        QTest::addColumn<Verify>("outcome");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("mobile");

        // Only a mobile field of 1 makes a Mobile device; 0 and 2 both give Counter, and the
        // number itself is stored unchanged.
        QTest::newRow("mobile") << deviceRecord(1) << Verify::Mobile << true << 1;
        QTest::newRow("counter 0") << deviceRecord(0) << Verify::Counter << true << 0;
        QTest::newRow("counter 2") << deviceRecord(2) << Verify::Counter << true << 2;
        // The last column is what the store should hold afterwards, so the rows that store nothing
        // expect the 1 from storeWorking. Null gives Unknown, as the server named no device, while
        // an answer of another kind is NotADevice.
        QTest::newRow("no record") << amf::Value::null() << Verify::Unknown << false << 1;
        QTest::newRow("the greeting") << greeting << Verify::NotADevice << false << 1;
        QTest::newRow("true") << amf::Value(true) << Verify::NotADevice << false << 1;
        QTest::newRow("fault") << amf::Value() << Verify::Fault << false << 1;
    }

    void verifyAnswers()
    {
        QFETCH(amf::Value, answer);
        QFETCH(Verify, outcome);
        QFETCH(bool, stored);
        QFETCH(int, mobile);

        Fixture f;
        f.storeWorking();
        // verify is refused until a ping has been answered with the greeting. This ping has
        // already put the id at 0, which is why a failed check below finds 0 and not the 1 from
        // storeWorking.
        QVERIFY(f.pingAndProve());
        QList<DeviceSetup::VerifyResult> results;
        QVERIFY(f.setup->verify(QStringLiteral(" VAN-02 "), [&](const auto &r) { results.append(r); }));
        QCOMPARE(f.port->calls.last().operation, QStringLiteral("verifyDeviceName"));
        QCOMPARE(f.port->calls.last().args.value(0).toString(), QStringLiteral("VAN-02"));
        if (answer.isUndefined())
            QVERIFY(f.port->fail());
        else
            QVERIFY(f.port->answer(answer));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].outcome, outcome);
        QCOMPARE(results[0].device != nullptr, stored);
        const DeviceSetup::Stored s = f.setup->stored();
        QCOMPARE(s.deviceName, stored ? QStringLiteral("VAN-02") : QStringLiteral("VAN-01"));
        // A failed check leaves the device with no id at the office pinged.
        QCOMPARE(s.deviceId, stored ? 11 : 0);
        // The ping resets the id alone: without a record the depot is still the 2 that
        // storeWorking wrote, next to an id of 0.
        QCOMPARE(s.deviceDepot, stored ? 4 : 2);
        QCOMPARE(s.deviceMobile, mobile);
        // The proven server stays stored whatever the device check says.
        QCOMPARE(s.address, QStringLiteral("127.0.0.1"));
    }

    void verifyNeedsAProvenServerAndAName()
    {
        // The stored server is not enough here: verify wants a ping proven in this DeviceSetup,
        // while askToClear goes by the store.
        Fixture f;
        f.storeWorking();
        QString why;
        int answers = 0;
        QVERIFY(!f.setup->verify(QStringLiteral("VAN-01"), [&](const auto &) { ++answers; }, &why));
        QCOMPARE(why, QStringLiteral("Ping the server first."));
        // A failed ping proves nothing.
        f.setup->ping(QStringLiteral("127.0.0.1"), QStringLiteral("8401"), [](const auto &) {});
        // This text is an answer but not the greeting, so the server stays unproven and the next
        // verify is refused too.
        QVERIFY(f.port->answer(amf::Value(QStringLiteral("hello"))));
        QVERIFY(!f.setup->verify(QStringLiteral("VAN-01"), [&](const auto &) { ++answers; }, &why));
        QVERIFY(f.pingAndProve());
        QVERIFY(!f.setup->verify(QStringLiteral("   "), [&](const auto &) { ++answers; }, &why));
        QCOMPARE(why, QStringLiteral("Enter the device name."));
        // Only the two pings went out, so the three refused checks sent nothing, and answers shows
        // that their callbacks did not run either: a refusal is told through the return value and
        // why.
        QCOMPARE(f.port->operations(), (QStringList{QStringLiteral("ping"), QStringLiteral("ping")}));
        QCOMPARE(answers, 0);
    }

    // A ping pressed while a device check is out: its greeting is the ping's
    // answer only, and the device check still waits for its own.
    void pingAnswerNeverTakenAsDeviceAnswer()
    {
        Fixture f;
        f.storeWorking();
        QVERIFY(f.pingAndProve());
        QList<DeviceSetup::VerifyResult> verified;
        QList<DeviceSetup::PingResult> pinged;
        QVERIFY(f.setup->verify(QStringLiteral("VAN-02"), [&](const auto &r) { verified.append(r); }));
        // The new call is the last in the list. Its index is kept so the two open calls can be
        // answered out of order.
        const int verifyCall = f.port->calls.size() - 1;
        QVERIFY(f.setup->ping(QStringLiteral("127.0.0.1"), QStringLiteral("8401"),
                              [&](const auto &r) { pinged.append(r); }));
        const int pingCall = f.port->calls.size() - 1;
        // The later call is answered first. The device check is older and still open, and it must
        // neither take the greeting nor be dropped by the ping.
        QVERIFY(f.port->answerCall(pingCall, greeting));
        QCOMPARE(pinged.size(), 1);
        QCOMPARE(pinged[0].outcome, Ping::Connected);
        QVERIFY(verified.isEmpty());
        QCOMPARE(f.setup->stored().deviceName, QStringLiteral("VAN-01"));
        QVERIFY(f.port->answerCall(verifyCall, deviceRecord(0)));
        QCOMPARE(verified.size(), 1);
        QCOMPARE(verified[0].outcome, Verify::Counter);
        QCOMPARE(pinged.size(), 1);
        QCOMPARE(f.setup->stored().deviceName, QStringLiteral("VAN-02"));
    }

    // A second ping replaces the first: only the latest one's answer counts.
    void latestPingWins()
    {
        // Nothing is stored beforehand, so the empty address checked below shows that the replaced
        // ping wrote nothing.
        Fixture f;
        QList<DeviceSetup::PingResult> pinged;
        QVERIFY(f.setup->ping(QStringLiteral("10.9.9.9"), QStringLiteral("1"), [&](const auto &r) { pinged.append(r); }));
        QVERIFY(f.setup->ping(QStringLiteral("127.0.0.1"), QStringLiteral("8401"),
                              [&](const auto &r) { pinged.append(r); }));
        QVERIFY(!f.port->answerCall(0, greeting));
        QVERIFY(pinged.isEmpty());
        QCOMPARE(f.setup->stored().address, QString());
        QVERIFY(f.port->answerCall(1, greeting));
        QCOMPARE(pinged.size(), 1);
        QCOMPARE(f.setup->stored().address, QStringLiteral("127.0.0.1"));
    }

    void fetchSettingsFromTheProvenServer()
    {
        Fixture f;
        QString why;
        // With no ping answered yet the fetch is refused, as verify is.
        QVERIFY(!f.setup->fetchSettings([](bool, const QString &) {}, &why));
        QVERIFY(f.pingAndProve());
        QList<std::pair<bool, QString>> fetched;
        QVERIFY(f.setup->fetchSettings([&](bool ok, const QString &m) { fetched.append({ok, m}); }));
        QCOMPARE(f.port->calls.last().operation, QStringLiteral("getConfigurationForMobileDevice"));
        // The callback gets a plain sentence about the settings and not the fault's code, unlike
        // the callback of a failed ping.
        QVERIFY(f.port->fail());
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched[0].first, false);
        QCOMPARE(fetched[0].second,
                 QStringLiteral("The server's settings could not be fetched; the settings in force are kept."));
    }

    void clearPermission_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Clear>("outcome");

        // Only the boolean true gives Allowed. Text and null count as a refusal, while a fault or
        // a timeout is kept apart as Fault, so the caller can tell a no from a missing answer.
        QTest::newRow("true") << Reply::True << Clear::Allowed;
        QTest::newRow("false") << Reply::False << Clear::Refused;
        QTest::newRow("text") << Reply::Text << Clear::Refused;
        QTest::newRow("null") << Reply::Null << Clear::Refused;
        QTest::newRow("fault") << Reply::Fault << Clear::Fault;
        QTest::newRow("no answer in time") << Reply::Deadline << Clear::Fault;
    }

    void clearPermission()
    {
        QFETCH(Reply, reply);
        QFETCH(Clear, outcome);

        Fixture f;
        f.storeWorking();
        QList<DeviceSetup::ClearResult> results;
        // No ping comes first: the question goes to the stored server, and operations() below
        // shows it is the only call made.
        QVERIFY(f.setup->askToClear(QStringLiteral(" VAN-01"), [&](const auto &r) { results.append(r); }));
        QCOMPARE(f.port->operations(), QStringList{QStringLiteral("verifyCanClearDatabase")});
        QCOMPARE(f.port->calls[0].args.value(0).toString(), QStringLiteral("VAN-01"));
        // The stored server is the one asked.
        QCOMPARE(f.endpoints.value(0), components::LocalConfigDB::serverUrl(QStringLiteral("10.0.0.5"), QStringLiteral("8400")));
        f.reply(reply);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].outcome, outcome);
    }

    void clearNeedsAStoredServer()
    {
        // Nothing is stored, so there is no server to ask. The refusal comes through the return
        // value and why, before a call is made.
        Fixture f;
        QString why;
        QVERIFY(!f.setup->askToClear(QStringLiteral("VAN-01"), [](const auto &) {}, &why));
        QCOMPARE(why, QStringLiteral("No server is stored: enter its address and port and Ping first."));
        QVERIFY(f.port->calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDeviceSetup)
#include "tst_devicesetup.moc"
