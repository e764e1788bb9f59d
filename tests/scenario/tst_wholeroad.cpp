// The whole road of a device's jobs, without screens, against the stand-in
// back office on loopback: settings, device check, server settings, job
// download, signing through the job database, sending, returns, GPS points,
// clearing the database; then a counter device's road. What the server keeps
// is checked at every step.

#include "components/Configuration.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/RetrieveDocuments.h"
#include "components/RunMode.h"
#include "components/SendLog.h"
#include "components/Tracking.h"
#include "components/ViewState.h"
#include "components/customevent/LabelChangeEvent.h"

#include "Server.h"
#include "Store.h"

#include "platform/fakes/FakePlatform.h"
#include "remoting/PendingCall.h"
#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using components::RetrieveDocuments;

namespace {

// Waits for one call's answer; a safety stop keeps a broken server from
// hanging the test (the call then counts as failed).
amf::Value await(remoting::PendingCall *call, bool *ok)
{
    QEventLoop loop;
    amf::Value out;
    *ok = false;
    QObject::connect(call, &remoting::PendingCall::result, &loop, [&](const amf::Value &v) {
        out = v;
        *ok = true;
        loop.quit();
    });
    QObject::connect(call, &remoting::PendingCall::fault, &loop, [&](const remoting::Fault &f) {
        qWarning().noquote() << "call failed:" << f.toString();
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}

// Runs the event loop until `done` holds (or a safety stop).
template <typename F>
bool spinUntil(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

struct DownloadResult {
    QStringList labels;
    bool refreshed = false;
    bool failed = false;
};

DownloadResult download(components::ViewState &vs, platform::PlatformServices &platform)
{
    DownloadResult r;
    auto rd = std::make_unique<RetrieveDocuments>(vs, RetrieveDocuments::sessionContext(vs, platform));
    rd->addEventListener(components::LabelChangeEvent::TYPE, [&](const valueObjects::Event &e) {
        r.labels.append(static_cast<const components::LabelChangeEvent &>(e).labelText);
    });
    rd->addEventListener(RetrieveDocuments::REFRESHTODOLIST, [&](const valueObjects::Event &) { r.refreshed = true; });
    rd->addEventListener(RetrieveDocuments::COMMUNICATIONFAILURE, [&](const valueObjects::Event &) { r.failed = true; });
    if (!rd->getDocuments())
        r.failed = true;
    spinUntil([&] { return r.refreshed || r.failed; });
    return r;
}

// The local id of the live to-do job with that queue id, or 0.
qint32 workIdOf(components::LocalDB &db, qint32 queueId)
{
    const auto list = db.toDoList();
    for (const amf::Value &v : list->source()->dense)
        if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == queueId)
            return item->workid;
    return 0;
}

QStringList auditDescriptions(backoffice::Store &store, int deviceId)
{
    QStringList out;
    QSqlQuery q(store.database());
    q.prepare(QStringLiteral("SELECT description FROM audit_entries WHERE device_id = ? ORDER BY id"));
    q.addBindValue(deviceId);
    q.exec();
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

} // namespace

class TestWholeRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<backoffice::Store> m_store;
    std::unique_ptr<backoffice::Server> m_server;
    quint16 m_port = 0;

    // Writes the device settings store as the settings screen does after a
    // successful check of the device name.
    std::shared_ptr<valueObjects::AndroidDeviceVO> configureDevice(platform::PlatformServices &platform,
                                                                   const QString &name)
    {
        const QString dir = platform.storage().applicationStorageDirectory();
        components::LocalConfigDB config(dir);
        config.setAppserverAddress(QStringLiteral("127.0.0.1"));
        config.setAppserverPort(QString::number(m_port));
        config.setDeviceName(name);
        if (!config.saveConfig()) {
            qWarning().noquote() << "device settings not saved:" << config.lastError();
            return nullptr;
        }
        services::EJBFacade facade;
        config.configureService(facade);
        bool ok = false;
        auto device = remoting::recordOf<valueObjects::AndroidDeviceVO>(await(facade.verifyDeviceName(name), &ok));
        if (!ok || !device) {
            qWarning() << "the office does not know" << name;
            return nullptr;
        }
        config.setDeviceId(device->id());
        config.setDeviceDepot(device->depot());
        config.setDeviceMobile(device->mobile());
        if (!config.saveConfig())
            return nullptr;
        return device;
    }

    // The session's shared state: the facade pointed at the stored server
    // and the job database.
    void openSession(components::ViewState &vs, platform::PlatformServices &platform, const QString &runMode)
    {
        const QString dir = platform.storage().applicationStorageDirectory();
        auto facade = std::make_shared<services::EJBFacade>();
        components::LocalConfigDB(dir).configureService(*facade);
        vs.setSvc(facade);
        vs.setLocalDB(std::make_shared<components::LocalDB>(dir));
        vs.setRunMode(runMode);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The device check's answer must come back as a device record; the
        // facade does not register that alias itself yet.
        valueObjects::AndroidDeviceVO::_initRemoteClassAlias();
        m_store = std::make_unique<backoffice::Store>(m_dir.filePath(QStringLiteral("office.db")));
        QVERIFY2(m_store->isOpen(), qPrintable(m_store->errorString()));
        m_server = std::make_unique<backoffice::Server>(*m_store);
        m_port = m_server->start();
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase()
    {
        components::Tracking::reset();
        m_server.reset();
        m_store.reset();
    }

    void mobileDeviceRoad()
    {
        platform::FakePlatform platform;
        auto device = configureDevice(platform, QStringLiteral("VAN-01"));
        QVERIFY(device);
        QCOMPARE(device->mobile(), 1);
        const int deviceId = device->id();

        components::ViewState vs;
        openSession(vs, platform, components::RunMode::MOBILE);
        components::LocalDB &db = *vs.localDB();
        bool ok = false;

        // Server settings: fetched on a facade of its own, cached in the file.
        {
            components::Configuration config(components::Configuration::sessionContext(platform));
            QCOMPARE(config.props()->size(), 7);  // the defaults, no file yet
            bool loaded = false;
            config.addEventListener(components::Configuration::LOADED, [&](const valueObjects::Event &) { loaded = true; });
            QVERIFY(config.fetchConfigurationFromServer());
            QVERIFY(spinUntil([&] { return loaded; }));
            QCOMPARE(config.props()->text(QStringLiteral("mobile.tracking")), QStringLiteral("true"));
            QCOMPARE(config.props()->text(QStringLiteral("mobile.tracking.refreshintervalseconds")), QStringLiteral("10"));
            QCOMPARE(config.props()->size(), m_store->count(QStringLiteral("settings")));
            QCOMPARE(platform.fakeKeepAwake.calls, QList<bool>{false});
            vs.setConfig(config.props());
        }
        // A later instance reads the cached settings back from the file.
        QCOMPARE(components::Configuration(components::Configuration::sessionContext(platform))
                     .props()->text(QStringLiteral("mobile.tracking.syncintervalseconds")),
                 QStringLiteral("20"));

        // One more queue entry the server has not assigned, and one queued job
        // already on the device.
        const int unassignedJob = 3;
        const int unassignedQueue = m_store->queueJob(unassignedJob, deviceId, false);
        QVERIFY(unassignedQueue > 0);
        {
            auto ref = std::make_shared<valueObjects::QueueIdVO>();
            ref->setId(103);
            ref->setDb(1);
            auto already = remoting::recordOf<valueObjects::HmheadVO>(await(vs.svc()->getDocForSigcapQueueId(ref), &ok));
            QVERIFY(ok && already);
            QVERIFY(db.storeDocument(already));
        }
        m_server->clearLog();

        // Download.
        DownloadResult first = download(vs, platform);
        QVERIFY(first.refreshed);
        QVERIFY(!first.failed);
        QCOMPARE(first.labels.last(), QStringLiteral("4 documents, 2 automatically added to 'To Do' List "));
        QVERIFY(vs.batchId() >= 1000);
        QCOMPARE(db.todoCount(), 3);
        QVERIFY(workIdOf(db, 101) && workIdOf(db, 102) && workIdOf(db, 103));
        QCOMPARE(workIdOf(db, unassignedQueue), 0);
        QCOMPARE(auditDescriptions(*m_store, deviceId),
                 (QStringList{"Refreshed Device ", "Received Job : 101", "Received Job : 102", "Received Job : 103",
                              QStringLiteral("Received Job : %1").arg(unassignedQueue), "Job : 101 saved to Phone",
                              "Job : 102 saved to Phone"}));
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT COUNT(*) FROM picks WHERE operation = 'pickDocuments' AND "
                                                "device_id = ? AND accepted = 1"),
                                 {deviceId})
                     .toInt(),
                 3);
        // The job already on the device is reported taken again, so a pick
        // that failed earlier is made good.
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT status FROM queue WHERE id = 103")).toString(),
                 QStringLiteral("picked"));

