// LocalDB's counts and status moves: every job is in one state at a time,
// and each state is one condition on work (LocalDB_p.h) that every list,
// count, question and guard reads.

#include "LocalDB.h"
#include "LocalDB_p.h"

#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

namespace components {

// ---------------------------------------------------------------- counts

bool LocalDB::settlePending()
{
    // A caller's transaction is the caller's to commit; its counts read the
    // pending states as settled all the same.
    if (m_txDepth > 0)
        return false;
    // One statement asks both tables at once, so when nothing is pending the cost is a single read
    // and no write. The result is true when nothing is left to settle, and false inside a caller's
    // transaction or when settling failed. A LocalDBError is caught here, so the counts that call
    // this first carry on either way.
    try {
        QSqlQuery pending = prepare(QStringLiteral("SELECT exists (SELECT 1 from work_sent) or exists (SELECT 1 from returns_mark where mark = :had)"));
        pending.bindValue(QStringLiteral(":had"), qint32(ReportMark::Had));
        run(pending, QStringLiteral("reading the states not written yet"));
        const bool any = pending.next() && pending.value(0).toBool();
        // The read is ended before the transaction below starts writing to what it looked at.
        pending.finish();
        if (!any)
            return true;
        Transaction tx(*this);
        recordSent();
        completeReported(dueMarked(ReportMark::Had));
        tx.commit();
        m_settleFailure.clear();
        return true;
    } catch (const LocalDBError &e) {
        const QString why = QString::fromUtf8(e.what());
        // The same failure is logged once and not again at every count. A different message, or
        // the same one after a settling that worked, is logged anew.
        if (why != m_settleFailure)
            qWarning().noquote() << "LocalDB: what the office has taken or had still cannot be recorded:" << why;
        m_settleFailure = why;
        return false;
    }
}

// The condition is pasted into the SQL as it stands, so it must be fixed text from the code, never
// outside input. It is joined with "and", so a condition with an "or" at its top level needs its
// own brackets, or the owner test would bind to its last part only.
int LocalDB::stateCount(const char *state)
{
    settlePending();
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) as cnt from work where ") + QLatin1String(state) + QStringLiteral(" and ")
                          + currentOwner());
    run(q, QStringLiteral("counting jobs"));
    return q.next() ? q.value(0).toInt() : 0;
}

namespace {
// The live jobs still to deliver, send or return that are not the current
// owner's, and the set-aside ones: kept for another owner.
const QString &keptJobs()
{
    // Built on the first call and kept, so the text of currentOwner() must not change while the
    // program runs. The arg() call applies to the first piece alone, before the other conditions
    // are appended, so a percent sign in those is left as it is. Status 10 counts whoever the
    // owner is; the other states count only under "not" the current owner.
    static const QString kept = QStringLiteral("((status = 10 and deleted = 0) or (not %1 and ((status = 0 and deleted = 0) or (")
                                    .arg(currentOwner())
        + QLatin1String(IsParkedUnsent) + QStringLiteral(") or (") + QLatin1String(IsToReturn) + QStringLiteral("))))");
    return kept;
}
}

int LocalDB::keptCount()
{
    settlePending();
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) from work where ") + keptJobs());
    run(q, QStringLiteral("counting kept jobs"));
    return q.next() ? q.value(0).toInt() : 0;
}

LocalDB::ClearLoss LocalDB::clearLoss()
{
    // Settled before the transaction opens, because settlePending does nothing once one is open,
    // and the counts called below would then find it too late.
    settlePending();
    Transaction tx(*this, false);  // every figure of one moment
    ClearLoss loss;
    loss.unsentSigned = unsentSignedCount();
    loss.returns = toreturnCount();
    QSqlQuery kept = prepare(QStringLiteral("SELECT ") + sameOffice() + QStringLiteral(", count(*) from work where ") + keptJobs()
                             + QStringLiteral(" group by 1"));
    run(kept, QStringLiteral("counting kept jobs"));
    // One row comes back for each value of sameOffice(). Rows (1, 2) and (0, 3) add 2 to
    // keptForName and 3 to keptForOffice. A null reads as false and makes a group of its own,
    // which is why the figures are added and not assigned.
    while (kept.next())
        (kept.value(0).toBool() ? loss.keptForName : loss.keptForOffice) += kept.value(1).toInt();
    kept.finish();
    // Clear empties the whole file: every owner's bookings go.
    QSqlQuery bookings = prepare(QStringLiteral("SELECT count(*) from item_booking"));
    run(bookings, QStringLiteral("counting item bookings"));
    loss.bookingsInDoubt = bookings.next() ? bookings.value(0).toInt() : 0;
    bookings.finish();
    tx.commit();
    return loss;
}

// To do counts the signings in progress with the jobs not signed: both are
// on the to-do list.
int LocalDB::todoCount() { return stateCount("status = 0 and deleted = 0"); }
int LocalDB::tosyncCount() { return stateCount(IsParkedUnsent); }
int LocalDB::toreturnCount() { return stateCount(IsToReturn); }

