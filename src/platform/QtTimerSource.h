#pragma once
// Timer ticks from QTimer on the event loop: the source the application runs on.

#include "Timer.h"

#include <QHash>
#include <QObject>

class QTimer;

namespace platform {

class QtTimerSource : public QObject, public TimerSource {
    Q_OBJECT
public:
    explicit QtTimerSource(QObject *parent = nullptr);
    ~QtTimerSource() override;

    // The source for code that has no session to ask (the update component's
    // single instance).
    static QtTimerSource &shared();

protected:
    void schedule(Timer &t) override;
    void cancel(Timer &t) override;

private:
    QHash<Timer *, QTimer *> m_timers;
};

} // namespace platform
