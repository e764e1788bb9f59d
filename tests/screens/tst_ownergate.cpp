// One owner is in force at a time: the lists'. Against two stand-in
// offices that hold the same devices and jobs:
// - a change of name or office whose commit and put-back failed, on a disk
//   that stays full at Home: no work that talks to an office starts, and the
//   screen that would start it says why; once the disk has room, the next
//   return to Home finishes the change and the work runs for the new owner;
// - a download that starts with no device id at the office stored asks the
//   office who the device is first, and asks nothing as device 0;
// - the office's permission to clear the job database counts only for the
//   owner it was asked for.

#include "support/ScreenHarness.h"
#include "support/StorageFaults.h"

#include "Control.h"
#include "components/CounterQueue.h"
#include "components/DeviceChange.h"
#include "components/FacadeServerPort.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/RunMode.h"
#include "components/SyncRun.h"
#include "components/JobSender.h"
#include "components/Session.h"
#include "components/Tracking.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "views/Screens.h"
#include "views/SignaturePad.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

using namespace Qt::StringLiterals;
using backoffice::Behaviour;

// The session's calls, written down as they go out, then sent on the
// session's own connection: which office (by the port stored), the
// operation, and the device it names.
class RecordingPort : public components::ServerPort {
public:
    ScreenHarness *h = nullptr;
    std::function<QString(const QString &office, qint32 id)> nameAt;
    std::function<QString()> storedOffice;
    QStringList calls;
    bool recording = false;

    void send(const QString &operation, const QList<amf::Value> &arguments, QObject *context, ResultFn onResult,
              FaultFn onFault) override
    {
        if (recording && operation != QLatin1String("ping") && operation != QLatin1String("getDocForSigcapQueueId")) {
            const QString office = storedOffice();
            QString device;
            if (operation == QLatin1String("verifyDeviceName"))
                device = arguments.value(0).toString();
            else if (operation == QLatin1String("getJobsWhichHaveBeenReAssigned")
                     || operation == QLatin1String("getSigcapQueueIdsForDevice"))
                device = nameAt(office, qint32(arguments.value(0).toNumber()));
            else if (operation == QLatin1String("pickDocuments"))
                device = nameAt(office, qint32(arguments.value(1).toNumber()));
            else if (operation == QLatin1String("logAuditMobileDevice"))
                if (auto list = arguments.value(0).objectAs<amf::ArrayCollection>(); list && list->length() > 0)
                    if (auto entry = list->source()->dense.value(0).objectAs<valueObjects::AuditMobileDeviceVO>())
                        device = nameAt(office, entry->deviceId());
            calls << office + u' ' + operation + (device.isEmpty() ? QString() : u':' + device);
        }
        if (!m_port || m_port->facade() != h->session->facade())
            m_port = std::make_shared<components::FacadeServerPort>(h->session->facade());
        m_port->send(operation, arguments, context, std::move(onResult), std::move(onFault));
    }

private:
    std::shared_ptr<components::FacadeServerPort> m_port;
};

class TestOwnerGate : public QObject {
    Q_OBJECT

    struct Day {
        OfficeFixture b;
        ScreenHarness h;
        std::optional<storagefaults::FullDisk> full;
        // Where each office's call log stood when the change was made.
        qsizetype fromA = 0;
        qsizetype fromB = 0;

        OfficeFixture &office(const QString &which) { return which == QLatin1String("B") ? b : *h.office; }
        QString port(const QString &which) { return QString::number(office(which).server->serverPorts().value(0)); }
    };

    static QString info(ScreenHarness &h)
    {
        auto *l = h.find<QLabel>(u"lblInfo"_s);
        return l ? l->text() : QString();
    }

    // The work calls an office received since `from`, in order, with the
    // jobs it was sent and the GPS points it holds.
    static QString received(OfficeFixture &office, qsizetype from)
    {
        static const QStringList work{u"getBatch_id"_s, u"getJobsWhichHaveBeenReAssigned"_s, u"getSigcapQueueIdsForDevice"_s,
                                      u"pickDocuments"_s, u"syncHireMovement"_s, u"physicalReturns"_s,
                                      u"synchronize_tracking_event"_s, u"verifyCanClearDatabase"_s};
        QStringList out;
        const QStringList &log = office.server->callLog();
        for (qsizetype i = from; i < log.size(); ++i)
            if (work.contains(log.at(i)))
                out << log.at(i);
        QSqlQuery q(office.store->database());
        q.exec(u"SELECT queue_id, device_name FROM received_jobs ORDER BY queue_id"_s);
        while (q.next())
            out << u"job "_s + q.value(0).toString() + u':' + q.value(1).toString();
        q.exec(u"SELECT count(*) FROM tracking_points"_s);
        if (q.next() && q.value(0).toInt() > 0)
            out << u"points:"_s + q.value(0).toString();
        q.exec(u"SELECT count(*) FROM returns_items"_s);
        if (q.next() && q.value(0).toInt() > 0)
            out << u"returns:"_s + q.value(0).toString();
        return out.join(u' ');
    }

    static bool settingsIdle(ScreenHarness &h)
    {
        return h.waitFor([&] { return !h.find<QWidget>(u"progress"_s)->isVisible() && !info(h).startsWith(u"Sending"_s); }, 30000);
    }

