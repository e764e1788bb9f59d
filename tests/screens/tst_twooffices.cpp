// A day with two stand-in offices that hold the very same devices, jobs and
// queue entries. Each row runs a short script of what the driver does on
// Settings and what the offices answer, then checks what each office
// received (jobs under which name, GPS points), how often each was asked
// for the device's queue, and where every job is on the device: the
// connection, the name and the office change together, in one step, and
// work started for one office never carries on against the other.

#include "support/ScreenHarness.h"

#include "Control.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/Tracking.h"
#include "views/Screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using backoffice::Behaviour;
using components::JobSender;

class TestTwoOffices : public QObject {
    Q_OBJECT

    struct Day {
        OfficeFixture b;  // outlives the app that talks to it
        ScreenHarness h;
        QString said;  // the settings screen's words after its latest change

        OfficeFixture &office(const QString &which) { return which == QLatin1String("B") ? b : *h.office; }
        QString port(const QString &which) { return QString::number(office(which).server->serverPorts().value(0)); }
        QString letterOf(const QString &office)
        {
            if (office.endsWith(u':' + port(u"A"_s)))
                return u"A"_s;
            return office.endsWith(u':' + port(u"B"_s)) ? u"B"_s : u"?"_s + office;
        }
        QString storedOffice()
        {
            const QString p = components::LocalConfigDB(h.dataDirectory()).appserverPort();
            return p == port(u"A"_s) ? u"A"_s : p == port(u"B"_s) ? u"B"_s : u"?"_s + p;
        }
        QString storedName() { return components::LocalConfigDB(h.dataDirectory()).deviceName(); }
    };

    static QString info(ScreenHarness &h)
    {
        auto *l = h.find<QLabel>(u"lblInfo"_s);
        return l ? l->text() : QString();
    }

