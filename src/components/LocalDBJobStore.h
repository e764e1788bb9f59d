/*
 * Lets code written against JobStore work on a LocalDB, which it shares with whoever passed it in.
 */
#pragma once
// The job database of the download and GPS tracking: a LocalDB.

#include "JobStore.h"

#include <memory>

namespace components {

class LocalDB;

class LocalDBJobStore : public JobStore {
public:
    explicit LocalDBJobStore(std::shared_ptr<LocalDB> db) : m_db(std::move(db)) {}

    QList<JobPtr> toDoJobs() override;
    int deleteQueueItem(qint32 queueId, qint32 db) override;
    QList<JobPtr> setAsideJobs() override;
    int restoreSetAside(qint32 queueId, qint32 db) override;
    Stored storeDownload(const QList<JobPtr> &jobs) override;
    void track_location(double lat, double lng) override;
    QList<PointPtr> get_tracking_data() override;
    void delete_tracking(qint32 id) override;

    // Returns the pointer as it is, so it may be null where the other methods would throw.
    const std::shared_ptr<LocalDB> &db() const { return m_db; }

private:
    LocalDB &checked() const;
    // May be null from construction on; checked() tests it at each call.
    std::shared_ptr<LocalDB> m_db;
};

} // namespace components
