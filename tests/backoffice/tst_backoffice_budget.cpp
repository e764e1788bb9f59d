// What one request may make the stand-in store or read. A real device's
// lists pass however long they are; a request whose values name one text,
// byte array or record over and over is kept to what it really holds, or
// refused when its rows would be far larger than what arrived, or when what
// reading it builds would be.

#include "support/BudgetInputs.h"
#include "support/RemotingTestSupport.h"

#include "amf/ClassRegistry.h"

#include <QFileInfo>
#include <QtTest>

#include <functional>

namespace {

using namespace budgetInputs;
using Build = std::function<QList<amf::Value>()>;

enum class Outcome {
    Taken,
    TooLarge,  // read, and refused with a fault before anything is stored
    Unread,    // refused (400) while it is read
    Mismatch,  // read, and answered with a fault naming the argument it did not expect
};

struct Case {
    const char *name;
    const char *operation;
    Build arguments;
    Outcome outcome;
    const char *table;  // where the request's rows go
    int rows;           // rows it adds there
};

const QString LongText = longText();
// A record of the catalog that nothing in this test makes: only the
// stand-in's start-up can have it read as itself.
const QString UnmadeRecordAlias = QStringLiteral("valueObject.DocumentDetailVO");

const QList<Case> &cases()
{
    static const QList<Case> all{
        {"audit list of 20,000 small entries", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(20000, QString(), false)}; }, Outcome::Taken, "audit_entries", 20000},
        {"one audit entry named 20,000 times", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(20000, QStringLiteral("Refreshed Device "), true)}; }, Outcome::Taken, "audit_entries", 1},
        {"one long text on 2,000 audit entries", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(2000, LongText, false)}; }, Outcome::TooLarge, "audit_entries", 0},
        {"one line named 20,000 times", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(20000, QStringLiteral("Mini excavator"), true)}; }, Outcome::Taken, "received_lines", 1},
        {"3,000 lines of their own", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(3000, QStringLiteral("Mini excavator"), false)}; }, Outcome::Taken, "received_lines", 3000},
        {"one long description on 5,000 lines", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(5000, LongText, false)}; }, Outcome::TooLarge, "received_jobs", 0},
        {"one photo's bytes on 1,000 photos", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithPhotos(1000, amf::ByteArray::make(QByteArray(100000, 'j')))}; }, Outcome::TooLarge, "received_photos", 0},
        {"one long note on 2,000 notes", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithNotes(2000, LongText)}; }, Outcome::TooLarge, "received_notes", 0},
        {"one returned job named 20,000 times", "physicalReturns",
         [] { return QList<amf::Value>{returnsReport(20000, true)}; }, Outcome::Taken, "returns_items", 1},
        {"5,000 returned jobs", "physicalReturns",
         [] { return QList<amf::Value>{returnsReport(5000, false)}; }, Outcome::Taken, "returns_items", 5000},
        // Queue ids are the densest items a device sends, about 45 times
        // their size once read: lists of thousands are taken, one of 100,000
        // would hold more than its request may while it is read. Audit
        // entries, the largest of the small items, pass by the 100,000.
        {"reassignment check of 4,000 jobs", "getJobsWhichHaveBeenReAssigned",
         [] { return QList<amf::Value>{amf::Value(int32_t(1)), queueIds(4000, false)}; }, Outcome::Taken, "queue", 0},
        {"100,000 returned jobs", "physicalReturns",
         [] { return QList<amf::Value>{returnsReport(100000, false)}; }, Outcome::Unread, "returns_items", 0},
        {"reassignment check of 100,000 jobs", "getJobsWhichHaveBeenReAssigned",
         [] { return QList<amf::Value>{amf::Value(int32_t(1)), queueIds(100000, false)}; }, Outcome::Unread, "queue", 0},
        {"audit list of 100,000 small entries", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(100000, QString(), false)}; }, Outcome::Taken, "audit_entries", 100000},
        {"one pick named 20,000 times", "pickDocuments",
         [] { return QList<amf::Value>{queueIds(20000, true), amf::Value(int32_t(1))}; }, Outcome::Taken, "picks", 1},
        // Read as one record, named by reference, though no record of its
        // class was made before, so it is read whole however many times it
        // is named, and answered on its arguments (the operation takes a
        // job, not an entity); named 600,000 times, the list of references
        // alone would hold more than its request may.
        {"one record nothing made before, named 5,000 times in an entity's list", "syncHireMovement",
         [] { return QList<amf::Value>{entityNamingOneRecord(5000, UnmadeRecordAlias)}; }, Outcome::Mismatch, "received_jobs", 0},
        {"one record nothing made before, named 600,000 times in an entity's list", "syncHireMovement",
         [] { return QList<amf::Value>{entityNamingOneRecord(600000, UnmadeRecordAlias)}; }, Outcome::Unread, "received_jobs", 0},
    };
    return all;
}

qint64 fileBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

class TestBackofficeBudget : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;

