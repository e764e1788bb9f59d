#pragma once
// A repeating platform timer: a delay, a repeat count (0 = without end),
// a tick signal and a completion signal after the last tick. Its ticks come
// from a TimerSource, so tests can fire them without waiting. The timer
// owns nothing but its schedule; deleting it cancels it.

#include <QObject>

#include <functional>

namespace platform {

class TimerSource;

class Timer : public QObject {
    Q_OBJECT
public:
    Timer(TimerSource &source, int delayMs, int repeatCount = 0, QObject *parent = nullptr);
    ~Timer() override;

    void start();
    void stop();
    // Stops and sets the tick count back to 0.
    void reset();

    bool running() const { return m_running; }
    int delay() const { return m_delay; }
    void setDelay(int delayMs);
    int repeatCount() const { return m_repeatCount; }
    int currentCount() const { return m_currentCount; }

Q_SIGNALS:
    void timer();
    void timerComplete();

private:
    friend class TimerSource;
    void fire();

    TimerSource &m_source;
    int m_delay;
    int m_repeatCount;
    int m_currentCount = 0;
    bool m_running = false;
    bool m_deleteWhenComplete = false;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;

    // Runs fn once after ms, unless context is destroyed first.
    void singleShot(int ms, QObject *context, std::function<void()> fn);

protected:
    friend class Timer;
    // Arm t to tick every t.delay() ms until cancelled.
    virtual void schedule(Timer &t) = 0;
    virtual void cancel(Timer &t) = 0;
    static void fire(Timer &t) { t.fire(); }
};

} // namespace platform
