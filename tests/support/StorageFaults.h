#pragma once
// Storage faults a test can make without privileges, in-process, on any
// machine: a full filesystem under the data folder, and a job database
// locked by another process.
//
// FullDisk: while one lives, no file of this process can grow. That is what
// a full filesystem does to the app: a write within a file's present size
// still lands, a write that would extend a file fails (with "File too large"
// where a full disk says "No space left on device"). It works through the
// process's file-size limit, so it holds for every file the process writes,
// not only the data folder: the test keeps its own writes (screenshots)
// outside the span, and a stand-in office in the same process would be
// refused too, so rows that need a server answer it by hand. The job
// database's write-ahead log is emptied first, so the next write to it must
// grow a file as on a full disk it could not. SIGXFSZ is ignored meanwhile,
// so the refused write returns its error instead of ending the process.
//
// DatabaseLockHolder: a child process (the test binary itself, started with
// an environment variable) that opens a database, takes its write lock and
// holds it until it is let go. The test's main() calls
// DatabaseLockHolder::runIfAsked() first.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/resource.h>

namespace storagefaults {

class FullDisk {
public:
    // `jobDatabase`, when given, is the job database file whose log is
    // emptied before the disk fills. `room`, when given, is a disk with that
    // many bytes left (a few KB): no file takes a write beyond that offset.
    // The log, empty, starts from nothing: a small write fits, a larger one
    // fails part-way and takes the room, and a smaller one after it still
    // fits in what the log took, as on a disk that has just filled.
    explicit FullDisk(const QString &jobDatabase = {}, rlim_t room = 0)
    {
        if (!jobDatabase.isEmpty() && QFile::exists(jobDatabase))
            m_checkpointed = checkpoint(jobDatabase);
        else
            m_checkpointed = true;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_limited = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        if (m_limited) {
            rlimit full = m_old;
            full.rlim_cur = std::min(room, m_old.rlim_cur);
            m_limited = setrlimit(RLIMIT_FSIZE, &full) == 0;
        }
    }
    ~FullDisk() { release(); }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // The disk is full now.
    bool ok() const { return m_limited && m_checkpointed; }
    // Room again.
    void release()
    {
        if (m_limited)
            setrlimit(RLIMIT_FSIZE, &m_old);
        m_limited = false;
        if (m_oldHandler != SIG_ERR) {
            std::signal(SIGXFSZ, m_oldHandler);
            m_oldHandler = SIG_ERR;
        }
    }

private:
    static bool checkpoint(const QString &path)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fulldisk.checkpoint"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                // Answers (busy, log pages, pages moved): done when not busy
                // and the log is empty.
                ok = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fulldisk.checkpoint"));
        return ok && QFile(path + QStringLiteral("-wal")).size() == 0;
    }

    rlimit m_old{};
    bool m_limited = false;
    bool m_checkpointed = false;
    void (*m_oldHandler)(int) = SIG_ERR;
};

class DatabaseLockHolder {
public:
    static constexpr const char *PathVariable = "WF_TEST_HOLD_DATABASE_LOCK";

    // In the child: holds the lock and answers the exit code; -1 in the test.
    static int runIfAsked(int argc, char **argv)
    {
        if (!qEnvironmentVariableIsSet(PathVariable))
            return -1;
        QCoreApplication app(argc, argv);
        int rc = 2;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            db.setDatabaseName(qEnvironmentVariable(PathVariable));
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                std::cout << "locked" << std::endl;
                // Held until the test closes our input (or goes).
                std::string line;
                while (std::getline(std::cin, line)) {
                }
                q.exec(QStringLiteral("ROLLBACK"));
                rc = 0;
            } else {
                std::cerr << "could not lock: " << q.lastError().text().toStdString() << std::endl;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        return rc;
    }

    // Starts the child on `path` and waits until it holds the lock.
    bool hold(const QString &path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(PathVariable), path);
        m_child.setProcessEnvironment(env);
        m_child.setProcessChannelMode(QProcess::SeparateChannels);
        m_child.start(QCoreApplication::applicationFilePath(), {});
        if (!m_child.waitForStarted(30000))
            return false;
        while (!m_child.canReadLine()) {
            if (!m_child.waitForReadyRead(30000))
                return false;
        }
        return m_child.readLine().trimmed() == "locked";
    }
    // Lets the lock go; true when the child ended cleanly.
    bool release()
    {
        if (m_child.state() == QProcess::NotRunning)
            return false;
        m_child.closeWriteChannel();
        if (!m_child.waitForFinished(30000)) {
            m_child.kill();
            m_child.waitForFinished();
            return false;
        }
        return m_child.exitStatus() == QProcess::NormalExit && m_child.exitCode() == 0;
    }
    ~DatabaseLockHolder()
    {
        if (m_child.state() != QProcess::NotRunning)
            release();
    }

private:
    QProcess m_child;
};

} // namespace storagefaults
