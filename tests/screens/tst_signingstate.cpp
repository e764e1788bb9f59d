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
#include "remoting/ServerGreeting.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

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
    // room, by the list or Home loading, and Sync All then sends the job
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
        QVERIFY(openList(h));
        QVERIFY(signFirstRow(r));
        auto db = h.session->localDB();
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
            QCOMPARE(list->model()->count(), 2);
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
            QCOMPARE(homeButton(h, QStringLiteral("btnToDo")), QStringLiteral("To Do (2)"));
            list = openList(h);
            QVERIFY(list);
            QCOMPARE(list->model()->count(), 2);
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
        if (retry == QLatin1String("sync")) {
            // Home still counts as it could while the disk was full: the
            // send of the parked jobs (the sync list's Sync All) parks it.
            QVERIFY(h.session->work<JobSender>().sendParked(QStringLiteral("VAN-01"), {}));
        } else {
            QCOMPARE(db->statusOf(workId), qint32(LocalDB::Parked));
            QCOMPARE(homeButton(h, QStringLiteral("btnToDo")), QStringLiteral("To Do (1)"));
            QCOMPARE(homeButton(h, QStringLiteral("btnSync")), QStringLiteral("Sync (1)"));
            QVERIFY(h.click(QStringLiteral("btnSync")));
            QVERIFY(h.waitForView(QStringLiteral("SyncList")));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
            QVERIFY(h.waitFor([&] { return h.click(QStringLiteral("btnSync")); }));
        }
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        QCOMPARE(sentJobs(*h.fakeServer), (QList<std::pair<qint32, QByteArray>>{{101, customer}}));
        QCOMPARE(db->statusOf(workId), qint32(LocalDB::Complete));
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
