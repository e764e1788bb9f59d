#include "FakeJobStore.h"
#include "FakeServerPort.h"

#include "amf/Amf3.h"
#include "amf/Messages.h"
#include "components/AuditMobileDevice.h"
#include "components/BackgroundWork.h"
#include "components/LocalDB.h"
#include "components/LocalDBJobStore.h"
#include "components/RetrieveDocuments.h"
#include "components/RunMode.h"
#include "components/ViewState.h"
#include "components/customevent/LabelChangeEvent.h"
#include "platform/fakes/FakeTimerSource.h"
#include "support/BudgetInputs.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/QueueIdVO.h"

#include <QTemporaryDir>

#include <optional>

#include <QtTest>

using components::RetrieveDocuments;
using components::RunMode;
using components::ViewState;

namespace {

// The fixture owns the fakes; the run only borrows them.
template <typename T>
std::shared_ptr<T> borrow(T &t)
{
    return std::shared_ptr<T>(&t, [](T *) {});
}

std::shared_ptr<valueObjects::QueueIdVO> qid(qint32 id, qint32 db = 1)
{
    auto q = std::make_shared<valueObjects::QueueIdVO>();
    q->setId(id);
    q->setDb(db);
    return q;
}

amf::Value listOf(const QList<amf::Value> &items)
{
    return amf::Value(amf::ArrayCollection::make(items));
}

QList<std::shared_ptr<valueObjects::AuditMobileDeviceVO>> auditEntries(const amf::Value &arg)
{
    QList<std::shared_ptr<valueObjects::AuditMobileDeviceVO>> out;
    auto ac = arg.objectAs<amf::ArrayCollection>();
    if (!ac)
        return out;
    for (const amf::Value &v : ac->source()->dense)
        out.append(v.objectAs<valueObjects::AuditMobileDeviceVO>());
    return out;
}

QStringList descriptions(const amf::Value &arg)
{
    QStringList out;
    for (const auto &e : auditEntries(arg))
        out.append(e ? e->description() : QStringLiteral("<not an entry>"));
    return out;
}

QList<std::pair<qint32, qint32>> queueIds(const amf::Value &arg)
{
    QList<std::pair<qint32, qint32>> out;
    auto ac = arg.objectAs<amf::ArrayCollection>();
    if (!ac)
        return out;
    for (const amf::Value &v : ac->source()->dense)
        if (auto q = v.objectAs<valueObjects::QueueIdVO>())
            out.append({q->id(), q->db()});
    return out;
}

} // namespace

class TestRetrieveDocuments : public QObject {
    Q_OBJECT

    struct Run {
        ViewState vs;
        FakeServerPort port;
        FakeJobStore store;
        platform::FakeTimerSource timers;
        RetrieveDocuments::DeviceSettings device{QStringLiteral("VAN-7"), 7, 3};
        std::unique_ptr<RetrieveDocuments> rd;
        QStringList events;  // "labels" as "L:<text>", "B:0/1", "REFRESH", "FAIL"
        bool screenActive = true;

        qint32 batch = 42;
        // The office's answer to a device check; none: a fault.
        std::optional<amf::Value> deviceRecord;
        QList<std::pair<qint32, qint32>> reassigned;
        QList<FakeJobStore::JobPtr> queue;

        // On the fake job store, or on `jobStore` when one is given.
        explicit Run(const QString &mode = RunMode::MOBILE, std::shared_ptr<components::JobStore> jobStore = nullptr)
        {
            vs.setRunMode(mode);
            RetrieveDocuments::Context ctx;
            ctx.port = borrow(port);
            ctx.store = jobStore ? std::move(jobStore) : borrow(store);
            ctx.timers = &timers;
            ctx.deviceSettings = [this] { return device; };
            ctx.screenActive = [this] { return screenActive; };
            rd = std::make_unique<RetrieveDocuments>(vs, ctx);
            listen(*rd);
        }
        ~Run() { rd.reset(); }

        void listen(RetrieveDocuments &r)
        {
            r.addEventListener(components::LabelChangeEvent::TYPE, [this](const valueObjects::Event &e) {
                events.append(QStringLiteral("L:") + static_cast<const components::LabelChangeEvent &>(e).labelText);
            });
            r.addEventListener(components::ButtonsEnabledEvent::TYPE, [this](const valueObjects::Event &e) {
                events.append(static_cast<const components::ButtonsEnabledEvent &>(e).enabled ? QStringLiteral("B:1")
                                                                                              : QStringLiteral("B:0"));
            });
            r.addEventListener(RetrieveDocuments::REFRESHTODOLIST,
                               [this](const valueObjects::Event &) { events.append(QStringLiteral("REFRESH")); });
            r.addEventListener(RetrieveDocuments::COMMUNICATIONFAILURE, [this](const valueObjects::Event &e) {
                QVERIFY(e.cancelable);
                events.append(QStringLiteral("FAIL"));
            });
        }

