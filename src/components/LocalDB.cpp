// LocalDB's record side: jobs, lines, photos and notes between their record
// form and the tables, the job lists, the returns report and GPS points.

#include "LocalDB.h"
#include "LocalDB_p.h"

#include "SqlValues.h"
#include "Utils.h"
#include "amf/ArrayCollection.h"
#include "amf/NumberText.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SyncTrackingVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QtDebug>

#include <cmath>
#include <cstring>
#include <vector>

using valueObjects::HmdetailVO;
using valueObjects::HmheadVO;

namespace components {

using namespace sqlvalues;

namespace {

// ---- binding parameters (a null QString or QByteArray must bind NULL, not
// an empty value)

QVariant textParam(const QString &s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}

QVariant bytesParam(const amf::ByteArrayPtr &b)
{
    return b ? QVariant(b->data) : QVariant();
}

QVariant bytesParam(const QByteArray &b)
{
    return b.isNull() ? QVariant() : QVariant(b);
}

// Whole numbers bind as integers so INTEGER columns hold integers.
QVariant numberParam(double d)
{
    if (std::isnan(d))
        return QVariant();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
        return QVariant(qint64(d));
    return QVariant(d);
}

// A position held as text is bound as that text: the REAL column turns a
// numeric text into its number and keeps any other text as it came, so the
// server later gets back what it sent.
QVariant positionParam(const QString &text)
{
    return textParam(text);
}

QVariant positionParam(double d)
{
    return std::isnan(d) ? QVariant() : QVariant(d);
}

// A quantity: stored as a number when it is one, else kept as its text.
QVariant quantityParam(const QString &text)
{
    if (text.isNull())
        return QVariant();
    if (text.trimmed().isEmpty())
        return QVariant(text);
    const double d = amf::Value(text).toNumber();
    return std::isnan(d) ? QVariant(text) : numberParam(d);
}

// A position column read back as the records carry it: the text of the
// stored number, a stored text as it stands, and NULL (never read from a
// source) as 0, the form the server has always received for it.
QString positionTextOf(const QVariant &v)
{
    return numberTextOf(v, QStringLiteral("0"));
}

QString nullText(const QString &s)
{
    return s.isNull() ? QStringLiteral("null") : s;
}

// What storing one job writes against what its answer carried. The answer
// sends a text or byte array once and may name it on every line; the tables
// keep a copy in every row. A job whose rows would be far larger than its
// answer (one long description named on twenty thousand lines) is not kept.
class JobFootprint {
public:
    // A row's numbers and record header as stored, and the least a record
    // whose members are all references takes on the wire.
    static constexpr qint64 RowBytes = 32;
    static constexpr qint64 RecordWireBytes = 24;
    static constexpr qint64 Factor = 8;
    static constexpr qint64 Allowance = 1024 * 1024;

