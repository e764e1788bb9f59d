/*
 * Keeps the back office's data in one SQLite file: the constructor opens it, brings the schema up
 * to date and fills a new file with demo data, and the other methods read and write through it.
 * Two routes lead to the same connection. Plain queries use Qt's classes through exec, scalar or
 * QSqlQuery, while calls made per job or per item use prepared SQLite statements that the Store
 * holds until its destructor. Because both share one connection, a transaction begun through Qt
 * also covers the raw statements. Data that a device may send again is recognised by its key
 * fields and counted as a repeat, not stored twice.
 */
#include "Store.h"

#include "remoting/ServerGreeting.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

#include <sqlite3.h>

#include <array>
#include <atomic>

// Q_INIT_RESOURCE must be used outside any namespace, hence this global function. It makes the
// ":/backoffice/demo/" files available even when the resource is linked in from a static library.
static void initDemoResources()
{
    Q_INIT_RESOURCE(backoffice_demo);
}

namespace backoffice {

namespace {
// Qt keeps connections in one list for the whole process, keyed by name. The counter gives each
// Store its own name (backoffice-1, backoffice-2 and so on), so opening a second one does not
// replace the connection of the first.
std::atomic<int> connectionCounter{0};

// Binds a null text as SQL NULL by building a QVariant that is itself null. In Qt 6 a QVariant
// that merely wraps a null QString does not count as null. Empty texts stay empty.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// The reverse of text(): NULL comes back as a null QString, which the service can then send as
// null instead of an empty string.
QString str(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}
} // namespace

// Opens or creates the file and prepares it. m_open is set on the last line, so each early return
// leaves the Store not open, and m_error holds the reason.
Store::Store(const QString &file)
{
    initDemoResources();
    // Has to be asked before db.open(), which creates the file. An existing file of zero bytes
    // counts as new as well.
    const bool fresh = !QFileInfo::exists(file) || QFileInfo(file).size() == 0;
    m_connection = QStringLiteral("backoffice-%1").arg(++connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        m_error = db.lastError().text();
        return;
    }
    // A stand-in's writes (audit trail, picks, batch numbers) must outlive
    // the process, not a power cut: with a write-ahead log and NORMAL sync a
    // commit waits on no disk flush, so a call that writes is not three
    // flushes slower than one that reads. Reads go through a memory map, not
    // a system call per page, and a new file keeps its text in UTF-16, the
    // form Qt reads it in.
    {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
        pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        pragma.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    }
    // Schema and demo data in one transaction: one sync instead of hundreds.
    db.transaction();
    // The order matters: the tables must exist before a column can be added, and the columns
    // before demo rows go in. The schema script runs at each opening, so its statements have to
    // cope with tables that are already there. The demo script is for new files only, otherwise it
    // would run over existing data.
    if (!runScript(QStringLiteral(":/backoffice/demo/schema.sql"))
        || !addColumnIfMissing(QStringLiteral("returns_reports"), QStringLiteral("repeats"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"))
        || !addColumnIfMissing(QStringLiteral("audit_entries"), QStringLiteral("repeats"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"))
        || (fresh && !runScript(QStringLiteral(":/backoffice/demo/demo.sql")))) {
        db.rollback();
        return;
    }
    if (fresh) {
        // Follows the demo script, so this greeting replaces one the script may have set. The
        // document image is likewise attached to demo jobs that already exist.
        setGreeting(remoting::serverGreeting());
        QFile image(QStringLiteral(":/backoffice/demo/job-document.png"));
        image.open(QIODevice::ReadOnly);
        exec(QStringLiteral("UPDATE jobs SET document = ? WHERE file_name = 'job-document.png'"), {image.readAll()});
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        return;
    }
    m_open = true;
}

Store::~Store()
{
    // SQLite refuses to close a connection that still has prepared statements, so these go first.
    // Finalizing a null pointer does nothing, so statements that were not used need no test.
    for (sqlite3_stmt *stmt : {m_jobRead, m_linesRead, m_begin, m_commit})
        sqlite3_finalize(stmt);
    for (const auto &[sql, stmt] : m_kept)
        sqlite3_finalize(stmt);
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Fetches the handle by name at each use instead of keeping it as a member, as a member would
// still hold the connection when the destructor removes it. The false keeps Qt from opening a
// closed connection on its own.
QSqlDatabase Store::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

// Runs a resource file statement by statement, since Qt's SQLite driver takes one statement per
// call. Stops at the first failure and leaves the rollback to the caller.
bool Store::runScript(const QString &resource)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1").arg(resource);
        return false;
    }
    const QString script = QString::fromUtf8(f.readAll());
    // Statements end with ";" at the end of a line; lines starting "--" are comments.
    QString statement;
    // Lines are gathered until one ends with ";", so "CREATE TABLE t (" followed by "a);" runs as
    // one statement. A ";" in the middle of a line does not end a statement, and a comment line is
    // dropped even inside one. Text after the last such ";" is not run.
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        statement += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            if (!exec(statement.trimmed()))
                return false;
            statement.clear();
        }
    }
    return true;
}

// Brings a table without the column up to date and does nothing if it is there, so it can run at
// each opening. Names and definition are pasted into the SQL because they cannot be bound; they
// must come from the program itself, as the constructor's do.
bool Store::addColumnIfMissing(const QString &table, const QString &column, const QString &definition)
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        // Column 1 of table_info is the column's name. When the loop ends without a match the
        // query has been read to its end, so it holds no read open when the table is altered.
        if (q.value(1).toString() == column)
            return true;
    }
    return exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
}

