// Times read back from the job database: a time stored as NULL (a NaN time
// is written as NULL) reads as 0, so a job never goes out with a NaN time.

#include <QtTest>

#include "amf/ArrayCollection.h"
#include "components/LocalDB.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/SynchReturnImageVO.h"

#include <QTemporaryDir>

#include <cmath>

using components::LocalDB;

class TestLocalDBTimes : public QObject {
    Q_OBJECT

private slots:
    void timesReadBack_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("readBack");
        QTest::newRow("a time") << 1700000009999.0 << 1700000009999.0;
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("NaN, stored as NULL") << std::nan("") << 0.0;
    }

    void timesReadBack()
    {
        QFETCH(double, stored);
        QFETCH(double, readBack);
        QTemporaryDir dir;
        LocalDB db(dir.path());
        auto job = std::make_shared<valueObjects::HmheadVO>();
        job->setHmheadId(7);
        job->setQueueId(107);
        job->setDb(1);
        job->setDetails(amf::Value(amf::ArrayCollection::make()));
        QVERIFY(db.storeDocument(job));
        const qint32 workId = db.toDoList()->getItemAt(0).objectAs<components::JobListItem>()->workid;
        db.updateSignature(workId, QByteArray("png"), stored, 52.5, -1.25);
        db.addPhoto(workId, QByteArray("jpeg"), 52.5, -1.25, stored);

        const auto out = db.retrieveDocument(workId);
        QVERIFY(out);
        QCOMPARE(out->signatureTime(), readBack);
        QCOMPARE(out->photos()->length(), 1);
        QCOMPARE(out->photos()->getItemAt(0).objectAs<valueObjects::SynchReturnImageVO>()->photoTime(), readBack);
        // The lists the send and the returns report read from go the same way.
        const auto listed = db.toDoList()->getItemAt(0).objectAs<components::JobListItem>()->workdoc;
        QCOMPARE(listed->signatureTime(), readBack);
    }
};

QTEST_GUILESS_MAIN(TestLocalDBTimes)
#include "tst_localdb_times.moc"
