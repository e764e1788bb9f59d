// LocalDB's connection, table layout, layout rebuilds, the keeping of jobs
// for their owners and the statements that need no record. The record side
// is in LocalDB.cpp, the counts and status moves in LocalDBStates.cpp.

#include "LocalDB.h"
#include "LocalDB_p.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVariant>
#include <QtDebug>

#include <atomic>
#include <cmath>

namespace components {

namespace {

// The five tables, exactly as the app has always created them (the spacing
// is theirs; a file made by an older build must compare equal).
const char *const CreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS work (id INTEGER PRIMARY KEY, queueid INTEGER, siteid INTEGER, hmheadid INTEGER, depot INTEGER, cust TEXT, doc_type INTEGER, doc_ref TEXT, when_downloaded INTEGER, lat REAL, lng REAL, image BLOB, status INTEGER, new_contact INTEGER, contact_name TEXT, contact_phone TEXT, contact_email text, name  TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, sitename TEXT, sitephone TEXT, signature BLOB, filename TEXT, deleted INTEGER,db INTEGER)",
    "CREATE TABLE IF NOT EXISTS work_detail (id INTEGER PRIMARY KEY, work_id INTEGER ,hmdetail_id INTEGER, pdesc TEXT, reg TEXT, qty INTEGER, plantCode TEXT, serialNumber TEXT, contract INTEGER, singles_id INTEGER, chdetail_id INTEGER, pdesc_id INTEGER, plant_type TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )",
    "CREATE TABLE IF NOT EXISTS work_images (id INTEGER PRIMARY KEY, work_id INTEGER, image BLOB, lat REAL, lng REAL, when_taken INTEGER, FOREIGN KEY (work_id) REFERENCES work(id) )",
    "CREATE TABLE IF NOT EXISTS work_notes (id INTEGER PRIMARY KEY, work_id INTEGER, note_type INTEGER, note BLOB, FOREIGN KEY (work_id) REFERENCES work(id) )",
    "CREATE TABLE IF NOT EXISTS tracking (id INTEGER PRIMARY KEY, lat REAL, lng REAL, track_timestamp INTEGER)",
};

// Where each job's site is, as downloaded. The job's own lat and lng become
// the signing position when it is signed, which is what the server is sent,
// while the map link shows the site. A table of its own, so the five above
// keep the layout every build of the app reads and writes.
const char *const SitePositionTable = "work_site";
const char *const SitePositionStatement =
    "CREATE TABLE IF NOT EXISTS work_site (work_id INTEGER PRIMARY KEY, lat REAL, lng REAL, FOREIGN KEY (work_id) REFERENCES work(id) )";

// Whose each job is: the device name and the office it was downloaded
// under, for every job row, finished ones too. A job stays its owner's
// through every change (no list of another owner shows it, sends it, reports
// it or counts it as held) and comes back when that owner is the device's
// again. A row is written with the job; a job stored while no owner was
// recorded has none until the first owner recorded takes it. Beside the
// five tables, for the reason work_site is.
const char *const OwnerTable = "job_owner";
const char *const OwnerStatement =
    "CREATE TABLE IF NOT EXISTS job_owner (work_id INTEGER PRIMARY KEY, device_name TEXT NOT NULL, office TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )";
// The layout before every job had its owner: only the jobs kept for another
// owner had a row, and a job without one was the lists'.
const char *const KeptOwnerTable = "work_owner";
const char *const KeptOwnerStatement =
    "CREATE TABLE IF NOT EXISTS work_owner (work_id INTEGER PRIMARY KEY, device_name TEXT NOT NULL, FOREIGN KEY (work_id) REFERENCES work(id) )";

// Whose the lists are: the one row names the device and the office whose
// jobs the lists, counts and look-ups show. A change of name or office
// writes it with the keeping of the jobs, in one transaction, so a stored
// identity that differs from it after a crash shows a change to finish.
const char *const ListsOwnerStatement = "CREATE TABLE IF NOT EXISTS work_lists_owner (device_name TEXT, office TEXT)";

// The parked jobs the office has taken whose sent status could not be
// written (a full disk): they are not sent again, and the status is written
// once the disk allows.
// Gives the jobs stored while no owner was recorded to one owner (:name,
// :office): the keeping of a change and the recording of the lists' owner
// both hand them over, and must agree on which jobs those are.
const char *const ClaimUnowned =
    "INSERT into job_owner (work_id, device_name, office) SELECT id, :name, :office from work "
    "where id not in (SELECT work_id from job_owner)";

const char *const SentStatement =
    "CREATE TABLE IF NOT EXISTS work_sent (work_id INTEGER PRIMARY KEY, status INTEGER NOT NULL, FOREIGN KEY (work_id) REFERENCES work(id) )";

// The device id a GPS point was taken under, when it is not the current
// one: points taken before a change of name go to the office under the id
// they were taken with.
const char *const PointDeviceStatement =
    "CREATE TABLE IF NOT EXISTS tracking_device (tracking_id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL, office TEXT)";

// The jobs a customer has signed on this device. A job the office sends may
// carry a signature of its own, so the signature column cannot tell them
// apart; a signed job still to do is a signing in progress, which nothing
// removes or sets aside.
const char *const SignedTable = "work_signed";
const char *const SignedStatement =
    "CREATE TABLE IF NOT EXISTS work_signed (work_id INTEGER PRIMARY KEY, FOREIGN KEY (work_id) REFERENCES work(id) )";

// What a job held before a signing wrote over it: the office's own signature
// (or none), the time and the site position. A signing the driver backs out
// of gives them back, so the job is to do as it was downloaded.
const char *const BeforeSigningStatement =
    "CREATE TABLE IF NOT EXISTS work_before_signing (work_id INTEGER PRIMARY KEY, signature BLOB, when_downloaded INTEGER, lat REAL, lng REAL, FOREIGN KEY (work_id) REFERENCES work(id) )";

// Look-ups by job: without them every rebuild of one job scans the whole of
// work_detail, work_images and work_notes, and every store scans work. They
// hold no data; a rebuild drops them with their table and init makes them
// again.
const char *const IndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS work_by_hmheadid ON work (hmheadid)",
    "CREATE INDEX IF NOT EXISTS work_by_status ON work (status, deleted)",
    "CREATE INDEX IF NOT EXISTS work_detail_by_work ON work_detail (work_id)",
    "CREATE INDEX IF NOT EXISTS work_images_by_work ON work_images (work_id)",
    "CREATE INDEX IF NOT EXISTS work_notes_by_work ON work_notes (work_id)",
};