private slots:
    void initTestCase()
    {
        // Nothing made a record of it before the stand-in started.
        QVERIFY(!amf::ClassRegistry::instance().contains(UnmadeRecordAlias));
    }
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        QVERIFY(office->ok());
    }
    void cleanup() { office.reset(); }

    void requestKeptToWhatItHolds_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < cases().size(); ++i)
            QTest::newRow(cases().at(i).name) << i;
    }
    void requestKeptToWhatItHolds()
    {
        QFETCH(int, index);
        const Case &c = cases().at(index);
        const QString table = QString::fromLatin1(c.table);
        const QString file = office->dir.filePath(QStringLiteral("office.db"));
        const int rowsBefore = office->store->count(table);
        const qint64 bytesBefore = fileBytes(file);

        const QByteArray request = budgetInputs::request(QString::fromLatin1(c.operation), c.arguments());
        const backoffice::Server::Reply reply = office->server->answer(request);
        if (c.outcome == Outcome::Unread) {
            QCOMPARE(reply.httpStatus, 400);
            QVERIFY2(reply.body.contains("expands beyond"), reply.body.constData());
        } else {
            QList<remoting::PacketBody> bodies;
            QString error;
            QVERIFY2(remoting::decodePacket(reply.body, &bodies, &error), qPrintable(error));
            QCOMPARE(bodies.size(), 1);
            const bool accepted = bodies.first().target.endsWith(QLatin1String("/onResult"));
            QVERIFY2(accepted == (c.outcome == Outcome::Taken), qPrintable(remoting::textMember(bodies.first().value, "faultDetail")));
            if (c.outcome == Outcome::TooLarge)
                QVERIFY(remoting::textMember(bodies.first().value, "faultString").contains(QLatin1String("too large")));
            if (c.outcome == Outcome::Mismatch)
                QVERIFY2(remoting::textMember(bodies.first().value, "faultDetail").contains(QLatin1String("expected")),
                         qPrintable(remoting::textMember(bodies.first().value, "faultDetail")));
        }
        QCOMPARE(office->store->count(table) - rowsBefore, c.rows);
        // What reached the disk stays within a small multiple of what arrived.
        const qint64 written = fileBytes(file) - bytesBefore;
        QVERIFY2(written <= backoffice::RequestBudget::StoreFactor * request.size() + backoffice::RequestBudget::StoreAllowance,
                 qPrintable(QStringLiteral("%1 bytes written for a request of %2").arg(written).arg(request.size())));
    }

    // The rows a request may read or write run out like its bytes: a
    // request that would go past either is refused whole, and what it would
    // have taken stays for the rest of the request.
    void budgetRefusesWhatDoesNotFit()
    {
        backoffice::RequestBudget budget(1000);
        QString why;
        QVERIFY(budget.take(backoffice::RequestBudget::MaxRows - 10, 0, &why));
        QVERIFY(!budget.take(11, 0, &why));
        QVERIFY(why.contains(QLatin1String("rows")));
        QCOMPARE(budget.rowsLeft(), 10);
        const qint64 bytes = budget.bytesLeft();
        QCOMPARE(bytes, 8 * 1000 + 1024 * 1024);
        QVERIFY(!budget.take(1, bytes + 1, &why));
        QVERIFY(why.contains(QLatin1String("bytes")));
        QVERIFY(budget.take(10, bytes, &why));
        QCOMPARE(budget.rowsLeft(), 0);
        QCOMPARE(budget.bytesLeft(), 0);
    }

    // A request that would hold more decoded than the stand-in lets one
    // request hold is refused before it is read whole, and stores nothing:
    // here one whose rows and bytes would fit the request's budget, and
    // whose reading alone would hold the stand-in for seconds.
    void requestTooLargeToReadIsRefused()
    {
        const int entries = int(backoffice::RequestBudget::MaxRows);
        const QByteArray request = budgetInputs::request(QStringLiteral("logAuditMobileDevice"), {auditEntries(entries, QString(), false)});
        const backoffice::Server::Reply reply = office->server->answer(request);
        QCOMPARE(reply.httpStatus, 400);
        QVERIFY2(reply.body.contains("expands beyond"), reply.body.constData());
        QCOMPARE(office->store->count(QStringLiteral("audit_entries")), 0);
        // Read within the decoding ceiling the app has for answers, it
        // decodes: it is the stand-in's own ceiling that refuses it.
        QList<remoting::PacketBody> bodies;
        QString error;
        QVERIFY2(remoting::decodePacket(request, &bodies, &error, -1, amf::amf3::MemoryCeiling), qPrintable(error));
    }

    // The stand-in serves the next request normally after one it refused.
    void refusalLeavesTheNextRequestAlone()
    {
        const auto send = [&](const QList<amf::Value> &args) {
            const QByteArray request = budgetInputs::request(QStringLiteral("logAuditMobileDevice"), args);
            QList<remoting::PacketBody> bodies;
            QString error;
            return remoting::decodePacket(office->server->answer(request).body, &bodies, &error) && bodies.size() == 1
                && bodies.first().target.endsWith(QLatin1String("/onResult"));
        };
        QVERIFY(!send({auditEntries(2000, LongText, false)}));
        QVERIFY(send({auditEntries(3, QString(), false)}));
        QCOMPARE(office->store->count(QStringLiteral("audit_entries")), 3);
    }
};

QTEST_GUILESS_MAIN(TestBackofficeBudget)
#include "tst_backoffice_budget.moc"
