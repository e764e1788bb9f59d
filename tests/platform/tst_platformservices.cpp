// The platform services that hold logic of their own: one answer per camera
// launch, the private data directory, the version string's system code, and
// the position fakes other folders' tests lean on.
#include "platform/PlatformServices.h"
#include "platform/fakes/FakePlatform.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace platform;

// Tests of two kinds: the Qt classes are run against the real system, a real event loop or a real
// file, and the fakes are checked for the behaviour that tests built on them count on, such as
// answering at once and recording calls in order.
class PlatformServicesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the first test. In test mode QStandardPaths points to separate locations, so the
    // storage test doesn't touch the user's own application data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cameraCaptureAnswersOnce();
    void cameraCaptureDiesWithItsContext();
    void privateDirectoryIsTheAppDataLocationAndOwnerOnly();
    void versionStringStartsWithTheSystemCode();
    void fakePositionsReachRunningRequestsOnly();
    void unsupportedGeolocationGivesNoRequest();
    void givenNmeaFileIsReplayed();
    void nmeaReplayGoesOnWhereTheLastRequestStopped();
    void timersOfTheFakePlatformMoveItsClock();
    void exitLeavesTheRunningLoopWithItsCode();
    void orientationChoiceIsKept();
};

void PlatformServicesTest::cameraCaptureAnswersOnce()
{
    FakeCameraSource camera;
    QObject screen;
    CameraCapture *c = camera.launch(&screen, nullptr);
    QSignalSpy captured(c, &CameraCapture::captured);
    QSignalSpy cancelled(c, &CameraCapture::cancelled);
    QSignalSpy failed(c, &CameraCapture::failed);
    QCOMPARE(camera.pending(), QList<CameraCapture *>({c}));
    QImage first(4, 3, QImage::Format_RGB32);
    first.fill(Qt::red);
    // The first answer settles the launch. The three that follow, of each kind, must be dropped
    // without a signal, and the launch must leave the pending list.
    c->complete(first);
    c->cancel();
    c->fail(QStringLiteral("late"));
    c->complete(QImage(2, 2, QImage::Format_RGB32));
    QCOMPARE(captured.count(), 1);
    QCOMPARE(captured.at(0).at(0).value<QImage>(), first);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(cancelled.count(), 0);
    QVERIFY(camera.pending().isEmpty());
}

void PlatformServicesTest::cameraCaptureDiesWithItsContext()
{
    FakeCameraSource camera;
    auto screen = std::make_unique<QObject>();
    // The returned capture isn't kept, because its life hangs on the screen given as context:
    // destroying the screen must take it off the pending list. The launch count is a running total
    // and stays at 1.
    camera.launch(screen.get(), nullptr);
    QCOMPARE(camera.pending().size(), 1);
    screen.reset();
    QVERIFY(camera.pending().isEmpty());
    QCOMPARE(camera.launchCount(), 1);
}

void PlatformServicesTest::privateDirectoryIsTheAppDataLocationAndOwnerOnly()
{
    QtStorageDirectories storage;
    const QString dir = storage.applicationStorageDirectory();
    QCOMPARE(dir, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QFileInfo info(dir);
    QVERIFY(info.isDir());
    // A directory with mode 0700 gives zero here; 0750 would leave ReadGroup and fail.
    QVERIFY(!(info.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup)));
}

void PlatformServicesTest::versionStringStartsWithTheSystemCode()
{
    QtPlatformVersion version;
    const QString v = version.version();
    // The space belongs to the check: the system code must stand as a word of its own. On failure
    // the whole string is printed.
    QVERIFY2(v.startsWith(QStringLiteral("LNX ")), qPrintable(v));
    // Marks no platform the update check runs on.
    QVERIFY(!v.contains(QStringLiteral("AND")));
}

void PlatformServicesTest::fakePositionsReachRunningRequestsOnly()
{
    FakePositionProvider positions;
    QObject owner;
    PositionSource *running = positions.createSource(&owner);
    PositionSource *idle = positions.createSource(&owner);
    running->start();
    // The spies are attached after start(), so they count just what emitPosition() causes. Both
    // requests come from the same provider and differ only in having been started.
    QSignalSpy runningSpy(running, &PositionSource::positionUpdated);
    QSignalSpy idleSpy(idle, &PositionSource::positionUpdated);
    positions.emitPosition(53.35, -6.26);
    QCOMPARE(runningSpy.count(), 1);
    QCOMPARE(idleSpy.count(), 0);
    const auto info = runningSpy.at(0).at(0).value<QGeoPositionInfo>();
    QCOMPARE(info.coordinate().latitude(), 53.35);
    QCOMPARE(info.coordinate().longitude(), -6.26);
    QSignalSpy muted(running, &PositionSource::mutedChanged);
    // Muting is set on the provider and has to reach a request it handed out earlier, with one
    // change signal.
    positions.setMuted(true);
    QCOMPARE(muted.count(), 1);
    QVERIFY(running->isMuted());
}

void PlatformServicesTest::unsupportedGeolocationGivesNoRequest()
{
    FakePositionProvider positions;
    positions.supported = false;
    QObject owner;
    QVERIFY(!positions.isSupported());
    // The answer is a null pointer, so a caller has to check it before starting the request.
    QVERIFY(!positions.createSource(&owner));
}

