// The wrenfold-backoffice executable: its command line, the line it prints
// once it accepts calls, and a call answered from a new demo data file.

#include "support/RemotingTestSupport.h"

#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TestBackofficeProcess : public QObject {
    Q_OBJECT

private slots:
    void servesDemoData()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("new/office.db"));
        QDir().mkpath(dir.filePath(QStringLiteral("new")));
        QProcess p;
        p.setProgram(QStringLiteral(WF_BACKOFFICE_EXE));
        p.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                        QStringLiteral("--behave"), QStringLiteral("getBatch_id answer int:77")});
        p.start();
        QVERIFY(p.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 60000));
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        const QRegularExpression form(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:(\\d+)/Tandemry/messagebroker/amf)$"));
        const auto m = form.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QVERIFY(m.captured(2).toInt() > 0);

        services::EJBFacade svc;
        svc.setEndpoint(m.captured(1));
        CallWatcher ping(svc.ping());
        QVERIFY(ping.wait());
        QVERIFY(ping.exactlyOneResult());
        QCOMPARE(ping.value.stringValue(), remoting::serverGreeting());
        CallWatcher batch(svc.getBatch_id());
        QVERIFY(batch.wait());
        QCOMPARE(batch.value.intValue(), 77);

        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(QFile::exists(data));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("port text") << QStringList{QStringLiteral("--port"), QStringLiteral("eighty")};
        QTest::newRow("port range") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")};
        QTest::newRow("listen not an address") << QStringList{QStringLiteral("--listen"), QStringLiteral("somewhere")};
        QTest::newRow("bad directive") << QStringList{QStringLiteral("--behave"), QStringLiteral("ping explode")};
    }
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral(WF_BACKOFFICE_EXE), arguments + QStringList{QStringLiteral("--data"), dir.filePath(QStringLiteral("o.db"))});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackofficeProcess)
#include "tst_backoffice_process.moc"
