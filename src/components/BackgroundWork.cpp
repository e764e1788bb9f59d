/*
 * Keeps a shared reference to each started download, so it lives on after its screen drops its
 * own. Finished runs stay listed until the next start, which is why the queries test running()
 * instead of counting the list.
 */
#include "BackgroundWork.h"

namespace components {

void BackgroundWork::releaseFinished()
{
    m_downloads.removeIf([](const std::shared_ptr<RetrieveDocuments> &d) { return !d->running(); });
}

std::shared_ptr<RetrieveDocuments> BackgroundWork::startDownload(ViewState &vs, RetrieveDocuments::Context context,
                                                                 const std::function<void(RetrieveDocuments &)> &attach)
{
    releaseFinished();
    auto download = std::make_shared<RetrieveDocuments>(vs, std::move(context));
    // Listeners go on before getDocuments(), so they also hear events sent during the start.
    if (attach)
        attach(*download);
    if (!download->getDocuments())
        return nullptr;
    m_downloads.append(download);
    return download;
}

int BackgroundWork::running() const
{
    int n = 0;
    for (const auto &d : m_downloads)
        n += d->running() ? 1 : 0;
    return n;
}

std::shared_ptr<RetrieveDocuments> BackgroundWork::runningDownload() const
{
    for (const auto &d : m_downloads)
        if (d->running())
            return d;
    return nullptr;
}

} // namespace components
