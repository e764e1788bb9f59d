#pragma once
// GPS tracking: the single instance that samples the device's position into
// the job database on one timer and uploads the stored points on another,
// one point at a time after a ping has shown the right server answers.
//
// Every log message replaces the latest one and is announced with the event
// "tracking". An upload pass ends at its last point, at a failed or wrong
// ping, or when a call passes its deadline; the next upload tick starts a new
// pass, so uploads never stop for the rest of the run. A point the server
// refuses is logged as refused and stays stored for a later pass. A point
// the server has taken but that could not be removed is never sent again in
// this run; its removal is tried again at each pass. While positions cannot
// be stored or removed, storageProblem() says so.

#include "CallSlot.h"
#include "JobStore.h"
#include "ServerPort.h"
#include "valueObjects/EventDispatcher.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

#include <memory>

class QGeoPositionInfo;

namespace platform {
class PositionProvider;
class PositionSource;
class Timer;
class TimerSource;
}

namespace components {

class ViewState;

class Tracking {
public:
    static inline const QString TRACKING = QStringLiteral("tracking");
    static inline const QString SingletonError =
        QStringLiteral("Singleton: Cannot create a new instance of the Tracking");
    static constexpr int DefaultTrackingIntervalMs = 30000;
    static constexpr int DefaultSyncIntervalMs = 60000;

    // The single instance, made on first use.
    static Tracking &getInstance();
    // Stops the instance and replaces it with a fresh one.
    static void reset();

    // Throws std::logic_error with SingletonError when the instance exists.
    Tracking();
    ~Tracking();
    Tracking(const Tracking &) = delete;
    Tracking &operator=(const Tracking &) = delete;

    // The timers and the position sensor; they must outlive the tracking
    // they drive (stop or reset before they go).
    void setPlatform(platform::TimerSource *timers, platform::PositionProvider *positions);

    ViewState *vs() const { return m_vs; }
    // Takes the view state, the server calls and the job database of the
    // run, and reads the two interval settings from the view state's map.
    void setVs(ViewState *vs, std::shared_ptr<ServerPort> port, std::shared_ptr<JobStore> store);
    // The same with the view state's shared facade and job database.
    void setVs(ViewState *vs);

    qint32 deviceId() const { return m_deviceId; }
    void setDeviceId(qint32 id) { m_deviceId = id; }
    // Asked at each upload tick: why no point may go to an office now (the
    // session's gate); the tick then uploads nothing and logs why.
    void setGate(std::function<QString()> gate) { m_gate = std::move(gate); }

    // Whole seconds; 0, negative or absent gives the default.
    void setInvervals(int trackingIntervalInSeconds, int syncIntervalInSeconds);
    int trackingInterval() const { return m_trackingInterval; }
    int syncInterval() const { return m_syncInterval; }

    void startTracking();
    void stopTracking();
    // The connection now talks to another office: a pass under way ends
    // with the answer to its call out (a point taken is removed), and sends
    // nothing more; the points left go with a later pass, which proves its
    // office first.
    void connectionChanged();
    bool isTracking() const { return m_trackingTimer != nullptr; }
    bool syncing() const { return m_syncing; }

    QString getLog() const { return m_logText; }
    // Why positions are not being kept (the latest one could not be stored,
    // or points the server took could not be removed); empty while they are.
    QString storageProblem() const;
    void logIt(const QString &txt);

    // Timer and sensor handlers.
    void whereAmI();
    void tick();
    void hereIAm(const QGeoPositionInfo &update);

    valueObjects::EventDispatcher::ListenerId addEventListener(const QString &type,
                                                               valueObjects::EventDispatcher::Listener l)
    {
        return m_events.addEventListener(type, std::move(l));
    }
    void removeEventListener(const QString &type, valueObjects::EventDispatcher::ListenerId id)
    {
        m_events.removeEventListener(type, id);
    }

private:
    static int intervalSetting(const ViewState *vs, const QString &key);
    void checkPing();
    void pingBack(const amf::Value &result);
    void pingFailed(const CallFault &fault);
    void syncTrackingEvent(const JobStore::PointPtr &track);
    void trackSyncSuccess(const amf::Value &result);
    void trackSyncFail(const CallFault &fault);
    void asyncLoopNext();
    // The stored points not yet taken by the server; tries again to remove
    // the ones it took.
    QList<JobStore::PointPtr> pointsToSend();
    void removeTaken(qint32 id);
    void setProblem(QString *slot, const QString &text);
    void endPass();
    void dropPositionRequest(bool fromItsSignal = false);

    std::unique_ptr<platform::Timer> m_syncTimer;
    std::unique_ptr<platform::Timer> m_trackingTimer;
    QPointer<platform::PositionSource> m_geo;
    ViewState *m_vs = nullptr;
    qint32 m_deviceId = 0;
    std::function<QString()> m_gate;
    bool m_syncing = false;
    // The pass under way was started for the connection of before.
    bool m_passStale = false;
    QList<JobStore::PointPtr> m_tracking;
    int m_syncPointer = 0;
    int m_trackingInterval = 0;
    int m_syncInterval = 0;
    QString m_logText;
    // Ids of stored points the server has taken but that are still stored.
    QSet<qint32> m_taken;
    QString m_storeProblem;
    QString m_removeProblem;

    platform::TimerSource *m_timers = nullptr;
    platform::PositionProvider *m_positions = nullptr;
    std::shared_ptr<ServerPort> m_port;
    std::shared_ptr<JobStore> m_store;
    std::unique_ptr<CallSlot> m_slot;
    valueObjects::EventDispatcher m_events;
};

} // namespace components
