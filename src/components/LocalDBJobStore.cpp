/*
 * Passes the calls of a job store on to one shared LocalDB, each going through checked() first.
 * The job lists arrive as collections of list items, which jobsOf() reduces to their documents.
 * storeDownload() does more: it stores a whole batch in one transaction and sorts the jobs by
 * outcome.
 */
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

namespace {
// A null list gives an empty result, and entries that are not a JobListItem or carry no document
// are skipped, so the result can be shorter than the list.
QList<JobStore::JobPtr> jobsOf(const std::shared_ptr<amf::ArrayCollection> &list)
{
    QList<JobStore::JobPtr> out;
    if (!list)
        return out;
    for (const amf::Value &v : list->source()->dense)
        if (auto item = v.objectAs<JobListItem>(); item && item->workdoc)
            out.append(item->workdoc);
    return out;
}
} // namespace

QList<JobStore::JobPtr> LocalDBJobStore::toDoJobs()
{
    // The server is asked about the jobs by their queue ids only: their
    // heads are all that is read.
    return jobsOf(checked().toDoHeads());
}

// Returns how many jobs were removed: 0 when the job is signed, no longer to do or another
// owner's.
int LocalDBJobStore::deleteQueueItem(qint32 queueId, qint32 db)
{
    return checked().deleteQueueItem(queueId, db);
}

QList<JobStore::JobPtr> LocalDBJobStore::setAsideJobs()
{
    return jobsOf(checked().setAsideHeads());
}

int LocalDBJobStore::restoreSetAside(qint32 queueId, qint32 db)
{
    return checked().restoreSetAside(queueId, db);
}

JobStore::Stored LocalDBJobStore::storeDownload(const QList<JobPtr> &jobs)
{
    LocalDB &db = checked();
    Stored out;
    db.inTransaction([&] {
        for (const JobPtr &job : jobs) {
            if (!job)
                continue;
            // Each non-null job lands in one list: a new job, a null and a held one give one
            // stored and one held.
            switch (db.tryStoreDocument(job)) {
            case LocalDB::StoreOutcome::Stored:
                out.stored.append(job);
                break;
            case LocalDB::StoreOutcome::Held:
                out.held.append(job);
                break;
            case LocalDB::StoreOutcome::HeldUnderAnotherEntry:
                out.heldUnderAnotherEntry.append(job);
                break;
            case LocalDB::StoreOutcome::Refused:
                out.refused.append(job);
                break;
            }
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
