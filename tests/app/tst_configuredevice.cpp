// Setting up the device from the command line against the stand-in back
// office: what is stored, what is printed and the exit code.

#include "support/JobStatus.h"
#include "support/RemotingTestSupport.h"

#include "app/ConfigureDevice.h"
#include "Control.h"
#include "amf/Amf3.h"
#include "components/Configuration.h"
#include "components/DeviceChange.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "platform/QtTimerSource.h"

#include <QDir>
#include <QSqlDatabase>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

// Runs app::configureDevice in this process against a local office server and checks its exit
// code, its two text outputs and what it leaves on disk. Each test works in a temporary data
// folder of its own. Tests that need an earlier state write it there first and let those stores go
// out of scope before the call. Afterwards the stores are opened anew from the folder, so the
// checks see what was saved and not what the call held in memory. The office fixture has to be up
// before the call, since its port is one of the arguments.
class TestConfigureDevice : public QObject {
    Q_OBJECT
private slots:
    void configure_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");  // "office": the stand-in's; "closed": nothing listens
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("serverStored");
        // Otherwise the value deviceMobile() must give back: 1 for a mobile device, 0 for a
        // counter. It also decides whether a device name is expected at all.
        QTest::addColumn<int>("mobile");    // -1: no device stored
        QTest::addColumn<QString>("printed");

