// The driver's day against the stand-in back office on loopback: the mobile
// main road (home, To Do, Refresh downloads the demo jobs, a job opened and
// signed, parked, pinged and sent, home with the new counts) and the counter
// road (the signature queue ticks and downloads, a job signed at the counter
// is sent without a ping, a failed send is carried by the next tick's batch
// with its signature).

#include "support/ScreenHarness.h"
#include "support/JobStatus.h"

#include "Control.h"
#include "components/CounterQueue.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/RetrieveDocuments.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "valueObjects/HmheadVO.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using components::JobSender;
using components::StateName;
using views::ToDoList;

namespace {

const QByteArray SignaturePng("\x89PNG\r\n\x1a\n signature strokes", 26);

} // namespace

class TestToDoOffice : public QObject {
    Q_OBJECT

    ToDoList *toDo(ScreenHarness &h) { return qobject_cast<ToDoList *>(h.active()); }

    // Taps the row of the job with that document reference; its work id.
    qint32 openJob(ScreenHarness &h, const QString &documentRef)
    {
        ToDoList *screen = toDo(h);
        if (!screen)
            return -1;
        for (int row = 0; row < screen->model()->count(); ++row) {
            auto item = screen->model()->itemAt(row);
            if (item && item->workdoc->documentRef() == documentRef) {
                const QRect r = screen->list()->visualRect(screen->model()->index(row));
                QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, r.center());
                return h.waitForView(QStringLiteral("DocumentDetails")) ? item->workid : -1;
            }
        }
        return -1;
    }
    // The job that the details screen shows.
    std::shared_ptr<components::JobListItem> openedItem(ScreenHarness &h)
    {
        return h.vs().listData()->source()->dense.value(h.vs().selected()).objectAs<components::JobListItem>();
    }
    qint32 statusOf(ScreenHarness &h, qint32 workId) { return testjobs::status(*h.session->localDB(), workId); }

