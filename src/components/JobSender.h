#pragma once
// Sends signed jobs to the server, one at a time, for whichever screen asked.
// Owned by the session, so a send goes on when its screen is left: it always
// completes its job database writes, changes the workflow fields of the view
// state only while the screen that started it is still the active one, and
// never navigates. It is the session's one source of send answers and of
// "busy": every path (to-do list, counter, batch, sync list) sends through
// sendJob(), and every screen that lists a job hears its answer here.
//
// A signed job reaches the server exactly once or stays parked: it is parked
// (status 1) before any call, its status is read again just before the call
// and a job no longer parked is not sent, only the answer of its own
// syncHireMovement call counts, a refusal or an answer after the wait leaves
// it parked, and an accepted job takes its status from statusAfterSend(). A
// job kept for another name of the device is not sent. A
// job signed while another send is out is parked and goes with the next send
// of the parked jobs. A job the server accepted whose status could not be
// written is marked so in the job database (markSentUnrecorded): it is on no
// sync list or count, is never sent again, and every later send writes its
// status first. Only when the mark cannot be written either does this run
// alone hold it back.

#include "CallSlot.h"
#include "LocalDB.h"
#include "Session.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace valueObjects {
class HmheadVO;
}

namespace components {

class BatchTally;

// The status a job takes once the server has accepted it, on every path
// (single send, counter send, batch, sync list): on a mobile device a
// collection (document type 2) goes to the returns, every other type is
// complete; a counter brings nothing back to a depot, so every job it sends
// is complete.
qint32 statusAfterSend(qint32 docType, bool counter);

// Whether the device sends as a counter: the run mode the device check
// settled on, or before it answers the kind stored with the device's name.
bool sendsAsCounter(Session &session);

// The work ids of the jobs parked now, in list order. Throws what the job
// database throws.
QList<qint32> parkedWorkIds(Session &session);

class JobSender : public QObject, public SessionWork {
    Q_OBJECT
public:
    // The connectivity check's wait, and the wait for a send's answer.
    static constexpr int PingWaitMs = 4000;
    static constexpr int SendWaitMs = 20000;

    static inline const QString StoringText = QStringLiteral("Storing Document Prior to Sync");
    static inline const QString CheckingText = QStringLiteral("Checking Connectivity");
    static inline const QString NoSignalText = QStringLiteral("No Signal Document Saved On Device");
    static inline const QString ConnectivityOkText = QStringLiteral("Connectivity OK");
    static inline const QString SynchronizingText = QStringLiteral("Synchronizing Document");
    static inline const QString SynchronizedText = QStringLiteral("Document Synchronized");
    static inline const QString FailedText = QStringLiteral("Synchronization Failed - Document Stored");
    static inline const QString RejectedText = QStringLiteral("Server Rejected Document - Document Stored");
    static inline const QString NotFoundText = QStringLiteral("Document Not Found On Device - Not Sent");
    static inline const QString UnreadableText = QStringLiteral("Document Could Not Be Read On Device - Not Sent");
    static inline const QString NotStoredText = QStringLiteral("Document Could Not Be Stored On Device - Not Sent");
    static inline const QString DeferredText = QStringLiteral("Document Stored On Device - Sent With The Next Sync");
    static inline const QString UnrecordedText =
        QStringLiteral("Document Synchronized - The Office Has It, But The Device Could Not Record It");

    // What became of one job sent by sendJob().
    enum class Answer {
        Accepted,  // the server answered true; the job has its final status
        Refused,   // any other answer; the job stays parked
        Fault,     // the call failed; the job stays parked
        TimedOut,  // no answer within the wait; a later one is ignored
        NotFound,  // no parked job of that id on the device: nothing was sent
        Unreadable,  // the job's row could not be read: nothing was sent
        Busy,      // another job is being sent: nothing was sent
        AlreadySent,  // another send got it accepted already: nothing was sent
        Unrecorded,   // the server has it, but its status could not be written:
                      // it is marked so and is not sent again
        Withheld,     // the session's gate refused it (refusal()): nothing was sent
    };
    Q_ENUM(Answer)

    // How a send started by sendSigned(), sendCounterSigned() or
    // sendParked() ended.
    enum class Outcome {
        Sent,       // accepted (a batch: every job answered, none refused)
        Refused,    // the server refused the job (a batch: one or more of them)
        NoSignal,   // no greeting within the wait: nothing was sent
        Failed,     // the send failed or timed out (a batch stops there)
        NotFound,   // the job is not in the job database
        NotStored,  // the job database could not be written: nothing was sent
        Deferred,   // another send was out: the job is parked for the next batch
    };
    Q_ENUM(Outcome)

    using ScreenActive = std::function<bool()>;

    explicit JobSender(Session &session);
    ~JobSender() override;