        QTest::newRow("mobile") << "127.0.0.1" << "office" << "VAN-01" << 0 << true << 1
                                << "Device VAN-01 verified as a mobile device; stored.";
        // The spaces around address and name are deliberate: the stored values, the printed line
        // and the later listing must all have them trimmed.
        QTest::newRow("counter") << " 127.0.0.1 " << "office" << " COUNTER-01" << 0 << true << 0
                                 << "Device COUNTER-01 verified as a counter (static) device; stored.";
        // The office was reached and answered, so its address is kept although the name is
        // refused. This is the one row where the server is stored without a device.
        QTest::newRow("unknown name") << "127.0.0.1" << "office" << "VAN-99" << 1 << true << -1
                                      << "Device VAN-99 not verified: The server does not know the name \"VAN-99\".";
        QTest::newRow("nothing listens") << "127.0.0.1" << "closed" << "VAN-01" << 1 << false << -1 << "Connection Failed";
        QTest::newRow("bad port") << "127.0.0.1" << "0" << "VAN-01" << 1 << false << -1
                                  << "\"0\" is not a port: enter a number from 1 to 65535.";
        // A listening office makes no difference here: with an empty name not even the address is
        // stored.
        QTest::newRow("no name") << "127.0.0.1" << "office" << "" << 1 << false << -1 << "Enter the device name.";
    }

    void configure()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, device);
        QFETCH(int, code);
        QFETCH(bool, serverStored);
        QFETCH(int, mobile);
        QFETCH(QString, printed);

        OfficeFixture office;
        QVERIFY(office.ok());
        // Kept apart from port, which the row may set to something else, because the listing at
        // the end is compared with the real port number.
        const QString officePort = QString::number(office.server->serverPorts().value(0));
        if (port == QLatin1String("office")) {
            // A port that is neither keyword, such as "0" in the bad port row, goes to the call as
            // it stands.
            port = officePort;
        } else if (port == QLatin1String("closed")) {
            // Listening on port 0 lets the system pick a free port. The probe is destroyed at the
            // end of this block, so by the time of the call nothing listens on that number.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = QString::number(probe.serverPort());
        }
        QTemporaryDir dir;
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        platform::QtTimerSource timers;
        QCOMPARE(app::configureDevice(dir.path(), address, port, device, timers, out, err), code);
        // The two outputs are joined because the rows do not say which of them carries the
        // message.
        QVERIFY2((outText + errText).contains(printed), qPrintable(outText + errText));

        const components::LocalConfigDB stored(dir.path());
        // Passes for the unknown name too, where the address is there while the device name below
        // is still empty.
        QCOMPARE(stored.appserverAddress(), serverStored ? address.trimmed() : QString());
        QCOMPARE(stored.deviceName(), mobile >= 0 ? device.trimmed() : QString());
        if (mobile >= 0)
            QCOMPARE(stored.deviceMobile(), mobile);

        QString listed;
        QTextStream listing(&listed);
        QCOMPARE(app::printStoredDevice(dir.path(), listing), code);
        if (code == 0)
            QCOMPARE(listed.trimmed(), QStringLiteral("%1 on 127.0.0.1:%2").arg(device.trimmed(), officePort));
    }

    // VAN-01 holds jobs when COUNTER-01 is set up from the command line:
    // jobs still to do and to return are kept for VAN-01, together with
    // the new name or not at all; a signed job not yet sent keeps the name
    // VAN-01, since only the app sends it; so does a signing the app did
    // not live to park, which is parked as the app's start parks it.
    void renameKeepsTheJobsOfTheOldName_data()
    {
        // The first three columns count jobs added to the two that are always left to do. With one
        // return, for example, three jobs are stored in all.
        QTest::addColumn<int>("signings");
        QTest::addColumn<int>("parked");
        QTest::addColumn<int>("returns");
        QTest::addColumn<bool>("keepFails");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<int>("todoAfter");
        QTest::addColumn<int>("asideAfter");
        QTest::addColumn<QString>("printed");
        QTest::newRow("jobs to do") << 0 << 0 << 0 << false << 0 << "COUNTER-01" << 0 << 2
                                    << "2 jobs of VAN-01 set aside until VAN-01 is verified again.";
        // The return is not among the jobs set aside, so asideAfter stays 2; it shows up in the
        // kept count instead, which is then 3.
        QTest::newRow("a return") << 0 << 0 << 1 << false << 0 << "COUNTER-01" << 0 << 2
                                  << "1 return of VAN-01 kept until VAN-01 is verified again.";
        QTest::newRow("a signed job not yet sent")
            << 0 << 1 << 0 << false << 1 << "VAN-01" << 2 << 0 << "1 job signed as VAN-01 not yet sent: send them from the app before changing the device name.";
        // Expects the same refusal as the parked row, word for word: the unfinished signing has to
        // be parked before the unsent jobs are counted.
        QTest::newRow("a signing not yet parked")
            << 1 << 0 << 0 << false << 1 << "VAN-01" << 2 << 0 << "1 job signed as VAN-01 not yet sent: send them from the app before changing the device name.";
        // Has a return as well as the jobs to do, so a failure part of the way through must leave
        // both kinds with VAN-01.
        QTest::newRow("the jobs cannot be kept") << 0 << 0 << 1 << true << 1 << "VAN-01" << 2 << 0
                                                 << "the jobs of VAN-01 could not be kept for it";
    }
    void renameKeepsTheJobsOfTheOldName()
    {
        QFETCH(int, signings);
        QFETCH(int, parked);
        QFETCH(int, returns);
        QFETCH(bool, keepFails);
        QFETCH(int, code);
        QFETCH(QString, storedName);
        QFETCH(int, todoAfter);
        QFETCH(int, asideAfter);
        QFETCH(QString, printed);

        OfficeFixture office;
        QVERIFY(office.ok());
        const QString port = QString::number(office.server->serverPorts().value(0));
        QTemporaryDir dir;
        {
            // The stored state of a device already set up as VAN-01. Both stores in this block are
            // destroyed at its end, before the same folder is handed to the raw connection or to
            // the set-up.
            components::LocalConfigDB config(dir.path());
            config.setAppserverAddress(QStringLiteral("127.0.0.1"));
            config.setAppserverPort(port);
            config.setDeviceName(QStringLiteral("VAN-01"));
            config.setDeviceId(1);
            config.setDeviceMobile(1);
            QVERIFY(config.saveConfig());
            components::LocalDB db(dir.path());
            // Job numbers fall into bands: 1 and 2 stay to do, then come the returns, the parked
            // jobs and the signings. With returns = 1 and the rest 0, the loop runs to 3 and job 3
            // becomes the return.
            for (int q = 1; q <= 2 + parked + returns + signings; ++q) {
                const qint32 workId = testjobs::store(db, q, 1);
                QVERIFY(workId > 0);
                // The highest band is tested first, because a number in it also passes the lower
                // limits. The signature is given with its length, 11, which is one byte for \x89
                // and ten for "PNG signed".
                if (q > 2 + returns + parked)
                    db.updateSignature(workId, QByteArray("\x89PNG signed", 11), 1.7e12, 51.5, -0.1);
                else if (q > 2 + returns)
                    db.parkDocument(workId);
                else if (q > 2)
                    db.setToReturn(workId);
            }
            // A signature alone does not count as waiting to be sent; only parked jobs do. The
            // signings row therefore starts at 0 here and must be at 1 after the set-up.
            QCOMPARE(db.tosyncCount(), parked);
        }
        if (keepFails) {
            // The job database refuses the keeping half-way, after the jobs to do.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
            raw.setDatabaseName(QDir(dir.path()).filePath(QString::fromLatin1(components::LocalDB::FileName)));
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            // The trigger is saved in the database file, so it also fires for the connection the
            // set-up opens later. ABORT undoes only the failing statement and reports an error, so
            // earlier changes in the same transaction go only if the caller rolls them back.
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_keeping BEFORE DELETE ON work_lists_owner "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
            // The query is finished, the connection closed and the handle replaced before the
            // connection is removed, because Qt warns that a connection is still in use while a
            // handle to it exists.
            q.finish();
            raw.close();
            raw = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
        }
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        platform::QtTimerSource timers;
        QCOMPARE(app::configureDevice(dir.path(), QStringLiteral("127.0.0.1"), port, QStringLiteral("COUNTER-01"), timers, out, err),
                 code);
        QVERIFY2((outText + errText).contains(printed), qPrintable(outText + errText));
        // The name and the job counts below are checked together: a new name with jobs left
        // behind, or moved jobs under the old name, would both fail.
        QCOMPARE(components::LocalConfigDB(dir.path()).deviceName(), storedName);
        components::LocalDB db(dir.path());
        QCOMPARE(db.todoCount(), todoAfter);
        QCOMPARE(db.setAsideHeads()->length(), asideAfter);
        // Unsent work is the same in number whether or not the name changed: a parked job stays
        // parked, and an unfinished signing has joined it.
        QCOMPARE(db.tosyncCount(), parked + signings);
        QCOMPARE(db.signingCount(), 0);
        // The returns are the report of the name stored: kept for VAN-01
        // once the name has changed, VAN-01's own while it has not.
        QCOMPARE(db.toreturnCount(), storedName == QLatin1String("VAN-01") ? returns : 0);
        // Two jobs to do plus the returns, so 3 in the row with a return that goes through, and 0
        // in the row where the keeping fails.
        QCOMPARE(db.keptCount(), storedName == QLatin1String("VAN-01") ? 0 : 2 + returns);
    }

    // A fetch of the office's settings that fails ends the set-up with a
    // non-zero code and the reason; the device itself is stored.
    void aFailedSettingsFetchEndsTheSetUp()
    {
        OfficeFixture office;
        QVERIFY(office.ok());
        // The call itself succeeds but delivers a plain string where settings are expected, so the
        // set-up has to judge the answer and not just the connection.
        office.control().set(QStringLiteral("getConfigurationForMobileDevice"),
                             backoffice::Behaviour::answerWith(amf::Value(QStringLiteral("no settings"))));
        QTemporaryDir dir;
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        platform::QtTimerSource timers;
        const int code = app::configureDevice(dir.path(), QStringLiteral("127.0.0.1"),
                                              QString::number(office.server->serverPorts().value(0)), QStringLiteral("VAN-01"),
                                              timers, out, err);
        // Only a non-zero code is asked for. The reason must be in the error output, as outText is
        // not searched.
        QVERIFY(code != 0);
        QVERIFY2(errText.contains(QLatin1String("The server's settings could not be fetched")), qPrintable(errText));
        QCOMPARE(components::LocalConfigDB(dir.path()).deviceName(), QStringLiteral("VAN-01"));
    }

    // Settings from the office that pass every check of the fetch but that
    // the settings file could not give back: the set-up still ends, non-zero
    // and with the reason, and the file keeps what it had.
    void settingsThatCannotBeReadBackEndTheSetUp()
    {
        OfficeFixture office;
        QVERIFY(office.ok());
        QVERIFY(office.fanOutSettings());
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(components::Configuration::FileName);
        {
            // The file gets a readable earlier content, an encoded array, so there is something to
            // lose. The block closes it, which flushes the bytes before they are read back below.
            QFile before(file);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write(amf::encodeAmf3(amf::Value(amf::Array::make())));
        }
        const QByteArray kept = [&] { QFile f(file); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        platform::QtTimerSource timers;
        // Has to come before the call that logs the warning. Qt Test also fails the test if the
        // message never appears, so this checks the warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings file could not be written"));
        const int code = app::configureDevice(dir.path(), QStringLiteral("127.0.0.1"),
                                              QString::number(office.server->serverPorts().value(0)), QStringLiteral("VAN-01"),
                                              timers, out, err);
        QVERIFY(code != 0);
        // One call shows that the settings were fetched, and without a second try, so the failure
        // lies in saving them.
        QCOMPARE(office.server->callCount(QStringLiteral("getConfigurationForMobileDevice")), 1);
        QVERIFY2(errText.contains(QLatin1String("The server's settings could not be saved (they would not read back from the settings file: ")),
                 qPrintable(errText));
        QVERIFY2(errText.contains(QLatin1String("expands beyond")), qPrintable(errText));
        // The success line must not appear in the normal output beside the error.
        QVERIFY(!outText.contains(QLatin1String("settings were fetched")));
        QCOMPARE(components::LocalConfigDB(dir.path()).deviceName(), QStringLiteral("VAN-01"));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a file rewritten with equal content in another encoding would
        // fail too.
        QCOMPARE(after.readAll(), kept);
    }

    // A crash left COUNTER-01 stored while the job database's lists are
    // still VAN-01's: the set-up settles it before anything else, so the
    // jobs are kept for VAN-01, not taken over by COUNTER-01.
    void aRenameCutShortIsSettled()
    {
        OfficeFixture office;
        QVERIFY(office.ok());
        const QString port = QString::number(office.server->serverPorts().value(0));
        QTemporaryDir dir;
        // Writes the configuration directly, without going through DeviceChange, so the stored
        // name can change while the job database knows nothing of it.
        const auto storeName = [&](const QString &name) {
            components::LocalConfigDB config(dir.path());
            config.setAppserverAddress(QStringLiteral("127.0.0.1"));
            config.setAppserverPort(port);
            config.setDeviceName(name);
            config.setDeviceId(1);
            config.setDeviceMobile(1);
            return config.saveConfig();
        };
        QVERIFY(storeName(QStringLiteral("VAN-01")));
        {
            auto db = std::make_shared<components::LocalDB>(dir.path());
            for (int q = 1; q <= 2; ++q)
                QVERIFY(testjobs::store(*db, q, 1) > 0);
            // Must run while the stored name is still VAN-01, as that is how the lists come to
            // belong to it. After the second storeName they would have no tie to the old name.
            components::DeviceChange(dir.path(), db).settle();  // the lists are VAN-01's
        }
        QVERIFY(storeName(QStringLiteral("COUNTER-01")));
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        platform::QtTimerSource timers;
        // The name asked for equals the name already stored, so comparing those two shows no
        // change. Only the owner recorded in the job database tells that the jobs are VAN-01's.
        QCOMPARE(app::configureDevice(dir.path(), QStringLiteral("127.0.0.1"), port, QStringLiteral("COUNTER-01"), timers, out, err), 0);
        QVERIFY2(outText.contains(QLatin1String("2 jobs of VAN-01 set aside until VAN-01 is verified again.")), qPrintable(outText));
        components::LocalDB db(dir.path());
        QCOMPARE(db.todoCount(), 0);
        QCOMPARE(db.setAsideHeads()->length(), 2);
        // Once settled, the now empty lists belong to the new name.
        QCOMPARE(db.listsOwner()->name, QStringLiteral("COUNTER-01"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below,
// after the class.
QTEST_MAIN(TestConfigureDevice)
#include "tst_configuredevice.moc"
