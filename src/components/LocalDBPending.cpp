// What the device asked the office and has not heard back: item bookings
// and the returns report's outcome per job. Tables of their own, beside the
// five every build of the app reads, keyed by the job's key rather than its
// work id, which a cleared database gives to another job.

#include "LocalDB_p.h"

#include <algorithm>

namespace components {

namespace {

const char *const PendingStatements[] = {
    "CREATE TABLE IF NOT EXISTS item_booking (queueid INTEGER NOT NULL, db INTEGER NOT NULL, hmheadid INTEGER NOT NULL, "
    "line_id INTEGER NOT NULL, reg TEXT, serial_no TEXT, singles_id INTEGER, PRIMARY KEY (queueid, db, hmheadid, line_id))",
    "CREATE TABLE IF NOT EXISTS returns_mark (queueid INTEGER NOT NULL, db INTEGER NOT NULL, hmheadid INTEGER NOT NULL, "
    "work_id INTEGER NOT NULL, mark INTEGER NOT NULL, PRIMARY KEY (queueid, db, hmheadid, work_id))",
};

// Two owners' jobs may share a key (two offices, or one job given to two
// names): a mark is its job's, by key and work id. A file made before was
// keyed by the key alone.
const char *const MarksByJobSteps[] = {
    "DROP TABLE IF EXISTS returns_mark_temp",
    "CREATE TABLE returns_mark_temp (queueid INTEGER NOT NULL, db INTEGER NOT NULL, hmheadid INTEGER NOT NULL, "
    "work_id INTEGER NOT NULL, mark INTEGER NOT NULL, PRIMARY KEY (queueid, db, hmheadid, work_id))",
    "INSERT into returns_mark_temp (queueid, db, hmheadid, work_id, mark) SELECT queueid, db, hmheadid, work_id, mark from returns_mark",
    "DROP TABLE returns_mark",
    "ALTER TABLE returns_mark_temp RENAME TO returns_mark",
};

// The live job of the booking's key, the current owner's: two offices'
// jobs may share a key, and each owner's bookings are its own.
QString bookedJob()
{
    return QStringLiteral("SELECT id from work where queueid = :queueId and db = :db and hmheadid = :hmheadId and deleted = 0 and ")
        + currentOwner("work.id");
}

// The booking's line, of the live job of its key that is the current
// owner's (no line, when it is not): what every statement on item_booking
// reads.
QString bookedLine()
{
    return QStringLiteral("(SELECT id from work_detail where id = :lineId and work_id in (") + bookedJob() + QStringLiteral("))");
}

// The live jobs of the current owner due to return, with their marks.
QString dueMarks()
{
    return QStringLiteral("SELECT w.id, m.mark from work w join returns_mark m on m.queueid = w.queueid and m.db = w.db and "
                          "m.hmheadid = w.hmheadid and m.work_id = w.id where w.status = 3 and w.deleted = 0 and ")
        + currentOwner("w.id");
}

// The job of the mark's work id and key, the current owner's.
QString markedJob()
{
    return QStringLiteral("exists (SELECT 1 from work where id = :workId and queueid = :queueId and db = :db and hmheadid = :hmheadId and ")
        + currentOwner("work.id") + u')';
}

void bindKey(QSqlQuery &q, const LocalDB::JobKey &key)
{
    q.bindValue(QStringLiteral(":queueId"), key.queueId);
    q.bindValue(QStringLiteral(":db"), key.db);
    q.bindValue(QStringLiteral(":hmheadId"), key.hmheadId);
}

QVariant textOrNull(const QString &text) { return text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text); }

// The booking's job and line, and the item it names, as both the booking's
// own row and the line it settles take them.
void bindBooking(QSqlQuery &q, const LocalDB::ItemBooking &booking)
{
    bindKey(q, booking.key);
    q.bindValue(QStringLiteral(":lineId"), booking.lineId);
    q.bindValue(QStringLiteral(":reg"), textOrNull(booking.reg));
    q.bindValue(QStringLiteral(":serialNo"), textOrNull(booking.serialNo));
    q.bindValue(QStringLiteral(":singlesId"), booking.singlesId);
}

} // namespace

