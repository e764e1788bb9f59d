// What one screen or device hands to the next stays with its own job, on the
// whole app with a server answered by hand: a counter's signing reaches the
// server as it was signed (its position, its new contact), the server's
// settings land when the settings screen has been left, an answer to a send
// touches only the job it was sent for when the job database was cleared
// meanwhile, the map shows the site as downloaded after signing, and the
// stored signature holds every stroke when the window changes size.

#include "support/ScreenHarness.h"
#include "support/JobStatus.h"
#include "support/SigningRun.h"

#include "components/Configuration.h"
#include "components/GoogleMaps.h"
#include "components/JobSender.h"
#include "components/Tracking.h"
#include "remoting/ServerGreeting.h"
#include "views/DocumentDetails.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QImage>
#include <QLabel>

using namespace signing;
using components::JobSender;
using views::ToDoList;

namespace {

const amf::Value greeting{remoting::serverGreeting()};

amf::Value deviceRecord(const QString &name, int mobile)
{
    auto d = ScreenHarness::mobileDevice(name);
    d->setMobile(mobile);
    return amf::Value(d);
}

// The strongest ink within a pixel of (x, y); 0 outside the image.
int inkNear(const QImage &image, double x, double y)
{
    int alpha = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint p(int(std::lround(x)) + dx, int(std::lround(y)) + dy);
            if (image.rect().contains(p))
                alpha = std::max(alpha, qAlpha(image.pixel(p)));
        }
    return alpha;
}

} // namespace

class TestJobHandover : public QObject {
    Q_OBJECT

    // The to-do list (a counter's queue) over the home screen, listing the
    // stored jobs to do.
    ToDoList *openToDoList(ScreenHarness &h, const QString &mode)
    {
        h.vs().setRunMode(mode);
        h.vs().setIsHireSystem(true);
        h.vs().setState(StateName::VIEW_TODO_LIST);
        h.vs().setListData(h.session->localDB()->toDoList());
        return h.push<ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList"));
    }

private slots:
    void cleanup() { components::Tracking::reset(); }