        // The office's answer to a call; false for a fault.
        bool answer(const FakeServerPort::Call &c, amf::Value *out)
        {
            const QString &op = c.operation;
            if (op == QLatin1String("getBatch_id"))
                *out = amf::Value(batch);
            else if (op == QLatin1String("logAuditMobileDevice") || op == QLatin1String("pickDocuments"))
                *out = amf::Value(true);
            else if (op == QLatin1String("getJobsWhichHaveBeenReAssigned")) {
                QList<amf::Value> items;
                for (auto [id, db] : reassigned)
                    items.append(amf::Value(qid(id, db)));
                *out = listOf(items);
            } else if (op == QLatin1String("getSigcapQueueIdsForDevice")) {
                QList<amf::Value> items;
                for (const auto &j : queue)
                    items.append(amf::Value(qid(j->queueId(), j->db())));
                *out = listOf(items);
            } else if (op == QLatin1String("verifyDeviceName")) {
                if (!deviceRecord)
                    return false;
                *out = *deviceRecord;
            } else if (op == QLatin1String("getDocForSigcapQueueId")) {
                auto q = c.args.value(0).objectAs<valueObjects::QueueIdVO>();
                *out = amf::Value::null();
                for (const auto &j : queue)
                    if (q && j->queueId() == q->id())
                        *out = amf::Value(j);
            } else {
                return false;
            }
            return true;
        }

        void runToEnd()
        {
            port.drain([this](const FakeServerPort::Call &c, amf::Value *out) { return answer(c, out); });
        }

