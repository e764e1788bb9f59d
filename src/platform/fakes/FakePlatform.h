#pragma once
// Every platform service as a fake, in one object a test can hand out.
// Timers and the clock move together: advance the timers and "now" follows.

#include "FakeClock.h"
#include "FakePlatformServices.h"
#include "FakeTimerSource.h"
#include "platform/PlatformServices.h"

namespace platform {

class FakePlatform : public PlatformServices {
public:
    StorageDirectories &storage() override { return fakeStorage; }
    PlatformVersion &platformVersion() override { return fakeVersion; }
    PositionProvider &positions() override { return fakePositions; }
    CameraSource &camera() override { return fakeCamera; }
    UrlLauncher &urls() override { return fakeUrls; }
    KeepAwake &keepAwake() override { return fakeKeepAwake; }
    TimerSource &timers() override { return fakeTimers; }
    Clock &clock() override { return fakeClock; }
    ApplicationExit &applicationExit() override { return fakeExit; }
    OrientationControl &orientation() override { return fakeOrientation; }

    FakeClock fakeClock;
    FakeTimerSource fakeTimers{&fakeClock};
    FakeStorageDirectories fakeStorage;
    FakePlatformVersion fakeVersion;
    FakePositionProvider fakePositions;
    FakeCameraSource fakeCamera;
    FakeUrlLauncher fakeUrls;
    FakeKeepAwake fakeKeepAwake;
    FakeApplicationExit fakeExit;
    FakeOrientationControl fakeOrientation;
};

} // namespace platform
