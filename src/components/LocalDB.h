#pragma once
// The local job database: every downloaded job with its plant lines, the
// photos and notes taken on it, its signature and its local status, plus the
// GPS points waiting for upload, in "sigcap.db" in the app's private data
// directory. LocalDB is the only code that creates, migrates or writes the
// file; the diagnostic upload reads it on a connection of its own.
//
// Each object holds one named connection of its own for its whole life and
// removes it when destroyed. Every failing statement throws LocalDBError to
// the caller after rolling back the operation's transaction, so a half-done
// write never stays behind. Jobs are named by their local work id
// (`work.id`) throughout.
//
// Numbers that the records carry as text (positions, quantities) are stored
// as numbers and read back as the text of the stored number
// (amf::numberToText): "51.50" comes back as "51.5", "2" as "2". A position
// text that is no number is kept as that text ("", "abc", the counter's
// "NaN" for a position never read); a position given as a NaN double is
// stored as NULL and reads back as "0".

#include "amf/Value.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QSqlQuery;

namespace amf {
class ArrayCollection;
}

namespace valueObjects {
class HmheadVO;
class HmdetailVO;
class OffloadVO;
class SyncTrackingVO;
}

namespace components {

class LocalDBError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of the job lists: the job rebuilt with its lines, photos and notes
// (in toDoHeads and toSyncHeads, its head only), its local id and, in the to-do lists only,
// the name of its document type.
// A plain object, so list screens may also read it by member name.
class JobListItem : public amf::Object {
public:
    std::shared_ptr<valueObjects::HmheadVO> workdoc;
    qint32 workid = 0;
    QString docDescription;
    bool hasDocDescription = false;

    QString className() const override { return {}; }
    bool isDynamic() const override { return true; }
    QList<std::pair<QString, amf::Value>> dynamicMembers() const override;
    amf::Value member(const QString &name) const override;
};

class LocalDB {
public:
    static constexpr const char *FileName = "sigcap.db";
    // How long a statement waits for a lock that another process holds on
    // the file before it fails with "database is locked". The app's own
    // writes are brief (a whole download commits in one transaction) and
    // all run on the one thread that the wait freezes, so a lock held for
    // longer is held by something that will not let go soon: waiting more
    // only keeps the screen frozen before the same failure is said.
    static constexpr int BusyTimeoutMs = 1000;

    // SetAside: a job still to do that was downloaded under an earlier name
    // of this device; it is to do again once that name is back.
    enum Status : qint32 { ToDo = 0, Parked = 1, ToReturn = 3, Complete = 4, SetAside = 10 };
    enum NoteType : qint32 { CustomerNote = 0, DriverNote = 1 };

    // Opens (creating when missing) `directory`/sigcap.db and runs init().
    // An empty directory means defaultDirectory(). Throws LocalDBError when
    // the file cannot be opened or brought to the current layout.
    explicit LocalDB(const QString &directory = QString());
    ~LocalDB();
    LocalDB(const LocalDB &) = delete;
    LocalDB &operator=(const LocalDB &) = delete;

    // The app's private data directory (QStandardPaths::AppDataLocation).
    static QString defaultDirectory();
    QString filePath() const { return m_path; }

    // Job lists: ArrayCollections of JobListItem, live jobs only.
    std::shared_ptr<amf::ArrayCollection> toDoList();
    std::shared_ptr<amf::ArrayCollection> toSyncList();
    std::shared_ptr<amf::ArrayCollection> toReturnList();
    // The to-do list and the sync list as their rows show them, for a list
    // of any length: each job's own row without its document and
    // signature, and no lines, photos or notes (their lists are null). A
    // screen or send that works on the job reads it whole with
    // retrieveDocument.
    std::shared_ptr<amf::ArrayCollection> toDoHeads();
    std::shared_ptr<amf::ArrayCollection> toSyncHeads();
    // The heads of the set-aside jobs, as toDoHeads gives them.
    std::shared_ptr<amf::ArrayCollection> setAsideHeads();

    // What storing one downloaded job did with it.
    enum class StoreOutcome {
        Stored,  // new: stored with its lines
        Held,    // stored before under this very queue entry (and db)
        // The job (its hmheadId and db) is held under another queue entry:
        // not stored again, and this entry is none the device took.
        HeldUnderAnotherEntry,
        Refused,  // its rows would be far larger than its answer: not kept
    };
    // Stores a downloaded job with its lines in one transaction; nothing is
    // written unless it is Stored. A job without a line list is stored
    // without lines.
    StoreOutcome tryStoreDocument(const std::shared_ptr<valueObjects::HmheadVO> &job);
    // tryStoreDocument, true only when the job was stored.
    bool storeDocument(const std::shared_ptr<valueObjects::HmheadVO> &job);
    bool documentExists(const std::shared_ptr<valueObjects::HmheadVO> &job);
    // Runs `work` in one transaction: its writes reach the disk together in
    // one flush, and an exception from it rolls them all back and passes on.
    void inTransaction(const std::function<void()> &work);
    // The job with its lines, photos and notes (lists empty, never null);
    // nullptr when no live job has that id.
    std::shared_ptr<valueObjects::HmheadVO> retrieveDocument(qint32 workId);

