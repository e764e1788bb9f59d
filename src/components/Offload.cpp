#include "Offload.h"

#include "LocalDB.h"

#include "platform/Timer.h"
#include "valueObjects/OffloadVO.h"

#include <QDebug>

namespace components {

Offload::Offload(Session &session) : m_session(session), m_slot(session.makeCallSlot()) {}

Offload::~Offload() = default;

QList<LocalDB::JobRef> Offload::unmarked() const
{
    QList<LocalDB::JobRef> had = m_unmarked;
    try {
        for (const LocalDB::JobRef &job : m_session.localDB()->dueMarked(LocalDB::ReportMark::Had))
            if (!had.contains(job))
                had.append(job);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns the server has had cannot be read:" << e.what();
    }
    return had;
}

int Offload::dueAlreadyHad() const
{
    return m_session.localDB()->dueAlreadyHad(m_unmarked);
}

std::optional<Offload::Outcome> Offload::lastOutcome() const
{
    if (busy())
        return std::nullopt;
    std::optional<LocalDB::ReportMark> mark;
    try {
        mark = m_session.localDB()->reportMarkOfDue();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the last report's outcome cannot be read:" << e.what();
        // Nothing known is no "nothing sent".
        return Outcome::InDoubt;
    }
    if (!mark)
        return std::nullopt;
    switch (*mark) {
    case LocalDB::ReportMark::Out:  // no report is out: it was cut off
    case LocalDB::ReportMark::InDoubt:
        return Outcome::InDoubt;
    case LocalDB::ReportMark::Had:
        return Outcome::NotMarked;
    case LocalDB::ReportMark::Failed:
        return Outcome::Failed;
    }
    return std::nullopt;
}

QString Offload::outcomeText(Outcome outcome) const
{
    switch (outcome) {
    case Outcome::Delivered:
        return OffloadedText;
    case Outcome::NotMarked:
        return m_markError.isEmpty() ? NotMarkedText : NotMarkedText + QStringLiteral(": ") + m_markError;
    case Outcome::InDoubt:
        return InDoubtText;
    case Outcome::Failed:
        return FailedText;
    }
    return {};
}

void Offload::markOutcome(LocalDB::ReportMark mark)
{
    try {
        // Both marks or neither: a report that did not arrive settles
        // nothing of an earlier one, and the jobs of both keep that doubt
        // even when only the first mark could be written.
        auto db = m_session.localDB();
        db->inTransaction([&] {
            db->markReport(m_reported, mark);
            if (mark == LocalDB::ReportMark::Failed && !m_earlierDoubt.isEmpty())
                db->markReport(m_earlierDoubt, LocalDB::ReportMark::InDoubt);
        });
    } catch (const std::exception &e) {
        // The jobs keep the mark they were sent with, which reads as in doubt.
        qWarning().noquote() << "Offload: the report's outcome could not be kept:" << e.what();
    }
}

bool Offload::markUnmarked()
{
    QList<LocalDB::JobRef> had;
    try {
        had = m_session.localDB()->dueMarked(LocalDB::ReportMark::Had);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns the server has had cannot be read:" << e.what();
    }
    for (const LocalDB::JobRef &job : std::as_const(m_unmarked))
        if (!had.contains(job))
            had.append(job);
    if (had.isEmpty())
        return true;
    try {
        m_session.localDB()->completeReturns(had);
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
    m_notSent.clear();
    m_refusal = m_session.ownerRefusal();
    if (!m_refusal.isEmpty())
        return false;
    markUnmarked();
    std::shared_ptr<valueObjects::OffloadVO> report;
    QList<LocalDB::JobRef> reported;
    try {
        report = m_session.localDB()->returnsList(deviceName, &reported, unmarked());
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns report could not be built:" << e.what();
        m_notSent = QString::fromUtf8(e.what());
        return false;
    }
    if (!report)
        return false;
    try {
        // On disk before it goes: should the answer never be heard, the
        // device still knows the office may have these returns.
        auto db = m_session.localDB();
        m_earlierDoubt = db->dueMarked(LocalDB::ReportMark::InDoubt) + db->dueMarked(LocalDB::ReportMark::Out);
        db->markReport(reported, LocalDB::ReportMark::Out);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Offload: the returns report could not be recorded, so it is not sent:" << e.what();
        m_notSent = QString::fromUtf8(e.what());
        return false;
    }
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
                markOutcome(LocalDB::ReportMark::Failed);
                return end(Outcome::Failed);
            }
            try {
                // The jobs reported, by key too: should the job database be
                // cleared while the report is out, their ids may name newer
                // jobs by now, which the answer must not complete.
                m_session.localDB()->completeReported(m_reported);
            } catch (const std::exception &e) {
                markOutcome(LocalDB::ReportMark::Had);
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
            markOutcome(fault.inDoubt() ? LocalDB::ReportMark::InDoubt : LocalDB::ReportMark::Failed);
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