    void record()
    {
        m_written += RowBytes;
        m_received += RecordWireBytes;
    }
    void text(const QString &s) { add(s.constData(), s.size()); }
    void bytes(const amf::ByteArrayPtr &b)
    {
        if (b)
            add(b->data.constData(), b->data.size());
    }
    bool bounded() const { return m_written <= Factor * m_received + Allowance; }
    qint64 written() const { return m_written; }
    qint64 received() const { return m_received; }

private:
    void add(const void *data, qint64 size)
    {
        if (size <= 0)
            return;
        m_written += size;
        if (!m_seen.contains(data)) {
            m_seen.insert(data);
            m_received += size;
        }
    }
    QSet<const void *> m_seen;
    qint64 m_written = 0;
    qint64 m_received = 0;
};

} // namespace

// ---------------------------------------------------------------- list item

QList<std::pair<QString, amf::Value>> JobListItem::dynamicMembers() const
{
    QList<std::pair<QString, amf::Value>> m;
    m.append({QStringLiteral("workdoc"), member(QStringLiteral("workdoc"))});
    m.append({QStringLiteral("workid"), amf::Value(workid)});
    if (hasDocDescription)
        m.append({QStringLiteral("docDescription"), amf::Value(docDescription)});
    return m;
}

amf::Value JobListItem::member(const QString &name) const
{
    if (name == QLatin1String("workdoc"))
        return workdoc ? amf::Value(workdoc) : amf::Value::null();
    if (name == QLatin1String("workid"))
        return amf::Value(workid);
    if (name == QLatin1String("docDescription") && hasDocDescription)
        return amf::Value(docDescription);
    return {};
}

// ---------------------------------------------------------------- rebuilding jobs

// Rebuilds every live job that `where` (a fixed condition on work, with
// bound values) selects, with lines, photos and notes, in four queries
// however many jobs there are. A report read takes the job's key, its names
// and its lines and leaves out the documents, signatures, photos and notes that a
// report does not show; a heads read takes the job's own row but its
// document and signature, and nothing of its lines, photos or notes.
std::vector<LocalDB::LoadedJob> LocalDB::loadJobs(const QString &where, const QVariantMap &binds, Read read)
{
    const bool reportOnly = read == Read::Report;
    Transaction tx(*this, false);  // one consistent view across the four reads
    std::vector<LoadedJob> jobs;
    QHash<qint32, size_t> byId;

    const auto bindAll = [&](QSqlQuery &q) {
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.bindValue(it.key(), it.value());
    };

    {
        QString columns = QStringLiteral("*");
        if (read == Read::Report)
            columns = QStringLiteral("id, queueid, hmheadid, db, doc_type, name, cust, sitename");
        else if (read == Read::Heads)
            columns = QStringLiteral("id, queueid, siteid, hmheadid, depot, cust, doc_type, doc_ref, when_downloaded, lat, lng, "
                                     "new_contact, contact_name, contact_phone, contact_email, name, add1, add2, add3, add4, "
                                     "sitename, sitephone, filename, db");
        QSqlQuery q = prepare(QStringLiteral("SELECT ") + columns + QStringLiteral(" from work where ") + where);
        bindAll(q);
        run(q, QStringLiteral("reading jobs"));
        const Columns c(q, {"id", "queueid", "siteid", "hmheadid", "depot", "cust", "doc_type", "doc_ref",
                            "when_downloaded", "lat", "lng", "image", "new_contact", "contact_name",
                            "contact_phone", "contact_email", "name", "add1", "add2", "add3", "add4",
                            "sitename", "sitephone", "signature", "filename", "db"});
        while (q.next()) {
            LoadedJob lj;
            lj.workId = intOf(c.value(q, "id"));
            lj.docType = intOf(c.value(q, "doc_type"));
            auto job = std::make_shared<HmheadVO>();
            job->setQueueId(intOf(c.value(q, "queueid")));
            job->setSiteId(intOf(c.value(q, "siteid")));
            job->setHmheadId(intOf(c.value(q, "hmheadid")));
            job->setCustDepot(intOf(c.value(q, "depot")));
            job->setCustAccount(textOf(c.value(q, "cust")));
            job->setDocType(lj.docType);
            job->setDocumentRef(textOf(c.value(q, "doc_ref")));
            job->setSignatureTime(numberOrZeroOf(c.value(q, "when_downloaded")));
            job->setLat(positionTextOf(c.value(q, "lat")));
            job->setLng(positionTextOf(c.value(q, "lng")));
            job->setPdf(bytesOf(c.value(q, "image")));
            job->setNewContactCaptured(intOf(c.value(q, "new_contact")) == 1);
            job->setContactName(textOf(c.value(q, "contact_name")));
            job->setContactPhone(textOf(c.value(q, "contact_phone")));
            job->setContactEmail(textOf(c.value(q, "contact_email")));
            job->setCustName(textOf(c.value(q, "name")));
            job->setCustAdd1(textOf(c.value(q, "add1")));
            job->setCustAdd2(textOf(c.value(q, "add2")));
            job->setCustAdd3(textOf(c.value(q, "add3")));
            job->setCustAdd4(textOf(c.value(q, "add4")));
            job->setSiteName(textOf(c.value(q, "sitename")));
            job->setSitePhone(textOf(c.value(q, "sitephone")));
            job->setSignature(bytesOf(c.value(q, "signature")));
            job->setFileName(textOf(c.value(q, "filename")));
            job->setDb(intOf(c.value(q, "db")));
            if (read != Read::Heads) {
                lj.details = amf::ArrayCollection::make();
                lj.photos = amf::ArrayCollection::make();
                lj.notes = amf::ArrayCollection::make();
                job->setDetails(amf::Value(lj.details));
                job->setPhotos(amf::Value(lj.photos));
                job->setNotes(amf::Value(lj.notes));
            }
            lj.job = std::move(job);
            byId.insert(lj.workId, jobs.size());
            jobs.push_back(std::move(lj));
        }
    }
    if (jobs.empty() || read == Read::Heads) {
        tx.commit();
        return jobs;
    }

    const QString ofJobs = QStringLiteral(" where work_id in (SELECT id from work where ") + where + QStringLiteral(") order by work_id, id");
    {
        QSqlQuery q = prepare(QStringLiteral("SELECT * from work_detail") + ofJobs);
        bindAll(q);
        run(q, QStringLiteral("reading job lines"));
        const Columns c(q, {"id", "work_id", "hmdetail_id", "pdesc", "reg", "qty", "plantCode", "serialNumber",
                            "contract", "singles_id", "chdetail_id", "pdesc_id", "plant_type"});
        while (q.next()) {
            const auto it = byId.constFind(intOf(c.value(q, "work_id")));
            if (it == byId.constEnd())
                continue;
            auto line = std::make_shared<HmdetailVO>();
            line->setId(intOf(c.value(q, "id")));
            line->setHmdetailId(intOf(c.value(q, "hmdetail_id")));
            line->setPdesc(textOf(c.value(q, "pdesc")));
            line->setReg(textOf(c.value(q, "reg")));
            line->setQty(numberTextOf(c.value(q, "qty"), QString()));
            line->setPlantCode(textOf(c.value(q, "plantCode")));
            line->setSerialNo(textOf(c.value(q, "serialNumber")));
            line->setContract(intOf(c.value(q, "contract")));
            line->setSinglesId(intOf(c.value(q, "singles_id")));
            line->setChdetailId(intOf(c.value(q, "chdetail_id")));
            line->setPdescId(intOf(c.value(q, "pdesc_id")));
            line->setPlantType(textOf(c.value(q, "plant_type")));
            jobs[*it].details->addItem(amf::Value(line));
        }
    }
    if (!reportOnly) {
        QSqlQuery q = prepare(QStringLiteral("SELECT * from work_images") + ofJobs);
        bindAll(q);
        run(q, QStringLiteral("reading job photos"));
        const Columns c(q, {"work_id", "image", "lat", "lng", "when_taken"});
        while (q.next()) {
            const auto it = byId.constFind(intOf(c.value(q, "work_id")));
            if (it == byId.constEnd())
                continue;
            auto photo = std::make_shared<valueObjects::SynchReturnImageVO>();
            photo->setPhoto(bytesOf(c.value(q, "image")));
            photo->setLat(positionTextOf(c.value(q, "lat")));
            photo->setLng(positionTextOf(c.value(q, "lng")));
            photo->setPhotoTime(numberOrZeroOf(c.value(q, "when_taken")));
            jobs[*it].photos->addItem(amf::Value(photo));
        }
    }
    if (!reportOnly) {
        QSqlQuery q = prepare(QStringLiteral("SELECT * from work_notes") + ofJobs);
        bindAll(q);
        run(q, QStringLiteral("reading job notes"));
        const Columns c(q, {"work_id", "note_type", "note"});
        while (q.next()) {
            const auto it = byId.constFind(intOf(c.value(q, "work_id")));
            if (it == byId.constEnd())
                continue;
            auto note = std::make_shared<valueObjects::SynchReturnTextVO>();
            note->setNoteType(intOf(c.value(q, "note_type")));
            note->setNote(textOf(c.value(q, "note")));
            jobs[*it].notes->addItem(amf::Value(note));
        }
    }
    tx.commit();
    return jobs;
}

std::shared_ptr<HmheadVO> LocalDB::retrieveDocument(qint32 workId)
{
    auto jobs = loadJobs(QStringLiteral("id = :workId and deleted = 0"), {{QStringLiteral(":workId"), workId}});
    return jobs.empty() ? nullptr : jobs.front().job;
}

std::shared_ptr<amf::ArrayCollection> LocalDB::jobList(qint32 status, bool withDescription, Read read)
{
    // What the office has taken or had is written first where the disk
    // allows, so the lists show what the counts count.
    settlePending();
    auto list = amf::ArrayCollection::make();
    // The set-aside jobs at the lists' office are listed whichever name
    // they are kept for: the download asks that office about each of them.
    // Another office's queue entries are none of this one's business.
    QString where = QStringLiteral("status = :status and deleted = 0 and ");
    if (status == SetAside)
        where += sameOffice();
    else
        where += currentOwner();
    // A job the office has taken unrecorded is sent: on no list.
    if (status == Parked)
        where += QStringLiteral(" and not ") + QLatin1String(IsSentUnrecorded);
    for (auto &lj : loadJobs(where, {{QStringLiteral(":status"), status}}, read)) {
        auto item = std::make_shared<JobListItem>();
        item->workdoc = lj.job;
        item->workid = lj.workId;
        if (withDescription) {
            item->docDescription = Utils::documentTypeName(quint32(lj.docType));
            item->hasDocDescription = true;
        }
        list->addItem(amf::Value(item));
    }
    return list;
}

std::shared_ptr<amf::ArrayCollection> LocalDB::toDoList() { return jobList(ToDo, true); }
std::shared_ptr<amf::ArrayCollection> LocalDB::toDoHeads() { return jobList(ToDo, true, Read::Heads); }
std::shared_ptr<amf::ArrayCollection> LocalDB::setAsideHeads() { return jobList(SetAside, true, Read::Heads); }
std::shared_ptr<amf::ArrayCollection> LocalDB::toSyncList() { return jobList(Parked, false); }
std::shared_ptr<amf::ArrayCollection> LocalDB::toSyncHeads() { return jobList(Parked, false, Read::Heads); }
std::shared_ptr<amf::ArrayCollection> LocalDB::toReturnList() { return jobList(ToReturn, false); }

LocalDB::JobKey LocalDB::keyOf(const HmheadVO &job)
{
    return JobKey{job.queueId(), job.db(), job.hmheadId()};
}

// ---------------------------------------------------------------- storing

LocalDB::StoreOutcome LocalDB::heldAs(qint32 queueId, qint32 headid, qint32 db)
{
    // Only the current owner's copies count: a copy kept for another name
    // or office (set aside, a refused parked job, a return, a finished job)
    // is not held for the device as it is named now, and the office giving
    // the job to this owner under a new entry gives it afresh. A copy held
    // under another entry of this office makes the new entry none the
    // device takes: no device would ever sign it.
    StatementUse q(*this, QStringLiteral("SELECT count(*), coalesce(sum(queueid = :queueid), 0) from work where hmheadid = :headid "
                                         "and deleted = 0 and db = :db and status <> 10 and ") + currentOwner());
    q->bindValue(QStringLiteral(":queueid"), queueId);
    q->bindValue(QStringLiteral(":headid"), headid);
    q->bindValue(QStringLiteral(":db"), db);
    run(*q, QStringLiteral("looking up a job"));
    if (!q->next() || q->value(0).toInt() == 0)
        return StoreOutcome::Stored;
    return q->value(1).toInt() > 0 ? StoreOutcome::Held : StoreOutcome::HeldUnderAnotherEntry;
}

void LocalDB::dropSetAsideCopies(qint32 headid, qint32 db)
{
    // The office has withdrawn the entry the copy was set aside under and
    // queued the job for this name: the copy, never signed, gives way to
    // the job as the office sends it now, so the device holds it once.
    StatementUse q(*this, QStringLiteral("UPDATE work set deleted = 1 where hmheadid = :headid and db = :db and status = 10 "
                                         "and deleted = 0 and id not in (SELECT work_id from work_signed) and ") + sameOffice());
    q->bindValue(QStringLiteral(":headid"), headid);
    q->bindValue(QStringLiteral(":db"), db);
    run(*q, QStringLiteral("replacing a set-aside job"));
    if (q->numRowsAffected() > 0)
        purgeDeletedRows();
}

void LocalDB::inTransaction(const std::function<void()> &work)
{
    Transaction tx(*this);
    work();
    tx.commit();
}

bool LocalDB::documentExists(const std::shared_ptr<HmheadVO> &job)
{
    if (!job)
        throw LocalDBError("LocalDB: documentExists without a job");
    return heldAs(job->queueId(), job->hmheadId(), job->db()) != StoreOutcome::Stored;
}

bool LocalDB::storeDocument(const std::shared_ptr<HmheadVO> &job)
{
    return tryStoreDocument(job) == StoreOutcome::Stored;
}

LocalDB::StoreOutcome LocalDB::tryStoreDocument(const std::shared_ptr<HmheadVO> &job)
{
    if (!job)
        throw LocalDBError("LocalDB: storeDocument without a job");
    Transaction tx(*this);
    if (const StoreOutcome held = heldAs(job->queueId(), job->hmheadId(), job->db()); held != StoreOutcome::Stored) {
        tx.commit();
        return held;
    }
    dropSetAsideCopies(job->hmheadId(), job->db());

    // The lines, each object once: a line the answer lists again by
    // reference is one line, stored once.
    std::vector<std::shared_ptr<HmdetailVO>> lines;
    JobFootprint footprint;
    footprint.record();
    for (const QString &t : {job->custAccount(), job->documentRef(), job->lat(), job->lng(), job->contactName(),
                             job->contactPhone(), job->contactEmail(), job->custName(), job->custAdd1(), job->custAdd2(),
                             job->custAdd3(), job->custAdd4(), job->siteName(), job->sitePhone(), job->fileName()})
        footprint.text(t);
    footprint.bytes(job->pdf());
    footprint.bytes(job->signature());
    if (const auto details = job->details()) {
        QSet<const HmdetailVO *> seen;
        lines.reserve(size_t(details->length()));
        for (int i = 0; i < details->length(); ++i) {
            auto line = details->getItemAt(i).objectAs<HmdetailVO>();
            if (!line)
                throw LocalDBError(QStringLiteral("LocalDB: line %1 of job %2 is not a plant line").arg(i).arg(job->hmheadId()).toStdString());
            if (seen.contains(line.get()))
                continue;
            seen.insert(line.get());
            footprint.record();
            for (const QString &t : {line->pdesc(), line->reg(), line->qty(), line->plantCode(), line->serialNo(), line->plantType()})
                footprint.text(t);
            lines.push_back(std::move(line));
        }
    }
    if (!footprint.bounded()) {
        qWarning().noquote() << QStringLiteral("LocalDB: job %1 on db %2 not stored: its rows would take %3 bytes, its answer carried about %4")
                                    .arg(job->hmheadId())
                                    .arg(job->db())
                                    .arg(footprint.written())
                                    .arg(footprint.received());
        tx.commit();
        return StoreOutcome::Refused;
    }

    const qint64 workId = rawInsert(m_insertJob,
        "INSERT into work values (:id, :queueid, :siteid, :headid, :depot, :cust, :docType, :docRef, :whenn, :lat, :lng, :image, :status, :newContact, :contactName, :contactPhone, :contactEmail, :name, :add1, :add2, :add3, :add4, :sitename, :sitephone, :signature, :filename, :deleted, :db)")
        .run({QVariant(), job->queueId(), job->siteId(), job->hmheadId(), job->custDepot(), textParam(job->custAccount()),
              job->docType(), textParam(job->documentRef()), QDateTime::currentMSecsSinceEpoch(), positionParam(job->lat()),
              positionParam(job->lng()), bytesParam(job->pdf()), qint32(ToDo), job->newContactCaptured() ? 1 : 0,
              textParam(job->contactName()), textParam(job->contactPhone()), textParam(job->contactEmail()),
              textParam(job->custName()), textParam(job->custAdd1()), textParam(job->custAdd2()), textParam(job->custAdd3()),
              textParam(job->custAdd4()), textParam(job->siteName()), textParam(job->sitePhone()),
              bytesParam(job->signature()), textParam(job->fileName()), 0, job->db()},
             QStringLiteral("storing a job"));

    rawInsert(m_insertSite, "INSERT into work_site values (:workId, :lat, :lng)")
        .run({workId, positionParam(job->lat()), positionParam(job->lng())}, QStringLiteral("storing a job's site position"));
    // The job is the lists owner's; stored while none is recorded, it is
    // the first one's.
    rawInsert(m_insertOwner, "INSERT into job_owner (work_id, device_name, office) SELECT :workId, device_name, office from work_lists_owner")
        .run({workId}, QStringLiteral("storing a job's owner"));

    if (!lines.empty()) {
        RawInsert &insertLine = rawInsert(m_insertLine,
            "INSERT into work_detail values (:id, :workId, :hmdetailId, :pdesc, :reg, :qty, :plantCode, :serialNumber, :contract, :singlesId, :chdetailId, :pdescId, :plantType)");
        for (const auto &line : lines)
            insertLine.run({QVariant(), workId, line->hmdetailId(), textParam(line->pdesc()), textParam(line->reg()),
                            quantityParam(line->qty()), textParam(line->plantCode()), textParam(line->serialNo()),
                            line->contract(), line->singlesId(), line->chdetailId(), line->pdescId(),
                            textParam(line->plantType())},
                           QStringLiteral("storing a job line"));
    }
    tx.commit();
    return StoreOutcome::Stored;
}

std::optional<LocalDB::Position> LocalDB::sitePosition(qint32 workId)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT work_site.lat, work_site.lng from work_site join work on work.id = work_site.work_id "
                                         "where work_site.work_id = :workId and work.deleted = 0"));
    q.bindValue(QStringLiteral(":workId"), workId);
    run(q, QStringLiteral("reading a job's site position"));
    if (!q.next())
        return std::nullopt;
    return Position{positionTextOf(q.value(0)), positionTextOf(q.value(1))};
}

