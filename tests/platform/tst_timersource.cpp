// Timers driven by the fake source: ticks in time order, repeat counts,
// completion, and timers stopped or deleted from inside their own tick.
#include "platform/fakes/FakeClock.h"
#include "platform/fakes/FakeTimerSource.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace platform;

// Drives Timer objects from a FakeTimerSource whose time moves only when a test calls advance(),
// so no test waits for real time. Each test creates the source before its timers, starts them,
// advances by some milliseconds and then compares signals, counts and the source's list of running
// timers. FakeClock joins in one test, to show that it moves together with the source.
class TimerSourceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repeatCountEndsWithComplete_data();
    void repeatCountEndsWithComplete();
    void ticksOfSeveralTimersComeInTimeOrder();
    void stopInsideTickEndsTheTimer();
    void deleteInsideTickIsSafe();
    void singleShotRunsOnceAndDiesWithItsContext();
    void clockFollowsTheTicks();
    void restartAfterCompleteCountsAgain();
};

void TimerSourceTest::repeatCountEndsWithComplete_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("advance");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("completes");
    QTest::newRow("update download: 100 x 100 ms") << 100 << 100 << 10000 << 100 << 1;
    QTest::newRow("one short of the end") << 100 << 100 << 9999 << 99 << 0;
    // The third tick at 300 ms completes the timer; the other 99700 ms must add neither a tick nor
    // a second completion.
    QTest::newRow("long past the end") << 100 << 3 << 100000 << 3 << 1;
    // A repeat of 0 means no end: 5400000 ms brings three ticks and the timer is still running.
    QTest::newRow("endless timer") << 1800000 << 0 << 1800000 * 3 << 3 << 0;
}

void TimerSourceTest::repeatCountEndsWithComplete()
{
    QFETCH(int, delay);
    QFETCH(int, repeat);
    QFETCH(int, advance);
    QFETCH(int, ticks);
    QFETCH(int, completes);
    FakeTimerSource source;
    Timer t(source, delay, repeat);
    QSignalSpy tickSpy(&t, &Timer::timer);
    QSignalSpy completeSpy(&t, &Timer::timerComplete);
    t.start();
    source.advance(advance);
    QCOMPARE(tickSpy.count(), ticks);
    QCOMPARE(completeSpy.count(), completes);
    QCOMPARE(t.currentCount(), ticks);
    // The completes column also gives the expected end state: a completed timer has stopped and
    // left the source's list, any other still runs.
    QCOMPARE(t.running(), completes == 0);
    QCOMPARE(source.runningCount(), completes == 0 ? 1 : 0);
}

void TimerSourceTest::ticksOfSeveralTimersComeInTimeOrder()
{
    FakeTimerSource source;
    Timer slow(source, 300, 0);
    Timer fast(source, 100, 0);
    QStringList order;
    connect(&slow, &Timer::timer, this, [&] { order << QStringLiteral("slow@%1").arg(source.now()); });
    connect(&fast, &Timer::timer, this, [&] { order << QStringLiteral("fast@%1").arg(source.now()); });
    slow.start();
    fast.start();
    source.advance(300);
    // Both timers are due at 300, and slow, which was started first, must tick first. The order
    // within a tie is part of what is checked.
    QCOMPARE(order, QStringList({QStringLiteral("fast@100"), QStringLiteral("fast@200"), QStringLiteral("slow@300"),
                                 QStringLiteral("fast@300")}));
}

void TimerSourceTest::stopInsideTickEndsTheTimer()
{
    FakeTimerSource source;
    Timer t(source, 10, 0);
    int ticks = 0;
    // The ticks come at 10 and 20; the 980 ms left after stop() must bring no more.
    connect(&t, &Timer::timer, this, [&] {
        if (++ticks == 2)
            t.stop();
    });
    t.start();
    source.advance(1000);
    QCOMPARE(ticks, 2);
    QVERIFY(!t.running());
    QVERIFY(!source.fireNext());
}

void TimerSourceTest::deleteInsideTickIsSafe()
{
    FakeTimerSource source;
    auto *t = new Timer(source, 10, 5);
    Timer other(source, 15, 0);
    QSignalSpy otherSpy(&other, &Timer::timer);
    // Deletes the sender during its own signal, at 10 ms, so neither Timer nor the source may
    // touch it once the signal returns.
    connect(t, &Timer::timer, this, [t] { delete t; });
    t->start();
    other.start();
    source.advance(30);
    // The other timer ticks at 15 and 30, so the source went on correctly after the deletion at
    // 10.
    QCOMPARE(otherSpy.count(), 2);
    QCOMPARE(source.runningTimers(), QList<Timer *>({&other}));
}

void TimerSourceTest::singleShotRunsOnceAndDiesWithItsContext()
{
    FakeTimerSource source;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    int keptRuns = 0, goneRuns = 0;
    source.singleShot(4000, &kept, [&] { ++keptRuns; });
    source.singleShot(4000, gone.get(), [&] { ++goneRuns; });
    QCOMPARE(source.runningCount(), 2);
    // Destroying the context must take its waiting timer off the source at once, not when it falls
    // due.
    gone.reset();
    QCOMPARE(source.runningCount(), 1);
    source.advance(3999);
    QCOMPARE(keptRuns, 0);
    source.advance(1);
    QCOMPARE(keptRuns, 1);
    source.advance(100000);
    QCOMPARE(keptRuns, 1);
    QCOMPARE(goneRuns, 0);
    // The one-shot timer removed itself from its context.
    QVERIFY(kept.findChildren<Timer *>().isEmpty());
}

void TimerSourceTest::clockFollowsTheTicks()
{
    FakeClock clock(1000);
    FakeTimerSource source(&clock);
    Timer t(source, 250, 2);
    QList<qint64> seen;
    connect(&t, &Timer::timer, this, [&] { seen << clock.currentMSecsSinceEpoch(); });
    t.start();
    // The clock must already show a tick's time when the handler reads it: 1250, then 1500. The
    // last 100 ms hold no tick but still move it to 1600.
    source.advance(600);
    QCOMPARE(seen, QList<qint64>({1250, 1500}));
    QCOMPARE(clock.currentMSecsSinceEpoch(), 1600);
}

void TimerSourceTest::restartAfterCompleteCountsAgain()
{
    FakeTimerSource source;
    Timer t(source, 10, 2);
    QSignalSpy completeSpy(&t, &Timer::timerComplete);
    t.start();
    source.advance(20);
    QCOMPARE(completeSpy.count(), 1);
    t.start();
    source.advance(20);
    QCOMPARE(completeSpy.count(), 2);
    // The count is 2 and not 4, because start() after completion begins again from zero.
    QCOMPARE(t.currentCount(), 2);
}

QTEST_GUILESS_MAIN(TimerSourceTest)
#include "tst_timersource.moc"
