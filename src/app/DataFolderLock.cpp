#include "DataFolderLock.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace app {

QString DataFolderLock::lockFileName(const QString &directory)
{
    return QDir(directory).filePath(u"wrenfold.lock"_s);
}

DataFolderLock::DataFolderLock(const QString &directory)
    : m_lock(lockFileName(directory))
{
    // The app holds the lock for the whole run: an age limit would let a
    // second process call a long-running first one stale. A holder that has
    // died is still recognised by its process id.
    m_lock.setStaleLockTime(0);
    QDir().mkpath(directory);
    m_acquired = m_lock.tryLock(0);
    if (m_acquired)
        return;

    const QString folder = QDir::toNativeSeparators(directory);
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host, application;
        if (m_lock.getLockInfo(&pid, &host, &application)) {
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
        m_refusal = u"The data folder %1 cannot be written: its lock file %2 cannot be created."_s.arg(
            folder, QDir::toNativeSeparators(lockFileName(directory)));
        break;
    default:
        m_refusal = u"The data folder %1 cannot be locked for this run."_s.arg(folder);
        break;
    }
}

} // namespace app
