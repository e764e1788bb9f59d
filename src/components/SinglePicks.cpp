/*
 * Books one serialised item on a job line and settles the server's answer in the job database, in
 * the job held in memory and on the screen. The booking is written as a row first, then given a
 * number that keys both its call slot and its entry in `m_out`; the answer clears both before it
 * touches the database. The waiting and in-doubt queries compare that row with `m_out`, so the two
 * must stay in step. A confirmed answer is stored, a refusal or plain fault undoes the row, and an
 * answer in doubt leaves it.
 */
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

// Only the in-doubt and moved-on texts name `reg`; the fault, in-doubt and not-stored texts carry
// the answer's own reason.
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
        // Both values go into one `arg` call, so a percent sign and digit inside the item's text
        // is not taken for the second placeholder.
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

// A failed read is logged and looks like no booking to the caller. It also leaves `*out`
// untouched, so callers set it to false first.
std::optional<LocalDB::ItemBooking> SinglePicks::recorded(qint32 workId, qint32 lineId, bool *out) const
{
    std::optional<LocalDB::ItemBooking> booking;
    try {
        booking = m_session.localDB()->itemBooking(workId, lineId);
    } catch (const LocalDBError &e) {
        qWarning() << "The bookings of job" << workId << "cannot be read:" << e.what();
        return std::nullopt;
    }
    *out = false;
    if (booking) {
        // The item is not compared: a call out for the same job key and line is enough to make the
        // row count as waiting.
        for (const auto &[id, b] : m_out)
            if (b.key == booking->key && b.lineId == lineId)
                *out = true;
    }
    return booking;
}

std::optional<QString> SinglePicks::waitingItem(qint32 workId, qint32 lineId) const
{
    bool out = false;
    const auto booking = recorded(workId, lineId, &out);
    return booking && out ? std::optional<QString>(booking->reg) : std::nullopt;
}

// The complement of `waitingItem`: one row answers exactly one of the two. Once a call ends in
// doubt its entry leaves `m_out` while the row stays, and the same item moves from that query to
// this one.
std::optional<QString> SinglePicks::inDoubtItem(qint32 workId, qint32 lineId) const
{
    bool out = false;
    const auto booking = recorded(workId, lineId, &out);
    return booking && !out ? std::optional<QString>(booking->reg) : std::nullopt;
}

