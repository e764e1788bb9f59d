#pragma once
// LocalDB's transaction guard, shared by its two source files.

#include "LocalDB.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <initializer_list>

struct sqlite3_stmt;

namespace components {

// Every job row has its owner, the device name and the office it was
// downloaded under, in job_owner, finished jobs too; work_lists_owner names
// whose the lists are now. The one condition every list, count, lookup and
// table of what was asked reads: the job `id` is the current owner's. A job
// with no owner row was stored while no owner was recorded (a new file): it
// is the lists', and the first owner recorded takes it. An owner row with no
// office, or lists with no owner, match nothing: no office is ever "any".
// `id` names the job's id column as the query spells it ("work.id", "w.id").
inline QString currentOwner(const char *id = "work.id")
{
    return QStringLiteral("coalesce((SELECT l.device_name is not null from job_owner o left join work_lists_owner l on "
                          "l.device_name = o.device_name and l.office = o.office where o.work_id = %1), 1)")
        .arg(QLatin1String(id));
}
// The job `id` is of the office the lists are at (whichever name it is
// kept for): queue entries and job ids of two offices may be alike, and no
// answer of one office moves a job of the other.
inline QString sameOffice(const char *id = "work.id")
{
    return QStringLiteral("coalesce((SELECT l.office is not null from job_owner o left join work_lists_owner l on "
                          "l.office = o.office where o.work_id = %1), 1)")
        .arg(QLatin1String(id));
}

// A parked job the office has taken whose sent status could not be written:
// not to send again, nor counted as unsent.
inline constexpr const char *IsSentUnrecorded = "id in (SELECT work_id from work_sent)";

// A live job still to deliver is in one of two states, each one condition on
// work that every list, count, question and guard reads: to do, or a
// signing (its signature stored by OK on this device, not parked yet).
inline constexpr const char *IsSigning = "status = 0 and deleted = 0 and id in (SELECT work_id from work_signed)";
inline constexpr const char *IsUnsignedToDo = "status = 0 and deleted = 0 and id not in (SELECT work_id from work_signed)";
// A signed job waiting to be sent: parked, and not taken by the office.
inline constexpr const char *IsParkedUnsent = "status = 1 and deleted = 0 and id not in (SELECT work_id from work_sent)";
// A return due: a job to return the office has not had in a report (its
// mark Had, its completion not written yet), or a parked collection the
// office has taken whose status, to return, is not written yet. The status
// not written is read as written, so every count agrees before and after
// the write.
inline constexpr const char *IsToReturn =
    "deleted = 0 and ((status = 3 and id not in (SELECT m.work_id from returns_mark m join work h on h.id = m.work_id and "
    "h.queueid = m.queueid and h.db = m.db and h.hmheadid = m.hmheadid where m.mark = 3)) or "
    "(status = 1 and id in (SELECT work_id from work_sent where status = 3)))";

// Joins an enclosing transaction of the same object; only the outermost
// begins and commits. Anything left uncommitted is rolled back.
class LocalDB::Transaction {
public:
    explicit Transaction(LocalDB &db, bool immediate = true)
        : m_db(db), m_outer(db.m_txDepth == 0)
    {
        if (m_outer)
            m_db.exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
        ++m_db.m_txDepth;
    }
    ~Transaction()
    {
        --m_db.m_txDepth;
        if (m_outer && !m_done) {
            QSqlQuery q(m_db.m_conn.db);
            if (!q.exec(QStringLiteral("ROLLBACK")))
                qWarning() << "LocalDB: rollback failed:" << q.lastError().text();
        }
    }
    void commit()
    {
        if (m_outer)
            m_db.exec(QStringLiteral("COMMIT"));
        m_done = true;
    }

private:
    LocalDB &m_db;
    bool m_outer;
    bool m_done = false;
};

// One use of a kept statement: resets it on the way out, even through an
// error, so it holds no read open and keeps no half-read rows.
class LocalDB::StatementUse {
public:
    StatementUse(LocalDB &db, const QString &sql) : m_query(db.statement(sql)) {}
    ~StatementUse() { m_query.finish(); }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;
    QSqlQuery &operator*() { return m_query; }
    QSqlQuery *operator->() { return &m_query; }

private:
    QSqlQuery &m_query;
};

// An INSERT a download runs once per job or line, straight on SQLite through
// the Qt connection's own handle (the library the Qt driver is built on).
// Binding each value by name through Qt cost about a quarter of the work of
// storing a download; the values bind exactly as the Qt driver binds them.
class LocalDB::RawInsert {
public:
    // Throws LocalDBError when the statement cannot be prepared.
    RawInsert(LocalDB &db, const char *sql);
    ~RawInsert();
    RawInsert(const RawInsert &) = delete;
    RawInsert &operator=(const RawInsert &) = delete;

    // Inserts one row, `values` in the order of the placeholders; throws
    // LocalDBError naming `what` when it fails. Returns the new row's id.
    qint64 run(std::initializer_list<QVariant> values, const QString &what);

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace components
