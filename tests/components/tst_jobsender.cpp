// Sending signed jobs and the counter queue on a session with fake timers
// and a server answered by hand: the status rule, every send path against
// scripted answers (the park read in the server port as each call goes
// out), answers that are not the send's own, late answers, missing jobs,
// only parked jobs sent, a job signed while busy parked for the next batch,
// the counter send carrying the signature its screen stored, and the
// queue's timer and ticks.

#include "FakeServerPort.h"
#include "support/JobStatus.h"

#include "components/CounterQueue.h"
#include "components/JobSender.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/SyncRun.h"
#include "components/ViewState.h"
#include "platform/Timer.h"
#include "platform/fakes/FakePlatform.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/SyncTrackingVO.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using components::CounterQueue;
using components::JobSender;
using components::LocalDB;
using Outcome = components::JobSender::Outcome;

namespace {

// A batch of the parked jobs runs on a mobile device (the sync list, the
// settings screen) and on a counter (its queue).
enum class Path { Mobile, Counter, Batch, CounterBatch };
// The two ways a batch of parked jobs goes: the counter's, and Sync All.
enum class Batch { Counter, SyncAll };
// Every way a signed job is sent.
enum class Road { Mobile, Counter, CounterBatch, SyncOne, SyncAll };

// A session on a fake platform, with the fake port in place of a server. It starts in the middle
// of signing, with state DOCUMENT_SIGNED and a signature of one element, so that a test can see
// whether a send cleared these fields or left them alone. Time moves only through fire(), and
// answers come only from the test.
struct Fixture {
    platform::FakePlatform platform;
    std::shared_ptr<FakeServerPort> port = std::make_shared<FakeServerPort>();
    std::unique_ptr<components::Session> session;
    std::shared_ptr<LocalDB> db;

    Fixture()
    {
        // The directory is made before the session, whose databases are files on disk.
        QDir().mkpath(platform.storage().applicationStorageDirectory());
        session = std::make_unique<components::Session>(platform);
        session->setServerPort(port);
        db = session->localDB();
        session->viewState()->setState(components::StateName::DOCUMENT_SIGNED);
        session->viewState()->setSignature(amf::Array::make({amf::Value(1)}));
    }
    ~Fixture()
    {
        // The fixture's own share of the job database goes first, so it does not keep the database
        // open past the session. The platform is declared first and is therefore destroyed last.
        db.reset();
        session.reset();
    }

    // work<T>() must hand back the same object on every call: the tests put signal spies on one
    // call's result and start the send through another's.
    JobSender &sender() { return session->work<JobSender>(); }
    CounterQueue &queue() { return session->work<CounterQueue>(); }

    // The arguments change places here: addJob takes the kind of document first, store() takes the
    // queue id first.
    qint32 addJob(int docType, int queueId) { return testjobs::store(*db, queueId, docType); }
    // This is not the same reading as db->statusOf(). For a job the server took but the device
    // could not record, this gives 4 while statusOf() still gives Parked. A deleted job reads -1.
    qint32 status(qint32 workId) { return testjobs::status(*db, workId); }
    std::shared_ptr<valueObjects::HmheadVO> sentJob(int call)
    {
        // The index counts every call made through the port, pings included: after one mobile send
        // the job is in call 1, after one counter or batch send in call 0.
        return port->calls.value(call).args.value(0).objectAs<valueObjects::HmheadVO>();
    }
    // Timers that fall due run inside this call, so their effects can be checked on the next line.
    void fire(int ms) { platform.fakeTimers.advance(ms); }
};

// One step of a script: answer the waiting call or move the timers.
void step(Fixture &f, const QString &s)
{
    // answer() serves the oldest waiting call and returns false when none waits, which is what
    // "late" checks. For "gone2" the text after the fourth letter is the work id, 2. A QVERIFY
    // that fails in here leaves only step(), not the test that called it.
    if (s == QLatin1String("greet"))
        QVERIFY(f.port->answer(amf::Value(remoting::serverGreeting())));
    else if (s == QLatin1String("hello"))
        QVERIFY(f.port->answer(amf::Value(QStringLiteral("Hello"))));
    else if (s == QLatin1String("true"))
        QVERIFY(f.port->answer(amf::Value(true)));
    else if (s == QLatin1String("false"))
        QVERIFY(f.port->answer(amf::Value(false)));
    else if (s == QLatin1String("one"))
        QVERIFY(f.port->answer(amf::Value(1)));
    else if (s == QLatin1String("fault"))
        QVERIFY(f.port->fail());
    else if (s == QLatin1String("wait4"))
        f.fire(JobSender::PingWaitMs);
    else if (s == QLatin1String("wait20"))
        f.fire(JobSender::SendWaitMs);
    else if (s.startsWith(QLatin1String("gone")))
        // The job database loses a job of the batch meanwhile.
        f.db->deleteDocument(s.mid(4).toInt());
    else if (s == QLatin1String("late"))
        // The dropped call can no longer be answered.
        QVERIFY(!f.port->answer(amf::Value(true)));
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + s));
}

} // namespace

// The macro has to stand at global scope, after the enums and outside their unnamed namespace.
// QTest needs the registration to carry these types in data columns.
Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Batch)
Q_DECLARE_METATYPE(Road)

class TestJobSender : public QObject {
    Q_OBJECT

private slots:
    // Status 3 is a job still to return, 4 a complete one. Only document type 2 sent from a mobile
    // device gives 3. Type 7 is labelled a collection too, but ends at 4 like the rest.
    void statusRule_data()
    {
        QTest::addColumn<int>("docType");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<int>("status");
        QTest::newRow("delivery 1") << 1 << false << 4;
        QTest::newRow("collection 2") << 2 << false << 3;
        QTest::newRow("delivery 3") << 3 << false << 4;
        QTest::newRow("changeover 4") << 4 << false << 4;
        QTest::newRow("delivery 5") << 5 << false << 4;
        QTest::newRow("n/a 6") << 6 << false << 4;
        QTest::newRow("collection 7") << 7 << false << 4;
        QTest::newRow("unknown 0") << 0 << false << 4;
        // A counter brings nothing back to a depot.
        QTest::newRow("counter collection 2") << 2 << true << 4;
        QTest::newRow("counter delivery 1") << 1 << true << 4;
    }
    void statusRule()
    {
        QFETCH(int, docType);
        QFETCH(bool, counter);
        QFETCH(int, status);
        QCOMPARE(components::statusAfterSend(docType, counter), status);
    }

