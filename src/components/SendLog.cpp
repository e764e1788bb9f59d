/*
 * Uploads the device's job tables to the office as one log. A send first reads every row of the
 * work and work_detail tables, synchronously, over a private read-only connection and inside one
 * transaction, into a fresh upload object. Only when both tables were read does it make the server
 * call, whose answer arrives later through the event loop. Success and failure alike come out
 * through the finished signal, with a text for the user.
 */
#include "SendLog.h"

#include "LocalConfigDB.h"
#include "LocalDB.h"
#include "SqlValues.h"
#include "amf/ArrayCollection.h"
#include "services/EJBFacade.h"
#include "valueObjects/WorkDetailVO.h"
#include "valueObjects/WorkVO.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cmath>

namespace components {

using namespace sqlvalues;

namespace {

// Number fields of the upload: NULL gives 0 here, as the office expects.
double uploadNumberOf(const QVariant &v)
{
    return v.isNull() ? 0.0 : numberOf(v);
}

// A read-only connection of its own, removed when done.
class ReadOnlyConnection {
public:
    // The counter gives each instance its own connection name, such as wf.sendlog.1 and then
    // wf.sendlog.2. Qt replaces an existing connection when a name is added again, so a shared
    // name would break one still in use.
    explicit ReadOnlyConnection(const QString &path)
    {
        static std::atomic<quint64> counter{0};
        m_name = QStringLiteral("wf.sendlog.%1").arg(++counter);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        // Connect options take effect only when set before open(). With this one SQLite refuses to
        // create a missing file or to write to the job database.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_open = m_db.open();
    }
    ~ReadOnlyConnection()
    {
        m_db.close();
        // The member handle must be let go before removeDatabase, which otherwise finds the
        // connection still in use. For the same reason, queries made on it must be destroyed
        // before this object.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_open = false;
};

} // namespace

SendLog::SendLog(const QString &directory, QObject *parent)
    : QObject(parent)
{
    const QString dir = directory.isEmpty() ? LocalDB::defaultDirectory() : directory;
    m_path = QDir(dir).filePath(QString::fromLatin1(LocalDB::FileName));
    m_facade = new services::EJBFacade(this);
    const LocalConfigDB config(dir);
    config.clearServiceConfig(*m_facade);
    config.configureService(*m_facade);
}

SendLog::~SendLog() = default;

// Queued, so finished is emitted only after send() has returned to the event loop, and a failure
// found at once reaches the caller the same way as a server answer. With this object as context,
// the emission is dropped if it is destroyed first.
void SendLog::report(bool ok, const QString &message)
{
    QMetaObject::invokeMethod(this, [this, ok, message] { emit finished(ok, message); }, Qt::QueuedConnection);
}

void SendLog::send()
{
    m_sendLogVO = std::make_shared<valueObjects::SendLogVO>();
    m_sendLogVO->setWorkVO(amf::Value(amf::ArrayCollection::make()));
    m_sendLogVO->setWorkDetailVO(amf::Value(amf::ArrayCollection::make()));

    QString error;
    if (!populate(&error)) {
        report(false, error);
        return;
    }

    remoting::PendingCall *call = m_facade->sendLog(m_sendLogVO);
    connect(call, &remoting::PendingCall::result, this, [this](const amf::Value &answer) {
        // Only a boolean true counts as accepted; a null or a number 1 is reported as a refusal.
        if (answer.isBool() && answer.boolValue())
            emit finished(true, tr("The log was sent."));
        else
            emit finished(false, tr("The server did not accept the log."));
    });
    connect(call, &remoting::PendingCall::fault, this, [this](const remoting::Fault &fault) {
        emit finished(false, tr("The log could not be sent: %1").arg(fault.toString()));
    });
}

// Fills the collections that send() put into m_sendLogVO. On false, *error holds the text to show
// and the collections may be partly filled, so the object must not be sent. Empty tables are no
// error: the result is true with empty collections.
bool SendLog::populate(QString *error)
{
    if (!QFileInfo(m_path).isFile()) {
        *error = tr("There is no job database to send (%1).").arg(m_path);
        return false;
    }
    ReadOnlyConnection conn(m_path);
    if (!conn.isOpen()) {
        *error = tr("The job database cannot be opened: %1").arg(conn.db().lastError().text());
        return false;
    }
    const auto fail = [&](const QSqlQuery &q) {
        *error = tr("The job tables cannot be read: %1").arg(q.lastError().text());
        return false;
    };

    // Both tables from one snapshot.
    QSqlQuery begin(conn.db());
    // Without the transaction each SELECT would see its own state, and a job stored between the
    // two could send its details without its work row.
    if (!begin.exec(QStringLiteral("BEGIN")))
        return fail(begin);
    // Ends the transaction on every return path. Declared after conn, it is destroyed before the
    // connection closes; the table queries, in inner blocks, are already gone by then.
    struct EndRead {
        QSqlDatabase &db;
        ~EndRead() { QSqlQuery(db).exec(QStringLiteral("COMMIT")); }
    } endRead{conn.db()};

    const auto works = m_sendLogVO->workVO();
    {
        QSqlQuery q(conn.db());
        q.setForwardOnly(true);
        // No WHERE clause: rows go up whatever their status or deleted value.
        if (!q.exec(QStringLiteral("SELECT * from work ")))
            return fail(q);
        const Columns c(q, {"id", "queueid", "depot", "cust", "doc_type", "doc_ref", "contact_name", "contact_phone",
                            "contact_email", "name", "add1", "add2", "add3", "add4", "sitename", "sitephone",
                            "deleted", "filename", "lat", "lng", "status", "siteid"});
        while (q.next()) {
            auto w = std::make_shared<valueObjects::WorkVO>();
            w->setId(intOf(c.value(q, "id")));
            w->setQueueId(intOf(c.value(q, "queueid")));
            w->setDepot(intOf(c.value(q, "depot")));
            w->setCust(textOf(c.value(q, "cust")));
            w->setDocType(intOf(c.value(q, "doc_type")));
            w->setDocRef(textOf(c.value(q, "doc_ref")));
            w->setContactName(textOf(c.value(q, "contact_name")));
            w->setContactPhone(textOf(c.value(q, "contact_phone")));
            w->setContactEmail(textOf(c.value(q, "contact_email")));
            w->setName(textOf(c.value(q, "name")));
            w->setAdd1(textOf(c.value(q, "add1")));
            w->setAdd2(textOf(c.value(q, "add2")));
            w->setAdd3(textOf(c.value(q, "add3")));
            w->setAdd4(textOf(c.value(q, "add4")));
            w->setSiteName(textOf(c.value(q, "sitename")));
            w->setSitePhone(textOf(c.value(q, "sitephone")));
            w->setDeleted(textOf(c.value(q, "deleted")));
            w->setFilename(textOf(c.value(q, "filename")));
            // A job with no position stored goes up as 0, 0.
            w->setLat(uploadNumberOf(c.value(q, "lat")));
            w->setLng(uploadNumberOf(c.value(q, "lng")));
            w->setStatus(intOf(c.value(q, "status")));
            w->setSiteId(intOf(c.value(q, "siteid")));
            works->addItem(amf::Value(w));
        }
    }

    const auto details = m_sendLogVO->workDetailVO();
    {
        QSqlQuery q(conn.db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT * from work_detail ")))
            return fail(q);
        const Columns c(q, {"id", "work_id", "hmdetail_id", "pdesc_id", "pdesc", "reg", "qty", "plantCode",
                            "serialNumber", "contract", "singles_id", "chdetail_id", "plant_type"});
        // Details go up as a flat list, with work_id as stored and not checked against the work
        // rows read above.
        while (q.next()) {
            auto d = std::make_shared<valueObjects::WorkDetailVO>();
            d->setId(intOf(c.value(q, "id")));
            d->setWorkId(intOf(c.value(q, "work_id")));
            d->setHmdetailId(intOf(c.value(q, "hmdetail_id")));
            d->setPdescId(intOf(c.value(q, "pdesc_id")));
            d->setPdesc(textOf(c.value(q, "pdesc")));
            d->setReg(textOf(c.value(q, "reg")));
            d->setQty(intOf(c.value(q, "qty")));
            d->setPlantCode(textOf(c.value(q, "plantCode")));
            d->setSerialNumber(textOf(c.value(q, "serialNumber")));
            d->setContract(intOf(c.value(q, "contract")));
            d->setSinglesId(intOf(c.value(q, "singles_id")));
            d->setChdetailId(intOf(c.value(q, "chdetail_id")));
            d->setPlantType(textOf(c.value(q, "plant_type")));
            details->addItem(amf::Value(d));
        }
    }
    return true;
}

} // namespace components
