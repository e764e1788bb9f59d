// A downloaded job as it comes off the wire, stored in the job database:
// what reaches the disk stays within a small multiple of the answer's size,
// however often the answer names one text on its lines, while a job of many
// lines of its own is stored whole.

#include "components/LocalDB.h"
#include "support/BudgetInputs.h"

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/Messages.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using components::LocalDB;
using valueObjects::HmdetailVO;
using valueObjects::HmheadVO;

namespace {

using budgetInputs::jobAnswer;

qint64 fileBytes(const QString &path)
{
    // Adds the write-ahead log, since SQLite can leave new rows there until a checkpoint; a
    // missing file counts as 0 bytes.
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

class TestLocalDBFootprint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The aliases have to be in place before any row decodes its answer into typed objects.
        amf::registerMessagingAliases();
        HmheadVO::_initRemoteClassAlias();
        HmdetailVO::_initRemoteClassAlias();
    }

    void storedWithinAMultipleOfTheAnswer_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("pdesc");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("stored");
        // Compared only when the job is stored, so the 0 in the refused row is never read.
        QTest::addColumn<int>("storedLines");
        QTest::newRow("20,000 lines of their own") << 20000 << u"Mini excavator 1.5t"_qs << false << true << 20000;
        // All 20,000 entries are the same line object, and it is expected to be stored once.
        QTest::newRow("one line named 20,000 times") << 20000 << QString(10000, QLatin1Char('d')) << true << true << 1;
        // Written out per line, this would be 20,000 x 10,000 = 200 million characters, so the
        // whole job is refused; the next row needs only 400,000 and is stored.
        QTest::newRow("one long description on 20,000 lines") << 20000 << QString(10000, QLatin1Char('d')) << false << false << 0;
        QTest::newRow("one long description on 40 lines") << 40 << QString(10000, QLatin1Char('d')) << false << true << 40;
    }
    void storedWithinAMultipleOfTheAnswer()
    {
        QFETCH(int, lines);
        QFETCH(QString, pdesc);
        QFETCH(bool, shared);
        QFETCH(bool, stored);
        QFETCH(int, storedLines);

        const QByteArray answer = jobAnswer(lines, pdesc, shared);
        amf::Value decoded;
        amf::DecodeError error;
        QVERIFY2(amf::decodeAmf3(answer, decoded, &error), qPrintable(error.message()));
        const auto job = decoded.objectAs<HmheadVO>();
        QVERIFY(job);

        QTemporaryDir dir;
        LocalDB db(dir.path());
        // Measured after the database is opened, so what opening it wrote is not charged to the
        // job.
        const qint64 before = fileBytes(db.filePath());
        // Must precede the store call. It also makes the warning compulsory, as Qt Test fails a
        // row whose expected message never arrives.
        if (!stored)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("job 5001 on db 1 not stored")));
        QCOMPARE(db.storeDocument(job), stored);
        const qint64 written = fileBytes(db.filePath()) - before;
        // Holds for refused jobs too. The fixed 1 MiB gives small answers room: one of 10,000
        // bytes may write 80,000 + 1,048,576 bytes.
        QVERIFY2(written <= 8 * answer.size() + 1024 * 1024,
                 qPrintable(QStringLiteral("%1 bytes written for an answer of %2").arg(written).arg(answer.size())));

        const auto list = db.toDoList();
        // A refused job must leave nothing on the list, not a shortened copy.
        QCOMPARE(list->length(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(list->getItemAt(0).objectAs<components::JobListItem>()->workdoc->details()->length(), storedLines);
    }
};

QTEST_GUILESS_MAIN(TestLocalDBFootprint)
#include "tst_localdb_footprint.moc"
