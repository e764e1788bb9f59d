// An item booking is a row of the job database from before it goes until
// the office's answer settles it: a yes is stored on its own job's line
// whenever that line is still there without an item, whichever screen is
// shown; whatever leaves it open (no answer, a yes that cannot be stored or
// finds another item on the line, a kill) leaves the line marked in doubt
// with the item, so no second booking goes out without the driver being
// told; a clear of the job database waits for a booking out and drops the
// marks with the jobs.

#include "FakeServerPort.h"
#include "support/JobStatus.h"
#include "support/StorageFaults.h"

#include "components/CallSlot.h"
#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/SinglePicks.h"
#include "components/ViewState.h"
#include "platform/fakes/FakePlatform.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QDir>
#include <QTest>

using components::LocalDB;
using components::SinglePicks;
using valueObjects::HmdetailVO;

namespace {

std::shared_ptr<HmdetailVO> item(int singlesId, const QString &reg)
{
    auto i = std::make_shared<HmdetailVO>();
    i->setSinglesId(singlesId);
    i->setReg(reg);
    i->setSerialNo(QStringLiteral("S-") + reg);
    return i;
}

struct Fixture {
    platform::FakePlatform platform;
    std::shared_ptr<FakeServerPort> port = std::make_shared<FakeServerPort>();
    std::unique_ptr<components::Session> session;

    Fixture()
    {
        QDir().mkpath(platform.storage().applicationStorageDirectory());
        start();
    }
    ~Fixture() { session.reset(); }
    // A new run of the app on the same files.
    void start()
    {
        session.reset();
        session = std::make_unique<components::Session>(platform);
        session->setServerPort(port);
    }
    std::shared_ptr<LocalDB> db() { return session->localDB(); }
    SinglePicks &picks() { return session->work<SinglePicks>(); }

    // A job of `queueId` with one serialised line without an item.
    qint32 addJob(int queueId)
    {
        auto job = testjobs::job(queueId, 1);
        auto line = std::make_shared<HmdetailVO>();
        line->setPlantType(QStringLiteral("S"));
        line->setPdesc(QStringLiteral("Dumper"));
        line->setChdetailId(500 + queueId);
        line->setHmdetailId(600 + queueId);
        job->setDetails(amf::Value(amf::ArrayCollection::make({amf::Value(line)})));
        return db()->storeDocument(job) ? workIdOf(queueId) : -1;
    }
    qint32 workIdOf(int queueId)
    {
        const auto todo = db()->toDoList();
        for (const amf::Value &v : todo->source()->dense)
            if (auto i = v.objectAs<components::JobListItem>(); i && i->workdoc->queueId() == queueId)
                return i->workid;
        return -1;
    }
    std::shared_ptr<HmdetailVO> line(qint32 workId)
    {
        return db()->retrieveDocument(workId)->details()->getItemAt(0).objectAs<HmdetailVO>();
    }
    void book(qint32 workId, const std::shared_ptr<HmdetailVO> &chosen, QObject *screen,
              QList<SinglePicks::Answer::Outcome> *outcomes)
    {
        picks().book(SinglePicks::Pick{workId, 0, line(workId), chosen}, screen,
                     [outcomes](const SinglePicks::Answer &a) { outcomes->append(a.outcome); });
    }
    int bookingsSent() const { return int(port->operations().count(QStringLiteral("specifySingle"))); }
};

} // namespace