// A replay file given on purpose is what the requests report, whatever
// position plugins Qt has on the machine: its fixes, paced by their times.
void PlatformServicesTest::givenNmeaFileIsReplayed()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("route.nmea")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The two fixes are one second apart. Three digits differ between the lines, each going up
    // from an even value by one, so the XOR checksum changes in its lowest bit alone, from 44 to
    // 45. Anyone editing a sentence must work out its checksum again.
    file.write("$GPRMC,120000.00,A,5130.0720,N,00008.5140,W,0.0,0.0,171226,,,A*44\r\n"
               "$GPRMC,120001.00,A,5130.0721,N,00008.5141,W,0.0,0.0,171226,,,A*45\r\n");
    // Closing flushes the buffered text to disk before the provider reads the file by name.
    file.close();
    QtPositionProvider provider(file.fileName());
    QVERIFY(provider.isSupported());
    QObject owner;
    PositionSource *source = provider.createSource(&owner);
    QVERIFY(source);
    QSignalSpy fixes(source, &PositionSource::positionUpdated);
    source->start();
    QVERIFY(fixes.wait(5000));
    const auto first = fixes.first().first().value<QGeoPositionInfo>();
    // NMEA gives degrees and minutes in one number: 5130.0720 is 51 degrees and 30.0720 minutes,
    // and 30.0720 / 60 = 0.5012, hence 51.5012. In the same way 00008.5140 W is 8.5140 / 60 =
    // 0.1419, negative because it is west.
    QCOMPARE(qRound(first.coordinate().latitude() * 1e4), 515012);
    QCOMPARE(qRound(first.coordinate().longitude() * 1e4), -1419);
}

// Requests one after another, each ended at its first fix as tracking ends
// it, draw the route: each goes on from the fix after the last one reported,
// and after the file's last fix it starts again. A sentence with a bad
// checksum, without a fix or without a date gives no point.
void PlatformServicesTest::nmeaReplayGoesOnWhereTheLastRequestStopped()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("route.nmea")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The three sentences in the middle have latitudes of their own, so one that slipped through
    // would show in the result: 5131.0000 would appear as 515166667.
    file.write("$GPRMC,120000.00,A,5130.0720,N,00008.5140,W,0.0,0.0,171226,,,A*44\r\n"
               "$GPRMC,120000.50,A,5131.0000,N,00008.5140,W,0.0,0.0,171226,,,A*00\r\n"
               "$GPRMC,120000.70,V,5132.0000,N,00008.5140,W,0.0,0.0,171226,,,N*00\r\n"
               "$GPGGA,120000.80,5133.0000,N,00008.5140,W,1,08,0.9,10.0,M,0.0,M,,*00\r\n"
               "$GPRMC,120001.00,A,5130.0721,N,00008.5141,W,0.0,0.0,171226,,,A*45\r\n");
    file.close();
    QtPositionProvider provider(file.fileName());
    QObject owner;
    QList<int> latitudes;
    // Two usable fixes and three requests: the third has to wrap to the start. The provider is
    // made once, outside the loop, since the place in the file must outlast the single request.
    for (int request = 0; request < 3; ++request) {
        PositionSource *source = provider.createSource(&owner);
        QVERIFY(source);
        QSignalSpy fixes(source, &PositionSource::positionUpdated);
        source->start();
        QVERIFY(fixes.wait(5000));
        source->stop();
        delete source;
        latitudes.append(qRound(fixes.first().first().value<QGeoPositionInfo>().coordinate().latitude() * 1e7));
    }
    // Scaled by 1e7 because the fixes lie so close: 30.0721 / 60 = 0.5012017 gives 515012017, just
    // 17 more than the first. At 1e4 both would round to 515012.
    QCOMPARE(latitudes, QList<int>({515012000, 515012017, 515012000}));
}

void PlatformServicesTest::timersOfTheFakePlatformMoveItsClock()
{
    FakePlatform fake;
    PlatformServices &services = fake;
    const qint64 start = services.clock().currentMSecsSinceEpoch();
    QObject ctx;
    bool ran = false;
    services.timers().singleShot(20000, &ctx, [&] { ran = true; });
    // No real time passes. The timer is due at exactly 20000 and must have run when advance()
    // returns, and the clock must have moved by the same amount.
    fake.fakeTimers.advance(20000);
    QVERIFY(ran);
    QCOMPARE(services.clock().currentMSecsSinceEpoch() - start, 20000);
}

void PlatformServicesTest::exitLeavesTheRunningLoopWithItsCode()
{
    QtApplicationExit exit;
    QEventLoop loop;
    // Queued with a zero timer so that exit() is called once exec() is running; called earlier,
    // there would be no loop to leave.
    QTimer::singleShot(0, &loop, [&exit] { exit.exit(3); });
    QCOMPARE(loop.exec(), 3);

    FakePlatform fake;
    // The fake only notes the codes, so the test runs on after each call and finds them in order.
    fake.applicationExit().exit(0);
    fake.applicationExit().exit(2);
    QCOMPARE(fake.fakeExit.codes, QList<int>({0, 2}));
}

void PlatformServicesTest::orientationChoiceIsKept()
{
    QtOrientationControl qt;
    FakePlatform fake;
    // The cast gives both list elements one pointer type, so the same checks run on the real
    // control and on the fake.
    for (OrientationControl *o : {static_cast<OrientationControl *>(&qt), &fake.orientation()}) {
        QVERIFY(o->autoOrients());
        o->setAutoOrients(false);
        QVERIFY(!o->autoOrients());
        o->setAutoOrients(true);
        QVERIFY(o->autoOrients());
    }
    // The fake records each setting, and reading the choice adds no entry.
    QCOMPARE(fake.fakeOrientation.calls, QList<bool>({false, true}));
}

QTEST_GUILESS_MAIN(PlatformServicesTest)
#include "tst_platformservices.moc"
