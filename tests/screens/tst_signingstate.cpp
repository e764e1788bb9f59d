// A signing (the customer's signature stored by OK, the job not parked yet)
// is one state that every screen reads alike, through each moment that can
// cut it short: the driver backing out to the list, the app ending, a park
// that a full disk refuses. Each row checks the job's list, what the office
// was sent and the signature the job holds.

#include "support/ScreenHarness.h"
#include "support/SigningRun.h"
#include "support/StorageFaults.h"

#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/Tracking.h"
#include "components/localdb_fixture.h"
#include "remoting/ServerGreeting.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/DetailsListItemRenderer.h"
#include "views/SignReturn.h"
#include "views/SignaturePad.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <algorithm>

using namespace signing;
using components::JobSender;
using components::LocalDB;
using storagefaults::FullDisk;
using views::ToDoList;

namespace {

const QByteArray OfficeSignature("office's own", 12);

// A job the office sent with a signature of its own.
Job officeSigned(int headId)
{
    Job j = makeJob(headId);
    j->setSignature(amf::ByteArray::make(OfficeSignature));
    return j;
}

// The jobs sent, by queue id, with the signature each carried.
QList<std::pair<qint32, QByteArray>> sentJobs(const FakeServerPort &port)
{
    QList<std::pair<qint32, QByteArray>> out;
    for (const auto &call : port.calls)
        if (call.operation == QLatin1String("syncHireMovement"))
            if (auto job = call.args.value(0).objectAs<HmheadVO>())
                out.append({job->queueId(), job->signature() ? job->signature()->data : QByteArray()});
    return out;
}

} // namespace

class TestSigningState : public QObject {
    Q_OBJECT