// Runs one statement with its values bound in the order of the "?" marks. On failure the reason
// goes to m_error and to the log, and lastId is left untouched. Success means the statement ran,
// not that it changed a row: an UPDATE matching nothing also returns true.
bool Store::exec(const QString &sql, const QVariantList &binds, QVariant *lastId)
{
    QSqlQuery q(database());
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        qWarning().noquote() << "backoffice store:" << m_error << "in" << sql;
        return false;
    }
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        m_error = q.lastError().text();
        qWarning().noquote() << "backoffice store:" << m_error << "in" << sql;
        return false;
    }
    if (lastId)
        *lastId = q.lastInsertId();
    return true;
}

// Returns the first column of the first row. An invalid QVariant means no row, or a failed query;
// a row holding NULL gives a valid but null one. Callers such as storeSignedJob use isValid() to
// ask whether a row exists.
QVariant Store::scalar(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q(database());
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec() || !q.next())
        return QVariant();
    return q.value(0);
}

int Store::count(const QString &table) const
{
    // A table name cannot be bound, so it is pasted into the SQL and must be lower-case letters
    // and underscores. Other names give -1, while a well-formed name without a table gives 0, as
    // the failed query converts to 0.
    static const QRegularExpression name(QStringLiteral("^[a-z_]+$"));
    if (!name.match(table).hasMatch())
        return -1;
    return scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
}

QString Store::greeting() const
{
    return scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'greeting'")).toString();
}

void Store::setGreeting(const QString &text)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO meta VALUES ('greeting', ?)"), {text});
}

// The pairs keep the order of the ord column. The data may be NULL and stays a null text.
QList<std::pair<QString, QString>> Store::settings() const
{
    QList<std::pair<QString, QString>> out;
    QSqlQuery q(database());
    q.exec(QStringLiteral("SELECT label, data FROM settings ORDER BY ord"));
    while (q.next())
        out.append({q.value(0).toString(), str(q.value(1))});
    return out;
}

// Looks a device up by its exact name. No row and a failed query both give nullopt, so callers
// cannot tell them apart. The value(n) numbers follow the order of the SELECT list.
std::optional<DeviceRow> Store::device(const QString &name) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT id, device_name, mobile, depot, device_type_id, person_name, use_photos, "
                             "signature_rotation, is_hire_system, can_clear FROM devices WHERE device_name = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return std::nullopt;
    DeviceRow d;
    d.id = q.value(0).toInt();
    d.name = q.value(1).toString();
    d.mobile = q.value(2).toInt();
    d.depot = q.value(3).toInt();
    d.deviceTypeId = q.value(4).toInt();
    d.personName = str(q.value(5));
    d.usePhotos = q.value(6).toInt() != 0;
    d.signatureRotation = q.value(7).toDouble();
    d.isHireSystem = q.value(8).toInt() != 0;
    d.canClear = q.value(9).toInt() != 0;
    return d;
}

std::optional<int> Store::deviceId(const QString &name) const
{
    if (auto d = device(name))
        return d->id;
    return std::nullopt;
}

// Hands out the stored number and writes the next one: with "41" stored it returns 41 and leaves
// "42". Reading and writing share one transaction, so no other writer comes between the two.
// Without a stored number the count starts at 0.
int Store::nextBatchId()
{
    QSqlDatabase db = database();
    db.transaction();
    const int id = scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'next_batch_id'")).toInt();
    exec(QStringLiteral("INSERT OR REPLACE INTO meta VALUES ('next_batch_id', ?)"), {QString::number(id + 1)});
    db.commit();
    return id;
}

// Lists the entries still waiting for the device. Those picked, signed or withdrawn have left the
// 'queued' state and do not appear.
QList<QueueRef> Store::queuedFor(int deviceId) const
{
    QList<QueueRef> out;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT id, db FROM queue WHERE device_id = ? AND status = 'queued' ORDER BY id"));
    q.addBindValue(deviceId);
    q.exec();
    while (q.next())
        out.append(QueueRef{q.value(0).toInt(), q.value(1).toInt()});
    return out;
}

