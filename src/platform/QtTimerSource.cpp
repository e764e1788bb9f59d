/*
 * Backs each scheduled Timer with a QTimer of its own, kept in a hash under the Timer's address
 * until cancel takes it out.
 */
#include "QtTimerSource.h"

#include <QTimer>

namespace platform {

QtTimerSource::QtTimerSource(QObject *parent) : QObject(parent) {}

QtTimerSource::~QtTimerSource()
{
    qDeleteAll(m_timers);
}

QtTimerSource &QtTimerSource::shared()
{
    static QtTimerSource source;
    return source;
}

void QtTimerSource::schedule(Timer &t)
{
    auto *qt = new QTimer(this);
    qt->setTimerType(Qt::PreciseTimer);
    qt->setInterval(t.delay());
    Timer *target = &t;
    connect(qt, &QTimer::timeout, this, [target] { TimerSource::fire(*target); });
    m_timers.insert(&t, qt);
    qt->start();
}

void QtTimerSource::cancel(Timer &t)
{
    // Gives null for a Timer that is not scheduled, so cancelling twice does nothing.
    QTimer *qt = m_timers.take(&t);
    if (!qt)
        return;
    qt->stop();
    // May run inside qt's own timeout: delete it once that has returned.
    qt->disconnect();
    qt->deleteLater();
}

} // namespace platform