    // A position as the job records carry it: latitude and longitude texts.
    struct Position {
        QString lat;
        QString lng;
    };
    // Where the live job's site is, as it was downloaded; signing does not
    // change it. Nullopt when the job is not held, or was signed in a file
    // made before site positions were kept apart.
    std::optional<Position> sitePosition(qint32 workId);

    void addPhoto(qint32 workId, const QByteArray &photo, double lat, double lng, double time);
    void addNote(qint32 workId, qint32 noteType, const QString &note);
    // The job's first note of that type; the empty text when there is none.
    // A failing query is traced and throws: it is no empty note.
    QString getNote(qint32 workId, qint32 noteType);
    void deletePreviousNote(qint32 workId, qint32 noteType);
    // deletePreviousNote and addNote in one transaction: the note screens'
    // save, which must never leave the job without its note.
    void replaceNote(qint32 workId, qint32 noteType, const QString &note);

    void updateSite(qint32 id, const QString &site);
    void updateContact(qint32 id, const QString &contact);
    // The site and contact screen's save: the site (when given) and the
    // contact in one transaction, so a job never keeps one without the other.
    void updateSiteAndContact(qint32 id, const std::optional<QString> &site, const QString &contact);
    void updateSignature(qint32 id, const QByteArray &sig, double time, double lat, double lng);
    // The same, with the position as the texts the job record carries: they
    // are stored as storeDocument stores a position, so the job is read back
    // with these very texts ("NaN" for a position never read stays "NaN").
    void updateSignature(qint32 id, const QByteArray &sig, double time, const QString &lat, const QString &lng);
    // The job's contact was captured at signing: it goes to the server with
    // the job.
    void markNewContactCaptured(qint32 id);
    void deleteDocument(qint32 id);
    // Writes reg, singles_id and serialNumber of the line row line->id().
    void updateSingleDetails(const std::shared_ptr<valueObjects::HmdetailVO> &line);

    // Parks the live job `id` when it is to do or parked already; false,
    // writing nothing, for a job set aside, sent or not held.
    bool parkDocument(qint32 id);
    // A signing in progress: a live job to do whose signature was stored on
    // this device (updateSignature). It is never removed nor set aside; the
    // to-do list shows it as signed, waiting to be stored. The current
    // owner's only, here and in parkSignedToDo.
    QList<qint32> signedToDoIds();
    // Parks every signing in progress of the current owner, so what the
    // customer signed is sent; answers how many.
    int parkSignedToDo();
    // The live job `id` is a signing in progress.
    bool isSigning(qint32 id);
    // The driver backed out of the signing of `id` before it was finished:
    // the job is an ordinary job to do again, with the signature, time and
    // position it held before OK, in one transaction. False, writing
    // nothing, when `id` is no signing in progress.
    bool withdrawSigning(qint32 id);
    // Of the current owner's live jobs: the signings in progress, the jobs
    // to do not signed, and the signed jobs not yet sent (parked, and
    // signings, which are parked and sent first wherever they are counted;
    // not the jobs the office has taken unrecorded).
    int signingCount();
    int unsignedToDoCount();
    int unsentSignedCount();
    void setToReturn(qint32 id);
    void setComplete(qint32 id);
    // The status of the live job `id`; -1 when no live job has that id.
    qint32 statusOf(qint32 id);

