// The customer's strokes on the signature pad, kept on disk with the
// signature that OK stores from them. Back from the site and contact screen
// takes the signing back but leaves the strokes: they are then the job's
// unconfirmed strokes, shown on its pad when it opens again, in this run or
// the next, and never parked, counted or sent. A table of its own, beside
// the ones every build of the app reads; a row names its job by work id and
// key, and the owner the lists had when it was written.

#include "LocalDB_p.h"

#include <cmath>

namespace components {

namespace {

const char *const StrokesStatement =
    "CREATE TABLE IF NOT EXISTS work_strokes (work_id INTEGER PRIMARY KEY, queueid INTEGER NOT NULL, db INTEGER NOT NULL, "
    "hmheadid INTEGER NOT NULL, device_name TEXT, office TEXT, strokes TEXT NOT NULL, sig_time REAL, sig_lat REAL, sig_lng REAL)";

// A stroke's path data holds no line break: one line per stroke.
constexpr QChar StrokeSeparator = u'\n';

QVariant stampParam(double v)
{
    return std::isnan(v) ? QVariant(QMetaType(QMetaType::Double)) : QVariant(v);
}

double stampOf(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

// The row is of the job that has its id now (same key) and was written
// under the owner the lists have now.
QString strokesOfHeldJob()
{
    return QStringLiteral("s.queueid = w.queueid and s.db = w.db and s.hmheadid = w.hmheadid and ")
        + currentOwner("w.id")
        + QStringLiteral(" and exists (SELECT 1 from work_lists_owner l where l.device_name = s.device_name and l.office = s.office)");
}

} // namespace

void LocalDB::initStrokes()
{
    Transaction tx(*this, false);
    exec(QString::fromLatin1(StrokesStatement));
    tx.commit();
}

void LocalDB::scrubStrokes()
{
    exec(QStringLiteral("DROP TABLE IF EXISTS work_strokes"));
}

void LocalDB::keepStrokes(qint32 workId, const KeptStrokes &strokes)
{
    QSqlQuery q = prepare(QStringLiteral("INSERT OR REPLACE into work_strokes (work_id, queueid, db, hmheadid, device_name, office, "
                                         "strokes, sig_time, sig_lat, sig_lng) SELECT w.id, w.queueid, w.db, w.hmheadid, l.device_name, "
                                         "l.office, :strokes, :time, :lat, :lng from work w left join work_lists_owner l on 1 "
                                         "where w.id = :id and w.deleted = 0 and ")
                          + currentOwner("w.id"));
    q.bindValue(QStringLiteral(":strokes"), strokes.paths.join(StrokeSeparator));
    q.bindValue(QStringLiteral(":time"), stampParam(strokes.stamp.time));
    q.bindValue(QStringLiteral(":lat"), stampParam(strokes.stamp.lat));
    q.bindValue(QStringLiteral(":lng"), stampParam(strokes.stamp.lng));
    q.bindValue(QStringLiteral(":id"), workId);
    run(q, QStringLiteral("keeping the signature's strokes"));
    if (q.numRowsAffected() < 1)
        throw LocalDBError("the job is no longer on this device, so its signature's strokes cannot be kept");
}

std::optional<LocalDB::KeptStrokes> LocalDB::unconfirmedStrokes(qint32 workId)
{
    // Only while the job is to do again: a signing still stored by OK is
    // past the pad, and a job parked, sent or gone has no pad to show.
    QSqlQuery q = prepare(QStringLiteral("SELECT s.strokes, s.sig_time, s.sig_lat, s.sig_lng from work_strokes s join work w on w.id = s.work_id "
                                         "where s.work_id = :id and w.status = 0 and w.deleted = 0 and "
                                         "w.id not in (SELECT work_id from work_signed) and ")
                          + strokesOfHeldJob());
    q.bindValue(QStringLiteral(":id"), workId);
    run(q, QStringLiteral("reading the signature's strokes"));
    if (!q.next())
        return std::nullopt;
    KeptStrokes kept;
    kept.paths = q.value(0).toString().split(StrokeSeparator, Qt::SkipEmptyParts);
    kept.stamp = {stampOf(q.value(1)), stampOf(q.value(2)), stampOf(q.value(3))};
    return kept;
}

void LocalDB::dropStrokes(qint32 workId)
{
    // Only the current owner's: no other owner's job is on the pad or sent.
    QSqlQuery q = prepare(QStringLiteral("DELETE from work_strokes where work_id = :id and ") + currentOwner("work_strokes.work_id"));
    q.bindValue(QStringLiteral(":id"), workId);
    run(q, QStringLiteral("dropping the signature's strokes"));
}

} // namespace components
