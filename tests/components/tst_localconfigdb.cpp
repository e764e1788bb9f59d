// The device settings store: one row in sigcapconfig.db, read once per
// object, written only by saveConfig; the server address and port checked
// before they are saved or used.

#include "components/LocalConfigDB.h"
#include "services/EJBFacade.h"

#include "support/RemotingTestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using components::LocalConfigDB;

// Runs LocalConfigDB against a real SQLite file in one temporary directory shared by the whole
// class; init deletes the file, so each test starts with nothing stored. Tests save through one
// object and read back through a newer one, since an object keeps what it loaded. rowCount and
// execRaw go round the class, opening the same file on connections of their own to count or plant
// rows. The last tests pass the settings to an EJBFacade and check the channel it gets, or make a
// call over it.
class TestLocalConfigDB : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Returns -1 when the query fails, for instance because new_config does not exist. A caller
    // comparing with 0 therefore also proves that the table has been made.
    int rowCount()
    {
        int n = -1;
        {
            // The inner block destroys the query and the connection handle before removeDatabase
            // runs; Qt warns and breaks open queries if a connection is removed while still in
            // use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(dir.filePath(QStringLiteral("sigcapconfig.db")));
            db.open();
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM new_config")) && q.next())
                n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return n;
    }

    // Plants rows that the class itself would not write. The table must already exist, so a
    // LocalConfigDB has to be constructed on the directory first.
    void execRaw(const QString &sql)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(dir.filePath(QStringLiteral("sigcapconfig.db")));
            db.open();
            // The query is a temporary and ends with this statement, so nothing holds the
            // connection when it is removed below.
            QSqlQuery(db).exec(sql);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

private slots:
    // QtTest calls this before every test function and again before every data row, so rows of
    // serverUrl do not see one another's file. A missing file is no error here.
    void init()
    {
        QFile::remove(dir.filePath(QStringLiteral("sigcapconfig.db")));
    }

    void freshInstall()
    {
        LocalConfigDB cfg(dir.path());
        QVERIFY(cfg.isOpen());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("sigcapconfig.db"))));
        // The device's identity and server: readable by the app alone.
        QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("sigcapconfig.db")))
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // Zero rather than -1: opening creates the table but inserts no row until the first save.
        QCOMPARE(rowCount(), 0);
        // Unset texts read as null and unset numbers as 0, so a 0 cannot be told from a number
        // that was never stored.
        QVERIFY(cfg.deviceName().isNull());
        QVERIFY(cfg.appserverAddress().isNull());
        QVERIFY(cfg.appserverPort().isNull());
        QCOMPARE(cfg.deviceDepot(), 0);
        QCOMPARE(cfg.deviceId(), 0);
        QCOMPARE(cfg.deviceMobile(), 0);
    }

    // A store that cannot be opened says so to its owner, and saves nothing.
    void openFailureReported()
    {
        QTemporaryDir scratch;
        QFile blocker(scratch.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Must be registered before the constructor runs, as that is where the warning comes from.
        // The test also fails if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^LocalConfigDB: cannot open")));
        LocalConfigDB cfg(blocker.fileName());  // a file where the directory should be
        QVERIFY(!cfg.isOpen());
        QVERIFY(!cfg.lastError().isEmpty());
        cfg.setDeviceName(QStringLiteral("VAN-01"));
        QVERIFY(!cfg.saveConfig());
        QVERIFY(!cfg.lastError().isEmpty());
    }

    // The second save changes just the name and the id (17 to 18). The count staying at 1 shows an
    // update, and depot 3 and mobile 1 must survive it.
    void firstSaveInsertsLaterSavesUpdate()
    {
        {
            LocalConfigDB cfg(dir.path());
            cfg.setAppserverAddress(QStringLiteral("10.0.0.5"));
            cfg.setAppserverPort(QStringLiteral("8400"));
            cfg.setDeviceName(QStringLiteral("VAN-01"));
            cfg.setDeviceDepot(3);
            cfg.setDeviceId(17);
            cfg.setDeviceMobile(1);
            QVERIFY2(cfg.saveConfig(), qPrintable(cfg.lastError()));
            QCOMPARE(rowCount(), 1);
            cfg.setDeviceName(QStringLiteral("VAN-02"));
            cfg.setDeviceId(18);
            QVERIFY(cfg.saveConfig());
            QCOMPARE(rowCount(), 1);
        }
        LocalConfigDB again(dir.path());
        QCOMPARE(again.appserverAddress(), QStringLiteral("10.0.0.5"));
        QCOMPARE(again.appserverPort(), QStringLiteral("8400"));
        QCOMPARE(again.deviceName(), QStringLiteral("VAN-02"));
        QCOMPARE(again.deviceDepot(), 3);
        QCOMPARE(again.deviceId(), 18);
        QCOMPARE(again.deviceMobile(), 1);
    }

    // Each object reads once: a value set but not saved is lost, and an
    // object made earlier does not see a later save.
    void readOnceUnsavedLost()
    {
        LocalConfigDB early(dir.path());
        {
            LocalConfigDB writer(dir.path());
            writer.setDeviceName(QStringLiteral("COUNTER-01"));
            QVERIFY(writer.saveConfig());
        }
        // Asked after the writer has saved: if loading were put off until the first getter, this
        // would return COUNTER-01.
        QVERIFY(early.deviceName().isNull());
        {
            LocalConfigDB unsaved(dir.path());
            unsaved.setDeviceName(QStringLiteral("NEVER-SAVED"));
        }
        LocalConfigDB later(dir.path());
        QCOMPARE(later.deviceName(), QStringLiteral("COUNTER-01"));
    }

    // The first object is there to create the table for execRaw. Of two rows the first inserted is
    // the one loaded, and saving over them updates without adding a third.
    void nullColumnsAndTwoRows()
    {
        { LocalConfigDB create(dir.path()); }
        // Values go in by column position, the third being the device name. The NULL address must
        // read as a null string and the NULL depot as 0.
        execRaw(QStringLiteral("INSERT INTO new_config VALUES (NULL, NULL, 'FIRST', NULL, NULL, NULL)"));
        execRaw(QStringLiteral("INSERT INTO new_config VALUES ('h', '1', 'SECOND', 2, 2, 2)"));
        LocalConfigDB cfg(dir.path());
        QCOMPARE(cfg.deviceName(), QStringLiteral("FIRST"));
        QVERIFY(cfg.appserverAddress().isNull());
        QCOMPARE(cfg.deviceDepot(), 0);
        cfg.setDeviceName(QStringLiteral("BOTH"));
        QVERIFY(cfg.saveConfig());
        LocalConfigDB again(dir.path());
        QCOMPARE(rowCount(), 2);
        QCOMPARE(again.deviceName(), QStringLiteral("BOTH"));
    }

    void serverUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("url"); // empty: refused

        const QString path = QStringLiteral("/Tandemry/messagebroker/amf");
        QTest::newRow("IPv4") << "192.168.1.10" << "8080" << "http://192.168.1.10:8080" + path;
        QTest::newRow("host name") << "backoffice.example.com" << "8400" << "http://backoffice.example.com:8400" + path;
        // Ports 1 and 65535 are the ends of the accepted range; 0 and 65536 further down are the
        // first values outside it.
        QTest::newRow("single label") << "localhost" << "1" << "http://localhost:1" + path;
        // A bare IPv6 address gains brackets, as its colons would otherwise run into the port; one
        // already bracketed is not wrapped twice.
        QTest::newRow("IPv6") << "::1" << "65535" << "http://[::1]:65535" + path;
        QTest::newRow("IPv6 bracketed") << "[fe80::1]" << "80" << "http://[fe80::1]:80" + path;
        QTest::newRow("empty address") << "" << "8080" << "";
        QTest::newRow("null address") << QString() << "8080" << "";
        QTest::newRow("scheme in address") << "http://evil" << "8080" << "";
        QTest::newRow("path in address") << "host/path" << "8080" << "";
        QTest::newRow("port in address") << "host:80" << "8080" << "";
        QTest::newRow("space") << "back office" << "8080" << "";
        QTest::newRow("user info") << "user@host" << "8080" << "";
        QTest::newRow("query") << "host?x=1" << "8080" << "";
        // Dotted numbers must be a full IPv4 address: 1.2.3 has three parts and 300 exceeds 255,
        // and neither may pass as a host name instead.
        QTest::newRow("short IPv4") << "1.2.3" << "8080" << "";
        QTest::newRow("IPv4 out of range") << "300.1.1.1" << "8080" << "";
        QTest::newRow("leading hyphen") << "-host" << "8080" << "";
        QTest::newRow("empty label") << "a..b" << "8080" << "";
        QTest::newRow("port zero") << "host" << "0" << "";
        QTest::newRow("port too big") << "host" << "65536" << "";
        QTest::newRow("negative port") << "host" << "-1" << "";
        // The whole text must be a number: "80a" is not cut to 80, and " 80" is not trimmed.
        QTest::newRow("port with text") << "host" << "80a" << "";
        QTest::newRow("port with blank") << "host" << " 80" << "";
        QTest::newRow("empty port") << "host" << "" << "";
        QTest::newRow("null port") << "host" << QString() << "";
    }
    void serverUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, url);
        const QUrl built = LocalConfigDB::serverUrl(address, port);
        // An invalid URL becomes a null string, which QString compares equal to the empty
        // "refused" column.
        QCOMPARE(built.isValid() ? built.toString() : QString(), url);
        // What is refused for use is refused for saving too (when given at all).
        if (url.isEmpty() && !address.isEmpty() && !port.isEmpty()) {
            // Reached by rows such as host with port 0, where both parts are given. Rows with an
            // empty or null part are skipped, since leaving a part out is not what this checks.
            LocalConfigDB cfg(dir.path());
            cfg.setAppserverAddress(address);
            cfg.setAppserverPort(port);
            QVERIFY(!cfg.saveConfig());
            QVERIFY(!cfg.lastError().isEmpty());
            // The refused save must not leave a row behind, not even one without the server.
            QCOMPARE(rowCount(), 0);
        }
    }

    void configureAndClearService()
    {
        services::EJBFacade svc;
        LocalConfigDB cfg(dir.path());
        cfg.setAppserverAddress(QStringLiteral("10.1.2.3"));
        cfg.setAppserverPort(QStringLiteral("8400"));
        // Nothing was saved: the channel is built from the values held by the object, not from the
        // file.
        cfg.configureService(svc);
        QVERIFY(svc.channelSet());
        QCOMPARE(svc.channelSet()->channels().size(), 1);
        const auto channel = svc.channelSet()->channels().first();
        QCOMPARE(channel->id(), QStringLiteral("my_amf"));
        QCOMPARE(channel->uri().toString(), QStringLiteral("http://10.1.2.3:8400/Tandemry/messagebroker/amf"));
        QCOMPARE(svc.endpoint(), channel->uri().toString());

        cfg.clearServiceConfig(svc);
        // Clearing leaves a channel set that exists but is empty, so code reading it needs no null
        // check, while the endpoint goes back to null.
        QVERIFY(svc.channelSet());
        QVERIFY(svc.channelSet()->isEmpty());
        QVERIFY(svc.endpoint().isNull());
    }

    // Nothing stored: the facade gets no channel instead of "http://null:null",
    // and its calls fail at once with a clear fault.
    void configureWithoutStoredServer()
    {
        services::EJBFacade svc;
        LocalConfigDB cfg(dir.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no valid server address")));
        cfg.configureService(svc);
        QVERIFY(svc.channelSet()->isEmpty());
        // The call is still accepted without a channel; its NoChannel fault arrives through the
        // watcher, so wait must come before the checks.
        CallWatcher w(svc.ping());
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneFault());
        QCOMPARE(w.fault.kind, remoting::Fault::Kind::NoChannel);
    }

    // Covers the whole path: saved by one object, loaded by another, turned into a channel, and
    // answered by a listening server.
    void configuredFacadeReachesTheOffice()
    {
        OfficeFixture office;
        QVERIFY(office.ok());
        {
            LocalConfigDB writer(dir.path());
            writer.setAppserverAddress(QStringLiteral("127.0.0.1"));
            // The port is taken from the running server, so the test does not depend on a fixed
            // one being free.
            writer.setAppserverPort(QString::number(office.server->serverPorts().first()));
            QVERIFY(writer.saveConfig());
        }
        services::EJBFacade svc;
        LocalConfigDB cfg(dir.path());
        // Clearing first shows that an emptied facade can be configured again and then reaches the
        // server.
        cfg.clearServiceConfig(svc);
        cfg.configureService(svc);
        CallWatcher w(svc.verifyCanClearDatabase(QStringLiteral("VAN-01")));
        QVERIFY(w.wait());
        QVERIFY(w.exactlyOneResult());
        QCOMPARE(w.value.boolValue(), true);
    }
};

// Runs the tests under a QCoreApplication, which gives the network calls an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestLocalConfigDB)
#include "tst_localconfigdb.moc"