private slots:
    void cleanup() { components::Tracking::reset(); }

    void mobileMainRoad()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01"), 1, 1, 1));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == components::RunMode::MOBILE; }));

        QVERIFY(h.click(QStringLiteral("btnToDo")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QCOMPARE(toDo(h)->model()->count(), 0);
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        QVERIFY(h.waitFor([&] { return toDo(h)->model()->count() == 3 && toDo(h)->refreshButton()->isEnabled(); }));
        h.screenshot(QStringLiteral("todolist-mobile-downloaded"));

        // The signing screens store the signature with the job and come
        // back through the home screen.
        const qint32 workId = openJob(h, QStringLiteral("COL-5002"));
        QVERIFY(workId > 0);
        h.session->localDB()->updateSignature(workId, SignaturePng, 1700000000000.0, 51.5, -0.125);
        h.vs().setState(StateName::DOCUMENT_SIGNED);
        h.vs().setFirstTime(true);
        h.navigator()->popToFirstView();
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.waitFor([&] { return statusOf(h, workId) == 3; }));
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), JobSender::SynchronizedText);
        QCOMPARE(toDo(h)->model()->count(), 2);
        QCOMPARE(h.office->server->callCount(QStringLiteral("ping")), 1);
        h.screenshot(QStringLiteral("todolist-mobile-sent"));

        QCOMPARE(h.officeValue(QStringLiteral("SELECT count(*) FROM received_jobs")).toInt(), 1);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT doc_ref FROM received_jobs")).toString(), QStringLiteral("COL-5002"));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs")).toByteArray(), SignaturePng);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT device_name FROM received_jobs")).toString(), QStringLiteral("VAN-01"));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT lat FROM received_jobs")).toString(), QStringLiteral("51.5"));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT repeats FROM received_jobs")).toInt(), 0);

        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnToDo"))->text(), QStringLiteral("To Do (2)"));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnSync"))->text(), QStringLiteral("Sync (0)"));
        QCOMPARE(h.find<QPushButton>(QStringLiteral("btnReturn"))->text(), QStringLiteral("Returns (1)"));
        h.screenshot(QStringLiteral("home-after-send"));
    }

    void counterRoad()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("COUNTER-01"), 0, 2, 1));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.waitFor([&] { return h.session->work<components::CounterQueue>().timerRunning(); }));
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblTitle"))->text(), ToDoList::QueueTitleText);

        // The queue ticks and downloads the documents queued for it.
        h.fire(components::CounterQueue::DefaultDelayMs);
        QVERIFY(h.waitFor([&] { return toDo(h)->model()->count() == 2; }));
        QVERIFY(h.waitFor([&] { return h.session->work<components::CounterQueue>().timerRunning(); }));
        h.screenshot(QStringLiteral("todolist-signature-queue"));

        // Signed at the counter: the signing screen stores the signature,
        // its time and position with the job, the one write of them.
        const auto sign = [&](const QString &ref, double lat) {
            const qint32 workId = openJob(h, ref);
            auto item = openedItem(h);
            if (workId < 0 || !item || item->workid != workId)
                return -1;
            h.session->localDB()->updateSignature(workId, SignaturePng + ref.toLatin1(), 1700000000000.0, lat, -1.5);
            h.vs().setState(StateName::DOCUMENT_SIGNED);
            h.navigator()->popView();
            return h.waitForView(QStringLiteral("ToDoList")) ? workId : -1;
        };
        const qint32 first = sign(QStringLiteral("DEL-5004"), 52.25);
        QVERIFY(first > 0);
        QVERIFY(h.waitFor([&] { return statusOf(h, first) == 4; }));
        QCOMPARE(h.office->server->callCount(QStringLiteral("ping")), 0);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs WHERE doc_ref = 'DEL-5004'")).toByteArray(),
                 SignaturePng + "DEL-5004");

        // The next send fails: the job stays parked with what was signed.
        h.control().set(QStringLiteral("syncHireMovement"), backoffice::Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("Disk full")).once());
        const qint32 second = sign(QStringLiteral("COL-5005"), 52.5);
        QVERIFY(second > 0);
        QVERIFY(h.waitFor([&] { return h.find<QLabel>(QStringLiteral("lblInfo"))->text() == JobSender::FailedText; }));
        QCOMPARE(statusOf(h, second), 1);
        QCOMPARE(h.session->localDB()->retrieveDocument(second)->signature()->data, SignaturePng + "COL-5005");
        QCOMPARE(h.officeValue(QStringLiteral("SELECT count(*) FROM received_jobs WHERE doc_ref = 'COL-5005'")).toInt(), 0);
        QVERIFY(h.session->work<components::CounterQueue>().timerRunning());

        // The next tick's batch carries it, signature and all, and completes
        // it: a counter's collection waits for no returns report.
        h.fire(components::CounterQueue::DefaultDelayMs);
        QVERIFY(h.waitFor([&] { return statusOf(h, second) == 4; }));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT signature FROM received_jobs WHERE doc_ref = 'COL-5005'")).toByteArray(),
                 SignaturePng + "COL-5005");
        QCOMPARE(h.officeValue(QStringLiteral("SELECT lat FROM received_jobs WHERE doc_ref = 'COL-5005'")).toString(), QStringLiteral("52.5"));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT sum(repeats) FROM received_jobs")).toInt(), 0);
        QCOMPARE(h.office->server->callCount(QStringLiteral("ping")), 0);
        QVERIFY(h.waitFor([&] { return h.session->work<components::CounterQueue>().timerRunning(); }));
    }

    // The office answers the question for one queue entry with a job of
    // another entry (another device's, or the same entry on another db), at
    // the first, a middle or the last of the counter's three entries:
    // nothing is stored for it and it is not reported as taken, so it stays
    // queued at the office; the entries after it are still downloaded, and
    // the queue screen says the office answered for another job. The next
    // tick, answered rightly, brings that entry down too.
    void aJobForAnotherEntryIsSkippedAndTheRestAreDownloaded_data()
    {
        QTest::addColumn<int>("wrongAt");   // which question is answered wrongly
        QTest::addColumn<int>("queueId");   // the entry the wrong answer names
        QTest::addColumn<int>("db");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("leftQueued");
        const QString left = QStringLiteral("left");
        QTest::newRow("first: another device's entry")
            << 0 << 101 << 1 << QStringList{u"COL-5005"_s, u"DEL-6001"_s} << u"DEL-5004"_s;
        QTest::newRow("middle: the entry on another db")
            << 1 << 105 << 2 << QStringList{u"DEL-5004"_s, u"DEL-6001"_s} << u"COL-5005"_s;
        QTest::newRow("last: another device's entry")
            << 2 << 101 << 1 << QStringList{u"COL-5005"_s, u"DEL-5004"_s} << u"DEL-6001"_s;
    }
    void aJobForAnotherEntryIsSkippedAndTheRestAreDownloaded()
    {
        QFETCH(int, wrongAt);
        QFETCH(int, queueId);
        QFETCH(int, db);
        QFETCH(QStringList, stored);
        QFETCH(QString, leftQueued);
        ScreenHarness h;
        QVERIFY(h.useOffice());
        // A third entry for the counter: 104 DEL-5004, 105 COL-5005, then DEL-6001.
        QVERIFY(h.office->store->queueJob(6, 2) > 0);
        QVERIFY(h.storeDevice(QStringLiteral("COUNTER-01"), 0, 2, 1));
        auto job = std::make_shared<valueObjects::HmheadVO>();
        job->setQueueId(queueId);
        job->setDb(db);
        job->setHmheadId(9001);
        job->setDocType(1);
        job->setDocumentRef(QStringLiteral("DEL-9001"));
        job->setAssigned(true);
        job->setDetails(amf::Value(amf::ArrayCollection::make()));
        h.control().set(QStringLiteral("getDocForSigcapQueueId"),
                        backoffice::Behaviour::answerWith(amf::Value(job)).once().afterCalls(wrongAt));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QVERIFY(h.waitFor([&] { return h.session->work<components::CounterQueue>().timerRunning(); }));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("getDocForSigcapQueueId answered for queue id %1 on db %2 "
                                                               "when asked for queue id \\d+ on db \\d+")
                                                    .arg(queueId)
                                                    .arg(db)));
        h.fire(components::CounterQueue::DefaultDelayMs);
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("pickDocuments")) == 1 && !h.session->downloading(); }));
        QCOMPARE(h.office->server->callCount(QStringLiteral("getDocForSigcapQueueId")), 3);
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(),
                 u"2 documents, 2 automatically added to 'To Do' List "_s + components::RetrieveDocuments::otherJobText(1));
        QStringList refs;
        const auto todo = h.session->localDB()->toDoList();
        for (int i = 0; i < todo->length(); ++i)
            refs.append(todo->getItemAt(i).objectAs<components::JobListItem>()->workdoc->documentRef());
        refs.sort();
        QCOMPARE(refs, stored);
        const QString statusOf = QStringLiteral("SELECT q.status FROM queue q JOIN jobs j ON j.id = q.job_id "
                                                "WHERE q.device_id = 2 AND j.doc_ref = '%1'");
        QCOMPARE(h.officeValue(statusOf.arg(leftQueued)).toString(), QStringLiteral("queued"));
        for (const QString &ref : std::as_const(stored))
            QCOMPARE(h.officeValue(statusOf.arg(ref)).toString(), QStringLiteral("picked"));

        // The next tick asks again and is answered rightly.
        QVERIFY(h.waitFor([&] { return h.session->work<components::CounterQueue>().timerRunning(); }));
        h.fire(components::CounterQueue::DefaultDelayMs);
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("pickDocuments")) == 2 && !h.session->downloading(); }));
        QCOMPARE(h.session->localDB()->todoCount(), 3);
        QCOMPARE(h.officeValue(statusOf.arg(leftQueued)).toString(), QStringLiteral("picked"));
    }

    void lateAnswerLeavesTheJobParkedAndTheRepeatIsCounted()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("COUNTER-01"), 0, 2, 1));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        h.fire(components::CounterQueue::DefaultDelayMs);
        QVERIFY(h.waitFor([&] { return toDo(h)->model()->count() == 2; }));
        const qint32 workId = openJob(h, QStringLiteral("DEL-5004"));
        QVERIFY(workId > 0);
        openedItem(h)->workdoc->setSignature(amf::ByteArray::make(SignaturePng));
        h.vs().setState(StateName::DOCUMENT_SIGNED);
        // The server takes the job but answers only after the wait.
        h.control().set(QStringLiteral("syncHireMovement"), backoffice::Behaviour::delay(1500).once());
        h.navigator()->popView();
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        h.fire(JobSender::SendWaitMs);
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), JobSender::FailedText);
        QVERIFY(h.waitFor([&] { return h.officeValue(QStringLiteral("SELECT count(*) FROM received_jobs")).toInt() == 1; }));
        h.settle(2000);
        QCOMPARE(statusOf(h, workId), 1);
        // Sent again by the next tick: stored once, the repeat counted.
        h.fire(components::CounterQueue::DefaultDelayMs);
        QVERIFY(h.waitFor([&] { return statusOf(h, workId) == 4; }));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT count(*) FROM received_jobs")).toInt(), 1);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT repeats FROM received_jobs")).toInt(), 1);
    }
};

QTEST_MAIN(TestToDoOffice)
#include "tst_todooffice.moc"
