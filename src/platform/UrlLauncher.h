#pragma once
// Opens "tel:" and map links with the system's handler.

#include <QUrl>

namespace platform {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the URL is invalid or nothing could open it.
    virtual bool openUrl(const QUrl &url) = 0;
};

// QDesktopServices::openUrl.
class QtUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace platform