    // Before the device check answers, a send reads the stored kind as the
    // run mode does once the check fails: 1 is a mobile device, any other
    // kind a counter, whose collection is complete once sent.
    void storedKindBeforeTheCheck_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("counter");
        QTest::newRow("mobile 1") << 1 << false;
        QTest::newRow("counter 0") << 0 << true;
        QTest::newRow("counter 2") << 2 << true;
        QTest::newRow("counter -1") << -1 << true;
    }
    void storedKindBeforeTheCheck()
    {
        QFETCH(int, kind);
        QFETCH(bool, counter);
        Fixture f;
        {
            components::LocalConfigDB config(f.session->dataDirectory());
            // Written after the fixture has built its session, so the kind has to be read from the
            // file later than that, not remembered from the start.
            config.setDeviceName(QStringLiteral("DEVICE-01"));
            config.setDeviceMobile(kind);
            QVERIFY(config.saveConfig());
        }
        // Precondition of the test: with a run mode already settled, the stored kind would not be
        // what decides.
        QVERIFY(f.session->viewState()->runMode().isEmpty());
        QCOMPARE(components::sendsAsCounter(*f.session), counter);
        // Document type 2 is used because it is the one whose status shows the difference: 4 from
        // a counter, 3 from a mobile device.
        QCOMPARE(components::statusAfterSend(2, components::sendsAsCounter(*f.session)), counter ? 4 : 3);
        components::DeviceCheck failed;
        failed.outcome = components::DeviceCheck::Outcome::Fault;
        // A failed check has to settle on the same kind the send assumed before it; otherwise two
        // collections sent from one device around the check would end with different statuses.
        QCOMPARE(f.session->settleRunMode(failed), counter ? components::RunMode::COUNTER : components::RunMode::MOBILE);
    }

    void sendScripts_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("docType");
        // Steps for step(), separated by single spaces and run in order. The operations column
        // lists every call the port may see, so an extra or missing ping fails the row.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("operations");

        // Only a single send from a mobile device asks for the greeting first. A counter send and
        // both batches go straight to syncHireMovement.
        const QStringList pingSync{QStringLiteral("ping"), QStringLiteral("syncHireMovement")};
        const QStringList ping{QStringLiteral("ping")};
        const QStringList sync{QStringLiteral("syncHireMovement")};
        QTest::newRow("mobile delivery accepted") << Path::Mobile << 1 << "greet true" << 4 << Outcome::Sent << JobSender::SynchronizedText << pingSync;
        QTest::newRow("mobile collection accepted") << Path::Mobile << 2 << "greet true" << 3 << Outcome::Sent << JobSender::SynchronizedText << pingSync;
        QTest::newRow("mobile type 7 accepted") << Path::Mobile << 7 << "greet true" << 4 << Outcome::Sent << JobSender::SynchronizedText << pingSync;
        QTest::newRow("mobile refused") << Path::Mobile << 2 << "greet false" << 1 << Outcome::Refused << JobSender::RejectedText << pingSync;
        // The number 1 would equal true under a loose comparison. Only a real boolean true counts
        // as accepted, so the job stays parked.
        QTest::newRow("mobile answer not a boolean") << Path::Mobile << 1 << "greet one" << 1 << Outcome::Refused << JobSender::RejectedText << pingSync;
        // After the wait runs out, the call has been dropped: "late" checks that the port finds
        // nobody to answer, and the job stays at status 1.
        QTest::newRow("mobile send times out, late answer") << Path::Mobile << 1 << "greet wait20 late" << 1 << Outcome::Failed << JobSender::FailedText << pingSync;
        QTest::newRow("mobile send fault") << Path::Mobile << 1 << "greet fault" << 1 << Outcome::Failed << JobSender::FailedText << pingSync;
        // The operations column holds the ping alone: once the greeting is late, wrong or a fault,
        // the job itself does not go out, and it stays parked.
        QTest::newRow("mobile timer first, late greeting") << Path::Mobile << 1 << "wait4 late" << 1 << Outcome::NoSignal << JobSender::NoSignalText << ping;
        QTest::newRow("mobile wrong greeting") << Path::Mobile << 1 << "hello" << 1 << Outcome::NoSignal << JobSender::NoSignalText << ping;
        QTest::newRow("mobile ping fault") << Path::Mobile << 1 << "fault" << 1 << Outcome::NoSignal << JobSender::NoSignalText << ping;
        QTest::newRow("counter collection accepted") << Path::Counter << 2 << "true" << 4 << Outcome::Sent << JobSender::SynchronizedText << sync;
        QTest::newRow("counter delivery accepted") << Path::Counter << 1 << "true" << 4 << Outcome::Sent << JobSender::SynchronizedText << sync;
        QTest::newRow("counter refused") << Path::Counter << 1 << "false" << 1 << Outcome::Refused << JobSender::RejectedText << sync;
        QTest::newRow("counter times out, late answer") << Path::Counter << 2 << "wait20 late" << 1 << Outcome::Failed << JobSender::FailedText << sync;
        QTest::newRow("batch collection accepted") << Path::Batch << 2 << "true" << 3 << Outcome::Sent << JobSender::SynchronizedText << sync;
        // The same document as in the row before, sent by the same sendParked() call. Only the run
        // mode differs, and it turns status 3 into 4.
        QTest::newRow("counter batch collection accepted") << Path::CounterBatch << 2 << "true" << 4 << Outcome::Sent << JobSender::SynchronizedText << sync;
        QTest::newRow("batch type 7 accepted") << Path::Batch << 7 << "true" << 4 << Outcome::Sent << JobSender::SynchronizedText << sync;
        // A batch names the refused document, since the driver could not otherwise tell which one
        // it was. A single send uses the plain RejectedText.
        QTest::newRow("batch refused") << Path::Batch << 1 << "false" << 1 << Outcome::Refused
                                       << QStringLiteral("Server Rejected Document D7 - Document Stored") << sync;
        QTest::newRow("batch times out, late answer") << Path::Batch << 1 << "wait20 late" << 1 << Outcome::Failed << JobSender::FailedText << sync;
    }

    void sendScripts()
    {
        QFETCH(Path, path);
        QFETCH(int, docType);
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(Outcome, outcome);
        QFETCH(QString, text);
        QFETCH(QStringList, operations);

        Fixture f;
        const bool counter = path == Path::Counter || path == Path::CounterBatch;
        f.session->viewState()->setRunMode(counter ? components::RunMode::COUNTER : components::RunMode::MOBILE);
        const qint32 w = f.addJob(docType, 7);
        QVERIFY(w > 0);
        QList<qint32> statusAtCall;
        // Runs while the call is being made, so it shows what a crash at that moment would leave
        // on disk. A sender that parked the job only after the call would be caught here.
        f.port->onSend = [&](const FakeServerPort::Call &) { statusAtCall.append(f.status(w)); };
        // The spies are set before the send starts, because a send may report within the very call
        // that starts it.
        QSignalSpy progress(&f.sender(), &JobSender::progress);
        QSignalSpy finished(&f.sender(), &JobSender::finished);
        // Tells the sender whether the screen that started the send is still showing. With true,
        // the sender may clear the signing fields when it ends.
        const auto active = [] { return true; };
        bool started = false;
        switch (path) {
        case Path::Mobile:
            started = f.sender().sendSigned(w, QStringLiteral("VAN-09"), active);
            break;
        case Path::Counter:
            started = f.sender().sendCounterSigned(w, QStringLiteral("VAN-09"), active);
            break;
        case Path::Batch:
        case Path::CounterBatch:
            // A batch picks up only parked jobs, so the test parks this one itself. The two single
            // sends do their own parking.
            f.db->parkDocument(w);
            started = f.sender().sendParked(QStringLiteral("VAN-09"), active);
            break;
        }
        QVERIFY(started);
        QVERIFY(f.sender().busy());
        // One call goes out at once, before any script step: the ping on the mobile path, the job
        // on the others.
        QCOMPARE(f.port->calls.size(), 1);

        for (const QString &s : script.split(u' '))
            step(f, s);

        QCOMPARE(f.port->operations(), operations);
        // Parked as each call went out, the first one included.
        QCOMPARE(statusAtCall, QList<qint32>(operations.size(), 1));
        QCOMPARE(f.status(w), status);
        QVERIFY(!f.sender().busy());
        // One end per send, even where the script goes on with a late answer after the time-out.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), outcome);
        QCOMPARE(progress.last().at(0).toString(), text);
        // The last text alone is not enough: a send that failed must not have claimed success at
        // any moment on the way.
        for (const auto &p : progress)
            if (outcome != Outcome::Sent)
                QVERIFY(p.at(0).toString() != JobSender::SynchronizedText);
        if (operations.contains(QStringLiteral("syncHireMovement")))
            QCOMPARE(f.sentJob(operations.indexOf(QStringLiteral("syncHireMovement")))->deviceName(), QStringLiteral("VAN-09"));
        // The signing flow is over, whichever way.
        QCOMPARE(f.session->viewState()->state(), components::StateName::VIEW_TODO_LIST);
        // The fixture put one element in, so a length of 0 shows that the sender emptied it, after
        // a failure as well as after a success.
        QCOMPARE(f.session->viewState()->signature()->length(), 0);
    }

    void onlyTheSendsOwnAnswerCounts_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("mobile") << Path::Mobile;
        QTest::newRow("counter") << Path::Counter;
    }
    // The port answers its oldest waiting call first. With a tracking call placed ahead of the
    // send, the first true belongs to that call, and a sender that took any answer as its own
    // would mark the job as sent.
    void onlyTheSendsOwnAnswerCounts()
    {
        QFETCH(Path, path);
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        // Another caller's call is older than the send's.
        auto other = f.session->makeCallSlot();
        bool otherAnswered = false;
        other->send(*f.port, QStringLiteral("synchronize_tracking_event"),
                    {amf::Value(std::make_shared<valueObjects::SyncTrackingVO>())},
                    [&](const amf::Value &) { otherAnswered = true; }, [](const components::CallFault &) {});
        if (path == Path::Mobile) {
            QVERIFY(f.sender().sendSigned(w, QStringLiteral("VAN-09"), [] { return true; }));
            QVERIFY(f.port->answer(amf::Value(true)));  // taken by the tracking call
            QVERIFY(otherAnswered);
            QCOMPARE(f.status(w), 1);
            QVERIFY(f.sender().busy());
            // Only now is the ping answered; until then the mobile send has not let the job out.
            // The counter branch has no ping, so its job is already waiting.
            QVERIFY(f.port->answer(amf::Value(remoting::serverGreeting())));
        } else {
            QVERIFY(f.sender().sendCounterSigned(w, QStringLiteral("C"), [] { return true; }));
            QVERIFY(f.port->answer(amf::Value(true)));
            QVERIFY(otherAnswered);
        }
        // The stray true changed nothing: the send still waits for its own.
        QCOMPARE(f.status(w), 1);
        QVERIFY(f.sender().busy());
        // Checks that the answer given next reaches the job's own call and not a ping.
        QCOMPARE(f.port->operations().last(), QStringLiteral("syncHireMovement"));
        QVERIFY(f.port->answer(amf::Value(true)));
        QCOMPARE(f.status(w), 4);
    }

    void screenLeftKeepsTheViewState()
    {
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        // The callback says the screen has gone, from the start of the send on. The send must
        // still run to its end and write the status.
        QVERIFY(f.sender().sendSigned(w, QStringLiteral("VAN-09"), [] { return false; }));
        step(f, QStringLiteral("greet"));
        step(f, QStringLiteral("true"));
        // The database is written; the workflow fields belong to another screen now.
        QCOMPARE(f.status(w), 4);
        QCOMPARE(f.session->viewState()->state(), components::StateName::DOCUMENT_SIGNED);
        // Still the single element from the fixture: clearing it here would wipe a signature that
        // another screen may be using.
        QCOMPARE(f.session->viewState()->signature()->length(), 1);
    }

    void jobNotFoundIsNeverSent_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("mobile") << Path::Mobile;
        QTest::newRow("counter") << Path::Counter;
    }
    void jobNotFoundIsNeverSent()
    {
        QFETCH(Path, path);
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        f.db->deleteDocument(w);
        // The delete marks the job and the purge removes it, so the send has nothing left to look
        // up.
        f.db->purgeDeleted();
        QSignalSpy finished(&f.sender(), &JobSender::finished);
        if (path == Path::Mobile)
            QVERIFY(f.sender().sendSigned(w, QStringLiteral("VAN-09"), [] { return true; }));
        else
            QVERIFY(f.sender().sendCounterSigned(w, QStringLiteral("C"), [] { return true; }));
        // Not even a ping goes out: the job is looked up before any call is made. The start still
        // returns true, and the end is reported within that call, so the spy has to be in place
        // before it.
        QVERIFY(f.port->calls.isEmpty());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::NotFound);
        QVERIFY(!f.sender().busy());
    }

    // A job signed while another send is out is not dropped: parked with
    // what was signed, reported, and sent by the next batch.
    void signedWhileBusyIsParkedForTheNextBatch_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("mobile") << Path::Mobile;
        QTest::newRow("counter") << Path::Counter;
    }
    void signedWhileBusyIsParkedForTheNextBatch()
    {
        QFETCH(Path, path);
        Fixture f;
        const qint32 a = f.addJob(1, 7);
        const qint32 b = f.addJob(1, 8);
        const QByteArray png("\x89PNG signed", 11);
        // The signature is stored before the send is tried, as the signing screens do. The
        // deferred send then has only to park the job, and nothing that was signed depends on
        // memory.
        f.db->updateSignature(b, png, 1700000000123.0, 51.5, -0.25);
        QVERIFY(f.sender().sendSigned(a, QStringLiteral("V"), [] { return true; }));
        // Set after the first send has started, so that what they record is the news about job b
        // alone.
        QSignalSpy finished(&f.sender(), &JobSender::finished);
        QSignalSpy progress(&f.sender(), &JobSender::progress);
        const bool started = path == Path::Mobile ? f.sender().sendSigned(b, QStringLiteral("V"), [] { return true; })
                                                  : f.sender().sendCounterSigned(b, QStringLiteral("V"), [] { return true; });
        // False means that no send was started for b, not that the job was lost: the checks below
        // find it parked and reported as deferred, with its id.
        QVERIFY(!started);
        QCOMPARE(f.status(b), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Deferred);
        QCOMPARE(finished.at(0).at(1).toInt(), b);
        QCOMPARE(progress.last().at(0).toString(), JobSender::DeferredText);
        // A batch cannot start during a send either. The count of calls stays at 1, the ping for
        // job a.
        QVERIFY(!f.sender().sendParked(QStringLiteral("V"), [] { return true; }));
        QCOMPARE(f.port->calls.size(), 1);
        // The first send goes on untouched.
        step(f, QStringLiteral("greet"));
        step(f, QStringLiteral("true"));
        QCOMPARE(f.status(a), 4);
        QVERIFY(f.sender().sendParked(QStringLiteral("V"), [] { return true; }));
        // Call 0 was the ping and call 1 job a, so the batch's first job is call 2. Job a is
        // complete by then and is not in the batch.
        QCOMPARE(f.sentJob(2)->queueId(), 8);
        QCOMPARE(f.sentJob(2)->signature()->data, png);
        step(f, QStringLiteral("true"));
        QCOMPARE(f.status(b), 4);
    }

    // The counter's signing screen stores the signature; the counter send
    // writes none of its own and sends what the job database holds, at
    // once, and a later batch sends the same.
    void counterSendSendsTheStoredSignature()
    {
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        const QByteArray png("\x89PNG signed at the counter", 26);
        f.db->updateSignature(w, png, 1700000000123.0, 51.5, -0.25);
        QList<QByteArray> signatureAtCall;
        // Reads the job back from the database at the moment of the call, so that a send carrying
        // the right signature in memory while the stored one was lost or replaced would fail.
        f.port->onSend = [&](const FakeServerPort::Call &) {
            auto stored = f.db->retrieveDocument(w);
            signatureAtCall.append(stored->signature() ? stored->signature()->data : QByteArray());
        };
        QVERIFY(f.sender().sendCounterSigned(w, QStringLiteral("C"), [] { return true; }));
        QCOMPARE(f.sentJob(0)->signature()->data, png);
        QCOMPARE(f.sentJob(0)->signatureTime(), 1700000000123.0);
        // The coordinates are stored as numbers and travel as text: 51.5 goes out as "51.5", with
        // no zeros added.
        QCOMPARE(f.sentJob(0)->lat(), QStringLiteral("51.5"));
        QCOMPARE(f.sentJob(0)->lng(), QStringLiteral("-0.25"));
        // The time-out leaves the job parked at 1, with its signature. The batch after it must
        // therefore send the same bytes, which makes two equal entries in signatureAtCall.
        step(f, QStringLiteral("wait20"));
        QCOMPARE(f.status(w), 1);
        QVERIFY(f.sender().sendParked(QStringLiteral("C"), [] { return true; }));
        QCOMPARE(f.sentJob(1)->signature()->data, png);
        QCOMPARE(signatureAtCall, (QList<QByteArray>{png, png}));
        step(f, QStringLiteral("true"));
        QCOMPARE(f.status(w), 4);
    }

    // The send step reads the job's status as it is about to go: only a
    // parked job is sent; one accepted meanwhile by another path is
    // reported as such and never sent twice.
    void onlyParkedJobsAreSent_data()
    {
        QTest::addColumn<int>("status");  // -1: deleted
        QTest::addColumn<JobSender::Answer>("answer");
        QTest::newRow("to do") << 0 << JobSender::Answer::NotFound;
        QTest::newRow("to return") << 3 << JobSender::Answer::AlreadySent;
        QTest::newRow("complete") << 4 << JobSender::Answer::AlreadySent;
        QTest::newRow("deleted") << -1 << JobSender::Answer::NotFound;
    }
    void onlyParkedJobsAreSent()
    {
        QFETCH(int, status);
        QFETCH(JobSender::Answer, answer);
        Fixture f;
        const qint32 w = f.addJob(2, 7);
        // A second job that may be sent. It shows that the batch at the end passes over the first
        // job instead of stopping at it.
        const qint32 other = f.addJob(1, 8);
        f.db->parkDocument(other);
        // Every case but "to do" goes through the parked state first, as a real job does before it
        // is returned, completed or deleted.
        if (status != 0)
            f.db->parkDocument(w);
        if (status == 3)
            f.db->setToReturn(w);
        else if (status == 4)
            f.db->setComplete(w);
        else if (status == -1)
            f.db->deleteDocument(w);
        // Guards the setup: if one of the moves above had not taken effect, the row would be
        // testing a different status from the one it names.
        QCOMPARE(f.db->statusOf(w), status);
        QSignalSpy answered(&f.sender(), &JobSender::jobAnswered);
        QList<JobSender::Answer> answers;
        f.sender().sendJob(w, QStringLiteral("V"), JobSender::SendWaitMs, [&](JobSender::Answer a) { answers.append(a); });
        // The answer arrives inside sendJob(), before it returns, because no call is needed to
        // know it. The sender must be free again at once.
        QCOMPARE(answers, QList<JobSender::Answer>{answer});
        QCOMPARE(answered.size(), 1);
        QVERIFY(f.port->calls.isEmpty());
        QVERIFY(!f.sender().busy());
        // A batch passes over it and sends the rest.
        QVERIFY(f.sender().sendParked(QStringLiteral("V"), [] { return true; }));
        QCOMPARE(f.port->calls.size(), 1);
        QCOMPARE(f.sentJob(0)->queueId(), 8);
    }

    void batches_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("calls");
        // The first job is accepted and becomes 4. The second gets no answer, stays at 1 and ends
        // the batch, so the third is not tried: two calls for three jobs.
        QTest::newRow("second of three times out") << "true wait20" << QList<int>{4, 1, 1} << 2;
        // A refusal concerns one document, so the batch goes on. A fault or time-out concerns the
        // connection, so the batch stops there. The second job is a collection and ends at 3.
        QTest::newRow("first of two refused goes on") << "false true" << QList<int>{1, 3} << 2;
        QTest::newRow("fault ends the batch") << "fault" << QList<int>{1, 1} << 1;
        QTest::newRow("three accepted") << "true true true" << QList<int>{4, 3, 4} << 3;
    }
    void batches()
    {
        QFETCH(QString, script);
        QFETCH(QList<int>, statuses);
        QFETCH(int, calls);
        Fixture f;
        QList<qint32> ids;
        for (int i = 0; i < statuses.size(); ++i) {
            // Every second job is a collection, so an accepted job at index 1 ends at 3 and its
            // neighbours at 4. The queue ids run from 10 upwards.
            ids.append(f.addJob(i % 2 == 1 ? 2 : 1, 10 + i));
            f.db->parkDocument(ids.last());
        }
        QVERIFY(f.sender().sendParked(QStringLiteral("C"), [] { return true; }));
        for (const QString &s : script.split(u' '))
            step(f, s);
        QCOMPARE(f.port->calls.size(), calls);
        QVERIFY(!f.sender().busy());
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(f.status(ids[i]), statuses[i]);
        // A batch makes no ping, so call i carries job i. This pins the sending order to the order
        // in which the jobs were stored.
        for (int i = 0; i < calls; ++i)
            QCOMPARE(f.sentJob(i)->queueId(), 10 + i);
    }

    // The text a batch ends with covers all its answers, the refused jobs
    // named; what was not taken stays parked.
    void batchTexts_data()
    {
        QTest::addColumn<Batch>("batch");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");  // the batch ends as refused
        QTest::addColumn<bool>("complete");  // a Sync All run ends clean
        // Each script runs through both kinds of batch, since the two must tell the driver the
        // same thing.
        for (Batch b : {Batch::Counter, Batch::SyncAll}) {
            const QByteArray name = b == Batch::Counter ? "counter " : "sync all ";
            QTest::newRow(name + "refused then accepted") << b << "false true" << QList<int>{1, 3}
                << "1 of 2 Documents Synchronized; Server Rejected Document D10 - Document Stored" << true << false;
            // Job 2 is deleted while the call for job 1 is out; then job 1 is accepted. The sender
            // comes to job 2, finds it gone and makes no call for it, so the text counts 1 of 2
            // and reports the missing one apart.
            QTest::newRow(name + "accepted then gone") << b << "gone2 true" << QList<int>{4, -1}
                << "1 of 2 Documents Synchronized; 1 Document No Longer On Device - Not Sent" << false << false;
            // The fault decides how the batch ends, so it does not count as refused, but the
            // document refused before it must still be named.
            QTest::newRow(name + "refused then fault") << b << "false fault" << QList<int>{1, 1}
                << "Synchronization Failed - Document Stored; Server Rejected Document D10 - Document Stored" << false << false;
            QTest::newRow(name + "two refused of three") << b << "false true false" << QList<int>{1, 3, 1}
                << "1 of 3 Documents Synchronized; Server Rejected Documents D10, D12 - Documents Stored" << true << false;
            QTest::newRow(name + "all accepted") << b << "true true" << QList<int>{4, 3} << JobSender::SynchronizedText << false << true;
        }
    }
    void batchTexts()
    {
        QFETCH(Batch, batch);
        QFETCH(QString, script);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QFETCH(bool, complete);
        Fixture f;
        QList<qint32> ids;
        for (int i = 0; i < statuses.size(); ++i) {
            ids.append(f.addJob(i % 2 == 1 ? 2 : 1, 10 + i));
            f.db->parkDocument(ids.last());
        }
        // The script step "gone2" names a work id, so the ids have to be 1, 2, 3 in the order of
        // storing. If the database numbered them otherwise, the step would delete the wrong job.
        QCOMPARE(ids, (QList<qint32>{1, 2, 3}.mid(0, statuses.size())));
        // The run sends through the session's own JobSender, which is why the busy check below
        // holds for both kinds of batch.
        auto &run = f.session->work<components::SyncRun>();
        QSignalSpy senderText(&f.sender(), &JobSender::progress);
        QSignalSpy runText(&run, &components::SyncRun::progress);
        QSignalSpy batchEnd(&f.sender(), &JobSender::finished);
        QSignalSpy runEnd(&run, &components::SyncRun::runFinished);
        if (batch == Batch::Counter)
            QVERIFY(f.sender().sendParked(QStringLiteral("C"), [] { return true; }));
        else
            QVERIFY(run.start(QStringLiteral("V"), [] { return true; }));
        for (const QString &s : script.split(u' '))
            step(f, s);
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(f.status(ids[i]), statuses[i]);
        QVERIFY(!f.sender().busy());
        if (batch == Batch::Counter) {
            QCOMPARE(senderText.last().at(0).toString(), text);
            QCOMPARE(batchEnd.size(), 1);
            const Outcome end = batchEnd.at(0).at(0).value<Outcome>();
            QCOMPARE(end == Outcome::Refused, refused);
        } else {
            // A clean Sync All run ends on its own count, such as 2 of 2, where the counter's
            // batch says SynchronizedText. In all other cases the two texts are the same.
            QCOMPARE(runText.last().at(0).toString(), text == JobSender::SynchronizedText
                                                          ? components::SyncRun::progressText(ids.size(), ids.size())
                                                          : text);
            QCOMPARE(runEnd.size(), 1);
            const auto end = runEnd.at(0).at(0).value<components::SyncRun::Outcome>();
            QCOMPARE(end == components::SyncRun::Outcome::Complete, complete);
            // Only a fault cuts the run short. A run with a refused or missing job went through
            // its whole list, so it is neither Interrupted nor Complete.
            QCOMPARE(end == components::SyncRun::Outcome::Interrupted, script.contains(QStringLiteral("fault")));
        }
    }

    // The server has taken the job, but its status cannot be written: the
    // driver is told so, and the job is marked as taken in the job database,
    // so it is on no sync list or count and is not sent again, in this run
    // or after a restart; a later send writes the status instead, once it
    // can.
    void sentStatusNotWritten_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<QString>("text");
        // Batches name the document, as they may have sent several. The three single sends use the
        // general text.
        const QString one = QStringLiteral("The Office Has Document D7, But The Device Could Not Record It");
        QTest::newRow("mobile") << Road::Mobile << JobSender::UnrecordedText;
        QTest::newRow("counter") << Road::Counter << JobSender::UnrecordedText;
        QTest::newRow("counter batch") << Road::CounterBatch << one;
        QTest::newRow("sync list tap") << Road::SyncOne << JobSender::UnrecordedText;
        QTest::newRow("sync all") << Road::SyncAll << one;
    }
    void sentStatusNotWritten()
    {
        QFETCH(Road, road);
        QFETCH(QString, text);
        Fixture f;
        const qint32 w = f.addJob(2, 7);
        // Makes the job database refuse the change from status 1 to 3 and no other, so parking
        // still works and only the write after the server's answer fails. The run mode is left
        // unset, and a type 2 job goes to 3 on every road, the counter's included, since the
        // status follows the kind of device and not the road.
        QVERIFY(testjobs::refuseStatusMove(f.db->filePath(), 1, 3));
        auto &run = f.session->work<components::SyncRun>();
        QSignalSpy senderText(&f.sender(), &JobSender::progress);
        QSignalSpy runText(&run, &components::SyncRun::progress);
        const auto active = [] { return true; };
        switch (road) {
        case Road::Mobile:
            QVERIFY(f.sender().sendSigned(w, QStringLiteral("V"), active));
            // The one road with a ping: it has to be answered here so that the shared "true" below
            // reaches the job's own call on all five.
            step(f, QStringLiteral("greet"));
            break;
        case Road::Counter:
            QVERIFY(f.sender().sendCounterSigned(w, QStringLiteral("V"), active));
            break;
        case Road::CounterBatch:
            f.db->parkDocument(w);
            QVERIFY(f.sender().sendParked(QStringLiteral("V"), active));
            break;
        case Road::SyncOne:
            f.db->parkDocument(w);
            QVERIFY(run.sendOne(w, QStringLiteral("V")));
            break;
        case Road::SyncAll:
            f.db->parkDocument(w);
            QVERIFY(run.start(QStringLiteral("V"), active));
            break;
        }
        step(f, QStringLiteral("true"));
        // A send started by the run is reported by the run, so the text is read from the object
        // whose screen would show it.
        const bool viaRun = road == Road::SyncOne || road == Road::SyncAll;
        QCOMPARE((viaRun ? runText : senderText).last().at(0).toString(), text);
        QVERIFY(!f.sender().busy());
        // Parked still, but taken: not unsent, on no list.
        QCOMPARE(f.db->statusOf(w), qint32(LocalDB::Parked));
        QVERIFY(f.db->isSentUnrecorded(w));
        // The helper gives 4 for a job marked as taken, although the status on file is still
        // Parked, as checked above.
        QCOMPARE(f.status(w), 4);
        // Both counts leave the job out although it is parked. Were it counted, the driver would
        // be told to send a document that the office already has.
        QCOMPARE(f.db->tosyncCount(), 0);
        QCOMPARE(f.db->unsentSignedCount(), 0);
        QCOMPARE(f.db->sentUnrecordedCount(), 1);

        // Not sent again: the next batch finds nothing to send, and a send
        // of the job itself makes no call and gives the same news.
        QVERIFY(!f.sender().sendParked(QStringLiteral("V"), active));
        QList<JobSender::Answer> answers;
        f.sender().sendJob(w, QStringLiteral("V"), JobSender::SendWaitMs, [&](JobSender::Answer a) { answers.append(a); });
        // The answer comes from the mark in the database. The sender tries the status write again,
        // is refused again and so gives the same news without a call.
        QCOMPARE(answers, QList<JobSender::Answer>{JobSender::Answer::Unrecorded});
        QCOMPARE(f.port->operations().count(QStringLiteral("syncHireMovement")), 1);
        // Opened again, as after a restart, the file still says so.
        {
            // Opening the file warns while the job still cannot be recorded. The pattern has to be
            // announced before the database is opened, and the test fails if the warning does not
            // come.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("still cannot be recorded")));
            LocalDB again(QFileInfo(f.db->filePath()).absolutePath());
            QVERIFY(again.isSentUnrecorded(w));
            QCOMPARE(again.unsentSignedCount(), 0);
        }
        // Once the write goes through, the next send records it, still
        // without a call.
        QVERIFY(testjobs::allowStatusMove(f.db->filePath(), 1, 3));
        // Returns false because there is nothing to send, yet it does the outstanding work: the
        // status moves to 3 and the mark is cleared. The number of calls stays at 1.
        QVERIFY(!f.sender().sendParked(QStringLiteral("V"), active));
        QCOMPARE(f.port->operations().count(QStringLiteral("syncHireMovement")), 1);
        QCOMPARE(f.status(w), 3);
        QVERIFY(!f.db->isSentUnrecorded(w));
        QCOMPARE(f.db->sentUnrecordedCount(), 0);
    }

    void syncListStepReportsEachAnswer_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<JobSender::Answer>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("true") << "true" << JobSender::Answer::Accepted << 3;
        QTest::newRow("false") << "false" << JobSender::Answer::Refused << 1;
        QTest::newRow("fault") << "fault" << JobSender::Answer::Fault << 1;
        QTest::newRow("time-out") << "wait20 late" << JobSender::Answer::TimedOut << 1;
    }
    void syncListStepReportsEachAnswer()
    {
        QFETCH(QString, script);
        QFETCH(JobSender::Answer, answer);
        QFETCH(int, status);
        Fixture f;
        const qint32 w = f.addJob(2, 7);
        f.db->parkDocument(w);
        QList<JobSender::Answer> answers;
        // The step that both kinds of batch rest on, used here by itself. Unlike a refusal, a
        // fault and a time-out each have an answer of their own, so the caller can decide whether
        // to go on.
        f.sender().sendJob(w, QStringLiteral("V"), JobSender::SendWaitMs, [&](JobSender::Answer a) { answers.append(a); });
        QVERIFY(f.sender().busy());
        for (const QString &s : script.split(u' '))
            step(f, s);
        QCOMPARE(answers, QList<JobSender::Answer>{answer});
        QCOMPARE(f.status(w), status);
        QVERIFY(!f.sender().busy());
        // An id that no job has. It follows a finished send, so it also shows that the sender
        // takes new work after each kind of answer.
        f.sender().sendJob(4711, QStringLiteral("V"), JobSender::SendWaitMs, [&](JobSender::Answer a) { answers.append(a); });
        QCOMPARE(answers.last(), JobSender::Answer::NotFound);
    }

    // ------------------------------------------------------------ the queue

    void queueDelay_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("delay");
        // A null string stands for a setting that is not there at all: the test then leaves the
        // key out of the configuration.
        QTest::newRow("absent") << QString() << 5000;
        QTest::newRow("2000") << "2000" << 2000;
        // Zero, negative numbers and text that is no number all fall back to 5000 ms. A delay of
        // zero taken as it stands would make the queue tick without pause.
        QTest::newRow("zero") << "0" << 5000;
        QTest::newRow("negative") << "-300" << 5000;
        QTest::newRow("not a number") << "soon" << 5000;
    }
    void queueDelay()
    {
        QFETCH(QString, setting);
        QFETCH(int, delay);
        Fixture f;
        if (!setting.isNull())
            f.session->viewState()->config()->put(amf::Value(CounterQueue::DelayKey), amf::Value(setting));
        int downloads = 0;
        CounterQueue::Host host;
        host.screenActive = [] { return true; };
        // Reports that a download has started, but drops the callback that would tell the queue of
        // its end. The download therefore stays open, and the timer must stay stopped.
        host.download = [&](std::function<void()>) { ++downloads; return true; };
        f.queue().attach(host);
        QCOMPARE(f.queue().timerDelay(), delay);
        // Checks both sides of the limit: nothing one millisecond before the delay, one download
        // exactly on it.
        f.fire(delay - 1);
        QCOMPARE(downloads, 0);
        f.fire(1);
        QCOMPARE(downloads, 1);
        // The tick stopped the timer until its download ends.
        QVERIFY(!f.queue().timerRunning());
        // Attaching again replaces the timer: only one ever runs.
        f.queue().attach(host);
        f.queue().attach(host);
        int running = 0;
        // Counts by delay, so that timers of other parts of the session, if they run, do not
        // disturb the result.
        for (platform::Timer *t : f.platform.fakeTimers.runningTimers())
            running += t->delay() == delay ? 1 : 0;
        QCOMPARE(running, 1);
        // A screen that has gone cannot stop the queue of the screen after it.
        const quint64 earlier = f.queue().attach(host);
        f.queue().attach(host);
        // attach() returns a number for that one attachment, and detach() with an outdated number
        // does nothing. This matters when the new screen is built before the old one has gone.
        f.queue().detach(earlier);
        QVERIFY(f.queue().attached());
        QVERIFY(f.queue().timerRunning());
    }

    // A job whose rows cannot be read is not sent, and is not called gone:
    // it may well be on the device still. A Sync All run stops there.
    void unreadableJobIsNotCalledGone_data()
    {
        QTest::addColumn<bool>("run");
        QTest::newRow("single send") << false;
        QTest::newRow("sync all") << true;
    }
    // Missing and unreadable must not be mixed up: told that a job has gone, the driver might give
    // up a signed document whose main record is still on the device.
    void unreadableJobIsNotCalledGone()
    {
        QFETCH(bool, run);
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        f.db->parkDocument(w);
        {
            // The job's lines are gone from under the app.
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            // A second connection to the same file, so the table disappears without the open job
            // database taking part.
            side.setDatabaseName(f.db->filePath());
            QVERIFY(side.open());
            QVERIFY(QSqlQuery(side).exec(QStringLiteral("DROP TABLE work_detail")));
            side.close();
        }
        // Stands outside the block because Qt wants every QSqlDatabase object for a connection
        // gone before the connection is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("side"));
        auto &sync = f.session->work<components::SyncRun>();
        QSignalSpy text(&sync, &components::SyncRun::progress);
        QSignalSpy end(&sync, &components::SyncRun::runFinished);
        // Announced before the send, since the warning comes while the job is being read. The test
        // also fails if no warning is given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        if (run)
            QVERIFY(sync.start(QStringLiteral("V"), [] { return true; }));
        else
            QVERIFY(sync.sendOne(w, QStringLiteral("V")));
        QVERIFY(f.port->calls.isEmpty());
        QVERIFY(!text.isEmpty());
        QCOMPARE(text.last().at(0).toString(), JobSender::UnreadableText);
        if (run) {
            QCOMPARE(end.size(), 1);
            // A failed read may well hit the next job too, so the run stops as it does on a fault
            // instead of passing over the job.
            QCOMPARE(end.at(0).at(0).value<components::SyncRun::Outcome>(), components::SyncRun::Outcome::Interrupted);
        }
    }

    // A parked job kept for an earlier name of the device is that name's to
    // send: no path of the name of now sends it, and it goes once that name
    // is back.
    void jobKeptForAnotherNameIsNotSent()
    {
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        f.db->parkDocument(w);
        // Sets the job aside under the device name and office it was signed for, and reports how
        // many parked jobs that covers: one here.
        QCOMPARE(f.db->keepFor(QStringLiteral("VAN-01"), QStringLiteral("stand-in:8080")).parked, 1);
        // Restoring for another name brings nothing back, even with the same office: both have to
        // match what the job was kept under.
        QCOMPARE(f.db->restoreFor(QStringLiteral("COUNTER-01"), QStringLiteral("stand-in:8080")), 0);
        QVERIFY(!f.sender().sendParked(QStringLiteral("COUNTER-01"), {}));
        QList<JobSender::Answer> answers;
        f.sender().sendJob(w, QStringLiteral("COUNTER-01"), JobSender::SendWaitMs, [&](JobSender::Answer a) { answers.append(a); });
        // To this name the job does not exist, though its row is still in the database. Sent now,
        // it would reach the office under the wrong device name.
        QCOMPARE(answers, QList<JobSender::Answer>{JobSender::Answer::NotFound});
        QVERIFY(f.port->calls.isEmpty());

        QCOMPARE(f.db->restoreFor(QStringLiteral("VAN-01"), QStringLiteral("stand-in:8080")), 1);
        // The active callback is left empty, which the sender accepts, both here and for the batch
        // above that found nothing to send.
        QVERIFY(f.sender().sendParked(QStringLiteral("VAN-01"), {}));
        QCOMPARE(f.sentJob(0)->deviceName(), QStringLiteral("VAN-01"));
        step(f, QStringLiteral("true"));
        QCOMPARE(f.status(w), 4);
    }

    void queueTicks()
    {
        Fixture f;
        const qint32 w = f.addJob(2, 7);
        f.db->parkDocument(w);
        // Keeps the callback of every download, so that the test decides when each one ends, even
        // after the queue has been detached.
        QList<std::function<void()>> downloads;
        CounterQueue::Host host;
        host.screenActive = [] { return true; };
        host.download = [&](std::function<void()> ended) { downloads.append(ended); return true; };
        // Set before the first tick, because the batch reads it: the type 2 job ends at 4 here and
        // would end at 3 on a mobile device.
        f.session->viewState()->setRunMode(components::RunMode::COUNTER);
        f.queue().attach(host);

        // Parked jobs: the tick sends them and does not download.
        f.fire(5000);
        // A tick does one thing or the other. Signed jobs go first, and the download waits for a
        // tick that finds nothing parked.
        QCOMPARE(f.port->operations(), QStringList{QStringLiteral("syncHireMovement")});
        QVERIFY(downloads.isEmpty());
        QVERIFY(!f.queue().timerRunning());
        step(f, QStringLiteral("true"));
        QCOMPARE(f.status(w), 4);  // a counter completes a collection it sends
        QVERIFY(f.queue().timerRunning());

        // Nothing parked: the next tick downloads, and its end runs the timer again.
        f.fire(5000);
        QCOMPARE(downloads.size(), 1);
        QVERIFY(!f.queue().timerRunning());
        // Twelve delays pass without a second download: the timer runs again only when the first
        // one reports its end.
        f.fire(60000);
        QCOMPARE(downloads.size(), 1);
        downloads.first()();
        QVERIFY(f.queue().timerRunning());

        // Refresh stops the timer until its download ends; one download at a time.
        QVERIFY(f.queue().refresh());
        // Refused because the refresh just before it is still downloading; the count stays at 2.
        QVERIFY(!f.queue().refresh());
        QCOMPARE(downloads.size(), 2);
        f.fire(20000);
        QCOMPARE(downloads.size(), 2);
        downloads.last()();
        QVERIFY(f.queue().timerRunning());

        // Gone with its screen: nothing ticks, and a late end starts nothing.
        f.fire(5000);
        QCOMPARE(downloads.size(), 3);
        // Called without a number, this ends whatever attachment is current. The third download is
        // still out, so its end arrives with nobody attached and must not start the timer again.
        f.queue().detach();
        downloads.last()();
        QVERIFY(!f.queue().timerRunning());
        f.fire(60000);
        QCOMPARE(downloads.size(), 3);
    }

    void queueWaitsForTheCounterSend()
    {
        Fixture f;
        const qint32 w = f.addJob(1, 7);
        QVERIFY(f.sender().sendCounterSigned(w, QStringLiteral("C"), [] { return true; }));
        int downloads = 0;
        CounterQueue::Host host;
        host.screenActive = [] { return true; };
        host.download = [&](std::function<void()>) { ++downloads; return true; };
        f.queue().attach(host);
        // Attaching starts the timer only if no send is under way. Otherwise a tick could fall
        // into the send, and the end of the send starts the timer instead.
        QVERIFY(!f.queue().timerRunning());
        // The time-out serves two ends: it leaves the job parked, and it frees the sender so that
        // the queue's timer starts.
        step(f, QStringLiteral("wait20"));
        QVERIFY(f.queue().timerRunning());
        // The failed job is carried by the next tick's batch.
        f.fire(5000);
        // The parked job takes this tick, so nothing is downloaded. The two syncHireMovement calls
        // are the first try and the batch.
        QCOMPARE(downloads, 0);
        QCOMPARE(f.port->operations().count(QStringLiteral("syncHireMovement")), 2);
        step(f, QStringLiteral("true"));
        QCOMPARE(f.status(w), 4);
    }
};

QTEST_MAIN(TestJobSender)
#include "tst_jobsender.moc"