// ---------------------------------------------------------------- captures

void LocalDB::addPhoto(qint32 workId, const QByteArray &photo, double lat, double lng, double time)
{
    QSqlQuery q = prepare(QStringLiteral("INSERT into work_images values (:id, :workId, :image, :lat, :lng, :time)"));
    q.bindValue(QStringLiteral(":id"), QVariant());
    q.bindValue(QStringLiteral(":workId"), workId);
    q.bindValue(QStringLiteral(":image"), bytesParam(photo));
    q.bindValue(QStringLiteral(":lat"), positionParam(lat));
    q.bindValue(QStringLiteral(":lng"), positionParam(lng));
    q.bindValue(QStringLiteral(":time"), numberParam(time));
    run(q, QStringLiteral("storing a photo"));
}

void LocalDB::addNote(qint32 workId, qint32 noteType, const QString &note)
{
    QSqlQuery q = prepare(QStringLiteral("INSERT into work_notes values (:id, :workId, :noteType, :note)"));
    q.bindValue(QStringLiteral(":id"), QVariant());
    q.bindValue(QStringLiteral(":workId"), workId);
    q.bindValue(QStringLiteral(":noteType"), noteType);
    q.bindValue(QStringLiteral(":note"), textParam(note));
    run(q, QStringLiteral("storing a note"));
}

