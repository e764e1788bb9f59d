// When storage fails the driver is told, and nothing is reported saved: every
// place that writes, with the data folder on a full filesystem; a job or
// settings database that cannot be opened at start-up; a job database
// locked by another process during a download; a download that fails after
// its jobs were stored.

#include "support/ScreenHarness.h"
#include "support/SigningRun.h"
#include "support/StorageFaults.h"

#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/RetrieveDocuments.h"
#include "components/Session.h"
#include "components/SyncRun.h"
#include "components/Tracking.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "views/ToDoList.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>

using namespace signing;
using components::RetrieveDocuments;
using storagefaults::DatabaseLockHolder;
using storagefaults::FullDisk;

namespace {

// Counts the warnings that hold a text, passing every message on.
class WarningCounter {
public:
    // The message handler is a plain function pointer with no room for an object, so text and
    // count are static. That allows one counter at a time: a second one made while the first lives
    // would take over its text and start its count at zero.
    explicit WarningCounter(QString text)
    {
        s_text = std::move(text);
        s_count = 0;
        // Installed after the text and the count are set, so handle does not match a message
        // against an earlier counter's text. The handler it replaces is kept for passing messages
        // on and for the destructor to put back.
        s_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // A case-sensitive match anywhere in the message. Debug, info and critical messages are
        // passed on but not counted, even when they hold the text.
        if (type == QtWarningMsg && message.contains(s_text))
            ++s_count;
        // Without this the test framework's own handler would miss the messages, and
        // QTest::ignoreMessage with them.
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QString s_text;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker text, so it does not compare equal to an empty
    // file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The office's answers to a download that finds one new job, `queued`.
FakeServerPort::Script officeWith(const Job &queued)
{
    // The job is captured by value: downloadFailingAfterItsJobsWereStored keeps the script after
    // the temporary job it was made from is gone.
    return [queued](const FakeServerPort::Call &c, amf::Value *out) {
        const QString &op = c.operation;
        if (op == QLatin1String("getBatch_id")) {
            *out = amf::Value(77);
        } else if (op == QLatin1String("logAuditMobileDevice") || op == QLatin1String("pickDocuments")) {
            *out = amf::Value(true);
        } else if (op == QLatin1String("getJobsWhichHaveBeenReAssigned")) {
            *out = amf::Value(amf::ArrayCollection::make());
        } else if (op == QLatin1String("getSigcapQueueIdsForDevice")) {
            // The list of waiting jobs holds ids, not jobs. Queue id and db both come from the
            // queued job itself, so the list and the document handed out next agree.
            auto id = std::make_shared<valueObjects::QueueIdVO>();
            id->setId(queued->queueId());
            id->setDb(queued->db());
            *out = amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(id)}));
        } else if (op == QLatin1String("getDocForSigcapQueueId")) {
            *out = amf::Value(queued);
        } else {
            // An operation not listed above gets no answer. The hand-written loop in
            // downloadFailingAfterItsJobsWereStored turns this false into a test failure, so a new
            // call in the download must be added here.
            return false;
        }
        return true;
    };
}

// Makes a new object on each call. Number 9 keeps it apart from jobs 1 and 2, which Device::start
// stores, so documentExists(queuedJob()) asks about the downloaded job and not about one that was
// there before.
Job queuedJob()
{
    Job j = makeJob(9);
    j->setAssigned(true);
    return j;
}

} // namespace

// The tests share one pattern: bring the app to the point just before a write, break the storage
// inside an inner block, read what the driver is told, then check the stored data once the block
// has ended. Each data row builds its own Device or ScreenHarness, so rows do not depend on each
// other's files.
class TestStorageFailures : public QObject {
    Q_OBJECT

    // The app at home on a hand-answered server, tracking on, with two jobs
    // to do; job 1 has a photo and a customer's note, and two positions wait
    // for upload: what a full disk must not take away.
    struct Device {
        SigningRun r;
        // The device's own work id, read from the first row of the to-do list, not the number
        // given to makeJob.
        qint32 job1 = 0;
        QByteArray settingsFile;