void LocalDB::initPending()
{
    {
        Transaction tx(*this, false);
        for (const char *sql : PendingStatements)
            exec(QString::fromLatin1(sql));
        tx.commit();
    }
    const auto markedByKeyOnly = [this] {
        QSqlQuery q = prepare(QStringLiteral("SELECT pk from pragma_table_info('returns_mark') where name = 'work_id'"));
        run(q, QStringLiteral("reading the layout of returns_mark"));
        return q.next() && q.value(0).toInt() == 0;
    };
    if (markedByKeyOnly()) {
        Transaction tx(*this);
        if (markedByKeyOnly()) {
            QStringList steps;
            for (const char *sql : MarksByJobSteps)
                steps << QString::fromLatin1(sql);
            rebuild(QStringLiteral("returns_mark"), steps);
        }
        tx.commit();
    }
}

void LocalDB::scrubPending()
{
    // What was asked about the jobs goes with them; a booking still out
    // keeps a clear from starting at all.
    exec(QStringLiteral("DROP TABLE IF EXISTS item_booking"));
    exec(QStringLiteral("DROP TABLE IF EXISTS returns_mark"));
}

void LocalDB::addItemBooking(const ItemBooking &booking)
{
    QSqlQuery q = prepare(QStringLiteral("INSERT OR REPLACE into item_booking (queueid, db, hmheadid, line_id, reg, serial_no, "
                                         "singles_id) SELECT :queueId, :db, :hmheadId, :lineId, :reg, :serialNo, :singlesId where exists ")
                          + bookedLine());
    bindBooking(q, booking);
    run(q, QStringLiteral("recording an item booking"));
    // Not recorded, it must not go out: its answer would settle nothing.
    if (q.numRowsAffected() < 1)
        throw LocalDBError("LocalDB: the booked line is not on a job of this device as it is named now");
}

void LocalDB::removeItemBooking(const JobKey &key, qint32 lineId)
{
    QSqlQuery q = prepare(QStringLiteral("DELETE from item_booking where queueid = :queueId and db = :db and "
                                         "hmheadid = :hmheadId and line_id in ") + bookedLine());
    bindKey(q, key);
    q.bindValue(QStringLiteral(":lineId"), lineId);
    run(q, QStringLiteral("settling an item booking"));
}