// Unlike stateCount, this covers every owner's jobs and settles nothing first.
int LocalDB::deleteCount()
{
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) as cnt from work where deleted = 1"));
    run(q, QStringLiteral("counting deleted jobs"));
    return q.next() ? q.value(0).toInt() : 0;
}

// ---------------------------------------------------------------- status

void LocalDB::setStatus(qint32 id, qint32 status)
{
    // No check of the state the job is in, its owner or whether it is deleted: the caller must
    // know the move is right. An unknown id changes nothing and is not reported. moveStatusOfJob
    // is the guarded way.
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set status = :status where id = :id"));
    q.bindValue(QStringLiteral(":status"), status);
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("changing a job's status"));
}

bool LocalDB::parkDocument(qint32 id)
{
    // Only a job to do, or one parked already, is parked: never one set
    // aside under another name of the device, nor one sent.
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set status = :parked where id = :id and status in (:todo, :parked) and deleted = 0"));
    q.bindValue(QStringLiteral(":parked"), qint32(Parked));
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":todo"), qint32(ToDo));
    run(q, QStringLiteral("parking a job"));
    // Rows matched count as affected even when the value stays the same, so a job parked already
    // gives true as well.
    return q.numRowsAffected() > 0;
}

int LocalDB::parkSignedToDo()
{
    // Another owner's signing is parked when its owner is back.
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set status = :parked where ") + QLatin1String(IsSigning)
                          + QStringLiteral(" and ") + currentOwner());
    q.bindValue(QStringLiteral(":parked"), qint32(Parked));
    run(q, QStringLiteral("parking signed jobs"));
    return q.numRowsAffected();
}

// Uses the same condition as parkSignedToDo, so read just before it, this lists the jobs it is
// about to park.
QList<qint32> LocalDB::signedToDoIds()
{
    QSqlQuery q = prepare(QStringLiteral("SELECT id from work where ") + QLatin1String(IsSigning) + QStringLiteral(" and ")
                          + currentOwner() + QStringLiteral(" order by id"));
    run(q, QStringLiteral("reading signed jobs"));
    QList<qint32> ids;
    while (q.next())
        ids.append(q.value(0).toInt());
    return ids;
}

bool LocalDB::isSigning(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) from work where id = :id and ") + QLatin1String(IsSigning));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("reading a signing"));
    return q.next() && q.value(0).toInt() > 0;
}

bool LocalDB::withdrawSigning(qint32 id)
{
    // The restored fields, the mark and the saved copy change together or not at all.
    Transaction tx(*this);
    // The four columns are set from one saved row. Without the "id in" test, a job with no saved
    // row would have all four overwritten with null. The restore comes before the mark is deleted,
    // since both statements ask IsSigning.
    QSqlQuery back = prepare(QStringLiteral("UPDATE work set (signature, when_downloaded, lat, lng) = "
                                            "(SELECT signature, when_downloaded, lat, lng from work_before_signing where work_id = work.id) "
                                            "where id = :id and id in (SELECT work_id from work_before_signing) and ")
                             + QLatin1String(IsSigning));
    back.bindValue(QStringLiteral(":id"), id);
    run(back, QStringLiteral("withdrawing a signing"));
    back.finish();
    QSqlQuery unmark = prepare(QStringLiteral("DELETE from work_signed where work_id = :id and work_id in (SELECT id from work where ")
                               + QLatin1String(IsSigning) + u')');
    unmark.bindValue(QStringLiteral(":id"), id);
    run(unmark, QStringLiteral("withdrawing a signing"));
    // Deleting the mark decides the result, not the restore: a signing with no saved copy is still
    // withdrawn, with its columns left as they are.
    const bool withdrawn = unmark.numRowsAffected() > 0;
    unmark.finish();
    if (withdrawn) {
        QSqlQuery forget = prepare(QStringLiteral("DELETE from work_before_signing where work_id = :id"));
        forget.bindValue(QStringLiteral(":id"), id);
        run(forget, QStringLiteral("withdrawing a signing"));
    }
    tx.commit();
    return withdrawn;
}

int LocalDB::signingCount() { return stateCount(IsSigning); }
int LocalDB::unsignedToDoCount() { return stateCount(IsUnsignedToDo); }

int LocalDB::unsentSignedCount()
{
    settlePending();
    Transaction tx(*this, false);  // both counts of one moment
    const int n = tosyncCount() + signingCount();
    tx.commit();
    return n;
}

void LocalDB::setToReturn(qint32 id) { setStatus(id, ToReturn); }
void LocalDB::setComplete(qint32 id) { setStatus(id, Complete); }

qint32 LocalDB::statusOf(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT status from work where id = :id and deleted = 0"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("reading a job's status"));
    // -1 stands for a job that is missing or deleted, as 0 is a real status. The stored status is
    // read without settling, so a job marked in work_sent still shows as parked.
    return q.next() ? q.value(0).toInt() : -1;
}

