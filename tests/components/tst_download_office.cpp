// The download against the stand-in back office on loopback, with the real
// facade and a real job database on disk: what survives a failed pick and a
// crash between storing and picking; and a caller that stops waiting ends
// its request, so nothing later waits behind it.

#include "support/RemotingTestSupport.h"

#include "components/FacadeServerPort.h"
#include "components/LocalDB.h"
#include "components/LocalDBJobStore.h"
#include "components/RetrieveDocuments.h"
#include "components/RunMode.h"
#include "components/ViewState.h"
#include "platform/QtTimerSource.h"
#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"

#include <QSqlQuery>
#include <QtTest>

using backoffice::Behaviour;
using components::LocalDB;
using components::RetrieveDocuments;

class TestDownloadOffice : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;
    std::shared_ptr<services::EJBFacade> svc;
    QTemporaryDir phone;
    platform::QtTimerSource timers;

    // One download on a job database opened for it, as the app runs it.
    struct Download {
        components::ViewState vs;
        std::unique_ptr<RetrieveDocuments> rd;
        QString outcome;  // "REFRESH" or "FAIL" once ended

        Download(const std::shared_ptr<services::EJBFacade> &svc, const QString &directory, platform::TimerSource &timers)
        {
            vs.setRunMode(components::RunMode::MOBILE);
            vs.setSvc(svc);
            vs.setLocalDB(std::make_shared<LocalDB>(directory));
            RetrieveDocuments::Context ctx;
            ctx.port = std::make_shared<components::FacadeServerPort>(svc);
            ctx.store = std::make_shared<components::LocalDBJobStore>(vs.localDB());
            ctx.deviceSettings = [] { return RetrieveDocuments::DeviceSettings{QStringLiteral("VAN-01"), 1, 1}; };
            ctx.timers = &timers;
            rd = std::make_unique<RetrieveDocuments>(vs, ctx);
            rd->addEventListener(RetrieveDocuments::REFRESHTODOLIST, [this](const valueObjects::Event &) { end("REFRESH"); });
            rd->addEventListener(RetrieveDocuments::COMMUNICATIONFAILURE, [this](const valueObjects::Event &) { end("FAIL"); });
        }
        // Runs the download to its end; false when it did not start or did
        // not end within `ms`. The event loop waits for each answer rather
        // than polling, so a download of many calls takes no pause per call.
        bool run(int ms = 30000)
        {
            if (!rd->getDocuments())
                return false;
            if (outcome.isEmpty()) {
                QEventLoop loop;
                QTimer::singleShot(ms, &loop, &QEventLoop::quit);
                waiting = &loop;
                loop.exec();
                waiting = nullptr;
            }
            return !outcome.isEmpty();
        }

    private:
        QEventLoop *waiting = nullptr;
        void end(const QString &how)
        {
            outcome = how;
            if (waiting)
                waiting->quit();
        }
    };

    // VAN-01's queue entries and their state at the office.
    QMap<int, QString> officeQueue() const
    {
        QMap<int, QString> out;
        QSqlQuery q(office->store->database());
        q.exec(QStringLiteral("SELECT id, status FROM queue WHERE device_id = 1"));
        while (q.next())
            out.insert(q.value(0).toInt(), q.value(1).toString());
        return out;
    }

    // The live jobs to do on the phone, by queue id.
    QList<int> toDoQueueIds()
    {
        LocalDB db(phone.path());
        QList<int> out;
        const auto list = db.toDoHeads();
        for (const amf::Value &v : list->source()->dense)
            out.append(v.objectAs<components::JobListItem>()->workdoc->queueId());
        std::sort(out.begin(), out.end());
        return out;
    }

    const QList<int> queued{101, 102, 103};  // VAN-01's demo queue

