// A customer's signature, once given, reaches the office and never lands on
// another job, whatever else runs between the signing and the park: a
// download whose reassignment answer names the job, the app ending before
// the park, a device check answering late on a counter, a send that ends
// after the list was left and a cleared job database.

#include "support/ScreenHarness.h"
#include "support/SigningRun.h"

#include "components/CounterQueue.h"
#include "components/JobSender.h"
#include "components/Tracking.h"
#include "components/localdb_fixture.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/QueueIdVO.h"
#include "views/DetailsListItemRenderer.h"
#include "views/DocumentDetails.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QLineEdit>
#include <QListView>

using namespace signing;
using components::JobSender;
using views::ToDoList;

namespace {

const QStringList DownloadOperations{
    QStringLiteral("getBatch_id"),        QStringLiteral("logAuditMobileDevice"),
    QStringLiteral("getJobsWhichHaveBeenReAssigned"), QStringLiteral("getSigcapQueueIdsForDevice"),
    QStringLiteral("getDocForSigcapQueueId"), QStringLiteral("pickDocuments")};

amf::Value queueIdList(const QList<qint32> &queueIds)
{
    QList<amf::Value> items;
    for (qint32 q : queueIds) {
        auto id = std::make_shared<valueObjects::QueueIdVO>();
        id->setId(q);
        id->setDb(1);
        items.append(amf::Value(id));
    }
    return amf::Value(amf::ArrayCollection::make(items));
}

// Answers the calls of a download that are waiting (and those they lead
// to): nothing new is queued, and the office has taken back `reassigned`.
// Sends and pings are left waiting.
void answerDownload(FakeServerPort &port, const QList<qint32> &reassigned)
{
    for (bool answered = true; answered;) {
        answered = false;
        for (const QString &op : DownloadOperations) {
            amf::Value v(true);
            if (op == QLatin1String("getBatch_id"))
                v = amf::Value(9);
            else if (op == QLatin1String("getJobsWhichHaveBeenReAssigned"))
                v = queueIdList(reassigned);
            else if (op == QLatin1String("getSigcapQueueIdsForDevice"))
                v = queueIdList({});
            if (port.answerTo(op, v))
                answered = true;
        }
    }
}

// The descriptions of every audit entry the download sent.
QStringList auditDescriptions(const FakeServerPort &port)
{
    QStringList out;
    for (const auto &call : port.calls) {
        if (call.operation != QLatin1String("logAuditMobileDevice"))
            continue;
        if (auto list = call.args.value(0).objectAs<amf::ArrayCollection>())
            for (const amf::Value &v : list->source()->dense)
                if (auto e = v.objectAs<valueObjects::AuditMobileDeviceVO>())
                    out.append(e->description());
    }
    return out;
}

// The jobs sent, by queue id, each with whether it carried a signature.
QList<std::pair<qint32, bool>> sentJobs(const FakeServerPort &port)
{
    QList<std::pair<qint32, bool>> out;
    for (const auto &call : port.calls)
        if (call.operation == QLatin1String("syncHireMovement"))
            if (auto job = call.args.value(0).objectAs<HmheadVO>())
                out.append({job->queueId(), job->signature() && !job->signature()->data.isEmpty()});
    return out;
}

} // namespace

class TestSignatureKept : public QObject {
    Q_OBJECT