    // The app on VAN-01, checked as a mobile device, with jobs 1 (which
    // the office sent signed) and 2 to do.
    static bool startWithTwoJobs(SigningRun &r, bool driverNotes = false)
    {
        ScreenHarness &h = r.h;
        if (driverNotes) {
            QDir().mkpath(h.dataDirectory());
            if (!h.storeSettings({{QStringLiteral("mobile.views.useDriverNotesPage"), QStringLiteral("true")}}))
                return false;
        }
        if (!r.start({officeSigned(1), makeJob(2)}))
            return false;
        return h.waitFor([&] { return h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())); })
            && h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; });
    }
    // From Home: the to-do list, as To Do opens it.
    static ToDoList *openList(ScreenHarness &h)
    {
        if (!h.click(QStringLiteral("btnToDo")))
            return nullptr;
        if (!h.waitForView(QStringLiteral("ToDoList")))
            return nullptr;
        return qobject_cast<ToDoList *>(h.active());
    }
    // From the list: its first job opened, signed with one stroke and OK.
    static bool signFirstRow(SigningRun &r)
    {
        ScreenHarness &h = r.h;
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
        if (!h.waitForView(QStringLiteral("DocumentDetails")) || !r.toSignature())
            return false;
        r.draw({{20, 30}, {60, 40}, {90, 20}});
        return h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact"));
    }
    // Back, screen by screen, until `name` shows.
    static bool backTo(ScreenHarness &h, const QString &name)
    {
        for (int i = 0; i < 8 && h.activeName() != name; ++i) {
            const QString from = h.activeName();
            if (!h.click(QStringLiteral("btnBack")) || !h.waitFor([&] { return !h.navigator()->hasPendingChanges() && h.activeName() != from; }))
                return false;
        }
        return h.activeName() == name;
    }
    // The list's rows that say the job is signed and waiting to be stored.
    static int signingRows(ToDoList *list)
    {
        int n = 0;
        for (int i = 0; i < list->model()->count(); ++i)
            if (list->model()->index(i).data(views::RowListModel::MessageRole).toString().contains(ToDoList::SigningText))
                ++n;
        return n;
    }
    static QString homeButton(ScreenHarness &h, const QString &name) { return h.find<QPushButton>(name)->text(); }
    // Ends the app and starts it again on the same data folder and server.
    static bool restart(ScreenHarness &h)
    {
        h.application.reset();
        h.session.reset();
        components::Tracking::reset();
        h.start();
        return h.waitForView(QStringLiteral("WrenfoldHome"))
            && h.waitFor([&] { return h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())); })
            && h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; });
    }

    // The app on the stand-in office as VAN-01, its jobs downloaded; the
    // work id of one whose lines wait for no item, so it can be signed.
    static qint32 startOnOffice(ScreenHarness &h)
    {
        if (!h.useOffice() || !h.storeDevice(QStringLiteral("VAN-01")))
            return 0;
        h.start();
        if (!h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }) || !h.waitForView(QStringLiteral("WrenfoldHome")))
            return 0;
        if (!h.session->startDownload([] { return true; }) || !h.waitFor([&] { return !h.session->downloading(); }, 30000))
            return 0;
        const auto todo = h.session->localDB()->toDoList();
        for (int i = 0; i < todo->length(); ++i) {
            const auto item = todo->getItemAt(i).objectAs<components::JobListItem>();
            bool waiting = false;
            for (int l = 0; item->workdoc->details() && l < item->workdoc->details()->length(); ++l)
                waiting |= views::waitsForItem(*item->workdoc->details()->getItemAt(l).objectAs<HmdetailVO>());
            if (!waiting)
                return item->workid;
        }
        return 0;
    }
    static bool restartOnOffice(ScreenHarness &h)
    {
        h.application.reset();
        h.session.reset();
        components::Tracking::reset();
        h.start();
        return h.waitForView(QStringLiteral("WrenfoldHome")) && h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; });
    }
    static int officeReceived(ScreenHarness &h) { return h.officeValue(QStringLiteral("SELECT count(*) FROM received_jobs")).toInt(); }
    // From the to-do list: the job opened and its signature screen shown.
    static bool openPad(ScreenHarness &h, qint32 workId)
    {
        auto *list = qobject_cast<ToDoList *>(h.active());
        if (!list || list->model()->rowOfWorkId(workId) < 0)
            return false;
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), list->model()->rowOfWorkId(workId));
        return h.waitForView(QStringLiteral("DocumentDetails")) && h.click(QStringLiteral("btnProcess"))
            && h.waitForView(QStringLiteral("signReturn"));
    }
    static QStringList padStrokes(ScreenHarness &h)
    {
        QStringList paths;
        for (const auto &stroke : h.find<views::SignaturePad>(QStringLiteral("sign"))->strokes())
            paths.append(views::SignaturePad::pathData(stroke));
        return paths;
    }
    // Next on the contact screen, with a contact and (when asked) a site.
    static bool nextFromContact(ScreenHarness &h)
    {
        if (h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->isVisible() && !h.type(QStringLiteral("txtCaptureSite"), QStringLiteral("Gate 3")))
            return false;
        return h.type(QStringLiteral("txtCaptureContact"), QStringLiteral("Pat Signer")) && h.click(QStringLiteral("btnNext"));
    }
    static int keptStrokeRows(ScreenHarness &h)
    {
        SqlFile file(h.session->localDB()->filePath());
        return file.scalar(QStringLiteral("SELECT count(*) FROM work_strokes")).toInt();
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // The driver signs, OK stores the signature, then backs out to the
    // list (from the contact screen, or from the driver notes, which the
    // list calls abandoned) and the app is started again; or the app ends
    // before the list is reached. Backed out of, the job is an ordinary
    // job to do holding the office's signature again, never parked nor
    // sent, and the office may take it back. Ended by the app, it is
    // parked at the next start, Home says so, and Sync All sends it with
    // the customer's signature.
    void backAfterOkThenRestart_data()
    {
        QTest::addColumn<bool>("driverNotes");
        QTest::addColumn<bool>("backedOut");
        QTest::newRow("back from the contact screen") << false << true;
        QTest::newRow("back from the driver notes") << true << true;
        QTest::newRow("app ended on the contact screen") << false << false;
    }
    void backAfterOkThenRestart()
    {
        QFETCH(bool, driverNotes);
        QFETCH(bool, backedOut);
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(startWithTwoJobs(r, driverNotes));
        const qint32 workId = r.workIdAt(0);
        ToDoList *list = openList(h);
        QVERIFY(list);
        QVERIFY(signFirstRow(r));
        QVERIFY(h.session->localDB()->isSigning(workId));
        const QByteArray customer = h.session->localDB()->retrieveDocument(workId)->signature()->data;
        QVERIFY(customer != OfficeSignature);
        if (driverNotes) {
            QVERIFY(h.click(QStringLiteral("btnNext")));
            QVERIFY(h.waitForView(QStringLiteral("DriverNotes")));
        }
        if (backedOut) {
            QVERIFY(backTo(h, QStringLiteral("ToDoList")));
            list = qobject_cast<ToDoList *>(h.active());
            if (driverNotes)
                QCOMPARE(h.text(QStringLiteral("lblInfo")), ToDoList::AbandonedText);
            QCOMPARE(list->model()->count(), 2);
            QCOMPARE(signingRows(list), 0);
            QVERIFY(!h.session->localDB()->isSigning(workId));
            QCOMPARE(h.session->localDB()->retrieveDocument(workId)->signature()->data, OfficeSignature);
            // Opened again, it offers an empty pad: the strokes went with it.
            ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
            QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
            QVERIFY(r.toSignature());
            QVERIFY(r.pad()->strokes().isEmpty());
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        }

        QVERIFY(restart(h));
        auto db = h.session->localDB();
        QCOMPARE(db->statusOf(workId), qint32(backedOut ? LocalDB::ToDo : LocalDB::Parked));
        QCOMPARE(homeButton(h, QStringLiteral("btnToDo")), backedOut ? QStringLiteral("To Do (2)") : QStringLiteral("To Do (1)"));
        QCOMPARE(homeButton(h, QStringLiteral("btnSync")), backedOut ? QStringLiteral("Sync (0)") : QStringLiteral("Sync (1)"));
        QCOMPARE(h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("1 job signed before the app closed is now waiting in Sync")),
                 !backedOut);
        QCOMPARE(db->retrieveDocument(workId)->signature()->data, backedOut ? OfficeSignature : customer);
        if (backedOut) {
            QVERIFY(!h.session->work<JobSender>().sendParked(QStringLiteral("VAN-01"), {}));
            QVERIFY(sentJobs(*h.fakeServer).isEmpty());
            // The office may take it back: it is no signing of the device's.
            QCOMPARE(db->deleteQueueItem(101, 1), 1);
            return;
        }
        QVERIFY(h.click(QStringLiteral("btnSync")));
        QVERIFY(h.waitForView(QStringLiteral("SyncList")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.waitFor([&] { return h.click(QStringLiteral("btnSync")); }));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        QCOMPARE(sentJobs(*h.fakeServer), (QList<std::pair<qint32, QByteArray>>{{101, customer}}));
        QCOMPARE(db->statusOf(workId), qint32(LocalDB::Complete));
        QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        QVERIFY(!h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("waiting in Sync")));
    }

    // Finish, and the disk is full at the park: the list says so and keeps
    // the row, as signed and waiting, as many rows as To Do counts; a tap
    // opens no empty pad. The park is tried again by a tap once there is
    // room, by the list or Home loading, or by Sync All (Home lists another
    // job parked earlier, so Sync is open), and Sync All then sends the job
    // once with the customer's signature.
    void failedParkKeepsTheSigning_data()
    {
        QTest::addColumn<QString>("retry");
        QTest::newRow("row tapped again") << "tap";
        QTest::newRow("list entered again") << "list";
        QTest::newRow("Sync All") << "sync";
    }
    void failedParkKeepsTheSigning()
    {
        QFETCH(QString, retry);
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(startWithTwoJobs(r));
        const qint32 workId = r.workIdAt(0);
        auto db = h.session->localDB();
        const bool viaSync = retry == QLatin1String("sync");
        // Job 2 parked by an earlier send that failed.
        if (viaSync)
            QVERIFY(db->parkDocument(r.workIdAt(1)));
        const int rows = viaSync ? 1 : 2;
        QVERIFY(openList(h));
        QVERIFY(signFirstRow(r));
        const QByteArray customer = db->retrieveDocument(workId)->signature()->data;
        QStringList said;
        connect(&h.session->work<JobSender>(), &JobSender::progress, this, [&](const QString &t) { said.append(t); });

        ToDoList *list = nullptr;
        {
            // The contact is stored by Next; the disk fills before the
            // navigation to the list parks the job.
            QVERIFY(h.click(QStringLiteral("btnNext")));
            FullDisk full(db->filePath());
            QVERIFY(full.ok());
            QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
            h.settle();
            QVERIFY2(said.contains(JobSender::NotStoredText), qPrintable(said.join(u'|')));
            list = qobject_cast<ToDoList *>(h.active());
            QCOMPARE(list->model()->count(), rows);
            QCOMPARE(signingRows(list), 1);
            QCOMPARE(db->statusOf(workId), qint32(LocalDB::ToDo));
            QVERIFY(db->isSigning(workId));
            // Tapped while the disk is still full: no pad, the same words.
            ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
            h.settle();
            QCOMPARE(h.activeName(), QStringLiteral("ToDoList"));
            QCOMPARE(h.text(QStringLiteral("lblInfo")), JobSender::NotStoredText);
            QCOMPARE(signingRows(list), 1);
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
            QCOMPARE(homeButton(h, QStringLiteral("btnToDo")), QStringLiteral("To Do (%1)").arg(rows));
            list = openList(h);
            QVERIFY(list);
            QCOMPARE(list->model()->count(), rows);
            QCOMPARE(signingRows(list), 1);
            if (retry != QLatin1String("tap"))
                QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        }
        QCOMPARE(db->statusOf(workId), qint32(LocalDB::ToDo));
        QCOMPARE(db->retrieveDocument(workId)->signature()->data, customer);
        QVERIFY(sentJobs(*h.fakeServer).isEmpty());

        if (retry == QLatin1String("tap")) {
            ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
            h.settle();
            QCOMPARE(h.activeName(), QStringLiteral("ToDoList"));
            QCOMPARE(h.text(QStringLiteral("lblInfo")), JobSender::DeferredText);
            QCOMPARE(list->model()->count(), 1);
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        } else if (retry == QLatin1String("list")) {
            list = openList(h);
            QVERIFY(list);
            QCOMPARE(list->model()->count(), 1);
            QCOMPARE(signingRows(list), 0);
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        }
        if (viaSync) {
            // Home still counts as it could while the disk was full: the
            // signing is no row of Sync until Sync All parks it.
            QCOMPARE(db->statusOf(workId), qint32(LocalDB::ToDo));
            QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (1)"));
        } else {
            QCOMPARE(db->statusOf(workId), qint32(LocalDB::Parked));
            QCOMPARE(homeButton(h, QStringLiteral("btnToDo")), QStringLiteral("To Do (1)"));
            QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (1)"));
        }
        QVERIFY(h.click(QStringLiteral("btnSync")));
        QVERIFY(h.waitForView(QStringLiteral("SyncList")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        QVERIFY(h.waitFor([&] { return h.click(QStringLiteral("btnSync")); }));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        if (viaSync)
            QVERIFY(h.waitFor([&] { return h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)); }));
        auto sent = sentJobs(*h.fakeServer);
        std::sort(sent.begin(), sent.end());
        auto expected = QList<std::pair<qint32, QByteArray>>{{101, customer}};
        if (viaSync)
            expected.append({102, QByteArray()});
        QCOMPARE(sent, expected);
        QCOMPARE(db->statusOf(workId), qint32(LocalDB::Complete));
    }

    // The driver backs out of a signing on the stand-in office. The Back
    // that leaves the contact screen for the signature screen takes the
    // signing back (the signature screen's own Back then leaves nothing
    // signed); on a full disk it cannot, so the driver stays, reads that
    // the job is still signed on this device, and each Back tries again.
    // Backed out, nothing reaches the office, in this run or the next, and
    // the job is an ordinary row of the list. The app ending on the contact
    // screen while its Back could not be written ends the app past the
    // signature screen: the next start parks the job, says so, and Sync All
    // sends it once.
    void backingOutSendsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("full disk at Back, room again") << "full";
        QTest::newRow("app ended on the details after Back") << "ended";
        QTest::newRow("app ended on the contact screen, Back not written") << "stuck";
    }
    void backingOutSendsNothing()
    {
        QFETCH(QString, how);
        ScreenHarness h;
        const qint32 workId = startOnOffice(h);
        QVERIFY(workId > 0);
        ToDoList *list = openList(h);
        QVERIFY(list);
        const int rows = list->model()->count();
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), list->model()->rowOfWorkId(workId));
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(h.click(QStringLiteral("btnProcess")) && h.waitForView(QStringLiteral("signReturn")));
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseMove(pad, QPoint(60, 40));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(90, 20));
        QVERIFY(h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact")));
        auto db = h.session->localDB();
        QVERIFY(db->isSigning(workId));
        const QByteArray customer = db->retrieveDocument(workId)->signature()->data;

        if (how != QLatin1String("ended")) {
            FullDisk full(db->filePath());
            QVERIFY(full.ok());
            for (int tap = 0; tap < 2; ++tap) {
                QVERIFY(h.click(QStringLiteral("btnBack")));
                h.settle();
                QCOMPARE(h.activeName(), QStringLiteral("SiteAndContact"));
                QVERIFY2(h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("the job is still signed on this device")),
                         qPrintable(h.text(QStringLiteral("lblInfo"))));
                QVERIFY(db->isSigning(workId));
            }
        }
        if (how == QLatin1String("stuck")) {
            QVERIFY(restartOnOffice(h));
            db = h.session->localDB();
            QCOMPARE(db->statusOf(workId), qint32(LocalDB::Parked));
            QVERIFY(h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("1 job signed before the app closed is now waiting in Sync")));
            QVERIFY(h.click(QStringLiteral("btnSync")) && h.waitForView(QStringLiteral("SyncList")));
            QVERIFY(h.waitFor([&] { return h.click(QStringLiteral("btnSync")); }));
            QVERIFY(h.waitFor([&] { return officeReceived(h) == 1; }));
            QCOMPARE(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs")).toByteArray(), customer);
            return;
        }
        // Back to the signature screen (the strokes shown again, the job no
        // signing now), then out to the job's details.
        QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("signReturn")));
        QVERIFY(!h.find<views::SignaturePad>(QStringLiteral("sign"))->strokes().isEmpty());
        QVERIFY(!db->isSigning(workId));
        QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("DocumentDetails")));
        if (how == QLatin1String("full")) {
            QVERIFY(backTo(h, QStringLiteral("ToDoList")));
            list = qobject_cast<ToDoList *>(h.active());
            QCOMPARE(list->model()->count(), rows);
            QCOMPARE(signingRows(list), 0);
            QVERIFY(!h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("signed"), Qt::CaseInsensitive));
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
            QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (0)"));
        }
        QVERIFY(restartOnOffice(h));
        db = h.session->localDB();
        QCOMPARE(db->statusOf(workId), qint32(LocalDB::ToDo));
        QVERIFY(!db->isSigning(workId));
        QVERIFY(db->retrieveDocument(workId)->signature() == nullptr
                || db->retrieveDocument(workId)->signature()->data != customer);
        QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (0)"));
        QVERIFY(!h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("waiting in Sync")));
        list = openList(h);
        QVERIFY(list);
        QCOMPARE(list->model()->count(), rows);
        QCOMPARE(signingRows(list), 0);
        QCOMPARE(officeReceived(h), 0);
    }

    // The app is killed at each step of a signing on the stand-in office
    // and started again on the same data folder. Killed past OK (the first
    // or a second one), the job is parked at the start and reaches the
    // office once with the customer's signature. Killed after the contact
    // screen's Back took the signing back, the job is to do, nothing is
    // parked or sent, and its pad shows the customer's strokes again with
    // OK on; that OK sends the signature with the stamp of the strokes.
    // Killed after the signature screen's Back, the pad is empty.
    void strokesAcrossAKill_data()
    {
        QTest::addColumn<QString>("killed");
        QTest::newRow("after OK") << "ok";
        QTest::newRow("after Back from the contact screen") << "contactBack";
        QTest::newRow("after OK again") << "okAgain";
        QTest::newRow("after Back from the signature screen") << "padBack";
    }
    void strokesAcrossAKill()
    {
        QFETCH(QString, killed);
        ScreenHarness h;
        const qint32 workId = startOnOffice(h);
        QVERIFY(workId > 0);
        QVERIFY(openList(h));
        QVERIFY(openPad(h, workId));
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseMove(pad, QPoint(60, 40));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(90, 20));
        const QStringList drawn{QStringLiteral("M 20 30 L 60 40 L 90 20")};
        const double signedAt = qobject_cast<views::SignReturn *>(h.active())->stamp().time;
        QVERIFY(h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact")));
        const QByteArray customer = h.session->localDB()->retrieveDocument(workId)->signature()->data;
        if (killed != QLatin1String("ok")) {
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("signReturn")));
            QCOMPARE(padStrokes(h), drawn);
        }
        if (killed == QLatin1String("okAgain"))
            QVERIFY(h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact")));
        if (killed == QLatin1String("padBack"))
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("DocumentDetails")));

        QVERIFY(restartOnOffice(h));
        auto db = h.session->localDB();
        const bool pastOk = killed == QLatin1String("ok") || killed == QLatin1String("okAgain");
        QCOMPARE(db->statusOf(workId), qint32(pastOk ? LocalDB::Parked : LocalDB::ToDo));
        QVERIFY(!db->isSigning(workId));
        QCOMPARE(homeButton(h, QStringLiteral("btnSync")), pastOk ? QStringLiteral("Sync (1)") : QStringLiteral("Sync (0)"));
        QCOMPARE(h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("1 job signed before the app closed is now waiting in Sync")), pastOk);
        QCOMPARE(officeReceived(h), 0);
        if (pastOk) {
            // No pad: the job is off the list to do, and goes with Sync All.
            ToDoList *list = openList(h);
            QVERIFY(list);
            QVERIFY(list->model()->rowOfWorkId(workId) < 0);
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
            QVERIFY(h.click(QStringLiteral("btnSync")) && h.waitForView(QStringLiteral("SyncList")));
            QVERIFY(h.waitFor([&] { return h.click(QStringLiteral("btnSync")); }));
            QVERIFY(h.waitFor([&] { return officeReceived(h) == 1; }));
            QCOMPARE(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs")).toByteArray(), customer);
            QCOMPARE(h.officeValue(QStringLiteral("SELECT signature_time FROM received_jobs")).toDouble(), signedAt);
            QVERIFY(h.waitFor([&] { return !h.session->work<JobSender>().busy(); }));
            QCOMPARE(keptStrokeRows(h), 0);
            return;
        }
        QVERIFY(openList(h));
        QVERIFY(openPad(h, workId));
        if (killed == QLatin1String("padBack")) {
            QVERIFY(padStrokes(h).isEmpty());
            QVERIFY(!h.find<QAbstractButton>(QStringLiteral("btnConfirm"))->isEnabled());
            QCOMPARE(keptStrokeRows(h), 0);
            QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
            QCOMPARE(officeReceived(h), 0);
            return;
        }
        QCOMPARE(padStrokes(h), drawn);
        QVERIFY(h.find<QAbstractButton>(QStringLiteral("btnConfirm"))->isEnabled());
        QCOMPARE(officeReceived(h), 0);
        // OK on the strokes as they came back, with no new point drawn.
        QVERIFY(h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact")));
        QVERIFY(nextFromContact(h));
        QVERIFY(h.waitFor([&] { return officeReceived(h) == 1; }));
        // The same strokes drawn again: the pad may be taller now (the hire
        // flag not yet checked), the rows below the strokes are empty.
        QImage first, sent;
        QVERIFY(first.loadFromData(customer, "PNG"));
        QVERIFY(sent.loadFromData(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs")).toByteArray(), "PNG"));
        QCOMPARE(sent.width(), first.width());
        const int rows = std::min(first.height(), sent.height());
        QCOMPARE(sent.copy(0, 0, sent.width(), rows), first.copy(0, 0, first.width(), rows));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT signature_time FROM received_jobs")).toDouble(), signedAt);
        QVERIFY(h.waitFor([&] { return !h.session->work<JobSender>().busy(); }));
        QCOMPARE(keptStrokeRows(h), 0);
    }

    // The disk is full as the strokes are written or dropped. OK says the
    // signature could not be stored and keeps the strokes on the pad and
    // the job unsigned, nothing half kept; once there is room OK keeps
    // them. Back from the pad says once that the strokes stay with the job
    // and leaves at the next Back; the pad shows them when the job opens
    // again, after a restart too, and a Back with room drops them. An empty
    // pad's Back has nothing to drop and leaves at once.
    void strokesOnAFullDisk_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("OK") << "ok";
        QTest::newRow("Back from the pad with strokes kept") << "back";
        QTest::newRow("Back from an empty pad") << "empty";
    }
    void strokesOnAFullDisk()
    {
        QFETCH(QString, at);
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(startWithTwoJobs(r));
        const qint32 workId = r.workIdAt(0);
        auto db = h.session->localDB();
        QVERIFY(openList(h));
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")) && r.toSignature());
        const QStringList drawn{QStringLiteral("M 20 30 L 60 40 L 90 20")};
        if (at == QLatin1String("empty")) {
            FullDisk full(db->filePath());
            QVERIFY(full.ok());
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("DocumentDetails")));
            return;
        }
        r.draw({{20, 30}, {60, 40}, {90, 20}});
        if (at == QLatin1String("ok")) {
            {
                FullDisk full(db->filePath());
                QVERIFY(full.ok());
                QVERIFY(h.click(QStringLiteral("btnConfirm")));
                h.settle();
                QCOMPARE(h.activeName(), QStringLiteral("signReturn"));
                QVERIFY2(h.text(QStringLiteral("info")).contains(QStringLiteral("could not be stored")), qPrintable(h.text(QStringLiteral("info"))));
                QCOMPARE(padStrokes(h), drawn);
                QVERIFY(r.enabled(QStringLiteral("btnConfirm")));
            }
            QVERIFY(!db->isSigning(workId));
            QCOMPARE(keptStrokeRows(h), 0);
            QVERIFY(h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact")));
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("signReturn")));
            QCOMPARE(padStrokes(h), drawn);
            QCOMPARE(keptStrokeRows(h), 1);
            return;
        }
        QVERIFY(h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact")));
        QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("signReturn")));
        {
            FullDisk full(db->filePath());
            QVERIFY(full.ok());
            QVERIFY(h.click(QStringLiteral("btnBack")));
            h.settle();
            QCOMPARE(h.activeName(), QStringLiteral("signReturn"));
            QVERIFY2(h.text(QStringLiteral("info")).contains(QStringLiteral("could not be dropped")), qPrintable(h.text(QStringLiteral("info"))));
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("DocumentDetails")));
        }
        QCOMPARE(keptStrokeRows(h), 1);
        QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        QVERIFY(restart(h));
        QVERIFY(openList(h));
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")) && r.toSignature());
        QCOMPARE(padStrokes(h), drawn);
        QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("DocumentDetails")));
        QCOMPARE(keptStrokeRows(h), 0);
        QVERIFY(h.click(QStringLiteral("btnProcess")) && h.waitForView(QStringLiteral("signReturn")));
        QVERIFY(padStrokes(h).isEmpty());
        QVERIFY(sentJobs(*h.fakeServer).isEmpty());
    }

    // Home's line on the jobs the start parked counts only this name's
    // (not a signing kept for another name) and goes once they are sent,
    // though Sync still holds another job.
    void startUpParkLineCountsThisNamesJobsUntilSent()
    {
        ScreenHarness h;
        h.useFakeServer();
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        qint32 ours = 0;
        {
            // Before this run: VAN-00 signed job 1 and the device was
            // renamed; as VAN-01 it signed job 2; job 3 waits in Sync.
            LocalDB db(h.dataDirectory());
            const QString office = QStringLiteral("127.0.0.1:8400");
            QVERIFY(db.storeDocument(makeJob(1)));
            const qint32 theirs = db.toDoList()->getItemAt(0).objectAs<components::JobListItem>()->workid;
            db.updateSignature(theirs, QByteArray("VAN-00's customer"), 1000, 51.0, -1.0);
            db.keepFor(QStringLiteral("VAN-00"), office);
            QCOMPARE(db.keptFor(theirs), QStringLiteral("VAN-00"));
            db.setListsOwner({QStringLiteral("VAN-01"), office});
            QVERIFY(db.storeDocument(makeJob(2)));
            QVERIFY(db.storeDocument(makeJob(3)));
            const auto todo = db.toDoList();
            QCOMPARE(todo->length(), 2);
            for (int i = 0; i < 2; ++i) {
                const auto item = todo->getItemAt(i).objectAs<components::JobListItem>();
                if (item->workdoc->hmheadId() == 2)
                    ours = item->workid;
                else
                    QVERIFY(db.parkDocument(item->workid));
            }
            QVERIFY(ours > 0);
            db.updateSignature(ours, QByteArray("VAN-01's customer"), 2000, 51.0, -1.0);
        }
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())); }));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }));
        QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (2)"));
        QVERIFY2(h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("1 job signed before the app closed is now waiting in Sync")),
                 qPrintable(h.text(QStringLiteral("lblInfo"))));

        // Only job 2 is sent, by its row.
        QVERIFY(h.click(QStringLiteral("btnSync")) && h.waitForView(QStringLiteral("SyncList")));
        auto *sync = qobject_cast<views::SyncList *>(h.active());
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), sync->model()->rowOfWorkId(ours));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        QCOMPARE(sentJobs(*h.fakeServer), (QList<std::pair<qint32, QByteArray>>{{102, QByteArray("VAN-01's customer")}}));
        QVERIFY(backTo(h, QStringLiteral("WrenfoldHome")));
        QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (1)"));
        QVERIFY2(!h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("waiting in Sync")), qPrintable(h.text(QStringLiteral("lblInfo"))));
    }

    // The office takes the job back while the customer signs: OK says so,
    // and Back from the signature screen goes back to the list, which says
    // it too, never to the job's details with its fields blank.
    void takenBackBeforeOkGoesBackToTheList()
    {
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(startWithTwoJobs(r));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(openList(h));
        ScreenHarness::tapRow(h.find<QListView>(QStringLiteral("listToDo")), 0);
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}});
        QCOMPARE(h.session->localDB()->deleteQueueItem(101, 1), 1);
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        h.settle();
        QCOMPARE(h.activeName(), QStringLiteral("signReturn"));
        QVERIFY(h.text(QStringLiteral("info")).contains(QStringLiteral("taken this job back")));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QCOMPARE(h.text(QStringLiteral("lblInfo")), ToDoList::TakenBackText);
        auto *list = qobject_cast<ToDoList *>(h.active());
        QCOMPARE(list->model()->count(), 1);
        QVERIFY(list->model()->rowOfWorkId(workId) < 0);
        QVERIFY(sentJobs(*h.fakeServer).isEmpty());
    }
};

QTEST_MAIN(TestSigningState)
#include "tst_signingstate.moc"