        // Gives false at the first step that fails. QVERIFY cannot be used inside, since it
        // returns without a value, so callers wrap the whole call in QVERIFY.
        bool start()
        {
            QDir().mkpath(r.h.dataDirectory());
            if (!r.h.storeSettings({{QStringLiteral("mobile.tracking"), QStringLiteral("true")}}))
                return false;
            // Read before the app starts, so checkNothingLost also notices a rewrite of the file
            // during start-up.
            settingsFile = fileBytes(settingsPath());
            if (!r.start({makeJob(1), makeJob(2)}))
                return false;
            // The device check must be waiting before it can be answered. waitingFor gives the
            // index of the waiting call, or -1 when there is none, hence the comparison with zero.
            if (!r.h.waitFor([&] { return r.h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName")) >= 0; })
                || !r.h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())))
                return false;
            r.h.settle();
            job1 = r.workIdAt(0);
            auto db = r.h.session->localDB();
            db->addPhoto(job1, QByteArray("photo before"), 51, -1, 1.7e12);
            db->addNote(job1, components::LocalDB::CustomerNote, QStringLiteral("note before"));
            // Two positions, and two is the number relied on later: the tracking case answers two
            // synchronize_tracking_event calls, and checkNothingLost expects two stored rows.
            db->track_location(51.1, -1.1);
            db->track_location(51.2, -1.2);
            return !settingsFile.isEmpty() && components::Tracking::getInstance().isTracking();
        }
        QString settingsPath() { return QDir(r.h.dataDirectory()).filePath(components::Configuration::FileName); }
        std::shared_ptr<components::LocalDB> db() { return r.h.session->localDB(); }
        QString info() { return r.h.text(QStringLiteral("info")); }
        // Nothing that was stored before the disk filled is gone.
        void checkNothingLost(int toDo = 2)
        {
            // Compared byte for byte, so even a rewrite that keeps the values fails. A failed
            // check here leaves this helper but not the calling test, which records the failure
            // and runs on.
            QCOMPARE(fileBytes(settingsPath()), settingsFile);
            QCOMPARE(r.h.fileSetting(QStringLiteral("mobile.tracking")), QStringLiteral("true"));
            // Two by default. The sent status case passes 1, because job 1 was parked while there
            // was room and has left the to-do count.
            QCOMPARE(db()->todoCount(), toDo);
            const Job one = db()->retrieveDocument(job1);
            QVERIFY(one);
            QCOMPARE(one->photos()->length(), 1);
            QCOMPARE(one->photos()->getItemAt(0).objectAs<valueObjects::SynchReturnImageVO>()->photo()->data,
                     QByteArray("photo before"));
            QCOMPARE(db()->getNote(job1, components::LocalDB::CustomerNote), QStringLiteral("note before"));
            // Still two in the tracking case as well, although the office has taken both: the full
            // disk kept the device from recording that, and the third position was never stored.
            QCOMPARE(db()->get_tracking_data().size(), 2);
        }
    };

private slots:
    // Runs after each data row. Tracking is one instance for the whole process, so without the
    // reset the next row would start with this row's tracking.
    void cleanup() { components::Tracking::reset(); }

