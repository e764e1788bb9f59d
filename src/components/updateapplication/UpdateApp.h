#pragma once
// The application-update component, one for the whole run. It downloads
// nothing: updateApplication() runs a 100 ms timer for 100 ticks, one
// changeStep() per tick, then downloadComplete(). There is one download at a
// time: cancelDownload() stops it, and a new download replaces a running one,
// so no tick of an abandoned download reaches a later one.

#include <QObject>
#include <QPointer>

namespace platform {
class Timer;
class TimerSource;
} // namespace platform

namespace components {

class UpdateApp : public QObject {
    Q_OBJECT
public:
    static constexpr int StepDelayMs = 100;
    static constexpr int Steps = 100;

    explicit UpdateApp(platform::TimerSource &timers, QObject *parent = nullptr);
    ~UpdateApp() override;

    // The run's single instance, on the event loop's timers.
    static UpdateApp &instance();

    // The address is not used: the download is simulated.
    void updateApplication(const QString &downloadURL);
    void cancelDownload();
    bool downloading() const;

Q_SIGNALS:
    // "CHANGESTEP"
    void changeStep();
    // "DOWNLOAD_COMPLETE"
    void downloadComplete();
    // "DOWNLOAD_ERROR": never sent by the simulation.
    void downloadError();

private:
    void timerHandler();
    void closeProgressBar();

    platform::TimerSource &m_timers;
    QPointer<platform::Timer> m_timer;
};

} // namespace components