QString LocalDB::getNote(qint32 workId, qint32 noteType)
{
    QSqlQuery q(m_conn.db);
    q.setForwardOnly(true);
    bool ok = q.prepare(QStringLiteral("SELECT note from work_notes where work_id = :workId and note_type = :noteType"));
    if (ok) {
        q.bindValue(QStringLiteral(":workId"), workId);
        q.bindValue(QStringLiteral(":noteType"), noteType);
        ok = q.exec();
    }
    if (!ok) {
        const QSqlError e = q.lastError();
        qDebug().noquote() << "SELECT error:" << e.text();
        qDebug().noquote() << "error.message:" << e.databaseText();
        qDebug().noquote() << "error.details:" << e.driverText();
        // An unreadable note is not an empty one: a caller that took it for
        // empty would save the blank over the stored note.
        throw LocalDBError(QStringLiteral("LocalDB: reading a note failed: %1").arg(databaseWords(e)).toStdString());
    }
    if (!q.next())
        return QStringLiteral("");
    const QString note = textOf(q.value(0));
    return note.isNull() ? QStringLiteral("") : note;
}

void LocalDB::deletePreviousNote(qint32 workId, qint32 noteType)
{
    QSqlQuery q = prepare(QStringLiteral("DELETE from work_notes where work_id = :workId and note_type = :noteType"));
    q.bindValue(QStringLiteral(":workId"), workId);
    q.bindValue(QStringLiteral(":noteType"), noteType);
    run(q, QStringLiteral("deleting a note"));
}