    // Each place that writes, on a full filesystem: what the driver is told
    // is what the disk holds, and nothing stored before is lost.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("settings file") << "settings file";
        QTest::newRow("job database") << "job database";
        // This row has no branch of its own in fullDisk. It takes the last choice each time:
        // strokes are drawn in the preparation, and btnConfirm is clicked on the full disk.
        QTest::newRow("signature") << "signature";
        QTest::newRow("photo") << "photo";
        QTest::newRow("note") << "note";
        QTest::newRow("park") << "park";
        QTest::newRow("sent status") << "sent status";
        QTest::newRow("tracking") << "tracking";
    }

    // Three stages for each place: prepare while there is room, make the one write inside the
    // FullDisk block, then compare the message with what is stored. A new place needs a branch in
    // the first two stages, or it is treated as the signature.
    void fullDisk()
    {
        QFETCH(QString, place);
        Device d;
        QVERIFY(d.start());
        auto &r = d.r;

        // Up to the write itself while there is room.
        auto office = std::make_shared<FakeServerPort>();
        if (place == QLatin1String("job database")) {
            QVERIFY(r.h.push<views::ToDoList>(views::toDoListScreen(*r.h.session), QStringLiteral("ToDoList")));
        } else if (place == QLatin1String("park")) {
            // The signature is stored while there is room, so that on the full disk parking is the
            // write that fails.
            d.db()->updateSignature(d.job1, QByteArray("signed"), 1.7e12, 51.0, -1.0);
        } else if (place == QLatin1String("sent status")) {
            d.db()->updateSignature(d.job1, QByteArray("signed"), 1.7e12, 51.0, -1.0);
            // Parked beforehand, so what remains to be written is the status after the office has
            // accepted the job.
            QVERIFY(d.db()->parkDocument(d.job1));
        } else if (place != QLatin1String("settings file") && place != QLatin1String("tracking")) {
            QVERIFY(r.open(0));
            QVERIFY(r.toSignature());
            r.h.settle();
            if (place == QLatin1String("photo")) {
                QImage picture(400, 300, QImage::Format_RGB32);
                picture.fill(Qt::red);
                QVERIFY(r.h.click(QStringLiteral("btnMorePics")));
                // The picture is delivered while there is room. It is written when btnOkay is
                // clicked, which happens on the full disk.
                r.h.platform.fakeCamera.pending().first()->complete(picture);
                r.h.settle();
            } else if (place == QLatin1String("note")) {
                QVERIFY(r.h.click(QStringLiteral("btnNote")));
                // Typed but not saved: the write comes with btnSaveNote on the full disk.
                r.h.find<QPlainTextEdit>(QStringLiteral("txtNote"))->setPlainText(QStringLiteral("note after"));
            } else {
                r.draw({{20, 30}, {60, 40}});
            }
        }

        QString said;
        // Starts as true, so a callback or message that never comes fails the test instead of
        // passing as a reported failure.
        bool claimedSaved = true;
        {
            // The disk is full until this block ends. Whatever is meant to fail must happen inside
            // it, and the checks of the stored data come after it.
            FullDisk full(d.db()->filePath());
            QVERIFY(full.ok());
            if (place == QLatin1String("settings file")) {
                QVERIFY(r.h.session->fetchServerSettings(office, QUrl(), [&](bool ok, const QString &problem) {
                    claimedSaved = ok;
                    said = problem;
                }));
                // Must be registered before the answer that sets off the write. It also acts as a
                // check: the test fails if the warning does not appear.
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings file could not be written"));
                // The office sends false where the file holds true, so a value wrongly saved or
                // put in force would show in the checks at the end.
                QVERIFY(office->answer(ScreenHarness::settingsList({{"mobile.tracking", "false"}})));
            } else if (place == QLatin1String("job database")) {
                QVERIFY(r.h.click(QStringLiteral("btnRefresh")));
                r.h.fakeServer->drain(officeWith(queuedJob()));
                said = r.h.text(QStringLiteral("lblInfo"));
                // With an empty reason the function gives just the fixed opening of the message,
                // which serves as a prefix to look for. The same is done with
                // failedAfterStoringText.
                claimedSaved = !said.startsWith(RetrieveDocuments::storageFailedText({}));
                QVERIFY(!r.h.fakeServer->operations().contains(QStringLiteral("pickDocuments")));
            } else if (place == QLatin1String("park")) {
                auto &sender = r.h.session->work<components::JobSender>();
                QStringList progress;
                // Connected before the send starts, because the texts are read straight after
                // sendSigned returns, without settling.
                connect(&sender, &components::JobSender::progress, this, [&](const QString &t) { progress.append(t); });
                sender.sendSigned(d.job1, QStringLiteral("VAN-01"), {});
                said = progress.join(u'|');
                // Here the text must be a whole progress entry. The sent status case searches the
                // joined string instead, so there the text may be part of a longer line.
                claimedSaved = !progress.contains(components::JobSender::NotStoredText);
                QVERIFY(!r.h.fakeServer->operations().contains(QStringLiteral("syncHireMovement")));
            } else if (place == QLatin1String("sent status")) {
                // The office takes the job; the device cannot record that.
                auto &run = r.h.session->work<components::SyncRun>();
                QStringList progress;
                connect(&run, &components::SyncRun::progress, this, [&](const QString &t) { progress.append(t); });
                QVERIFY(run.sendOne(d.job1, QStringLiteral("VAN-01")));
                QVERIFY(r.h.fakeServer->answerTo(QStringLiteral("syncHireMovement"), amf::Value(true)));
                r.h.settle();
                said = progress.join(u'|');
                claimedSaved = !said.contains(components::JobSender::UnrecordedText);
                // Tapped again: the office is not sent the job a second time.
                run.sendOne(d.job1, QStringLiteral("VAN-01"));
                r.h.settle();
                // The job is still marked Parked on the device, so its stored status alone would
                // allow another send. The count staying at 1 shows that the second tap was held
                // back.
                QCOMPARE(r.h.fakeServer->operations().count(QStringLiteral("syncHireMovement")), 1);
            } else if (place == QLatin1String("tracking")) {
                components::Tracking &t = components::Tracking::getInstance();
                // Calls made so far, so that the count below covers just the sends that follow
                // from these ticks.
                const int before = int(r.h.fakeServer->calls.size());
                t.tick();
                // The order matters: the greeting is answered first, then the two positions in
                // turn, as each answerTo needs its call to be waiting.
                QVERIFY(r.h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())));
                QVERIFY(r.h.fakeServer->answerTo(QStringLiteral("synchronize_tracking_event"), amf::Value(true)));
                QVERIFY(r.h.fakeServer->answerTo(QStringLiteral("synchronize_tracking_event"), amf::Value(true)));
                // The next passes send nothing the office has.
                t.tick();
                t.tick();
                // Still 2 after two more ticks, although both positions remain in the database.
                // What the office has had must therefore be known from somewhere other than the
                // stored rows.
                QCOMPARE(r.h.fakeServer->operations().mid(before).count(QStringLiteral("synchronize_tracking_event")), 2);
                // A new position cannot be kept either.
                t.whereAmI();
                r.h.platform.fakePositions.emitPosition(52.0, -2.0);
                said = r.h.text(QStringLiteral("lblInfo"));
                claimedSaved = !said.contains(QStringLiteral("Positions are not being kept: "));
            } else {
                const QString button = place == QLatin1String("photo") ? QStringLiteral("btnOkay")
                                       : place == QLatin1String("note") ? QStringLiteral("btnSaveNote")
                                                                        : QStringLiteral("btnConfirm");
                QVERIFY(r.h.click(button));
                r.h.settle();
                // A position fix does not cover what failed.
                r.h.platform.fakePositions.emitPosition(51.5, -0.25);
                said = d.info();
                claimedSaved = !said.contains(QStringLiteral(" could not be stored: "));
                // The driver stays on the signing screen after the failure, whichever of the three
                // buttons was clicked.
                QCOMPARE(r.h.activeName(), QStringLiteral("signReturn"));
                // Read whole: the line is as tall as its wrapped text.
                auto *line = r.h.find<QLabel>(QStringLiteral("info"));
                QVERIFY(line->height() >= line->heightForWidth(line->width()));
            }
        }
        // There is room again at this point, so a late retry that did get written would be caught
        // by the checks below.
        r.h.settle();
        QVERIFY2(!claimedSaved, qPrintable(said));
        r.h.screenshot(QStringLiteral("storage-full-") + QString(place).replace(u' ', u'-'));

        // The disk holds what was said: nothing new, and nothing lost.
        const bool sent = place == QLatin1String("sent status");
        d.checkNothingLost(sent ? 1 : 2);
        const Job one = d.db()->retrieveDocument(d.job1);
        if (place == QLatin1String("park") || sent) {
            QCOMPARE(d.db()->statusOf(d.job1), qint32(sent ? components::LocalDB::Parked : components::LocalDB::ToDo));
            QCOMPARE(one->signature()->data, QByteArray("signed"));
        } else {
            // Holds for the signature case too: the strokes that were drawn but not stored leave
            // no signature behind.
            QVERIFY(!one->signature());
        }
        if (place == QLatin1String("job database"))
            QVERIFY(!d.db()->documentExists(queuedJob()));
        if (place == QLatin1String("settings file")) {
            // What was not saved is not put in force either: the settings in
            // force are the file's, as the message says.
            QVERIFY(said.startsWith(QStringLiteral("File too large")) || said.startsWith(QStringLiteral("No space left")));
            QVERIFY(r.h.session->settingIsTrue(QStringLiteral("mobile.tracking")));
            QVERIFY(components::Tracking::getInstance().isTracking());
        }
    }

    // A job or settings database that cannot be opened at start-up is said,
    // with why, and stays said once the device check is answered; the file
    // is kept as it was.
    void unreadableDatabaseAtStartUp_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("damaged");  // else a folder stands in its place
        QTest::addColumn<QString>("said");
        const QString jobs = QString::fromLatin1(components::LocalDB::FileName);
        const QString settings = QString::fromLatin1(components::LocalConfigDB::FileName);
        QTest::newRow("damaged job database") << jobs << true << "The job database cannot be opened: ";
        QTest::newRow("job database not a file") << jobs << false << "The job database cannot be opened: ";
        QTest::newRow("damaged settings database") << settings << true << "The settings database cannot be read: ";
        QTest::newRow("settings database not a file") << settings << false << "The settings database cannot be read: ";
    }

    // The file is spoilt before h.start(), since the databases are opened at start-up.
    void unreadableDatabaseAtStartUp()
    {
        QFETCH(QString, file);
        QFETCH(bool, damaged);
        QFETCH(QString, said);
        ScreenHarness h;
        h.useFakeServer();
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        const QString path = QDir(h.dataDirectory()).filePath(file);
        // Clears the name first, because mkpath cannot make a folder where a file exists. The
        // result is not checked, as there may be no file yet.
        QFile::remove(path);
        // The line is 31 bytes, so 64 copies make 1984. It does not begin with the header of an
        // SQLite file, so it cannot be opened as a database.
        const QByteArray junk = QByteArray("not a database, a damaged page\n").repeated(64);
        if (damaged) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(junk), junk.size());
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        const bool jobDatabase = file == QLatin1String(components::LocalDB::FileName);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(jobDatabase ? "Home: the job database cannot be opened"
                                                                          : "Home: the settings database cannot be read"));
        h.start();
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        if (jobDatabase) {
            QVERIFY(h.waitFor([&] { return h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName")) >= 0; }));
            QVERIFY(h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())));
        } else {
            // With the settings database unreadable no device check goes out, so there is nothing
            // to answer. With the job database broken the check does run, and its answer must not
            // wipe out the message.
            QCOMPARE(h.fakeServer->waitingFor(QStringLiteral("verifyDeviceName")), -1);
        }
        h.settle();
        const QString info = h.text(QStringLiteral("lblInfo"));
        // The text must be longer than the fixed opening, which proves that a reason follows it.
        QVERIFY2(info.startsWith(said) && info.size() > said.size(), qPrintable(info));
        QVERIFY(h.find(QStringLiteral("lblInfo"))->isVisible());
        QVERIFY(h.find(QStringLiteral("btnSettings"))->isVisible());
        QCOMPARE(h.activeName(), QStringLiteral("WrenfoldHome"));
        QVERIFY(!h.enabled(QStringLiteral("btnToDo")));
        if (damaged)
            QCOMPARE(fileBytes(path), junk);
        else
            QVERIFY(QFileInfo(path).isDir());
        h.screenshot(QStringLiteral("storage-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Another process holds the job database's write lock while jobs come
    // in: the status line names the device's database, not the network; the
    // run waits for the lock once; nothing is taken from the office; once
    // the lock goes, the next download stores the job.
    void lockedDatabaseDuringDownload()
    {
        Device d;
        QVERIFY(d.start());
        ScreenHarness &h = d.r.h;
        QVERIFY(h.push<views::ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList")));
        auto *list = h.find<QListView>(QStringLiteral("listToDo"));
        QCOMPARE(list->model()->rowCount(), 2);

        // Declared outside the inner block, so the lock outlasts the warning counter and ends at
        // release().
        DatabaseLockHolder holder;
        QVERIFY(holder.hold(d.db()->filePath()));
        {
            WarningCounter waits(QStringLiteral("database is locked"));
            QVERIFY(h.click(QStringLiteral("btnRefresh")));
            h.fakeServer->drain(officeWith(queuedJob()));
            const QString info = h.text(QStringLiteral("lblInfo"));
            QVERIFY2(info.startsWith(RetrieveDocuments::storageFailedText({})) && info.contains(QStringLiteral("database is locked")),
                     qPrintable(info));
            // One warning means one wait. A run that went on to further writes after the first
            // failure would wait, and warn, again.
            QCOMPARE(waits.count(), 1);
        }
        QVERIFY(!h.fakeServer->operations().contains(QStringLiteral("pickDocuments")));
        QVERIFY(h.enabled(QStringLiteral("btnRefresh")));
        QCOMPARE(list->model()->rowCount(), 2);
        QVERIFY(holder.release());

        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        h.fakeServer->drain(officeWith(queuedJob()));
        // The same job is offered again and stored this time: the two rows from the start plus
        // this one make the three checked next.
        QCOMPARE(h.text(QStringLiteral("lblInfo")), QStringLiteral("1 documents, 1 automatically added to 'To Do' List "));
        QCOMPARE(list->model()->rowCount(), 3);
        QVERIFY(d.db()->documentExists(queuedJob()));
    }

    // The jobs are stored, then the run fails: the list shows them, and the
    // text says they were stored and what failed.
    void downloadFailingAfterItsJobsWereStored_data()
    {
        QTest::addColumn<QString>("failing");  // the call that fails; empty: it never answers
        QTest::addColumn<QString>("why");      // in the text
        QTest::newRow("saved-entry audit") << "logAuditMobileDevice" << "logAuditMobileDevice failed";
        QTest::newRow("pickDocuments") << "pickDocuments" << "pickDocuments failed";
        QTest::newRow("watchdog") << "" << "no progress for 60 s";
    }

    // Answers the calls one by one instead of using drain, so that a chosen call can fail, or be
    // left open, after the job is stored.
    void downloadFailingAfterItsJobsWereStored()
    {
        QFETCH(QString, failing);
        QFETCH(QString, why);
        Device d;
        QVERIFY(d.start());
        ScreenHarness &h = d.r.h;
        QVERIFY(h.push<views::ToDoList>(views::toDoListScreen(*h.session), QStringLiteral("ToDoList")));
        auto *list = h.find<QListView>(QStringLiteral("listToDo"));
        const auto office = officeWith(queuedJob());
        int audits = 0;
        QVERIFY(h.click(QStringLiteral("btnRefresh")));
        // Takes the next waiting call until none is left. An answer can bring on the next call, so
        // the index is asked for anew each time round.
        for (int i = h.fakeServer->waiting(); i >= 0; i = h.fakeServer->waiting()) {
            const FakeServerPort::Call c = h.fakeServer->calls.at(i);
            if (c.operation == QLatin1String("logAuditMobileDevice"))
                ++audits;
            // The fourth audit entry is the one written once the jobs are stored.
            const bool afterStoring = c.operation == QLatin1String("pickDocuments") || audits == 4;
            // In the audit row the first three audit entries are answered normally and the fourth
            // fails. Failing an earlier one would end the run before the job is stored.
            if (afterStoring && c.operation == failing) {
                QVERIFY(h.fakeServer->failCall(i));
                continue;
            }
            if (failing.isEmpty() && c.operation == QLatin1String("pickDocuments"))
                break;  // left without an answer
            amf::Value out;
            QVERIFY(office(c, &out));
            QVERIFY(h.fakeServer->answerCall(i, out));
        }
        if (failing.isEmpty()) {
            QVERIFY(h.fakeServer->waitingFor(QStringLiteral("pickDocuments")) >= 0);
            // Lets the watchdog's time pass without a real wait. pickDocuments must still be
            // unanswered here, as checked above, for the run to count as stalled.
            h.fire(components::Session::DownloadWatchdogMs);
        }
        const QString info = h.text(QStringLiteral("lblInfo"));
        QVERIFY2(info.startsWith(RetrieveDocuments::failedAfterStoringText(1, 1, {})) && info.contains(why), qPrintable(info));
        // Two jobs from the start plus the downloaded one: the failure after storing does not take
        // the new job off the list.
        QCOMPARE(list->model()->rowCount(), 3);
        QVERIFY(h.enabled(QStringLiteral("btnRefresh")));
    }
};

int main(int argc, char **argv)
{
    // Comes before the application and the tests. A result of zero or more means this start was
    // for the lock holder, and it becomes the exit code. A negative result goes on to the tests,
    // so QTEST_MAIN would not do here.
    if (const int rc = DatabaseLockHolder::runIfAsked(argc, argv); rc >= 0)
        return rc;
    QApplication app(argc, argv);
    TestStorageFailures tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_storagefailures.moc"
