/*
 * Drives a cycle in which the timer and the work take turns: a tick resets the timer, then starts
 * either a send of parked jobs or the screen's download, and the end of that work starts the timer
 * again. Two flags record which end is awaited, and refresh() declines while either is set. A
 * generation number, changed on detach, ties a download's end to the screen that started it.
 */
#include "CounterQueue.h"

#include "JobSender.h"
#include "LocalDB.h"

#include "platform/Timer.h"

#include <QDebug>

namespace components {

CounterQueue::CounterQueue(Session &session) : m_session(session)
{
    connect(&session.work<JobSender>(), &JobSender::busyChanged, this, [this](bool busy) {
        if (!busy)
            sendEnded();
    });
}

CounterQueue::~CounterQueue() = default;

int CounterQueue::refreshDelay() const
{
    return m_session.positiveSetting(DelayKey, DefaultDelayMs);
}

bool CounterQueue::timerRunning() const
{
    return m_timer && m_timer->running();
}

int CounterQueue::timerDelay() const
{
    return m_timer ? m_timer->delay() : 0;
}

quint64 CounterQueue::attach(Host host)
{
    detach();
    m_host = std::move(host);
    // With a send already out no timer is made yet, so timerDelay() stays 0 until sendEnded()
    // configures one.
    if (m_session.work<JobSender>().busy())
        m_waitingForSend = true;
    else
        configure();
    return m_generation;
}

void CounterQueue::detach(quint64 ticket)
{
    // The first attach answers 1 and the second 2, so a late detach(1) from the first screen
    // leaves the second attached.
    if (ticket != 0 && ticket != m_generation)
        return;
    ++m_generation;
    m_host = {};
    m_timer.reset();
    m_waitingForSend = false;
    m_downloading = false;
}

void CounterQueue::configure()
{
    if (!attached())
        return;
    m_timer.reset();
    m_timer = std::make_unique<platform::Timer>(m_session.timers(), refreshDelay(), 0);
    connect(m_timer.get(), &platform::Timer::timer, this, [this] { tick(); });
    qDebug() << "Firing Timer Start";
    m_timer->start();
}

void CounterQueue::restart()
{
    if (!attached() || !m_timer)
        return;
    qDebug() << "Firing Timer Start";
    m_timer->start();
}

void CounterQueue::tick()
{
    if (!attached())
        return;
    qDebug() << "Firing Timer Reset";
    m_timer->reset();
    // A counter never goes back to Home, where a change left half made is
    // settled: its ticks try that again. Until it is settled, the tick's
    // send or download says why it does not go.
    if (!m_session.ownerRefusal().isEmpty()) {
        try {
            m_session.settleOwner();
        } catch (const std::exception &e) {
            qWarning().noquote() << "Counter queue: the jobs could not be settled with the stored device:" << e.what();
        }
    }
    bool parked = false;
    try {
        // If the count throws, parked stays false and the tick goes on to the download.
        parked = m_session.localDB()->tosyncCount() > 0;
    } catch (const std::exception &e) {
        qWarning().noquote() << "Counter queue: the parked jobs could not be counted:" << e.what();
    }
    if (parked) {
        Q_EMIT ticked(true);
        // Set before the call because a batch can end before sendParked returns, and sendEnded()
        // ignores an end nobody waits for.
        m_waitingForSend = true;
        // A refusal while the sender is busy keeps the flag: the end of that other send resumes
        // the timer.
        if (!m_session.work<JobSender>().sendParked(m_session.storedDeviceName(), m_host.screenActive)
            && !m_session.work<JobSender>().busy()) {
            m_waitingForSend = false;
            restart();
        }
        return;
    }
    Q_EMIT ticked(false);
    if (!download())
        restart();
}

bool CounterQueue::refresh()
{
    if (!attached() || m_downloading || m_waitingForSend)
        return false;
    if (m_timer)
        m_timer->reset();
    if (download())
        return true;
    restart();
    return false;
}

bool CounterQueue::download()
{
    m_downloading = true;
    const quint64 generation = m_generation;
    const bool started = m_host.download([this, generation] {
        // Without this check a late end would clear the flag of the newer screen's download.
        if (generation != m_generation)
            return;
        m_downloading = false;
        restart();
    });
    if (!started)
        m_downloading = false;
    return started;
}

void CounterQueue::sendEnded()
{
    if (!m_waitingForSend)
        return;
    m_waitingForSend = false;
    configure();
}

} // namespace components