namespace {

// One use of a kept SQLite statement, read column by column; reset on the
// way out so it holds no read open.
class RawRead {
public:
    explicit RawRead(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    // Resetting ends the read that the statement holds open, and clearing the bindings stops
    // values of this use from carrying over to the next. The statement itself lives on and belongs
    // to the Store.
    ~RawRead()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    // A copy would reset the same statement a second time, possibly while the original is still
    // reading rows.
    RawRead(const RawRead &) = delete;
    RawRead &operator=(const RawRead &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    // SQLite counts parameters from 1 but result columns from 0, so bind(1, ...) sets the first
    // "?" while integer(0) reads the first column.
    void bind(int index, int value) { sqlite3_bind_int(m_stmt, index, value); }
    // False stands for the end of the rows and for an error alike.
    bool next() { return sqlite3_step(m_stmt) == SQLITE_ROW; }
    int integer(int column) const { return sqlite3_column_int(m_stmt, column); }
    // NULL reads as a null text, as the records carry it.
    QString text(int column) const
    {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return QString();
        // The text is fetched before its length, because fetching it as UTF-16 may convert the
        // value and so change the byte count. Two bytes make one QChar, so 10 bytes give 5
        // characters. The QString copies them, as SQLite's buffer ends with the next step or
        // reset.
        const void *chars = sqlite3_column_text16(m_stmt, column);
        const int bytes = sqlite3_column_bytes16(m_stmt, column);
        return chars ? QString(static_cast<const QChar *>(chars), bytes / 2) : QString(QLatin1String(""));
    }
    QByteArray bytes(int column) const
    {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return QByteArray();
        const int size = sqlite3_column_bytes(m_stmt, column);
        const void *data = sqlite3_column_blob(m_stmt, column);
        // SQLite returns a null pointer for a blob of zero bytes, so that case gets an empty but
        // non-null QByteArray. A null one is left to mean NULL.
        return size > 0 && data ? QByteArray(static_cast<const char *>(data), size) : QByteArray("", 0);
    }

private:
    sqlite3_stmt *m_stmt;
};

} // namespace

// Returns the statement in slot, preparing it on first use. On failure slot stays null and the
// next call tries again, so callers must test the result. The Store owns the statement and
// finalizes it in the destructor.
sqlite3_stmt *Store::rawStatement(sqlite3_stmt *&slot, const char *sql) const
{
    if (slot)
        return slot;
    const QVariant handle = database().driver()->handle();
    // Qt hands out the driver's handle as a QVariant. Its type name is checked before the cast,
    // because a driver of another kind would hold another pointer type.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    // The persistent flag tells SQLite that the statement will be kept for long, so it does not
    // use up the connection's small fast memory pool.
    if (!connection || sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
        qWarning().noquote() << "backoffice store: cannot prepare" << sql << ":"
                             << (connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QString());
        sqlite3_finalize(slot);
        slot = nullptr;
    }
    return slot;
}

// One statement per SQL text. The map creates an empty slot for a new text and rawStatement fills
// it, so the same text used again gets the same statement. Two users of one text must therefore
// not overlap.
sqlite3_stmt *Store::kept(const char *sql)
{
    return rawStatement(m_kept[QByteArray(sql)], sql);
}

namespace {

// A value bound to a kept statement for one step. Texts and bytes are bound
// where they are (the item outlives the step); a null one is stored as
// NULL, as the records carry it.
void bindValue(sqlite3_stmt *stmt, int index, int value) { sqlite3_bind_int(stmt, index, value); }
void bindValue(sqlite3_stmt *stmt, int index, qint64 value) { sqlite3_bind_int64(stmt, index, value); }
// SQLite stores a NaN as NULL, so a time that numberOf did not find ends up as NULL in the table.
void bindValue(sqlite3_stmt *stmt, int index, double value) { sqlite3_bind_double(stmt, index, value); }
// The length is given in bytes, two per character. SQLITE_STATIC means SQLite does not copy the
// text, so value must live until the step is done; passing a temporary that ends earlier would
// leave a dangling pointer.
void bindValue(sqlite3_stmt *stmt, int index, const QString &value)
{
    if (value.isNull())
        sqlite3_bind_null(stmt, index);
    else
        sqlite3_bind_text16(stmt, index, value.utf16(), int(value.size() * 2), SQLITE_STATIC);
}
void bindValue(sqlite3_stmt *stmt, int index, const QByteArray &value)
{
    if (value.isNull())
        sqlite3_bind_null(stmt, index);
    else
        sqlite3_bind_blob64(stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_STATIC);
}

// Binds the values to the "?" marks from left to right: bindAll(s, reportId, r.id, r.db) fills
// parameters 1, 2 and 3. The comma fold guarantees that order. The overload of bindValue is picked
// by type, so ids of 64 bits must be passed as qint64.
template <typename... Values>
void bindAll(sqlite3_stmt *stmt, const Values &...values)
{
    int index = 0;
    (bindValue(stmt, ++index, values), ...);
}

} // namespace

// Each item costs one step of a statement prepared once, not a query object
// built, bound by variants and torn down: a request may carry a quarter of a
// million items, and the stand-in serves no one else meanwhile.
template <typename Item, typename Bind>
bool Store::runPerItem(const char *sql, const QList<Item> &items, Bind bind)
{
    // Runs sql once for each item, with bind setting its parameters, and stops at the first
    // failure. Rows written before that are not undone here: the caller holds the transaction and
    // rolls it back.
    sqlite3_stmt *stmt = kept(sql);
    if (!stmt) {
        m_error = QStringLiteral("cannot prepare %1").arg(QLatin1String(sql));
        return false;
    }
    bool ok = true;
    for (const Item &item : items) {
        bind(stmt, item);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        if (!ok)
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)));
        // A statement that has been stepped must be reset before it takes new values. The error
        // text is read before this, while it still belongs to the failed step.
        sqlite3_reset(stmt);
        if (!ok) {
            qWarning().noquote() << "backoffice store:" << m_error << "in" << sql;
            break;
        }
    }
    // The bindings still point into the caller's items, which may be gone after the return, so
    // they are dropped here.
    sqlite3_clear_bindings(stmt);
    return ok;
}

