#pragma once
// Booking a serialised item on a plant line. The booking outlives the
// picking screen: each answer belongs to the job and line it was asked for,
// is written to the job database before the job held in memory, and reaches
// the screen only while the screen still exists. A confirmation that
// arrives after the driver has left is stored when that job and line are
// still on the device and the line still has no item; it never moves the
// navigator or the workflow state, and it is announced (lateAnswer) so the
// screen that shows the job can say it.
//
// Every booking is a row in the job database (LocalDB::ItemBooking),
// written before the call goes and removed once the answer settles it. A
// row with no call out for it is a booking in doubt: the office may hold
// the item for the line, whether the answer never came, left it open, came
// after the line had another item, or could not be stored; it outlives a
// restart. Until a later booking of the line is stored, a screen asks the
// driver before booking the line again.

#include "LocalDB.h"
#include "Session.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace valueObjects {
class HmdetailVO;
}

namespace components {

class SinglePicks : public QObject, public SessionWork {
    Q_OBJECT
public:
    explicit SinglePicks(Session &session);
    ~SinglePicks() override;

    struct Pick {
        qint32 workId = 0;
        int detailIndex = -1;
        // The line as stored (its `id` is the local row) and the chosen item.
        std::shared_ptr<valueObjects::HmdetailVO> line;
        std::shared_ptr<valueObjects::HmdetailVO> item;
    };

    struct Answer {
        enum class Outcome { Stored, Refused, Fault, InDoubt, NotStored, MovedOn };
        Outcome outcome = Outcome::Fault;
        QString text;  // the fault, or why the store failed
    };

    // What the driver is told of an answer for item `reg`.
    static QString describe(const Answer &answer, const QString &reg);

    // Asks the server to book the item on the line. `done` runs once with
    // the answer while `screen` exists; after that only the late rule above
    // applies.
    void book(const Pick &pick, QObject *screen, std::function<void(const Answer &)> done);
    // Bookings still waiting for their answer.
    int outstanding() const { return int(m_slots.size()); }
    // The item of a booking of the line still waiting for its answer.
    std::optional<QString> waitingItem(qint32 workId, qint32 lineId) const;
    // The item of the line's booking in doubt.
    std::optional<QString> inDoubtItem(qint32 workId, qint32 lineId) const;
    static inline const QString NotRecordedText =
        QStringLiteral("the device could not record the booking, so it was not sent");

Q_SIGNALS:
    // An answer that came after the screen that asked had gone.
    void lateAnswer(qint32 workId, qint32 lineId, const QString &text);

private:
    // The booked item into the job held in memory (the database has it).
    void storeHeld(const Pick &pick);
    // The line's recorded booking, and whether a call is out for it now.
    std::optional<LocalDB::ItemBooking> recorded(qint32 workId, qint32 lineId, bool *out) const;

    Session &m_session;
    int m_next = 0;
    std::map<int, std::unique_ptr<CallSlot>> m_slots;
    // The calls out, by the booking each was recorded as.
    std::map<int, LocalDB::ItemBooking> m_out;
};

} // namespace components