    bool busy() const { return m_busy; }
    // The work id of the job being sent, or of the last one; -1 before any,
    // and after an answer for a job the device no longer holds.
    qint32 workId() const { return m_workId; }
    // The job being sent, as it went to the server.
    const std::shared_ptr<valueObjects::HmheadVO> &job() const { return m_job; }

    // A job signed on a mobile device (its signature is in the job database
    // already): parked, then sent once the server has greeted within 4 s,
    // with 20 s for the answer. While busy it is parked only (Deferred) and
    // false is answered.
    bool sendSigned(qint32 workId, const QString &deviceName, ScreenActive screenActive);
    // A job signed at a counter (the signing screen has stored its
    // signature, time and position): parked and sent at once, without the
    // greeting. While busy it is parked only, as sendSigned() does.
    bool sendCounterSigned(qint32 workId, const QString &deviceName, ScreenActive screenActive);
    // Every parked job in turn, each with 20 s for its answer; a refusal
    // goes on to the next job, a failure ends the batch and leaves the rest
    // parked. Its closing text covers every answer (BatchTally). False,
    // doing nothing, while busy or when nothing is parked.
    bool sendParked(const QString &deviceName, ScreenActive screenActive);

    // The step every path shares: sends the stored job `workId`, stamped
    // with `deviceName`, allowing `waitMs` for the answer, and sets its
    // status when the server accepts it. `done` runs once, from the event
    // loop's answer (at once for NotFound and Busy).
    void sendJob(qint32 workId, const QString &deviceName, int waitMs, std::function<void(Answer)> done);

    // Why the latest send was withheld (Answer::Withheld, or a send that
    // did not start): the session's gate, in its words.
    const QString &refusal() const { return m_refusal; }

    // How a driver knows the job: its document reference, else its customer.
    static QString jobName(const valueObjects::HmheadVO &job);

Q_SIGNALS:
    void progress(const QString &text);
    void busyChanged(bool busy);
    // One job of any path has been answered; `workId` is -1 when the device
    // no longer holds the job (its database was cleared while it was out).
    void jobAnswered(qint32 workId, components::JobSender::Answer answer);
    void finished(components::JobSender::Outcome outcome, qint32 workId);

private:
    bool begin(qint32 workId, ScreenActive screenActive);
    void end(Outcome outcome, const QString &text);
    // Reads and parks a signed job; the failure's outcome when that fails.
    std::optional<Outcome> park(qint32 workId);
    static QString notSentText(Outcome outcome);
    // Parks a signed job and runs `send`; while busy, parks it only.
    bool startSigned(qint32 workId, const ScreenActive &screenActive, const std::function<void()> &send);
    void defer(qint32 workId, const ScreenActive &screenActive);
    void closeSigning(const ScreenActive &screenActive);
    void checkConnectivity(const QString &deviceName);
    void sendSingle(const QString &deviceName);
    void sendBatchJob(int index, const QString &deviceName, const std::shared_ptr<BatchTally> &tally);
    void updateBusy();
    // Writes the sent status again of a job the server has already taken;
    // true once it is written (or the job is no longer parked there).
    bool recordAccepted(const LocalDB::JobRef &job, qint32 docType);
    // Writes the status of every job marked as taken by the office.
    void recordTaken();

    Session &m_session;
    std::unique_ptr<CallSlot> m_pingSlot;
    std::unique_ptr<CallSlot> m_sendSlot;
    ScreenActive m_screenActive;
    // A send started by sendSigned(), sendCounterSigned() or sendParked()
    // runs; a syncHireMovement call is out. Busy is either.
    bool m_flow = false;
    bool m_stepOut = false;
    bool m_busy = false;
    qint32 m_workId = -1;
    std::shared_ptr<valueObjects::HmheadVO> m_job;
    QList<qint32> m_batch;
    // Accepted by the server, its status and its mark not written: known to
    // this run only.
    QList<LocalDB::JobRef> m_unrecorded;
    QString m_refusal;
    // The session's gate; its words are kept in m_refusal.
    bool withheld();
};

// What the answers of a batch of sends (the counter's, or Sync All) came to,
// so the text that ends it covers every job, not the last answer only.
class BatchTally {
public:
    // One job's answer; `job` names it (JobSender::jobName), or is empty
    // when nothing was sent.
    void add(JobSender::Answer answer, const QString &job);
    bool anyRefused() const { return !m_refused.isEmpty(); }
    // Every job answered was taken and recorded: none refused, none the
    // device could not record, none gone from the device.
    bool clean() const { return m_refused.isEmpty() && m_unrecorded.isEmpty() && m_gone == 0; }
    // The closing text: "Document Synchronized" when every job was taken,
    // else how many were, with the refused (named), the ones the device
    // could not record and the ones no longer on the device. `failure`, when
    // given, is how the batch stopped, and leads instead of the count.
    QString text(const QString &failure = {}) const;

private:
    int m_answered = 0;
    int m_taken = 0;
    int m_gone = 0;
    QStringList m_refused;
    QStringList m_unrecorded;
};

} // namespace components
