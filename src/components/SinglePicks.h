#pragma once
// Booking a serialised item on a plant line. The booking outlives the
// picking screen: each answer belongs to the row it was asked for, is
// written to the job database before the job held in memory, and reaches
// the screen only while the screen still exists. A confirmation that
// arrives after the driver has left stores the item when the same job and
// line are still the ones being worked and the line still waits for its
// item; it never moves the navigator or the workflow state.

#include "Session.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace valueObjects {
class HmdetailVO;
}

namespace components {

class SinglePicks : public SessionWork {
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
        enum class Outcome { Stored, Refused, Fault, NotStored };
        Outcome outcome = Outcome::Fault;
        QString text;  // the fault, or why the store failed
    };

    // Asks the server to book the item on the line. `done` runs once with
    // the answer while `screen` exists; after that only the late rule above
    // applies.
    void book(const Pick &pick, QObject *screen, std::function<void(const Answer &)> done);
    // Bookings still waiting for their answer.
    int outstanding() const { return int(m_slots.size()); }

private:
    // Job database first, then the job in memory; throws LocalDBError.
    void store(const Pick &pick);
    bool stillCurrent(const Pick &pick);

    Session &m_session;
    int m_next = 0;
    std::map<int, std::unique_ptr<CallSlot>> m_slots;
};

} // namespace components