// Reads one queued job with its customer, site, contact, document and lines, or nullopt when the
// entry is unknown, withdrawn or cannot be read. Entries already picked or signed are still
// served, so a download can be repeated.
std::optional<JobRow> Store::jobForQueue(const QueueRef &ref) const
{
    // Read once per job of every download, so straight through SQLite on
    // the connection's own handle, in one read: one snapshot, one lock.
    struct Read {
        sqlite3_stmt *begin, *commit;
        // A transaction is begun only if none is running, as SQLite does not nest them. In a
        // caller's transaction began stays false, and the destructor leaves the commit to that
        // caller.
        const bool began = begin && commit && sqlite3_get_autocommit(sqlite3_db_handle(begin))
            && sqlite3_step(begin) == SQLITE_DONE;
        // Runs on each way out, early returns included. As read is declared before the two RawRead
        // objects it is destroyed after them, so both statements are reset by the time the commit
        // runs.
        ~Read()
        {
            if (begin)
                sqlite3_reset(begin);
            if (began) {
                sqlite3_step(commit);
                sqlite3_reset(commit);
            }
        }
    } read{rawStatement(m_begin, "BEGIN"), rawStatement(m_commit, "COMMIT")};
    JobRow j;
    int jobId = 0;
    {
        // The joins to customer, site and contact are LEFT joins, so a job that lacks one still
        // comes back, with null texts and 0 for the depot. The column numbers below follow this
        // SELECT list, so a column added in the middle shifts those after it.
        RawRead q(rawStatement(m_jobRead,
            "SELECT q.id, q.db, j.hmhead_id, j.site_id, c.depot, j.doc_type, q.assigned, c.account, c.name, "
            "c.add1, c.add2, c.add3, c.add4, s.name, s.phone, s.lat, s.lng, k.name, k.phone, k.email, "
            "j.doc_ref, j.file_name, j.document, j.id "
            "FROM queue q JOIN jobs j ON j.id = q.job_id LEFT JOIN customers c ON c.id = j.customer_id "
            "LEFT JOIN sites s ON s.id = j.site_id LEFT JOIN contacts k ON k.id = j.contact_id "
            "WHERE q.id = ? AND q.db = ? AND q.status <> 'withdrawn'"));
        if (!q.ok())
            return std::nullopt;
        q.bind(1, ref.id);
        q.bind(2, ref.db);
        if (!q.next())
            return std::nullopt;
        j.queueId = q.integer(0);
        j.db = q.integer(1);
        j.hmheadId = q.integer(2);
        j.siteId = q.integer(3);
        j.custDepot = q.integer(4);
        j.docType = q.integer(5);
        j.assigned = q.integer(6) != 0;
        j.custAccount = q.text(7);
        j.custName = q.text(8);
        j.custAdd1 = q.text(9);
        j.custAdd2 = q.text(10);
        j.custAdd3 = q.text(11);
        j.custAdd4 = q.text(12);
        j.siteName = q.text(13);
        j.sitePhone = q.text(14);
        j.lat = q.text(15);
        j.lng = q.text(16);
        j.contactName = q.text(17);
        j.contactPhone = q.text(18);
        j.contactEmail = q.text(19);
        j.documentRef = q.text(20);
        j.fileName = q.text(21);
        j.document = q.bytes(22);
        // The lines hang on the id of the jobs row, which is neither the queue id nor hmhead_id,
        // so it is carried over to the second read.
        jobId = q.integer(23);
    }
    RawRead l(rawStatement(m_linesRead,
        "SELECT hmdetail_id, chdetail_id, contract, pdesc_id, singles_id, pdesc, plant_code, "
        "plant_type, qty, reg, serial_no FROM job_lines WHERE job_id = ? ORDER BY line_no"));
    if (!l.ok())
        return std::nullopt;
    l.bind(1, jobId);
    while (l.next()) {
        LineRow r;
        r.hmdetailId = l.integer(0);
        r.chdetailId = l.integer(1);
        r.contract = l.integer(2);
        r.pdescId = l.integer(3);
        r.singlesId = l.integer(4);
        r.pdesc = l.text(5);
        r.plantCode = l.text(6);
        r.plantType = l.text(7);
        r.qty = l.text(8);
        r.reg = l.text(9);
        r.serialNo = l.text(10);
        j.lines.append(r);
    }
    return j;
}

QList<QueueRef> Store::reassignedAmong(int deviceId, const QList<QueueRef> &held) const
{
    // One read of the entries that are no longer the device's, then the
    // list checked against them: a device may hold thousands of jobs, and a
    // lookup per job held the stand-in for seconds at a hundred thousand.
    // An entry this office does not know is not its to take back.
    QSet<std::pair<int, int>> gone;
    QSqlQuery q(database());
    // The rows are read once from first to last, so Qt need not keep those already passed.
    q.setForwardOnly(true);
    // For device 7 holding entries 10, 11 and 12: if 10 now belongs to device 9 and 11 was
    // withdrawn, both are read here, while 12 is still its own. The result is then 10 and 11, in
    // the order of the held list.
    q.prepare(QStringLiteral("SELECT id, db FROM queue WHERE device_id <> ? OR status = 'withdrawn'"));
    q.addBindValue(deviceId);
    q.exec();
    while (q.next())
        gone.insert({q.value(0).toInt(), q.value(1).toInt()});
    QList<QueueRef> out;
    for (const QueueRef &ref : held)
        if (gone.contains({ref.id, ref.db}))
            out.append(ref);
    return out;
}

QList<PlantRow> Store::searchPlant(const QString &word) const
{
    QString pattern = word;
    // The backslash is doubled first; done last, it would double the ones put before % and _. The
    // word 50%_a becomes %50\%\_a%, which looks for those very characters. An empty word gives %%,
    // which matches any text that is not NULL.
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('%'), QLatin1String("\\%")).replace(QLatin1Char('_'), QLatin1String("\\_"));
    pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
    QList<PlantRow> out;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT id, pdesc, desc1, desc2, desc3, typ FROM plant WHERE pdesc LIKE ? ESCAPE '\\' "
                             "OR desc1 LIKE ? ESCAPE '\\' OR desc2 LIKE ? ESCAPE '\\' OR desc3 LIKE ? ESCAPE '\\' ORDER BY id"));
    // The pattern is bound once for each of the four LIKE conditions, so a word is found in any of
    // the four texts.
    for (int i = 0; i < 4; ++i)
        q.addBindValue(pattern);
    q.exec();
    while (q.next())
        out.append(PlantRow{q.value(0).toInt(), str(q.value(1)), str(q.value(2)), str(q.value(3)), str(q.value(4)), str(q.value(5))});
    return out;
}

QList<AvailabilityRow> Store::availability(int pdescId) const
{
    QList<AvailabilityRow> out;
    QSqlQuery q(database());
    // The LEFT join keeps a depot that has figures but no row in depots; its name is then null.
    // The row below is filled by position, so its order and the SELECT list belong together.
    q.prepare(QStringLiteral("SELECT a.depot, a.available, a.on_hire, a.awaiting_collection, a.in_repair, a.other, d.name "
                             "FROM availability a LEFT JOIN depots d ON d.id = a.depot WHERE a.pdesc_id = ? ORDER BY a.depot"));
    q.addBindValue(pdescId);
    q.exec();
    while (q.next())
        out.append(AvailabilityRow{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                                   q.value(4).toInt(), q.value(5).toInt(), str(q.value(6))});
    return out;
}

