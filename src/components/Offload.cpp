#include "Offload.h"

#include "LocalDB.h"

#include "platform/Timer.h"
#include "valueObjects/OffloadVO.h"

#include <QDebug>

namespace components {

Offload::Offload(Session &session) : m_session(session), m_slot(session.makeCallSlot()) {}

Offload::~Offload() = default;

bool Offload::markUnmarked()
{
    if (m_unmarked.isEmpty())
        return true;
    try {
        m_session.localDB()->completeReturns(m_unmarked);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns the server has still cannot be completed:" << e.what();
        m_markError = QString::fromUtf8(e.what());
        return false;
    }
    m_unmarked.clear();
    return true;
}

bool Offload::report(const QString &deviceName)
{
    if (busy())
        return false;
    markUnmarked();
    std::shared_ptr<valueObjects::OffloadVO> report;
    QList<LocalDB::JobRef> reported;
    try {
        report = m_session.localDB()->returnsList(deviceName, &reported, m_unmarked);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns report could not be built:" << e.what();
        return false;
    }
    if (!report)
        return false;
    m_reported = reported;
    m_markError.clear();
    m_workIds.clear();
    for (const LocalDB::JobRef &job : reported)
        m_workIds.append(job.workId);
    m_slot->send(
        *m_session.serverPort(), QStringLiteral("physicalReturns"), {amf::Value(report)},
        [this](const amf::Value &answer) {
            // The operation declares no result: its answer is the delivery,
            // unless the server says outright that it did not take it.
            if (answer.isBool() && !answer.boolValue()) {
                qWarning() << "Offload: the server refused the returns report";
                return end(Outcome::Failed);
            }
            try {
                // The jobs reported, by key too: should the job database be
                // cleared while the report is out, their ids may name newer
                // jobs by now, which the answer must not complete.
                m_session.localDB()->completeReturns(m_reported);
            } catch (const std::exception &e) {
                // The server has the report: its jobs must not go into
                // another one, whatever the device could write.
                qWarning().noquote() << "Offload: the reported returns could not be completed:" << e.what();
                m_markError = QString::fromUtf8(e.what());
                for (const LocalDB::JobRef &job : std::as_const(m_reported))
                    if (!m_unmarked.contains(job))
                        m_unmarked.append(job);
                return end(Outcome::NotMarked);
            }
            // The device writes again: the returns of an earlier answer too.
            markUnmarked();
            end(Outcome::Delivered);
        },
        [this](const CallFault &fault) {
            qWarning().noquote() << "Offload: the returns report was not delivered:" << fault.toString();
            end(fault.inDoubt() ? Outcome::InDoubt : Outcome::Failed);
        });
    m_wait = std::make_unique<platform::Timer>(m_session.timers(), ReportWaitMs, 1);
    connect(m_wait.get(), &platform::Timer::timer, this, [this] {
        qInfo() << "Offload: no answer to the returns report yet; it stays open";
        Q_EMIT stillWaiting();
    });
    m_wait->start();
    Q_EMIT busyChanged(true);
    return true;
}

void Offload::end(Outcome outcome)
{
    m_wait.reset();
    Q_EMIT busyChanged(false);
    Q_EMIT finished(outcome, m_workIds);
}

} // namespace components
