#pragma once
// Timer ticks on demand: a test moves time forward with advance() and every
// tick that falls due fires, in time order, without waiting. Optionally moves
// a FakeClock along, so "now" and the ticks agree.

#include "platform/Timer.h"

#include <QList>

namespace platform {

class FakeClock;

class FakeTimerSource : public TimerSource {
public:
    explicit FakeTimerSource(FakeClock *clock = nullptr) : m_clock(clock) {}
    ~FakeTimerSource() override;

    // Milliseconds since this source was made.
    qint64 now() const { return m_now; }
    // Moves time forward by ms, firing every tick due on the way.
    void advance(qint64 ms);
    // Jumps to the next due tick and fires it; false when no timer runs.
    bool fireNext();
    // Timers running now, in no particular order.
    QList<Timer *> runningTimers() const;
    int runningCount() const { return int(m_entries.size()); }

protected:
    void schedule(Timer &t) override;
    void cancel(Timer &t) override;

private:
    struct Entry {
        Timer *timer;
        qint64 due;
        quint64 seq;
    };
    int nextIndex() const;
    void fireAt(int index);

    QList<Entry> m_entries;
    qint64 m_now = 0;
    quint64 m_seq = 0;
    FakeClock *m_clock;
};

} // namespace platform
