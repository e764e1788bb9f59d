/*
 * Counts ticks and keeps the running flag, while a TimerSource does the waiting. A timer is
 * scheduled just while m_running is true, so each change of the flag is paired with schedule or
 * cancel.
 */
#include "Timer.h"

#include <QPointer>

namespace platform {

Timer::Timer(TimerSource &source, int delayMs, int repeatCount, QObject *parent)
    : QObject(parent), m_source(source), m_delay(qMax(0, delayMs)), m_repeatCount(qMax(0, repeatCount))
{
}

Timer::~Timer()
{
    if (m_running)
        m_source.cancel(*this);
}

void Timer::start()
{
    if (m_running)
        return;
    // A finished timer counts from 0 again; one stopped after 2 of 5 ticks has 3 left.
    if (m_repeatCount > 0 && m_currentCount >= m_repeatCount)
        m_currentCount = 0;
    m_running = true;
    m_source.schedule(*this);
}

void Timer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_source.cancel(*this);
}

void Timer::reset()
{
    stop();
    m_currentCount = 0;
}

void Timer::setDelay(int delayMs)
{
    m_delay = qMax(0, delayMs);
    if (m_running) {
        m_source.cancel(*this);
        m_source.schedule(*this);
    }
}

void Timer::fire()
{
    if (!m_running)
        return;
    ++m_currentCount;
    const bool last = m_repeatCount > 0 && m_currentCount >= m_repeatCount;
    if (last) {
        // Cleared before the signals, so a slot on the last tick can call start again.
        m_running = false;
        m_source.cancel(*this);
    }
    // A slot may delete this timer, so self is checked before any member is used again.
    QPointer<Timer> self(this);
    Q_EMIT timer();
    if (!self || !last)
        return;
    Q_EMIT timerComplete();
    if (self && m_deleteWhenComplete)
        delete this;
}

void TimerSource::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    Q_ASSERT(context);
    auto *t = new Timer(*this, ms, 1, context);
    t->m_deleteWhenComplete = true;
    QObject::connect(t, &Timer::timerComplete, context, std::move(fn));
    t->start();
}

} // namespace platform
