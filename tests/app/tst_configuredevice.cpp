// Setting up the device from the command line against the stand-in back
// office: what is stored, what is printed and the exit code.

#include "support/RemotingTestSupport.h"

#include "app/ConfigureDevice.h"
#include "components/LocalConfigDB.h"
#include "platform/QtTimerSource.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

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
        QTest::addColumn<int>("mobile");    // -1: no device stored
        QTest::addColumn<QString>("printed");

        QTest::newRow("mobile") << "127.0.0.1" << "office" << "VAN-01" << 0 << true << 1
                                << "Device VAN-01 verified as a mobile device; stored.";
        QTest::newRow("counter") << " 127.0.0.1 " << "office" << " COUNTER-01" << 0 << true << 0
                                 << "Device COUNTER-01 verified as a counter (static) device; stored.";
        QTest::newRow("unknown name") << "127.0.0.1" << "office" << "VAN-99" << 1 << true << -1
                                      << "Device VAN-99 not verified: The server does not know the name \"VAN-99\".";
        QTest::newRow("nothing listens") << "127.0.0.1" << "closed" << "VAN-01" << 1 << false << -1 << "Connection Failed";
        QTest::newRow("bad port") << "127.0.0.1" << "0" << "VAN-01" << 1 << false << -1
                                  << "\"0\" is not a port: enter a number from 1 to 65535.";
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
        const QString officePort = QString::number(office.server->serverPorts().value(0));
        if (port == QLatin1String("office")) {
            port = officePort;
        } else if (port == QLatin1String("closed")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = QString::number(probe.serverPort());
        }
        QTemporaryDir dir;
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        platform::QtTimerSource timers;
        QCOMPARE(app::configureDevice(dir.path(), address, port, device, timers, out, err), code);
        QVERIFY2((outText + errText).contains(printed), qPrintable(outText + errText));

        const components::LocalConfigDB stored(dir.path());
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
};

QTEST_MAIN(TestConfigureDevice)
#include "tst_configuredevice.moc"
