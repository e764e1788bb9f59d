/*
 * Simulates timers on a virtual millisecond counter: schedule() records a due time, and advance()
 * or fireNext() picks the earliest entry and fires it through fireAt(), which first moves the
 * counter and the optional clock.
 */
#include "FakeTimerSource.h"

#include "FakeClock.h"

namespace platform {

FakeTimerSource::~FakeTimerSource()
{
    // Timers outliving their source are a test bug; they would call back into us.
    Q_ASSERT(m_entries.isEmpty());
}

void FakeTimerSource::schedule(Timer &t)
{
    // At least 1 ms: with a zero delay the re-armed timer would stay due and advance() would never
    // end.
    m_entries.append({&t, m_now + qMax(1, t.delay()), m_seq++});
}

void FakeTimerSource::cancel(Timer &t)
{
    m_entries.removeIf([&t](const Entry &e) { return e.timer == &t; });
}

QList<Timer *> FakeTimerSource::runningTimers() const
{
    QList<Timer *> out;
    for (const Entry &e : m_entries)
        out.append(e.timer);
    return out;
}

int FakeTimerSource::nextIndex() const
{
    int best = -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        // Equal due times fire in the order they were armed.
        if (best < 0 || e.due < m_entries[best].due || (e.due == m_entries[best].due && e.seq < m_entries[best].seq))
            best = i;
    }
    return best;
}

void FakeTimerSource::fireAt(int index)
{
    Entry &e = m_entries[index];
    if (m_clock)
        m_clock->advance(e.due - m_now);
    m_now = e.due;
    // Copied out because firing can change m_entries and leave e dangling.
    Timer *t = e.timer;
    // Re-arm before firing: the tick may stop or delete the timer.
    e.due = m_now + qMax(1, t->delay());
    e.seq = m_seq++;
    TimerSource::fire(*t);
}

void FakeTimerSource::advance(qint64 ms)
{
    // With one 100 ms timer armed at 0, advance(250) fires at 100 and 200, then moves the last 50
    // ms; the next tick stays due at 300.
    const qint64 target = m_now + qMax<qint64>(0, ms);
    for (;;) {
        const int i = nextIndex();
        if (i < 0 || m_entries[i].due > target)
            break;
        fireAt(i);
    }
    if (m_clock)
        m_clock->advance(target - m_now);
    m_now = target;
}

bool FakeTimerSource::fireNext()
{
    const int i = nextIndex();
    if (i < 0)
        return false;
    fireAt(i);
    return true;
}

} // namespace platform
