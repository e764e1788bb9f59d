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

    // The live jobs still to do (status 0), in list order: their heads
    // (queue id, db, names), not necessarily their lines or documents.
    virtual QList<JobPtr> toDoJobs() = 0;
    // The server took the queue entry back: soft-deletes its live to-do jobs
    // that no customer has signed; answers how many it removed.
    virtual int deleteQueueItem(qint32 queueId, qint32 db) = 0;
    // The live jobs set aside when the device took another name (their
    // heads), and putting those of one queue entry back on the to-do list
    // (answers how many came back).
    virtual QList<JobPtr> setAsideJobs() = 0;
    virtual int restoreSetAside(qint32 queueId, qint32 db) = 0;

    // What storing one download did with the jobs it was given.
    struct Stored {
        QList<JobPtr> stored;   // new, now stored with their lines
        QList<JobPtr> held;     // stored before under the same entry and still live, whatever their status
        // The job is held under another queue entry: this entry is not taken.
        QList<JobPtr> heldUnderAnotherEntry;
        QList<JobPtr> refused;  // not stored: too large for the device to keep
    };
    // Stores the jobs not stored yet, all in one transaction: one flush to
    // disk for the whole download, and on an error (thrown) none of them
    // stays. Jobs already stored under the same queue entry are left as they
    // are and named in `held`: the server still queues them, so it is told
    // again that they were taken, even when the driver has signed or sent
    // them since. A job held under another entry is named in
    // `heldUnderAnotherEntry`, and one the device will not keep in
    // `refused`: neither counts as taken.
    virtual Stored storeDownload(const QList<JobPtr> &jobs) = 0;

    virtual void track_location(double lat, double lng) = 0;
    virtual QList<PointPtr> get_tracking_data() = 0;
    virtual void delete_tracking(qint32 id) = 0;
};

} // namespace components
