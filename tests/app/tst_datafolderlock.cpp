// One process per data folder: a second app or a command-line set-up on the
// same folder stops and names the holder; a holder that died leaves nothing
// in the way.

#include "app/DataFolderLock.h"
#include "support/StorageFaults.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using app::DataFolderLock;

namespace {

// The id of a process that has ended, so a lock naming it is left over.
qint64 deadPid()
{
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    child.waitForFinished(10000);
    return child.processId() ? child.processId() : 999999;
}

// The app started as a separate process on a data folder of its own.
struct AppProcess {
    explicit AppProcess(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
    }
    QProcess process;
};

QString dataFolder(const QString &home)
{
    return home + QStringLiteral("/data/Wrenfold/wrenfold");
}

qint64 holderPid(const QString &folder)
{
    QLockFile probe(DataFolderLock::lockFileName(folder));
    qint64 pid = 0;
    QString host, application;
    return probe.getLockInfo(&pid, &host, &application) ? pid : 0;
}

} // namespace

class TestDataFolderLock : public QObject {
    Q_OBJECT
private slots:
    void inProcess_data()
    {
        QTest::addColumn<QString>("before");   // "free", "held", "left by a dead process"
        QTest::addColumn<bool>("acquired");
        QTest::newRow("free folder") << "free" << true;
        QTest::newRow("held by a live process") << "held" << false;
        QTest::newRow("left by a dead process") << "dead" << true;
        // Process ids repeat after a restart: a lock naming this very
        // process, which does not hold it, was left by an earlier run.
        QTest::newRow("naming this process") << "own" << true;
    }

    void inProcess()
    {
        QFETCH(QString, before);
        QFETCH(bool, acquired);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/folder");

        std::optional<DataFolderLock> holder;
        if (before == QLatin1String("held")) {
            holder.emplace(folder);
            QVERIFY(holder->acquired());
        } else if (before == QLatin1String("dead") || before == QLatin1String("own")) {
            QDir().mkpath(folder);
            QFile left(DataFolderLock::lockFileName(folder));
            QVERIFY(left.open(QIODevice::WriteOnly));
            const qint64 pid = before == QLatin1String("own") ? QCoreApplication::applicationPid() : deadPid();
            left.write(QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n"
                       + QSysInfo::machineHostName().toUtf8() + "\n");
            left.close();
        }

        DataFolderLock second(folder);
        QCOMPARE(second.acquired(), acquired);
        if (acquired) {
            QVERIFY(second.refusal().isEmpty());
            QCOMPARE(holderPid(folder), QCoreApplication::applicationPid());
        } else {
            QVERIFY2(second.refusal().contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())),
                     qPrintable(second.refusal()));
            QVERIFY(second.refusal().contains(QDir::toNativeSeparators(folder)));
        }
    }

    // A folder that cannot be written says why, in the system's words,
    // and never names a dead process as a running Wrenfold.
    void fullFolderSaysWhy_data()
    {
        QTest::addColumn<bool>("leftLock");  // a lock left by a dead process
        QTest::newRow("left by a dead process") << true;
        QTest::newRow("no lock file") << false;
    }
    void fullFolderSaysWhy()
    {
        QFETCH(bool, leftLock);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(folder));
        if (leftLock) {
            QFile left(DataFolderLock::lockFileName(folder));
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write(QByteArray::number(deadPid()) + "\nwrenfold\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            left.close();
        }
        QString refusal;
        {
            storagefaults::FullDisk full;
            QVERIFY(full.ok());
            DataFolderLock lock(folder);
            QVERIFY(!lock.acquired());
            refusal = lock.refusal();
        }
        QVERIFY2(refusal.contains(QLatin1String("(File too large)")), qPrintable(refusal));
        QVERIFY2(!refusal.contains(QLatin1String("Close it first")), qPrintable(refusal));
        QVERIFY(refusal.contains(QDir::toNativeSeparators(folder)));
    }

    void releasedWhenTheHolderEnds()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            DataFolderLock first(dir.path());
            QVERIFY(first.acquired());
            QVERIFY(!DataFolderLock(dir.path()).acquired());
        }
        QVERIFY(DataFolderLock(dir.path()).acquired());
    }

    // The real executable, twice on one folder: the app, then a second app or
    // a command-line set-up, with the first still running or killed.
    void secondProcess_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("killFirst");
        QTest::addColumn<int>("code");        // -1: keeps running
        QTest::addColumn<QString>("printed"); // "%1": the first app's process id

        const QStringList configure{QStringLiteral("--configure"), QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                                    QStringLiteral("VAN-01")};
        QTest::newRow("app beside a running app") << QStringList() << false << 1
                                                  << "Another Wrenfold (wrenfold, process %1";
        QTest::newRow("set-up beside a running app") << configure << false << 1
                                                     << "Another Wrenfold (wrenfold, process %1";
        QTest::newRow("set-up after the app was killed") << configure << true << 1
                                                         << "\"0\" is not a port";
        QTest::newRow("app after the app was killed") << QStringList() << true << -1 << "";
    }

    void secondProcess()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, killFirst);
        QFETCH(int, code);
        QFETCH(QString, printed);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = dataFolder(home.path());

        AppProcess first(home.path());
        first.process.start(QStringLiteral(WF_APP_BINARY), {});
        QVERIFY(first.process.waitForStarted(30000));
        const qint64 firstPid = first.process.processId();
        QTRY_COMPARE_WITH_TIMEOUT(holderPid(folder), firstPid, 60000);
        if (killFirst) {
            first.process.kill();
            QVERIFY(first.process.waitForFinished(30000));
        }

        AppProcess second(home.path());
        second.process.start(QStringLiteral(WF_APP_BINARY), arguments);
        QVERIFY(second.process.waitForStarted(30000));
        if (code >= 0) {
            QVERIFY(second.process.waitForFinished(60000));
            QCOMPARE(second.process.exitCode(), code);
            const QString said = QString::fromUtf8(second.process.readAllStandardError()
                                                   + second.process.readAllStandardOutput());
            QVERIFY2(said.contains(printed.arg(firstPid)), qPrintable(said));
            if (!killFirst) {
                // The first app still holds the folder, and the set-up stored nothing.
                QCOMPARE(holderPid(folder), firstPid);
                QVERIFY(!said.contains(QStringLiteral("stored")));
            }
        } else {
            // The new app takes over the lock left by the killed one.
            const qint64 secondPid = second.process.processId();
            QTRY_COMPARE_WITH_TIMEOUT(holderPid(folder), secondPid, 60000);
            QCOMPARE(second.process.state(), QProcess::Running);
            second.process.kill();
            second.process.waitForFinished(30000);
        }
        if (first.process.state() != QProcess::NotRunning) {
            first.process.kill();
            first.process.waitForFinished(30000);
        }
    }
};

QTEST_GUILESS_MAIN(TestDataFolderLock)
#include "tst_datafolderlock.moc"
