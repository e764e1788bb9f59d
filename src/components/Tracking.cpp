/*
 * Records the device's position at one interval and uploads the stored points at another. The
 * tracking timer starts a position request whose answer goes to the job store; the sync timer
 * starts an upload pass, which pings the server and then sends the points one by one, each from
 * the answer to the one before. `m_syncing` keeps passes from overlapping, and `endPass` is the
 * common exit that clears their state. One instance exists at a time, and it needs `setPlatform`
 * before `startTracking` can do anything.
 */
#include "Tracking.h"

#include "FacadeServerPort.h"
#include "LocalDBJobStore.h"
#include "ViewState.h"

#include "amf/NumberText.h"
#include "platform/PositionSource.h"
#include "platform/Timer.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/SyncTrackingVO.h"

#include <QDebug>
#include <QGeoPositionInfo>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace components {

namespace {
// A local static is created on first use, so it does not depend on the order in which other
// statics are initialised.
std::unique_ptr<Tracking> &instanceSlot()
{
    static std::unique_ptr<Tracking> instance;
    return instance;
}
// Set while the class itself makes the instance, so the constructor can
// tell its own construction from a second one.
bool &constructing()
{
    static bool flag = false;
    return flag;
}

// The flag is lowered on the throwing path as well; left up, it would let a construction from
// elsewhere pass the constructor's check.
std::unique_ptr<Tracking> makeInstance()
{
    constructing() = true;
    std::unique_ptr<Tracking> t;
    try {
        t = std::make_unique<Tracking>();
    } catch (...) {
        constructing() = false;
        throw;
    }
    constructing() = false;
    return t;
}
} // namespace

Tracking &Tracking::getInstance()
{
    if (!instanceSlot())
        instanceSlot() = makeInstance();
    return *instanceSlot();
}

// Replaces an existing instance and does nothing when there is none. References from `getInstance`
// taken before this call dangle afterwards.
void Tracking::reset()
{
    if (!instanceSlot())
        return;
    instanceSlot()->stopTracking();
    // Moving the pointer out empties the slot first, which the constructor of the replacement
    // insists on.
    std::unique_ptr<Tracking> old = std::move(instanceSlot());
    old.reset();
    instanceSlot() = makeInstance();
}

Tracking::Tracking() : m_events(this)
{
    // Both conditions are needed: the slot is still empty during the first legitimate
    // construction, so only the flag tells that one from a direct call.
    if (instanceSlot() || !constructing())
        throw std::logic_error(SingletonError.toStdString());
}

Tracking::~Tracking()
{
    stopTracking();
    dropPositionRequest();
}

// New timers end the tracking and drop an upload pass under way; `startTracking` has to be called
// again. A change of position provider alone only affects the next request.
void Tracking::setPlatform(platform::TimerSource *timers, platform::PositionProvider *positions)
{
    if (timers != m_timers) {
        // Timers and deadlines belong to the source that made them.
        stopTracking();
        m_slot.reset();
        m_syncing = false;
        m_passStale = false;
    }
    m_timers = timers;
    m_positions = positions;
}

// 0 stands for no usable setting and makes `setInvervals` take its default. A fraction is cut off,
// so 15.9 gives 15.
int Tracking::intervalSetting(const ViewState *vs, const QString &key)
{
    if (!vs || !vs->config())
        return 0;
    const double n = vs->config()->getValue(amf::Value(key)).toNumber();
    if (!std::isfinite(n))
        return 0;
    const double whole = std::trunc(n);
    // Checked before the cast, because converting a double outside the int range is undefined.
    if (whole > std::numeric_limits<int>::max() || whole < std::numeric_limits<int>::min())
        return 0;
    return int(whole);
}

// Setting the same port again leaves a running pass alone. The new intervals are only stored here:
// timers already running keep theirs until the next `startTracking`.
void Tracking::setVs(ViewState *vs, std::shared_ptr<ServerPort> port, std::shared_ptr<JobStore> store)
{
    m_vs = vs;
    if (port != m_port) {
        // A pass on the old server ends; its answer has nowhere to go.
        if (m_slot)
            m_slot->cancel();
        m_syncing = false;
        m_passStale = false;
    }
    m_port = std::move(port);
    m_store = std::move(store);
    const int sync = intervalSetting(vs, QStringLiteral("mobile.tracking.syncintervalseconds"));
    const int refresh = intervalSetting(vs, QStringLiteral("mobile.tracking.refreshintervalseconds"));
    // The refresh interval goes first: it drives the position timer, the other one the uploads.
    setInvervals(refresh, sync);
}