QList<SingleRow> Store::freeSingles(int pdescId, int depot) const
{
    QList<SingleRow> out;
    QSqlQuery q(database());
    // An item counts as free while available is 1; specifySingle sets it to 0. The description
    // sent for the item is the plant's desc1, null if the plant row is missing.
    q.prepare(QStringLiteral("SELECT s.id, s.pdesc_id, p.desc1, s.plant_code, s.reg, s.serial_no FROM singles s "
                             "LEFT JOIN plant p ON p.id = s.pdesc_id WHERE s.pdesc_id = ? AND s.depot = ? AND s.available = 1 ORDER BY s.id"));
    q.addBindValue(pdescId);
    q.addBindValue(depot);
    q.exec();
    while (q.next())
        out.append(SingleRow{q.value(0).toInt(), q.value(1).toInt(), str(q.value(2)), str(q.value(3)), str(q.value(4)), str(q.value(5))});
    return out;
}

// Marks each entry of the list as picked by its device and logs every attempt. Entries stand
// alone: if one is taken and another is withdrawn, the first stays picked, the log holds 1 and 0,
// and the result is false. An empty list gives true.
bool Store::pickDocuments(const QList<QueueRef> &refs, int deviceId)
{
    bool all = true;
    QSqlDatabase db = database();
    db.transaction();
    // An entry already 'picked' matches too, so a device that repeats the call after a lost reply
    // gets the same answer. An entry of another device, or one signed or withdrawn, does not
    // match.
    sqlite3_stmt *take = kept("UPDATE queue SET status = 'picked' WHERE id = ? AND db = ? AND device_id = ? "
                              "AND status IN ('queued', 'picked')");
    QList<std::pair<QueueRef, int>> logged;  // each entry and whether it was taken
    logged.reserve(refs.size());
    for (const QueueRef &ref : refs) {
        bool ok = false;
        if (take) {
            bindAll(take, ref.id, ref.db, deviceId);
            // An UPDATE that matches nothing also ends in SQLITE_DONE, so the number of changed
            // rows tells whether the entry was taken. It must be read before another statement
            // changes rows on this connection.
            ok = sqlite3_step(take) == SQLITE_DONE && sqlite3_changes(sqlite3_db_handle(take)) == 1;
            sqlite3_reset(take);
        }
        all = all && ok;
        logged.append({ref, ok ? 1 : 0});
    }
    if (take)
        sqlite3_clear_bindings(take);
    runPerItem("INSERT INTO picks (operation, queue_id, db, device_id, accepted) VALUES ('pickDocuments', ?, ?, ?, ?)", logged,
               [deviceId](sqlite3_stmt *s, const std::pair<QueueRef, int> &e) { bindAll(s, e.first.id, e.first.db, deviceId, e.second); });
    db.commit();
    return all;
}

// Gives a waiting entry to the device that asks. The test and the change are one UPDATE, so of two
// devices asking for a free entry one gets it. The entry stays 'queued' and can then be taken with
// pickDocuments. The same device may ask again and still gets true.
bool Store::pickDocument(const QueueRef &ref, int deviceId)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE queue SET device_id = ?, assigned = 1 WHERE id = ? AND db = ? AND status = 'queued' "
                             "AND (assigned = 0 OR device_id = ?)"));
    q.addBindValue(deviceId);
    q.addBindValue(ref.id);
    q.addBindValue(ref.db);
    q.addBindValue(deviceId);
    const bool ok = q.exec() && q.numRowsAffected() == 1;
    exec(QStringLiteral("INSERT INTO picks (operation, queue_id, db, device_id, accepted) VALUES ('pickDocument', ?, ?, ?, ?)"),
         {ref.id, ref.db, deviceId, ok ? 1 : 0});
    return ok;
}

// Books a free item for a job line. The condition available = 1 makes a second booking of the item
// fail, even for the same line. The attempt is logged with its outcome either way.
bool Store::specifySingle(int singlesId, int chdetailId, int hmdetailId)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE singles SET available = 0, booked_chdetail = ?, booked_hmdetail = ? WHERE id = ? AND available = 1"));
    q.addBindValue(chdetailId);
    q.addBindValue(hmdetailId);
    q.addBindValue(singlesId);
    const bool ok = q.exec() && q.numRowsAffected() == 1;
    exec(QStringLiteral("INSERT INTO bookings (singles_id, chdetail_id, hmdetail_id, accepted) VALUES (?, ?, ?, ?)"),
         {singlesId, chdetailId, hmdetailId, ok ? 1 : 0});
    return ok;
}