    // The device's rows, read beside the app: "queue id:status", and
    // "@name/office" for a job whose owner is not the name and office
    // stored now; deleted rows left out.
    static QString whereJobsAre(Day &d)
    {
        const QString name = d.storedName().trimmed();
        const QString office = d.storedOffice();
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"peek"_s);
            db.setDatabaseName(QDir(d.h.dataDirectory()).filePath(QString::fromLatin1(components::LocalDB::FileName)));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(u"SELECT w.queueid, w.status, o.device_name, o.office FROM work w LEFT JOIN job_owner o "
                       "ON o.work_id = w.id WHERE w.deleted = 0 ORDER BY w.queueid, w.id"_s);
                while (q.next()) {
                    QString row = q.value(0).toString() + u':' + q.value(1).toString();
                    if (!q.value(2).isNull()) {
                        const QString ownerOffice = d.letterOf(q.value(3).toString());
                        if (q.value(2).toString() != name || ownerOffice != office)
                            row += u'@' + q.value(2).toString() + u'/' + ownerOffice;
                    }
                    out << row;
                }
            }
        }
        QSqlDatabase::removeDatabase(u"peek"_s);
        return out.join(u' ');
    }

    // "queue id:device name" of every job the office received, then
    // "points:n" when it received GPS points.
    static QString received(OfficeFixture &office)
    {
        QStringList out;
        QSqlQuery q(office.store->database());
        q.exec(u"SELECT queue_id, device_name FROM received_jobs ORDER BY queue_id"_s);
        while (q.next())
            out << q.value(0).toString() + u':' + q.value(1).toString();
        QSqlQuery p(office.store->database());
        if (p.exec(u"SELECT count(*) FROM tracking_points"_s) && p.next() && p.value(0).toInt() > 0)
            out << u"points:"_s + p.value(0).toString();
        return out.join(u' ');
    }

    // The work id of the job of that queue entry on the lists of now.
    static qint32 listedWorkId(ScreenHarness &h, int queueId)
    {
        const auto list = h.session->localDB()->toDoList();
        for (const amf::Value &v : list->source()->dense)
            if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc && item->workdoc->queueId() == queueId)
                return item->workid;
        return -1;
    }

    static bool settingsSettled(Day &d, const QString &done)
    {
        return d.h.waitFor([&] {
            const QString text = info(d.h);
            return !d.h.find<QWidget>(u"progress"_s)->isVisible()
                && (text.startsWith(done) || text.contains(QLatin1String("cannot")) || text.contains(QLatin1String("could not"))
                    || text.contains(QLatin1String("Failed")));
        }, 30000);
    }

    // Yes to the open question, at once: nothing else runs first.
    static bool yesNow(ScreenHarness &h)
    {
        if (auto *box = h.messageBox())
            for (QPushButton *b : box->buttonRow())
                if (b->text() == QLatin1String("Yes")) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return true;
                }
        return false;
    }

    static void step(Day &d, const QString &s)
    {
        ScreenHarness &h = d.h;
        const QStringList p = s.split(u':');
        const QString what = p.value(0);
        const auto active = [] { return true; };
        auto &sender = h.session->work<JobSender>();
        if (what == QLatin1String("download")) {
            QVERIFY(h.session->startDownload(active));
            QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        } else if (what == QLatin1String("park")) {  // signed and parked
            const qint32 id = listedWorkId(h, p.value(1).toInt());
            QVERIFY(id > 0);
            h.session->localDB()->updateSignature(id, QByteArray("\x89PNG signed", 11), 1.7e12, u"51.5"_s, u"-0.1"_s);
            QVERIFY(h.session->localDB()->parkDocument(id));
        } else if (what == QLatin1String("send")) {
            QVERIFY(sender.sendParked(h.session->storedDeviceName(), active));
            QVERIFY(h.waitFor([&] { return !sender.busy(); }, 30000));
        } else if (what == QLatin1String("refuse")) {
            d.office(p.value(1)).control().set(u"syncHireMovement"_s, Behaviour::answerWith(amf::Value(false)));
        } else if (what == QLatin1String("accept")) {
            d.office(p.value(1)).control().clear(u"syncHireMovement"_s);
        } else if (what == QLatin1String("delay")) {  // the office answers that call later, once
            d.office(p.value(1)).control().set(p.value(2), Behaviour::delay(2000).once());
        } else if (what == QLatin1String("requeue")) {  // job n queued afresh for that device at that office
            const auto device = d.office(p.value(3)).store->deviceId(p.value(2));
            QVERIFY(device);
            QVERIFY(d.office(p.value(3)).store->queueJob(p.value(1).toInt(), *device) > 0);
        } else if (what == QLatin1String("points")) {
            for (int i = 0; i < p.value(1).toInt(); ++i)
                h.session->localDB()->track_location(51.5 + i, -0.1);
        } else if (what == QLatin1String("fire")) {
            h.fire(p.value(1).toInt());
            QVERIFY(h.waitFor([&] { return h.session->workRunning().isEmpty(); }, 30000));
        } else if (what == QLatin1String("passout")) {  // a point of the pass is with office A
            QVERIFY(h.waitFor([&] { return h.office->server->callCount(u"synchronize_tracking_event"_s) > 0; }, 30000));
            QVERIFY(components::Tracking::getInstance().syncing());
        } else if (what == QLatin1String("passend")) {
            QVERIFY(h.waitFor([&] { return !components::Tracking::getInstance().syncing(); }, 30000));
        } else if (what == QLatin1String("open")) {
            h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
            QVERIFY(h.waitForView(u"Config"_s));
        } else if (what == QLatin1String("ping") || what == QLatin1String("pingempty")) {
            QVERIFY(h.type(u"txtPort"_s, d.port(p.value(1))));
            QVERIFY(h.click(u"btnPing"_s));
            if (what == QLatin1String("pingempty")) {
                // The driver empties the port while the ping is out.
                QVERIFY(!h.messageBox() || yesNow(h));
                h.find<QLineEdit>(u"txtPort"_s)->clear();
            } else {
                h.settle();
                QVERIFY(!h.messageBox() || h.answerBox(u"Yes"_s));
            }
            QVERIFY(settingsSettled(d, u"Connection Successful"_s));
            d.said = info(h);
        } else if (what == QLatin1String("verify")) {
            QVERIFY(h.type(u"txtDevice"_s, p.value(1)));
            QVERIFY(h.click(u"btnVerify"_s));
            h.settle();
            QVERIFY(!h.messageBox() || h.answerBox(u"Yes"_s));
            QVERIFY(settingsSettled(d, u"Device authorised"_s));
            d.said = info(h);
        } else if (what == QLatin1String("back")) {
            const QString stored = d.storedOffice();
            const int checks = d.office(stored).server->callCount(u"verifyDeviceName"_s);
            QVERIFY(h.click(u"btnBack"_s));
            // Home starts the run again and checks the name on the office stored.
            QVERIFY(h.waitFor([&] {
                return !h.navigator()->hasPendingChanges() && h.activeName() == QLatin1String("WrenfoldHome")
                    && d.office(stored).server->callCount(u"verifyDeviceName"_s) > checks;
            }));
            h.settle();
        } else if (what == QLatin1String("swap")) {  // that office numbers VAN-01 and COUNTER-01 the other way round
            const auto van = d.office(p.value(1)).store->deviceId(u"VAN-01"_s);
            const auto counter = d.office(p.value(1)).store->deviceId(u"COUNTER-01"_s);
            QVERIFY(van && counter);
            QSqlQuery q(d.office(p.value(1)).store->database());
            for (const char *table : {"devices SET id", "queue SET device_id"}) {
                const QString set = QString::fromLatin1(table);
                const QString column = set.section(u' ', 2);
                QVERIFY(q.exec(u"UPDATE %1 = -%2 WHERE %2 IN (%3, %4)"_s.arg(set, column).arg(*van).arg(*counter)));
                QVERIFY(q.exec(u"UPDATE %1 = CASE %2 WHEN -%3 THEN %4 ELSE %3 END WHERE %2 < 0"_s.arg(set, column).arg(*van).arg(*counter)));
            }
        } else if (what == QLatin1String("adopted")) {  // the office stored has given the device its id
            QVERIFY(h.waitFor([&] { return components::LocalConfigDB(h.dataDirectory()).deviceId() != 0; }, 30000));
        } else if (what == QLatin1String("server")) {  // a whole visit: Settings, Ping, Back, the check answered
            step(d, u"open"_s);
            step(d, u"ping:"_s + p.value(1));
            step(d, u"back"_s);
            step(d, u"adopted"_s);
        } else {
            QFAIL(qPrintable(u"unknown step "_s + s));
        }
    }

    // The app started at office A as `device`, with the id A gives it, its
    // jobs downloaded there.
    static void startAtA(Day &d, const QString &device)
    {
        ScreenHarness &h = d.h;
        QVERIFY(d.b.ok());
        QVERIFY(h.useOffice());
        const bool counter = device.startsWith(QLatin1String("COUNTER"));
        const auto id = h.office->store->deviceId(device);
        QVERIFY(id);
        QVERIFY(h.storeDevice(device, counter ? 0 : 1, *id, 1));
        // Points are uploaded each minute and no position is taken meanwhile.
        QVERIFY(h.storeSettings({{u"mobile.tracking"_s, u"true"_s},
                                 {u"mobile.tracking.syncintervalseconds"_s, u"60"_s},
                                 {u"mobile.tracking.refreshintervalseconds"_s, u"1000000"_s}}));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == (counter ? components::RunMode::COUNTER : components::RunMode::MOBILE); }));
        if (counter) {
            QVERIFY(h.waitForView(u"ToDoList"_s));
            step(d, u"fire:5000"_s);  // the queue's first tick downloads
        } else {
            QVERIFY(h.waitForView(u"WrenfoldHome"_s));
            step(d, u"download"_s);
        }
    }

    static void runScript(Day &d, const QString &script)
    {
        for (const QString &s : script.split(u' ', Qt::SkipEmptyParts)) {
            step(d, s);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"at step "_s + s + u" with "_s + info(d.h)));
        }
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // VAN-01 (queue 101 DEL, 102 COL, 103 CHG) and COUNTER-01 (104 DEL, 105
    // COL) at both offices; every row starts at office A with the device's
    // jobs downloaded there. "/A" and "/B" name the office a job is kept for.
    void eachOfficeGetsOnlyItsOwn_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("said");     // the settings screen's latest words contain it
        QTest::addColumn<QString>("office");   // A or B, stored at the end
        QTest::addColumn<QString>("name");     // stored at the end
        QTest::addColumn<QString>("jobs");     // where every job is on the device
        QTest::addColumn<QString>("officeA");  // what office A received
        QTest::addColumn<QString>("officeB");
        QTest::addColumn<QString>("asked");    // how often each office was asked for the queue

        // B's signed job comes back with B, and the rename sends it first:
        // to B, under the name that signed it.
        const QString bKeptSigned = u"server:B download park:102 refuse:B server:A accept:B "_s;
        QTest::newRow("a rename after a server change in one visit")
            << "VAN-01" << bKeptSigned + u"open ping:B verify:VAN-02 back"_s
            << "The signed jobs of VAN-01 sent first: Document Synchronized" << "B" << "VAN-02"
            << "101:10@VAN-01/A 101:10@VAN-01/B 102:10@VAN-01/A 102:3@VAN-01/B 103:10@VAN-01/A 103:10@VAN-01/B" << ""
            << "102:VAN-01" << "A1 B1";
        QTest::newRow("two server changes in one visit")
            << "VAN-01" << bKeptSigned + u"open ping:B ping:A back"_s << "3 jobs of VAN-01 at 127.0.0.1:" << "A" << "VAN-01"
            << "101:0 101:10@VAN-01/B 102:0 102:3@VAN-01/B 103:0 103:10@VAN-01/B" << "" << "102:VAN-01" << "A1 B1";
        QTest::newRow("two server changes in one visit, the signed job refused")
            << "VAN-01" << u"server:B download park:102 refuse:B server:A open ping:B ping:A back"_s
            << "Server Rejected Document" << "A" << "VAN-01"
            << "101:0 101:10@VAN-01/B 102:0 102:1@VAN-01/B 103:0 103:10@VAN-01/B" << "" << "" << "A1 B1";
        // The queue under Settings asks nothing of either office once the
        // change is made: the entry queued at A since stays queued there.
        QTest::newRow("a counter left in Settings past its tick")
            << "COUNTER-01" << "requeue:1:COUNTER-01:A open ping:B fire:5000 fire:5000" << "Connection Successful" << "B"
            << "COUNTER-01" << "104:10@COUNTER-01/A 105:10@COUNTER-01/A" << "" << "" << "A1 B0";
        // The point out when the change is made is answered by A; the rest
        // were taken at A and wait for it: B hears none of them.
        QTest::newRow("a tracking pass across a change")
            << "VAN-01"
            << "points:3 delay:A:synchronize_tracking_event fire:60000 passout open ping:B passend back fire:60000 passend"
            << "Connection Successful" << "B" << "VAN-01" << "101:10@VAN-01/A 102:10@VAN-01/A 103:10@VAN-01/A" << "points:1"
            << "" << "A1 B0";
        QTest::newRow("the port emptied while the ping is out")
            << "VAN-01" << "server:B download server:A open pingempty:B back" << "Connection Successful" << "B" << "VAN-01"
            << "101:10@VAN-01/A 101:0 102:10@VAN-01/A 102:0 103:10@VAN-01/A 103:0" << "" << "" << "A1 B1";
        // B gives the job A has had delivered: it is B's own job to do.
        QTest::newRow("the new office's job with a finished job's head id")
            << "VAN-01" << "park:101 send server:B download" << "Connection Successful" << "B" << "VAN-01"
            << "101:4@VAN-01/A 101:0 102:10@VAN-01/A 102:0 103:10@VAN-01/A 103:0" << "101:VAN-01" << "" << "A1 B1";
    }
    void eachOfficeGetsOnlyItsOwn()
    {
        QFETCH(QString, device);
        QFETCH(QString, script);
        QFETCH(QString, said);
        QFETCH(QString, office);
        QFETCH(QString, name);
        QFETCH(QString, jobs);
        QFETCH(QString, officeA);
        QFETCH(QString, officeB);
        QFETCH(QString, asked);

        Day d;
        ScreenHarness &h = d.h;
        startAtA(d, device);
        if (QTest::currentTestFailed())
            return;
        runScript(d, script);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(d.said.contains(said), qPrintable(d.said));
        QCOMPARE(d.storedOffice(), office);
        QCOMPARE(d.storedName(), name);
        QCOMPARE(received(*h.office), officeA);
        QCOMPARE(received(d.b), officeB);
        QCOMPARE(u"A%1 B%2"_s.arg(h.office->server->callCount(u"getSigcapQueueIdsForDevice"_s))
                     .arg(d.b.server->callCount(u"getSigcapQueueIdsForDevice"_s)),
                 asked);
        QCOMPARE(whereJobsAre(d), jobs);
    }

    // The offices number their devices apart: at B, VAN-01 has the id that
    // COUNTER-01 has at A, and the other way round. After a change of
    // office the device has no id until the office stored vouches for its
    // name; meanwhile it takes no other device's entries and its GPS points
    // wait.
    void theDeviceIdIsTheOfficesOwn_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("id");       // whose id for VAN-01 is stored at the end: A, B or none
        QTest::addColumn<QString>("picksB");   // "queue:device" B was told were taken, by B's numbering
        QTest::addColumn<QString>("pointsB");  // "device:n" of the GPS points B received

        const QString bTaken = u"101:VAN-01 102:VAN-01 103:VAN-01"_s;
        QTest::newRow("the check at Home answers, then a download") << "server:B download" << "B" << bTaken << "";
        // A download with no id at the office stored asks it who the device
        // is first, as Home's check does, and downloads under that id.
        QTest::newRow("a download in Settings after the ping") << "open ping:B download" << "B" << bTaken << "";
        QTest::newRow("that download, then Home") << "open ping:B download back download" << "B" << bTaken << "";
        QTest::newRow("a download before the check answers")
            << "delay:B:verifyDeviceName open ping:B back download adopted" << "B" << bTaken << "";
        QTest::newRow("points taken before the check answers")
            << "delay:B:verifyDeviceName open ping:B back points:2 fire:60000 passend" << "none" << "" << "";
        QTest::newRow("those points once it has answered")
            << "delay:B:verifyDeviceName open ping:B back points:2 fire:60000 passend adopted fire:60000 passend" << "B" << ""
            << "VAN-01:2";
        QTest::newRow("those points, the device gone to another office meanwhile")
            << "delay:B:verifyDeviceName open ping:B back points:2 server:A fire:60000 passend server:B fire:60000 passend"
            << "B" << "" << "VAN-01:2";
        QTest::newRow("a server change and back") << "server:B server:A download" << "A" << "" << "";
    }
    void theDeviceIdIsTheOfficesOwn()
    {
        QFETCH(QString, script);
        QFETCH(QString, id);
        QFETCH(QString, picksB);
        QFETCH(QString, pointsB);

        Day d;
        ScreenHarness &h = d.h;
        startAtA(d, u"VAN-01"_s);
        if (QTest::currentTestFailed())
            return;
        runScript(d, u"swap:B "_s + script);
        if (QTest::currentTestFailed())
            return;
        const auto vanAtA = h.office->store->deviceId(u"VAN-01"_s);
        const qint32 stored = components::LocalConfigDB(h.dataDirectory()).deviceId();
        const auto vanAtB = d.b.store->deviceId(u"VAN-01"_s);
        QVERIFY(vanAtA && vanAtB && *vanAtB != *vanAtA);
        QCOMPARE(stored == 0 ? u"none"_s : stored == *vanAtA ? u"A"_s : stored == *vanAtB ? u"B"_s : QString::number(stored), id);

        const auto nameAtB = [&](int device) {
            QSqlQuery q(d.b.store->database());
            q.prepare(u"SELECT device_name FROM devices WHERE id = ?"_s);
            q.addBindValue(device);
            return q.exec() && q.next() ? q.value(0).toString() : u"device %1"_s.arg(device);
        };
        QStringList picks, points;
        QSqlQuery q(d.b.store->database());
        QVERIFY(q.exec(u"SELECT queue_id, device_id FROM picks WHERE operation = 'pickDocuments' ORDER BY queue_id"_s));
        while (q.next())
            picks << q.value(0).toString() + u':' + nameAtB(q.value(1).toInt());
        QVERIFY(q.exec(u"SELECT device_id, count(*) FROM tracking_points GROUP BY device_id ORDER BY device_id"_s));
        while (q.next())
            points << nameAtB(q.value(0).toInt()) + u':' + q.value(1).toString();
        QCOMPARE(picks.join(u' '), picksB);
        QCOMPARE(points.join(u' '), pointsB);
    }
};

QTEST_MAIN(TestTwoOffices)
#include "tst_twooffices.moc"