void LocalDB::replaceNote(qint32 workId, qint32 noteType, const QString &note)
{
    Transaction tx(*this);
    deletePreviousNote(workId, noteType);
    addNote(workId, noteType, note);
    tx.commit();
}

void LocalDB::updateSite(qint32 id, const QString &site)
{
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set sitename = :site where id = :id"));
    q.bindValue(QStringLiteral(":site"), textParam(site));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("updating the site"));
}

void LocalDB::updateContact(qint32 id, const QString &contact)
{
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set contact_name = :contact where id = :id"));
    q.bindValue(QStringLiteral(":contact"), textParam(contact));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("updating the contact"));
}

void LocalDB::updateSiteAndContact(qint32 id, const std::optional<QString> &site, const QString &contact)
{
    Transaction tx(*this);
    if (site)
        updateSite(id, *site);
    updateContact(id, contact);
    tx.commit();
}

void LocalDB::updateSignature(qint32 id, const QByteArray &sig, double time, double lat, double lng)
{
    writeSignature(id, sig, time, positionParam(lat), positionParam(lng));
}

void LocalDB::updateSignature(qint32 id, const QByteArray &sig, double time, const QString &lat, const QString &lng)
{
    writeSignature(id, sig, time, positionParam(lat), positionParam(lng));
}