bool Store::storeSignedJob(const ReceivedJob &job, bool *repeat)
{
    QSqlDatabase db = database();
    db.transaction();
    // Database, head and queue entry together identify a signed job. If it is already there, only
    // its repeat counter grows: the content sent this time is not compared or stored.
    const QVariant existing = scalar(QStringLiteral("SELECT id FROM received_jobs WHERE db = ? AND hmhead_id = ? AND queue_id = ?"),
                                     {job.db, job.hmheadId, job.queueId});
    if (existing.isValid()) {
        const bool ok = exec(QStringLiteral("UPDATE received_jobs SET repeats = repeats + 1 WHERE id = ?"), {existing});
        db.commit();
        if (repeat)
            *repeat = true;
        return ok;
    }
    if (repeat)
        *repeat = false;
    QVariant id;
    // The values follow the column list one by one. An unsigned job stores NULL for the signature,
    // and the new row's id is needed by the lines, photos and notes below.
    bool ok = exec(QStringLiteral("INSERT INTO received_jobs (queue_id, db, hmhead_id, device_name, doc_ref, doc_type, signature, "
                                  "signature_time, lat, lng, site_name, contact_name, contact_phone, contact_email, new_contact) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {job.queueId, job.db, job.hmheadId, text(job.deviceName), text(job.documentRef), job.docType,
                    job.signature.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(job.signature),
                    job.signatureTime, text(job.lat), text(job.lng), text(job.siteName), text(job.contactName),
                    text(job.contactPhone), text(job.contactEmail), job.newContact ? 1 : 0},
                   &id);
    const qint64 jobId = id.toLongLong();
    int lineNo = 0;
    // From here each step runs only if the ones before succeeded. Lines are numbered from 1 in the
    // order they were sent.
    ok = ok && runPerItem("INSERT INTO received_lines VALUES (?, ?, ?, ?, ?, ?, ?, ?)", job.lines, [&](sqlite3_stmt *s, const ReceivedLine &l) {
        bindAll(s, jobId, ++lineNo, l.hmdetailId, l.pdesc, l.qty, l.reg, l.serialNo, l.singlesId);
    });
    ok = ok && runPerItem("INSERT INTO received_photos VALUES (?, ?, ?, ?, ?)", job.photos, [&](sqlite3_stmt *s, const ReceivedPhoto &p) {
        bindAll(s, jobId, p.photo, p.lat, p.lng, p.photoTime);
    });
    ok = ok && runPerItem("INSERT INTO received_notes VALUES (?, ?, ?)", job.notes, [&](sqlite3_stmt *s, const ReceivedNote &n) {
        bindAll(s, jobId, n.noteType, n.note);
    });
    // A withdrawn entry keeps its state even though the signed job is kept. Matching no row is no
    // failure here, since exec reports only whether the statement ran.
    ok = ok && exec(QStringLiteral("UPDATE queue SET status = 'signed' WHERE id = ? AND db = ? AND status <> 'withdrawn'"),
                    {job.queueId, job.db});
    if (!ok) {
        // Head, items and queue state are kept together or not at all. A head left without its
        // items would make the next sending look like a repeat, and the rest would be lost.
        db.rollback();
        return false;
    }
    db.commit();
    return true;
}

// Stores a report of returned jobs, leaving out those that an earlier report holds. With (6, 1)
// already in report 3, the list (5, 1), (6, 1), (5, 1) adds one to the repeats of report 3 and
// creates a new report holding only (5, 1). Sent again, it creates no report and *repeat is true.
bool Store::storeReturns(const QString &emailString, const QList<QueueRef> &jobs, bool *repeat)
{
    if (repeat)
        *repeat = false;
    QSqlDatabase db = database();
    db.transaction();
    sqlite3_stmt *reported = kept("SELECT report_id FROM returns_items WHERE queue_id = ? AND db = ? LIMIT 1");
    if (!reported) {
        db.rollback();
        return false;
    }
    bool ok = true;
    // Each job once: one an earlier report named, or named twice in this
    // one, is not kept again.
    QList<QueueRef> fresh;
    // A set, so a report that holds several of the named jobs has its counter raised once, not
    // once per job.
    QSet<qint64> earlier;
    QSet<std::pair<int, int>> named;
    for (const QueueRef &r : jobs) {
        if (!ok)
            break;
        if (named.contains({r.id, r.db}))
            continue;
        named.insert({r.id, r.db});
        bindAll(reported, r.id, r.db);
        const int step = sqlite3_step(reported);
        // A row means an earlier report holds the job, the end of the rows that none does; any
        // other result is an error and stops the loop. The report id has to be read before the
        // reset.
        if (step == SQLITE_ROW)
            earlier.insert(sqlite3_column_int64(reported, 0));
        else if (step == SQLITE_DONE)
            fresh.append(r);
        else
            ok = false;
        sqlite3_reset(reported);
    }
    sqlite3_clear_bindings(reported);
    if (!ok) {
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(reported)));
        qWarning().noquote() << "backoffice store: returns not kept:" << m_error;
    }
    // The reports that hold jobs named again count it.
    ok = ok && runPerItem("UPDATE returns_reports SET repeats = repeats + 1 WHERE id = ?", QList<qint64>(earlier.cbegin(), earlier.cend()),
                          [](sqlite3_stmt *s, qint64 id) { bindAll(s, id); });
    // A report of jobs all reported before was sent again: nothing new.
    const bool again = !jobs.isEmpty() && fresh.isEmpty();
    if (ok && !again) {
        QVariant id;
        ok = exec(QStringLiteral("INSERT INTO returns_reports (email_string) VALUES (?)"), {text(emailString)}, &id);
        const qint64 reportId = id.toLongLong();
        ok = ok && runPerItem("INSERT INTO returns_items VALUES (?, ?, ?)", fresh, [reportId](sqlite3_stmt *s, const QueueRef &r) {
            bindAll(s, reportId, r.id, r.db);
        });
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit())
        return false;
    // Set only after the commit, so on failure the caller sees false as set at the top.
    if (repeat)
        *repeat = again;
    return true;
}

// A tracking point is recognised by its device, its number on that device and its time. One
// already there only has its counter raised, which makes sending it again harmless. Each call is a
// single write, so it needs no transaction of its own.
bool Store::storeTrackingPoint(const TrackingPoint &p, bool *repeat)
{
    const QVariant existing = scalar(QStringLiteral("SELECT id FROM tracking_points WHERE device_id = ? AND local_id = ? AND tracking_timestamp = ?"),
                                     {p.deviceId, p.localId, p.timestamp});
    if (repeat)
        *repeat = existing.isValid();
    if (existing.isValid())
        return exec(QStringLiteral("UPDATE tracking_points SET repeats = repeats + 1 WHERE id = ?"), {existing});
    return exec(QStringLiteral("INSERT INTO tracking_points (device_id, local_id, lat, lng, tracking_timestamp) VALUES (?, ?, ?, ?, ?)"),
                {p.deviceId, p.localId, text(p.lat), text(p.lng), p.timestamp});
}