    // What names a server job for good. A work id names a job only while it
    // is held: clearing the database starts the ids again at 1, so a newer
    // job may take the id of one that was being sent.
    struct JobKey {
        qint32 queueId = 0;
        qint32 db = 0;
        qint32 hmheadId = 0;
        bool operator==(const JobKey &) const = default;
    };
    static JobKey keyOf(const valueObjects::HmheadVO &job);
    // The key of the live job `id`; nullopt when no live job has that id.
    std::optional<JobKey> keyOf(qint32 id);
    // A held job: its work id, and the key of the job that id named.
    struct JobRef {
        qint32 workId = 0;
        JobKey key;
        bool operator==(const JobRef &) const = default;
    };
    // Gives the job the server has accepted its status, but only the very
    // job that was sent: the live job `id`, still parked and still of `key`.
    // False, writing nothing, when the id now names another job or none.
    // Drops the job's mark of a send unrecorded.
    bool setSentStatus(qint32 id, const JobKey &key, qint32 status);
    // The office has taken the parked job `id` of `key`, but its `status`
    // could not be written (setSentStatus threw): the mark keeps it from
    // being sent again, from the sync list and its counts, and from the
    // jobs a change keeps, until recordSent writes the status. False,
    // writing nothing, when the id now names another job or none; throws
    // when the mark cannot be written either.
    bool markSentUnrecorded(qint32 id, const JobKey &key, qint32 status);
    bool isSentUnrecorded(qint32 id);
    // The current owner's parked jobs the office has taken unrecorded.
    int sentUnrecordedCount();
    // Writes the status of every job of the current owner the office has
    // taken unrecorded, in one transaction; answers how many.
    int recordSent();

    // The returns report of the live jobs to return. `reported`, when given,
    // receives exactly the jobs in the report, in report order, for
    // completeReturns once the server has taken it. Jobs in `leaveOut` (ones
    // the server has had in an earlier report) are not reported again.
    std::shared_ptr<valueObjects::OffloadVO> returnsList(const QString &deviceName,
                                                         QList<JobRef> *reported = nullptr,
                                                         const QList<JobRef> &leaveOut = {});
    // Completes (status 4) those of the given jobs that are still live, to
    // return and the very jobs reported (as setSentStatus binds an answer to
    // its job), in one transaction: not ones that became due meanwhile, nor
    // newer jobs that took a reported id after the database was cleared.
    void completeReturns(const QList<JobRef> &reported);
    // Completes every live job to return.
    void completeAllReturns();

    // ---- What the device asked the office and has not heard back.
    // An item booking, named by its job's key and the line's own row id, so
    // no other job can take its answer. Written before the booking goes out
    // and removed once the office's answer is settled; a row with no booking
    // out for it in this run of the app is a booking in doubt.
    struct ItemBooking {
        JobKey key;
        qint32 lineId = 0;
        QString reg;
        QString serialNo;
        qint32 singlesId = 0;
    };
    // Every booking is read, written and removed only while its line is of
    // a job of the current owner: another owner's stays as it is, in doubt
    // until that owner is back.
    // Records the booking of the line, over any earlier one of that line;
    // throws, recording nothing, when the line is of no live job of the
    // key that is the current owner's.
    void addItemBooking(const ItemBooking &booking);
    void removeItemBooking(const JobKey &key, qint32 lineId);
    // The booking recorded for line `lineId` of the live job `workId`.
    std::optional<ItemBooking> itemBooking(qint32 workId, qint32 lineId);
    // The bookings recorded for the current owner's jobs.
    int itemBookingCount();
    // Gives the line the booked item and removes the booking, in one
    // transaction, only while the job of the booking's key is live, the
    // line is its, and the line has no item (unless `replace`). False,
    // writing nothing, otherwise.
    bool storeBookedItem(const ItemBooking &booking, bool replace);

    // The last returns report's outcome for each job it named, by key.
    enum class ReportMark : qint32 { Out = 0, InDoubt = 1, Failed = 2, Had = 3 };
    // Marks the jobs, over their earlier marks; the marks of other jobs
    // stay (each owner's marks are its own, and the jobs a report left out
    // keep theirs). Only the current owner's jobs are marked.
    void markReport(const QList<JobRef> &jobs, ReportMark mark);
    // The live jobs of the current owner still to return with that mark.
    QList<JobRef> dueMarked(ReportMark mark);
    // The report was delivered: its jobs are completed and their marks (no
    // other's) dropped, in one transaction (as completeReturns).
    void completeReported(const QList<JobRef> &reported);
    // The mark the driver must hear first among the live jobs of the
    // current name still to return (Out, then InDoubt, Had, Failed);
    // nullopt when none of them is marked.
    std::optional<ReportMark> reportMarkOfDue();
    // Of the returns due that toreturnCount counts, those among `had`: the
    // office has had them and the device could not even mark them so (a
    // job marked Had is no return due already).
    int dueAlreadyHad(const QList<JobRef> &had = {});

    // The current owner's jobs to do (signings too), parked and not sent,
    // and returns due. Each count, and every other count and question of
    // the jobs' states here (clearLoss, keptCount, the kept of keepFor),
    // reads the same condition for each state, and tries settlePending
    // first.
    int todoCount();
    int tosyncCount();
    int toreturnCount();
    int deleteCount();
    // Writes the states the office has made true and the device could not
    // write when it heard them (a full disk): the status of each parked job
    // the office has taken unrecorded (recordSent), and the completion of
    // each return the office has had in a report (marked Had). Only the
    // current owner's, in one transaction; run at open and before every
    // count. Until then every count reads those jobs as written: a job
    // taken is no unsent job (a collection taken is a return due), a return
    // had is no return due. False, logging why, when the writes failed or
    // were left to a transaction under way.
    bool settlePending();

