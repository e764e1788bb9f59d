#include "SinglePicks.h"

#include "LocalDB.h"
#include "ViewState.h"

#include "amf/ArrayCollection.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QtDebug>

namespace components {

SinglePicks::SinglePicks(Session &session) : m_session(session) {}

SinglePicks::~SinglePicks() = default;

QString SinglePicks::describe(const Answer &answer, const QString &reg)
{
    switch (answer.outcome) {
    case Answer::Outcome::Stored:
        return QStringLiteral("Item picked and updated on contract and availability");
    case Answer::Outcome::Refused:
        return QStringLiteral("The server did not book that item: pick another");
    case Answer::Outcome::Fault:
        return QStringLiteral("The item could not be booked: ") + answer.text;
    case Answer::Outcome::InDoubt:
        return QStringLiteral("The booking of item %1 is in doubt: the office may have booked it (%2). "
                              "Check with the office before picking another item.")
            .arg(reg, answer.text);
    case Answer::Outcome::NotStored:
        return QStringLiteral("The item was booked but could not be stored: ") + answer.text;
    case Answer::Outcome::MovedOn:
        return QStringLiteral("The office booked item %1 after the picking screen closed, but the line has "
                              "another item or the job has moved on: it is not stored. Check with the office.")
            .arg(reg);
    }
    return {};
}

std::optional<QString> SinglePicks::waitingItem(qint32 workId, qint32 lineId) const
{
    for (const auto &[id, pick] : m_picks)
        if (pick.workId == workId && pick.line->id() == lineId)
            return pick.item->reg();
    return std::nullopt;
}

std::optional<QString> SinglePicks::inDoubtItem(qint32 workId, qint32 lineId) const
{
    const auto it = m_inDoubt.find({workId, lineId});
    return it == m_inDoubt.end() ? std::nullopt : std::optional<QString>(it->second);
}

void SinglePicks::book(const Pick &pick, QObject *screen, std::function<void(const Answer &)> done)
{
    const int id = ++m_next;
    auto &slot = m_slots[id] = m_session.makeCallSlot();
    m_picks[id] = pick;
    QPointer<QObject> guard(screen);
    auto finish = [this, id, pick, guard, done](Answer answer, bool confirmed) {
        m_slots.erase(id);
        m_picks.erase(id);
        const std::pair<qint32, qint32> line{pick.workId, pick.line->id()};
        if (confirmed) {
            if (!guard && !stillCurrent(pick)) {
                qInfo() << "Item" << pick.item->singlesId() << "booked after the picking screen closed; job"
                        << pick.workId << "has moved on, so it is not stored";
                answer.outcome = Answer::Outcome::MovedOn;
            } else {
                try {
                    store(pick);
                    answer.outcome = Answer::Outcome::Stored;
                    m_inDoubt.erase(line);
                } catch (const LocalDBError &e) {
                    qWarning() << "Picked item of job" << pick.workId << "not stored:" << e.what();
                    answer.outcome = Answer::Outcome::NotStored;
                    answer.text = QString::fromUtf8(e.what());
                }
            }
        } else if (answer.outcome == Answer::Outcome::InDoubt) {
            m_inDoubt[line] = pick.item->reg();
        }
        if (guard)
            done(answer);
        else
            Q_EMIT lateAnswer(pick.workId, pick.line->id(), describe(answer, pick.item->reg()));
    };
    const QList<amf::Value> args{amf::Value(pick.item->singlesId()), amf::Value(pick.line->chdetailId()),
                                 amf::Value(pick.line->hmdetailId()), amf::Value(0)};
    slot->send(
        *m_session.serverPort(), QStringLiteral("specifySingle"), args,
        [finish](const amf::Value &v) {
            const bool confirmed = v.isBool() && v.toBoolean();
            finish(Answer{Answer::Outcome::Refused, {}}, confirmed);
        },
        [finish](const CallFault &f) {
            // No answer, or one that does not say whether the office booked it.
            finish(Answer{f.inDoubt() ? Answer::Outcome::InDoubt : Answer::Outcome::Fault, f.toString()}, false);
        });
}

bool SinglePicks::stillCurrent(const Pick &pick)
{
    const auto &vs = *m_session.viewState();
    if (vs.workId() != pick.workId || vs.detailIndex() != pick.detailIndex)
        return false;
    // A later pick of the same line wins over an earlier, late answer.
    std::shared_ptr<valueObjects::HmheadVO> job;
    try {
        job = m_session.localDB()->retrieveDocument(pick.workId);
    } catch (const LocalDBError &e) {
        qWarning() << "Job" << pick.workId << "cannot be read for a late booking:" << e.what();
        return false;
    }
    const auto details = job ? job->details() : nullptr;
    if (!details || pick.detailIndex >= details->length())
        return false;
    const auto line = details->getItemAt(pick.detailIndex).objectAs<valueObjects::HmdetailVO>();
    return line && line->id() == pick.line->id() && line->reg().isNull();
}

void SinglePicks::store(const Pick &pick)
{
    // What the line's row gets: its id and the item's three fields.
    auto line = std::make_shared<valueObjects::HmdetailVO>();
    line->setId(pick.line->id());
    line->setReg(pick.item->reg());
    line->setSerialNo(pick.item->serialNo());
    line->setSinglesId(pick.item->singlesId());
    m_session.localDB()->updateSingleDetails(line);

    // The job the to-do list holds, which the send takes later.
    const auto &list = m_session.viewState()->listData();
    for (int row = 0; list && row < list->length(); ++row) {
        const auto item = list->getItemAt(row).objectAs<JobListItem>();
        if (!item || item->workid != pick.workId || !item->workdoc || !item->workdoc->details())
            continue;
        const auto details = item->workdoc->details();
        for (int i = 0; i < details->length(); ++i) {
            const auto held = details->getItemAt(i).objectAs<valueObjects::HmdetailVO>();
            if (held && (pick.line->id() != 0 ? held->id() == pick.line->id() : held->hmdetailId() == pick.line->hmdetailId())) {
                held->setReg(line->reg());
                held->setSerialNo(line->serialNo());
                held->setSinglesId(line->singlesId());
            }
        }
    }
}

} // namespace components