// Needs a line and an item in `pick`, as both are dereferenced. The early failures run `done`
// directly, before this method returns and without a call going out.
void SinglePicks::book(const Pick &pick, QObject *screen, std::function<void(const Answer &)> done)
{
    // On disk before it goes: a kill, a full disk or a late answer cannot
    // make the device forget that the office may book the item. A booking
    // the device cannot record is not sent.
    // Not while the lists are another owner's than the identity stored:
    // the booking would go to the office, or under the name, of now.
    if (const QString refused = m_session.ownerRefusal(); !refused.isEmpty()) {
        done(Answer{Answer::Outcome::Fault, refused});
        return;
    }
    LocalDB::ItemBooking booking;
    std::optional<LocalDB::ItemBooking> earlier;
    try {
        auto db = m_session.localDB();
        const auto key = db->keyOf(pick.workId);
        if (!key) {
            done(Answer{Answer::Outcome::Fault, QStringLiteral("the job is no longer on the device")});
            return;
        }
        booking = LocalDB::ItemBooking{*key, pick.line->id(), pick.item->reg(), pick.item->serialNo(), pick.item->singlesId()};
        bool out = false;
        // Read before the new row is written, so that `finish` can put this one back if the office
        // does not book the new item.
        earlier = recorded(pick.workId, pick.line->id(), &out);
        db->addItemBooking(booking);
    } catch (const LocalDBError &e) {
        qWarning() << "Booking of job" << pick.workId << "not recorded:" << e.what();
        done(Answer{Answer::Outcome::Fault, NotRecordedText + QStringLiteral(" (") + QString::fromUtf8(e.what()) + u')'});
        return;
    }
    // The same number keys the slot and the `m_out` entry, so two bookings out at once settle
    // independently. Both are in place before the send, since `finish` erases them by that number.
    const int id = ++m_next;
    auto &slot = m_slots[id] = m_session.makeCallSlot();
    m_out[id] = booking;
    QPointer<QObject> guard(screen);
    // Captures copies, because `book` has returned by the time an answer comes. The entries go
    // first, so a screen that asks from `done` or `lateAnswer` no longer sees this booking as
    // waiting.
    auto finish = [this, id, pick, booking, earlier, guard, done](Answer answer, bool confirmed) {
        m_slots.erase(id);
        m_out.erase(id);
        auto db = m_session.localDB();
        if (confirmed) {
            try {
                // The screen that asked replaces the line's item; a late
                // answer only fills a line still without one.
                if (db->storeBookedItem(booking, bool(guard))) {
                    // Only after the database took the item, so memory never shows a booked item
                    // that the store refused.
                    storeHeld(pick);
                    answer.outcome = Answer::Outcome::Stored;
                } else {
                    qInfo() << "Item" << booking.singlesId << "booked, but job" << pick.workId
                            << "is gone or its line has another item: kept in doubt";
                    answer.outcome = Answer::Outcome::MovedOn;
                }
            } catch (const LocalDBError &e) {
                qWarning() << "Picked item of job" << pick.workId << "not stored:" << e.what();
                answer.outcome = Answer::Outcome::NotStored;
                answer.text = QString::fromUtf8(e.what());
            }
        } else if (answer.outcome != Answer::Outcome::InDoubt) {
            // The office did not book it: the line is as it was before,
            // including an earlier booking still in doubt.
            try {
                // If item A was in doubt and item B is now refused, A's row is written back; with
                // no earlier booking the row is removed and the line is free again.
                if (earlier)
                    db->addItemBooking(*earlier);
                else
                    db->removeItemBooking(booking.key, booking.lineId);
            } catch (const LocalDBError &e) {
                qWarning() << "Refused booking of job" << pick.workId << "stays recorded:" << e.what();
            }
        }
        // A null `screen` passed to `book` also ends here as a late answer, and `done` is then not
        // run.
        if (guard)
            done(answer);
        else
            Q_EMIT lateAnswer(pick.workId, pick.line->id(), describe(answer, pick.item->reg()));
    };
    // The server takes these by position: the item's singles id, then the line's two detail ids.
    const QList<amf::Value> args{amf::Value(pick.item->singlesId()), amf::Value(pick.line->chdetailId()),
                                 amf::Value(pick.line->hmdetailId()), amf::Value(0)};
    slot->send(
        *m_session.serverPort(), QStringLiteral("specifySingle"), args,
        [finish](const amf::Value &v) {
            // Only a boolean true confirms. Another value, even the number 1 or a text, counts as
            // a refusal and takes the row back.
            const bool confirmed = v.isBool() && v.toBoolean();
            finish(Answer{Answer::Outcome::Refused, {}}, confirmed);
        },
        [finish](const CallFault &f) {
            // No answer, or one that does not say whether the office booked it.
            finish(Answer{f.inDoubt() ? Answer::Outcome::InDoubt : Answer::Outcome::Fault, f.toString()}, false);
        });
}

void SinglePicks::storeHeld(const Pick &pick)
{
    // The job the to-do list holds, which the send takes later.
    const auto &list = m_session.viewState()->listData();
    // A null list ends the loop at once. It does not stop at the first match, so a job or line
    // listed twice is updated in each place.
    for (int row = 0; list && row < list->length(); ++row) {
        const auto item = list->getItemAt(row).objectAs<JobListItem>();
        if (!item || item->workid != pick.workId || !item->workdoc || !item->workdoc->details())
            continue;
        const auto details = item->workdoc->details();
        for (int i = 0; i < details->length(); ++i) {
            const auto held = details->getItemAt(i).objectAs<valueObjects::HmdetailVO>();
            // The local row id decides when the line has one; `hmdetailId` serves only for a line
            // whose id is 0. A line with id 7 thus matches id 7 alone, even if another shares its
            // `hmdetailId`.
            if (held && (pick.line->id() != 0 ? held->id() == pick.line->id() : held->hmdetailId() == pick.line->hmdetailId())) {
                held->setReg(pick.item->reg());
                held->setSerialNo(pick.item->serialNo());
                held->setSinglesId(pick.item->singlesId());
            }
        }
    }
}

} // namespace components