LocalDB::MigrationStepHook &migrationHook()
{
    static LocalDB::MigrationStepHook hook;
    return hook;
}

QString connectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("wf.localdb.%1").arg(++counter);
}

} // namespace

LocalDB::Connection::~Connection()
{
    if (db.isValid())
        db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

QString LocalDB::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

LocalDB::LocalDB(const QString &directory)
{
    const QString dir = directory.isEmpty() ? defaultDirectory() : directory;
    if (dir.isEmpty())
        throw LocalDBError("LocalDB: no private data directory");
    if (!QDir().mkpath(dir))
        throw LocalDBError(QStringLiteral("LocalDB: cannot create directory %1").arg(dir).toStdString());
    m_path = QDir(dir).filePath(QString::fromLatin1(FileName));

    const bool isNew = !QFileInfo::exists(m_path);
    m_conn.name = connectionName();
    m_conn.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn.name);
    m_conn.db.setDatabaseName(m_path);
    m_conn.db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!m_conn.db.open())
        throw LocalDBError(QStringLiteral("LocalDB: cannot open %1: %2").arg(m_path, databaseWords(m_conn.db.lastError())).toStdString());
    if (isNew)
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);

    // Takes effect only on a new, empty file.
    exec(QStringLiteral("PRAGMA page_size = 1024"));
    // A write-ahead log lets each job's transaction commit with a single
    // flush, and FULL makes that flush happen before the commit returns: a
    // signature that was saved stays saved through a power cut.
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    // Deleted jobs and scrubbed tables are overwritten, not left readable in
    // free pages of the file.
    exec(QStringLiteral("PRAGMA secure_delete = ON"));
    // Pages are read through a memory map, not a system call each: a long
    // job list walks every job's row, and past the few hundred rows the
    // connection's page cache holds, each page would be read from the file
    // again on every load.
    exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    init();
    // A job the office took, or a return it had, in an earlier run whose
    // state could not be written then is written as soon as the file opens
    // with room for it.
    settlePending();
}

LocalDB::~LocalDB() = default;

void LocalDB::setMigrationStepHook(MigrationStepHook hook)
{
    migrationHook() = std::move(hook);
}

QSqlQuery LocalDB::prepare(const QString &sql)
{
    QSqlQuery q(m_conn.db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw LocalDBError(QStringLiteral("LocalDB: cannot prepare \"%1\": %2").arg(sql, databaseWords(q.lastError())).toStdString());
    return q;
}

QSqlQuery &LocalDB::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(sql, prepare(sql)).first;
    return it->second;
}

LocalDB::RawInsert &LocalDB::rawInsert(std::unique_ptr<RawInsert> &slot, const char *sql)
{
    if (!slot)
        slot = std::make_unique<RawInsert>(*this, sql);
    return *slot;
}

namespace {
sqlite3 *sqliteOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
}
} // namespace