// The adapters are reused because the overload above compares port pointers: a new adapter for the
// same facade would cancel the pass under way.
void Tracking::setVs(ViewState *vs)
{
    if (!vs)
        return setVs(nullptr, nullptr, nullptr);
    // Keep the adapters when the view state's facade and database are the same.
    auto port = std::dynamic_pointer_cast<FacadeServerPort>(m_port);
    auto store = std::dynamic_pointer_cast<LocalDBJobStore>(m_store);
    setVs(vs, port && port->facade() == vs->svc() ? m_port : std::make_shared<FacadeServerPort>(vs->svc()),
          store && store->db() == vs->localDB() ? m_store : std::make_shared<LocalDBJobStore>(vs->localDB()));
}

void Tracking::setInvervals(int trackingIntervalInSeconds, int syncIntervalInSeconds)
{
    auto toMs = [](int seconds, int fallback) {
        if (seconds <= 0)
            return fallback;
        // Multiplied in 64 bits and capped: 60 s gives 60000 ms, while 3000000 s would be
        // 3000000000 ms and becomes the largest int. Zero and negative values take the fallback.
        const qint64 ms = qint64(seconds) * 1000;
        return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(ms);
    };
    m_trackingInterval = toMs(trackingIntervalInSeconds, DefaultTrackingIntervalMs);
    logIt(QStringLiteral("The tracking interval is: ") + QString::number(m_trackingInterval));
    m_syncInterval = toMs(syncIntervalInSeconds, DefaultSyncIntervalMs);
    logIt(QStringLiteral("The syncing interval is: ") + QString::number(m_syncInterval));
}

void Tracking::startTracking()
{
    if (!m_timers) {
        qWarning() << "Tracking: no timers to run on; tracking not started";
        return;
    }
    // Makes a second call a restart with the current intervals instead of a second pair of timers.
    stopTracking();
    const int trackingInterval = m_trackingInterval > 0 ? m_trackingInterval : DefaultTrackingIntervalMs;
    const int syncInterval = m_syncInterval > 0 ? m_syncInterval : DefaultSyncIntervalMs;
    m_trackingTimer = std::make_unique<platform::Timer>(*m_timers, trackingInterval, 0);
    // The timer is its own context object, so the connection goes when `stopTracking` destroys it.
    QObject::connect(m_trackingTimer.get(), &platform::Timer::timer, m_trackingTimer.get(), [this] { whereAmI(); });
    m_trackingTimer->start();
    m_syncTimer = std::make_unique<platform::Timer>(*m_timers, syncInterval, 0);
    QObject::connect(m_syncTimer.get(), &platform::Timer::timer, m_syncTimer.get(), [this] { tick(); });
    m_syncTimer->start();
}

void Tracking::stopTracking()
{
    // A position request or an upload pass under way runs to its end.
    m_trackingTimer.reset();
    m_syncTimer.reset();
}

// Only marks the pass. The call already out is left to finish, so a point the server takes is
// still removed; `pingBack` and `asyncLoopNext` then see the mark and end the pass.
void Tracking::connectionChanged()
{
    if (m_syncing)
        m_passStale = true;
}

// Only the newest text is kept. The event does not carry it, so it is stored before the event is
// dispatched.
void Tracking::logIt(const QString &txt)
{
    m_logText = txt;
    valueObjects::Event e(TRACKING, true, false);
    m_events.dispatchEvent(e);
}

void Tracking::dropPositionRequest(bool fromItsSignal)
{
    if (!m_geo)
        return;
    platform::PositionSource *geo = m_geo;
    // Cleared and disconnected before `stop`, so nothing the source emits while stopping can come
    // back into `hereIAm`.
    m_geo = nullptr;
    QObject::disconnect(geo, nullptr, nullptr, nullptr);
    geo->stop();
    // Inside its own signal the source is still on the call stack, and deleting it there would
    // pull it away from under the emitter.
    if (fromItsSignal)
        geo->deleteLater();
    else
        delete geo;
}

void Tracking::whereAmI()
{
    logIt(QStringLiteral("Geolocation Fired"));
    if (!m_positions || !m_positions->isSupported()) {
        logIt(QStringLiteral("Geolocation not supported"));
        return;
    }
    // One request at a time: a request still waiting is ended, so only the
    // newest one can deliver.
    dropPositionRequest();
    platform::PositionSource *geo = m_positions->createSource(nullptr);
    if (!geo) {
        logIt(QStringLiteral("Geolocation not supported"));
        return;
    }
    // Remembered and connected before `start`, so a source that delivers at once is handled like a
    // slow one.
    m_geo = geo;
    QObject::connect(geo, &platform::PositionSource::positionUpdated, geo,
                     [this](const QGeoPositionInfo &info) { hereIAm(info); });
    geo->start();
}

