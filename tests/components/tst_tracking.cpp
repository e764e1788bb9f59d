#include "FakeJobStore.h"
#include "FakeServerPort.h"

#include "remoting/ServerGreeting.h"
#include "components/Tracking.h"
#include "components/ViewState.h"
#include "platform/fakes/FakePlatformServices.h"
#include "platform/fakes/FakeTimerSource.h"

#include <QtTest>

using components::Tracking;
using components::ViewState;

class TestTracking : public QObject {
    Q_OBJECT

    struct Fixture {
        ViewState vs;
        std::shared_ptr<FakeServerPort> port = std::make_shared<FakeServerPort>();
        std::shared_ptr<FakeJobStore> store = std::make_shared<FakeJobStore>();
        platform::FakeTimerSource timers;
        platform::FakePositionProvider positions;
        QStringList log;

        explicit Fixture(const QList<std::pair<QString, QString>> &settings = {})
        {
            auto config = components::HashMap::make();
            for (const auto &[k, v] : settings)
                config->put(amf::Value(k), amf::Value(v));
            vs.setConfig(config);
            Tracking &t = Tracking::getInstance();
            t.addEventListener(Tracking::TRACKING, [this](const valueObjects::Event &e) {
                QVERIFY(e.bubbles);
                QVERIFY(!e.cancelable);
                log.append(Tracking::getInstance().getLog());
            });
            t.setPlatform(&timers, &positions);
            t.setVs(&vs, port, store);
            t.setDeviceId(7);
        }
        ~Fixture()
        {
            // The instance must let go of the fake timers before they go.
            Tracking::reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Tracking &t() { return Tracking::getInstance(); }

        // Answers the upload pass: the greeting, then one answer per point.
        void answerPass(const QList<amf::Value> &answers, const QString &greeting = remoting::serverGreeting())
        {
            QVERIFY(port->answer(amf::Value(greeting)));
            for (const amf::Value &a : answers)
                QVERIFY(port->answer(a));
        }
    };

private slots:
    void cleanup() { Tracking::reset(); }

