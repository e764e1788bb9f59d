/*
 * Turns timer ticks into the signals of a download. Each run gets a new timer, whose ticks go out
 * as changeStep() and whose end goes out as downloadComplete(). m_timer is null between runs, and
 * both ways of ending clear it before disposing of the timer.
 */
#include "UpdateApp.h"

#include "platform/QtTimerSource.h"
#include "platform/Timer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUpdate, "wrenfold.update", QtInfoMsg)

namespace components {

UpdateApp::UpdateApp(platform::TimerSource &timers, QObject *parent) : QObject(parent), m_timers(timers) {}

UpdateApp::~UpdateApp()
{
    delete m_timer.data();
}

UpdateApp &UpdateApp::instance()
{
    static UpdateApp app(platform::QtTimerSource::shared());
    return app;
}

bool UpdateApp::downloading() const
{
    return m_timer && m_timer->running();
}

void UpdateApp::updateApplication(const QString &)
{
    cancelDownload();
    // 100 ticks at 100 ms make a run of about 10 seconds.
    auto *t = new platform::Timer(m_timers, StepDelayMs, Steps, this);
    connect(t, &platform::Timer::timer, this, &UpdateApp::timerHandler);
    connect(t, &platform::Timer::timerComplete, this, &UpdateApp::closeProgressBar);
    m_timer = t;
    t->start();
}

void UpdateApp::cancelDownload()
{
    if (!m_timer)
        return;
    platform::Timer *t = m_timer;
    m_timer = nullptr;
    t->stop();
    t->disconnect(this);
    // May be called from one of its own ticks' listeners.
    t->deleteLater();
}

void UpdateApp::timerHandler()
{
    Q_EMIT changeStep();
    qCDebug(lcUpdate) << "ChangeStep status event fired";
}

void UpdateApp::closeProgressBar()
{
    // The member is cleared before downloadComplete() goes out, so a listener sees no download
    // running and can start a new one whose timer is left alone here.
    platform::Timer *t = m_timer;
    m_timer = nullptr;
    if (t) {
        t->disconnect(this);
        t->deleteLater();
    }
    Q_EMIT downloadComplete();
    qCDebug(lcUpdate) << "Download_complete status event fired";
}

} // namespace components
