// The diagnostic upload against the stand-in back office: what it carries,
// and that every outcome reaches the caller.

#include <QtTest>

#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/SendLog.h"
#include "localdb_fixture.h"
#include "support/RemotingTestSupport.h"

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using components::LocalDB;
using components::SendLog;

namespace {

std::shared_ptr<valueObjects::HmheadVO> job(int head, QList<QString> qtys)
{
    auto j = std::make_shared<valueObjects::HmheadVO>();
    j->setHmheadId(head);
    j->setQueueId(head + 500);
    j->setDb(1);
    j->setCustName(QStringLiteral("Customer %1").arg(head));
    j->setContactName(QStringLiteral("Contact %1").arg(head));
    j->setCustAccount(QStringLiteral("ACC%1").arg(head));
    j->setCustDepot(3);
    j->setSiteId(44);
    j->setDocType(2);
    j->setDocumentRef(QStringLiteral("REF%1").arg(head));
    j->setLat(QStringLiteral("51.5"));
    j->setLng(QStringLiteral("-0.25"));
    j->setNewContactCaptured(true);
    j->setSignature(amf::ByteArray::make(QByteArray("sig")));
    QList<amf::Value> lines;
    int n = 0;
    for (const QString &q : qtys) {
        auto l = std::make_shared<valueObjects::HmdetailVO>();
        l->setQty(q);
        l->setPdesc(QStringLiteral("Item %1").arg(++n));
        // Relies on the ++n in the line above, so numbering starts at 1: job 1's first line gets 1
        // * 10 + 1 = 11. Ids stay distinct between neighbouring jobs up to ten lines a job.
        l->setHmdetailId(head * 10 + n);
        l->setContract(900);
        lines.append(amf::Value(l));
    }
    j->setDetails(amf::Value(amf::ArrayCollection::make(lines)));
    return j;
}

// A value that is not an object gives a default Value, so a wrong payload shows up as a failed
// comparison in the test.
amf::Value member(const amf::Value &v, const char *name)
{
    return v.isObject() ? v.objectValue()->member(QString::fromLatin1(name)) : amf::Value();
}

// Anything but an ArrayCollection gives an empty list, so callers compare the size before they
// index into the result.
QList<amf::Value> items(const amf::Value &collection)
{
    QList<amf::Value> out;
    if (const auto ac = collection.objectAs<amf::ArrayCollection>()) {
        for (int i = 0; i < ac->length(); ++i)
            out.append(ac->getItemAt(i));
    }
    return out;
}

} // namespace

// The tests share two directories: the app's, which SendLog is given as its path, and the
// office's, whose database shows what arrived. Both are made anew for each test function and data
// row, so counts of logs start from zero.
class TestSendLog : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> m_office;
    std::unique_ptr<QTemporaryDir> m_app;

    // Points the device settings in the app directory at the stand-in.
    void configure()
    {
        components::LocalConfigDB cfg(m_app->path());
        cfg.setAppserverAddress(QStringLiteral("127.0.0.1"));
        // The setting is stored as text, so the port is cut out of the fixture's endpoint URL and
        // converted.
        cfg.setAppserverPort(QString::number(QUrl(m_office->endpoint()).port()));
        QVERIFY(cfg.saveConfig());
    }

    // The logs the office has taken, as (work rows, detail rows, payload).
    QList<QVariantList> officeLogs()
    {
        // Opened again at each call, so the rows are those in the file at that moment; ordering by
        // id keeps logs[0] the earliest id.
        SqlFile f(m_office->dir.filePath(QStringLiteral("office.db")));
        return f.rows(QStringLiteral("SELECT work_rows, detail_rows, payload from logs order by id"));
    }

    // Sends and waits for the one outcome.
    std::pair<bool, QString> sendAndWait(SendLog &s)
    {
        // The spy has to be connected before send(), or an early outcome would go uncounted.
        QSignalSpy spy(&s, &SendLog::finished);
        s.send();
        // wait() runs the event loop and counts just the signals that come after it starts. An
        // outcome emitted inside send() itself would therefore end here as "no outcome" after 30
        // seconds.
        if (!spy.wait(30000))
            return {false, QStringLiteral("no outcome")};
        QTest::qWait(50);  // no second outcome
        if (spy.size() != 1)
            return {false, QStringLiteral("%1 outcomes").arg(spy.size())};
        return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
    }

