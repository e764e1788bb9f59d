#pragma once
// Reports the plant on the truck to the server (the returns report) and
// completes the jobs it reported. Owned by the session, so the answer to a
// report sent before its screen was left still completes those jobs; it
// never navigates.
//
// Only the report's own answer counts, and it completes exactly the jobs
// that were in the report: a job that became due to return meanwhile waits
// for the next report, and a newer job that took a reported work id after
// the job database was cleared is not touched. A refusal (false) or a fault
// completes nothing.
//
// The report's call stays open until it is answered, up to the channel's
// deadline: after the screen's 20 s wait the driver is told that the answer
// has not come yet, and a later answer still completes the jobs it names.
// Only once the deadline has passed, or a fault leaves open whether the
// server took the report, is the report in doubt; its jobs stay to return.
// Jobs the server has had whose completion could not be written are kept
// out of every later report, and their completion is written again before
// each report.
//
// Each report's jobs are marked in the job database before it goes, and the
// mark becomes the report's outcome once it ends (LocalDB::ReportMark): the
// returns screen says the last outcome for the jobs still due when it opens,
// however the report ended, and after a report in doubt, or one a kill cut
// off, Offload sends again only on a second tap. A report whose jobs cannot
// be marked is not sent.

#include "CallSlot.h"
#include "LocalDB.h"
#include "Session.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace platform {
class Timer;
}

namespace components {

class Offload : public QObject, public SessionWork {
    Q_OBJECT
public:
    // The screen's wait for the answer; the call itself waits longer.
    static constexpr int ReportWaitMs = 20000;

    static inline const QString OffloadingText = QStringLiteral("Offloading Returns Data");
    static inline const QString OffloadedText = QStringLiteral("Returns Offloaded");
    static inline const QString FailedText = QStringLiteral("Offload Failed - Returns Stored On Device");
    static inline const QString StillWaitingText =
        QStringLiteral("Offloading Returns Data - No Answer Yet, The Report Stays Open: Do Not Offload Again");
    static inline const QString NotMarkedText =
        QStringLiteral("Returns Offloaded - The Office Has The Report, But The Device Could Not Mark The Returns");
    static inline const QString InDoubtText =
        QStringLiteral("Offload In Doubt - The Office May Have The Report; Returns Kept On Device");
    static inline const QString SendAgainText =
        QStringLiteral("The Office May Have The Last Report - Tap Offload Again To Send The Returns Anyway");

    enum class Outcome {
        Delivered,  // the server answered the report: its jobs are complete
        NotMarked,  // the server answered, but its jobs could not be completed
        Failed,     // a refusal (false), or a fault of a report that did not arrive
        InDoubt,    // no answer by the deadline, or a fault that leaves it open
    };
    Q_ENUM(Outcome)

    explicit Offload(Session &session);
    ~Offload() override;

    bool busy() const { return m_slot->busy(); }
    // The work ids of the report out, or of the last one.
    const QList<qint32> &reportedWorkIds() const { return m_workIds; }
    // Why the last report's jobs could not be completed; empty otherwise.
    const QString &markError() const { return m_markError; }
    // Why the latest report() sent nothing when the session's gate refused
    // it; empty otherwise.
    const QString &refusal() const { return m_refusal; }
    // The jobs the server has had whose completion is not written yet: the
    // ones marked so in the job database, and those this run could not mark.
    QList<LocalDB::JobRef> unmarked() const;
    // Writes their completion again; true when none is left waiting.
    bool markUnmarked();
    // How many of the current name's returns due the office has had.
    int dueAlreadyHad() const;
    // The last report's outcome for the jobs still due, as the job database
    // keeps it: nullopt when none is marked, or while a report is out.
    std::optional<Outcome> lastOutcome() const;
    // What the driver reads of an outcome.
    QString outcomeText(Outcome outcome) const;

    // Builds the report of the jobs to return, headed with `deviceName`,
    // and sends it. False, doing nothing, while a report is out or when the
    // report cannot be built.
    bool report(const QString &deviceName);

Q_SIGNALS:
    void busyChanged(bool busy);
    // The screen's wait has passed without an answer; the report is still out.
    void stillWaiting();
    void finished(components::Offload::Outcome outcome, const QList<qint32> &workIds);

private:
    void end(Outcome outcome);
    // Marks the report's jobs; should this one fail, the jobs of an earlier
    // report in doubt stay in doubt.
    void markOutcome(LocalDB::ReportMark mark);

    Session &m_session;
    std::unique_ptr<CallSlot> m_slot;
    std::unique_ptr<platform::Timer> m_wait;
    QList<LocalDB::JobRef> m_reported;
    QList<qint32> m_workIds;
    QList<LocalDB::JobRef> m_unmarked;
    QList<LocalDB::JobRef> m_earlierDoubt;
    QString m_markError;
    QString m_refusal;
};

} // namespace components