    // Removes the lines, photos and notes of every job marked deleted (the
    // job rows stay, marked); answers the number of such jobs.
    int purgeDeleted();
    // The server took this queue entry back: marks its live to-do jobs
    // deleted (never a signed, parked or finished one) and purges. Answers
    // how many jobs it marked.
    int deleteQueueItem(qint32 queueId, qint32 db);
    // The device takes another name: its live jobs to do, parked or to
    // return belong to `ownerName`, the name they were downloaded under, and
    // are kept for it, in one transaction. No list, count, download, send or
    // returns report of another name sees them and nothing removes them;
    // those still to do and unsigned are set aside (status 10); a signing in
    // progress keeps its status. Answers how
    // many of each kind were kept.
    struct Kept {
        int toDo = 0;
        int parked = 0;
        int returns = 0;
        int total() const { return toDo + parked + returns; }
    };
    // `office` is the office the jobs were downloaded from (its
    // "host:port"). Each job keeps the owner it was stored under; one
    // stored while no owner was recorded, finished ones too, is the name's
    // at that office. The lists are nobody's afterwards, until restoreFor or
    // setListsOwner names their owner. Throws LocalDBError, keeping nothing,
    // for an empty name or office: an office that names nothing is no
    // owner's.
    Kept keepFor(const QString &ownerName, const QString &office);
    // `name` at `office` is the device's again: the lists are theirs
    // (setListsOwner) and every job kept for them is back on its own list
    // (set-aside jobs to do again). Answers how many came back. Throws, as
    // keepFor does, for an empty name or office.
    int restoreFor(const QString &name, const QString &office);
    // Whose the jobs on the lists are: the device name and the office they
    // were downloaded under. Written in the transaction that keeps and
    // restores jobs for a change, so after a crash the stored identity can
    // be compared with it and the change finished.
    struct Owner {
        QString name;
        QString office;
        bool operator==(const Owner &) const = default;
    };
    // Nullopt when none was recorded yet (a new file, or one older than the
    // record), or since keepFor.
    std::optional<Owner> listsOwner();
    // Records whose the lists are. The jobs stored while no owner was
    // recorded take this one. Throws LocalDBError for an empty name or
    // office.
    void setListsOwner(const Owner &owner);
    // The office still gives this queue entry to the device as it is named
    // now: its live set-aside jobs at the lists' office are to do again and
    // the lists owner's, whichever name they were kept for. Answers how
    // many.
    int restoreSetAside(qint32 queueId, qint32 db);
    // The name the job `id` is kept for; a null string when it is the
    // current owner's.
    QString keptFor(qint32 id);
    // The live jobs, not complete, that are not the current owner's: set
    // aside or kept for another name or office.
    int keptCount();
    // What Clear Database would drop that the office may not have: the
    // current owner's signed jobs not sent and returns, the jobs kept for
    // another name at the lists' office and for another office, and the
    // item bookings in doubt (every owner's: Clear empties the file).
    struct ClearLoss {
        int unsentSigned = 0;
        int returns = 0;
        int keptForName = 0;
        int keptForOffice = 0;
        int bookingsInDoubt = 0;
    };
    ClearLoss clearLoss();
    // The GPS points stored now were taken under `deviceId` at `office`:
    // they go to that office under that id, whatever the device is named
    // by then, and to no other office (get_tracking_data keeps them back
    // while the lists are another office's). Taken before the office gave
    // the device an id (`deviceId` 0), they wait for `deviceName`'s id.
    void stampTracking(qint32 deviceId, const QString &office, const QString &deviceName = QString());

    // ---- The customer's strokes on the pad, kept with the signature.
    // The time and position stamped on the last point drawn; NaN unknown.
    struct StrokeStamp {
        double time = std::numeric_limits<double>::quiet_NaN();
        double lat = std::numeric_limits<double>::quiet_NaN();
        double lng = std::numeric_limits<double>::quiet_NaN();
    };
    // The strokes as path data, in drawing order, with their stamp.
    struct KeptStrokes {
        QStringList paths;
        StrokeStamp stamp;
    };
    // Keeps the strokes of the signature OK stores, over any kept before,
    // for the live job `workId` of the current owner; throws, keeping
    // nothing, for any other. Written in the signature's transaction.
    void keepStrokes(qint32 workId, const KeptStrokes &strokes);
    // The strokes kept for `workId` while its signing is withdrawn: the very
    // job they were kept for (same key), to do and unsigned, the current
    // owner's, kept under that owner. Nullopt otherwise: never another job's.
    std::optional<KeptStrokes> unconfirmedStrokes(qint32 workId);
    // Drops the job's strokes: the driver backed out of its pad, or it is
    // being sent. A job removed from the device, or the database cleared,
    // takes them too.
    void dropStrokes(qint32 workId);