// Keeps a list of audit entries as a whole or not at all. Each entry is looked up first; one that
// is there has its counter raised, others are added. Two equal entries in the same list give one
// row with one repeat, as the second finds the first within the same transaction.
bool Store::storeAudit(const QList<AuditEntry> &entries, int *repeats)
{
    if (repeats)
        *repeats = 0;
    QSqlDatabase db = database();
    db.transaction();
    // An entry says what a device did with one job (or with none) in one
    // download, and no download logs the same thing twice: an entry equal in
    // every field to one kept is that entry sent again.
    sqlite3_stmt *find = kept("SELECT id FROM audit_entries WHERE batch_id = ? AND device_id = ? AND sigcap_queue_id = ? "
                              "AND description IS ? LIMIT 1");
    sqlite3_stmt *add = kept("INSERT INTO audit_entries (batch_id, device_id, sigcap_queue_id, description) VALUES (?, ?, ?, ?)");
    sqlite3_stmt *again = kept("UPDATE audit_entries SET repeats = repeats + 1 WHERE id = ?");
    if (!find || !add || !again) {
        db.rollback();
        return false;
    }
    bool ok = true;
    int repeated = 0;
    for (const AuditEntry &e : entries) {
        if (!ok)
            break;
        bindAll(find, e.batchId, e.deviceId, e.sigcapQueueId, e.description);
        const int step = sqlite3_step(find);
        // The id is copied before the reset, after which the row's columns can no longer be read.
        const qint64 existing = step == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
        sqlite3_reset(find);
        if (step == SQLITE_ROW) {
            bindAll(again, existing);
            ok = sqlite3_step(again) == SQLITE_DONE;
            sqlite3_reset(again);
            ++repeated;
        } else if (step == SQLITE_DONE) {
            bindAll(add, e.batchId, e.deviceId, e.sigcapQueueId, e.description);
            ok = sqlite3_step(add) == SQLITE_DONE;
            sqlite3_reset(add);
        } else {
            ok = false;
        }
    }
    for (sqlite3_stmt *stmt : {find, add, again})
        sqlite3_clear_bindings(stmt);
    // An entry that could not be written undoes those before it, so the device can send the whole
    // list again without any being counted as repeats.
    if (!ok) {
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(find)));
        qWarning().noquote() << "backoffice store: audit entries not kept:" << m_error;
        db.rollback();
        return false;
    }
    if (!db.commit())
        return false;
    // The count is handed out only after the commit; on a failure *repeats stays 0.
    if (repeats)
        *repeats = repeated;
    return true;
}

bool Store::storeLog(int workRows, int detailRows, const QByteArray &payload)
{
    return exec(QStringLiteral("INSERT INTO logs (work_rows, detail_rows, payload) VALUES (?, ?, ?)"), {workRows, detailRows, payload});
}

// Puts an existing job in a device's queue and returns the id of the new entry. 0 means failure,
// either an unknown job or a failed insert. The entry takes its db from the job, so the two agree.
int Store::queueJob(int jobId, int deviceId, bool assigned)
{
    const QVariant db = scalar(QStringLiteral("SELECT db FROM jobs WHERE id = ?"), {jobId});
    if (!db.isValid())
        return 0;
    QVariant id;
    if (!exec(QStringLiteral("INSERT INTO queue (db, job_id, device_id, assigned, status) VALUES (?, ?, ?, ?, 'queued')"),
              {db, jobId, deviceId, assigned ? 1 : 0}, &id))
        return 0;
    return id.toInt();
}

