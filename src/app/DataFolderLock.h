#pragma once
// One process per data folder. Two apps on one folder would both send the same
// parked job, and a command-line set-up could rename or set aside jobs under a
// signing that is under way; so the app and `--configure` each hold this lock
// for as long as they run, and the second one stops, saying who holds it.

#include <QLockFile>
#include <QString>

namespace app {

class DataFolderLock {
public:
    // Tries once, without waiting. A lock left by a process that has died is
    // taken over; a live holder keeps it however long it has held it.
    explicit DataFolderLock(const QString &directory);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    bool acquired() const { return m_acquired; }
    // Why the lock was not taken, naming the holder where it can be read.
    QString refusal() const { return m_refusal; }

    static QString lockFileName(const QString &directory);

private:
    QString m_path;
    QLockFile m_lock;
    bool m_acquired = false;
    QString m_refusal;
};

} // namespace app
