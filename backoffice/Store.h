#pragma once
// The stand-in back office's state: one SQLite file, created and seeded from
// the demo data set when it is new. Operations read and change it through
// the methods below; tests read what devices sent through the same methods
// or plain SQL on database().

#include <QByteArray>
#include <QList>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>

struct sqlite3_stmt;

namespace backoffice {

struct DeviceRow {
    int id = 0;
    QString name;
    int mobile = 0;
    int depot = 0;
    int deviceTypeId = 0;
    QString personName;
    bool usePhotos = false;
    double signatureRotation = 0;
    bool isHireSystem = false;
    bool canClear = false;
};

struct QueueRef {
    int id = 0;
    int db = 0;
    bool operator==(const QueueRef &o) const { return id == o.id && db == o.db; }
};

struct LineRow {
    int hmdetailId = 0, chdetailId = 0, contract = 0, pdescId = 0, singlesId = 0;
    QString pdesc, plantCode, plantType, qty, reg, serialNo;
};

struct JobRow {
    int queueId = 0, db = 0, hmheadId = 0, siteId = 0, custDepot = 0, docType = 0;
    bool assigned = false;
    QString custAccount, custName, custAdd1, custAdd2, custAdd3, custAdd4;
    QString siteName, sitePhone, lat, lng;
    QString contactName, contactPhone, contactEmail;
    QString documentRef, fileName;
    QByteArray document;
    QList<LineRow> lines;
};

struct ReceivedLine {
    int hmdetailId = 0, singlesId = 0;
    QString pdesc, qty, reg, serialNo;
};
struct ReceivedPhoto {
    QByteArray photo;
    QString lat, lng;
    double photoTime = 0;
};
struct ReceivedNote {
    int noteType = 0;
    QString note;
};
struct ReceivedJob {
    int queueId = 0, db = 0, hmheadId = 0, docType = 0;
    QString deviceName, documentRef, lat, lng, siteName, contactName, contactPhone, contactEmail;
    QByteArray signature;
    double signatureTime = 0;
    bool newContact = false;
    QList<ReceivedLine> lines;
    QList<ReceivedPhoto> photos;
    QList<ReceivedNote> notes;
};

struct AvailabilityRow {
    int depot = 0, available = 0, onHire = 0, awaitingCollection = 0, inRepair = 0, other = 0;
    QString depotName;
};
struct PlantRow {
    int id = 0;
    QString pdesc, desc1, desc2, desc3, typ;
};
struct SingleRow {
    int id = 0, pdescId = 0;
    QString pdesc, plantCode, reg, serialNo;
};
struct TrackingPoint {
    int deviceId = 0, localId = 0;
    QString lat, lng;
    double timestamp = 0;
};
struct AuditEntry {
    int batchId = 0, deviceId = 0, sigcapQueueId = 0;
    QString description;
};

class Store {
public:
    // Opens (creating and seeding when missing) the state file.
    explicit Store(const QString &file);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool isOpen() const { return m_open; }
    QString errorString() const { return m_error; }
    QSqlDatabase database() const;

    // What the operations read ------------------------------------------
    QString greeting() const;
    QList<std::pair<QString, QString>> settings() const;
    std::optional<DeviceRow> device(const QString &name) const;
    int nextBatchId();
    QList<QueueRef> queuedFor(int deviceId) const;
    std::optional<JobRow> jobForQueue(const QueueRef &ref) const;
    // Of the jobs a device holds, those now given to another device or withdrawn.
    QList<QueueRef> reassignedAmong(int deviceId, const QList<QueueRef> &held) const;
    QList<PlantRow> searchPlant(const QString &word) const;
    QList<AvailabilityRow> availability(int pdescId) const;
    QList<SingleRow> freeSingles(int pdescId, int depot) const;

    // What the operations change -----------------------------------------
    // Marks the device's queued entries taken; false when one was not queued
    // for that device (the others are still taken). Taking an entry the
    // device already took is accepted again, so a device may repeat a pick
    // whose answer it never saw.
    bool pickDocuments(const QList<QueueRef> &refs, int deviceId);
    // Gives one unassigned (or already own) entry to the device.
    bool pickDocument(const QueueRef &ref, int deviceId);
    bool specifySingle(int singlesId, int chdetailId, int hmdetailId);
    // Keeps a signed job once; a repeat only counts (*repeat set true).
    bool storeSignedJob(const ReceivedJob &job, bool *repeat);
    // Keeps each returned job once: the jobs of a report that an earlier
    // report named are not kept again, and a report naming only such jobs
    // (one sent again after its answer was lost) is not kept at all, only
    // counted in the repeats of the reports that hold them (*repeat set true).
    bool storeReturns(const QString &emailString, const QList<QueueRef> &jobs, bool *repeat);
    bool storeTrackingPoint(const TrackingPoint &point, bool *repeat);
    // Keeps each audit entry once: one equal in every field to an entry kept
    // before is that entry sent again, and only counts in its repeats
    // (*repeats: how many of the list were such).
    bool storeAudit(const QList<AuditEntry> &entries, int *repeats = nullptr);
    bool storeLog(int workRows, int detailRows, const QByteArray &payload);

    // Changes between calls (tests and the control file) ----------------
    // A new queue entry for job `jobId` on the device; its id, or 0.
    int queueJob(int jobId, int deviceId, bool assigned = true);
    // Makes `jobs` new jobs of `lines` plant lines each, for the demo
    // customers in turn, and queues them assigned to the device, all in one
    // transaction: load for benchmarks and manual runs. Each serialised line
    // brings a free item of its plant to the device's depot, so every job
    // can be picked and signed. The number queued; 0 with nothing changed
    // when it could not (a device not known, among others).
    int seedJobs(int deviceId, int jobs, int lines);
    // Gives a queue entry to another device, queued again; false when there
    // is no such entry or its job was signed and received back.
    bool reassign(int queueId, int deviceId);
    bool withdraw(int queueId);
    void setGreeting(const QString &text);
    std::optional<int> deviceId(const QString &name) const;

    // Reading for tests ---------------------------------------------------
    int count(const QString &table) const;
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;

private:
    bool runScript(const QString &resource);
    // A state file made before `table` had `column` gets it.
    bool addColumnIfMissing(const QString &table, const QString &column, const QString &definition);
    bool exec(const QString &sql, const QVariantList &binds = {}, QVariant *lastId = nullptr);

    // A statement read straight through SQLite, prepared into `slot` on
    // first use; null when it cannot be.
    sqlite3_stmt *rawStatement(sqlite3_stmt *&slot, const char *sql) const;
    // The same for a statement a request runs once per item of a list,
    // kept by its text.
    sqlite3_stmt *kept(const char *sql);
    // Runs a kept statement once per item, `bind` setting its values; false
    // with the error kept at the first that fails.
    template <typename Item, typename Bind>
    bool runPerItem(const char *sql, const QList<Item> &items, Bind bind);

    QString m_connection;
    mutable sqlite3_stmt *m_jobRead = nullptr;
    mutable sqlite3_stmt *m_linesRead = nullptr;
    mutable sqlite3_stmt *m_begin = nullptr;
    mutable sqlite3_stmt *m_commit = nullptr;
    std::map<QByteArray, sqlite3_stmt *> m_kept;
    bool m_open = false;
    QString m_error;
};

} // namespace backoffice