// Creates the given number of jobs with their lines and queues them for the device. Returns that
// number, or 0 if nothing was kept; there is no partial result, as all of it is one transaction.
int Store::seedJobs(int deviceId, int jobs, int lines)
{
    if (jobs <= 0 || lines < 0)
        return 0;
    // A serialised line is finished by picking a free item at the device's
    // depot: each one seeded brings an item of its own there.
    const QVariant depot = scalar(QStringLiteral("SELECT depot FROM devices WHERE id = ?"), {deviceId});
    if (!depot.isValid()) {
        m_error = QStringLiteral("no device %1").arg(deviceId);
        return 0;
    }
    QSqlDatabase db = database();
    if (!db.transaction())
        return 0;
    // New jobs get head and line numbers above any already there, so a seed
    // never collides with the demo data or an earlier seed.
    const int firstHead = scalar(QStringLiteral("SELECT coalesce(max(hmhead_id), 0) + 1 FROM jobs")).toInt();
    const int firstDetail = scalar(QStringLiteral("SELECT coalesce(max(hmdetail_id), 0) + 1 FROM job_lines")).toInt();
    // Reuses the document of any job that has one. If none has, the value is invalid and the new
    // jobs are stored without a document.
    const QVariant document = scalar(QStringLiteral("SELECT document FROM jobs WHERE document IS NOT NULL LIMIT 1"));
    QList<std::array<QVariant, 3>> customers;  // customer, site, contact
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT s.customer_id, s.id, (SELECT min(k.id) FROM contacts k WHERE k.site_id = s.id) "
                              "FROM sites s ORDER BY s.id"));
        while (q.next())
            customers.append({q.value(0), q.value(1), q.value(2)});
    }
    // One entry of nulls keeps i % customers.size() from dividing by zero; the jobs then have no
    // customer, site or contact.
    if (customers.isEmpty())
        customers.append({QVariant(), QVariant(), QVariant()});
    static const struct { int docType; const char *prefix; } kinds[] = {{1, "DEL"}, {2, "COL"}, {4, "CHG"}};
    static const struct { int pdescId; const char *pdesc, *code, *type, *qty; } plant[] = {
        {301, "Mini excavator 1.5t", "MINIDIG", "S", "1"},
        {302, "Generator 6kVA", "GEN6KVA", "S", "1"},
        {303, "Pedestrian barrier", "BARRIER", "M", "12"},
        {304, "Petrol cut-off saw", "CUTSAW", "S", "1"},
        {305, "Sandbags (pack of 10)", "SANDBAG", "C", "4"},
    };

    QSqlQuery job(db), line(db), item(db), queue(db);
    // The four statements are prepared once and run many times. The binding order in the loop
    // below must follow the "?" marks here; fixed values such as db 1 are written into the SQL.
    bool ok = job.prepare(QStringLiteral("INSERT INTO jobs (db, hmhead_id, customer_id, site_id, contact_id, doc_type, doc_ref, "
                                         "file_name, document) VALUES (1, ?, ?, ?, ?, ?, ?, 'job-document.png', ?)"))
        && line.prepare(QStringLiteral("INSERT INTO job_lines (job_id, line_no, hmdetail_id, chdetail_id, contract, pdesc_id, "
                                       "pdesc, plant_code, plant_type, qty, reg, serial_no, singles_id) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL, 0)"))
        && item.prepare(QStringLiteral("INSERT INTO singles (pdesc_id, depot, reg, serial_no, plant_code, available) "
                                       "VALUES (?, ?, ?, ?, ?, 1)"))
        && queue.prepare(QStringLiteral("INSERT INTO queue (db, job_id, device_id, assigned, status) VALUES (1, ?, ?, 1, 'queued')"));
    int detail = firstDetail;
    for (int i = 0; ok && i < jobs; ++i) {
        const int head = firstHead + i;
        // The three kinds of job take turns. With firstHead 101, the first jobs get the references
        // DEL-101, COL-102, CHG-103 and then DEL-104.
        const auto &kind = kinds[i % 3];
        const auto &who = customers.at(i % customers.size());
        for (const QVariant &v : {QVariant(head), who[0], who[1], who[2], QVariant(kind.docType),
                                  QVariant(QStringLiteral("%1-%2").arg(QLatin1String(kind.prefix)).arg(head)), document})
            job.addBindValue(v);
        ok = job.exec();
        // Must be read right after the job's insert: SQLite remembers one last row id per
        // connection, and the line and item inserts below replace it.
        const QVariant jobId = job.lastInsertId();
        // detail is not started afresh for each job, so line numbers stay unique over the whole
        // seed. With firstDetail 500 and five lines per job, the first job has 500 to 504 and the
        // second 505 to 509.
        for (int n = 1; ok && n <= lines; ++n, ++detail) {
            // Any five lines in a row run through all five plants. The first line of the first job
            // takes plant[(0 + 1) % 5], the generator.
            const auto &p = plant[(i + n) % 5];
            for (const QVariant &v : {jobId, QVariant(n), QVariant(detail), QVariant(detail + 2000), QVariant(40000 + head),
                                      QVariant(p.pdescId), QVariant(QLatin1String(p.pdesc)), QVariant(QLatin1String(p.code)),
                                      QVariant(QLatin1String(p.type)), QVariant(QLatin1String(p.qty))})
                line.addBindValue(v);
            ok = line.exec();
            // Items of type "S" are tracked singly, so each such line gets a free item. Three of
            // the five plants are of that type: two jobs of five lines add ten lines and six
            // items.
            if (ok && qstrcmp(p.type, "S") == 0) {
                // Named after the line, so no seed repeats another's.
                for (const QVariant &v : {QVariant(p.pdescId), depot, QVariant(QStringLiteral("%1-%2").arg(QLatin1String(p.code)).arg(detail)),
                                          QVariant(QStringLiteral("SN-S%1").arg(detail)), QVariant(QLatin1String(p.code))})
                    item.addBindValue(v);
                ok = item.exec();
            }
        }
        queue.addBindValue(jobId);
        queue.addBindValue(deviceId);
        ok = ok && queue.exec();
    }
    if (!ok) {
        // At most one statement failed, and the others have no error text, so joining the four
        // gives the reason without asking which it was.
        m_error = job.lastError().text() + line.lastError().text() + item.lastError().text() + queue.lastError().text();
        qWarning().noquote() << "backoffice store: seeding failed:" << m_error;
        db.rollback();
        return 0;
    }
    return db.commit() ? jobs : 0;
}

// Moves an entry to another device and makes it wait again, also after it was picked or withdrawn.
// The former holder learns of it through reassignedAmong, which lists entries whose device is no
// longer its own. False means the entry is unknown or signed.
bool Store::reassign(int queueId, int deviceId)
{
    QSqlQuery q(database());
    // A job signed and received back is finished: the office gives it to
    // no one again.
    q.prepare(QStringLiteral("UPDATE queue SET device_id = ?, status = 'queued' WHERE id = ? AND status <> 'signed'"));
    q.addBindValue(deviceId);
    q.addBindValue(queueId);
    return q.exec() && q.numRowsAffected() == 1;
}

// Takes an entry back whatever its state. jobForQueue then no longer serves it, and
// reassignedAmong reports it to the device that holds it. Withdrawing twice still returns true,
// since SQLite counts the matched row even if its value stays the same.
bool Store::withdraw(int queueId)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE queue SET status = 'withdrawn' WHERE id = ?"));
    q.addBindValue(queueId);
    return q.exec() && q.numRowsAffected() == 1;
}

} // namespace backoffice
