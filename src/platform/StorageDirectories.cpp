/*
 * Finds both directories through QStandardPaths, but creates and restricts only the private one.
 */
#include "StorageDirectories.h"

#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {

// Each call repeats the creation and the permissions; mkpath also succeeds when the directory
// already exists.
QString QtStorageDirectories::applicationStorageDirectory() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(dir)) {
        qCWarning(lcPlatform) << "cannot create the private data directory";
        // The caller gets the path even so; only the log tells of the failure.
        return dir;
    }
    // Owner only: the job database holds customer data.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString QtStorageDirectories::documentsDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace platform
