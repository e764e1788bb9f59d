#include "JobSender.h"

#include "LocalDB.h"
#include "StateName.h"
#include "ViewState.h"

#include "remoting/ServerGreeting.h"
#include "valueObjects/HmheadVO.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

namespace components {

qint32 statusAfterSend(qint32 docType)
{
    return docType == 2 ? LocalDB::ToReturn : LocalDB::Complete;
}

QList<qint32> parkedWorkIds(Session &session)
{
    QList<qint32> ids;
    const auto parked = session.localDB()->toSyncList();
    for (const amf::Value &v : parked->source()->dense)
        if (auto item = v.objectAs<JobListItem>())
            ids.append(item->workid);
    return ids;
}

namespace {

// A position the counter took, as the job database keeps it: a missing or
// unreadable one stays missing.
double positionOf(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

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
    setBusy(true);
    return true;
}

void JobSender::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void JobSender::end(Outcome outcome, const QString &text)
{
    Q_EMIT progress(text);
    // The signing flow is over whichever way the send ended; a screen that
    // has been left keeps the workflow fields of whatever replaced it.
    if (m_screenActive && m_screenActive()) {
        ViewState &vs = *m_session.viewState();
        vs.setSignature(amf::Array::make());
        vs.setState(StateName::VIEW_TODO_LIST);
    }
    m_screenActive = {};
    setBusy(false);
    Q_EMIT finished(outcome, m_workId);
}

bool JobSender::park(qint32 workId)
{
    try {
        m_session.localDB()->parkDocument(workId);
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: job" << workId << "could not be parked:" << e.what();
        return false;
    }
}

bool JobSender::sendSigned(qint32 workId, const QString &deviceName, ScreenActive screenActive)
{
    if (!begin(workId, std::move(screenActive)))
        return false;
    // Read before the park: a job that is gone is neither parked nor sent.
    try {
        m_job = m_session.localDB()->retrieveDocument(workId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: job" << workId << "could not be read:" << e.what();
        end(Outcome::NotStored, NotStoredText);
        return true;
    }
    if (!m_job) {
        end(Outcome::NotFound, NotFoundText);
        return true;
    }
    Q_EMIT progress(StoringText);
    if (!park(workId)) {
        end(Outcome::NotStored, NotStoredText);
        return true;
    }
    checkConnectivity(deviceName);
    return true;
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

bool JobSender::sendCounterSigned(qint32 workId, const std::shared_ptr<valueObjects::HmheadVO> &signedJob,
                                  const QString &deviceName, ScreenActive screenActive)
{
    if (!begin(workId, std::move(screenActive)))
        return false;
    if (!signedJob) {
        end(Outcome::NotFound, NotFoundText);
        return true;
    }
    Q_EMIT progress(StoringText);
    // The counter's signature lives only in the job held in memory until it
    // is stored here: a parked job must carry what was signed.
    try {
        auto db = m_session.localDB();
        if (!db->retrieveDocument(workId)) {
            end(Outcome::NotFound, NotFoundText);
            return true;
        }
        const amf::ByteArrayPtr signature = signedJob->signature();
        db->updateSignature(workId, signature ? signature->data : QByteArray(), signedJob->signatureTime(), positionOf(signedJob->lat()),
                            positionOf(signedJob->lng()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: the signature of job" << workId << "could not be stored:" << e.what();
        end(Outcome::NotStored, NotStoredText);
        return true;
    }
    if (!park(workId)) {
        end(Outcome::NotStored, NotStoredText);
        return true;
    }
    sendSingle(deviceName);
    return true;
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
        case Answer::Fault:
        case Answer::TimedOut:
        case Answer::Busy:
            return end(Outcome::Failed, FailedText);
        }
    });
}

bool JobSender::sendParked(const QString &deviceName, ScreenActive screenActive)
{
    if (m_busy)
        return false;
    QList<qint32> ids;
    try {
        ids = parkedWorkIds(m_session);
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: the parked jobs could not be read:" << e.what();
        return false;
    }
    if (ids.isEmpty())
        return false;
    begin(ids.first(), std::move(screenActive));
    m_batch = ids;
    sendBatchJob(0, deviceName);
    return true;
}

void JobSender::sendBatchJob(int index, const QString &deviceName)
{
    m_workId = m_batch.at(index);
    sendJob(m_workId, deviceName, SendWaitMs, [this, index, deviceName](Answer answer) {
        if (answer == Answer::Fault || answer == Answer::TimedOut || answer == Answer::Busy)
            return end(Outcome::Failed, FailedText);
        if (index + 1 < m_batch.size())
            return sendBatchJob(index + 1, deviceName);
        end(Outcome::Sent, answer == Answer::Refused ? RejectedText : SynchronizedText);
    });
}

void JobSender::sendJob(qint32 workId, const QString &deviceName, int waitMs, std::function<void(Answer)> done)
{
    if (m_sendSlot && m_sendSlot->busy()) {
        done(Answer::Busy);
        return;
    }
    // A step of its own (the sync list's) keeps the sender busy meanwhile.
    const bool ownStep = !m_busy;
    if (ownStep) {
        m_workId = workId;
        setBusy(true);
    }
    const auto answered = [this, workId, ownStep, done](Answer answer) {
        if (ownStep)
            setBusy(false);
        Q_EMIT jobAnswered(workId, answer);
        done(answer);
    };

    std::shared_ptr<valueObjects::HmheadVO> job;
    try {
        job = m_session.localDB()->retrieveDocument(workId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "JobSender: job" << workId << "could not be read:" << e.what();
    }
    if (!job) {
        answered(Answer::NotFound);
        return;
    }
    job->setDeviceName(deviceName);
    m_job = job;
    Q_EMIT progress(SynchronizingText);

    if (!m_sendSlot || m_sendSlot->deadlineMs() != waitMs) {
        // The old slot may be the one whose answer is running right now.
        if (m_sendSlot)
            QTimer::singleShot(0, this, [old = std::shared_ptr<CallSlot>(std::move(m_sendSlot))] {});
        m_sendSlot = m_session.makeCallSlot(waitMs);
    }
    const qint32 docType = job->docType();
    m_sendSlot->send(
        *m_session.serverPort(), QStringLiteral("syncHireMovement"), {amf::Value(job)},
        [this, workId, docType, answered](const amf::Value &answer) {
            if (!answer.isBool() || !answer.boolValue()) {
                qWarning() << "JobSender: the server did not accept job" << workId;
                return answered(Answer::Refused);
            }
            try {
                const qint32 status = statusAfterSend(docType);
                auto db = m_session.localDB();
                if (status == LocalDB::ToReturn)
                    db->setToReturn(workId);
                else
                    db->setComplete(workId);
            } catch (const std::exception &e) {
                // The server has the job; sent again later, it is stored once.
                qWarning().noquote() << "JobSender: the status of sent job" << workId << "could not be written:" << e.what();
            }
            answered(Answer::Accepted);
        },
        [workId, answered](const CallFault &fault) {
            qWarning().noquote() << "JobSender: job" << workId << "was not sent:" << fault.toString();
            answered(fault.timedOut ? Answer::TimedOut : Answer::Fault);
        });
}

} // namespace components