    // From the list on top: opens its first row.
    bool openFirstRow(ScreenHarness &h)
    {
        auto *list = h.find<QListView>(QStringLiteral("listToDo"));
        if (!list || list->model()->rowCount() == 0)
            return false;
        ScreenHarness::tapRow(list, 0);
        return h.waitForView(QStringLiteral("DocumentDetails"));
    }
    // From the open job's details: the signature screen, and one stroke on it.
    bool signHere(ScreenHarness &h)
    {
        if (!h.click(QStringLiteral("btnProcess")) || !h.waitForView(QStringLiteral("signReturn")))
            return false;
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(40, 60));
        QTest::mouseMove(pad, QPoint(90, 80));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(140, 70));
        return true;
    }
    static qint32 workIdOfQueueEntry(components::LocalDB &db, qint32 queueId)
    {
        const auto todo = db.toDoList();
        for (const amf::Value &v : todo->source()->dense)
            if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == queueId)
                return item->workid;
        return -1;
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // The office answers that a job was reassigned while a customer signs
    // it. The download was started before the job was opened (Refresh on
    // a mobile device, a tick of a counter's queue) and is held at that
    // answer, then released: at the contact screen (signed, not parked), with
    // the list's send out (parked), or on a counter between OK and the
    // queue's park. The job is neither removed nor audited as removed; it is
    // parked and sent with its signature.
    void reassignmentAnswerNeverTakesASignedJob_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("moment");
        QTest::newRow("mobile, on the contact screen") << RunMode::MOBILE << "contact";
        QTest::newRow("mobile, send out") << RunMode::MOBILE << "send";
        QTest::newRow("counter, between OK and the park") << RunMode::COUNTER << "confirmed";
    }
    void reassignmentAnswerNeverTakesASignedJob()
    {
        QFETCH(QString, mode);
        QFETCH(QString, moment);
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(r.start({makeJob(1), makeJob(2)}, mode));
        const qint32 workId = r.workIdAt(0);
        const qint32 queueId = 101;
        h.vs().setState(StateName::VIEW_TODO_LIST);
        h.vs().setListData(h.session->localDB()->toDoHeads());
        auto *todo = h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList"));
        QVERIFY(todo);
        if (mode == RunMode::COUNTER) {
            h.fire(h.session->work<components::CounterQueue>().timerDelay());
        } else {
            QVERIFY(h.click(QStringLiteral("btnRefresh")));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("getBatch_id"), amf::Value(9)));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("logAuditMobileDevice"), amf::Value(true)));
        }
        // Held at the reassignment answer; the list can still be tapped.
        QVERIFY(h.fakeServer->waitingFor(QStringLiteral("getJobsWhichHaveBeenReAssigned")) >= 0);
        QVERIFY(openFirstRow(h) && signHere(h));
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        if (moment == QLatin1String("confirmed")) {
            // Signed and stored; the queue's park waits for the navigation.
            QCOMPARE(h.session->localDB()->statusOf(workId), qint32(components::LocalDB::ToDo));
            answerDownload(*h.fakeServer, {queueId});
        } else {
            QVERIFY(h.waitForView(QStringLiteral("SiteAndContact")));
            if (moment == QLatin1String("contact"))
                answerDownload(*h.fakeServer, {queueId});
            QVERIFY(h.click(QStringLiteral("btnNext")));
        }
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        if (mode == RunMode::MOBILE) {
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
            if (moment == QLatin1String("send"))
                answerDownload(*h.fakeServer, {queueId});
        }
        QCOMPARE(sentJobs(*h.fakeServer), (QList<std::pair<qint32, bool>>{{queueId, true}}));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        QCOMPARE(h.session->localDB()->statusOf(workId), qint32(components::LocalDB::Complete));
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), JobSender::SynchronizedText);
        QVERIFY(!auditDescriptions(*h.fakeServer).join(u'|').contains(QStringLiteral("Deleting Job")));
        QVERIFY(!h.session->downloading());
    }

    // The office's answer takes the job back while the customer is still
    // signing, before OK. OK then says so at once, while the customer is
    // there, and stays on the pad: nothing is said stored, nothing is sent,
    // and no signature lies in a row the device no longer holds.
    void reassignedBeforeOkIsSaidAtOk()
    {
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(r.start({makeJob(1), makeJob(2)}, RunMode::MOBILE));
        const qint32 workId = r.workIdAt(0);
        h.vs().setState(StateName::VIEW_TODO_LIST);
        h.vs().setListData(h.session->localDB()->toDoHeads());
        QVERIFY(h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList")));
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("getBatch_id"), amf::Value(9)));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("logAuditMobileDevice"), amf::Value(true)));
        QVERIFY(h.fakeServer->waitingFor(QStringLiteral("getJobsWhichHaveBeenReAssigned")) >= 0);
        QVERIFY(openFirstRow(h) && signHere(h));
        answerDownload(*h.fakeServer, {101});
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }));

        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        QVERIFY(h.waitForView(QStringLiteral("signReturn")));
        const QString said = h.find<QLabel>(QStringLiteral("info"))->text();
        QVERIFY2(said.contains(QStringLiteral("could not be stored")) && said.contains(QStringLiteral("taken this job back")),
                 qPrintable(said));
        QVERIFY(sentJobs(*h.fakeServer).isEmpty());
        QVERIFY(!h.session->localDB()->retrieveDocument(workId));
        QVERIFY(h.session->localDB()->signedToDoIds().isEmpty());
        // The strokes stay on the pad for the driver to show the office.
        QVERIFY(!h.find<views::SignaturePad>(QStringLiteral("sign"))->strokes().isEmpty());
    }

    // The app ends between the signature and the park, on the contact
    // screen or on the driver-notes screen. Started again on the same data
    // folder, the job is not on the to-do list as unsigned: it waits to be
    // sent, and Sync All takes it to the office with its signature and
    // what was captured.
    void jobSignedButNotParkedSurvivesARestart_data()
    {
        QTest::addColumn<bool>("driverNotes");
        QTest::newRow("ended on the contact screen") << false;
        QTest::newRow("ended on the driver notes screen") << true;
    }
    void jobSignedButNotParkedSurvivesARestart()
    {
        QFETCH(bool, driverNotes);
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        if (driverNotes)
            QVERIFY(h.storeSettings({{QStringLiteral("mobile.views.useDriverNotesPage"), QStringLiteral("true")}}));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.session->startDownload([] { return true; }));
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        auto todo = h.session->localDB()->toDoList();
        const int before = todo->length();
        int row = -1;
        for (int i = 0; i < todo->length() && row < 0; ++i) {
            const auto job = todo->getItemAt(i).objectAs<components::JobListItem>()->workdoc;
            bool waiting = false;
            for (int l = 0; job->details() && l < job->details()->length(); ++l)
                waiting |= views::waitsForItem(*job->details()->getItemAt(l).objectAs<HmdetailVO>());
            if (!waiting)
                row = i;
        }
        QVERIFY(row >= 0);
        const auto item = todo->getItemAt(row).objectAs<components::JobListItem>();
        const qint32 workId = item->workid;
        const qint32 headId = item->workdoc->hmheadId();
        h.vs().setListData(todo);
        h.vs().setSelected(row);
        h.vs().setState(StateName::NEW_DETAILS);
        h.navigator()->pushView(views::jobDetailsScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(signHere(h));
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        QVERIFY(h.waitForView(QStringLiteral("SiteAndContact")));
        if (driverNotes) {
            if (h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->isVisible())
                QVERIFY(h.type(QStringLiteral("txtCaptureSite"), QStringLiteral("Gate 3")));
            QVERIFY(h.type(QStringLiteral("txtCaptureContact"), QStringLiteral("Pat Signer")));
            QVERIFY(h.click(QStringLiteral("btnNext")));
            QVERIFY(h.waitForView(QStringLiteral("DriverNotes")));
        }
        QCOMPARE(h.session->localDB()->statusOf(workId), qint32(components::LocalDB::ToDo));

        // The app ends here, and starts again on the same data folder.
        h.application.reset();
        h.session.reset();
        components::Tracking::reset();
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        auto db = h.session->localDB();
        QCOMPARE(db->statusOf(workId), qint32(components::LocalDB::Parked));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnToDo"))->text(), QStringLiteral("To Do (%1)").arg(before - 1));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSync"))->text(), QStringLiteral("Sync (1)"));
        h.vs().setState(StateName::VIEW_TODO_LIST);
        auto *list = h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList"));
        QVERIFY(list);
        QCOMPARE(list->model()->count(), before - 1);
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));

        QVERIFY(h.click(QStringLiteral("btnSync")));
        QVERIFY(h.waitForView(QStringLiteral("SyncList")));
        // Sync All once the list's connectivity check has passed.
        QVERIFY(h.waitFor([&] { return h.click(QStringLiteral("btnSync")); }));
        const QString received = QStringLiteral("SELECT count(*) FROM received_jobs WHERE hmhead_id = %1 AND signature IS NOT NULL").arg(headId);
        QVERIFY(h.waitFor([&] { return h.officeValue(received).toInt() == 1; }, 30000));
        if (driverNotes)
            QCOMPARE(h.officeValue(QStringLiteral("SELECT contact_name FROM received_jobs WHERE hmhead_id = %1").arg(headId)).toString(),
                     QStringLiteral("Pat Signer"));
        QVERIFY(h.waitFor([&] { return db->statusOf(workId) == components::LocalDB::Complete
                                       || db->statusOf(workId) == components::LocalDB::ToReturn; }));
    }

    // A counter's device check answers late (it was sent on the way back
    // from Settings) while a customer signs a job of the queue: the signed
    // job is still the one sent, found by its own id.
    void lateDeviceCheckOnACounterKeepsTheSignedJob_data()
    {
        QTest::addColumn<QString>("answeredOn");
        QTest::newRow("on the details screen") << "DocumentDetails";
        QTest::newRow("on the signature screen") << "signReturn";
    }
    void lateDeviceCheckOnACounterKeepsTheSignedJob()
    {
        QFETCH(QString, answeredOn);
        ScreenHarness h;
        auto counter = ScreenHarness::mobileDevice(QStringLiteral("COUNTER-01"));
        counter->setMobile(0);
        h.useFakeServer();
        QVERIFY(h.storeDevice(QStringLiteral("COUNTER-01"), 0));
        h.start();
        QVERIFY(h.waitFor([&] { return h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(counter)); }));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        auto db = h.session->localDB();
        QVERIFY(db->storeDocument(makeJob(1)));
        QVERIFY(db->storeDocument(makeJob(2)));
        const qint32 workId = workIdOfQueueEntry(*db, 101);

        // Settings and back: the check goes out again and is not answered
        // yet; the stored counter is back on its queue meanwhile.
        h.navigator()->pushView(views::configScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitFor([&] { return h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName")) >= 0; }));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        h.fire(h.session->work<components::CounterQueue>().timerDelay());
        answerDownload(*h.fakeServer, {});
        QVERIFY(h.waitFor([&] { return h.find<QListView>(QStringLiteral("listToDo"))->model()->rowCount() == 2; }));

        QVERIFY(openFirstRow(h));
        if (answeredOn == QLatin1String("DocumentDetails"))
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(counter)));
        QVERIFY(signHere(h));
        if (answeredOn == QLatin1String("signReturn"))
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(counter)));
        h.settle();
        QCOMPARE(h.vs().runMode(), RunMode::COUNTER);
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QCOMPARE(sentJobs(*h.fakeServer), (QList<std::pair<qint32, bool>>{{101, true}}));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        QCOMPARE(db->statusOf(workId), qint32(components::LocalDB::Complete));
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), JobSender::SynchronizedText);
    }

    // The kept strokes go with their job's send, also when the list was
    // left before the send ended; a cleared job database gives the next
    // download's job the same local id, and it opens with an empty pad and
    // OK off.
    void keptStrokesNeverReachANewJob_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("send accepted after the list was left") << true;
        QTest::newRow("send refused after the list was left") << false;
    }
    void keptStrokesNeverReachANewJob()
    {
        QFETCH(bool, accepted);
        SigningRun r;
        ScreenHarness &h = r.h;
        QVERIFY(r.start({makeJob(1)}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}, {90, 20}});
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        QVERIFY(h.waitForView(QStringLiteral("SiteAndContact")));
        QVERIFY(h.click(QStringLiteral("btnNext")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
        // Back while the send is out: the send ends off-screen.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(accepted)));
        QVERIFY(!h.session->work<JobSender>().busy());
        {
            SqlFile file(h.session->localDB()->filePath());
            QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM work_strokes")).toInt(), 0);
        }

        QVERIFY(h.clearDatabaseFromHome());
        auto next = makeJob(7);
        QVERIFY(h.session->localDB()->storeDocument(next));
        QCOMPARE(r.workIdAt(0), workId);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        QVERIFY(r.pad()->strokes().isEmpty());
        QVERIFY(!r.enabled(QStringLiteral("btnConfirm")));
    }

};

QTEST_MAIN(TestSignatureKept)
#include "tst_signaturekept.moc"