        QList<FakeServerPort::Call> callsOf(const QString &op) const
        {
            QList<FakeServerPort::Call> out;
            for (const auto &c : port.calls)
                if (c.operation == op)
                    out.append(c);
            return out;
        }
    };

private slots:
    void collectorBuildsEntriesInOrder()
    {
        components::AuditMobileDevice audit(12, 7);
        audit.addAuditLog(QStringLiteral("Received Job : 5"), 5);
        audit.addAuditLog(QStringLiteral("Received Job : -3"), -3);
        const auto entries = auditEntries(amf::Value(audit.getAuditLogs()));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1]->description(), QStringLiteral("Received Job : -3"));
        QCOMPARE(entries[1]->sigcapQueueId(), -3);
        QCOMPARE(entries[0]->batchId(), 12);
        QCOMPARE(entries[0]->deviceId(), 7);
        QCOMPARE(entries[0]->id(), 0);
        // The list handed out is the collector's own.
        QCOMPARE(audit.getAuditLogs().get(), audit.getAuditLogs().get());
    }

    void callSequence_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QStringList>("expected");
        const QString audit = QStringLiteral("logAuditMobileDevice");
        const QString doc = QStringLiteral("getDocForSigcapQueueId");
        QTest::newRow("mobile, empty queue")
            << RunMode::MOBILE << 0
            << QStringList{"getBatch_id", audit, "getJobsWhichHaveBeenReAssigned", audit,
                           "getSigcapQueueIdsForDevice", audit, audit, "pickDocuments"};
        QTest::newRow("mobile, two jobs")
            << RunMode::MOBILE << 2
            << QStringList{"getBatch_id", audit, "getJobsWhichHaveBeenReAssigned", audit, "getSigcapQueueIdsForDevice",
                           doc, doc, audit, audit, "pickDocuments"};
        QTest::newRow("counter, empty queue")
            << RunMode::COUNTER << 0
            << QStringList{"getJobsWhichHaveBeenReAssigned", "getSigcapQueueIdsForDevice", "pickDocuments"};
        QTest::newRow("counter, three jobs")
            << RunMode::COUNTER << 3
            << QStringList{"getJobsWhichHaveBeenReAssigned", "getSigcapQueueIdsForDevice", doc, doc, doc,
                           "pickDocuments"};
    }

    void callSequence()
    {
        QFETCH(QString, mode);
        QFETCH(int, jobs);
        QFETCH(QStringList, expected);
        Run r(mode);
        for (int i = 0; i < jobs; ++i)
            r.queue.append(FakeJobStore::job(100 + i, 500 + i));
        QVERIFY(r.rd->getDocuments());
        // One call outstanding at a time.
        QCOMPARE(r.port.calls.size(), 1);
        r.runToEnd();
        QCOMPARE(r.port.operations(), expected);
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        QCOMPARE(r.events.first(), QStringLiteral("B:0"));
        QVERIFY(r.events.contains(QStringLiteral("B:1")));
        QCOMPARE(r.events.count(QStringLiteral("REFRESH")), 1);
        QCOMPARE(r.store.stored.size(), jobs);
        // The whole download in one transaction.
        QCOMPARE(r.store.storeDownloads, 1);
        QVERIFY(!r.rd->running());
    }

    void mobileRunWritesAuditTrailAndStoresAssignedJobs()
    {
        Run r;
        // Two to-do jobs on the device; the server took one of them back.
        r.store.stored.append({FakeJobStore::job(10, 300), false});
        r.store.stored.append({FakeJobStore::job(11, 301), false});
        r.reassigned = {{10, 1}};
        // Three queued: one new and assigned, one already stored, one not assigned.
        r.queue = {FakeJobStore::job(20, 400), FakeJobStore::job(11, 301), FakeJobStore::job(21, 401, false)};
        QVERIFY(r.rd->getDocuments());
        r.runToEnd();

        QCOMPARE(r.vs.batchId(), 42);
        QCOMPARE(r.vs.deviceName(), QStringLiteral("VAN-7"));
        QCOMPARE(r.vs.deviceId(), 7);
        QCOMPARE(r.vs.depot(), 3);

        const auto audits = r.callsOf(QStringLiteral("logAuditMobileDevice"));
        QCOMPARE(audits.size(), 4);
        QCOMPARE(descriptions(audits[0].args.value(0)), QStringList{"Refreshed Device "});
        QCOMPARE(auditEntries(audits[0].args.value(0)).first()->sigcapQueueId(), 0);
        QCOMPARE(descriptions(audits[1].args.value(0)), QStringList{"Deleting Job 10 on db 1"});
        QCOMPARE(descriptions(audits[2].args.value(0)),
                 (QStringList{"Received Job : 20", "Received Job : 11", "Received Job : 21"}));
        // Only the job that really was saved.
        QCOMPARE(descriptions(audits[3].args.value(0)), QStringList{"Job : 20 saved to Phone"});
        for (const auto &call : audits)
            for (const auto &e : auditEntries(call.args.value(0))) {
                QCOMPARE(e->batchId(), 42);
                QCOMPARE(e->deviceId(), 7);
            }

        // The reassignment question names every to-do job.
        const auto ask = r.callsOf(QStringLiteral("getJobsWhichHaveBeenReAssigned")).first();
        QCOMPARE(ask.args.value(0).toNumber(), 7.0);
        QCOMPARE(queueIds(ask.args.value(1)), (QList<std::pair<qint32, qint32>>{{10, 1}, {11, 1}}));
        QCOMPARE(r.store.deletedQueueItems, (QList<std::pair<qint32, qint32>>{{10, 1}}));

        // The new job, and the one sent again that is held here.
        const auto pick = r.callsOf(QStringLiteral("pickDocuments")).first();
        QCOMPARE(queueIds(pick.args.value(0)), (QList<std::pair<qint32, qint32>>{{20, 1}, {11, 1}}));
        QCOMPARE(pick.args.value(1).toNumber(), 7.0);
        QCOMPARE(r.rd->assignCount(), 1);

        QCOMPARE(r.events,
                 (QStringList{"B:0", "L:Transaction ID Obtained ", "L:Get Jobs Which Are Reassigned",
                              "L:Removing Reassigned Jobs", "L:Getting documents for device", "B:1",
                              "L:3 documents, 1 automatically added to 'To Do' List ", "REFRESH"}));
    }

    // A run with no device id at the office stored first checks the name
    // there, as Home does: with the record's id it goes on under that id
    // (and the office's id is stored); a fault, or a name the office does
    // not know, ends it at once with why, and nothing is asked as device 0.
    void noDeviceIdChecksFirst_data()
    {
        QTest::addColumn<int>("answer");  // 0: a record with id 7, 1: a fault, 2: no record
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("closing");
        const QString office = QStringLiteral("office.example:8400");
        QTest::newRow("the check answers")
            << 0
            << "verifyDeviceName:VAN-7 getBatch_id logAuditMobileDevice getJobsWhichHaveBeenReAssigned:7 logAuditMobileDevice "
               "getSigcapQueueIdsForDevice:7 logAuditMobileDevice logAuditMobileDevice pickDocuments:7"
            << "L:0 documents, 0 automatically added to 'To Do' List ";
        QTest::newRow("the check fails") << 1 << "verifyDeviceName:VAN-7"
                                         << RetrieveDocuments::unknownDeviceText(office, QStringLiteral("its check failed (Server.Processing: refused)"));
        QTest::newRow("the office does not know the name") << 2 << "verifyDeviceName:VAN-7"
                                                            << RetrieveDocuments::unknownDeviceText(office);
    }
    void noDeviceIdChecksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QString, calls);
        QFETCH(QString, closing);
        Run r;
        r.device.deviceId = 0;
        r.device.office = QStringLiteral("office.example:8400");
        r.store.stored.append({FakeJobStore::job(10, 300), false});
        r.reassigned = {{10, 1}};
        QStringList adopted;
        r.rd.reset();
        {
            RetrieveDocuments::Context ctx;
            ctx.port = borrow(r.port);
            ctx.store = borrow(r.store);
            ctx.timers = &r.timers;
            ctx.deviceSettings = [&r] { return r.device; };
            ctx.adoptDeviceId = [&adopted](const QString &name, const QString &office, qint32 id) {
                adopted << QStringLiteral("%1@%2:%3").arg(name, office).arg(id);
                return true;
            };
            r.rd = std::make_unique<RetrieveDocuments>(r.vs, ctx);
            r.listen(*r.rd);
        }
        if (answer == 0) {
            auto record = std::make_shared<valueObjects::AndroidDeviceVO>();
            record->setId(7);
            record->setDeviceName(QStringLiteral("VAN-7"));
            record->setMobile(1);
            r.deviceRecord = amf::Value(record);
        } else if (answer == 2) {
            r.deviceRecord = amf::Value::null();
        }
        QVERIFY(r.rd->getDocuments());
        r.runToEnd();
        QStringList made;
        for (const auto &c : r.port.calls) {
            const bool named = c.operation == QLatin1String("verifyDeviceName");
            const bool withId = c.operation == QLatin1String("getJobsWhichHaveBeenReAssigned")
                                || c.operation == QLatin1String("getSigcapQueueIdsForDevice");
            const bool picks = c.operation == QLatin1String("pickDocuments");
            made << c.operation
                        + (named    ? u':' + c.args.value(0).toString()
                           : withId ? u':' + QString::number(c.args.value(0).toNumber())
                           : picks  ? u':' + QString::number(c.args.value(1).toNumber())
                                    : QString());
        }
        QCOMPARE(made.join(u' '), calls);
        QCOMPARE(adopted, answer == 0 ? QStringList{QStringLiteral("VAN-7@office.example:8400:7")} : QStringList{});
        if (answer == 0) {
            QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
            QCOMPARE(r.events.at(r.events.size() - 2), closing);
            QCOMPARE(r.vs.deviceId(), 7);
        } else {
            QCOMPARE(r.events, (QStringList{"B:0", "FAIL"}));
            QCOMPARE(r.rd->failure(), RetrieveDocuments::Failure::Refused);
            QCOMPARE(r.rd->failureText(QStringLiteral("no server")), closing);
            QVERIFY(r.store.deletedQueueItems.isEmpty());
        }
    }

    void counterRunSendsFourTextsAndNoAudit()
    {
        Run r(RunMode::COUNTER);
        r.vs.setBatchId(9);
        r.queue = {FakeJobStore::job(20, 400)};
        QVERIFY(r.rd->getDocuments());
        r.runToEnd();
        QCOMPARE(r.events,
                 (QStringList{"B:0", "L:Get Jobs Which Are Reassigned", "L:Removing Reassigned Jobs",
                              "L:Getting documents for device", "B:1",
                              "L:1 documents, 1 automatically added to 'To Do' List ", "REFRESH"}));
        QVERIFY(r.callsOf(QStringLiteral("logAuditMobileDevice")).isEmpty());
        QCOMPARE(r.vs.batchId(), 9);
    }

    // A fault at any call ends the run: one failure event, no further call,
    // no listener left, and what was stored stays stored.
    void faultAtEveryStep_data()
    {
        QTest::addColumn<int>("failingCall");
        QTest::addColumn<int>("storedAfter");
        // Mobile run with three jobs: 0 getBatch_id, 1 audit, 2 reassigned, 3 audit,
        // 4 queue ids, 5..7 jobs, 8 audit received, 9 audit saved, 10 pickDocuments.
        for (int i = 0; i <= 8; ++i)
            QTest::addRow("call %d", i) << i << 0;
        QTest::newRow("saved-entry audit") << 9 << 3;
        QTest::newRow("pickDocuments") << 10 << 3;
    }

    void faultAtEveryStep()
    {
        QFETCH(int, failingCall);
        QFETCH(int, storedAfter);
        Run r;
        r.queue = {FakeJobStore::job(20, 400), FakeJobStore::job(21, 401), FakeJobStore::job(22, 402)};
        QVERIFY(r.rd->getDocuments());
        int n = 0;
        r.port.drain([&](const FakeServerPort::Call &c, amf::Value *out) {
            if (n++ == failingCall)
                return false;
            return r.answer(c, out);
        });
        QCOMPARE(r.port.calls.size(), failingCall + 1);
        QCOMPARE(r.events.count(QStringLiteral("FAIL")), 1);
        QCOMPARE(r.events.last(), QStringLiteral("FAIL"));
        QVERIFY(!r.events.contains(QStringLiteral("REFRESH")));
        QVERIFY(!r.events.contains(QStringLiteral("B:1")));
        QCOMPARE(r.store.stored.size(), storedAfter);
        QVERIFY(!r.rd->running());
        QCOMPARE(r.port.waiting(), -1);
        QCOMPARE(r.timers.runningCount(), 0);
        // The network is blamed only while nothing was stored; after the
        // jobs were stored the text says so, and what failed.
        QCOMPARE(r.rd->failure(), RetrieveDocuments::Failure::Network);
        QVERIFY(r.rd->failureReason().contains(r.port.calls.last().operation));
        const QString text = r.rd->failureText(QStringLiteral("no server"));
        if (storedAfter == 0)
            QCOMPARE(text, QStringLiteral("no server"));
        else
            QCOMPARE(text, RetrieveDocuments::failedAfterStoringText(3, 3, r.rd->failureReason()));
    }

    void deadlineEndsTheRunAndLateAnswerIsIgnored()
    {
        Run r;
        QVERIFY(r.rd->getDocuments());
        QCOMPARE(r.port.calls.size(), 1);
        r.timers.advance(components::CallSlot::DefaultDeadlineMs - 1);
        QVERIFY(!r.events.contains(QStringLiteral("FAIL")));
        r.timers.advance(1);
        QCOMPARE(r.events.last(), QStringLiteral("FAIL"));
        // The caller has dropped the call: a late answer reaches nobody.
        QVERIFY(r.port.calls[0].dropped());
        QCOMPARE(r.port.answer(amf::Value(42)), false);
        QCOMPARE(r.port.calls.size(), 1);
        QCOMPARE(r.vs.batchId(), 0);
    }

    void malformedAnswerEndsTheRun_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("kind");  // 0 text, 1 null, 2 list holding a non-queue-id, 3 fractional number
        QTest::newRow("batch number is null") << "getBatch_id" << 1;
        QTest::newRow("batch number is text") << "getBatch_id" << 0;
        QTest::newRow("batch number is fractional") << "getBatch_id" << 3;
        QTest::newRow("reassigned is not a list") << "getJobsWhichHaveBeenReAssigned" << 0;
        QTest::newRow("reassigned holds a stranger") << "getJobsWhichHaveBeenReAssigned" << 2;
        QTest::newRow("queue ids hold a stranger") << "getSigcapQueueIdsForDevice" << 2;
        QTest::newRow("job is text") << "getDocForSigcapQueueId" << 0;
    }

    void malformedAnswerEndsTheRun()
    {
        QFETCH(QString, operation);
        QFETCH(int, kind);
        Run r;
        r.queue = {FakeJobStore::job(20, 400)};
        QVERIFY(r.rd->getDocuments());
        r.port.drain([&](const FakeServerPort::Call &c, amf::Value *out) {
            if (c.operation != operation)
                return r.answer(c, out);
            switch (kind) {
            case 0: *out = amf::Value(QStringLiteral("oops")); break;
            case 1: *out = amf::Value::null(); break;
            case 2: *out = listOf({amf::Value(qid(20)), amf::Value(QStringLiteral("x"))}); break;
            default: *out = amf::Value(4.5); break;
            }
            return true;
        });
        QCOMPARE(r.port.operations().last(), operation);
        QCOMPARE(r.events.last(), QStringLiteral("FAIL"));
        QVERIFY(r.store.stored.isEmpty());
    }

    // The server's null for a list of queue ids is "none"; a null job is
    // skipped and the run goes on with the rest.
    void nullAnswersAreSkipped_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("nullAt");  // which call of the operation answers null
        QTest::addColumn<QList<int>>("picked");
        QTest::addColumn<QList<int>>("deleted");
        QTest::newRow("reassigned list") << "getJobsWhichHaveBeenReAssigned" << 0 << QList<int>{20, 21, 22} << QList<int>{};
        QTest::newRow("queue id list") << "getSigcapQueueIdsForDevice" << 0 << QList<int>{} << QList<int>{10};
        QTest::newRow("first job") << "getDocForSigcapQueueId" << 0 << QList<int>{21, 22} << QList<int>{10};
        QTest::newRow("middle job") << "getDocForSigcapQueueId" << 1 << QList<int>{20, 22} << QList<int>{10};
        QTest::newRow("last job") << "getDocForSigcapQueueId" << 2 << QList<int>{20, 21} << QList<int>{10};
    }

    void nullAnswersAreSkipped()
    {
        QFETCH(QString, operation);
        QFETCH(int, nullAt);
        QFETCH(QList<int>, picked);
        QFETCH(QList<int>, deleted);
        Run r;
        r.store.stored.append({FakeJobStore::job(10, 300), false});
        r.reassigned = {{10, 1}};
        r.queue = {FakeJobStore::job(20, 400), FakeJobStore::job(21, 401), FakeJobStore::job(22, 402)};
        QVERIFY(r.rd->getDocuments());
        int seen = 0;
        r.port.drain([&](const FakeServerPort::Call &c, amf::Value *out) {
            if (c.operation == operation && seen++ == nullAt) {
                *out = amf::Value::null();
                return true;
            }
            return r.answer(c, out);
        });
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        QList<int> pickedIds, deletedIds;
        for (auto [id, db] : queueIds(r.callsOf(QStringLiteral("pickDocuments")).first().args.value(0)))
            pickedIds.append(id);
        for (auto [id, db] : r.store.deletedQueueItems)
            deletedIds.append(id);
        QCOMPARE(pickedIds, picked);
        QCOMPARE(deletedIds, deleted);
        QCOMPARE(r.rd->assignCount(), picked.size());
        QCOMPARE(r.store.toDoJobs().size(), picked.size() + (deleted.isEmpty() ? 1 : 0));
    }

    // A job the server still queues and the device already holds is named
    // in pickDocuments again whatever its local status, so a pick that
    // failed before is made good even when the driver has signed or sent the
    // job since; jobs the server did not assign are not.
    void heldJobsAreTakenAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("to do") << 0;
        QTest::newRow("parked") << 1;
        QTest::newRow("to return") << 3;
        QTest::newRow("complete") << 4;
    }
    void heldJobsAreTakenAgain()
    {
        QFETCH(int, status);
        Run r;
        r.store.stored.append({FakeJobStore::job(20, 400), false, 0});
        r.store.stored.append({FakeJobStore::job(21, 401), false, status});
        r.queue = {FakeJobStore::job(20, 400), FakeJobStore::job(21, 401), FakeJobStore::job(22, 402),
                   FakeJobStore::job(23, 403, false)};
        QVERIFY(r.rd->getDocuments());
        r.runToEnd();
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        QCOMPARE(queueIds(r.callsOf(QStringLiteral("pickDocuments")).first().args.value(0)),
                 (QList<std::pair<qint32, qint32>>{{22, 1}, {20, 1}, {21, 1}}));
        // Only the new job is audited as saved and counted as added.
        const auto audits = r.callsOf(QStringLiteral("logAuditMobileDevice"));
        QCOMPARE(descriptions(audits.last().args.value(0)), QStringList{"Job : 22 saved to Phone"});
        QCOMPARE(r.rd->assignCount(), 1);
        QCOMPARE(r.store.stored.size(), 3);
    }

    void plainArrayAnswersAreLists()
    {
        Run r;
        r.queue = {FakeJobStore::job(20, 400)};
        QVERIFY(r.rd->getDocuments());
        r.port.drain([&](const FakeServerPort::Call &c, amf::Value *out) {
            const bool ok = r.answer(c, out);
            if (auto ac = out->objectAs<amf::ArrayCollection>())
                *out = amf::Value(ac->source());
            return ok;
        });
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        QCOMPARE(r.store.stored.size(), 1);
    }

    void databaseErrorEndsTheRun_data()
    {
        QTest::addColumn<bool>("failRead");  // the to-do list read fails, else the store
        QTest::addColumn<QString>("why");    // what the job database said
        QTest::newRow("storing") << false << "disk I/O error";
        QTest::newRow("reading the to-do list") << true << "to-do list query failed";
    }

    void databaseErrorEndsTheRun()
    {
        QFETCH(bool, failRead);
        QFETCH(QString, why);
        Run r;
        r.queue = {FakeJobStore::job(20, 400), FakeJobStore::job(21, 401)};
        if (failRead)
            r.store.failToDo = true;
        else
            r.store.throwOnStoreQueueIds = {21};
        QVERIFY(r.rd->getDocuments());
        r.runToEnd();
        QCOMPARE(r.events.last(), QStringLiteral("FAIL"));
        QVERIFY(r.callsOf(QStringLiteral("pickDocuments")).isEmpty());
        // The download's transaction is undone whole; the jobs stay queued
        // on the server for the next download.
        QCOMPARE(r.store.stored.size(), 0);
        // The disk is named, not the network.
        QCOMPARE(r.rd->failure(), RetrieveDocuments::Failure::Storage);
        QCOMPARE(r.rd->failureText(QStringLiteral("no server")), RetrieveDocuments::storageFailedText(why));
    }

    // Only a job that reached the job database, or was there already under
    // the entry offered, is reported as taken; one the database would not
    // keep (its rows far larger than its answer: 200 lines naming one
    // 10,000-character description), or one held under another entry,
    // stays queued at the office, and the status line says so. The fake
    // store must answer as the real one does.
    void onlyStoredAndHeldJobsArePicked_data()
    {
        QTest::addColumn<bool>("realStore");
        QTest::addColumn<int>("heldBefore");  // the entry job 20 was stored under by an earlier run; 0: none
        QTest::addColumn<QList<std::pair<qint32, qint32>>>("picked");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QList<qint32>>("storedHeads");
        using Picks = QList<std::pair<qint32, qint32>>;
        const QString received = QStringLiteral("2 documents, 1 automatically added to 'To Do' List ");
        const QString refused = received + RetrieveDocuments::refusedText(1);
        const QString apart = received + RetrieveDocuments::heldUnderAnotherEntryText(1);
        QTest::newRow("real store, refused for its size") << true << 0 << Picks{{21, 1}} << refused << QList<qint32>{401};
        QTest::newRow("fake store, refused") << false << 0 << Picks{{21, 1}} << refused << QList<qint32>{401};
        QTest::newRow("real store, held before") << true << 20 << Picks{{21, 1}, {20, 1}} << received << QList<qint32>{400, 401};
        QTest::newRow("fake store, held before") << false << 20 << Picks{{21, 1}, {20, 1}} << received << QList<qint32>{400, 401};
        QTest::newRow("real store, held under another entry") << true << 19 << Picks{{21, 1}} << apart << QList<qint32>{400, 401};
        QTest::newRow("fake store, held under another entry") << false << 19 << Picks{{21, 1}} << apart << QList<qint32>{400, 401};
    }
    void onlyStoredAndHeldJobsArePicked()
    {
        QFETCH(bool, realStore);
        QFETCH(int, heldBefore);
        QFETCH(QList<qint32>, storedHeads);
        using Picks = QList<std::pair<qint32, qint32>>;
        QFETCH(Picks, picked);
        QFETCH(QString, closing);

        QTemporaryDir dir;
        std::shared_ptr<components::LocalDB> db;
        if (realStore)
            db = std::make_shared<components::LocalDB>(dir.path());
        Run r(RunMode::MOBILE, realStore ? std::make_shared<components::LocalDBJobStore>(db) : nullptr);

        // Job 20 as it comes off the wire: 200 lines that all name one long
        // description, sent once.
        amf::registerMessagingAliases();
        valueObjects::HmheadVO::_initRemoteClassAlias();
        valueObjects::HmdetailVO::_initRemoteClassAlias();
        amf::Value decoded;
        amf::DecodeError error;
        QVERIFY2(amf::decodeAmf3(budgetInputs::jobAnswer(200, QString(10000, QLatin1Char('d')), false), decoded, &error),
                 qPrintable(error.message()));
        auto big = decoded.objectAs<valueObjects::HmheadVO>();
        QVERIFY(big);
        big->setQueueId(20);
        big->setHmheadId(400);
        big->setAssigned(true);
        auto job20 = heldBefore ? FakeJobStore::job(20, 400) : big;
        if (heldBefore) {
            const auto held = FakeJobStore::job(heldBefore, 400);
            if (realStore)
                QVERIFY(db->storeDocument(held));
            else
                r.store.stored.append({held, false});
        } else {
            if (realStore)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("job 400 on db 1 not stored")));
            else
                r.store.refuseStoreQueueIds = {20};
        }
        r.queue = {job20, FakeJobStore::job(21, 401)};

        QVERIFY(r.rd->getDocuments());
        r.runToEnd();
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        const auto audits = r.callsOf(QStringLiteral("logAuditMobileDevice"));
        // "saved to Phone" only for what this run stored.
        QCOMPARE(descriptions(audits.last().args.value(0)), QStringList{"Job : 21 saved to Phone"});
        QCOMPARE(queueIds(r.callsOf(QStringLiteral("pickDocuments")).first().args.value(0)), picked);
        QCOMPARE(r.events.at(r.events.size() - 2), QStringLiteral("L:") + closing);
        QCOMPARE(r.rd->assignCount(), 1);

        QList<qint32> heads;
        if (realStore) {
            const auto list = db->toDoList();
            for (int i = 0; i < list->length(); ++i)
                heads.append(list->getItemAt(i).objectAs<components::JobListItem>()->workdoc->hmheadId());
        } else {
            for (const auto &e : r.store.stored)
                heads.append(e.job->hmheadId());
        }
        QCOMPARE(heads, storedHeads);
    }

    // Jobs set aside when the device took another name are asked about with
    // the to-do jobs: one the office still gives to the device as it is
    // named now is to do again (before the queue is fetched, so the office
    // offering it again finds it held); one it gives to another device stays
    // set aside, neither removed nor audited as removed, unless the office
    // queues that very job for the device under a new entry: then the
    // set-aside copy gives way to it. Without a device id nothing comes
    // back. The closing text adds what came back.
    void setAsideJobsAreAskedAbout_data()
    {
        QTest::addColumn<qint32>("deviceId");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("offeredAgain");
        QTest::addColumn<qint32>("statusAfter");
        QTest::addColumn<bool>("newEntry");
        QTest::addColumn<QString>("closing");
        const QString none = QStringLiteral("0 documents, 0 automatically added to 'To Do' List ");
        QTest::newRow("still ours") << 7 << false << false << 0 << false
                                    << none + RetrieveDocuments::restoredText(1);
        QTest::newRow("still ours, offered again") << 7 << false << true << 0 << false
                                                   << QStringLiteral("1 documents, 0 automatically added to 'To Do' List ")
                                                          + RetrieveDocuments::restoredText(1);
        QTest::newRow("another device's") << 7 << true << false << 10 << false << none;
        QTest::newRow("another device's, queued for us anew") << 7 << true << true << 10 << true
                                                             << QStringLiteral("1 documents, 1 automatically added to 'To Do' List ");
    }
    void setAsideJobsAreAskedAbout()
    {
        QFETCH(qint32, deviceId);
        QFETCH(bool, named);
        QFETCH(bool, offeredAgain);
        QFETCH(qint32, statusAfter);
        QFETCH(bool, newEntry);
        QFETCH(QString, closing);
        Run r;
        r.device.deviceId = deviceId;
        r.store.stored.append({FakeJobStore::job(10, 300), false, 0});
        r.store.stored.append({FakeJobStore::job(30, 310), false, 10});
        if (named)
            r.reassigned = {{30, 1}};
        if (offeredAgain)
            r.queue = {FakeJobStore::job(newEntry ? 40 : 30, 310)};
        QVERIFY(r.rd->getDocuments());
        r.runToEnd();
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        QCOMPARE(r.events.at(r.events.size() - 2), QStringLiteral("L:") + closing);

        const auto asked = r.callsOf(QStringLiteral("getJobsWhichHaveBeenReAssigned")).first().args.value(1);
        QCOMPARE(queueIds(asked), (QList<std::pair<qint32, qint32>>{{10, 1}, {30, 1}}));
        QCOMPARE(r.store.stored.size(), newEntry ? 3 : 2);
        QCOMPARE(r.store.stored.at(1).deleted, newEntry);
        QCOMPARE(r.store.stored.at(1).status, statusAfter);
        if (newEntry) {
            QCOMPARE(r.store.stored.at(2).job->queueId(), 40);
            QCOMPARE(r.store.stored.at(2).status, 0);
        }
        QVERIFY(r.store.deletedQueueItems.isEmpty());
        // Audited as removed: nothing.
        QCOMPARE(descriptions(r.callsOf(QStringLiteral("logAuditMobileDevice")).at(1).args.value(0)), QStringList{});
        QCOMPARE(queueIds(r.callsOf(QStringLiteral("pickDocuments")).first().args.value(0)),
                 offeredAgain ? (QList<std::pair<qint32, qint32>>{{newEntry ? 40 : 30, 1}}) : (QList<std::pair<qint32, qint32>>{}));
    }

    // The office's reassignment answer is audited only for the jobs the
    // device really removed. Between the question and the answer the
    // driver may have signed the job (its signature stored, not yet
    // parked) or parked it: the device still holds it and will deliver it,
    // so no "Deleting Job" entry is written. A removal that fails ends the
    // run before any entry.
    void removalAuditNamesOnlyRemovedJobs_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("runEnds");
        QTest::newRow("still to do") << "nothing" << true << true;
        QTest::newRow("signed in between") << "signed" << false << true;
        QTest::newRow("parked in between") << "parked" << false << true;
        QTest::newRow("removal throws") << "throws" << false << false;
    }
    void removalAuditNamesOnlyRemovedJobs()
    {
        QFETCH(QString, between);
        QFETCH(bool, removed);
        QFETCH(bool, runEnds);
        // The real job database, whose removal can be made to fail.
        struct Store : components::LocalDBJobStore {
            using LocalDBJobStore::LocalDBJobStore;
            bool fail = false;
            int deleteQueueItem(qint32 queueId, qint32 db) override
            {
                if (fail)
                    throw components::LocalDBError("disk I/O error");
                return LocalDBJobStore::deleteQueueItem(queueId, db);
            }
        };
        QTemporaryDir dir;
        auto db = std::make_shared<components::LocalDB>(dir.path());
        auto store = std::make_shared<Store>(db);
        Run r(RunMode::MOBILE, store);
        QVERIFY(db->storeDocument(FakeJobStore::job(10, 300)));
        QVERIFY(db->storeDocument(FakeJobStore::job(11, 301)));
        const qint32 workId = db->toDoList()->getItemAt(0).objectAs<components::JobListItem>()->workid;
        r.reassigned = {{10, 1}};
        QVERIFY(r.rd->getDocuments());
        // Up to the question about the to-do jobs.
        QVERIFY(r.port.answerTo(QStringLiteral("getBatch_id"), amf::Value(r.batch)));
        QVERIFY(r.port.answerTo(QStringLiteral("logAuditMobileDevice"), amf::Value(true)));
        QVERIFY(r.port.waitingFor(QStringLiteral("getJobsWhichHaveBeenReAssigned")) >= 0);
        if (between == QLatin1String("signed") || between == QLatin1String("parked"))
            db->updateSignature(workId, QByteArray("\x89PNG", 4), 1.7e12, 51.0, -1.0);
        if (between == QLatin1String("parked"))
            QVERIFY(db->parkDocument(workId));
        if (between == QLatin1String("throws")) {
            store->fail = true;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("removing reassigned jobs: disk I/O error")));
        }
        r.runToEnd();

        QCOMPARE(r.events.last(), runEnds ? QStringLiteral("REFRESH") : QStringLiteral("FAIL"));
        QStringList audited;
        for (const auto &call : r.callsOf(QStringLiteral("logAuditMobileDevice")))
            audited += descriptions(call.args.value(0)).filter(QStringLiteral("Deleting Job"));
        QCOMPARE(audited, removed ? QStringList{"Deleting Job 10 on db 1"} : QStringList{});
        // The job is held unless it was removed; the other job is untouched.
        QCOMPARE(bool(db->retrieveDocument(workId)), !removed);
        QCOMPARE(db->todoCount() + db->tosyncCount(), removed ? 1 : 2);
        if (between == QLatin1String("signed"))
            QCOMPARE(db->statusOf(workId), qint32(components::LocalDB::ToDo));
    }

    void secondRunIsRefused()
    {
        Run r;
        QVERIFY(r.rd->getDocuments());
        // The same object does not run twice.
        QVERIFY(!r.rd->getDocuments());
        // Nor does another download on the same view state while this one runs.
        RetrieveDocuments::Context ctx;
        ctx.port = borrow(r.port);
        ctx.store = borrow(r.store);
        RetrieveDocuments other(r.vs, ctx);
        QStringList otherEvents;
        other.addEventListener(components::ButtonsEnabledEvent::TYPE,
                               [&](const valueObjects::Event &) { otherEvents.append(QStringLiteral("B")); });
        QVERIFY(!other.getDocuments());
        QVERIFY(otherEvents.isEmpty());
        QCOMPARE(r.port.calls.size(), 1);
        r.runToEnd();
        QCOMPARE(r.events.last(), QStringLiteral("REFRESH"));
        // Once it has ended, a new download may start.
        RetrieveDocuments third(r.vs, ctx);
        QVERIFY(third.getDocuments());
    }

    void failedRunReleasesTheViewState()
    {
        Run r;
        QVERIFY(r.rd->getDocuments());
        r.port.fail();
        RetrieveDocuments::Context ctx;
        ctx.port = borrow(r.port);
        ctx.store = borrow(r.store);
        RetrieveDocuments next(r.vs, ctx);
        QVERIFY(next.getDocuments());
    }

    // Once the screen that started the run has gone, the run still stores
    // its jobs but leaves the shared view state alone.
    void leftScreenStillStoresButKeepsViewState()
    {
        Run r;
        r.queue = {FakeJobStore::job(20, 400)};
        r.vs.setBatchId(5);
        QVERIFY(r.rd->getDocuments());
        r.screenActive = false;
        r.runToEnd();
        QCOMPARE(r.store.stored.size(), 1);
        QCOMPARE(r.vs.batchId(), 5);
        // The audit still carries the run's own batch number.
        const auto audits = r.callsOf(QStringLiteral("logAuditMobileDevice"));
        QCOMPARE(auditEntries(audits.last().args.value(0)).first()->batchId(), 42);
    }

    // The session holds the download: the screen that started it may go,
    // the run still stores its jobs and ends.
    void sessionKeepsDownloadPastItsScreen()
    {
        Run r;  // supplies the view state and fakes; its own download is not started
        r.queue = {FakeJobStore::job(20, 400)};
        components::BackgroundWork session;
        RetrieveDocuments::Context ctx;
        ctx.port = borrow(r.port);
        ctx.store = borrow(r.store);
        ctx.deviceSettings = [&r] { return r.device; };
        QStringList screenEvents;
        {
            auto download = session.startDownload(r.vs, ctx, [&](RetrieveDocuments &d) {
                d.addEventListener(RetrieveDocuments::REFRESHTODOLIST,
                                   [&](const valueObjects::Event &) { screenEvents.append("REFRESH"); });
            });
            QVERIFY(download);
            // A second one while it runs is refused.
            QVERIFY(!session.startDownload(r.vs, ctx));
        }  // the screen lets go of its pointer
        QCOMPARE(session.running(), 1);
        r.runToEnd();
        QCOMPARE(r.store.stored.size(), 1);
        QCOMPARE(screenEvents, QStringList{"REFRESH"});
        QCOMPARE(session.running(), 0);
        QVERIFY(session.startDownload(r.vs, ctx));
    }

    void droppingTheObjectDropsItsCall()
    {
        Run r;
        QVERIFY(r.rd->getDocuments());
        r.rd.reset();
        QVERIFY(r.port.calls[0].dropped());
        QCOMPARE(r.timers.runningCount(), 0);
        // The view state is free for the next download.
        RetrieveDocuments::Context ctx;
        ctx.port = borrow(r.port);
        ctx.store = borrow(r.store);
        RetrieveDocuments next(r.vs, ctx);
        QVERIFY(next.getDocuments());
    }
};

QTEST_GUILESS_MAIN(TestRetrieveDocuments)
#include "tst_retrievedocuments.moc"