std::optional<LocalDB::ItemBooking> LocalDB::itemBooking(qint32 workId, qint32 lineId)
{
    QSqlQuery q = prepare(QStringLiteral(
        "SELECT b.queueid, b.db, b.hmheadid, b.reg, b.serial_no, b.singles_id from item_booking b join work w on "
        "w.queueid = b.queueid and w.db = b.db and w.hmheadid = b.hmheadid where w.id = :workId and w.deleted = 0 "
        "and b.line_id = :lineId and b.line_id in (SELECT id from work_detail where work_id = w.id) and ") + currentOwner("w.id"));
    q.bindValue(QStringLiteral(":workId"), workId);
    q.bindValue(QStringLiteral(":lineId"), lineId);
    run(q, QStringLiteral("reading an item booking"));
    if (!q.next())
        return std::nullopt;
    ItemBooking b;
    b.key = JobKey{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
    b.lineId = lineId;
    b.reg = q.value(3).toString();
    b.serialNo = q.value(4).toString();
    b.singlesId = q.value(5).toInt();
    return b;
}

int LocalDB::itemBookingCount()
{
    QSqlQuery q = prepare(QStringLiteral("SELECT count(*) from item_booking b join work_detail d on d.id = b.line_id join work w on "
                                         "w.id = d.work_id and w.queueid = b.queueid and w.db = b.db and w.hmheadid = b.hmheadid "
                                         "where w.deleted = 0 and ") + currentOwner("w.id"));
    run(q, QStringLiteral("counting item bookings"));
    return q.next() ? q.value(0).toInt() : 0;
}

bool LocalDB::storeBookedItem(const ItemBooking &booking, bool replace)
{
    Transaction tx(*this);
    QSqlQuery line = prepare(QStringLiteral("UPDATE work_detail set reg = :reg, singles_id = :singlesId, serialNumber = :serialNo "
                                            "where id = :lineId and work_id in (") + bookedJob()
                             + (replace ? QStringLiteral(")") : QStringLiteral(") and (reg is null or reg = '')")));
    bindBooking(line, booking);
    run(line, QStringLiteral("storing a booked item"));
    if (line.numRowsAffected() == 0)
        return false;
    removeItemBooking(booking.key, booking.lineId);
    tx.commit();
    return true;
}

void LocalDB::markReport(const QList<JobRef> &jobs, ReportMark mark)
{
    Transaction tx(*this);
    QSqlQuery q = prepare(QStringLiteral("INSERT OR REPLACE into returns_mark (queueid, db, hmheadid, work_id, mark) "
                                         "SELECT :queueId, :db, :hmheadId, :workId, :mark where ") + markedJob());
    for (const JobRef &job : jobs) {
        bindKey(q, job.key);
        q.bindValue(QStringLiteral(":workId"), job.workId);
        q.bindValue(QStringLiteral(":mark"), qint32(mark));
        run(q, QStringLiteral("marking the returns report"));
    }
    tx.commit();
}

void LocalDB::completeReported(const QList<JobRef> &reported)
{
    Transaction tx(*this);
    // The marks go first, while the jobs are still the owner's due ones.
    QSqlQuery q = prepare(QStringLiteral("DELETE from returns_mark where queueid = :queueId and db = :db and hmheadid = :hmheadId "
                                         "and work_id = :workId and ") + markedJob());
    for (const JobRef &job : reported) {
        bindKey(q, job.key);
        q.bindValue(QStringLiteral(":workId"), job.workId);
        run(q, QStringLiteral("completing the returns report"));
    }
    q.finish();
    completeReturns(reported);
    tx.commit();
}

QList<LocalDB::JobRef> LocalDB::dueMarked(ReportMark mark)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT w.id, w.queueid, w.db, w.hmheadid from (") + dueMarks()
                          + QStringLiteral(") d join work w on w.id = d.id where d.mark = :mark"));
    q.bindValue(QStringLiteral(":mark"), qint32(mark));
    run(q, QStringLiteral("reading the returns report's outcome"));
    QList<JobRef> jobs;
    while (q.next())
        jobs.append(JobRef{q.value(0).toInt(), JobKey{q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()}});
    return jobs;
}

std::optional<LocalDB::ReportMark> LocalDB::reportMarkOfDue()
{
    QSqlQuery q = prepare(dueMarks());
    run(q, QStringLiteral("reading the returns report's outcome"));
    // What the driver must hear first: a report that may have reached the
    // office, then one it has had, then one that failed.
    static constexpr ReportMark Order[] = {ReportMark::Out, ReportMark::InDoubt, ReportMark::Had, ReportMark::Failed};
    std::optional<ReportMark> best;
    const auto rank = [](ReportMark m) { return std::find(std::begin(Order), std::end(Order), m) - std::begin(Order); };
    while (q.next()) {
        const auto mark = ReportMark(q.value(1).toInt());
        if (rank(mark) >= qsizetype(std::size(Order)))
            continue;
        if (!best || rank(mark) < rank(*best))
            best = mark;
    }
    return best;
}

int LocalDB::dueAlreadyHad(const QList<JobRef> &had)
{
    if (had.isEmpty())
        return 0;
    QSqlQuery q = prepare(QStringLiteral("SELECT id, queueid, db, hmheadid from work where ") + QLatin1String(IsToReturn)
                          + QStringLiteral(" and ") + currentOwner());
    run(q, QStringLiteral("counting the returns the office has had"));
    int n = 0;
    while (q.next())
        if (had.contains(JobRef{q.value(0).toInt(), JobKey{q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()}}))
            ++n;
    return n;
}

} // namespace components
