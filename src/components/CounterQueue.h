#pragma once
// The signature queue of a counter device: a repeating timer that, at each
// tick, sends the jobs parked on the device or, when none are, downloads the
// documents queued for it. Owned by the session; it ticks only while its
// queue screen is attached and between two pieces of work: a tick stops the
// timer, and the end of the send or download it started runs it again.
// Refresh stops it too until its download ends, so two downloads never
// overlap; a download that hangs ends through the session's watchdog and the
// queue carries on.

#include "Session.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace components {

class CounterQueue : public QObject, public SessionWork {
    Q_OBJECT
public:
    static constexpr int DefaultDelayMs = 5000;
    static inline const QString DelayKey = QStringLiteral("mobile.counter.refreshDelay");

    // What the queue needs of its screen.
    struct Host {
        // Whether the queue screen is still the active one.
        std::function<bool()> screenActive;
        // Starts the screen's download and calls `ended` once when it has
        // finished, either way; false when none could start.
        std::function<bool(std::function<void()> ended)> download;
    };

    explicit CounterQueue(Session &session);
    ~CounterQueue() override;

    // The queue screen is shown: the timer runs from now, or from the end
    // of the send under way. Answers the ticket that detaches this screen.
    quint64 attach(Host host);
    // The queue screen is gone: nothing ticks any more. With a ticket, only
    // when that screen is still the one attached.
    void detach(quint64 ticket = 0);
    bool attached() const { return bool(m_host.download); }

    // A download now, with the timer stopped until it ends. False when none
    // started.
    bool refresh();

    // The period the next timer will have: the setting, or 5000 ms.
    int refreshDelay() const;
    bool timerRunning() const;
    // The current timer's period; 0 without a timer.
    int timerDelay() const;

Q_SIGNALS:
    // A tick found work: a batch of parked jobs, or a download.
    void ticked(bool sending);

private:
    // A new timer of the current period, replacing (and stopping) the old.
    void configure();
    void restart();
    void tick();
    bool download();
    void sendEnded();

    Session &m_session;
    Host m_host;
    std::unique_ptr<platform::Timer> m_timer;
    // Bumped when a screen comes or goes: the end of work started for an
    // earlier screen is not heard.
    quint64 m_generation = 0;
    bool m_waitingForSend = false;
    bool m_downloading = false;
};

} // namespace components