private slots:
    void init()
    {
        m_office = std::make_unique<OfficeFixture>();
        QVERIFY(m_office->ok());
        m_app = std::make_unique<QTemporaryDir>();
        // Comes last because it needs the office's port and the app directory's path.
        configure();
    }
    void cleanup()
    {
        m_office.reset();
        m_app.reset();
    }

    void sendsEveryRowOfBothTables()
    {
        {
            // Must stand before the database is opened. QtTest also fails the test if the
            // announced message never comes, so this checks that a new database has its qty column
            // changed.
            QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
            // The inner scope closes this LocalDB before SendLog works on the same directory.
            LocalDB db(m_app->path());
            db.storeDocument(job(1, {QStringLiteral("2.5"), QStringLiteral("1")}));
            db.storeDocument(job(2, {QStringLiteral("3")}));
            auto nopos = job(3, {});
            // Just the latitude is cleared; the check on works[2] below expects it to arrive as 0.
            nopos->setLat(QString());
            db.storeDocument(nopos);
            // The list is read before the deletion, so that cannot shift the entry parked
            // afterwards. The 502 below is job 2's queue id, 2 + 500.
            const auto todo = db.toDoList();
            // Job 2 taken back by the office: deleted, its lines purged.
            db.deleteQueueItem(502, 1);
            db.parkDocument(todo->getItemAt(0).objectAs<components::JobListItem>()->workid);
        }

        SendLog s(m_app->path());
        const auto [ok, message] = sendAndWait(s);
        QVERIFY2(ok, qPrintable(message));

        const auto logs = officeLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0][0].toInt(), 3);  // deleted job included
        // Three lines were stored, two for job 1 and one for job 2; the last went with its job's
        // deletion.
        QCOMPARE(logs[0][1].toInt(), 2);
        amf::Value sent;
        QVERIFY(amf::decodeAmf3(logs[0][2].toByteArray(), sent));
        // The class name on the wire has the singular "valueObject", unlike the C++ namespace.
        QCOMPARE(sent.objectValue()->className(), QStringLiteral("valueObject.SendLogVO"));

        const auto works = items(member(sent, "workVO"));
        QCOMPARE(works.size(), 3);
        const amf::Value w1 = works[0];
        QCOMPARE(w1.objectValue()->className(), QStringLiteral("valueObject.WorkVO"));
        // Several fields travel under other names than the setters in job() suggest: custName as
        // name, custAccount as cust, custDepot as depot, documentRef as docRef.
        QCOMPARE(member(w1, "name").toString(), QStringLiteral("Customer 1"));
        QCOMPARE(member(w1, "contactName").toString(), QStringLiteral("Contact 1"));
        QCOMPARE(member(w1, "cust").toString(), QStringLiteral("ACC1"));
        QCOMPARE(member(w1, "queueId").toNumber(), 501.0);
        QCOMPARE(member(w1, "depot").toNumber(), 3.0);
        QCOMPARE(member(w1, "siteId").toNumber(), 44.0);
        QCOMPARE(member(w1, "docType").toNumber(), 2.0);
        QCOMPARE(member(w1, "docRef").toString(), QStringLiteral("REF1"));
        QCOMPARE(member(w1, "status").toNumber(), 1.0);
        // Stored as the text "51.5" but sent as a number.
        QCOMPARE(member(w1, "lat").toNumber(), 51.5);
        QCOMPARE(member(w1, "lng").toNumber(), -0.25);
        // The deleted flag goes as text, "0" or "1", not as a boolean or number.
        QCOMPARE(member(w1, "deleted").toString(), QStringLiteral("0"));
        QVERIFY(member(w1, "sitePhone").isNull());
        // Not copied: stay as a new record has them.
        QCOMPARE(member(w1, "hmheadId").toNumber(), 0.0);
        // job() set this flag to true and the head id to 1, so the zeros prove the values were
        // left out and not just empty at the source.
        QCOMPARE(member(w1, "newContact").toNumber(), 0.0);
        QCOMPARE(member(w1, "when_downloaded").toNumber(), 0.0);
        QCOMPARE(member(works[1], "deleted").toString(), QStringLiteral("1"));
        QCOMPARE(member(works[2], "lat").toNumber(), 0.0);  // no position goes as 0

        const auto details = items(member(sent, "workDetailVO"));
        QCOMPARE(details.size(), 2);
        QCOMPARE(member(details[0], "qty").toNumber(), 2.0);  // 2.5, fraction dropped
        QCOMPARE(member(details[1], "qty").toNumber(), 1.0);
        // Lines point to their job by the id sent in the work record, not by the queue id.
        QCOMPARE(member(details[0], "workId").toNumber(), member(w1, "id").toNumber());
        QCOMPARE(member(details[0], "pdesc").toString(), QStringLiteral("Item 1"));
        QCOMPARE(member(details[0], "hmdetailId").toNumber(), 11.0);
        QCOMPARE(member(details[0], "contract").toNumber(), 900.0);
        QVERIFY(member(details[0], "serialNumber").isNull());
    }

    void emptyTablesStillSent()
    {
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(m_app->path()); }
        SendLog s(m_app->path());
        const auto [ok, message] = sendAndWait(s);
        QVERIFY2(ok, qPrintable(message));
        const auto logs = officeLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0][0].toInt(), 0);
        QCOMPARE(logs[0][1].toInt(), 0);
        // The collection must exist even with no rows; the next line dereferences it.
        QVERIFY(s.sendLogVO()->workVO());
        QCOMPARE(s.sendLogVO()->workVO()->length(), 0);
    }

    void missingFileIsReportedNotCreated()
    {
        // No LocalDB is opened first, so the directory holds settings but no job database.
        SendLog s(m_app->path());
        const auto [ok, message] = sendAndWait(s);
        QVERIFY(!ok);
        QVERIFY2(message.contains(QStringLiteral("no job database")), qPrintable(message));
        // SQLite normally creates a missing file when it is opened, so a plain open would leave an
        // empty database behind.
        QVERIFY(!QFile::exists(QDir(m_app->path()).filePath(QStringLiteral("sigcap.db"))));
        QCOMPARE(officeLogs().size(), 0);
    }

    void unreadableTableSendsNothing()
    {
        {
            // The file is made with the work table statement alone. The failure on work_detail
            // must stop the whole upload, so no partial log reaches the office.
            SqlFile f(QDir(m_app->path()).filePath(QStringLiteral("sigcap.db")));
            f.exec(QString::fromLatin1(oldLayout::work));
        }
        SendLog s(m_app->path());
        const auto [ok, message] = sendAndWait(s);
        QVERIFY(!ok);
        QVERIFY2(message.contains(QStringLiteral("work_detail")), qPrintable(message));
        QCOMPARE(officeLogs().size(), 0);
    }

    void serverOutcomesReachTheCaller_data()
    {
        QTest::addColumn<QString>("rule");
        // A fragment the message must contain. For the server fault it is the server's own text,
        // which has to come through to the caller.
        QTest::addColumn<QString>("says");
        QTest::newRow("HTTP error") << "http" << "could not be sent";
        QTest::newRow("server fault") << "error" << "Disk full";
        QTest::newRow("answer false") << "false" << "did not accept";
    }

    void serverOutcomesReachTheCaller()
    {
        QFETCH(QString, rule);
        QFETCH(QString, says);
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(m_app->path()); }
        if (rule == QLatin1String("http"))
            m_office->control().set(QStringLiteral("sendLog"), backoffice::Behaviour::httpError(503));
        else if (rule == QLatin1String("error"))
            m_office->control().set(QStringLiteral("sendLog"), backoffice::Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("Disk full")));
        else
            m_office->control().set(QStringLiteral("sendLog"), backoffice::Behaviour::answerWith(amf::Value(false)));
        SendLog s(m_app->path());
        const auto [ok, message] = sendAndWait(s);
        QVERIFY(!ok);
        QVERIFY2(message.contains(says), qPrintable(message));
    }

    void noServerStored()
    {
        QTest::ignoreMessage(QtInfoMsg, "Changing work detail qty type to real");
        { LocalDB db(m_app->path()); }
        {
            // Overwrites the address and port that init() stored, in a scope of its own so the
            // settings object is gone before SendLog is made.
            components::LocalConfigDB cfg(m_app->path());
            cfg.setAppserverAddress(QString());
            cfg.setAppserverPort(QString());
            QVERIFY(cfg.saveConfig());
        }
        SendLog s(m_app->path());
        const auto [ok, message] = sendAndWait(s);
        QVERIFY(!ok);
        // The wording is left open here; the caller just has to be given some text.
        QVERIFY(!message.isEmpty());
    }
};

// Runs on a QCoreApplication, which supplies the event loop the spy waits in without needing a
// display. The moc include has to follow because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestSendLog)
#include "tst_sendlog.moc"
