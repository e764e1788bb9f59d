#include "DataFolderLock.h"

#include <QDir>

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// The lock files this process holds now.
QSet<QString> &heldHere()
{
    static QSet<QString> held;
    return held;
}

bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Why nothing can be written in the folder now, in the system's words
// (a read-only or full folder); empty when a write goes through.
QString writeProblem(const QString &directory)
{
    QFile probe(QDir(directory).filePath(u".wrenfold-write-check"_s));
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    const bool written = probe.write("x", 1) == 1 && probe.flush();
    const QString why = probe.errorString();
    probe.close();
    probe.remove();
    return written ? QString() : why;
}

QString because(const QString &why)
{
    return why.isEmpty() ? QString() : u" (%1)"_s.arg(why);
}

} // namespace

DataFolderLock::~DataFolderLock()
{
    if (m_acquired) {
        m_lock.unlock();
        heldHere().remove(m_path);
    }
}

QString DataFolderLock::lockFileName(const QString &directory)
{
    return QDir(directory).filePath(u"wrenfold.lock"_s);
}

DataFolderLock::DataFolderLock(const QString &directory)
    : m_path(lockFileName(directory)), m_lock(m_path)
{
    // The app holds the lock for the whole run: an age limit would let a
    // second process call a long-running first one stale. A holder that has
    // died is still recognised by its process id.
    m_lock.setStaleLockTime(0);
    QDir().mkpath(directory);
    m_acquired = m_lock.tryLock(0);
    qint64 pid = 0;
    QString host, application;
    const bool named = !m_acquired && m_lock.error() == QLockFile::LockFailedError
                       && m_lock.getLockInfo(&pid, &host, &application);
    const bool thisDevice = host.isEmpty() || host == QSysInfo::machineHostName();
    if (named && thisDevice && pid == QCoreApplication::applicationPid() && !heldHere().contains(m_path)) {
        // Process ids repeat after a restart (in a container, always): a
        // lock naming this process that this process does not hold was
        // left by an earlier run.
        if (m_lock.removeStaleLockFile())
            m_acquired = m_lock.tryLock(0);
    }
    if (m_acquired) {
        heldHere().insert(m_path);
        return;
    }

    const QString folder = QDir::toNativeSeparators(directory);
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        if (named && thisDevice && !processAlive(pid)) {
            // Left by a process that has ended, but it could not be taken
            // over: the folder is the trouble, not another Wrenfold.
            m_refusal = u"The data folder %1 holds a lock left by process %2, which has ended, and it cannot be taken "
                        u"over%3."_s.arg(folder).arg(pid).arg(because(writeProblem(directory)));
        } else if (named) {
            m_refusal = u"Another Wrenfold (%1, process %2 on %3) is using the data folder %4. "
                        u"Close it first."_s
                            .arg(application.isEmpty() ? u"wrenfold"_s : application)
                            .arg(pid)
                            .arg(host.isEmpty() ? u"this device"_s : host, folder);
        } else {
            m_refusal = u"Another Wrenfold is using the data folder %1. Close it first."_s.arg(folder);
        }
        break;
    }
    case QLockFile::PermissionError:
        m_refusal = u"The data folder %1 cannot be written: its lock file %2 cannot be created%3."_s.arg(
            folder, QDir::toNativeSeparators(lockFileName(directory)), because(writeProblem(directory)));
        break;
    default:
        m_refusal = u"The data folder %1 cannot be locked for this run%2."_s.arg(folder, because(writeProblem(directory)));
        break;
    }
}

} // namespace app
