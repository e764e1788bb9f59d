#pragma once
// Reports the plant on the truck to the server (the returns report) and
// completes the jobs it reported. Owned by the session, so the answer to a
// report sent before its screen was left still completes those jobs; it
// never navigates.
//
// Only the report's own answer counts, and it completes exactly the jobs
// that were in the report: a job that became due to return meanwhile waits
// for the next report, and a newer job that took a reported work id after
// the job database was cleared is not touched. A refusal (false), a fault or no answer within 20 s
// completes nothing.

#include "CallSlot.h"
#include "LocalDB.h"
#include "Session.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace components {

class Offload : public QObject, public SessionWork {
    Q_OBJECT
public:
    static constexpr int ReportWaitMs = 20000;

    static inline const QString OffloadingText = QStringLiteral("Offloading Returns Data");
    static inline const QString OffloadedText = QStringLiteral("Returns Offloaded");
    static inline const QString FailedText = QStringLiteral("Offload Failed - Returns Stored On Device");

    enum class Outcome {
        Delivered,  // the server answered the report: its jobs are complete
        Failed,     // a refusal (false), a fault or no answer in time
    };
    Q_ENUM(Outcome)

    explicit Offload(Session &session);
    ~Offload() override;

    bool busy() const { return m_slot->busy(); }
    // The work ids of the report out, or of the last one.
    const QList<qint32> &reportedWorkIds() const { return m_workIds; }

    // Builds the report of the jobs to return, headed with `deviceName`,
    // and sends it. False, doing nothing, while a report is out or when the
    // report cannot be built.
    bool report(const QString &deviceName);

Q_SIGNALS:
    void busyChanged(bool busy);
    void finished(components::Offload::Outcome outcome, const QList<qint32> &workIds);

private:
    void end(Outcome outcome);

    Session &m_session;
    std::unique_ptr<CallSlot> m_slot;
    QList<LocalDB::JobRef> m_reported;
    QList<qint32> m_workIds;
};

} // namespace components