void Tracking::hereIAm(const QGeoPositionInfo &update)
{
    logIt(QStringLiteral("Geo Update Fired"));
    // One position per request: this one delivers nothing more.
    dropPositionRequest(true);
    const double lat = update.coordinate().latitude();
    const double lng = update.coordinate().longitude();
    // The request has been dropped by now, so an invalid position is simply lost until the
    // tracking timer fires again.
    if (!update.coordinate().isValid()) {
        qWarning() << "Tracking: a position without valid coordinates is not stored";
        return;
    }
    if (!m_store) {
        qWarning() << "Tracking: no job database to store the position in";
        return;
    }
    try {
        m_store->track_location(lat, lng);
    } catch (const std::exception &ex) {
        qWarning() << "Tracking: the position could not be stored:" << ex.what();
        setProblem(&m_storeProblem, QString::fromUtf8(ex.what()));
        return;
    }
    // One stored position is enough to clear the problem of an earlier failure.
    setProblem(&m_storeProblem, {});
    logIt(QStringLiteral("Lat: ") + amf::numberToText(lat) + QStringLiteral(" Lng: ") + amf::numberToText(lng));
}

// Passes its checks in order: store and port, the gate, and stored points. A pass starts only if
// none is running.
void Tracking::tick()
{
    logIt(QStringLiteral("Syncing Tracking Data"));
    if (!m_store || !m_port) {
        qWarning() << "Tracking: no job database or server to upload with";
        return;
    }
    // A missing gate counts as consent; a gate that returns a text refuses, and the text is
    // logged.
    if (const QString refused = m_gate ? m_gate() : QString(); !refused.isEmpty()) {
        logIt(refused);
        return;
    }
    int count = 0;
    try {
        // More than a count: `pointsToSend` also retries the removal of points already uploaded,
        // even while a pass is running.
        count = int(pointsToSend().size());
    } catch (const std::exception &ex) {
        qWarning() << "Tracking: the stored points could not be read:" << ex.what();
        return;
    }
    if (count == 0) {
        logIt(QStringLiteral("No Data To Sync"));
        return;
    }
    if (!m_syncing)
        checkPing();
}

// The slot is made once and then serves the ping and each point of the later passes.
void Tracking::checkPing()
{
    if (!m_slot)
        m_slot = std::make_unique<CallSlot>(m_timers);
    // Set before the send, so the answer's `endPass` is what clears it even if it comes at once.
    m_syncing = true;
    m_slot->send(
        *m_port, QStringLiteral("ping"), {}, [this](const amf::Value &v) { pingBack(v); },
        [this](const CallFault &f) { pingFailed(f); });
}

void Tracking::pingBack(const amf::Value &result)
{
    if (!result.isString() || result.stringValue() != remoting::serverGreeting()) {
        // Not the server we upload to: nothing goes out in this pass.
        logIt(QStringLiteral("Ping Failed"));
        endPass();
        return;
    }
    logIt(QStringLiteral("Ping Succeeded"));
    if (m_passStale)  // the office that answered is no longer the one stored
        return endPass();
    try {
        // Read again and not kept from `tick`, since points may have been stored or removed while
        // the ping was out.
        m_tracking = pointsToSend();
    } catch (const std::exception &ex) {
        qWarning() << "Tracking: the stored points could not be read:" << ex.what();
        endPass();
        return;
    }
    m_syncPointer = 0;
    // The points read now were taken under the device id of now (or under
    // the one a change of name stamped on them): a change of name while the
    // pass runs does not give them the new id. Until the office stored
    // gives the device its id, the points of now wait for it.
    m_tracking.removeIf([this](const JobStore::PointPtr &point) { return point && point->device_id() == 0 && m_deviceId == 0; });
    if (m_tracking.isEmpty())  // uploaded or removed since the tick counted them
        return endPass();
    // With `m_deviceId` 12, a point with id 0 is sent as 12 and one stamped 9 stays 9. With
    // `m_deviceId` 0, the points with id 0 were removed above and only stamped ones go out.
    for (const JobStore::PointPtr &point : std::as_const(m_tracking))
        if (point && point->device_id() == 0)
            point->setDevice_id(m_deviceId);
    syncTrackingEvent(m_tracking.at(0));
}