private slots:
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        QVERIFY(office->ok());
        svc = std::make_shared<services::EJBFacade>();
        svc->setEndpoint(office->endpoint());
    }
    void cleanup()
    {
        svc.reset();
        office.reset();
        for (const QString &f : QDir(phone.path()).entryList(QDir::Files))
            QFile::remove(phone.filePath(f));
    }

    // The caller's wait passes while the office holds the handshake (the
    // channel's own deadline is 300 s): the request ends and its connection
    // closes, the caller hears nothing, and the next call starts a new
    // handshake and is served at once.
    void droppedWaitEndsItsRequest()
    {
        office->control().set(QStringLiteral("handshake"), Behaviour::hold().once());
        components::FacadeServerPort port(svc);
        int heard = 0;
        auto waiting = std::make_unique<QObject>();
        port.send(QStringLiteral("ping"), {}, waiting.get(), [&](const amf::Value &) { ++heard; },
                  [&](const components::CallFault &) { ++heard; });
        QVERIFY(QTest::qWaitFor([&] { return office->server->heldCount() == 1; }, 10000));
        QCOMPARE(office->server->openConnections(), 1);
        waiting.reset();
        QVERIFY(QTest::qWaitFor([&] { return office->server->openConnections() == 0; }, 10000));

        QString greeting;
        QObject next;
        port.send(QStringLiteral("ping"), {}, &next, [&](const amf::Value &v) { greeting = v.stringValue(); },
                  [&](const components::CallFault &f) { greeting = QStringLiteral("fault: ") + f.text; });
        QVERIFY(QTest::qWaitFor([&] { return !greeting.isEmpty(); }, 10000));
        QCOMPARE(greeting, remoting::serverGreeting());
        QCOMPARE(heard, 0);
        QCOMPARE(office->server->callCount(QStringLiteral("handshake")), 2);
    }

    // A queue of 10,000 jobs downloads whole: its list of queue ids (small
    // records, which cost far more decoded than on the wire) is read, every
    // job stored, each received and saved job in the audit trail, every one
    // taken at the office.
    void queueOfTenThousandDownloadsWhole()
    {
        const int total = 10000;
        const int seeded = total - int(queued.size());
        QCOMPARE(office->store->seedJobs(1, seeded, 0), seeded);
        {
            Download run(svc, phone.path(), timers);
            // Ten thousand calls in turn: more time than the others get.
            QVERIFY(run.run(300000));
            QCOMPARE(run.outcome, QStringLiteral("REFRESH"));
            QCOMPARE(run.rd->assignCount(), total);
        }
        QCOMPARE(toDoQueueIds().size(), total);
        const QMap<int, QString> atOffice = officeQueue();
        QCOMPARE(int(std::count(atOffice.begin(), atOffice.end(), QStringLiteral("picked"))), total);
        QCOMPARE(office->store->scalar(QStringLiteral("SELECT count(*) FROM audit_entries WHERE description LIKE 'Received Job : %'")).toInt(), total);
        QCOMPARE(office->store->scalar(QStringLiteral("SELECT count(*) FROM audit_entries WHERE description LIKE 'Job : % saved to Phone'")).toInt(), total);
    }

    // A pick the office never took is made good by the next download, which
    // adds no second copy of any job.
    void failedPickIsHealedByTheNextDownload_data()
    {
        QTest::addColumn<QString>("directive");
        QTest::newRow("fault") << "pickDocuments error Server.Processing Disk full";
        QTest::newRow("connection dropped") << "pickDocuments close";
    }
    void failedPickIsHealedByTheNextDownload()
    {
        QFETCH(QString, directive);
        QString error;
        QVERIFY2(office->control().apply(directive, *office->store, &error), qPrintable(error));
        {
            Download first(svc, phone.path(), timers);
            QVERIFY(first.run());
            QCOMPARE(first.outcome, QStringLiteral("FAIL"));
        }
        QCOMPARE(toDoQueueIds(), queued);
        for (const QString &status : officeQueue())
            QCOMPARE(status, QStringLiteral("queued"));

        office->control().clearAll();
        Download second(svc, phone.path(), timers);
        QVERIFY(second.run());
        QCOMPARE(second.outcome, QStringLiteral("REFRESH"));
        QCOMPARE(second.rd->assignCount(), 0);
        QCOMPARE(officeQueue().keys(), queued);
        for (const QString &status : officeQueue())
            QCOMPARE(status, QStringLiteral("picked"));
        QCOMPARE(toDoQueueIds(), queued);
        // A third download finds nothing queued and changes nothing.
        Download third(svc, phone.path(), timers);
        QVERIFY(third.run());
        QCOMPARE(third.outcome, QStringLiteral("REFRESH"));
        QCOMPARE(toDoQueueIds(), queued);
    }

    // The jobs are on disk before pickDocuments leaves: the app dying while
    // the pick is out loses none, and the next run takes them all.
    void crashBetweenStoringAndPickingLosesNoJob()
    {
        office->control().set(QStringLiteral("pickDocuments"), Behaviour::hold());
        {
            auto first = std::make_unique<Download>(svc, phone.path(), timers);
            QVERIFY(first->rd->getDocuments());
            QVERIFY(QTest::qWaitFor([&] { return office->server->callCount(QStringLiteral("pickDocuments")) == 1; }, 30000));
            QVERIFY(first->outcome.isEmpty());
            // What a new process would find on disk, while the pick is still out.
            QCOMPARE(toDoQueueIds(), queued);
            first.reset();  // the app goes away without an answer
        }
        svc = std::make_shared<services::EJBFacade>();
        svc->setEndpoint(office->endpoint());
        office->control().clearAll();

        Download next(svc, phone.path(), timers);
        QVERIFY(next.run());
        QCOMPARE(next.outcome, QStringLiteral("REFRESH"));
        for (const QString &status : officeQueue())
            QCOMPARE(status, QStringLiteral("picked"));
        QCOMPARE(toDoQueueIds(), queued);
    }

    // The live copies on the phone of the office's job `jobHead`.
    int liveCopies(int jobHead)
    {
        int n = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copies"));
            db.setDatabaseName(QDir(phone.path()).filePath(QString::fromLatin1(LocalDB::FileName)));
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM work WHERE deleted = 0 AND hmheadid = %1").arg(jobHead)) && q.next())
                n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copies"));
        return n;
    }

    // An entry for a job the device holds. The entry it holds the job under,
    // asked again (its pick lost to a crash), is taken again; another entry
    // for that job is not, whatever the job's state, since no device would
    // ever sign it: it stays queued at the office, and the closing text
    // counts it apart. The device holds the job once.
    void entriesForAHeldJob_data()
    {
        QTest::addColumn<bool>("sameEntry");
        QTest::addColumn<int>("status");  // of the job held for entry 101
        QTest::addColumn<QString>("offered");  // what the office records of the entry offered
        QTest::addColumn<QString>("closing");
        const QString none = QStringLiteral("3 documents, 0 automatically added to 'To Do' List ");
        const QString apart = QStringLiteral("1 documents, 0 automatically added to 'To Do' List ") + RetrieveDocuments::heldUnderAnotherEntryText(1);
        QTest::newRow("the same entry again") << true << 0 << "picked" << none;
        QTest::newRow("another entry, job held to do") << false << 0 << "queued" << apart;
        QTest::newRow("another entry, job parked") << false << 1 << "queued" << apart;
        QTest::newRow("another entry, job to return") << false << 3 << "queued" << apart;
        QTest::newRow("another entry, job finished") << false << 4 << "queued" << apart;
    }
    void entriesForAHeldJob()
    {
        QFETCH(bool, sameEntry);
        QFETCH(int, status);
        QFETCH(QString, offered);
        QFETCH(QString, closing);
        {
            Download first(svc, phone.path(), timers);
            QVERIFY(first.run());
            QCOMPARE(first.outcome, QStringLiteral("REFRESH"));
        }
        {
            // The driver's work on job 1 (entry 101, head 5001).
            LocalDB db(phone.path());
            qint32 id = 0;
            const auto heads = db.toDoHeads();
            for (const amf::Value &v : heads->source()->dense)
                if (auto item = v.objectAs<components::JobListItem>(); item->workdoc->queueId() == 101)
                    id = item->workid;
            QVERIFY(id > 0);
            if (status != 0) {
                db.updateSignature(id, QByteArray("\x89PNG sig", 8), 1.7e12, 51.0, -1.0);
                QVERIFY(db.parkDocument(id));
            }
            if (status > 1)
                QVERIFY(db.setSentStatus(id, *db.keyOf(id), status));
            QCOMPARE(db.statusOf(id), status);
        }
        int entry = 101;
        QSqlQuery q(office->store->database());
        if (sameEntry) {
            // The pick of entry 101 never reached the office.
            QVERIFY(q.exec(QStringLiteral("UPDATE queue SET status = 'queued' WHERE id = 101")));
            QVERIFY(q.exec(QStringLiteral("UPDATE queue SET status = 'queued' WHERE id IN (102, 103)")));
        } else {
            // The office queues job 1 for the device again, under a new entry.
            entry = office->store->queueJob(1, 1);
            QVERIFY(entry > 103);
        }

        Download second(svc, phone.path(), timers);
        QVERIFY(second.run());
        QCOMPARE(second.outcome, QStringLiteral("REFRESH"));
        QCOMPARE(second.rd->labelText(), closing);
        const QMap<int, QString> atOffice = officeQueue();
        QCOMPARE(atOffice.value(entry), offered);
        for (int held : queued)
            QCOMPARE(atOffice.value(held), QStringLiteral("picked"));
        QCOMPARE(liveCopies(5001), 1);
    }

    // The office queues one job six times for the device: the device stores
    // it once and takes one entry; the five others stay queued.
    void oneJobQueuedSixTimesIsTakenOnce()
    {
        QList<int> entries;
        for (int i = 0; i < 6; ++i)
            entries.append(office->store->queueJob(2, 1));
        QSqlQuery q(office->store->database());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM queue WHERE id = 102")));
        Download run(svc, phone.path(), timers);
        QVERIFY(run.run());
        QCOMPARE(run.outcome, QStringLiteral("REFRESH"));
        QCOMPARE(run.rd->labelText(), QStringLiteral("8 documents, 3 automatically added to 'To Do' List ")
                                          + RetrieveDocuments::heldUnderAnotherEntryText(5));
        const QMap<int, QString> atOffice = officeQueue();
        QCOMPARE(atOffice.value(entries.first()), QStringLiteral("picked"));
        for (int e : entries.mid(1))
            QCOMPARE(atOffice.value(e), QStringLiteral("queued"));
        QCOMPARE(liveCopies(5002), 1);
    }

    // Null where the office has nothing to say: the download completes.
    void nullAnswersFromTheOffice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<int>>("stored");
        QTest::newRow("queue ids") << "getSigcapQueueIdsForDevice" << QList<int>{};
        QTest::newRow("first job") << "getDocForSigcapQueueId" << QList<int>{102, 103};
    }
    void nullAnswersFromTheOffice()
    {
        QFETCH(QString, operation);
        QFETCH(QList<int>, stored);
        office->control().set(operation, Behaviour::answerWith(amf::Value::null()).once());
        Download d(svc, phone.path(), timers);
        QVERIFY(d.run());
        QCOMPARE(d.outcome, QStringLiteral("REFRESH"));
        QCOMPARE(toDoQueueIds(), stored);
        QCOMPARE(office->store->count(QStringLiteral("picks")), stored.size());
    }
};

QTEST_GUILESS_MAIN(TestDownloadOffice)
#include "tst_download_office.moc"
