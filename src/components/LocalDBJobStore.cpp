#include "LocalDBJobStore.h"

#include "LocalDB.h"

#include "amf/ArrayCollection.h"
#include "valueObjects/HmheadVO.h"

namespace components {

LocalDB &LocalDBJobStore::checked() const
{
    if (!m_db)
        throw LocalDBError("no job database is open");
    return *m_db;
}

QList<JobStore::JobPtr> LocalDBJobStore::toDoJobs()
{
    QList<JobPtr> out;
    // The server is asked about the jobs by their queue ids only: their
    // heads are all that is read.
    const auto list = checked().toDoHeads();
    if (!list)
        return out;
    for (const amf::Value &v : list->source()->dense)
        if (auto item = v.objectAs<JobListItem>(); item && item->workdoc)
            out.append(item->workdoc);
    return out;
}

void LocalDBJobStore::deleteQueueItem(qint32 queueId, qint32 db)
{
    checked().deleteQueueItem(queueId, db);
}

JobStore::Stored LocalDBJobStore::storeDownload(const QList<JobPtr> &jobs)
{
    LocalDB &db = checked();
    Stored out;
    db.inTransaction([&] {
        for (const JobPtr &job : jobs) {
            if (!job)
                continue;
            // storeDocument stores only a job not yet held live.
            if (db.storeDocument(job))
                out.stored.append(job);
            else
                out.held.append(job);
        }
    });
    return out;
}

void LocalDBJobStore::track_location(double lat, double lng)
{
    checked().track_location(lat, lng);
}

QList<JobStore::PointPtr> LocalDBJobStore::get_tracking_data()
{
    return checked().get_tracking_data();
}

void LocalDBJobStore::delete_tracking(qint32 id)
{
    checked().delete_tracking(id);
}

} // namespace components