class TestSinglePicks : public QObject {
    Q_OBJECT

private slots:
    void bookingIsKeptUntilSettled_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("reg");    // the line's item after
        QTest::addColumn<QString>("doubt");  // the line's item in doubt after
        QTest::newRow("yes on screen") << "yes" << "R-2" << QString();
        QTest::newRow("late yes, same line") << "late yes" << "R-2" << QString();
        QTest::newRow("late yes after moving on to another job") << "moved on" << "R-2" << QString();
        QTest::newRow("late yes, the line has another item") << "other item" << "R-9" << "R-2";
        QTest::newRow("yes, not stored (full disk)") << "full disk" << QString() << "R-2";
        QTest::newRow("no answer by the deadline") << "time-out" << QString() << "R-2";
        QTest::newRow("fault that leaves it open") << "doubt" << QString() << "R-2";
        QTest::newRow("refused") << "no" << QString() << QString();
        QTest::newRow("refused after an earlier one in doubt") << "doubt, then no" << QString() << "R-2";
        QTest::newRow("after a kill") << "kill" << QString() << "R-2";
    }
    void bookingIsKeptUntilSettled()
    {
        QFETCH(QString, moment);
        QFETCH(QString, reg);
        QFETCH(QString, doubt);
        Fixture f;
        const qint32 w = f.addJob(1);
        const qint32 other = f.addJob(2);
        QVERIFY(w > 0 && other > 0);
        const qint32 lineId = f.line(w)->id();
        QList<SinglePicks::Answer::Outcome> outcomes;
        auto screen = std::make_unique<QObject>();
        f.book(w, item(12, QStringLiteral("R-2")), screen.get(), &outcomes);
        QCOMPARE(f.bookingsSent(), 1);
        // Out: recorded on disk, waiting, not in doubt.
        QCOMPARE(f.db()->itemBookingCount(), 1);
        QCOMPARE(f.picks().waitingItem(w, lineId), std::optional<QString>(QStringLiteral("R-2")));
        QVERIFY(!f.picks().inDoubtItem(w, lineId));
        QCOMPARE(f.session->workRunning(), QStringLiteral("an item booking"));

        const QString specify = QStringLiteral("specifySingle");
        if (moment == QLatin1String("yes")) {
            QVERIFY(f.port->answerTo(specify, amf::Value(true)));
        } else if (moment == QLatin1String("late yes")) {
            screen.reset();
            QVERIFY(f.port->answerTo(specify, amf::Value(true)));
        } else if (moment == QLatin1String("moved on")) {
            screen.reset();
            f.session->viewState()->setWorkId(other);
            QVERIFY(f.port->answerTo(specify, amf::Value(true)));
        } else if (moment == QLatin1String("other item")) {
            screen.reset();
            auto nine = item(19, QStringLiteral("R-9"));
            nine->setId(lineId);
            f.db()->updateSingleDetails(nine);
            QVERIFY(f.port->answerTo(specify, amf::Value(true)));
        } else if (moment == QLatin1String("full disk")) {
            storagefaults::FullDisk full(f.db()->filePath());
            QVERIFY(full.ok());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not stored"));
            QVERIFY(f.port->answerTo(specify, amf::Value(true)));
        } else if (moment == QLatin1String("time-out")) {
            f.platform.fakeTimers.advance(components::CallSlot::DefaultDeadlineMs);
        } else if (moment == QLatin1String("doubt")) {
            QVERIFY(f.port->failCall(f.port->waitingFor(specify), QStringLiteral("Client.Error.DeliveryInDoubt"), QStringLiteral("x")));
        } else if (moment == QLatin1String("no")) {
            QVERIFY(f.port->answerTo(specify, amf::Value(false)));
        } else if (moment == QLatin1String("doubt, then no")) {
            QVERIFY(f.port->failCall(f.port->waitingFor(specify), QStringLiteral("Client.Error.DeliveryInDoubt"), QStringLiteral("x")));
            f.book(w, item(11, QStringLiteral("R-1")), screen.get(), &outcomes);
            QVERIFY(f.port->answerTo(specify, amf::Value(false)));
        } else if (moment == QLatin1String("kill")) {
            screen.reset();
            f.start();
        }
        QVERIFY(f.session->workRunning().isEmpty());
        QCOMPARE(f.line(w)->reg(), reg);
        QCOMPARE(f.line(other)->reg(), QString());
        QVERIFY(!f.picks().waitingItem(w, lineId));
        QCOMPARE(f.picks().inDoubtItem(w, lineId), doubt.isNull() ? std::nullopt : std::optional<QString>(doubt));
        QCOMPARE(f.db()->itemBookingCount(), doubt.isNull() ? 0 : 1);
        if (screen)
            QVERIFY(!outcomes.isEmpty());
    }

    // A clear of the job database waits for a booking out; a booking in
    // doubt goes with its job, and a newer job that takes the same local ids
    // is not marked.
    void clearWaitsForBookingsAndDropsTheirMarks()
    {
        Fixture f;
        const qint32 w = f.addJob(1);
        const qint32 lineId = f.line(w)->id();
        QList<SinglePicks::Answer::Outcome> outcomes;
        f.book(w, item(12, QStringLiteral("R-2")), nullptr, &outcomes);
        QVERIFY(!f.session->workRunning().isEmpty());
        f.platform.fakeTimers.advance(components::CallSlot::DefaultDeadlineMs);
        QVERIFY(f.session->workRunning().isEmpty());
        QVERIFY(f.picks().inDoubtItem(w, lineId));

        f.db()->scrubLocalDatabase();
        QCOMPARE(f.db()->itemBookingCount(), 0);
        auto job = testjobs::job(5, 1);
        auto line = std::make_shared<HmdetailVO>();
        line->setPlantType(QStringLiteral("S"));
        job->setDetails(amf::Value(amf::ArrayCollection::make({amf::Value(line)})));
        QVERIFY(f.db()->storeDocument(job));
        const qint32 newer = f.workIdOf(5);
        QCOMPARE(newer, w);
        QCOMPARE(f.line(newer)->id(), lineId);
        QVERIFY(!f.picks().inDoubtItem(newer, lineId));
    }

    // A booking the device cannot record is not sent.
    void unrecordedBookingIsNotSent()
    {
        Fixture f;
        const qint32 w = f.addJob(1);
        QList<SinglePicks::Answer::Outcome> outcomes;
        QObject screen;
        {
            storagefaults::FullDisk full(f.db()->filePath());
            QVERIFY(full.ok());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not recorded"));
            f.book(w, item(12, QStringLiteral("R-2")), &screen, &outcomes);
        }
        QCOMPARE(f.bookingsSent(), 0);
        QCOMPARE(outcomes, QList<SinglePicks::Answer::Outcome>{SinglePicks::Answer::Outcome::Fault});
        QVERIFY(f.session->workRunning().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSinglePicks)
#include "tst_singlepicks.moc"