    void singleInstance()
    {
        Tracking &a = Tracking::getInstance();
        QCOMPARE(&Tracking::getInstance(), &a);
        try {
            Tracking second;
            QFAIL("a second instance was made");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), Tracking::SingletonError);
        }
        a.setDeviceId(5);
        Tracking::reset();
        QCOMPARE(Tracking::getInstance().deviceId(), 0);
        QCOMPARE(Tracking::getInstance().getLog(), QString());
    }

    void intervalsFromSettings_data()
    {
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("sync");
        QTest::addColumn<int>("trackingMs");
        QTest::addColumn<int>("syncMs");
        QTest::newRow("no keys") << QString() << QString() << 30000 << 60000;
        QTest::newRow("10 and 120") << "10" << "120" << 10000 << 120000;
        QTest::newRow("zero") << "0" << "0" << 30000 << 60000;
        QTest::newRow("not numbers") << "soon" << "often" << 30000 << 60000;
        QTest::newRow("negative") << "-5" << "-1" << 30000 << 60000;
        QTest::newRow("fraction") << "12.7" << "90" << 12000 << 90000;
    }

    void intervalsFromSettings()
    {
        QFETCH(QString, refresh);
        QFETCH(QString, sync);
        QFETCH(int, trackingMs);
        QFETCH(int, syncMs);
        QList<std::pair<QString, QString>> settings;
        if (!refresh.isNull())
            settings.append(std::make_pair(QStringLiteral("mobile.tracking.refreshintervalseconds"), refresh));
        if (!sync.isNull())
            settings.append(std::make_pair(QStringLiteral("mobile.tracking.syncintervalseconds"), sync));
        // The key without the seconds ending has no effect.
        settings.append(std::make_pair(QStringLiteral("mobile.tracking.syncinterval"), QStringLiteral("5")));
        Fixture fx(settings);
        QCOMPARE(fx.log.mid(fx.log.size() - 2),
                 (QStringList{"The tracking interval is: " + QString::number(trackingMs),
                              "The syncing interval is: " + QString::number(syncMs)}));
        fx.t().startTracking();
        QList<int> delays;
        for (platform::Timer *timer : fx.timers.runningTimers())
            delays.append(timer->delay());
        std::sort(delays.begin(), delays.end());
        QCOMPARE(delays, (QList<int>{qMin(trackingMs, syncMs), qMax(trackingMs, syncMs)}));
    }

    void timersDriveSamplingAndUploads()
    {
        Fixture fx({{"mobile.tracking.refreshintervalseconds", "10"}, {"mobile.tracking.syncintervalseconds", "25"}});
        fx.t().startTracking();
        fx.log.clear();
        fx.timers.advance(9999);
        QVERIFY(fx.log.isEmpty());  // the first sample comes one full interval after the start
        fx.timers.advance(1);
        QCOMPARE(fx.log, QStringList{"Geolocation Fired"});
        fx.positions.emitPosition(53.5, -2.25);
        QCOMPARE(fx.store->points.size(), 1);
        QCOMPARE(fx.log.mid(1), (QStringList{"Geo Update Fired", "Lat: 53.5 Lng: -2.25"}));
        fx.log.clear();
        fx.timers.advance(15000);  // t = 25 s: a sample at 20 s, then the upload check
        QCOMPARE(fx.log, (QStringList{"Geolocation Fired", "Syncing Tracking Data"}));
        QCOMPARE(fx.port->operations(), QStringList{"ping"});

        fx.t().stopTracking();
        QCOMPARE(fx.timers.runningCount(), 1);  // only the ping's deadline remains
        fx.answerPass({amf::Value(true)});
        QCOMPARE(fx.timers.runningCount(), 0);
    }

    void threePointsTrueFalseTrue()
    {
        Fixture fx;
        for (int i = 0; i < 3; ++i)
            fx.store->track_location(50 + i, -1);
        fx.t().tick();
        fx.answerPass({amf::Value(true), amf::Value(false), amf::Value(true)});
        QCOMPARE(fx.store->deletedPoints, (QList<qint32>{1, 3}));
        QCOMPARE(fx.store->points.size(), 1);
        QCOMPARE(fx.store->points.first()->id(), 2);
        QCOMPARE(fx.t().getLog(), QStringLiteral("Sync Succeeded"));
        QVERIFY(!fx.t().syncing());
        // Every point went out with the device id, in list order.
        QCOMPARE(fx.port->operations(),
                 (QStringList{"ping", "synchronize_tracking_event", "synchronize_tracking_event",
                              "synchronize_tracking_event"}));
        for (int i = 1; i <= 3; ++i) {
            auto p = fx.port->calls[i].args.value(0).objectAs<valueObjects::SyncTrackingVO>();
            QVERIFY(p);
            QCOMPARE(p->id(), i);
            QCOMPARE(p->device_id(), 7);
        }
        QVERIFY(fx.log.contains("Sync Refused"));
        QCOMPARE(fx.log.count("Sync Succeeded"), 2);
    }

    // The connection turns to another office while a pass runs: the call
    // out is answered (a point taken is removed) and nothing more goes out
    // in that pass; the points left go with the next pass, after its ping.
    void passEndsWhenTheConnectionChanges_data()
    {
        QTest::addColumn<int>("answeredBefore");  // calls answered before the change (the ping is the first)
        QTest::addColumn<QList<qint32>>("removed");
        QTest::newRow("while the ping is out") << 0 << QList<qint32>{};
        QTest::newRow("while the first point is out") << 1 << QList<qint32>{1};
        QTest::newRow("while the second point is out") << 2 << QList<qint32>{1, 2};
    }
    void passEndsWhenTheConnectionChanges()
    {
        QFETCH(int, answeredBefore);
        QFETCH(QList<qint32>, removed);
        Fixture fx;
        for (int i = 0; i < 3; ++i)
            fx.store->track_location(50 + i, -1);
        fx.t().tick();
        QVERIFY(fx.port->answer(amf::Value(remoting::serverGreeting())));
        for (int i = 1; i < answeredBefore; ++i)
            QVERIFY(fx.port->answer(amf::Value(true)));
        const int sent = int(fx.port->calls.size());
        fx.t().connectionChanged();
        // The answer to the call out when the connection changed.
        QVERIFY(fx.port->answer(answeredBefore == 0 ? amf::Value(remoting::serverGreeting()) : amf::Value(true)));
        QVERIFY(!fx.t().syncing());
        QCOMPARE(int(fx.port->calls.size()), sent);
        QCOMPARE(fx.store->deletedPoints, removed);
        // The next pass proves its office first, then sends what is left.
        fx.t().tick();
        QCOMPARE(fx.port->calls.last().operation, QStringLiteral("ping"));
        fx.answerPass(QList<amf::Value>(3 - removed.size(), amf::Value(true)));
        QVERIFY(fx.store->points.isEmpty());
        QVERIFY(!fx.t().syncing());
    }

    // The device takes another name (and id) while a pass is uploading:
    // the points the pass read before go out under the id they were taken
    // with, not the new one.
    void passSpanningAChangeOfIdKeepsTheOldId()
    {
        Fixture fx;
        for (int i = 0; i < 3; ++i)
            fx.store->track_location(50 + i, -1);
        fx.t().tick();
        QVERIFY(fx.port->answer(amf::Value(remoting::serverGreeting())));
        QVERIFY(fx.port->answer(amf::Value(true)));
        fx.t().setDeviceId(9);
        QVERIFY(fx.port->answer(amf::Value(true)));
        QVERIFY(fx.port->answer(amf::Value(true)));
        QVERIFY(!fx.t().syncing());
        QCOMPARE(fx.port->operations().count("synchronize_tracking_event"), 3);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(fx.port->calls[i].args.value(0).objectAs<valueObjects::SyncTrackingVO>()->device_id(), 7);
        // A point taken after the change goes out under the new id.
        fx.store->track_location(60, -1);
        fx.t().tick();
        fx.answerPass({amf::Value(true)});
        QCOMPARE(fx.port->calls.last().args.value(0).objectAs<valueObjects::SyncTrackingVO>()->device_id(), 9);
    }

    void answersOtherThanTrueAreRefusals_data()
    {
        QTest::addColumn<amf::Value>("answer");
        QTest::newRow("false") << amf::Value(false);
        QTest::newRow("null") << amf::Value::null();
        QTest::newRow("text true") << amf::Value("true");
        QTest::newRow("number 1") << amf::Value(1);
    }

    void answersOtherThanTrueAreRefusals()
    {
        QFETCH(amf::Value, answer);
        Fixture fx;
        fx.store->track_location(1, 2);
        fx.t().tick();
        fx.answerPass({answer});
        QCOMPARE(fx.t().getLog(), QStringLiteral("Sync Refused"));
        QCOMPARE(fx.store->points.size(), 1);
        QVERIFY(!fx.log.contains("Sync Succeeded"));
    }

    void tickDuringPassOnlyLogs()
    {
        Fixture fx;
        fx.store->track_location(1, 2);
        fx.t().tick();
        fx.log.clear();
        fx.t().tick();
        QCOMPARE(fx.log, QStringList{"Syncing Tracking Data"});
        QCOMPARE(fx.port->calls.size(), 1);
    }

    void nothingStoredCallsNothing()
    {
        Fixture fx;
        fx.log.clear();
        fx.t().tick();
        QCOMPARE(fx.log, (QStringList{"Syncing Tracking Data", "No Data To Sync"}));
        QVERIFY(fx.port->calls.isEmpty());
    }

    // A pass that cannot go on ends, the points stay, and the next tick
    // starts a new pass: uploads never stop for the rest of the run.
    void failedPassIsRetriedNextTick_data()
    {
        QTest::addColumn<int>("how");  // 0 ping fault, 1 wrong greeting, 2 ping stalls, 3 upload stalls
        QTest::newRow("ping fault") << 0;
        QTest::newRow("wrong greeting") << 1;
        QTest::newRow("ping stalls") << 2;
        QTest::newRow("upload stalls") << 3;
    }

    void failedPassIsRetriedNextTick()
    {
        QFETCH(int, how);
        Fixture fx;
        fx.store->track_location(1, 2);
        fx.store->track_location(3, 4);
        fx.t().tick();
        switch (how) {
        case 0:
            fx.port->fail();
            QCOMPARE(fx.t().getLog(), QStringLiteral("Ping Failed"));
            break;
        case 1:
            fx.port->answer(amf::Value("Some other server"));
            QCOMPARE(fx.t().getLog(), QStringLiteral("Ping Failed"));
            QVERIFY(!fx.log.contains("Ping Succeeded"));
            break;
        case 2:
            fx.timers.advance(components::CallSlot::DefaultDeadlineMs);
            QCOMPARE(fx.t().getLog(), QStringLiteral("Ping Failed"));
            break;
        default:
            fx.port->answer(amf::Value(remoting::serverGreeting()));
            fx.timers.advance(components::CallSlot::DefaultDeadlineMs);
            QCOMPARE(fx.t().getLog(), QStringLiteral("Sync Failed"));
            // The stalled pass does not go on to the second point.
            QCOMPARE(fx.port->operations().count("synchronize_tracking_event"), 1);
            break;
        }
        QVERIFY(!fx.t().syncing());
        QCOMPARE(fx.store->points.size(), 2);
        const int before = int(fx.port->calls.size());
        fx.t().tick();
        QCOMPARE(fx.port->calls.size(), before + 1);
        QCOMPARE(fx.port->calls.last().operation, QStringLiteral("ping"));
        fx.answerPass({amf::Value(true), amf::Value(true)});
        QVERIFY(fx.store->points.isEmpty());
    }

    void faultedPointStaysAndPassGoesOn()
    {
        Fixture fx;
        fx.store->track_location(1, 2);
        fx.store->track_location(3, 4);
        fx.t().tick();
        fx.port->answer(amf::Value(remoting::serverGreeting()));
        fx.port->fail();
        QCOMPARE(fx.t().getLog(), QStringLiteral("Sync Failed"));
        fx.port->answer(amf::Value(true));
        QCOMPARE(fx.store->deletedPoints, QList<qint32>{2});
        QVERIFY(!fx.t().syncing());
    }

    void pointsStoredDuringPassWaitForNext()
    {
        Fixture fx;
        fx.store->track_location(1, 2);
        fx.t().tick();
        fx.port->answer(amf::Value(remoting::serverGreeting()));
        fx.store->track_location(5, 6);
        fx.port->answer(amf::Value(true));
        QVERIFY(!fx.t().syncing());
        QCOMPARE(fx.store->points.size(), 1);
        QCOMPARE(fx.store->points.first()->id(), 2);
    }

    void pointsGoneBeforeGreetingEndPass()
    {
        Fixture fx;
        fx.store->track_location(1, 2);
        fx.t().tick();
        fx.store->points.clear();
        fx.port->answer(amf::Value(remoting::serverGreeting()));
        QVERIFY(!fx.t().syncing());
        QCOMPARE(fx.port->calls.size(), 1);
    }

    void samplingWithoutSensor()
    {
        Fixture fx;
        fx.positions.supported = false;
        fx.log.clear();
        fx.t().whereAmI();
        QCOMPARE(fx.log, (QStringList{"Geolocation Fired", "Geolocation not supported"}));
        QVERIFY(fx.store->points.isEmpty());
    }

    void onePositionPerRequestAndNewestRequestWins()
    {
        Fixture fx;
        fx.t().whereAmI();
        QCOMPARE(fx.positions.liveSources().size(), 1);
        // A tick while the request still waits: the old request is ended.
        fx.t().whereAmI();
        QCOMPARE(fx.positions.liveSources().size(), 1);
        fx.positions.emitPosition(10, 20);
        fx.positions.emitPosition(11, 21);
        QCOMPARE(fx.store->points.size(), 1);
        QCOMPARE(fx.store->points.first()->lat(), QStringLiteral("10"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(fx.positions.liveSources().isEmpty());
    }

    // A position that cannot be stored is said, and said no more once one is.
    void failingStoreIsNotFatal()
    {
        Fixture fx;
        fx.store->failTrack = true;
        fx.t().whereAmI();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("position could not be stored"));
        fx.positions.emitPosition(10, 20);
        const QString problem = QStringLiteral("Positions are not being kept: tracking insert failed");
        QCOMPARE(fx.t().storageProblem(), problem);
        QCOMPARE(fx.t().getLog(), problem);
        QVERIFY(fx.store->points.isEmpty());

        fx.store->failTrack = false;
        fx.t().whereAmI();
        fx.positions.emitPosition(11, 21);
        QCOMPARE(fx.store->points.size(), 1);
        QCOMPARE(fx.t().storageProblem(), QString());
        QCOMPARE(fx.t().getLog(), QStringLiteral("Lat: 11 Lng: 21"));
    }

    // Points the server took but that could not be removed never go up
    // again in the run; their removal is tried at each pass, and the
    // problem is said until it works.
    void takenPointsThatStayAreNotSentAgain()
    {
        Fixture fx;
        for (int i = 0; i < 2; ++i)
            fx.store->track_location(50 + i, -1);
        fx.store->failDelete = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("uploaded point could not be removed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("uploaded point could not be removed"));
        fx.t().tick();
        fx.answerPass({amf::Value(true), amf::Value(true)});
        QCOMPARE(fx.store->points.size(), 2);
        // New positions are still kept: the driver is told only what is true.
        QCOMPARE(fx.t().storageProblem(),
                 QStringLiteral("Positions are kept, but uploaded ones cannot be removed from the device: database or disk is full"));
        QVERIFY(fx.log.contains(fx.t().storageProblem()));

        // The next pass: nothing new to send, so nothing goes out.
        qsizetype sent = fx.port->calls.size();
        for (int i = 0; i < 2; ++i)  // each taken point's removal is tried again
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("uploaded point could not be removed"));
        fx.t().tick();
        QCOMPARE(fx.port->calls.size(), sent);
        QCOMPARE(fx.t().getLog(), QStringLiteral("No Data To Sync"));

        // A new point goes up alone.
        fx.store->track_location(60, -1);
        for (int i = 0; i < 5; ++i)  // the two at the tick and at the greeting, then the new one
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("uploaded point could not be removed"));
        fx.t().tick();
        fx.answerPass({amf::Value(true)});
        QCOMPARE(fx.port->operations().mid(int(sent)), (QStringList{"ping", "synchronize_tracking_event"}));
        QCOMPARE(fx.port->calls.last().args.value(0).objectAs<valueObjects::SyncTrackingVO>()->id(), 3);

        // Room again: the taken points go at the next pass, and the problem with them.
        fx.store->failDelete = false;
        sent = fx.port->calls.size();
        fx.t().tick();
        QVERIFY(fx.store->points.isEmpty());
        QCOMPARE(fx.port->calls.size(), sent);
        QCOMPARE(fx.t().storageProblem(), QString());
    }

    void stopAndStartAreSafeToRepeat()
    {
        Fixture fx;
        fx.t().stopTracking();
        QCOMPARE(fx.timers.runningCount(), 0);
        fx.t().startTracking();
        fx.t().startTracking();
        QCOMPARE(fx.timers.runningCount(), 2);
        fx.t().stopTracking();
        QCOMPARE(fx.timers.runningCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTracking)
#include "tst_tracking.moc"
