#pragma once
// What the download and GPS tracking need of the local job database. The
// adapter over LocalDB (LocalDBJobStore) is what the application uses; a
// failing statement surfaces as an exception, which both callers turn into
// a failed run or pass rather than letting it escape into the event loop.

#include <QList>

#include <memory>

namespace valueObjects {
class HmheadVO;
class SyncTrackingVO;
}

namespace components {

class JobStore {
public:
    using JobPtr = std::shared_ptr<valueObjects::HmheadVO>;
    using PointPtr = std::shared_ptr<valueObjects::SyncTrackingVO>;

    virtual ~JobStore() = default;

    // The live jobs still to do (status 0), in list order.
    virtual QList<JobPtr> toDoJobs() = 0;
    // The server took the queue entry back: soft-deletes its live to-do jobs.
    virtual void deleteQueueItem(qint32 queueId, qint32 db) = 0;
    virtual bool documentExists(const JobPtr &job) = 0;
    // True when the job was stored with its lines.
    virtual bool storeDocument(const JobPtr &job) = 0;

    virtual void track_location(double lat, double lng) = 0;
    virtual QList<PointPtr> get_tracking_data() = 0;
    virtual void delete_tracking(qint32 id) = 0;
};

} // namespace components