        // Sign the collection (document type 2) through the job database.
        const qint32 collection = workIdOf(db, 102);
        const QByteArray signature = QByteArray("\x89PNG\r\n\x1a\n-signature-strokes", 26);
        const QByteArray photo = QByteArray("\xff\xd8\xff\xe0-photo-of-plant", 19);
        db.updateSignature(collection, signature, 1.7e12, 53.4084, -2.9916);
        db.addPhoto(collection, photo, 53.5, -2.25, 1.7e12 + 5000);
        db.replaceNote(collection, components::LocalDB::CustomerNote, QStringLiteral("Left by the gate"));
        db.updateSite(collection, QStringLiteral("Harbour Apartments Block B"));
        db.updateContact(collection, QStringLiteral("P. Shah"));
        db.parkDocument(collection);
        QCOMPARE(db.tosyncCount(), 1);

        // Ping, then send the job rebuilt from the database.
        QCOMPARE(await(vs.svc()->ping(), &ok).toString(), remoting::serverGreeting());
        auto job = db.retrieveDocument(collection);
        QVERIFY(job);
        QCOMPARE(job->docType(), 2);
        QVERIFY(await(vs.svc()->syncHireMovement(job), &ok).toBoolean());
        QVERIFY(ok);
        // A collection sent from the to-do list is plant to bring back.
        job->docType() == 2 ? db.setToReturn(collection) : db.setComplete(collection);
        QCOMPARE(db.toreturnCount(), 1);
        QCOMPARE(db.tosyncCount(), 0);
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT signature FROM received_jobs WHERE queue_id = 102")).toByteArray(),
                 signature);
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT site_name FROM received_jobs WHERE queue_id = 102")).toString(),
                 QStringLiteral("Harbour Apartments Block B"));
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT contact_name FROM received_jobs WHERE queue_id = 102")).toString(),
                 QStringLiteral("P. Shah"));
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT p.photo FROM received_photos p JOIN received_jobs j ON "
                                                "j.id = p.received_job_id WHERE j.queue_id = 102"))
                     .toByteArray(),
                 photo);
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT n.note FROM received_notes n JOIN received_jobs j ON "
                                                "j.id = n.received_job_id WHERE j.queue_id = 102"))
                     .toString(),
                 QStringLiteral("Left by the gate"));

        // The delivery (document type 1) becomes complete when sent.
        const qint32 delivery = workIdOf(db, 101);
        db.updateSignature(delivery, signature, 1.7e12 + 60000, 53.48, -2.24);
        db.parkDocument(delivery);
        auto deliveryJob = db.retrieveDocument(delivery);
        QCOMPARE(deliveryJob->docType(), 1);
        QVERIFY(await(vs.svc()->syncHireMovement(deliveryJob), &ok).toBoolean());
        deliveryJob->docType() == 2 ? db.setToReturn(delivery) : db.setComplete(delivery);
        QCOMPARE(db.toreturnCount(), 1);
        QCOMPARE(m_store->count(QStringLiteral("received_jobs")), 2);
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT SUM(repeats) FROM received_jobs")).toInt(), 0);

        // The office gives job 103 to another van: the next download removes it.
        QVERIFY(m_store->reassign(103, 3));
        DownloadResult second = download(vs, platform);
        QVERIFY(second.refreshed);
        QCOMPARE(workIdOf(db, 103), 0);
        QCOMPARE(db.todoCount(), 0);
        QCOMPARE(db.deleteCount(), 1);
        QVERIFY(auditDescriptions(*m_store, deviceId).contains(QStringLiteral("Deleting Job 103 on db 1")));
        // The signed jobs are untouched.
        QCOMPARE(db.toreturnCount(), 1);

        // Returns report: sent, then completed.
        QList<components::LocalDB::JobRef> reported;
        auto offload = db.returnsList(QStringLiteral("VAN-01"), &reported);
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.first().workId, collection);
        await(vs.svc()->physicalReturns(offload), &ok);
        QVERIFY(ok);
        db.completeReturns(reported);
        QCOMPARE(db.toreturnCount(), 0);
        QCOMPARE(m_store->count(QStringLiteral("returns_reports")), 1);
        QVERIFY(m_store->scalar(QStringLiteral("SELECT email_string FROM returns_reports"))
                    .toString()
                    .startsWith(QStringLiteral("Mobile Returns For Device: VAN-01\r\n")));
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT queue_id FROM returns_items")).toInt(), 102);

        // GPS points: sampled on the settings' interval, uploaded on the next.
        {
            // The instance must let go of the fake timers, whatever happens here.
            auto release = qScopeGuard([] {
                components::Tracking::reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            });
            components::Tracking &tracking = components::Tracking::getInstance();
            QStringList log;
            tracking.addEventListener(components::Tracking::TRACKING,
                                      [&](const valueObjects::Event &) { log.append(tracking.getLog()); });
            tracking.setPlatform(&platform.fakeTimers, &platform.fakePositions);
            tracking.setVs(&vs);
            tracking.setDeviceId(deviceId);
            QCOMPARE(tracking.trackingInterval(), 10000);
            QCOMPARE(tracking.syncInterval(), 20000);
            tracking.startTracking();
            platform.fakeTimers.advance(10000);  // first sample
            platform.fakePositions.emitPosition(53.4808, -2.2426);
            QCOMPARE(db.get_tracking_data().size(), 1);
            platform.fakeTimers.advance(10000);  // second sample and the first upload tick
            QVERIFY(tracking.syncing());
            platform.fakePositions.emitPosition(53.5, -2.25);
            // The pass reads the points when the greeting arrives: both go.
            QVERIFY(spinUntil([&] { return !tracking.syncing(); }));
            tracking.stopTracking();
            QCOMPARE(db.get_tracking_data().size(), 0);
            QCOMPARE(m_store->scalar(QStringLiteral("SELECT COUNT(*) FROM tracking_points WHERE device_id = ?"), {deviceId})
                         .toInt(),
                     2);
            QCOMPARE(m_store->scalar(QStringLiteral("SELECT lat FROM tracking_points WHERE device_id = ? ORDER BY id"),
                                     {deviceId})
                         .toString(),
                     QStringLiteral("53.4808"));
            QCOMPARE(log.count(QStringLiteral("Sync Succeeded")), 2);
        }

        // The diagnostic log: every work and line row, in one call.
        {
            components::SendLog sendLog(platform.storage().applicationStorageDirectory());
            bool finished = false, sent = false;
            connect(&sendLog, &components::SendLog::finished, this, [&](bool ok, const QString &) {
                finished = true;
                sent = ok;
            });
            sendLog.send();
            QVERIFY(spinUntil([&] { return finished; }));
            QVERIFY(sent);
            QCOMPARE(m_store->count(QStringLiteral("logs")), 1);
            // Three job rows (the reassigned one stays, marked deleted); its lines were dropped.
            QCOMPARE(m_store->scalar(QStringLiteral("SELECT work_rows FROM logs")).toInt(), 3);
            QCOMPARE(m_store->scalar(QStringLiteral("SELECT detail_rows FROM logs")).toInt(), 4);
        }

        // Clearing the database needs the office's permission.
        QVERIFY(!await(vs.svc()->verifyCanClearDatabase(QStringLiteral("VAN-02")), &ok).toBoolean());
        QVERIFY(ok);
        QVERIFY(await(vs.svc()->verifyCanClearDatabase(QStringLiteral("VAN-01")), &ok).toBoolean());
        db.scrubLocalDatabase();
        QCOMPARE(db.todoCount() + db.tosyncCount() + db.toreturnCount() + db.deleteCount(), 0);
    }

    void counterDeviceRoad()
    {
        platform::FakePlatform platform;
        auto device = configureDevice(platform, QStringLiteral("COUNTER-01"));
        QVERIFY(device);
        QVERIFY(device->mobile() != 1);
        const int deviceId = device->id();
        components::ViewState vs;
        openSession(vs, platform, components::RunMode::COUNTER);
        components::LocalDB &db = *vs.localDB();
        const int auditBefore = m_store->count(QStringLiteral("audit_entries"));
        m_server->clearLog();

        DownloadResult run = download(vs, platform);
        QVERIFY(run.refreshed);
        QCOMPARE(run.labels, (QStringList{"Get Jobs Which Are Reassigned", "Removing Reassigned Jobs",
                                          "Getting documents for device",
                                          "2 documents, 2 automatically added to 'To Do' List "}));
        QCOMPARE(m_store->count(QStringLiteral("audit_entries")), auditBefore);
        QCOMPARE(m_server->callCount(QStringLiteral("getBatch_id")), 0);
        QCOMPARE(db.todoCount(), 2);

        // Signed at the counter: the job in memory gets the signature, is
        // parked, and goes at once.
        const qint32 workId = workIdOf(db, 104);
        auto job = db.retrieveDocument(workId);
        job->setSignature(amf::ByteArray::make(QByteArray("counter-signature")));
        job->setSignatureTime(1.7e12);
        job->setLat(QStringLiteral("53.4808"));
        job->setLng(QStringLiteral("-2.2426"));
        db.parkDocument(workId);
        bool ok = false;
        QVERIFY(await(vs.svc()->syncHireMovement(job), &ok).toBoolean());
        db.setComplete(workId);
        QCOMPARE(db.todoCount(), 1);
        QCOMPARE(db.tosyncCount(), 0);
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT signature FROM received_jobs WHERE queue_id = 104")).toByteArray(),
                 QByteArray("counter-signature"));
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT SUM(repeats) FROM received_jobs")).toInt(), 0);
        QCOMPARE(m_store->scalar(QStringLiteral("SELECT COUNT(*) FROM picks WHERE device_id = ? AND accepted = 1"),
                                 {deviceId})
                     .toInt(),
                 2);
    }
};

QTEST_GUILESS_MAIN(TestWholeRoad)
#include "tst_wholeroad.moc"