void LocalDB::writeSignature(qint32 id, const QByteArray &sig, double time, const QVariant &lat, const QVariant &lng)
{
    Transaction tx(*this);
    // What the job held before its first signing, for a signing withdrawn.
    QSqlQuery before = prepare(QStringLiteral("INSERT OR IGNORE into work_before_signing (work_id, signature, when_downloaded, lat, lng) "
                                              "SELECT id, signature, when_downloaded, lat, lng from work where id = :id and ")
                               + QLatin1String(IsUnsignedToDo));
    before.bindValue(QStringLiteral(":id"), id);
    run(before, QStringLiteral("storing the signature"));
    before.finish();
    // Only on a job the device still holds: a signature written into a row
    // the office has taken back would be said stored and never reach it, so
    // the driver hears at OK, with the customer still there.
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set signature = :sig, when_downloaded = :tim, lat = :lat, lng = :lng "
                                         "where id = :id and deleted = 0"));
    q.bindValue(QStringLiteral(":sig"), bytesParam(sig));
    q.bindValue(QStringLiteral(":tim"), numberParam(time));
    q.bindValue(QStringLiteral(":lat"), lat);
    q.bindValue(QStringLiteral(":lng"), lng);
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("storing the signature"));
    if (q.numRowsAffected() < 1)
        throw LocalDBError("the office has taken this job back, so it is no longer on this device; call the office");
    q.finish();
    QSqlQuery mark = prepare(QStringLiteral("INSERT OR IGNORE into work_signed (work_id) SELECT id from work where id = :id"));
    mark.bindValue(QStringLiteral(":id"), id);
    run(mark, QStringLiteral("storing the signature"));
    tx.commit();
}

