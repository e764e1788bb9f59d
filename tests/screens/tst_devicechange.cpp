// A change of the device's name on the settings screen, against the stand-in
// back office: every job stays with the device name that downloaded it. Each
// row runs a short script of what the driver and the office do, then checks
// where every job is on the device (its status, and the name it is kept for
// when that is not the name of now), the name the office received each sent
// job under, and the name heading the returns report that named each
// returned job.

#include "support/ScreenHarness.h"

#include "Control.h"
#include "components/DeviceChange.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/SyncRun.h"
#include "components/Tracking.h"
#include "views/Screens.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <map>

using namespace Qt::StringLiterals;
using backoffice::Behaviour;
using components::JobSender;

class TestDeviceChange : public QObject {
    Q_OBJECT

    static QString info(ScreenHarness &h)
    {
        auto *l = h.find<QLabel>(QStringLiteral("lblInfo"));
        return l ? l->text() : QString();
    }
    static QString stored(ScreenHarness &h) { return components::LocalConfigDB(h.dataDirectory()).deviceName(); }

    // The device's own rows, read beside the app: "queue id" -> "status",
    // or "status@name" for a job of another name, finished ones too;
    // deleted rows left out.
    static QString whereJobsAre(ScreenHarness &h)
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalDB::FileName)));
            if (db.open()) {
                QSqlQuery q(db);
                // Every job has its owner; the lists' own are shown bare.
                q.exec(QStringLiteral("SELECT w.queueid, w.status, case when l.device_name is null then o.device_name end, "
                                      "case when l.device_name is null then o.office end FROM work w LEFT JOIN job_owner o "
                                      "ON o.work_id = w.id LEFT JOIN work_lists_owner l ON l.device_name = o.device_name AND "
                                      "l.office = o.office WHERE w.deleted = 0 ORDER BY w.queueid, w.id"));
                const QString atB = s_officeB ? u':' + QString::number(s_officeB->server->serverPorts().value(0)) : QString();
                while (q.next())
                    out << QStringLiteral("%1:%2%3%4").arg(q.value(0).toString(), q.value(1).toString(),
                                                            q.value(2).isNull() ? QString() : u'@' + q.value(2).toString(),
                                                            !atB.isEmpty() && q.value(3).toString().endsWith(atB) ? u"/B"_s : QString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return out.join(u' ');
    }
    // "queue id:device name" of every job the office received.
    static QString received(ScreenHarness &h) { return receivedBy(*h.office); }
    static QString receivedBy(OfficeFixture &office)
    {
        QStringList out;
        QSqlQuery q(office.store->database());
        q.exec(QStringLiteral("SELECT queue_id, device_name FROM received_jobs ORDER BY queue_id"));
        while (q.next())
            out << q.value(0).toString() + u':' + q.value(1).toString();
        return out.join(u' ');
    }
    // "queue id:device" of every returned job, the device as the heading of
    // the report that named it gives it.
    static QString returned(ScreenHarness &h)
    {
        QStringList out;
        QSqlQuery q(h.office->store->database());
        q.exec(QStringLiteral("SELECT i.queue_id, r.email_string FROM returns_items i JOIN returns_reports r ON r.id = i.report_id "
                              "ORDER BY i.queue_id"));
        static const QRegularExpression heading(QStringLiteral("^Mobile Returns For Device: ([^\\r\\n]*)"));
        while (q.next())
            out << q.value(0).toString() + u':' + heading.match(q.value(1).toString()).captured(1);
        return out.join(u' ');
    }

    static qint32 workIdOf(ScreenHarness &h, int queueId)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peekid"));
        qint32 id = -1;
        {
            db.setDatabaseName(QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalDB::FileName)));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT id FROM work WHERE deleted = 0 AND queueid = %1").arg(queueId));
                if (q.next())
                    id = q.value(0).toInt();
            }
            db = QSqlDatabase();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peekid"));
        return id;
    }
    // The customer has signed the job: its signature is stored, as the
    // signing screens store it.
    static qint32 signJob(ScreenHarness &h, int queueId)
    {
        const qint32 id = workIdOf(h, queueId);
        if (id > 0)
            h.session->localDB()->updateSignature(id, QByteArray("\x89PNG signed", 11), 1.7e12, QStringLiteral("51.5"),
                                                  QStringLiteral("-0.1"));
        return id;
    }
    static bool idle(ScreenHarness &h) { return h.session->workRunning().isEmpty(); }

    // A second stand-in office with the same demo data: the same devices,
    // jobs and queue entries as the first.
    static inline OfficeFixture *s_officeB = nullptr;
    static QString storedPort(ScreenHarness &h) { return components::LocalConfigDB(h.dataDirectory()).appserverPort(); }

    // Settings over the screen of now, the port of `office`, Ping and Yes to
    // the question; true once that office is stored, or (refusal) once the
    // screen says why it is not. Back home, the device check answered.
    static bool changeServer(ScreenHarness &h, OfficeFixture &office, QString *said)
    {
        const QString port = QString::number(office.server->serverPorts().value(0));
        h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
        if (!h.waitForView(QStringLiteral("Config")) || !h.type(QStringLiteral("txtPort"), port)
            || !h.click(QStringLiteral("btnPing")))
            return false;
        h.settle();
        if (h.messageBox() && !h.answerBox(QStringLiteral("Yes")))
            return false;
        if (!h.waitFor([&] {
                const QString text = info(h);
                return storedPort(h) == port || text.contains(QLatin1String("cannot")) || text.contains(QLatin1String("could not"));
            }, 30000))
            return false;
        *said = info(h);
        const int checks = office.server->callCount(QStringLiteral("verifyDeviceName"));
        if (!h.click(QStringLiteral("btnBack")))
            return false;
        // Home starts the run again on the stored office and checks the name
        // there; its answer gives the device its id at that office.
        auto &checked = storedPort(h) == port ? office : *h.office;
        return h.waitFor([&] {
            return !h.navigator()->hasPendingChanges() && h.activeName() == QLatin1String("WrenfoldHome")
                && (&checked != &office
                    || (office.server->callCount(QStringLiteral("verifyDeviceName")) > checks
                        && components::LocalConfigDB(h.dataDirectory()).deviceId() != 0));
        });
    }

    // Settings over the screen of now, the new name, Verify and Yes to the
    // question; true once `name` is stored, or (refusal) once the screen
    // says why it is not. Back home, the device check answered.
    static bool change(ScreenHarness &h, const QString &name, QString *said)
    {
        const QString before = stored(h);
        if (!h.askDeviceChange(name))
            return false;
        h.settle();
        if (h.messageBox() && !h.answerBox(QStringLiteral("Yes")))
            return false;
        if (!h.waitFor([&] {
                const QString text = info(h);
                return stored(h) == name || text.contains(QLatin1String("cannot")) || text.contains(QLatin1String("could not"));
            }, 30000))
            return false;
        *said = info(h);
        if (!h.click(QStringLiteral("btnBack")))
            return false;
        const QString mode = (stored(h) == name ? name : before).startsWith(QLatin1String("COUNTER"))
                                 ? components::RunMode::COUNTER
                                 : components::RunMode::MOBILE;
        return h.waitFor([&] { return !h.navigator()->hasPendingChanges() && h.vs().runMode() == mode; });
    }

    // One step of a row's script.
    static void step(ScreenHarness &h, const QString &s, QString *said)
    {
        const QStringList p = s.split(u':');
        const QString what = p.value(0);
        const int n = p.value(1).toInt();
        const auto active = [] { return true; };
        auto &sender = h.session->work<JobSender>();
        if (what == QLatin1String("download")) {
            QVERIFY(h.session->startDownload(active));
            QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        } else if (what == QLatin1String("hold")) {  // the office keeps its answer to that call
            h.control().set(p.value(1), Behaviour::hold().once());
        } else if (what == QLatin1String("refuse")) {
            h.control().set(QStringLiteral("syncHireMovement"), Behaviour::answerWith(amf::Value(false)));
        } else if (what == QLatin1String("accept")) {
            h.control().clear(QStringLiteral("syncHireMovement"));
        } else if (what == QLatin1String("startdownload")) {
            QVERIFY(h.session->startDownload(active));
            QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("getSigcapQueueIdsForDevice")) > 0; }));
        } else if (what == QLatin1String("park")) {
            const qint32 id = signJob(h, n);
            QVERIFY(id > 0);
            h.session->localDB()->parkDocument(id);
        } else if (what == QLatin1String("sign")) {  // signed by OK, not parked yet
            QVERIFY(signJob(h, n) > 0);
        } else if (what == QLatin1String("question")) {  // what Settings asks before that change; answered No
            QVERIFY(h.askDeviceChange(p.value(1)));
            h.settle();
            QVERIFY(h.messageBox());
            *said = h.messageBox()->message();
            QVERIFY(h.answerBox(QStringLiteral("No")));
            QVERIFY(h.click(QStringLiteral("btnBack")));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        } else if (what == QLatin1String("send")) {  // the parked jobs of the name of now
            QVERIFY(sender.sendParked(h.session->storedDeviceName(), active));
            QVERIFY(h.waitFor([&] { return !sender.busy(); }, 30000));
        } else if (what == QLatin1String("nosend")) {  // nothing parked is the name of now's to send
            QVERIFY(!sender.sendParked(h.session->storedDeviceName(), active));
            QVERIFY(!sender.busy());
        } else if (what == QLatin1String("startsend")) {
            QVERIFY(sender.sendParked(h.session->storedDeviceName(), active));
        } else if (what == QLatin1String("startsync")) {
            QVERIFY(h.session->work<components::SyncRun>().start(h.session->storedDeviceName(), active));
        } else if (what == QLatin1String("countersend")) {  // a counter's single send of a job just signed
            const qint32 id = signJob(h, n);
            QVERIFY(id > 0);
            sender.sendCounterSigned(id, h.session->storedDeviceName(), active);
            QVERIFY(h.waitFor([&] { return !sender.busy(); }, 30000));
        } else if (what == QLatin1String("report")) {
            auto &offload = h.session->work<components::Offload>();
            QVERIFY(offload.report(h.session->storedDeviceName()));
            QVERIFY(h.waitFor([&] { return !offload.busy(); }, 30000));
        } else if (what == QLatin1String("startreport")) {
            QVERIFY(h.session->work<components::Offload>().report(h.session->storedDeviceName()));
        } else if (what == QLatin1String("fire")) {  // the waits run out
            h.fire(n);
            QVERIFY(h.waitFor([&] { return idle(h); }, 30000));
        } else if (what == QLatin1String("server")) {
            QVERIFY(changeServer(h, p.value(1) == QLatin1String("B") ? *s_officeB : *h.office, said));
        } else if (what == QLatin1String("to")) {
            QVERIFY(change(h, p.value(1), said));
        } else if (what == QLatin1String("withdraw")) {
            QVERIFY(h.office->store->withdraw(n));
        } else if (what == QLatin1String("requeue")) {  // job n queued afresh for the device named
            const auto device = h.office->store->deviceId(p.value(2));
            QVERIFY(device);
            QVERIFY(h.office->store->queueJob(n, *device) > 0);
        } else if (what == QLatin1String("breakkeep")) {
            // The job database refuses to keep any job for another name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("break"));
            {
                db.setDatabaseName(QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalDB::FileName)));
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_keep BEFORE DELETE ON work_lists_owner "
                                              "BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
                db = QSqlDatabase();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("break"));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + s));
        }
    }

    // VAN-01 on the stand-in, on Home as a mobile device, with its first
    // download done.
    static void startAsVan(ScreenHarness &h, QString *lastSaid)
    {
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 1));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));
        step(h, QStringLiteral("download"), lastSaid);
    }

    // The settings file refuses (or takes again) every save, as a full
    // disk would.
    static bool refuseSettingsSaves(const QString &settings, bool refuse)
    {
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
            db.setDatabaseName(settings);
            done = db.open()
                   && QSqlQuery(db).exec(refuse ? QStringLiteral("CREATE TRIGGER refuse_save BEFORE UPDATE ON new_config "
                                                                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                                : QStringLiteral("DROP TRIGGER refuse_save"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
        return done;
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // VAN-01 (queue 101 DEL, 102 COL, 103 CHG), COUNTER-01 (104 DEL, 105
    // COL) and VAN-02 (none) are the office's devices. Every row starts on
    // VAN-01 with its three jobs downloaded.
    void everyJobStaysWithItsName_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("said");      // the settings screen's last words contain it
        QTest::addColumn<QString>("name");      // stored at the end
        QTest::addColumn<QString>("jobs");      // where every job is on the device
        QTest::addColumn<QString>("office");    // under which name each sent job came
        QTest::addColumn<QString>("returns");   // under which name each return was reported

        const QString vanJobs = QStringLiteral("101:0 102:0 103:0");
        QTest::newRow("rename while a download runs")
            << "hold:getSigcapQueueIdsForDevice startdownload to:COUNTER-01 fire:60000"
            << "cannot be changed while a download is under way" << "VAN-01" << vanJobs << "" << "";
        QTest::newRow("rename while a send runs")
            << "park:101 hold:syncHireMovement startsend to:COUNTER-01 fire:20000"
            << "cannot be changed while a send is under way" << "VAN-01" << "101:1 102:0 103:0" << "" << "";
        QTest::newRow("rename while a sync run runs")
            << "park:101 hold:syncHireMovement startsync to:COUNTER-01 fire:20000"
            << "cannot be changed while a sync run is under way" << "VAN-01" << "101:1 102:0 103:0" << "" << "";
        QTest::newRow("rename while a returns report runs")
            << "park:102 send hold:physicalReturns startreport to:COUNTER-01 fire:300000"
            << "cannot be changed while a returns report is under way" << "VAN-01" << "101:0 102:3 103:0" << "102:VAN-01" << "";
        QTest::newRow("a set-aside job offered again under a new entry")
            << "to:VAN-02 withdraw:101 requeue:1:VAN-02 download"
            << "3 jobs of VAN-01 set aside until VAN-01 is verified again." << "VAN-02"
            << "102:10@VAN-01 103:10@VAN-01 106:0" << "" << "";
        QTest::newRow("an entry the office withdraws")
            << "to:VAN-02 withdraw:102 to:VAN-01 download" << "3 jobs of VAN-01 back on its lists." << "VAN-01"
            << "101:0 103:0" << "" << "";
        QTest::newRow("returns of the old name")
            << "park:102 send to:VAN-02 report to:VAN-01 report" << "3 jobs of VAN-01 back on its lists." << "VAN-01"
            << "101:0 102:4 103:0" << "102:VAN-01" << "102:VAN-01";
        QTest::newRow("a counter collection, single")
            << "to:COUNTER-01 download countersend:105" << "3 jobs of VAN-01 set aside until VAN-01 is verified again."
            << "COUNTER-01" << "101:10@VAN-01 102:10@VAN-01 103:10@VAN-01 104:0 105:4" << "105:COUNTER-01" << "";
        QTest::newRow("a counter collection, batch")
            << "to:COUNTER-01 download park:105 send to:VAN-01 report" << "3 jobs of VAN-01 back on its lists." << "VAN-01"
            << "101:0 102:0 103:0 104:10@COUNTER-01 105:4@COUNTER-01" << "105:COUNTER-01" << "";
        QTest::newRow("a refused parked job")
            << "park:102 refuse to:COUNTER-01 accept nosend to:VAN-01 send"
            << "3 jobs of VAN-01 back on its lists." << "VAN-01" << "101:0 102:3 103:0" << "102:VAN-01" << "";
        QTest::newRow("a refused parked job, kept for its name")
            << "park:102 refuse to:COUNTER-01 accept nosend"
            << "1 job signed as VAN-01 kept until VAN-01 is verified again." << "COUNTER-01"
            << "101:10@VAN-01 102:1@VAN-01 103:10@VAN-01" << "" << "";
        // The office gives a job kept for VAN-01 to VAN-02 under a new
        // entry: VAN-02 holds it as its own, beside VAN-01's copy.
        QTest::newRow("a refused parked job offered to the new name")
            << "park:102 refuse to:VAN-02 accept requeue:2:VAN-02 download"
            << "1 job signed as VAN-01 kept until VAN-01 is verified again." << "VAN-02"
            << "101:10@VAN-01 102:1@VAN-01 103:10@VAN-01 106:0" << "" << "";
        QTest::newRow("a return offered to the new name")
            << "park:102 send to:VAN-02 requeue:2:VAN-02 download"
            << "1 return of VAN-01 kept until VAN-01 is verified again." << "VAN-02"
            << "101:10@VAN-01 102:3@VAN-01 103:10@VAN-01 106:0" << "102:VAN-01" << "";
        QTest::newRow("a signing waiting, asked")
            << "sign:101 question:COUNTER-01"
            << "1 job signed as VAN-01 will be sent first; any the office refuses will be kept for VAN-01. "
               "2 jobs not yet signed will be kept for VAN-01. Change to COUNTER-01?"
            << "VAN-01" << "101:1 102:0 103:0" << "" << "";  // Home parks it once back
        QTest::newRow("a signing waiting, sent first")
            << "sign:101 to:COUNTER-01" << "2 jobs of VAN-01 set aside until VAN-01 is verified again." << "COUNTER-01"
            << "101:4@VAN-01 102:10@VAN-01 103:10@VAN-01" << "101:VAN-01" << "";
        QTest::newRow("a signing waiting, refused")
            << "sign:101 refuse to:COUNTER-01 accept nosend"
            << "1 job signed as VAN-01 kept until VAN-01 is verified again." << "COUNTER-01"
            << "101:1@VAN-01 102:10@VAN-01 103:10@VAN-01" << "" << "";
        QTest::newRow("a failed set-aside")
            << "breakkeep to:COUNTER-01" << "could not be kept for it" << "VAN-01" << vanJobs << "" << "";
        QTest::newRow("VAN-01, COUNTER-01, VAN-02, VAN-01")
            << "to:COUNTER-01 download to:VAN-02 download to:VAN-01 download"
            << "3 jobs of VAN-01 back on its lists." << "VAN-01" << "101:0 102:0 103:0 104:10@COUNTER-01 105:10@COUNTER-01" << "" << "";
    }
    void everyJobStaysWithItsName()
    {
        QFETCH(QString, script);
        QFETCH(QString, said);
        QFETCH(QString, name);
        QFETCH(QString, jobs);
        QFETCH(QString, office);
        QFETCH(QString, returns);

        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(whereJobsAre(h), QStringLiteral("101:0 102:0 103:0"));

        for (const QString &s : script.split(u' ', Qt::SkipEmptyParts)) {
            step(h, s, &lastSaid);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("at step ") + s + QStringLiteral(" with ") + info(h)));
        }
        QVERIFY2(lastSaid.contains(said), qPrintable(lastSaid));
        QCOMPARE(stored(h), name);
        QCOMPARE(whereJobsAre(h), jobs);
        QCOMPARE(received(h), office);
        QCOMPARE(returned(h), returns);
    }

    // A change of server is a change of owner: it waits for the session's
    // work, and the jobs held for the office stored (parked, signing, to
    // return, kept) are sent to it first or kept for it, never sent to or
    // moved by the other. The second office holds the very same queue
    // entries and jobs as the first.
    void serverChangeKeepsJobsWithTheirOffice_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("said");     // the settings screen's last words contain it
        QTest::addColumn<QString>("server");   // A or B, stored at the end
        QTest::addColumn<QString>("jobs");     // where every job is; "/B" marks one kept for office B
        QTest::addColumn<QString>("officeA");  // what office A received, under which name
        QTest::addColumn<QString>("officeB");

        QTest::newRow("while a download runs")
            << "hold:getSigcapQueueIdsForDevice startdownload server:B fire:60000"
            << "The server cannot be changed while a download is under way" << "A" << "101:0 102:0 103:0" << "" << "";
        QTest::newRow("while a send runs")
            << "park:101 hold:syncHireMovement startsend server:B fire:20000"
            << "The server cannot be changed while a send is under way" << "A" << "101:1 102:0 103:0" << "" << "";
        QTest::newRow("while a sync run runs")
            << "park:101 hold:syncHireMovement startsync server:B fire:20000"
            << "The server cannot be changed while a sync run is under way" << "A" << "101:1 102:0 103:0" << "" << "";
        QTest::newRow("while a returns report runs")
            << "park:102 send hold:physicalReturns startreport server:B fire:300000"
            << "The server cannot be changed while a returns report is under way" << "A" << "101:0 102:3 103:0"
            << "102:VAN-01" << "";
        // Office B gives the same entries to VAN-01: they are B's jobs, and
        // A's copies stay A's, neither restored nor replaced by B's answer.
        QTest::newRow("jobs held: the parked one goes to its office first")
            << "park:102 server:B download" << "Connection Successful" << "B"
            << "101:10@VAN-01 101:0 102:3@VAN-01 102:0 103:10@VAN-01 103:0" << "102:VAN-01" << "";
        QTest::newRow("a refused parked job, kept for its office")
            << "park:102 refuse server:B accept nosend" << "1 job signed as VAN-01 at 127.0.0.1:" << "B"
            << "101:10@VAN-01 102:1@VAN-01 103:10@VAN-01" << "" << "";
        QTest::newRow("back to the office: its jobs are back")
            << "park:102 refuse server:B accept download server:A send" << "3 jobs of VAN-01 at 127.0.0.1:" << "A"
            << "101:0 101:10@VAN-01/B 102:3 102:10@VAN-01/B 103:0 103:10@VAN-01/B" << "102:VAN-01" << "";
        QTest::newRow("a return of the old office")
            << "park:102 send server:B nosend server:A report" << "back on its lists." << "A"
            << "101:0 102:4 103:0" << "102:VAN-01" << "";
    }
    void serverChangeKeepsJobsWithTheirOffice()
    {
        QFETCH(QString, script);
        QFETCH(QString, said);
        QFETCH(QString, server);
        QFETCH(QString, jobs);
        QFETCH(QString, officeA);
        QFETCH(QString, officeB);

        OfficeFixture second;
        QVERIFY(second.ok());
        s_officeB = &second;
        const auto forget = qScopeGuard([] { s_officeB = nullptr; });
        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        for (const QString &s : script.split(u' ', Qt::SkipEmptyParts)) {
            step(h, s, &lastSaid);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("at step ") + s + QStringLiteral(" with ") + info(h)));
        }
        QVERIFY2(lastSaid.contains(said), qPrintable(lastSaid));
        QCOMPARE(storedPort(h), QString::number((server == QLatin1String("B") ? second : *h.office).server->serverPorts().value(0)));
        QCOMPARE(whereJobsAre(h), jobs);
        QCOMPARE(received(h), officeA);
        QCOMPARE(receivedBy(second), officeB);
    }

    // The app ends between storing the new name and committing the keeping
    // of the jobs: the files are as the disk holds them at that moment. At
    // the next start every job is on its owner's lists.
    void killInsideARename_data()
    {
        QTest::addColumn<QString>("script");  // before the change to COUNTER-01
        QTest::addColumn<QString>("jobs");    // where every job is after the restart
        QTest::newRow("jobs to do") << "" << "101:10@VAN-01 102:10@VAN-01 103:10@VAN-01";
        QTest::newRow("a refused parked job") << "park:102 refuse" << "101:10@VAN-01 102:1@VAN-01 103:10@VAN-01";
        QTest::newRow("a return") << "park:102 send" << "101:10@VAN-01 102:3@VAN-01 103:10@VAN-01";
    }
    void killInsideARename()
    {
        QFETCH(QString, script);
        QFETCH(QString, jobs);
        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        for (const QString &s : script.split(u' ', Qt::SkipEmptyParts))
            step(h, s, &lastSaid);

        // What the disk holds when the app is killed inside the commit: the
        // settings database saved, the job database's transaction not.
        QTemporaryDir snapshot;
        QVERIFY(snapshot.isValid());
        const QDir data(h.dataDirectory());
        bool copied = false;
        components::DeviceChange::setCommittingHook([&] {
            // The shared-memory index is no file content: a start rebuilds it.
            for (const QString &f : data.entryList(QDir::Files))
                if (!f.endsWith(QLatin1String("-shm")))
                    QFile::copy(data.filePath(f), QDir(snapshot.path()).filePath(f));
            copied = true;
        });
        const auto unhook = qScopeGuard([] { components::DeviceChange::setCommittingHook({}); });
        QVERIFY(h.askDeviceChange(QStringLiteral("COUNTER-01")));
        h.settle();
        if (h.messageBox())
            QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(h.waitFor([&] { return copied; }, 30000));
        QCOMPARE(components::LocalConfigDB(snapshot.path()).deviceName(), QStringLiteral("COUNTER-01"));

        h.application.reset();
        h.session.reset();
        components::Tracking::reset();
        for (const QString &f : data.entryList(QDir::Files))
            QVERIFY(QFile::remove(data.filePath(f)));
        for (const QString &f : QDir(snapshot.path()).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(snapshot.path()).filePath(f), data.filePath(f)));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::COUNTER; }));
        QCOMPARE(h.session->storedDeviceName(), QStringLiteral("COUNTER-01"));
        QCOMPARE(whereJobsAre(h), jobs);
        // COUNTER-01's lists are empty: nothing of VAN-01 goes out under it.
        QCOMPARE(h.session->localDB()->tosyncCount(), 0);
        QCOMPARE(h.session->localDB()->todoCount(), 0);
        QCOMPARE(h.session->localDB()->toreturnCount(), 0);
        // VAN-01 verified again: its jobs are back on its lists.
        QVERIFY(change(h, QStringLiteral("VAN-01"), &lastSaid));
        QVERIFY2(lastSaid.contains(QLatin1String("3 jobs of VAN-01 back on its lists.")), qPrintable(lastSaid));
    }

    // The job database fails after the new name was stored, and the old
    // name cannot be stored again: the screen says the new name is in
    // force, and back on Home the old name's jobs are kept for it.
    void failedPutBackIsSaid()
    {
        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        const QString settings = QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalConfigDB::FileName));
        const auto refuseSettings = [&](bool refuse) { QVERIFY(refuseSettingsSaves(settings, refuse)); };
        components::DeviceChange::setCommittingHook([&] {
            refuseSettings(true);
            throw std::runtime_error("disk I/O error");
        });
        const auto unhook = qScopeGuard([] { components::DeviceChange::setCommittingHook({}); });
        QVERIFY(h.askDeviceChange(QStringLiteral("COUNTER-01")));
        h.settle();
        if (h.messageBox())
            QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(h.waitFor([&] { return info(h).contains(QLatin1String("stored")); }, 30000));
        QVERIFY2(info(h).contains(QLatin1String("COUNTER-01 is stored now, but the jobs of VAN-01 could not be kept for it (disk I/O error)")),
                 qPrintable(info(h)));
        QVERIFY(!info(h).contains(QLatin1String("could not be saved")));
        QCOMPARE(stored(h), QStringLiteral("COUNTER-01"));
        components::DeviceChange::setCommittingHook({});
        refuseSettings(false);

        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitFor([&] { return !h.navigator()->hasPendingChanges() && h.vs().runMode() == components::RunMode::COUNTER; }));
        QCOMPARE(whereJobsAre(h), QStringLiteral("101:10@VAN-01 102:10@VAN-01 103:10@VAN-01"));
        QCOMPARE(h.session->localDB()->todoCount(), 0);
    }

    // A rename to VAN-02 finished later than its commit, at the next start
    // (the app ended inside the commit) or on the way back to Home (the old
    // name could not be stored again): Home says where the jobs went, and
    // the GPS points taken before keep VAN-01's id as the commit keeps them.
    void settledChangeIsSaidOnHome_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("at the next start") << true;
        QTest::newRow("on the way back to Home") << false;
    }
    void settledChangeIsSaidOnHome()
    {
        QFETCH(bool, killed);
        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        h.session->localDB()->track_location(51.5, -0.1);
        const QDir data(h.dataDirectory());
        QTemporaryDir snapshot;
        QVERIFY(snapshot.isValid());
        const QString settings = data.filePath(QString::fromLatin1(components::LocalConfigDB::FileName));
        const auto refuseSettings = [&](bool refuse) { QVERIFY(refuseSettingsSaves(settings, refuse)); };
        bool hooked = false;
        components::DeviceChange::setCommittingHook([&] {
            hooked = true;
            if (killed) {
                for (const QString &f : data.entryList(QDir::Files))
                    if (!f.endsWith(QLatin1String("-shm")))
                        QFile::copy(data.filePath(f), QDir(snapshot.path()).filePath(f));
                return;
            }
            refuseSettings(true);
            throw std::runtime_error("disk I/O error");
        });
        const auto unhook = qScopeGuard([] { components::DeviceChange::setCommittingHook({}); });
        QVERIFY(h.askDeviceChange(QStringLiteral("VAN-02")));
        h.settle();
        if (h.messageBox())
            QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(h.waitFor([&] { return hooked && !h.find<QWidget>(QStringLiteral("progress"))->isVisible(); }, 30000));
        components::DeviceChange::setCommittingHook({});
        if (killed) {
            h.application.reset();
            h.session.reset();
            components::Tracking::reset();
            for (const QString &f : data.entryList(QDir::Files))
                QVERIFY(QFile::remove(data.filePath(f)));
            for (const QString &f : QDir(snapshot.path()).entryList(QDir::Files))
                QVERIFY(QFile::copy(QDir(snapshot.path()).filePath(f), data.filePath(f)));
            h.start();
        } else {
            refuseSettings(false);
            QVERIFY(h.click(QStringLiteral("btnBack")));
        }
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(stored(h), QStringLiteral("VAN-02"));
        QVERIFY(h.waitFor([&] { return info(h).contains(QLatin1String("3 jobs of VAN-01 set aside until VAN-01 is verified again.")); }));
        QCOMPARE(whereJobsAre(h), QStringLiteral("101:10@VAN-01 102:10@VAN-01 103:10@VAN-01"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("points"));
        QString ids;
        {
            db.setDatabaseName(data.filePath(QString::fromLatin1(components::LocalDB::FileName)));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT group_concat(d.device_id) FROM tracking t JOIN tracking_device d ON d.tracking_id = t.id")));
            QVERIFY(q.next());
            ids = q.value(0).toString();
            db = QSqlDatabase();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("points"));
        QCOMPARE(ids, QStringLiteral("1"));
    }

    // The office answers 2 s late (the check of the name, the ping of the
    // other office, or the signed job sent first), and meanwhile the driver
    // edits the field the question named, or empties it. The change is the
    // one asked: the name or office asked for is stored with the lists, the
    // fields show what is stored, and work goes on under it.
    void lateAnswerChangesWhatWasAsked_data()
    {
        QTest::addColumn<QString>("script");  // before the change
        QTest::addColumn<QString>("ask");     // "name" (VAN-02) or "server" (office B)
        QTest::addColumn<QString>("late");    // the call answered late
        QTest::addColumn<QString>("edit");    // the field while it is out; "A": office A's port
        QTest::addColumn<QString>("said");    // the screen's words; %A: office A's port
        QTest::addColumn<QString>("jobs");    // where every job is after a download
        QTest::addColumn<QString>("officeA"); // what office A received, under which name

        const QString renamed = QStringLiteral("Device authorised as a mobile device\n");
        const QString moved = QStringLiteral("Connection Successful\n");
        QTest::newRow("Verify, the name edited") << "" << "name" << "verifyDeviceName" << "VAN-03"
            << renamed + "3 jobs of VAN-01 set aside until VAN-01 is verified again."
            << "101:10@VAN-01 102:10@VAN-01 103:10@VAN-01 106:0" << "";
        QTest::newRow("Verify, the name emptied") << "" << "name" << "verifyDeviceName" << ""
            << renamed + "3 jobs of VAN-01 set aside until VAN-01 is verified again."
            << "101:10@VAN-01 102:10@VAN-01 103:10@VAN-01 106:0" << "";
        QTest::newRow("Ping, the port edited") << "" << "server" << "ping" << "A"
            << moved + "3 jobs of VAN-01 at 127.0.0.1:%A set aside until VAN-01 at 127.0.0.1:%A is verified again."
            << "101:10@VAN-01 101:0 102:10@VAN-01 102:0 103:10@VAN-01 103:0" << "";
        QTest::newRow("Ping, the port emptied") << "" << "server" << "ping" << ""
            << moved + "3 jobs of VAN-01 at 127.0.0.1:%A set aside until VAN-01 at 127.0.0.1:%A is verified again."
            << "101:10@VAN-01 101:0 102:10@VAN-01 102:0 103:10@VAN-01 103:0" << "";
        QTest::newRow("Verify, the name edited while a signed job goes first")
            << "park:102" << "name" << "syncHireMovement" << "VAN-03"
            << renamed + "The signed jobs of VAN-01 sent first: Document Synchronized\n"
                         "2 jobs of VAN-01 set aside until VAN-01 is verified again.\n"
                         "1 return of VAN-01 kept until VAN-01 is verified again."
            << "101:10@VAN-01 102:3@VAN-01 103:10@VAN-01 106:0" << "102:VAN-01";
        QTest::newRow("Ping, the port emptied while a signed job goes first")
            << "park:102" << "server" << "syncHireMovement" << ""
            << moved + "The signed jobs of VAN-01 sent first: Document Synchronized\n"
                       "2 jobs of VAN-01 at 127.0.0.1:%A set aside until VAN-01 at 127.0.0.1:%A is verified again.\n"
                       "1 return of VAN-01 at 127.0.0.1:%A kept until VAN-01 at 127.0.0.1:%A is verified again."
            << "101:10@VAN-01 101:0 102:3@VAN-01 102:0 103:10@VAN-01 103:0" << "102:VAN-01";
    }
    void lateAnswerChangesWhatWasAsked()
    {
        QFETCH(QString, script);
        QFETCH(QString, ask);
        QFETCH(QString, late);
        QFETCH(QString, edit);
        QFETCH(QString, said);
        QFETCH(QString, jobs);
        QFETCH(QString, officeA);

        OfficeFixture second;
        QVERIFY(second.ok());
        s_officeB = &second;
        const auto forget = qScopeGuard([] { s_officeB = nullptr; });
        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        for (const QString &s : script.split(u' ', Qt::SkipEmptyParts))
            step(h, s, &lastSaid);
        const QString portA = QString::number(h.officePort());
        const QString portB = QString::number(second.server->serverPorts().value(0));
        const bool renaming = ask == QLatin1String("name");
        const QString field = renaming ? QStringLiteral("txtDevice") : QStringLiteral("txtPort");

        if (renaming) {
            QVERIFY(h.askDeviceChange(QStringLiteral("VAN-02")));
        } else {
            h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
            QVERIFY(h.waitForView(QStringLiteral("Config")));
            QVERIFY(h.type(QStringLiteral("txtPort"), portB));
            QVERIFY(h.click(QStringLiteral("btnPing")));
        }
        h.settle();
        QVERIFY(h.messageBox());
        QVERIFY(h.messageBox()->message().endsWith(renaming ? QStringLiteral("Change to VAN-02?")
                                                            : QStringLiteral("Change the server to 127.0.0.1:") + portB + u'?'));
        // The ping goes to the office asked for; the rest to the one stored.
        (late == QLatin1String("ping") ? second : *h.office).control().set(late, Behaviour::delay(2000).once());
        QVERIFY(h.answerBox(QStringLiteral("Yes")));
        QVERIFY(h.type(field, edit == QLatin1String("A") ? portA : edit));
        // Edited while the answer is out: nothing is stored yet.
        QVERIFY(h.find<QWidget>(QStringLiteral("progress"))->isVisible());
        QCOMPARE(stored(h), QStringLiteral("VAN-01"));
        QCOMPARE(storedPort(h), portA);
        QVERIFY(h.waitFor([&] { return !h.find<QWidget>(QStringLiteral("progress"))->isVisible(); }, 30000));

        QCOMPARE(stored(h), renaming ? QStringLiteral("VAN-02") : QStringLiteral("VAN-01"));
        QCOMPARE(storedPort(h), renaming ? portA : portB);
        QCOMPARE(info(h), QString(said).replace(QLatin1String("%A"), portA));
        QCOMPARE(h.text(QStringLiteral("txtDevice")), stored(h));
        QCOMPARE(h.text(QStringLiteral("txtPort")), storedPort(h));
        QCOMPARE(h.session->ownerRefusal(), QString());

        // Home checks the name at the office stored; then work runs for it.
        OfficeFixture &now = renaming ? *h.office : second;
        const int checks = now.server->callCount(QStringLiteral("verifyDeviceName"));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitFor([&] {
            return !h.navigator()->hasPendingChanges() && h.activeName() == QLatin1String("WrenfoldHome")
                && now.server->callCount(QStringLiteral("verifyDeviceName")) > checks
                && components::LocalConfigDB(h.dataDirectory()).deviceId() != 0 && idle(h);
        }));
        QCOMPARE(h.session->ownerRefusal(), QString());
        if (renaming)
            step(h, QStringLiteral("requeue:4:VAN-02"), &lastSaid);  // a job of COUNTER-01's, given to VAN-02
        step(h, QStringLiteral("download"), &lastSaid);
        QCOMPARE(whereJobsAre(h), jobs);
        QCOMPARE(received(h), officeA);
        QCOMPARE(receivedBy(second), QString());
    }

    // Clear Database waits for the session's work as a change of name
    // does, and its question counts the jobs kept for other names, which
    // go with the rest.
    void clearDatabaseWaitsAndCounts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("said");  // the screen's words, or the question's
        QTest::newRow("a download runs") << "hold:getSigcapQueueIdsForDevice startdownload"
                                         << "The job database cannot be cleared while a download is under way";
        QTest::newRow("a send runs") << "park:101 hold:syncHireMovement startsend"
                                     << "The job database cannot be cleared while a send is under way";
        QTest::newRow("a sync run runs") << "park:101 hold:syncHireMovement startsync"
                                         << "The job database cannot be cleared while a sync run is under way";
        QTest::newRow("a returns report runs") << "park:102 send hold:physicalReturns startreport"
                                               << "The job database cannot be cleared while a returns report is under way";
        QTest::newRow("a signing waiting") << "sign:101" << "1 signed job not yet sent and 0 returns would be lost.";
        QTest::newRow("jobs kept for another name")
            << "park:102 send to:COUNTER-01 download"
            << "0 signed jobs not yet sent, 0 returns and 3 jobs kept for other device names would be lost.";
    }
    void clearDatabaseWaitsAndCounts()
    {
        QFETCH(QString, script);
        QFETCH(QString, said);
        ScreenHarness h;
        QString lastSaid;
        startAsVan(h, &lastSaid);
        if (QTest::currentTestFailed())
            return;
        for (const QString &s : script.split(u' ', Qt::SkipEmptyParts))
            step(h, s, &lastSaid);
        const QString before = whereJobsAre(h);

        h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        QVERIFY(h.click(QStringLiteral("btnInitDB")));
        h.settle();
        const bool refused = idle(h) == false;
        if (refused) {
            QVERIFY(!h.messageBox());
            QVERIFY2(info(h).contains(said), qPrintable(info(h)));
            QCOMPARE(h.office->server->callCount(QStringLiteral("verifyCanClearDatabase")), 0);
        } else {
            QVERIFY(h.messageBox());
            QVERIFY2(h.messageBox()->message().contains(said), qPrintable(h.messageBox()->message()));
            QVERIFY(h.answerBox(QStringLiteral("No")));
        }
        QCOMPARE(whereJobsAre(h), before);
    }
};

QTEST_MAIN(TestDeviceChange)
#include "tst_devicechange.moc"
