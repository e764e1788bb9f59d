// What one request may make the stand-in store or read. A real device's
// lists pass however long they are; a request whose values name one text,
// byte array or record over and over is kept to what it really holds, or
// refused when its rows would be far larger than what arrived.

#include "support/RemotingTestSupport.h"

#include "remoting/Envelope.h"

#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"

#include <QFileInfo>
#include <QtTest>

#include <functional>

namespace {

using Build = std::function<QList<amf::Value>()>;

amf::Value collection(const QList<amf::Value> &items)
{
    return amf::Value(amf::ArrayCollection::make(items));
}

// `count` audit entries; `shared` makes them one entry named `count` times.
amf::Value auditEntries(int count, const QString &description, bool shared)
{
    QList<amf::Value> items;
    items.reserve(count);
    std::shared_ptr<valueObjects::AuditMobileDeviceVO> one;
    for (int i = 0; i < count; ++i) {
        if (!one || !shared) {
            one = std::make_shared<valueObjects::AuditMobileDeviceVO>();
            one->setBatchId(1000);
            one->setDeviceId(1);
            one->setSigcapQueueId(i);
            one->setDescription(description.isNull() ? QStringLiteral("Received Job : %1").arg(i) : description);
        }
        items.append(amf::Value(one));
    }
    return collection(items);
}

amf::Value queueIds(int count, bool shared)
{
    QList<amf::Value> items;
    items.reserve(count);
    std::shared_ptr<valueObjects::QueueIdVO> one;
    for (int i = 0; i < count; ++i) {
        if (!one || !shared) {
            one = std::make_shared<valueObjects::QueueIdVO>();
            one->setId(100000 + i);
            one->setDb(1);
        }
        items.append(amf::Value(one));
    }
    return collection(items);
}

std::shared_ptr<valueObjects::HmheadVO> signedJob()
{
    auto job = std::make_shared<valueObjects::HmheadVO>();
    job->setQueueId(101);
    job->setDb(1);
    job->setHmheadId(9001);
    job->setDocType(1);
    job->setDeviceName(QStringLiteral("VAN-01"));
    job->setSignature(amf::ByteArray::make(QByteArray(2000, 's')));
    return job;
}

// A signed job whose `count` lines each carry `pdesc`; `shared` makes them
// one line named `count` times.
amf::Value jobWithLines(int count, const QString &pdesc, bool shared)
{
    auto job = signedJob();
    QList<amf::Value> lines;
    std::shared_ptr<valueObjects::HmdetailVO> one;
    for (int i = 0; i < count; ++i) {
        if (!one || !shared) {
            one = std::make_shared<valueObjects::HmdetailVO>();
            one->setHmdetailId(i + 1);
            one->setPdesc(pdesc);
            one->setQty(QStringLiteral("1"));
        }
        lines.append(amf::Value(one));
    }
    job->setDetails(collection(lines));
    return amf::Value(job);
}

amf::Value jobWithPhotos(int count, const amf::ByteArrayPtr &photo)
{
    auto job = signedJob();
    QList<amf::Value> photos;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<valueObjects::SynchReturnImageVO>();
        p->setPhoto(photo);
        p->setLat(QStringLiteral("51.5"));
        p->setLng(QStringLiteral("-0.1"));
        photos.append(amf::Value(p));
    }
    job->setPhotos(collection(photos));
    return amf::Value(job);
}

amf::Value jobWithNotes(int count, const QString &note)
{
    auto job = signedJob();
    QList<amf::Value> notes;
    for (int i = 0; i < count; ++i) {
        auto n = std::make_shared<valueObjects::SynchReturnTextVO>();
        n->setNoteType(i % 2);
        n->setNote(note);
        notes.append(amf::Value(n));
    }
    job->setNotes(collection(notes));
    return amf::Value(job);
}

amf::Value returnsReport(int count, bool shared)
{
    auto report = std::make_shared<valueObjects::OffloadVO>();
    report->setEmailString(QStringLiteral("Mobile Returns For Device: VAN-01"));
    report->setQueueIds(queueIds(count, shared));
    return amf::Value(report);
}

struct Case {
    const char *name;
    const char *operation;
    Build arguments;
    bool accepted;
    const char *table;  // where the request's rows go
    int rows;           // rows it adds there
};

const QString LongText = QString(10000, QLatin1Char('d'));

const QList<Case> &cases()
{
    static const QList<Case> all{
        {"audit list of 20,000 small entries", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(20000, QString(), false)}; }, true, "audit_entries", 20000},
        {"one audit entry named 20,000 times", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(20000, QStringLiteral("Refreshed Device "), true)}; }, true, "audit_entries", 1},
        {"one long text on 2,000 audit entries", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(2000, LongText, false)}; }, false, "audit_entries", 0},
        {"one line named 20,000 times", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(20000, QStringLiteral("Mini excavator"), true)}; }, true, "received_lines", 1},
        {"3,000 lines of their own", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(3000, QStringLiteral("Mini excavator"), false)}; }, true, "received_lines", 3000},
        {"one long description on 5,000 lines", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(5000, LongText, false)}; }, false, "received_jobs", 0},
        {"one photo's bytes on 1,000 photos", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithPhotos(1000, amf::ByteArray::make(QByteArray(100000, 'j')))}; }, false, "received_photos", 0},
        {"one long note on 2,000 notes", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithNotes(2000, LongText)}; }, false, "received_notes", 0},
        {"one returned job named 20,000 times", "physicalReturns",
         [] { return QList<amf::Value>{returnsReport(20000, true)}; }, true, "returns_items", 1},
        {"5,000 returned jobs", "physicalReturns",
         [] { return QList<amf::Value>{returnsReport(5000, false)}; }, true, "returns_items", 5000},
        {"one pick named 20,000 times", "pickDocuments",
         [] { return QList<amf::Value>{queueIds(20000, true), amf::Value(int32_t(1))}; }, true, "picks", 1},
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

        const QByteArray request = remoting::encodeRequestPacket(
            remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QString::fromLatin1(c.operation), c.arguments(),
                                          QStringLiteral("M1"), QString(), QStringLiteral("C1"), QStringLiteral("c")),
            QStringLiteral("/1"));
        QList<remoting::PacketBody> bodies;
        QString error;
        QVERIFY2(remoting::decodePacket(office->server->answer(request).body, &bodies, &error), qPrintable(error));
        QCOMPARE(bodies.size(), 1);
        const bool accepted = bodies.first().target.endsWith(QLatin1String("/onResult"));
        QVERIFY2(accepted == c.accepted, qPrintable(remoting::textMember(bodies.first().value, "faultDetail")));
        if (!c.accepted)
            QVERIFY(remoting::textMember(bodies.first().value, "faultString").contains(QLatin1String("too large")));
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

    // The stand-in serves the next request normally after one it refused.
    void refusalLeavesTheNextRequestAlone()
    {
        const auto send = [&](const QList<amf::Value> &args) {
            const QByteArray request = remoting::encodeRequestPacket(
                remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("logAuditMobileDevice"), args,
                                              QStringLiteral("M1"), QString(), QStringLiteral("C1"), QStringLiteral("c")),
                QStringLiteral("/1"));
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