void LocalDB::markNewContactCaptured(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set new_contact = 1 where id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("marking the new contact"));
}

void LocalDB::updateSingleDetails(const std::shared_ptr<HmdetailVO> &line)
{
    if (!line)
        throw LocalDBError("LocalDB: updateSingleDetails without a line");
    QSqlQuery q = prepare(QStringLiteral("UPDATE work_detail set reg = :reg, singles_id = :singlesId, serialNumber = :serialNo where id = :id"));
    q.bindValue(QStringLiteral(":reg"), textParam(line->reg()));
    q.bindValue(QStringLiteral(":singlesId"), line->singlesId());
    q.bindValue(QStringLiteral(":serialNo"), textParam(line->serialNo()));
    q.bindValue(QStringLiteral(":id"), line->id());
    run(q, QStringLiteral("storing the picked item"));
}

// ---------------------------------------------------------------- returns report

std::shared_ptr<valueObjects::OffloadVO> LocalDB::returnsList(const QString &deviceName, QList<JobRef> *reported,
                                                              const QList<JobRef> &leaveOut)
{
    // A collection the office has taken goes into the report once its
    // status is written: only a job to return is completed by the answer.
    settlePending();
    // The returns of a name the device had before are that name's to report.
    const auto jobs = loadJobs(QStringLiteral("status = :status and deleted = 0 and ") + currentOwner(),
                               {{QStringLiteral(":status"), qint32(ToReturn)}}, Read::Report);

    auto offload = std::make_shared<valueObjects::OffloadVO>();
    auto queueIds = amf::ArrayCollection::make();
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral("Mobile Returns For Device: ") + nullText(deviceName) + crlf;
    text += QString(36, QLatin1Char('=')) + crlf;
    if (reported)
        reported->clear();

    for (const LoadedJob &lj : jobs) {
        if (leaveOut.contains(JobRef{lj.workId, keyOf(*lj.job)}))
            continue;
        auto qid = std::make_shared<valueObjects::QueueIdVO>();
        qid->setId(lj.job->queueId());
        qid->setDb(lj.job->db());
        queueIds->addItem(amf::Value(qid));
        if (reported)
            reported->append(JobRef{lj.workId, keyOf(*lj.job)});

        text += crlf;
        text += QStringLiteral("Customer: ") + nullText(lj.job->custName()) + QStringLiteral(" (") + nullText(lj.job->custAccount())
              + QStringLiteral(")") + QStringLiteral(" Site: ") + nullText(lj.job->siteName()) + crlf;
        for (int i = 0; i < lj.details->length(); ++i) {
            const auto line = lj.details->getItemAt(i).objectAs<HmdetailVO>();
            text += crlf + QLatin1Char('\t') + nullText(line->qty()) + QStringLiteral(" x ") + nullText(line->pdesc()) + QStringLiteral(" ")
                  + QStringLiteral("(") + nullText(line->plantCode()) + QStringLiteral(")") + QStringLiteral(" ")
                  + QStringLiteral("Serial No: ") + nullText(line->serialNo()) + QStringLiteral(" ") + QStringLiteral("\t\t\t")
                  + QStringLiteral("Contract No: ") + QString::number(line->contract()) + crlf;
        }
    }
    text += QStringLiteral("\r\n\n") + QString(68, QLatin1Char('=')) + crlf + QStringLiteral("End Of List");

    offload->setQueueIds(amf::Value(queueIds));
    offload->setEmailString(text);
    return offload;
}