    // A job signed at the counter goes to the server as the signing screen
    // wrote it into the record: the position as its texts ("NaN" where no
    // fix was ever read, never a place at 0, 0) and the new contact flag of a
    // job that came without a contact name, although the send reads the job
    // from the job database.
    void counterSendCarriesTheSigning_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lng");
        QTest::addColumn<bool>("newContact");
        QTest::newRow("no fix, no contact name") << QString() << false << "NaN" << "NaN" << true;
        QTest::newRow("fix, empty contact name") << QString("") << true << "53.801" << "-1.549" << true;
        QTest::newRow("fix, a contact name") << QString("Jo") << true << "53.801" << "-1.549" << false;
        QTest::newRow("no fix, a contact name") << QString("Jo") << false << "NaN" << "NaN" << false;
    }
    void counterSendCarriesTheSigning()
    {
        QFETCH(QString, contact);
        QFETCH(bool, fix);
        QFETCH(QString, lat);
        QFETCH(QString, lng);
        QFETCH(bool, newContact);
        SigningRun r;
        Job job = makeJob(1);
        job->setContactName(contact);
        QVERIFY(r.start({job}, RunMode::COUNTER));
        const qint32 workId = r.workIdAt(0);
        auto *queue = openToDoList(r.h, RunMode::COUNTER);
        QVERIFY(queue);
        ScreenHarness::tapRow(queue->list(), 0);
        QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(r.toSignature());
        if (fix)
            r.h.platform.fakePositions.emitPosition(53.801, -1.549);
        r.draw({{40, 60}, {90, 80}, {140, 70}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("ToDoList")));

        const int call = r.h.fakeServer->waitingFor(QStringLiteral("syncHireMovement"));
        QVERIFY(call >= 0);
        const auto sent = r.h.fakeServer->calls[call].args.value(0).objectAs<HmheadVO>();
        QVERIFY(sent);
        QCOMPARE(sent->queueId(), job->queueId());
        QVERIFY(sent->signature() && !sent->signature()->data.isEmpty());
        QCOMPARE(sent->lat(), lat);
        QCOMPARE(sent->lng(), lng);
        QCOMPARE(sent->newContactCaptured(), newContact);
        // A later batch sends the job as the database holds it: the same.
        const Job stored = r.h.session->localDB()->retrieveDocument(workId);
        QCOMPARE(stored->lat(), lat);
        QCOMPARE(stored->lng(), lng);
        QCOMPARE(stored->newContactCaptured(), newContact);
        QVERIFY(r.h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
        QCOMPARE(testjobs::status(*r.h.session->localDB(), workId), 4);
    }

    // The settings fetch that follows a verification belongs to the run, not
    // to the settings screen: Back before its answer drops nothing. The
    // answer reaches the settings file and the run's settings, and tracking,
    // set up again by the home screen meanwhile, follows it. A failed fetch
    // keeps the settings in force.
    void settingsFetchOutlivesTheSettingsScreen_data()
    {
        QTest::addColumn<bool>("leaveFirst");
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered after Back") << true << false;
        QTest::newRow("answered on the settings screen") << false << false;
        QTest::newRow("failed after Back") << true << true;
    }
    void settingsFetchOutlivesTheSettingsScreen()
    {
        QFETCH(bool, leaveFirst);
        QFETCH(bool, fails);
        const QString tracking = QStringLiteral("mobile.tracking");
        const QString delay = QStringLiteral("mobile.counter.refreshDelay");
        ScreenHarness h;
        QVERIFY(h.storeSettings({{tracking, QStringLiteral("false")}, {delay, QStringLiteral("9000")}}));
        QVERIFY(h.startAtHome());
        QCOMPARE(h.session->setting(delay), QStringLiteral("9000"));
        QTest::mouseDClick(h.find(QStringLiteral("header")), Qt::LeftButton);
        QVERIFY(h.waitForView(QStringLiteral("Config")));
        QVERIFY(h.type(QStringLiteral("txtIP"), QStringLiteral("127.0.0.1")));
        QVERIFY(h.type(QStringLiteral("txtPort"), QStringLiteral("8400")));
        QVERIFY(h.click(QStringLiteral("btnPing")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("ping"), greeting));
        QVERIFY(h.click(QStringLiteral("btnVerify")));
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), deviceRecord(QStringLiteral("VAN-01"), 1)));
        QVERIFY(h.fakeServer->waitingFor(QStringLiteral("getConfigurationForMobileDevice")) >= 0);
        if (leaveFirst) {
            QVERIFY(h.click(QStringLiteral("btnBack")));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
            // The home screen has set tracking up with the settings as they were.
            QVERIFY(!components::Tracking::getInstance().isTracking());
        }
        const auto fresh = ScreenHarness::settingsList({{tracking, QStringLiteral("true")}, {delay, QStringLiteral("4000")}});
        if (fails)
            QVERIFY(h.fakeServer->failTo(QStringLiteral("getConfigurationForMobileDevice")));
        else
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("getConfigurationForMobileDevice"), fresh));
        if (!leaveFirst) {
            QVERIFY(h.click(QStringLiteral("btnBack")));
            QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        }
        const QString expectedDelay = fails ? QStringLiteral("9000") : QStringLiteral("4000");
        QCOMPARE(h.fileSetting(delay), expectedDelay);
        QCOMPARE(h.session->setting(delay), expectedDelay);
        QCOMPARE(h.session->setting(tracking), fails ? QStringLiteral("false") : QStringLiteral("true"));
        QCOMPARE(components::Tracking::getInstance().isTracking(), !fails);
    }

    // A send is out: Settings will not clear the job database under it. Should
    // the file be emptied anyway and a new job take the sent job's work id,
    // the old answer belongs to the job it was sent for, which the device no
    // longer holds: the new job keeps its status, and the to-do list keeps
    // its row.
    void answerAppliesOnlyToItsOwnJob_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("newJobParked");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("status");  // of the job holding the work id after the answer
        QTest::addColumn<int>("rows");    // of the to-do list
        QTest::newRow("not cleared: the sent job is complete") << false << false << true << 4 << 0;
        QTest::newRow("cleared, new job to do, accepted") << true << false << true << 0 << 1;
        QTest::newRow("cleared, new job signed, accepted") << true << true << true << 1 << 0;
        QTest::newRow("cleared, new job to do, refused") << true << false << false << 0 << 1;
    }
    void answerAppliesOnlyToItsOwnJob()
    {
        QFETCH(bool, clear);
        QFETCH(bool, newJobParked);
        QFETCH(bool, accepted);
        QFETCH(int, status);
        QFETCH(int, rows);
        ScreenHarness h;
        QVERIFY(h.startAtHome());
        auto db = h.session->localDB();
        const qint32 sentId = testjobs::store(*db, 1, 1);
        QVERIFY(sentId > 0);
        db->parkDocument(sentId);
        QVERIFY(h.session->work<JobSender>().sendParked(QStringLiteral("VAN-01"), {}));
        QVERIFY(h.fakeServer->waitingFor(QStringLiteral("syncHireMovement")) >= 0);

        if (clear) {
            QVERIFY(!h.clearDatabaseFromHome());
            QVERIFY2(h.text(QStringLiteral("lblInfo")).contains(QLatin1String("cannot be cleared while a send is under way")),
                     qPrintable(h.text(QStringLiteral("lblInfo"))));
            QVERIFY(h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("WrenfoldHome")));
            db->scrubLocalDatabase();
            // A new job takes the id the sent one had.
            QCOMPARE(testjobs::store(*db, 7, 1), sentId);
            if (newJobParked)
                db->parkDocument(sentId);
        }
        auto *todo = openToDoList(h, RunMode::MOBILE);
        QVERIFY(todo);
        QCOMPARE(todo->model()->count(), clear && !newJobParked ? 1 : 0);
        QVERIFY(h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(accepted)));
        QCOMPARE(testjobs::status(*db, sentId), status);
        QCOMPARE(todo->model()->count(), rows);
        if (clear)
            QCOMPARE(db->retrieveDocument(sentId)->queueId(), 7);
    }

    // Signing stores where the customer signed in the job's own position;
    // the to-do list reloads its rows from the job database. Opened again,
    // the job's map still shows the site as downloaded, whether a fix was
    // taken at signing or not.
    void navigateShowsTheSiteAsDownloaded_data()
    {
        QTest::addColumn<bool>("sign");
        QTest::addColumn<bool>("fix");
        QTest::newRow("not signed") << false << false;
        QTest::newRow("signed with a fix") << true << true;
        QTest::newRow("signed without a fix") << true << false;
    }
    void navigateShowsTheSiteAsDownloaded()
    {
        QFETCH(bool, sign);
        QFETCH(bool, fix);
        const QString link = components::GoogleMaps::baseUrl()
                             + QStringLiteral("?q=53.4,-1.5(Site%20A)&z=17&iwloc=A&ll=53.4,-1.5");
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QCOMPARE(qobject_cast<views::DocumentDetails *>(r.h.active())->navString(), link);
        if (sign) {
            QVERIFY(r.signToContact(fix));
            // The signing position is the job's own now, until the signing
            // is backed out of.
            QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->lat(), fix ? QStringLiteral("51.25") : QStringLiteral("0"));
            QVERIFY(r.backToDetails());
            QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->lat(), QStringLiteral("53.4"));
        }
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("WrenfoldHome")));
        // The rows as the to-do list reloads them.
        QVERIFY(r.open(0));
        auto *details = qobject_cast<views::DocumentDetails *>(r.h.active());
        QCOMPARE(details->navString(), link);
        QVERIFY(r.h.click(QStringLiteral("btnNavigate")));
        QCOMPARE(r.h.platform.fakeUrls.opened.last(), QUrl(link));
    }

    // The window changes size while the customer signs: the stored image
    // holds every stroke drawn, including those beyond the pad's new edge.
    void storedSignatureHoldsEveryStroke_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QSize>("resized");
        QTest::newRow("mobile, narrowed") << RunMode::MOBILE << QSize(320, 800);
        QTest::newRow("mobile, shortened") << RunMode::MOBILE << QSize(480, 560);
        QTest::newRow("counter, narrowed and shortened") << RunMode::COUNTER << QSize(360, 600);
        QTest::newRow("mobile, widened") << RunMode::MOBILE << QSize(640, 800);
    }
    void storedSignatureHoldsEveryStroke()
    {
        QFETCH(QString, mode);
        QFETCH(QSize, resized);
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}, mode));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        views::SignaturePad *pad = r.pad();
        const QSize drawnOn = pad->size();
        // From the top left to near the far corner of the pad as it is now.
        const QPoint from(20, 30), to(drawnOn.width() - 8, drawnOn.height() - 8);
        r.draw({from, (from + to) / 2, to});
        r.h.application->resize(resized);
        r.h.settle();
        QVERIFY(pad->size() != drawnOn);
        const QSize padNow = pad->size();
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        r.h.settle();
        const Job stored = r.h.session->localDB()->retrieveDocument(workId);
        QVERIFY(stored->signature());
        QImage png;
        QVERIFY(png.loadFromData(stored->signature()->data, "PNG"));
        QCOMPARE(png.width(), std::max(drawnOn.width(), padNow.width()));
        QCOMPARE(png.height(), std::max(drawnOn.height(), padNow.height()));
        for (double t : {0.0, 0.25, 0.75, 1.0}) {
            const QPointF p = QPointF(from) + t * QPointF(to - from);
            QVERIFY2(inkNear(png, p.x(), p.y()) > 128, qPrintable(QStringLiteral("no ink at %1,%2").arg(p.x()).arg(p.y())));
        }
    }
};

QTEST_MAIN(TestJobHandover)
#include "tst_jobhandover.moc"
