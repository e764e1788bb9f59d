#pragma once
// Sends the jobs parked on the device from the sync list: one tapped job, or
// every parked job in turn ("Sync All"). Owned by the session, so an answer
// that arrives after its screen was left still reaches the job database; it
// never navigates and starts no new send once its screen is gone.
//
// Each job goes through the JobSender's send step, so the one status rule
// and "only the send's own answer counts" hold here too, and the answers and
// "busy" are the sender's, heard by every screen. One send at a time:
// nothing starts while the sender has a send out. A run reads the parked
// jobs from the job database when it starts, and the send step reads each
// job's status again just before it goes, so a job accepted meanwhile by
// another path is never sent again.

#include "JobSender.h"
#include "Session.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace components {

class SyncRun : public QObject, public SessionWork {
    Q_OBJECT
public:
    static constexpr int SendWaitMs = JobSender::SendWaitMs;

    static inline const QString SynchronizingText = QStringLiteral("Synchronizing");
    static inline const QString UnavailableText = QStringLiteral("Sync Unavailable , unable to connect to server");
    // Followed by why.
    static inline const QString UnreadableText = QStringLiteral("The jobs cannot be read: ");

    enum class Outcome {
        Complete,     // every job of the run was taken and recorded, or had been already
        Refused,      // every job has had its answer, but not every one was taken and
                      // recorded: refused, taken but not recorded, or gone from the device
        Interrupted,  // a send failed or timed out: the rest stay parked
        Stopped,      // its screen was left: no further send started
    };
    Q_ENUM(Outcome)

    using ScreenActive = std::function<bool()>;

    explicit SyncRun(Session &session);
    ~SyncRun() override;

    // A send of any path is out.
    bool busy() const;
    bool running() const { return m_running; }

    // The text "Sync k of n" of a run.
    static QString progressText(int done, int total);

    // One parked job, with 20 s for its answer. False, sending nothing,
    // while busy.
    bool sendOne(qint32 workId, const QString &deviceName);
    // Every job parked now, in turn, each with 20 s for its answer; a
    // refusal goes on to the next job, a fault or a time-out ends the run.
    // A run that ends with a refusal, a job the device could not record or
    // one no longer on the device says so, naming the refused jobs.
    // The signings whose park failed are parked first. Before each send
    // `screenActive` is asked whether to go on. False, sending nothing,
    // while busy or when the parked jobs cannot be read (which it says).
    bool start(const QString &deviceName, ScreenActive screenActive);

Q_SIGNALS:
    void progress(const QString &text);
    void runFinished(components::SyncRun::Outcome outcome);

private:
    void sendNext();
    void finishRun(Outcome outcome);

    Session &m_session;
    bool m_running = false;
    QList<qint32> m_ids;
    int m_done = 0;
    QString m_deviceName;
    ScreenActive m_screenActive;
    std::unique_ptr<BatchTally> m_tally;
};

} // namespace components