// ---------------------------------------------------------------- GPS points

QList<std::shared_ptr<valueObjects::SyncTrackingVO>> LocalDB::get_tracking_data()
{
    // A point taken at another office than the lists' waits for it: no
    // office learns where a van of another office's went, under an id that
    // may name another device there. One taken there before the office gave
    // the device an id waits for the name it was taken under: it takes the
    // id of that name only.
    QSqlQuery q = prepare(QStringLiteral("SELECT tracking.*, tracking_device.device_id from tracking "
                                         "left join tracking_device on tracking_device.tracking_id = tracking.id "
                                         "where tracking_device.office is null or "
                                         "(tracking_device.office is (SELECT office from work_lists_owner) and "
                                         "(tracking_device.device_id <> 0 or tracking_device.device_name is null or "
                                         "tracking_device.device_name is (SELECT device_name from work_lists_owner))) "
                                         "order by tracking.id"));
    run(q, QStringLiteral("reading GPS points"));
    const Columns c(q, {"id", "lat", "lng", "track_timestamp", "device_id"});
    QList<std::shared_ptr<valueObjects::SyncTrackingVO>> points;
    while (q.next()) {
        auto p = std::make_shared<valueObjects::SyncTrackingVO>();
        p->setId(intOf(c.value(q, "id")));
        p->setLat(positionTextOf(c.value(q, "lat")));
        p->setLng(positionTextOf(c.value(q, "lng")));
        p->setTracking_timestamp(numberOf(c.value(q, "track_timestamp")));
        // 0 for a point taken under the device id stored now.
        p->setDevice_id(intOf(c.value(q, "device_id")));
        points.append(std::move(p));
    }
    return points;
}

} // namespace components