    // Creates missing tables and brings older layouts up to date.
    void init();
    // Empties the job tables in one transaction; GPS points stay. Throws
    // only when they could not be emptied, and then nothing changed.
    void scrubLocalDatabase();

    void track_location(double lat, double lng);
    void delete_tracking(qint32 id);
    QList<std::shared_ptr<valueObjects::SyncTrackingVO>> get_tracking_data();

    // Test seam: called before each statement of a layout rebuild with the
    // rebuild's name ("work_notes", "work_detail", "work", "job_owner") and
    // the step (1..7). A hook that throws makes the rebuild fail at that step.
    using MigrationStepHook = std::function<void(const QString &migration, int step)>;
    static void setMigrationStepHook(MigrationStepHook hook);

private:
    class Transaction;
    friend class Transaction;

    QSqlQuery prepare(const QString &sql);
    // A statement a download runs once per job or line, prepared once per
    // open file. Hold it through a StatementUse so it is reset after use.
    QSqlQuery &statement(const QString &sql);
    class StatementUse;
    class RawInsert;
    // The insert kept in `slot`, prepared on first use.
    RawInsert &rawInsert(std::unique_ptr<RawInsert> &slot, const char *sql);
    void run(QSqlQuery &query, const QString &what);
    void exec(const QString &sql);
    // Whether a transaction is open on the connection (SQLite ends one by
    // itself on some errors).
    bool transactionOpen();

    struct LoadedJob {
        qint32 workId = 0;
        qint32 docType = 0;
        std::shared_ptr<valueObjects::HmheadVO> job;
        std::shared_ptr<amf::ArrayCollection> details, photos, notes;
    };
    enum class Read { Whole, Report, Heads };
    std::vector<LoadedJob> loadJobs(const QString &where, const QVariantMap &binds, Read read = Read::Whole);
    std::shared_ptr<amf::ArrayCollection> jobList(qint32 status, bool withDescription, Read read = Read::Whole);
    void setStatus(qint32 id, qint32 status);
    // Moves the live job `id` from status `from` to `to`, only while it is
    // still the job of `key`; false, writing nothing, otherwise.
    bool moveStatusOfJob(qint32 id, const JobKey &key, qint32 from, qint32 to);
    void writeSignature(qint32 id, const QByteArray &sig, double time, const QVariant &lat, const QVariant &lng);
    // The current owner's jobs in `state` (a condition of LocalDB_p.h),
    // once settlePending has been tried.
    int stateCount(const char *state);
    // How the current owner holds the job `headid` of `db`, as
    // tryStoreDocument answers it: Stored when it does not.
    StoreOutcome heldAs(qint32 queueId, qint32 headid, qint32 db);
    void dropSetAsideCopies(qint32 headid, qint32 db);
    int purgeDeletedRows();

    QList<std::pair<QString, QString>> tableColumns(const QString &table);
    bool changeToWorkNotesNeeded();
    bool changeToWorkNeeded();
    bool changeToWorkDetailQtyTypeNeeded();
    void rebuild(const QString &name, const QStringList &steps);
    void copyWorkNotesToNewTableLayout();
    void changeWorkDetailTypeToReal();
    void copyWorkToNewTableLayout();
    void giveEveryJobItsOwner();
    // The tables of what is asked and unanswered: made by init(), emptied
    // with the jobs.
    void initPending();
    void scrubPending();
    // The strokes kept with signatures: made by init(), dropped with the jobs.
    void initStrokes();
    void scrubStrokes();

    // Owns the named connection: removed even when construction fails.
    struct Connection {
        QString name;
        QSqlDatabase db;
        ~Connection();
    };

    QString m_path;
    Connection m_conn;
    // Declared after the connection: gone before it is closed. A map, so a
    // statement in use stays where it is while another is added.
    std::map<QString, QSqlQuery> m_statements;
    std::unique_ptr<RawInsert> m_insertJob, m_insertLine, m_insertSite, m_insertOwner;
    int m_txDepth = 0;
    // Why settlePending failed last: said once, not at every count.
    QString m_settleFailure;
};

} // namespace components
