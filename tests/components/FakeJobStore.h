#pragma once
// An in-memory job database for the download and tracking tests: jobs keyed
// as the real one keys them (hmheadId and db), with switches to make a
// statement fail.

#include "components/JobStore.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/SyncTrackingVO.h"

#include <QList>
#include <QSet>
#include <stdexcept>

class FakeJobStore : public components::JobStore {
public:
    struct Entry {
        JobPtr job;
        bool deleted = false;
        qint32 status = 0;  // 0: to do, 1: parked, 10: set aside
        bool signedHere = false;  // a customer signed it on the device
    };

    // The live job with the job's hmheadId and db.
    const Entry *find(const JobPtr &job) const
    {
        // A copy set aside for another name is not held, as in the real store.
        for (const Entry &s : stored)
            if (!s.deleted && s.status != 10 && s.job->hmheadId() == job->hmheadId() && s.job->db() == job->db())
                return &s;
        return nullptr;
    }

    QList<JobPtr> toDoJobs() override
    {
        if (failToDo)
            throw std::runtime_error("to-do list query failed");
        return liveJobsWithStatus(0);
    }

    int deleteQueueItem(qint32 queueId, qint32 db) override
    {
        if (throwOnDeleteQueueIds.contains(queueId))
            throw std::runtime_error("disk I/O error");
        deletedQueueItems.append({queueId, db});
        // Live jobs still to do and not signed only, as the real store
        // removes them.
        int removed = 0;
        for (Entry &s : stored)
            if (!s.deleted && s.status == 0 && !s.signedHere && s.job->queueId() == queueId && s.job->db() == db) {
                s.deleted = true;
                ++removed;
            }
        return removed;
    }

    QList<JobPtr> setAsideJobs() override { return liveJobsWithStatus(10); }

    QList<JobPtr> liveJobsWithStatus(qint32 status) const
    {
        QList<JobPtr> out;
        for (const Entry &s : stored)
            if (!s.deleted && s.status == status)
                out.append(s.job);
        return out;
    }

    int restoreSetAside(qint32 queueId, qint32 db) override
    {
        int n = 0;
        for (Entry &s : stored)
            if (!s.deleted && s.status == 10 && s.job->queueId() == queueId && s.job->db() == db) {
                s.status = 0;
                ++n;
            }
        return n;
    }

    bool documentExists(const JobPtr &job) const
    {
        return find(job) != nullptr;
    }

    // All or nothing, as one transaction: a throwing job undoes the others.
    Stored storeDownload(const QList<JobPtr> &jobs) override
    {
        ++storeDownloads;
        const QList<Entry> before = stored;
        Stored out;
        for (const JobPtr &job : jobs) {
            if (throwOnStoreQueueIds.contains(job->queueId())) {
                stored = before;
                throw std::runtime_error("disk I/O error");
            }
            // Held under this very entry, or under another one, as the real
            // store tells them apart.
            if (find(job)) {
                bool sameEntry = false;
                for (const Entry &s : stored)
                    sameEntry = sameEntry || (!s.deleted && s.status != 10 && s.job->hmheadId() == job->hmheadId()
                                              && s.job->db() == job->db() && s.job->queueId() == job->queueId());
                (sameEntry ? out.held : out.heldUnderAnotherEntry).append(job);
                continue;
            }
            // Refused as the real store refuses a job too large to keep.
            if (refuseStoreQueueIds.contains(job->queueId())) {
                out.refused.append(job);
                continue;
            }
            // The set-aside copy gives way to the job as it comes now.
            for (Entry &s : stored)
                if (!s.deleted && s.status == 10 && s.job->hmheadId() == job->hmheadId() && s.job->db() == job->db())
                    s.deleted = true;
            stored.append({job, false});
            out.stored.append(job);
        }
        return out;
    }

    void track_location(double lat, double lng) override
    {
        if (failTrack)
            throw std::runtime_error("tracking insert failed");
        auto p = std::make_shared<valueObjects::SyncTrackingVO>();
        p->setId(nextPointId++);
        p->setLat(QString::number(lat));
        p->setLng(QString::number(lng));
        p->setTracking_timestamp(1.7e12);
        points.append(p);
    }

    QList<PointPtr> get_tracking_data() override
    {
        // Fresh records each time, as the database builds them.
        QList<PointPtr> out;
        for (const PointPtr &p : points) {
            auto copy = std::make_shared<valueObjects::SyncTrackingVO>();
            copy->setId(p->id());
            copy->setLat(p->lat());
            copy->setLng(p->lng());
            copy->setTracking_timestamp(p->tracking_timestamp());
            out.append(copy);
        }
        return out;
    }

    void delete_tracking(qint32 id) override
    {
        // As a full disk refuses the delete: the point stays stored.
        if (failDelete)
            throw std::runtime_error("database or disk is full");
        points.removeIf([id](const PointPtr &p) { return p->id() == id; });
        deletedPoints.append(id);
    }

    // A job as the server sends it.
    static JobPtr job(qint32 queueId, qint32 hmheadId, bool assigned = true, qint32 db = 1)
    {
        auto j = std::make_shared<valueObjects::HmheadVO>();
        j->setQueueId(queueId);
        j->setHmheadId(hmheadId);
        j->setDb(db);
        j->setAssigned(assigned);
        return j;
    }

    QList<Entry> stored;
    int storeDownloads = 0;
    QList<std::pair<qint32, qint32>> deletedQueueItems;
    QSet<qint32> refuseStoreQueueIds;
    QSet<qint32> throwOnStoreQueueIds;
    QSet<qint32> throwOnDeleteQueueIds;
    bool failToDo = false;
    bool failTrack = false;
    bool failDelete = false;

    QList<PointPtr> points;
    QList<qint32> deletedPoints;
    qint32 nextPointId = 1;
};
