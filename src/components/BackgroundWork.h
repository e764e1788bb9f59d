#pragma once
// The application session's holder of work that outlives its screen: a
// download started from a screen belongs here, so leaving the screen never
// cuts it short. A finished run is let go at the next start or when the
// session ends, never from inside its own events.

#include "RetrieveDocuments.h"

#include <QList>

#include <functional>
#include <memory>

namespace components {

class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Makes a download, lets `attach` add the screen's listeners, and starts
    // it. Nullptr when it was refused (another download is under way).
    std::shared_ptr<RetrieveDocuments> startDownload(ViewState &vs, RetrieveDocuments::Context context,
                                                     const std::function<void(RetrieveDocuments &)> &attach = {});

    // Downloads still running.
    int running() const;
    // The download under way, or nullptr.
    std::shared_ptr<RetrieveDocuments> runningDownload() const;

private:
    void releaseFinished();

    QList<std::shared_ptr<RetrieveDocuments>> m_downloads;
};

} // namespace components
