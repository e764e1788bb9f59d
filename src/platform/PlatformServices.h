/*
 * Gathers the platform services behind one interface of reference getters, so callers work with
 * the abstract types and own nothing they are given. The Qt version holds its services as plain
 * members, so a reference from a getter is good only as long as the services object lives.
 */
#pragma once
// The platform services a session hands to the components and screens that
// need them. QtPlatformServices owns the real ones; FakePlatformServices
// (fakes/) owns fakes a test can drive.

#include "Clock.h"
#include "QtTimerSource.h"

#include "ApplicationExit.h"
#include "CameraSource.h"
#include "KeepAwake.h"
#include "OrientationControl.h"
#include "PlatformVersion.h"
#include "PositionSource.h"
#include "StorageDirectories.h"
#include "UrlLauncher.h"

namespace platform {

class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    virtual StorageDirectories &storage() = 0;
    virtual PlatformVersion &platformVersion() = 0;
    virtual PositionProvider &positions() = 0;
    virtual CameraSource &camera() = 0;
    virtual UrlLauncher &urls() = 0;
    virtual KeepAwake &keepAwake() = 0;
    virtual TimerSource &timers() = 0;
    virtual Clock &clock() = 0;
    virtual ApplicationExit &applicationExit() = 0;
    virtual OrientationControl &orientation() = 0;
};

class QtPlatformServices : public PlatformServices {
public:
    StorageDirectories &storage() override { return m_storage; }
    PlatformVersion &platformVersion() override { return m_version; }
    PositionProvider &positions() override { return m_positions; }
    CameraSource &camera() override { return m_camera; }
    UrlLauncher &urls() override { return m_urls; }
    KeepAwake &keepAwake() override { return m_keepAwake; }
    TimerSource &timers() override { return m_timers; }
    Clock &clock() override { return m_clock; }
    ApplicationExit &applicationExit() override { return m_exit; }
    OrientationControl &orientation() override { return m_orientation; }

private:
    QtStorageDirectories m_storage;
    QtPlatformVersion m_version;
    // No path is passed, so a replay file can come only from WF_NMEA_FILE, read once when this
    // member is built.
    QtPositionProvider m_positions;
    // Built from m_storage, which must stay declared above it: members are constructed in
    // declaration order.
    QtCameraSource m_camera{m_storage};
    QtUrlLauncher m_urls;
    QtKeepAwake m_keepAwake;
    // A Timer keeps a reference to its source and cancels through it when destroyed while running,
    // so such timers must go before this object does.
    QtTimerSource m_timers;
    SystemClock m_clock;
    QtApplicationExit m_exit;
    QtOrientationControl m_orientation;
};

} // namespace platform
