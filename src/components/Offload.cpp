#include "Offload.h"

#include "LocalDB.h"

#include "valueObjects/OffloadVO.h"

#include <QDebug>

namespace components {

Offload::Offload(Session &session) : m_session(session), m_slot(session.makeCallSlot(ReportWaitMs)) {}

Offload::~Offload() = default;

bool Offload::report(const QString &deviceName)
{
    if (busy())
        return false;
    std::shared_ptr<valueObjects::OffloadVO> report;
    QList<LocalDB::JobRef> reported;
    try {
        report = m_session.localDB()->returnsList(deviceName, &reported);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns report could not be built:" << e.what();
        return false;
    }
    if (!report)
        return false;
    m_reported = reported;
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
                // The server has the report; the jobs stay to return.
                qWarning().noquote() << "Offload: the reported returns could not be completed:" << e.what();
            }
            end(Outcome::Delivered);
        },
        [this](const CallFault &fault) {
            qWarning().noquote() << "Offload: the returns report was not delivered:" << fault.toString();
            end(Outcome::Failed);
        });
    Q_EMIT busyChanged(true);
    return true;
}

void Offload::end(Outcome outcome)
{
    Q_EMIT busyChanged(false);
    Q_EMIT finished(outcome, m_workIds);
}

} // namespace components