void Tracking::pingFailed(const CallFault &fault)
{
    qWarning().noquote() << "Tracking: ping failed:" << fault.toString();
    logIt(QStringLiteral("Ping Failed"));
    endPass();
}

void Tracking::syncTrackingEvent(const JobStore::PointPtr &track)
{
    m_slot->send(
        *m_port, QStringLiteral("synchronize_tracking_event"), {amf::Value(track)},
        [this](const amf::Value &v) { trackSyncSuccess(v); }, [this](const CallFault &f) { trackSyncFail(f); });
}

// Only a boolean true counts as taken. After another answer the point stays in the database, the
// pass goes on, and a later tick offers the point again.
void Tracking::trackSyncSuccess(const amf::Value &result)
{
    if (result.isBool() && result.boolValue()) {
        logIt(QStringLiteral("Sync Succeeded"));
        // `m_syncPointer` still names the point just answered, so this has to run before
        // `asyncLoopNext` moves it on.
        removeTaken(m_tracking.at(m_syncPointer)->id());
    } else {
        logIt(QStringLiteral("Sync Refused"));
    }
    asyncLoopNext();
}

void Tracking::trackSyncFail(const CallFault &fault)
{
    qWarning().noquote() << "Tracking: a point was not uploaded:" << fault.toString();
    logIt(QStringLiteral("Sync Failed"));
    // Other faults concern one point and the pass goes on with the next. After a time-out each
    // remaining point could wait as long again.
    if (fault.timedOut)  // a stalled server: the next tick tries again
        return endPass();
    asyncLoopNext();
}

// A store failure is reported ahead of a removal failure, as it means new positions are being
// lost.
QString Tracking::storageProblem() const
{
    if (!m_storeProblem.isEmpty())
        return QStringLiteral("Positions are not being kept: ") + m_storeProblem;
    // New positions are stored still: only what the office has stays behind.
    if (!m_removeProblem.isEmpty())
        return QStringLiteral("Positions are kept, but uploaded ones cannot be removed from the device: ") + m_removeProblem;
    return {};
}

void Tracking::setProblem(QString *slot, const QString &text)
{
    // An unchanged text is not announced again, so a failure repeated at each interval logs once.
    if (*slot == text)
        return;
    *slot = text;
    // Each change is announced, so a screen showing it follows.
    logIt(storageProblem().isEmpty() ? QStringLiteral("Positions are being kept") : storageProblem());
}

// Used both right after an upload and for later retries. An id whose removal fails goes into
// `m_taken`, which keeps the point out of later passes of this instance.
void Tracking::removeTaken(qint32 id)
{
    try {
        m_store->delete_tracking(id);
        m_taken.remove(id);
    } catch (const std::exception &ex) {
        // The server has it: sent again it would count twice.
        qWarning() << "Tracking: an uploaded point could not be removed:" << ex.what();
        m_taken.insert(id);
        setProblem(&m_removeProblem, QString::fromUtf8(ex.what()));
        return;
    }
    // The problem is cleared only when no id is left: with 4 and 9 waiting, removing 4 keeps the
    // message until 9 is gone too.
    if (m_taken.isEmpty())
        setProblem(&m_removeProblem, {});
}

QList<JobStore::PointPtr> Tracking::pointsToSend()
{
    QList<JobStore::PointPtr> points = m_store->get_tracking_data();
    if (m_taken.isEmpty())
        return points;
    // A copy, because `removeTaken` changes `m_taken` during the loop and the filter below still
    // needs the full set.
    const QSet<qint32> taken = m_taken;
    for (const qint32 id : taken)
        removeTaken(id);
    // The list was read before the removals, so it still holds those points. With 4, 5 and 6
    // stored and 5 taken, the result is 4 and 6 whether or not the removal worked.
    points.removeIf([&](const JobStore::PointPtr &p) { return !p || taken.contains(p->id()); });
    return points;
}

// Called once the answer for the current point is dealt with; this is where a pass moves on or
// ends.
void Tracking::asyncLoopNext()
{
    if (m_passStale)
        return endPass();
    ++m_syncPointer;
    if (m_syncPointer < m_tracking.size())
        return syncTrackingEvent(m_tracking.at(m_syncPointer));
    endPass();
}

// Also lowers the stale mark, so a connection change during one pass does not end the next. The
// slot is kept for reuse.
void Tracking::endPass()
{
    m_syncing = false;
    m_passStale = false;
    m_tracking.clear();
    m_syncPointer = 0;
}

} // namespace components
