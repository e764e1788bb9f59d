/*
 * Logs the exit code, then passes it to Qt's main event loop.
 */
#include "ApplicationExit.h"

#include "Logging.h"

#include <QCoreApplication>

namespace platform {

void QtApplicationExit::exit(int code)
{
    qCInfo(lcPlatform) << "application exit with code" << code;
    QCoreApplication::exit(code);
}

} // namespace platform