    static bool refuseSettingsSaves(const QString &settings, bool refuse)
    {
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"refuse"_s);
            db.setDatabaseName(settings);
            done = db.open()
                   && QSqlQuery(db).exec(refuse ? u"CREATE TRIGGER refuse_save BEFORE UPDATE ON new_config "
                                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s
                                                : u"DROP TRIGGER refuse_save"_s);
            db.close();
        }
        QSqlDatabase::removeDatabase(u"refuse"_s);
        return done;
    }

    static void openSettings(Day &d)
    {
        d.h.navigator()->pushView(views::configScreen(*d.h.session), views::viewStateData(d.h.session->viewState()));
        QVERIFY(d.h.waitForView(u"Config"_s));
    }

    // Settings' Back, or the list's, to Home, with Home's check answered.
    static void backHome(Day &d)
    {
        ScreenHarness &h = d.h;
        if (h.activeName() == QLatin1String("Config"))
            QVERIFY(h.click(u"btnBack"_s));
        else
            h.navigator()->popView();
        QVERIFY(h.waitFor([&] { return !h.navigator()->hasPendingChanges() && h.activeName() != QLatin1String("Config"); }));
        h.settle(200);
    }

    // The app at office A as `device`, its jobs downloaded there: 102 sent
    // and to return, 101 signed and refused by A (parked), two GPS points.
    static void startAtA(Day &d, const QString &device)
    {
        ScreenHarness &h = d.h;
        QVERIFY(d.b.ok());
        QVERIFY(h.useOffice());
        for (OfficeFixture *o : {h.office.get(), &d.b}) {
            QSqlQuery q(o->store->database());
            QVERIFY(q.exec(u"CREATE TEMP TABLE c AS SELECT * FROM devices WHERE device_name = 'COUNTER-01'"_s));
            QVERIFY(q.exec(u"UPDATE c SET id = 40, device_name = 'COUNTER-02'"_s));
            QVERIFY(q.exec(u"INSERT INTO devices SELECT * FROM c"_s));
            QVERIFY(q.exec(u"DROP TABLE c"_s));
        }
        const bool counter = device.startsWith(QLatin1String("COUNTER"));
        const auto id = h.office->store->deviceId(device);
        QVERIFY(id);
        QVERIFY(h.storeDevice(device, counter ? 0 : 1, *id, 1));
        QVERIFY(h.storeSettings({{u"mobile.tracking"_s, u"true"_s},
                                 {u"mobile.tracking.syncintervalseconds"_s, u"60"_s},
                                 {u"mobile.tracking.refreshintervalseconds"_s, u"1000000"_s}}));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == (counter ? components::RunMode::COUNTER : components::RunMode::MOBILE); }));
        QVERIFY(h.waitForView(counter ? u"ToDoList"_s : u"WrenfoldHome"_s));
        const auto active = [] { return true; };
        QVERIFY(h.session->startDownload(active));
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        const auto db = h.session->localDB();
        const auto list = db->toDoList();
        QCOMPARE(list->length(), counter ? 2 : 3);
        QHash<int, qint32> ids;
        for (const amf::Value &v : list->source()->dense)
            if (auto item = v.objectAs<components::JobListItem>())
                ids[item->workdoc->queueId()] = item->workid;
        const int collection = counter ? 105 : 102;
        const int delivery = counter ? 104 : 101;
        auto &sender = h.session->work<components::JobSender>();
        db->updateSignature(ids[collection], QByteArray("\x89PNG signed", 11), 1.7e12, u"51.5"_s, u"-0.1"_s);
        QVERIFY(db->parkDocument(ids[collection]));
        QVERIFY(sender.sendParked(device, active));
        QVERIFY(h.waitFor([&] { return !sender.busy(); }, 30000));
        h.office->control().set(u"syncHireMovement"_s, Behaviour::answerWith(amf::Value(false)));
        db->updateSignature(ids[delivery], QByteArray("\x89PNG signed", 11), 1.7e12, u"51.5"_s, u"-0.1"_s);
        QVERIFY(db->parkDocument(ids[delivery]));
        db->track_location(51.5, -0.1);
        db->track_location(51.6, -0.1);
    }

    // The change, asked on Settings and answered Yes: the signed job goes
    // first (A refuses it), the identity is saved, then the job database's
    // commit fails and so does the put-back. The disk stays full.
    static void halfMadeChange(Day &d, const QString &change, const QString &to)
    {
        ScreenHarness &h = d.h;
        const QString settings = QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalConfigDB::FileName));
        components::DeviceChange::setCommittingHook([settings] {
            QVERIFY(refuseSettingsSaves(settings, true));
            throw std::runtime_error("disk full");
        });
        const auto unhook = qScopeGuard([] { components::DeviceChange::setCommittingHook({}); });
        openSettings(d);
        d.fromA = h.office->server->callLog().size();
        d.fromB = d.b.server->callLog().size();
        if (change == QLatin1String("server")) {
            QVERIFY(h.type(u"txtPort"_s, d.port(u"B"_s)));
            QVERIFY(h.click(u"btnPing"_s));
        } else if (change != QLatin1String("typed")) {
            QVERIFY(h.click(u"btnPing"_s));
            QVERIFY(h.waitFor([&] { return info(h) == QLatin1String("Connection Successful"); }));
            QVERIFY(h.type(u"txtDevice"_s, to));
            QVERIFY(h.click(u"btnVerify"_s));
        }
        QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
        QVERIFY(h.answerBox(u"Yes"_s));
        QVERIFY(h.waitFor([&] { return info(h).contains(QLatin1String("could not be stored again")); }, 30000));
        QVERIFY(settingsIdle(h));
        components::DeviceChange::setCommittingHook({});
        QVERIFY(refuseSettingsSaves(settings, false));
        d.full.emplace(h.session->localDB()->filePath());
        QVERIFY(d.full->ok());
    }

    // What the driver does, and what the screen it does it on then says.
    static QString act(Day &d, const QString &what)
    {
        ScreenHarness &h = d.h;
        if (what == QLatin1String("download")) {
            if (h.activeName() != QLatin1String("ToDoList"))
                h.navigator()->pushView(views::toDoListScreen(*h.session), views::viewStateData(h.session->viewState()));
            if (!h.waitForView(u"ToDoList"_s) || !h.click(u"btnRefresh"_s))
                return u"<no Refresh>"_s;
            h.waitFor([&] { return !h.session->downloading(); }, 30000);
            h.settle(100);
            return info(h);
        }
        if (what == QLatin1String("sync all") || what == QLatin1String("sync tap")) {
            h.navigator()->pushView(views::syncListScreen(*h.session), views::viewStateData(h.session->viewState()));
            if (!h.waitForView(u"SyncList"_s))
                return u"<no Sync>"_s;
            auto *list = h.find<QListView>(u"listToDo"_s);
            if (what == QLatin1String("sync all")) {
                h.waitFor([&] { return h.enabled(u"btnSync"_s) || list->model()->rowCount() == 0; });
                if (!h.click(u"btnSync"_s))
                    return u"(nothing to sync) "_s + info(h);
            } else {
                h.waitFor([&] { return info(h) != QLatin1String("Checking Connectivity"); });
                if (list->model()->rowCount() == 0)
                    return u"(nothing to sync) "_s + info(h);
                ScreenHarness::tapRow(list, 0);
            }
            h.waitFor([&] { return !h.session->work<components::SyncRun>().busy(); }, 30000);
            h.settle(100);
            return h.activeName() == QLatin1String("SyncList") ? info(h) : u"(closed)"_s;
        }
        if (what == QLatin1String("returns")) {
            h.navigator()->pushView(views::returnsScreen(*h.session), views::viewStateData(h.session->viewState()));
            if (!h.waitForView(u"ActualReturns"_s))
                return u"<no Returns>"_s;
            h.settle(200);
            if (!h.click(u"btnOffload"_s))
                return u"(nothing to offload) "_s + info(h);
            h.waitFor([&] { return !h.session->work<components::Offload>().busy(); }, 30000);
            h.settle(100);
            return h.activeName() == QLatin1String("ActualReturns") ? info(h) : u"(closed)"_s;
        }
        if (what == QLatin1String("gps")) {
            h.fire(60000);
            h.waitFor([&] { return !components::Tracking::getInstance().syncing(); }, 30000);
            h.settle(100);
            return components::Tracking::getInstance().getLog();
        }
        if (what == QLatin1String("counter tick")) {
            if (!h.waitForView(u"ToDoList"_s))
                return u"<no queue>"_s;
            h.fire(5000);
            h.waitFor([&] { return h.session->workRunning().isEmpty(); }, 30000);
            h.settle(100);
            return info(h);
        }
        if (what == QLatin1String("rename") || what == QLatin1String("ping")) {
            openSettings(d);
            if (!h.click(u"btnPing"_s))
                return u"<no Ping>"_s;
            h.waitFor([&] { return !h.find<QWidget>(u"progress"_s)->isVisible(); });
            if (what == QLatin1String("rename")) {
                if (!h.enabled(u"btnVerify"_s))
                    return info(h);
                h.type(u"txtDevice"_s, u"VAN-01"_s);
                h.click(u"btnVerify"_s);
            } else {
                h.type(u"txtPort"_s, d.port(u"A"_s));
                h.click(u"btnPing"_s);
            }
            h.settle(100);
            if (h.messageBox())
                h.answerBox(u"Yes"_s);
            settingsIdle(h);
            return info(h);
        }
        if (what == QLatin1String("clear")) {
            openSettings(d);
            h.click(u"btnInitDB"_s);
            h.settle(100);
            if (h.messageBox())
                h.answerBox(u"Yes"_s);
            settingsIdle(h);
            h.settle(100);
            if (auto *box = h.messageBox()) {
                const QString text = box->message();
                h.answerBox(u"OK"_s);
                return text;
            }
            return info(h);
        }
        return u"<unknown action>"_s;
    }