std::optional<LocalDB::JobKey> LocalDB::keyOf(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT queueid, db, hmheadid from work where id = :id and deleted = 0"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("reading a job's key"));
    if (!q.next())
        return std::nullopt;
    // Filled by position: the columns selected must stay in the order of the key's fields.
    return JobKey{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
}

// Moves the job only if it still has the status the caller expects and the key still matches, so
// an id that now belongs to another job is left alone. A repeated move from Parked to another
// status finds no row and gives false.
bool LocalDB::moveStatusOfJob(qint32 id, const JobKey &key, qint32 from, qint32 to)
{
    // Kept prepared: a returns report completes its jobs one by one.
    StatementUse q(*this, QStringLiteral("UPDATE work set status = :to where id = :id and queueid = :queueId and db = :db "
                                         "and hmheadid = :hmheadId and status = :from and deleted = 0"));
    q->bindValue(QStringLiteral(":to"), to);
    q->bindValue(QStringLiteral(":id"), id);
    q->bindValue(QStringLiteral(":queueId"), key.queueId);
    q->bindValue(QStringLiteral(":db"), key.db);
    q->bindValue(QStringLiteral(":hmheadId"), key.hmheadId);
    q->bindValue(QStringLiteral(":from"), from);
    run(*q, QStringLiteral("changing a job's status"));
    return q->numRowsAffected() > 0;
}

bool LocalDB::setSentStatus(qint32 id, const JobKey &key, qint32 status)
{
    Transaction tx(*this);
    const bool moved = moveStatusOfJob(id, key, Parked, status);
    // The mark goes only with the move, in one transaction. If the job did not move, its mark
    // stays for recordSent to deal with.
    if (moved) {
        QSqlQuery q = prepare(QStringLiteral("DELETE from work_sent where work_id = :id"));
        q.bindValue(QStringLiteral(":id"), id);
        run(q, QStringLiteral("recording a sent job"));
    }
    tx.commit();
    return moved;
}

bool LocalDB::markSentUnrecorded(qint32 id, const JobKey &key, qint32 status)
{
    // Check and insert are one statement: when the job is not parked, is deleted or has another
    // key, the SELECT is empty, no mark is written and the result is false. The status kept here
    // is the one recordSent later copies into work.
    QSqlQuery q = prepare(QStringLiteral("INSERT OR REPLACE into work_sent (work_id, status) SELECT id, :status from work where id = :id "
                                         "and queueid = :queueId and db = :db and hmheadid = :hmheadId and status = :parked and deleted = 0"));
    q.bindValue(QStringLiteral(":status"), status);
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":queueId"), key.queueId);
    q.bindValue(QStringLiteral(":db"), key.db);
    q.bindValue(QStringLiteral(":hmheadId"), key.hmheadId);
    q.bindValue(QStringLiteral(":parked"), qint32(Parked));
    run(q, QStringLiteral("marking a sent job"));
    return q.numRowsAffected() > 0;
}

bool LocalDB::isSentUnrecorded(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) from work_sent where work_id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("reading a sent job"));
    return q.next() && q.value(0).toInt() > 0;
}

// Does not settle first, since that would clear the very marks it counts.
int LocalDB::sentUnrecordedCount()
{
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) from work where status = 1 and deleted = 0 and ") + QLatin1String(IsSentUnrecorded)
                          + QStringLiteral(" and ") + currentOwner());
    run(q, QStringLiteral("counting sent jobs"));
    return q.next() ? q.value(0).toInt() : 0;
}

int LocalDB::recordSent()
{
    Transaction tx(*this);
    const QString which = QStringLiteral("status = :parked and deleted = 0 and ") + QLatin1String(IsSentUnrecorded)
        + QStringLiteral(" and ") + currentOwner();
    // Each job takes the status held in its own mark. With job 7 parked and marked with 3, this
    // sets it to 3, and the delete below then drops the mark because the job is no longer parked.
    // Deleting first would leave that mark in place. Another owner's parked job keeps both its
    // status and its mark.
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set status = (SELECT status from work_sent where work_id = work.id) where ") + which);
    q.bindValue(QStringLiteral(":parked"), qint32(Parked));
    run(q, QStringLiteral("recording sent jobs"));
    const int n = q.numRowsAffected();
    q.finish();
    // The marks of the jobs recorded now, and of any no longer parked.
    QSqlQuery drop = prepare(QStringLiteral("DELETE from work_sent where work_id not in (SELECT id from work where status = :parked and deleted = 0)"));
    drop.bindValue(QStringLiteral(":parked"), qint32(Parked));
    run(drop, QStringLiteral("recording sent jobs"));
    tx.commit();
    return n;
}

void LocalDB::completeAllReturns()
{
    // Takes every return of the current owner without a list; completeReturns goes by the jobs
    // reported.
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set status = 4 where status = 3 and deleted = 0 and ") + currentOwner());
    run(q, QStringLiteral("completing returns"));
}

void LocalDB::completeReturns(const QList<JobRef> &reported)
{
    // One transaction for the whole list, so a failure part way does not leave half of it
    // completed. A job that is not waiting to return, has another key or is listed twice is passed
    // over without an error.
    Transaction tx(*this);
    for (const JobRef &job : reported)
        moveStatusOfJob(job.workId, job.key, ToReturn, Complete);
    tx.commit();
}


} // namespace components