bool LocalDB::transactionOpen()
{
    sqlite3 *connection = sqliteOf(m_conn.db);
    return !connection || sqlite3_get_autocommit(connection) == 0;
}

LocalDB::RawInsert::RawInsert(LocalDB &db, const char *sql)
{
    sqlite3 *connection = sqliteOf(db.m_conn.db);
    if (!connection)
        throw LocalDBError("LocalDB: the job database has no SQLite connection");
    if (sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(connection));
        sqlite3_finalize(m_stmt);
        throw LocalDBError(QStringLiteral("LocalDB: cannot prepare \"%1\": %2").arg(QLatin1String(sql), why).toStdString());
    }
}

LocalDB::RawInsert::~RawInsert()
{
    sqlite3_finalize(m_stmt);
}

namespace {

// As the Qt driver binds a value: a null text or byte array is NULL, text
// goes as UTF-16, whole numbers as integers.
int bindAsQtDoes(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    if (v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.userType()) {
    case QMetaType::QByteArray: {
        const auto *bytes = static_cast<const QByteArray *>(v.constData());
        if (bytes->isNull())
            return sqlite3_bind_null(stmt, index);
        return sqlite3_bind_blob(stmt, index, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, v.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::QString: {
        const auto *text = static_cast<const QString *>(v.constData());
        if (text->isNull())
            return sqlite3_bind_null(stmt, index);
        return sqlite3_bind_text16(stmt, index, text->utf16(), int(text->size() * sizeof(QChar)), SQLITE_STATIC);
    }
    default: {
        const QString text = v.toString();
        return sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

} // namespace

qint64 LocalDB::RawInsert::run(std::initializer_list<QVariant> values, const QString &what)
{
    // Reset on every way out: a statement left mid-step would hold its
    // write open and its bound values past their lifetime.
    struct Reset {
        sqlite3_stmt *stmt;
        ~Reset()
        {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } reset{m_stmt};
    sqlite3 *connection = sqlite3_db_handle(m_stmt);
    if (int(values.size()) != sqlite3_bind_parameter_count(m_stmt))
        throw LocalDBError(QStringLiteral("LocalDB: %1 failed: %2 values for %3 placeholders")
                               .arg(what)
                               .arg(values.size())
                               .arg(sqlite3_bind_parameter_count(m_stmt))
                               .toStdString());
    int index = 1;
    for (const QVariant &v : values) {
        if (bindAsQtDoes(m_stmt, index++, v) != SQLITE_OK)
            throw LocalDBError(QStringLiteral("LocalDB: %1 failed: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(connection))).toStdString());
    }
    if (sqlite3_step(m_stmt) != SQLITE_DONE)
        throw LocalDBError(QStringLiteral("LocalDB: %1 failed: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(connection))).toStdString());
    return sqlite3_last_insert_rowid(connection);
}

void LocalDB::run(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw LocalDBError(QStringLiteral("LocalDB: %1 failed: %2").arg(what, databaseWords(query.lastError())).toStdString());
}

void LocalDB::exec(const QString &sql)
{
    QSqlQuery q(m_conn.db);
    if (!q.exec(sql))
        throw LocalDBError(QStringLiteral("LocalDB: \"%1\" failed: %2").arg(sql, databaseWords(q.lastError())).toStdString());
}

// ---------------------------------------------------------------- layout

// (name, declared type) of each column, in order; empty when no such table.
QList<std::pair<QString, QString>> LocalDB::tableColumns(const QString &table)
{
    // PRAGMA takes no bound table name; only our own fixed names reach here.
    QSqlQuery q(m_conn.db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        throw LocalDBError(QStringLiteral("LocalDB: reading the layout of %1 failed: %2").arg(table, databaseWords(q.lastError())).toStdString());
    QList<std::pair<QString, QString>> cols;
    const QSqlRecord rec = q.record();
    const int nameCol = rec.indexOf(QStringLiteral("name"));
    const int typeCol = rec.indexOf(QStringLiteral("type"));
    while (q.next())
        cols.append({q.value(nameCol).toString(), q.value(typeCol).toString()});
    return cols;
}

static bool hasColumn(const QList<std::pair<QString, QString>> &cols, const QString &name)
{
    for (const auto &c : cols) {
        if (c.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool LocalDB::changeToWorkNotesNeeded()
{
    return !hasColumn(tableColumns(QStringLiteral("work_notes")), QStringLiteral("note_type"));
}

bool LocalDB::changeToWorkNeeded()
{
    return !hasColumn(tableColumns(QStringLiteral("work")), QStringLiteral("db"));
}

// The table as first created declares qty INTEGER; quantities may be
// fractional, so the column is rebuilt as REAL once.
bool LocalDB::changeToWorkDetailQtyTypeNeeded()
{
    for (const auto &c : tableColumns(QStringLiteral("work_detail"))) {
        if (c.first.compare(QLatin1String("qty"), Qt::CaseInsensitive) == 0)
            return c.second.trimmed().compare(QLatin1String("REAL"), Qt::CaseInsensitive) != 0;
    }
    return false;
}

void LocalDB::rebuild(const QString &name, const QStringList &steps)
{
    Transaction tx(*this);
    for (int i = 0; i < steps.size(); ++i) {
        if (migrationHook())
            migrationHook()(name, i + 1);
        exec(steps.at(i));
    }
    tx.commit();
}

void LocalDB::copyWorkNotesToNewTableLayout()
{
    rebuild(QStringLiteral("work_notes"), {
        QStringLiteral("DROP TABLE IF EXISTS work_notes_temp"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS work_notes_temp (id INTEGER PRIMARY KEY, work_id INTEGER, note BLOB, FOREIGN KEY (work_id) REFERENCES work(id) )"),
        QStringLiteral("insert into work_notes_temp ( id , work_id, note ) select work_notes.id,work_notes.work_id,work_notes.note from work_notes "),
        QStringLiteral("DROP TABLE IF EXISTS work_notes"),
        QString::fromLatin1(CreateStatements[3]),
        QStringLiteral("insert into work_notes ( id , work_id, note_type, note ) select work_notes_temp.id, work_notes_temp.work_id , 0 , work_notes_temp.note from work_notes_temp "),
        // The copy holds every customer, note and signature again.
        QStringLiteral("DROP TABLE work_notes_temp"),
    });
}

void LocalDB::changeWorkDetailTypeToReal()
{
    qInfo().noquote() << "Changing work detail qty type to real";
    rebuild(QStringLiteral("work_detail"), {
        QStringLiteral("DROP TABLE IF EXISTS work_detail_temp"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS work_detail_temp (id INTEGER PRIMARY KEY, work_id INTEGER ,hmdetail_id INTEGER, pdesc TEXT, reg TEXT, qty INTEGER, plantCode TEXT, serialNumber TEXT, contract INTEGER, singles_id INTEGER, chdetail_id INTEGER, pdesc_id INTEGER, plant_type TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )"),
        QStringLiteral("insert into work_detail_temp ( id , work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, chdetail_id, pdesc_id, plant_type ) select id , work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, chdetail_id, pdesc_id, plant_type  from work_detail "),
        QStringLiteral("DROP TABLE IF EXISTS work_detail"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS work_detail (id INTEGER PRIMARY KEY, work_id INTEGER ,hmdetail_id INTEGER, pdesc TEXT, reg TEXT, qty REAL, plantCode TEXT, serialNumber TEXT, contract INTEGER, singles_id INTEGER, chdetail_id INTEGER, pdesc_id INTEGER, plant_type TEXT, FOREIGN KEY (work_id) REFERENCES work(id) )"),
        QStringLiteral("insert into work_detail ( id , work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, chdetail_id, pdesc_id, plant_type ) select id , work_id, hmdetail_id, pdesc, reg, qty, plantCode, serialNumber, contract, singles_id, chdetail_id, pdesc_id, plant_type  from work_detail_temp "),
        // The copy holds every customer, note and signature again.
        QStringLiteral("DROP TABLE work_detail_temp"),
    });
}

void LocalDB::copyWorkToNewTableLayout()
{
    rebuild(QStringLiteral("work"), {
        QStringLiteral("DROP TABLE IF EXISTS work_temp"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS work_temp (id INTEGER PRIMARY KEY, queueid INTEGER, siteid INTEGER, hmheadid INTEGER, depot INTEGER, cust TEXT, doc_type INTEGER, doc_ref TEXT, when_downloaded INTEGER, lat REAL, lng REAL, image BLOB, status INTEGER, new_contact INTEGER, contact_name TEXT, contact_phone TEXT, contact_email text, name  TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, sitename TEXT, sitephone TEXT, signature BLOB, filename TEXT, deleted INTEGER )"),
        QStringLiteral("insert into work_temp ( id , queueid , siteid , hmheadid , depot , cust , doc_type , doc_ref , when_downloaded , lat , lng , image , status , new_contact , contact_name , contact_phone , contact_email , name , add1 , add2 , add3 , add4 , sitename , sitephone , signature , filename , deleted ) select id , queueid , siteid , hmheadid , depot , cust , doc_type , doc_ref , when_downloaded , lat , lng , image , status , new_contact , contact_name , contact_phone , contact_email , name , add1 , add2 , add3 , add4 , sitename , sitephone , signature , filename , deleted from work "),
        QStringLiteral("DROP TABLE IF EXISTS work"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS work (id INTEGER PRIMARY KEY, queueid INTEGER, siteid INTEGER, hmheadid INTEGER, depot INTEGER, cust TEXT, doc_type INTEGER, doc_ref TEXT, when_downloaded INTEGER, lat REAL, lng REAL, image BLOB, status INTEGER, new_contact INTEGER, contact_name TEXT, contact_phone TEXT, contact_email text, name  TEXT, add1 TEXT, add2 TEXT, add3 TEXT, add4 TEXT, sitename TEXT, sitephone TEXT, signature BLOB, filename TEXT, deleted INTEGER, db INTEGER)"),
        QStringLiteral("insert into work ( id , queueid , siteid , hmheadid , depot , cust , doc_type , doc_ref , when_downloaded , lat , lng , image , status , new_contact , contact_name , contact_phone , contact_email , name , add1 , add2 , add3 , add4 , sitename , sitephone , signature , filename , deleted,db ) select id , queueid , siteid , hmheadid , depot , cust , doc_type , doc_ref , when_downloaded , lat , lng , image , status , new_contact , contact_name , contact_phone , contact_email , name , add1 , add2 , add3 , add4 , sitename , sitephone , signature , filename , deleted,0 from work_temp  "),
        // The copy holds every customer, note and signature again.
        QStringLiteral("DROP TABLE work_temp"),
    });
}

void LocalDB::giveEveryJobItsOwner()
{
    // A file made before offices were told apart keeps jobs for a name at
    // no office recorded (and a file older still keeps none).
    {
        Transaction tx(*this);
        exec(QString::fromLatin1(KeptOwnerStatement));
        if (!hasColumn(tableColumns(QString::fromLatin1(KeptOwnerTable)), QStringLiteral("office")))
            exec(QStringLiteral("ALTER TABLE work_owner ADD COLUMN office TEXT"));
        tx.commit();
    }
    rebuild(QStringLiteral("job_owner"), {
        // Lists recorded for no name or no office are nobody's: their jobs
        // are taken by the first owner recorded, as a new file's are.
        QStringLiteral("DELETE from work_lists_owner where trim(coalesce(device_name, '')) = '' or trim(coalesce(office, '')) = ''"),
        QString::fromLatin1(OwnerStatement),
        // A job kept at no office recorded was kept at the office the lists
        // are at (the only one the device told apart); with no lists owner
        // recorded either, it takes the office the first owner is at.
        QStringLiteral("INSERT into job_owner (work_id, device_name, office) SELECT work_id, device_name, "
                       "coalesce(nullif(trim(office), ''), (SELECT office from work_lists_owner)) from work_owner"),
        // Every other job is the lists'.
        QStringLiteral("INSERT into job_owner (work_id, device_name, office) SELECT w.id, l.device_name, l.office from work w, "
                       "work_lists_owner l where w.id not in (SELECT work_id from work_owner)"),
        QStringLiteral("DROP TABLE work_owner"),
    });
}

void LocalDB::init()
{
    {
        Transaction tx(*this, false);
        for (const char *sql : CreateStatements)
            exec(QString::fromLatin1(sql));
        tx.commit();
    }

    // Each probe reads the layout only; a rebuild runs in its own
    // transaction, probing again once it holds the write lock, since another
    // connection may have done it meanwhile.
    if (changeToWorkNotesNeeded()) {
        Transaction tx(*this);
        if (changeToWorkNotesNeeded())
            copyWorkNotesToNewTableLayout();
        tx.commit();
    }
    if (changeToWorkDetailQtyTypeNeeded()) {
        Transaction tx(*this);
        if (changeToWorkDetailQtyTypeNeeded())
            changeWorkDetailTypeToReal();
        tx.commit();
    }
    if (changeToWorkNeeded()) {
        Transaction tx(*this);
        if (changeToWorkNeeded())
            copyWorkToNewTableLayout();
        tx.commit();
    }
    // The copies a rebuild of an earlier build left behind hold the same
    // customers, notes and signatures as the tables: only the rebuild ever
    // reads them.
    {
        Transaction tx(*this, false);
        for (const char *copy : {"work_temp", "work_notes_temp", "work_detail_temp"})
            exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(copy)));
        tx.commit();
    }

    // A file made before the site positions were kept: the jobs not yet
    // signed still hold theirs in their own row; a signed one's is gone.
    if (tableColumns(QString::fromLatin1(SitePositionTable)).isEmpty()) {
        Transaction tx(*this);
        if (tableColumns(QString::fromLatin1(SitePositionTable)).isEmpty()) {
            exec(QString::fromLatin1(SitePositionStatement));
            exec(QStringLiteral("INSERT into work_site (work_id, lat, lng) SELECT id, lat, lng from work where signature is null"));
        }
        tx.commit();
    }

    // A file made before signings were kept apart: a signature on a job
    // still to do may be the office's own, so its jobs to do stay to do;
    // only a signing of this build is one.
    {
        Transaction tx(*this, false);
        exec(QString::fromLatin1(SignedStatement));
        tx.commit();
    }
    {
        Transaction tx(*this, false);
        exec(QString::fromLatin1(BeforeSigningStatement));
        tx.commit();
    }

    {
        Transaction tx(*this, false);
        exec(QString::fromLatin1(PointDeviceStatement));
        // Points stamped before offices were told apart name none: they go
        // to the office stored, as they always did.
        if (!hasColumn(tableColumns(QStringLiteral("tracking_device")), QStringLiteral("office")))
            exec(QStringLiteral("ALTER TABLE tracking_device ADD COLUMN office TEXT"));
        // Points taken before the office gave the device an id carry the
        // name they were taken under, and wait for that name's id.
        if (!hasColumn(tableColumns(QStringLiteral("tracking_device")), QStringLiteral("device_name")))
            exec(QStringLiteral("ALTER TABLE tracking_device ADD COLUMN device_name TEXT"));
        exec(QString::fromLatin1(ListsOwnerStatement));
        exec(QString::fromLatin1(SentStatement));
        tx.commit();
    }

    // A file made before every job had its owner: its owners are moved to
    // job_owner, every job taking one.
    if (tableColumns(QString::fromLatin1(OwnerTable)).isEmpty()) {
        Transaction tx(*this);
        if (tableColumns(QString::fromLatin1(OwnerTable)).isEmpty())
            giveEveryJobItsOwner();
        tx.commit();
    }

    {
        Transaction tx(*this, false);
        for (const char *sql : IndexStatements)
            exec(QString::fromLatin1(sql));
        tx.commit();
    }
    initPending();
    initStrokes();
}

void LocalDB::scrubLocalDatabase()
{
    Transaction tx(*this);
    exec(QStringLiteral("DROP TABLE IF EXISTS work_before_signing"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_signed"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_site"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_sent"));
    exec(QStringLiteral("DROP TABLE IF EXISTS job_owner"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_owner"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_notes"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_images"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work_detail"));
    exec(QStringLiteral("DROP TABLE IF EXISTS work"));
    scrubPending();
    scrubStrokes();
    init();
    tx.commit();
    // Old page images stay in the write-ahead log until it is written back.
    // The tables are empty once committed: a log that cannot be written
    // back now (no room for the file to grow) is written back later, and
    // the clearing has still happened.
    QSqlQuery checkpoint(m_conn.db);
    if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        qWarning().noquote() << "LocalDB: the cleared job database's log was not written back:"
                             << databaseWords(checkpoint.lastError());
}

void LocalDB::deleteDocument(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set deleted = 1 where id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("deleting a job"));
}

int LocalDB::purgeDeletedRows()
{
    QSqlQuery count = prepare(QStringLiteral("SELECT count(*) from work where deleted = 1"));
    run(count, QStringLiteral("counting deleted jobs"));
    const int n = count.next() ? count.value(0).toInt() : 0;
    count.finish();
    for (const char *sql : {"DELETE from work_detail where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_images where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_notes where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_site where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_sent where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_signed where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_before_signing where work_id in (SELECT id from work where deleted = 1)",
                            "DELETE from work_strokes where work_id in (SELECT id from work where deleted = 1)"}) {
        QSqlQuery q = prepare(QString::fromLatin1(sql));
        run(q, QStringLiteral("purging deleted jobs"));
    }
    return n;
}

int LocalDB::purgeDeleted()
{
    Transaction tx(*this);
    const int n = purgeDeletedRows();
    tx.commit();
    return n;
}

int LocalDB::deleteQueueItem(qint32 queueId, qint32 db)
{
    Transaction tx(*this);
    QSqlQuery q = prepare(QStringLiteral("update work set deleted = 1 where queueId = :queueId and db = :db and status = 0 and deleted = 0 "
                                         "and id not in (SELECT work_id from work_signed) and ") + currentOwner());
    q.bindValue(QStringLiteral(":queueId"), queueId);
    q.bindValue(QStringLiteral(":db"), db);
    run(q, QStringLiteral("removing a reassigned job"));
    const int removed = q.numRowsAffected();
    q.finish();
    purgeDeletedRows();
    tx.commit();
    return removed;
}

namespace {
// An owner names a device and the office that answered it; one that names
// nothing is refused, never read as "any".
LocalDB::Owner checkedOwner(const QString &name, const QString &office, const char *what)
{
    const LocalDB::Owner owner{name.trimmed(), office.trimmed()};
    if (owner.name.isEmpty())
        throw LocalDBError(QStringLiteral("LocalDB: %1 without a device name").arg(QLatin1String(what)).toStdString());
    if (owner.office.isEmpty())
        throw LocalDBError(QStringLiteral("LocalDB: %1 at no office").arg(QLatin1String(what)).toStdString());
    return owner;
}

void bindOwner(QSqlQuery &q, const LocalDB::Owner &owner)
{
    q.bindValue(QStringLiteral(":name"), owner.name);
    q.bindValue(QStringLiteral(":office"), owner.office);
}
} // namespace

LocalDB::Kept LocalDB::keepFor(const QString &ownerName, const QString &office)
{
    const Owner owner = checkedOwner(ownerName, office, "jobs cannot be kept for a device");
    settlePending();
    Transaction tx(*this);
    Kept kept;
    // What the owner still has to deliver, collect or report, counted before
    // the lists leave it, as every count reads the states. A signing is
    // counted with the signed jobs: it is one. A job the office has already
    // taken is none of them, unless it is a collection to return.
    QSqlQuery count = prepare(QStringLiteral("SELECT case when ") + QLatin1String(IsUnsignedToDo) + QStringLiteral(" then 0 when ")
                              + QLatin1String(IsSigning) + QStringLiteral(" or ") + QLatin1String(IsParkedUnsent) + QStringLiteral(" then 1 when ")
                              + QLatin1String(IsToReturn) + QStringLiteral(" then 3 else -1 end as state, count(*) from work where deleted = 0 and ")
                              + currentOwner() + QStringLiteral(" group by state"));
    run(count, QStringLiteral("counting the jobs to keep"));
    while (count.next()) {
        const int n = count.value(1).toInt();
        switch (count.value(0).toInt()) {
        case ToDo: kept.toDo = n; break;
        case Parked: kept.parked = n; break;
        case ToReturn: kept.returns = n; break;
        default: break;
        }
    }
    count.finish();
    // A job still to do leaves the to-do status too, so nothing that works
    // on to-do jobs (the reassignment answer, a download's look-up) sees it;
    // one the customer has signed already is a signing in progress and
    // keeps its status.
    QSqlQuery aside = prepare(QStringLiteral("UPDATE work set status = :aside where status = :todo and deleted = 0 "
                                             "and id not in (SELECT work_id from work_signed) and ") + currentOwner());
    aside.bindValue(QStringLiteral(":aside"), qint32(SetAside));
    aside.bindValue(QStringLiteral(":todo"), qint32(ToDo));
    run(aside, QStringLiteral("setting jobs aside"));
    aside.finish();
    // Each job keeps the owner it was stored under; the jobs stored while
    // no owner was recorded are this one's, finished ones too: a job the
    // owner has delivered stays held for it and for no other.
    QSqlQuery own = prepare(QString::fromLatin1(ClaimUnowned));
    bindOwner(own, owner);
    run(own, QStringLiteral("keeping jobs for their owner"));
    own.finish();
    // The lists are nobody's until an owner is recorded or brought back.
    exec(QStringLiteral("DELETE from work_lists_owner"));
    tx.commit();
    return kept;
}

int LocalDB::restoreFor(const QString &name, const QString &office)
{
    // A name at one office is not the same name at another, and a name at
    // no office is no owner at all.
    const Owner owner = checkedOwner(name, office, "jobs cannot be brought back for a device");
    Transaction tx(*this);
    const QString owned = QStringLiteral("SELECT work_id from job_owner where device_name = :name and office = :office");
    QSqlQuery count = prepare(QStringLiteral("SELECT count(*) from work where deleted = 0 and status <> 4 and not ") + currentOwner()
                              + QStringLiteral(" and not ") + QLatin1String(IsSentUnrecorded) + QStringLiteral(" and id in (") + owned + u')');
    bindOwner(count, owner);
    run(count, QStringLiteral("counting the jobs kept for an owner"));
    const int n = count.next() ? count.value(0).toInt() : 0;
    count.finish();
    QSqlQuery back = prepare(QStringLiteral("UPDATE work set status = :todo where status = :aside and id in (") + owned + u')');
    back.bindValue(QStringLiteral(":todo"), qint32(ToDo));
    back.bindValue(QStringLiteral(":aside"), qint32(SetAside));
    bindOwner(back, owner);
    run(back, QStringLiteral("restoring the jobs kept for an owner"));
    back.finish();
    setListsOwner(owner);
    tx.commit();
    return n;
}

std::optional<LocalDB::Owner> LocalDB::listsOwner()
{
    QSqlQuery q = prepare(QStringLiteral("SELECT device_name, office from work_lists_owner"));
    run(q, QStringLiteral("reading whose the lists are"));
    if (!q.next())
        return std::nullopt;
    return Owner{q.value(0).toString(), q.value(1).toString()};
}

void LocalDB::setListsOwner(const Owner &owner)
{
    const Owner checked = checkedOwner(owner.name, owner.office, "the lists cannot be recorded for a device");
    Transaction tx(*this);
    exec(QStringLiteral("DELETE from work_lists_owner"));
    QSqlQuery q = prepare(QStringLiteral("INSERT into work_lists_owner (device_name, office) values (:name, :office)"));
    bindOwner(q, checked);
    run(q, QStringLiteral("recording whose the lists are"));
    q.finish();
    // The jobs stored while no owner was recorded are the first owner's;
    // so is the office of a job kept at no office recorded (a file made
    // before offices were told apart).
    QSqlQuery claim = prepare(QString::fromLatin1(ClaimUnowned));
    bindOwner(claim, checked);
    run(claim, QStringLiteral("recording whose the lists are"));
    claim.finish();
    QSqlQuery office = prepare(QStringLiteral("UPDATE job_owner set office = :office where office is null"));
    office.bindValue(QStringLiteral(":office"), checked.office);
    run(office, QStringLiteral("recording whose the lists are"));
    tx.commit();
}

int LocalDB::restoreSetAside(qint32 queueId, qint32 db)
{
    Transaction tx(*this);
    const QString which = QStringLiteral("queueId = :queueId and db = :db and status = :aside and deleted = 0 and ") + sameOffice();
    const auto bind = [&](QSqlQuery &q) {
        q.bindValue(QStringLiteral(":queueId"), queueId);
        q.bindValue(QStringLiteral(":db"), db);
        q.bindValue(QStringLiteral(":aside"), qint32(SetAside));
    };
    // The office gives the job to the owner of the lists: it is theirs now.
    QSqlQuery own = prepare(QStringLiteral("UPDATE job_owner set (device_name, office) = (SELECT device_name, office from work_lists_owner) "
                                           "where exists (SELECT 1 from work_lists_owner) and work_id in (SELECT id from work where ")
                            + which + u')');
    bind(own);
    run(own, QStringLiteral("restoring a set-aside job"));
    own.finish();
    QSqlQuery q = prepare(QStringLiteral("UPDATE work set status = :todo where ") + which);
    q.bindValue(QStringLiteral(":todo"), qint32(ToDo));
    bind(q);
    run(q, QStringLiteral("restoring a set-aside job"));
    const int n = q.numRowsAffected();
    tx.commit();
    return n;
}

QString LocalDB::keptFor(qint32 id)
{
    QSqlQuery q = prepare(QStringLiteral("SELECT o.device_name from job_owner o join work on work.id = o.work_id where o.work_id = :id and not ")
                          + currentOwner("work.id"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("reading whose a job is"));
    return q.next() ? q.value(0).toString() : QString();
}

void LocalDB::stampTracking(qint32 deviceId, const QString &office, const QString &deviceName)
{
    if (office.trimmed().isEmpty())
        throw LocalDBError("GPS points cannot be kept for an office that names nothing");
    QSqlQuery q = prepare(QStringLiteral("INSERT OR IGNORE into tracking_device (tracking_id, device_id, office, device_name) "
                                         "SELECT id, :device, :office, :name from tracking"));
    q.bindValue(QStringLiteral(":device"), deviceId);
    q.bindValue(QStringLiteral(":office"), office);
    q.bindValue(QStringLiteral(":name"), deviceName.trimmed().isEmpty() ? QVariant() : QVariant(deviceName.trimmed()));
    run(q, QStringLiteral("keeping the device id of GPS points"));
}

// ---------------------------------------------------------------- tracking

void LocalDB::track_location(double lat, double lng)
{
    QSqlQuery q = prepare(QStringLiteral("INSERT into tracking values (:id, :lat, :lng, :track_timestamp)"));
    q.bindValue(QStringLiteral(":id"), QVariant());
    q.bindValue(QStringLiteral(":lat"), std::isnan(lat) ? QVariant() : QVariant(lat));
    q.bindValue(QStringLiteral(":lng"), std::isnan(lng) ? QVariant() : QVariant(lng));
    q.bindValue(QStringLiteral(":track_timestamp"), QDateTime::currentMSecsSinceEpoch());
    run(q, QStringLiteral("storing a GPS point"));
}

void LocalDB::delete_tracking(qint32 id)
{
    Transaction tx(*this);
    QSqlQuery q = prepare(QStringLiteral("DELETE from tracking where id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    run(q, QStringLiteral("deleting a GPS point"));
    QSqlQuery stamp = prepare(QStringLiteral("DELETE from tracking_device where tracking_id = :id"));
    stamp.bindValue(QStringLiteral(":id"), id);
    run(stamp, QStringLiteral("deleting a GPS point"));
    tx.commit();
}

} // namespace components
