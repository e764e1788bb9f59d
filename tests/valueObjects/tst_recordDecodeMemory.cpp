// What decoding records holds: an answer of many small records decodes
// within the reader's allowance (a multiple of its size and a megabyte), and
// records that cost far more than their bytes (a class named once, then two
// bytes a record) end in a fault.

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/Messages.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/RecordGraph.h"

#include "support/AmplifierInputs.h"
#include "support/HeldMemory.h"

#include <QtTest>

using namespace valueObjects;

namespace {

// A job answer of `lines` lines that share one long description, as a
// server sends them: one record per line, the text once.
QByteArray jobOfSharedLines(int lines)
{
    const QString pdesc(10000, u'p');
    auto details = amf::ArrayCollection::make();
    for (int i = 0; i < lines; ++i) {
        auto line = std::make_shared<HmdetailVO>();
        line->setPdesc(pdesc);
        details->addItem(amf::Value(line));
    }
    auto job = std::make_shared<HmheadVO>();
    job->setDetails(amf::Value(details));
    return amf::encodeAmf3(amf::Value(job));
}

} // namespace

class TestRecordDecodeMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        amf::registerMessagingAliases();
        HmheadVO::_initRemoteClassAlias();
    }
    void cleanup() { RecordGraph::collectCycles(); }

    void decodedRecordsBounded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("job of 20,000 lines sharing one description") << jobOfSharedLines(20000) << true;
        QTest::newRow("jobs, two bytes each") << amplifiers::recordsByTraitsReference("valueObject.HmheadVO", 200000) << false;
        QTest::newRow("lines, two bytes each") << amplifiers::recordsByTraitsReference("valueObject.HmdetailVO", 200000) << false;
    }
    void decodedRecordsBounded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        const qint64 before = heldHeapBytes();
        amf::Value v;
        amf::DecodeError err;
        const bool ok = amf::decodeAmf3(bytes, v, &err);
        const qint64 held = heldHeapBytes() - before;
        QVERIFY2(ok == decodes, qPrintable(err.message()));
        QVERIFY2(held <= amf::amf3::MemoryPerInputByte * bytes.size() + amf::amf3::MemoryAllowance,
                 qPrintable(QStringLiteral("%1 bytes held for %2").arg(held).arg(bytes.size())));
        if (decodes) {
            const auto job = v.objectAs<HmheadVO>();
            QVERIFY(job);
            QCOMPARE(job->details()->length(), 20000);
        } else {
            QVERIFY2(err.what.contains(QLatin1String("expands beyond")), qPrintable(err.message()));
            QVERIFY2(err.offset < 3 * bytes.size() / 4, qPrintable(err.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordDecodeMemory)
#include "tst_recordDecodeMemory.moc"
