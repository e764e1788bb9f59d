#pragma once
// Test helpers over the job database: a job made for storing, and the local
// status a job has now, read through the lists the screens use.

#include "components/LocalDB.h"
#include "valueObjects/HmheadVO.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

namespace testjobs {

inline std::shared_ptr<valueObjects::HmheadVO> job(int queueId, int docType)
{
    auto j = std::make_shared<valueObjects::HmheadVO>();
    j->setQueueId(queueId);
    j->setHmheadId(1000 + queueId);
    j->setDb(1);
    j->setDocType(docType);
    j->setDocumentRef(QStringLiteral("D%1").arg(queueId));
    j->setCustName(QStringLiteral("Customer %1").arg(queueId));
    j->setSiteName(QStringLiteral("Site %1").arg(queueId));
    j->setDeviceName(QStringLiteral("STORED-NAME"));
    j->setDetails(amf::Value(amf::ArrayCollection::make()));
    return j;
}

// Stores job(queueId, docType); its work id, or -1 when it was not stored.
inline qint32 store(components::LocalDB &db, int queueId, int docType)
{
    if (!db.storeDocument(job(queueId, docType)))
        return -1;
    const auto todo = db.toDoList();
    for (const amf::Value &v : todo->source()->dense)
        if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == queueId)
            return item->workid;
    return -1;
}

// 0 to do, 1 parked, 3 to return, 4 complete (live but on no list), -1 gone.
inline qint32 status(components::LocalDB &db, qint32 workId)
{
    for (auto [list, s] : {std::pair{db.toDoList(), 0}, {db.toSyncList(), 1}, {db.toReturnList(), 3}})
        for (const amf::Value &v : list->source()->dense)
            if (auto item = v.objectAs<components::JobListItem>(); item && item->workid == workId)
                return s;
    return db.retrieveDocument(workId) ? 4 : -1;
}

// Runs one statement on the job database file through a connection of its own.
inline bool execOn(const QString &file, const QString &sql)
{
    const QString name = QStringLiteral("testjobs-fixture");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open() && QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The job database refuses to move a job's status from `from` to `to`, as a
// full or failing disk refuses the write, until allowStatusMoves().
inline bool refuseStatusMove(const QString &file, int from, int to)
{
    return execOn(file, QStringLiteral("CREATE TRIGGER refuse_move_%1_%2 BEFORE UPDATE OF status ON work "
                                       "WHEN OLD.status = %1 AND NEW.status = %2 "
                                       "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                            .arg(from)
                            .arg(to));
}
inline bool allowStatusMove(const QString &file, int from, int to)
{
    return execOn(file, QStringLiteral("DROP TRIGGER refuse_move_%1_%2").arg(from).arg(to));
}

} // namespace testjobs
