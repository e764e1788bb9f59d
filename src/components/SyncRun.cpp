/*
 * Sends parked jobs through the session's `JobSender` and turns its answers into progress texts,
 * either for one job or for a whole run. A run takes its list of ids once, then `sendNext` sends
 * one job and is called again from that job's answer, so sends never overlap. The tally collects
 * the answers for the closing text and the outcome, and `finishRun` is the one place a run ends.
 */
#include "SyncRun.h"

#include "LocalDB.h"

#include <QDebug>

namespace components {

SyncRun::SyncRun(Session &session) : m_session(session) {}

SyncRun::~SyncRun() = default;

// `m_running` covers the gaps of a run in which the sender itself is idle. `sendNext` therefore
// calls the sender directly: `sendOne` would refuse during a run.
bool SyncRun::busy() const
{
    return m_running || m_session.work<JobSender>().busy();
}

QString SyncRun::progressText(int done, int total)
{
    return QStringLiteral("Sync %1 of %2").arg(done).arg(total);
}

// True means only that the job was handed to the sender; how it went is told through `progress`.
bool SyncRun::sendOne(qint32 workId, const QString &deviceName)
{
    if (busy())
        return false;
    Q_EMIT progress(SynchronizingText);
    m_session.work<JobSender>().sendJob(workId, deviceName, SendWaitMs, [this](JobSender::Answer answer) {
        switch (answer) {
        case JobSender::Answer::Accepted:
        case JobSender::Answer::AlreadySent:
            Q_EMIT progress(JobSender::SynchronizedText);
            break;
        case JobSender::Answer::Unrecorded:
            Q_EMIT progress(JobSender::UnrecordedText);
            break;
        case JobSender::Answer::Refused:
            Q_EMIT progress(JobSender::RejectedText);
            break;
        case JobSender::Answer::Fault:
        case JobSender::Answer::Busy:
            Q_EMIT progress(UnavailableText);
            break;
        case JobSender::Answer::TimedOut:
            Q_EMIT progress(JobSender::FailedText);
            break;
        case JobSender::Answer::NotFound:
            Q_EMIT progress(JobSender::NotFoundText);
            break;
        case JobSender::Answer::Unreadable:
            Q_EMIT progress(JobSender::UnreadableText);
            break;
        case JobSender::Answer::Withheld:
            Q_EMIT progress(m_session.work<JobSender>().refusal());
            break;
        }
    });
    return true;
}

// With no parked jobs the run reports 0 of 0 and finishes inside this call, so `runFinished` can
// arrive before the true is returned.
bool SyncRun::start(const QString &deviceName, ScreenActive screenActive)
{
    if (busy())
        return false;
    if (const QString refused = m_session.ownerRefusal(); !refused.isEmpty()) {
        Q_EMIT progress(refused);
        return false;
    }
    // A signing whose park failed goes with them: its park is tried again
    // first. One that still cannot be parked stays on the to-do list.
    try {
        // Has to come before the ids are read, or the jobs parked here would miss this run. A
        // failure is only logged, and the run goes on with what is parked.
        m_session.localDB()->parkSignedToDo();
    } catch (const std::exception &e) {
        qWarning().noquote() << "SyncRun: signed jobs could not be parked:" << e.what();
    }
    QList<qint32> ids;
    try {
        ids = parkedWorkIds(m_session);
    } catch (const std::exception &e) {
        qWarning().noquote() << "SyncRun: the parked jobs could not be read:" << e.what();
        Q_EMIT progress(UnreadableText + QString::fromUtf8(e.what()));
        return false;
    }
    // The whole state of the run is set before `sendNext`, which may end the run at once.
    m_ids = ids;
    m_done = 0;
    m_deviceName = deviceName;
    m_screenActive = std::move(screenActive);
    m_tally = std::make_unique<BatchTally>();
    m_running = true;
    Q_EMIT progress(progressText(0, m_ids.size()));
    sendNext();
    return true;
}

void SyncRun::sendNext()
{
    // Tested before the screen is asked, so a run whose last job has been answered reports its
    // real outcome even if the screen has closed since.
    if (m_done == m_ids.size()) {
        // The run's closing covers all its answers, not the last one only.
        const QString text = m_tally->text();
        if (text != JobSender::SynchronizedText)
            Q_EMIT progress(text);
        return finishRun(m_tally->clean() ? Outcome::Complete : Outcome::Refused);
    }
    // An empty `screenActive` means the run is never stopped this way.
    if (m_screenActive && !m_screenActive())
        return finishRun(Outcome::Stopped);
    const qint32 workId = m_ids.at(m_done);
    Q_EMIT progress(JobSender::SynchronizingText);
    m_session.work<JobSender>().sendJob(workId, m_deviceName, SendWaitMs, [this](JobSender::Answer answer) {
        switch (answer) {
        case JobSender::Answer::Accepted:
        case JobSender::Answer::Refused:
        case JobSender::Answer::NotFound:
        case JobSender::Answer::AlreadySent:
        case JobSender::Answer::Unrecorded: {
            // A refused job stays parked; one gone or accepted meanwhile is
            // nothing to send.
            const JobSender &sender = m_session.work<JobSender>();
            // For the other two answers the tally gets an empty name.
            const bool called = answer == JobSender::Answer::Accepted || answer == JobSender::Answer::Refused
                                || answer == JobSender::Answer::Unrecorded;
            m_tally->add(answer, called && sender.job() ? JobSender::jobName(*sender.job()) : QString());
            // Counted only after the tally has the answer, and before the next send, which picks
            // its job by `m_done`.
            ++m_done;
            Q_EMIT progress(progressText(m_done, m_ids.size()));
            return sendNext();
        }
        // `m_done` stays where it is and the remaining ids are dropped unsent. The closing text
        // joins the tally so far with the reason for the stop.
        case JobSender::Answer::Fault:
        case JobSender::Answer::TimedOut:
        case JobSender::Answer::Busy:
            Q_EMIT progress(m_tally->text(JobSender::FailedText));
            return finishRun(Outcome::Interrupted);
        case JobSender::Answer::Unreadable:
            Q_EMIT progress(m_tally->text(JobSender::UnreadableText));
            return finishRun(Outcome::Interrupted);
        case JobSender::Answer::Withheld:
            Q_EMIT progress(m_tally->text(m_session.work<JobSender>().refusal()));
            return finishRun(Outcome::Interrupted);
        }
    });
}

// Clears the run before the signal, so a listener already finds `running()` false. The tally goes
// too, so callers take its text and verdict beforehand.
void SyncRun::finishRun(Outcome outcome)
{
    m_running = false;
    m_screenActive = {};
    m_ids.clear();
    m_tally.reset();
    Q_EMIT runFinished(outcome);
}

} // namespace components
