/*
 * Passes valid URLs to the system's handler and reports the outcome.
 */
#include "UrlLauncher.h"

#include "Logging.h"

#include <QDesktopServices>

namespace platform {

bool QtUrlLauncher::openUrl(const QUrl &url)
{
    if (!url.isValid()) {
        qCWarning(lcPlatform) << "refusing to open an invalid URL";
        return false;
    }
    const bool ok = QDesktopServices::openUrl(url);
    // Logs the scheme alone, which keeps a phone number out of the log.
    qCInfo(lcPlatform) << "open" << url.scheme() << "link:" << (ok ? "done" : "failed");
    return ok;
}

} // namespace platform
