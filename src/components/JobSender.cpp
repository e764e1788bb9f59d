#include "JobSender.h"

#include "LocalConfigDB.h"
#include "LocalDB.h"
#include "RunMode.h"
#include "StateName.h"
#include "ViewState.h"

#include "remoting/ServerGreeting.h"
#include "valueObjects/HmheadVO.h"

#include <QDebug>
#include <QTimer>

namespace components {

qint32 statusAfterSend(qint32 docType, bool counter)
{
    return docType == 2 && !counter ? LocalDB::ToReturn : LocalDB::Complete;
}

bool sendsAsCounter(Session &session)
{
    const QString mode = session.viewState()->runMode();
    if (!mode.isEmpty())
        return mode == RunMode::COUNTER;
    const LocalConfigDB config(session.dataDirectory());
    return !config.deviceName().trimmed().isEmpty() && RunMode::ofKind(config.deviceMobile()) == RunMode::COUNTER;
}

QList<qint32> parkedWorkIds(Session &session)
{
    QList<qint32> ids;
    const auto parked = session.localDB()->toSyncHeads();
    for (const amf::Value &v : parked->source()->dense)
        if (auto item = v.objectAs<JobListItem>())
            ids.append(item->workid);
    return ids;
}

JobSender::JobSender(Session &session) : m_session(session), m_pingSlot(session.makeCallSlot(PingWaitMs)) {}

JobSender::~JobSender() = default;

bool JobSender::begin(qint32 workId, ScreenActive screenActive)
{
    if (m_busy)
        return false;
    m_workId = workId;
    m_job.reset();
    m_batch.clear();
    m_screenActive = std::move(screenActive);
    m_flow = true;
    updateBusy();
    return true;
}

void JobSender::updateBusy()
{
    const bool busy = m_flow || m_stepOut;
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void JobSender::closeSigning(const ScreenActive &screenActive)
{
    // The signing flow is over whichever way the send ended; a screen that
    // has been left keeps the workflow fields of whatever replaced it.
    if (screenActive && screenActive()) {
        ViewState &vs = *m_session.viewState();
        vs.setSignature(amf::Array::make());
        vs.setState(StateName::VIEW_TODO_LIST);
    }
}

void JobSender::end(Outcome outcome, const QString &text)
{
    Q_EMIT progress(text);
    closeSigning(m_screenActive);
    m_screenActive = {};
    m_flow = false;
    updateBusy();
    Q_EMIT finished(outcome, m_workId);
}

std::optional<JobSender::Outcome> JobSender::park(qint32 workId)
{
    // Read before the park: a job that is gone is neither parked nor sent.
    try {
        auto job = m_session.localDB()->retrieveDocument(workId);
        if (!job)
            return Outcome::NotFound;
        Q_EMIT progress(StoringText);
        m_session.localDB()->parkDocument(workId);
        return std::nullopt;
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: job" << workId << "could not be parked:" << e.what();
        return Outcome::NotStored;
    }
}

QString JobSender::notSentText(Outcome outcome)
{
    return outcome == Outcome::NotFound ? NotFoundText : NotStoredText;
}

void JobSender::defer(qint32 workId, const ScreenActive &screenActive)
{
    // The send under way is another job's; this one must not be lost while
    // it waits: parked, it goes with the next send of the parked jobs.
    const std::optional<Outcome> failed = park(workId);
    Q_EMIT progress(failed ? notSentText(*failed) : DeferredText);
    closeSigning(screenActive);
    Q_EMIT finished(failed.value_or(Outcome::Deferred), workId);
}

bool JobSender::withheld()
{
    m_refusal = m_session.ownerRefusal();
    return !m_refusal.isEmpty();
}

bool JobSender::startSigned(qint32 workId, const ScreenActive &screenActive, const std::function<void()> &send)
{
    if (!begin(workId, screenActive)) {
        defer(workId, screenActive);
        return false;
    }
    if (const auto failed = park(workId)) {
        end(*failed, notSentText(*failed));
        return true;
    }
    // Parked, it waits for the owner it was signed for to be in force.
    if (withheld()) {
        end(Outcome::Failed, m_refusal);
        return true;
    }
    send();
    return true;
}

bool JobSender::sendSigned(qint32 workId, const QString &deviceName, ScreenActive screenActive)
{
    return startSigned(workId, screenActive, [this, deviceName] { checkConnectivity(deviceName); });
}

void JobSender::checkConnectivity(const QString &deviceName)
{
    Q_EMIT progress(CheckingText);
    // Anything but the greeting within the wait (another text, a fault, no
    // answer) means no connection: the job waits, parked, for a later send.
    const auto noSignal = [this] { end(Outcome::NoSignal, NoSignalText); };
    m_pingSlot->send(
        *m_session.serverPort(), QStringLiteral("ping"), {},
        [this, deviceName, noSignal](const amf::Value &answer) {
            if (!answer.isString() || answer.stringValue() != remoting::serverGreeting()) {
                qWarning() << "JobSender: ping answered something other than the greeting";
                return noSignal();
            }
            Q_EMIT progress(ConnectivityOkText);
            sendSingle(deviceName);
        },
        [noSignal](const CallFault &) { noSignal(); });
}

bool JobSender::sendCounterSigned(qint32 workId, const QString &deviceName, ScreenActive screenActive)
{
    return startSigned(workId, screenActive, [this, deviceName] { sendSingle(deviceName); });
}

void JobSender::sendSingle(const QString &deviceName)
{
    sendJob(m_workId, deviceName, SendWaitMs, [this](Answer answer) {
        switch (answer) {
        case Answer::Accepted:
            return end(Outcome::Sent, SynchronizedText);
        case Answer::Refused:
            return end(Outcome::Refused, RejectedText);
        case Answer::NotFound:
            return end(Outcome::NotFound, NotFoundText);
        case Answer::Unreadable:
            return end(Outcome::Failed, UnreadableText);
        case Answer::AlreadySent:
            return end(Outcome::Sent, SynchronizedText);
        case Answer::Unrecorded:
            return end(Outcome::Sent, UnrecordedText);
        case Answer::Fault:
        case Answer::TimedOut:
        case Answer::Busy:
            return end(Outcome::Failed, FailedText);
        case Answer::Withheld:
            return end(Outcome::Failed, m_refusal);
        }
    });
}

bool JobSender::sendParked(const QString &deviceName, ScreenActive screenActive)
{
    if (m_busy)
        return false;
    if (withheld()) {
        Q_EMIT progress(m_refusal);
        return false;
    }
    QList<qint32> ids;
    try {
        // A signing whose park failed goes with them: its park is tried
        // again first.
        try {
            m_session.localDB()->parkSignedToDo();
        } catch (const std::exception &e) {
            qWarning().noquote() << "JobSender: signed jobs could not be parked:" << e.what();
        }
        recordTaken();
        ids = parkedWorkIds(m_session);
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: the parked jobs could not be read:" << e.what();
        return false;
    }
    if (ids.isEmpty())
        return false;
    begin(ids.first(), std::move(screenActive));
    m_batch = ids;
    sendBatchJob(0, deviceName, std::make_shared<BatchTally>());
    return true;
}

void JobSender::sendBatchJob(int index, const QString &deviceName, const std::shared_ptr<BatchTally> &tally)
{
    m_workId = m_batch.at(index);
    sendJob(m_workId, deviceName, SendWaitMs, [this, index, deviceName, tally](Answer answer) {
        // The job this answer is for; nothing when none was sent.
        const bool called = answer == Answer::Accepted || answer == Answer::Refused || answer == Answer::Unrecorded;
        if (answer == Answer::Fault || answer == Answer::TimedOut || answer == Answer::Busy)
            return end(Outcome::Failed, tally->text(FailedText));
        if (answer == Answer::Unreadable)
            return end(Outcome::Failed, tally->text(UnreadableText));
        if (answer == Answer::Withheld)
            return end(Outcome::Failed, tally->text(m_refusal));
        tally->add(answer, called && m_job ? jobName(*m_job) : QString());
        if (index + 1 < m_batch.size())
            return sendBatchJob(index + 1, deviceName, tally);
        end(tally->anyRefused() ? Outcome::Refused : Outcome::Sent, tally->text());
    });
}

QString JobSender::jobName(const valueObjects::HmheadVO &job)
{
    if (!job.documentRef().trimmed().isEmpty())
        return job.documentRef().trimmed();
    if (!job.custName().trimmed().isEmpty())
        return job.custName().trimmed();
    return QStringLiteral("of queue %1").arg(job.queueId());
}

void BatchTally::add(JobSender::Answer answer, const QString &job)
{
    ++m_answered;
    switch (answer) {
    case JobSender::Answer::Accepted:
    case JobSender::Answer::AlreadySent:
        ++m_taken;
        return;
    case JobSender::Answer::Unrecorded:
        ++m_taken;
        m_unrecorded.append(job);
        return;
    case JobSender::Answer::Refused:
        m_refused.append(job);
        return;
    case JobSender::Answer::NotFound:
        ++m_gone;
        return;
    case JobSender::Answer::Fault:
    case JobSender::Answer::TimedOut:
    case JobSender::Answer::Busy:
    case JobSender::Answer::Unreadable:
    case JobSender::Answer::Withheld:
        // Not an answer of the server's: the batch stops there.
        --m_answered;
        return;
    }
}

QString BatchTally::text(const QString &failure) const
{
    QStringList parts;
    if (!failure.isEmpty())
        parts.append(failure);
    else if (clean())
        return JobSender::SynchronizedText;
    else if (m_answered > 1)
        parts.append(QStringLiteral("%1 of %2 Documents Synchronized").arg(m_taken).arg(m_answered));
    const auto names = [](const QStringList &jobs) {
        return (jobs.size() == 1 ? QStringLiteral("Document ") : QStringLiteral("Documents ")) + jobs.join(QStringLiteral(", "));
    };
    if (!m_refused.isEmpty())
        parts.append(QStringLiteral("Server Rejected %1 - %2").arg(names(m_refused),
                     m_refused.size() == 1 ? QStringLiteral("Document Stored") : QStringLiteral("Documents Stored")));
    if (!m_unrecorded.isEmpty())
        parts.append(QStringLiteral("The Office Has %1, But The Device Could Not Record %2")
                         .arg(names(m_unrecorded), m_unrecorded.size() == 1 ? QStringLiteral("It") : QStringLiteral("Them")));
    if (m_gone == 1)
        parts.append(QStringLiteral("1 Document No Longer On Device - Not Sent"));
    else if (m_gone > 1)
        parts.append(QStringLiteral("%1 Documents No Longer On Device - Not Sent").arg(m_gone));
    return parts.join(QStringLiteral("; "));
}

void JobSender::sendJob(qint32 workId, const QString &deviceName, int waitMs, std::function<void(Answer)> done)
{
    if (m_stepOut) {
        done(Answer::Busy);
        return;
    }
    // Every path's send passes here: none goes out while the lists are
    // another owner's than the identity it would go under.
    if (withheld()) {
        done(Answer::Withheld);
        updateBusy();
        return;
    }
    m_workId = workId;
    // Busy is given up only once `done` has run: a batch's next step keeps
    // it without a gap. `id` is the job the answer is for, or -1 when the
    // device no longer holds that job.
    const auto answered = [this, done](qint32 id, Answer answer) {
        m_stepOut = false;
        m_workId = id;
        Q_EMIT jobAnswered(id, answer);
        done(answer);
        updateBusy();
    };

    // What the job database says now, not what a screen listed: another
    // path may have had it accepted since.
    std::shared_ptr<valueObjects::HmheadVO> job;
    qint32 status = -1;
    bool unreadable = false;
    bool sentUnrecorded = false;
    try {
        auto db = m_session.localDB();
        recordTaken();
        status = db->statusOf(workId);
        sentUnrecorded = db->isSentUnrecorded(workId);
        // Kept for another name, it goes out under that name once it is
        // the device's again, never under this one.
        if (status == LocalDB::Parked && db->keptFor(workId).isNull())
            job = db->retrieveDocument(workId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: job" << workId << "could not be read:" << e.what();
        unreadable = true;
    }
    if (unreadable) {
        // It may well be on the device still: not "not found".
        answered(workId, Answer::Unreadable);
        return;
    }
    if (status == LocalDB::ToReturn || status == LocalDB::Complete) {
        qInfo() << "JobSender: job" << workId << "was accepted already; not sent again";
        answered(workId, Answer::AlreadySent);
        return;
    }
    if (!job) {
        answered(workId, Answer::NotFound);
        return;
    }
    if (const LocalDB::JobRef ref{workId, LocalDB::keyOf(*job)}; sentUnrecorded || m_unrecorded.contains(ref)) {
        // The server has it: what is missing is the device's record, not a
        // send. Sent again, a real office might count it twice.
        m_job = job;
        if (recordAccepted(ref, job->docType())) {
            answered(workId, Answer::AlreadySent);
            return;
        }
        answered(workId, Answer::Unrecorded);
        return;
    }
    m_stepOut = true;
    updateBusy();
    job->setDeviceName(deviceName);
    m_job = job;
    Q_EMIT progress(SynchronizingText);

    if (!m_sendSlot || m_sendSlot->deadlineMs() != waitMs) {
        // The old slot may be the one whose answer is running right now.
        if (m_sendSlot)
            QTimer::singleShot(0, this, [old = std::shared_ptr<CallSlot>(std::move(m_sendSlot))] {});
        m_sendSlot = m_session.makeCallSlot(waitMs);
    }
    // The answer is for this very job. Should the job database be cleared
    // while the call is out, its id may name a newer job by the time the
    // answer comes, which the answer must not touch, nor a screen take for
    // the job sent.
    const LocalDB::JobKey key = LocalDB::keyOf(*job);
    const auto heldId = [this, workId, key] {
        try {
            if (m_session.localDB()->keyOf(workId) != key) {
                qWarning() << "JobSender: job" << workId << "is no longer on the device; its answer changes nothing here";
                return qint32(-1);
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "JobSender: job" << workId << "could not be read:" << e.what();
        }
        return workId;
    };
    // Parked, the job is signed for good: the strokes kept for its pad go
    // as it goes out. Ones that cannot go now are never shown (only a job
    // to do shows its strokes) and go with its next send.
    try {
        m_session.localDB()->dropStrokes(workId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: the strokes of job" << workId << "could not be dropped:" << e.what();
    }
    // The run mode as the job goes out.
    const qint32 sentStatus = statusAfterSend(job->docType(), sendsAsCounter(m_session));
    m_sendSlot->send(
        *m_session.serverPort(), QStringLiteral("syncHireMovement"), {amf::Value(job)},
        [this, workId, key, sentStatus, answered, heldId](const amf::Value &answer) {
            if (!answer.isBool() || !answer.boolValue()) {
                qWarning() << "JobSender: the server did not accept job" << workId;
                return answered(heldId(), Answer::Refused);
            }
            try {
                if (m_session.localDB()->setSentStatus(workId, key, sentStatus))
                    return answered(workId, Answer::Accepted);
            } catch (const std::exception &e) {
                // The server has the job, the device has no record of it: it
                // is held back from later sends, which write the status again.
                // The mark says so across a restart; should it not be
                // written either, this run alone knows.
                qWarning().noquote() << "JobSender: the status of sent job" << workId << "could not be written:" << e.what();
                try {
                    m_session.localDB()->markSentUnrecorded(workId, key, sentStatus);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "JobSender: nor could its mark; it is held back in this run only:" << e.what();
                    m_unrecorded.append(LocalDB::JobRef{workId, key});
                }
                return answered(workId, Answer::Unrecorded);
            }
            answered(heldId(), Answer::Accepted);
        },
        [workId, answered, heldId](const CallFault &fault) {
            qWarning().noquote() << "JobSender: job" << workId << "was not sent:" << fault.toString();
            answered(heldId(), fault.timedOut ? Answer::TimedOut : Answer::Fault);
        });
}

void JobSender::recordTaken()
{
    // The jobs the office has taken but the device could not record, in
    // this run or an earlier one, are recorded once the disk allows.
    try {
        m_session.localDB()->recordSent();
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: the jobs the office has taken still cannot be recorded:" << e.what();
    }
}

bool JobSender::recordAccepted(const LocalDB::JobRef &job, qint32 docType)
{
    try {
        m_session.localDB()->setSentStatus(job.workId, job.key, statusAfterSend(docType, sendsAsCounter(m_session)));
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: the status of sent job" << job.workId << "still cannot be written:" << e.what();
        return false;
    }
    m_unrecorded.removeAll(job);
    return true;
}

} // namespace components