private slots:
    void cleanup()
    {
        components::DeviceChange::setCommittingHook({});
        components::Tracking::reset();
    }

    void halfMadeChangeStopsWork_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("change");  // rename or server
        QTest::addColumn<bool>("room");       // the disk has room again before the action
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("said");     // the driver reads this (contained)
        QTest::addColumn<QString>("officeA");  // what A received since the change
        QTest::addColumn<QString>("officeB");

        // Every row: 102 went to A and is to return, 101 is signed. The
        // change sends 101 first ("syncHireMovement"), A refuses it, and it
        // stays parked for VAN-01 at A. While the change is half made
        // nothing else reaches either office; once it is finished at Home,
        // VAN-01 at A's jobs are kept for it and the work runs for the new
        // owner alone.
        const QString gate = u"The change to "_s;
        const QString first = u"syncHireMovement"_s;
        const QString took = u" job 102:VAN-01"_s;
        // What follows "|" in a comes after the job.
        struct Row {
            const char *change;
            bool room;
            const char *action;
            const char *said;
            const char *a;  // after "syncHireMovement", before " job 102:VAN-01"
            const char *b;
        };
        const Row rows[] = {
            {"rename", false, "download", "The change to VAN-02 is not finished", "", ""},
            {"rename", false, "sync all", "The change to VAN-02 is not finished", "", ""},
            {"rename", false, "sync tap", "The change to VAN-02 is not finished", "", ""},
            {"rename", false, "returns", "The change to VAN-02 is not finished", "", ""},
            {"rename", false, "gps", "The change to VAN-02 is not finished", "", ""},
            {"rename", false, "rename", "The change to VAN-02 is not finished", "", ""},
            {"rename", false, "clear", "The change to VAN-02 is not finished", "", ""},
            // VAN-02 has nothing queued at A; VAN-01's jobs are kept for it.
            {"rename", true, "download", "0 documents, 0 automatically added",
             " getBatch_id getJobsWhichHaveBeenReAssigned getSigcapQueueIdsForDevice pickDocuments", ""},
            {"rename", true, "sync all", "(nothing to sync)", "", ""},
            {"rename", true, "sync tap", "(nothing to sync)", "", ""},
            {"rename", true, "returns", "(nothing to offload)", "", ""},
            // The points VAN-01 took at A keep its id: they go to A.
            {"rename", true, "gps", "Sync Succeeded", " synchronize_tracking_event synchronize_tracking_event|points:2", ""},
            {"rename", true, "rename", "Device authorised as a mobile device", "", ""},
            // A does not let VAN-02 clear.
            {"rename", true, "clear", "Clear Local Database Failed", " verifyCanClearDatabase", ""},
            {"server", false, "download", "is not finished: the lists still hold the jobs of VAN-01 at", "", ""},
            {"server", false, "sync all", "is not finished", "", ""},
            {"server", false, "sync tap", "is not finished", "", ""},
            {"server", false, "returns", "is not finished", "", ""},
            {"server", false, "gps", "is not finished", "", ""},
            {"server", false, "ping", "is not finished", "", ""},
            {"server", false, "clear", "is not finished", "", ""},
            {"server", true, "download", "3 documents, 3 automatically added", "",
             "getBatch_id getJobsWhichHaveBeenReAssigned getSigcapQueueIdsForDevice pickDocuments"},
            {"server", true, "sync all", "(nothing to sync)", "", ""},
            {"server", true, "sync tap", "(nothing to sync)", "", ""},
            {"server", true, "returns", "(nothing to offload)", "", ""},
            // A's points wait for A.
            {"server", true, "gps", "No Data To Sync", "", ""},
            {"server", true, "ping", "Connection Successful", "", ""},
            {"server", true, "clear", "Local Database Cleared", "", "verifyCanClearDatabase"},
        };
        for (const Row &r : rows)
            QTest::addRow("%s, %s, %s", r.change, r.room ? "then room" : "disk full", r.action)
                << u"VAN-01"_s << QString::fromLatin1(r.change) << r.room << QString::fromLatin1(r.action)
                << QString::fromLatin1(r.said)
                << first + QString::fromLatin1(r.a).section(u'|', 0, 0) + took
                       + (QString::fromLatin1(r.a).contains(u'|') ? u' ' + QString::fromLatin1(r.a).section(u'|', 1) : QString())
                << QString::fromLatin1(r.b);
        // The counter's jobs: 105 went to A, 104 is signed, refused by A
        // and kept for COUNTER-01 at A once the change is finished.
        for (const char *change : {"rename", "server"})
            QTest::addRow("%s, disk full, counter tick", change)
                << u"COUNTER-01"_s << QString::fromLatin1(change) << false << u"counter tick"_s << gate
                << u"syncHireMovement job 105:COUNTER-01"_s << QString();
        const QString counterRun = u"getJobsWhichHaveBeenReAssigned getSigcapQueueIdsForDevice pickDocuments"_s;
        QTest::newRow("rename, then room, counter tick")
            << u"COUNTER-01"_s << u"rename"_s << true << u"counter tick"_s << u"0 documents, 0 automatically added"_s
            << u"syncHireMovement "_s + counterRun + u" job 105:COUNTER-01"_s << QString();
        QTest::newRow("server, then room, counter tick")
            << u"COUNTER-01"_s << u"server"_s << true << u"counter tick"_s << u"2 documents, 2 automatically added"_s
            << u"syncHireMovement job 105:COUNTER-01"_s << counterRun;
    }
    void halfMadeChangeStopsWork()
    {
        QFETCH(QString, device);
        QFETCH(QString, change);
        QFETCH(bool, room);
        QFETCH(QString, action);
        QFETCH(QString, said);
        QFETCH(QString, officeA);
        QFETCH(QString, officeB);

        Day d;
        ScreenHarness &h = d.h;
        startAtA(d, device);
        if (QTest::currentTestFailed())
            return;
        const bool counter = device.startsWith(QLatin1String("COUNTER"));
        halfMadeChange(d, change, counter ? u"COUNTER-02"_s : u"VAN-02"_s);
        if (QTest::currentTestFailed())
            return;
        // Every word the settings screen says of it from now on refuses.
        backHome(d);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(h.waitFor([&] { return h.activeName() == (counter ? u"ToDoList"_s : u"WrenfoldHome"_s); }));
        const QString home = counter ? QString() : info(h);
        if (room && counter) {
            // A counter never goes back to Home: its next tick tries again.
            d.full.reset();
        } else if (room) {
            d.full.reset();
            // Any return to Home tries again: here from the to-do list.
            QVERIFY(h.click(u"btnToDo"_s));
            QVERIFY(h.waitForView(u"ToDoList"_s));
            backHome(d);
            QVERIFY(h.waitForView(u"WrenfoldHome"_s));
            QVERIFY2(!info(h).contains(QLatin1String("The change to")), qPrintable(info(h)));
            QVERIFY(h.session->ownerRefusal().isEmpty());
        }
        const QString read = act(d, action);
        d.full.reset();
        QCOMPARE(received(*h.office, d.fromA), officeA);
        QCOMPARE(received(d.b, d.fromB), officeB);
        QVERIFY2(read.contains(said), qPrintable(read));
        // Home said why before the disk had room.
        QVERIFY2(counter || home.contains(QLatin1String("The change to")), qPrintable(home));
    }

    // A download that starts with no id at the office stored: the device
    // has just changed to office B, which numbers VAN-01 and COUNTER-01 the
    // other way round from A, and Home's check has not given it B's id
    // (it failed, or is still out). The download asks B who the device is
    // first, then asks under B's id; a check that fails or a name B does
    // not know stops it with why, and nothing is asked as device 0. A
    // download that failed so is tried again by the next Refresh or tick.
    // A change whose commit and put-back failed; the disk has room again
    // while the driver is on the to-do list opened before Home finished the
    // change. The job shown there is VAN-01's at A: it is not signed until
    // it is on the lists again, so no signature is taken for a job about to
    // be kept for another owner, and nothing the driver reads of it is
    // false. Once VAN-01 at A is back, it is signed and reaches A once,
    // under VAN-01.
    void signingWaitsForTheChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("rename") << u"rename"_s;
        QTest::newRow("server") << u"server"_s;
    }
    void signingWaitsForTheChange()
    {
        QFETCH(QString, change);
        Day d;
        ScreenHarness &h = d.h;
        startAtA(d, u"VAN-01"_s);
        if (QTest::currentTestFailed())
            return;
        // A job with nothing to pick, so that Process is the step refused.
        const auto van = h.office->store->deviceId(u"VAN-01"_s);
        QVERIFY(van);
        QCOMPARE(h.office->store->seedJobs(*van, 1, 0), 1);
        const int queueId = h.officeValue(u"SELECT max(id) FROM queue"_s).toInt();
        QVERIFY(h.session->startDownload([] { return true; }));
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        halfMadeChange(d, change, u"VAN-02"_s);
        if (QTest::currentTestFailed())
            return;
        backHome(d);
        QVERIFY(h.waitForView(u"WrenfoldHome"_s));
        QVERIFY2(info(h).contains(QLatin1String("is not finished")), qPrintable(info(h)));
        QVERIFY(h.click(u"btnToDo"_s));
        QVERIFY(h.waitForView(u"ToDoList"_s));
        auto *toDo = qobject_cast<views::ToDoList *>(h.active());
        QVERIFY(toDo);
        QCOMPARE(toDo->model()->count(), 2);
        qint32 workId = 0;
        for (int row = 0; row < toDo->model()->count(); ++row)
            if (auto item = toDo->model()->itemAt(row); item && item->workdoc->queueId() == queueId)
                workId = item->workid;
        QVERIFY(workId > 0);
        d.full.reset();

        ScreenHarness::tapRow(h.find<QListView>(u"listToDo"_s), toDo->model()->rowOfWorkId(workId));
        QVERIFY(h.waitForView(u"DocumentDetails"_s));
        QVERIFY(h.click(u"btnProcess"_s));
        h.settle(100);
        QCOMPARE(h.activeName(), u"DocumentDetails"_s);
        QVERIFY2(info(h).contains(QLatin1String("is not finished")) && info(h).contains(QLatin1String("Nothing is signed, sent or downloaded")),
                 qPrintable(info(h)));
        QVERIFY(!h.session->localDB()->isSigning(workId));

        // Home finishes the change: VAN-01's jobs at A are set aside, and
        // said so.
        h.navigator()->popToFirstView();
        QVERIFY(h.waitFor([&] { return !h.navigator()->hasPendingChanges() && h.activeName() == QLatin1String("WrenfoldHome"); }));
        h.settle(200);
        QVERIFY(h.session->ownerRefusal().isEmpty());
        QVERIFY2(info(h).contains(QLatin1String("2 jobs of VAN-01")) && info(h).contains(QLatin1String("set aside until")),
                 qPrintable(info(h)));
        QVERIFY(h.click(u"btnToDo"_s));
        QVERIFY(h.waitForView(u"ToDoList"_s));
        QCOMPARE(qobject_cast<views::ToDoList *>(h.active())->model()->count(), 0);
        backHome(d);

        // VAN-01 at A again: its jobs are back on its lists.
        h.office->control().clear(u"syncHireMovement"_s);
        openSettings(d);
        if (change == QLatin1String("server")) {
            QVERIFY(h.type(u"txtPort"_s, d.port(u"A"_s)));
            QVERIFY(h.click(u"btnPing"_s));
        } else {
            QVERIFY(h.click(u"btnPing"_s));
            QVERIFY(h.waitFor([&] { return info(h) == QLatin1String("Connection Successful"); }));
            QVERIFY(h.type(u"txtDevice"_s, u"VAN-01"_s));
            QVERIFY(h.click(u"btnVerify"_s));
        }
        h.settle(100);
        if (h.messageBox())
            QVERIFY(h.answerBox(u"Yes"_s));
        QVERIFY(h.waitFor([&] { return info(h).contains(QLatin1String("back on its lists.")); }, 30000));
        QVERIFY(settingsIdle(h));
        backHome(d);
        QVERIFY(h.waitForView(u"WrenfoldHome"_s));
        QVERIFY(h.session->ownerRefusal().isEmpty());

        // Signed now, it is sent at once, to A, under VAN-01.
        const qsizetype sentBefore = h.office->server->callCount(u"syncHireMovement"_s);
        QVERIFY(h.click(u"btnToDo"_s));
        QVERIFY(h.waitForView(u"ToDoList"_s));
        toDo = qobject_cast<views::ToDoList *>(h.active());
        QVERIFY(toDo && toDo->model()->rowOfWorkId(workId) >= 0);
        ScreenHarness::tapRow(h.find<QListView>(u"listToDo"_s), toDo->model()->rowOfWorkId(workId));
        QVERIFY(h.waitForView(u"DocumentDetails"_s));
        QVERIFY(h.click(u"btnProcess"_s));
        // The office's settings, fetched by the Verify, may ask for the
        // customer's notes first and the driver's last.
        QVERIFY(h.waitFor([&] { return h.activeName() == QLatin1String("signReturn") || h.activeName() == QLatin1String("CustomerNotes"); }));
        if (h.activeName() == QLatin1String("CustomerNotes"))
            QVERIFY(h.click(u"btnNext"_s));
        QVERIFY2(h.waitForView(u"signReturn"_s), qPrintable(h.activeName() + u": "_s + info(h)));
        auto *pad = h.find<views::SignaturePad>(u"sign"_s);
        QVERIFY(pad);
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseMove(pad, QPoint(60, 40));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(90, 20));
        QVERIFY(h.click(u"btnConfirm"_s));
        QVERIFY(h.waitForView(u"SiteAndContact"_s));
        if (h.find<QLineEdit>(u"txtCaptureSite"_s)->isVisible())
            QVERIFY(h.type(u"txtCaptureSite"_s, u"Gate 3"_s));
        QVERIFY(h.type(u"txtCaptureContact"_s, u"Pat Signer"_s));
        QVERIFY(h.click(u"btnNext"_s));
        QVERIFY(h.waitFor([&] { return h.activeName() == QLatin1String("ToDoList") || h.activeName() == QLatin1String("DriverNotes"); }));
        if (h.activeName() == QLatin1String("DriverNotes"))
            QVERIFY(h.click(u"btnFinish"_s));
        QVERIFY(h.waitForView(u"ToDoList"_s));
        auto &sender = h.session->work<components::JobSender>();
        QVERIFY(h.waitFor([&] { return !sender.busy(); }, 30000));
        h.settle(100);
        QVERIFY2(info(h).contains(QLatin1String("Document Synchronized")), qPrintable(info(h)));
        QCOMPARE(h.office->server->callCount(u"syncHireMovement"_s), sentBefore + 1);
        QCOMPARE(h.officeValue(u"SELECT count(*) FROM received_jobs WHERE queue_id = %1 AND device_name = 'VAN-01' AND repeats = 0"_s.arg(queueId)).toInt(), 1);
        QCOMPARE(h.officeValue(u"SELECT count(*) FROM received_jobs WHERE queue_id = %1"_s.arg(queueId)).toInt(), 1);
        QCOMPARE(received(d.b, d.fromB), QString());
    }

    void noIdWindow_data()
    {
        QTest::addColumn<QString>("source");  // refresh, tick, back refresh
        QTest::addColumn<QString>("check");   // answers, fails once, unknown
        QTest::addColumn<QString>("calls");   // every office's calls from Back on, with the device each named
        QTest::addColumn<QString>("said");    // what the list says after each try, "|" between tries

        const QString home = u"B verifyDeviceName:VAN-01 "_s;  // Home's own check, failed
        const QString run = u"B getBatch_id B logAuditMobileDevice:VAN-01 B getJobsWhichHaveBeenReAssigned:VAN-01 "
                            "B logAuditMobileDevice B getSigcapQueueIdsForDevice:VAN-01 B logAuditMobileDevice:VAN-01 "
                            "B logAuditMobileDevice:VAN-01 B pickDocuments:VAN-01"_s;
        const QString counterRun = u"B getJobsWhichHaveBeenReAssigned:COUNTER-01 B getSigcapQueueIdsForDevice:COUNTER-01 "
                                   "B pickDocuments:COUNTER-01"_s;
        const QString ask = u"B verifyDeviceName:VAN-01 "_s;
        const QString askCounter = u"B verifyDeviceName:COUNTER-01 "_s;
        const QString got = u"3 documents, 3 automatically added to 'To Do' List "_s;
        const QString gotCounter = u"2 documents, 2 automatically added to 'To Do' List "_s;
        const QString unknown = u"This device is not known to the office at B."_s;
        const QString failed = u"This device is not known to the office at B: its check failed"_s;

        QTest::newRow("mobile Refresh, the check answers") << "refresh" << "answers" << home + ask + run << got;
        QTest::newRow("mobile Refresh, the check fails once")
            << "refresh" << "fails once" << home + ask + ask + run << failed + u'|' + got;
        QTest::newRow("mobile Refresh, the name unknown") << "refresh" << "unknown" << home + ask.trimmed() << unknown;
        QTest::newRow("counter tick, the check answers")
            << "tick" << "answers" << u"B verifyDeviceName:COUNTER-01 "_s + askCounter + counterRun << gotCounter;
        QTest::newRow("counter tick, the check fails once")
            << "tick" << "fails once" << u"B verifyDeviceName:COUNTER-01 "_s + askCounter + askCounter + counterRun
            << failed + u'|' + gotCounter;
        QTest::newRow("counter tick, the name unknown")
            << "tick" << "unknown" << u"B verifyDeviceName:COUNTER-01 "_s + askCounter.trimmed() << unknown;
        // Home's check is still out when the driver taps Refresh.
        QTest::newRow("Refresh right after Back from Settings, the check answers")
            << "back refresh" << "answers" << home + ask + run << got;
        QTest::newRow("Refresh right after Back from Settings, the check fails once")
            << "back refresh" << "fails once" << home + ask + run << failed + u'|' + got;
        QTest::newRow("Refresh right after Back from Settings, the name unknown")
            << "back refresh" << "unknown" << home + ask.trimmed() << unknown;
    }
    void noIdWindow()
    {
        QFETCH(QString, source);
        QFETCH(QString, check);
        QFETCH(QString, calls);
        QFETCH(QString, said);

        Day d;
        ScreenHarness &h = d.h;
        QVERIFY(d.b.ok());
        QVERIFY(h.useOffice());
        const bool counter = source == QLatin1String("tick");
        const QString device = counter ? u"COUNTER-01"_s : u"VAN-01"_s;
        // B numbers the two devices the other way round.
        {
            const auto van = d.b.store->deviceId(u"VAN-01"_s);
            const auto other = d.b.store->deviceId(u"COUNTER-01"_s);
            QVERIFY(van && other);
            QSqlQuery q(d.b.store->database());
            for (const char *table : {"devices SET id", "queue SET device_id"}) {
                const QString set = QString::fromLatin1(table);
                const QString column = set.section(u' ', 2);
                QVERIFY(q.exec(u"UPDATE %1 = -%2 WHERE %2 IN (%3, %4)"_s.arg(set, column).arg(*van).arg(*other)));
                QVERIFY(q.exec(u"UPDATE %1 = CASE %2 WHEN -%3 THEN %4 ELSE %3 END WHERE %2 < 0"_s.arg(set, column).arg(*van).arg(*other)));
            }
        }
        auto port = std::make_shared<RecordingPort>();
        port->h = &h;
        const QString portA = d.port(u"A"_s);
        port->storedOffice = [&] { return components::LocalConfigDB(h.dataDirectory()).appserverPort() == portA ? u"A"_s : u"B"_s; };
        port->nameAt = [&](const QString &office, qint32 id) {
            QSqlQuery q(d.office(office).store->database());
            q.prepare(u"SELECT device_name FROM devices WHERE id = ?"_s);
            q.addBindValue(id);
            return q.exec() && q.next() ? q.value(0).toString() : QString::number(id);
        };
        h.serverPort = port;
        h.serverPortsAt = [](const QUrl &endpoint) { return components::FacadeServerPort::at(endpoint); };
        const auto id = h.office->store->deviceId(device);
        QVERIFY(id);
        QVERIFY(h.storeDevice(device, counter ? 0 : 1, *id, 1));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == (counter ? components::RunMode::COUNTER : components::RunMode::MOBILE); }));
        QVERIFY(h.waitForView(counter ? u"ToDoList"_s : u"WrenfoldHome"_s));

        // The change to B: no job is held, so no question.
        openSettings(d);
        QVERIFY(h.type(u"txtPort"_s, d.port(u"B"_s)));
        QVERIFY(h.click(u"btnPing"_s));
        QVERIFY(h.waitFor([&] { return info(h).startsWith(QLatin1String("Connection Successful")); }));
        QCOMPARE(components::LocalConfigDB(h.dataDirectory()).deviceId(), 0);

        backoffice::Control &b = d.b.control();
        const int asked = d.b.server->callCount(u"verifyDeviceName"_s);
        if (source == QLatin1String("back refresh"))
            b.set(u"verifyDeviceName"_s, Behaviour::delay(1500).once());
        else
            b.set(u"verifyDeviceName"_s, Behaviour::error(u"Server.Unavailable"_s, u"briefly unreachable"_s).once());
        port->recording = true;
        QVERIFY(h.click(u"btnBack"_s));
        QVERIFY(h.waitFor([&] { return d.b.server->callCount(u"verifyDeviceName"_s) > asked; }));
        if (source != QLatin1String("back refresh"))
            QVERIFY(h.waitFor([&] { return h.activeName() == (counter ? u"ToDoList"_s : u"WrenfoldHome"_s)
                                           && !h.navigator()->hasPendingChanges(); }));
        h.settle(100);
        if (check == QLatin1String("fails once"))
            b.set(u"verifyDeviceName"_s, Behaviour::error(u"Server.Unavailable"_s, u"briefly unreachable"_s).once());
        else if (check == QLatin1String("unknown"))
            b.set(u"verifyDeviceName"_s, Behaviour::answerWith(amf::Value::null()));

        const auto attempt = [&]() -> QString {
            if (counter) {
                if (!h.waitForView(u"ToDoList"_s))
                    return u"<no queue>"_s;
                h.fire(5000);
            } else {
                if (h.activeName() != QLatin1String("ToDoList")) {
                    if (!h.waitFor([&] { return !h.navigator()->hasPendingChanges(); }) || !h.click(u"btnToDo"_s)
                        || !h.waitForView(u"ToDoList"_s))
                        return u"<no To Do list>"_s;
                }
                if (!h.click(u"btnRefresh"_s))
                    return u"<no Refresh>"_s;
            }
            h.waitFor([&] { return !h.session->downloading(); }, 30000);
            h.settle(100);
            return info(h).replace(u"127.0.0.1:"_s + d.port(u"B"_s), u"B"_s);
        };
        QStringList read{attempt()};
        // Home's check, held back, answers meanwhile: the next try has B's id.
        if (source == QLatin1String("back refresh") && check == QLatin1String("fails once"))
            QVERIFY(h.waitFor([&] { return components::LocalConfigDB(h.dataDirectory()).deviceId() != 0; }));
        if (check == QLatin1String("fails once"))
            read << attempt();
        if (source == QLatin1String("back refresh"))
            h.waitFor([&] { return h.session->viewState()->deviceId() != 0 || check == QLatin1String("unknown"); }, 5000);
        port->recording = false;
        for (QString &r : read)
            r = r.section(u" ("_s, 0, 0);
        QCOMPARE(read.join(u'|'), said);
        QCOMPARE(port->calls.join(u' '), calls);
        QVERIFY(!port->calls.join(u' ').contains(QLatin1String(":0")));
    }

    // Clear Database asks office A for VAN-01 and its answer is held back;
    // meanwhile the driver changes the owner, or verifies the same name
    // again. The late "allowed" clears only while the owner asked for is
    // the one stored: otherwise nothing is cleared and the driver is told.
    void clearPermissionIsTheOwners_data()
    {
        QTest::addColumn<QString>("change");  // what the driver does while the answer is out
        QTest::addColumn<QString>("changed");  // the settings screen's words once it is done
        QTest::addColumn<QString>("said");     // what the driver reads once the answer is in
        QTest::addColumn<int>("jobsLeft");     // rows left in the job database
        QTest::addColumn<int>("officeA");  // how often A was asked to let the device clear
        QTest::addColumn<int>("officeB");

        QTest::newRow("a server change") << "server" << "Connection Successful"
                                         << "The office allowed clearing for VAN-01 at A, but VAN-01 at B is stored now: "
                                            "nothing was cleared. Tap Clear Database to ask again."
                                         << 3 << 1 << 0;
        QTest::newRow("a rename") << "rename" << "Device authorised as a mobile device"
                                  << "The office allowed clearing for VAN-01 at A, but VAN-02 at A is stored now: "
                                     "nothing was cleared. Tap Clear Database to ask again."
                                  << 3 << 1 << 0;
        QTest::newRow("the same name verified again") << "same" << "Device authorised as a mobile device"
                                                      << "Local Database Cleared" << 0 << 1 << 0;
        // The office is asked about the name in the field, which a rename
        // that could not be saved (or one typed and never verified) leaves
        // apart from the name stored: its leave is not the stored name's.
        QTest::newRow("another name typed, never verified")
            << "typed" << ""
            << "The office allowed clearing for COUNTER-01 at A, but VAN-01 at A is stored now: "
               "nothing was cleared. Tap Clear Database to ask again."
            << 3 << 1 << 0;
    }
    void clearPermissionIsTheOwners()
    {
        QFETCH(QString, change);
        QFETCH(QString, changed);
        QFETCH(QString, said);
        QFETCH(int, jobsLeft);
        QFETCH(int, officeA);
        QFETCH(int, officeB);

        Day d;
        ScreenHarness &h = d.h;
        QVERIFY(d.b.ok());
        QVERIFY(h.useOffice());
        const auto id = h.office->store->deviceId(u"VAN-01"_s);
        QVERIFY(id);
        QVERIFY(h.storeDevice(u"VAN-01"_s, 1, *id, 1));
        h.start();
        QVERIFY(h.waitForView(u"WrenfoldHome"_s));
        QVERIFY(h.session->startDownload([] { return true; }));
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        QCOMPARE(h.session->localDB()->todoCount(), 3);

        openSettings(d);
        QVERIFY(h.click(u"btnPing"_s));
        QVERIFY(h.waitFor([&] { return info(h) == QLatin1String("Connection Successful"); }));
        h.office->control().set(u"verifyCanClearDatabase"_s, Behaviour::delay(3000).once());
        if (change == QLatin1String("typed")) {
            QSqlQuery q(h.office->store->database());
            QVERIFY(q.exec(u"UPDATE devices SET can_clear = 1 WHERE device_name = 'COUNTER-01'"_s));
            QVERIFY(h.type(u"txtDevice"_s, u"COUNTER-01"_s));
        }
        QVERIFY(h.click(u"btnInitDB"_s));
        QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
        QVERIFY(h.answerBox(u"Yes"_s));
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(u"verifyCanClearDatabase"_s) == 1; }));

        if (change == QLatin1String("server")) {
            QVERIFY(h.type(u"txtPort"_s, d.port(u"B"_s)));
            QVERIFY(h.click(u"btnPing"_s));
        } else if (change != QLatin1String("typed")) {
            QVERIFY(h.type(u"txtDevice"_s, change == QLatin1String("rename") ? u"VAN-02"_s : u"VAN-01"_s));
            QVERIFY(h.click(u"btnVerify"_s));
        }
        h.settle(100);
        if (change != QLatin1String("same") && change != QLatin1String("typed")) {
            QVERIFY(h.waitFor([&] { return h.messageBox() != nullptr; }));
            QVERIFY(h.answerBox(u"Yes"_s));
        }
        if (!changed.isEmpty())
            QVERIFY(h.waitFor([&] { return info(h).startsWith(changed); }, 30000));
        // The change is made while the office's answer is still out.
        QVERIFY(!h.messageBox());
        QCOMPARE(h.session->localDB()->clearLoss().keptForName + h.session->localDB()->clearLoss().keptForOffice
                     + h.session->localDB()->todoCount(),
                 3);

        QVERIFY(h.waitFor([&] { return !h.find<QWidget>(u"progress"_s)->isVisible(); }, 30000));
        h.settle(100);
        QString read = info(h);
        if (auto *box = h.messageBox()) {
            read = box->message();
            QVERIFY(h.answerBox(u"OK"_s));
        }
        read.replace(u"127.0.0.1:"_s + d.port(u"A"_s), u"A"_s).replace(u"127.0.0.1:"_s + d.port(u"B"_s), u"B"_s);
        QCOMPARE(read, said);

        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"peek"_s);
            db.setDatabaseName(QDir(h.dataDirectory()).filePath(QString::fromLatin1(components::LocalDB::FileName)));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(u"SELECT count(*) FROM work WHERE deleted = 0"_s) && q.next())
                    rows = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(u"peek"_s);
        QCOMPARE(rows, jobsLeft);
        QCOMPARE(h.office->server->callCount(u"verifyCanClearDatabase"_s), officeA);
        QCOMPARE(d.b.server->callCount(u"verifyCanClearDatabase"_s), officeB);
    }
};

QTEST_MAIN(TestOwnerGate)
#include "tst_ownergate.moc"
