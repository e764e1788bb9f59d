// How a record meets the AMF codec through amf::Object: the members it
// writes, and how received members are assigned (by name, unknown ones
// ignored, convertible kinds converted, misfits refused without throwing).

#include <QtTest>

#include "RecordTestSupport.h"
#include "amf/ArrayCollection.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/GraphNodeVO.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SynchReturnTextVO.h"
#include "valueObjects/Time.h"
#include "valueObjects/ValuePairVO.h"

#include <cmath>
#include <limits>

using amf::Value;
using namespace valueObjects;

class TestWireBridge : public QObject {
    Q_OBJECT
private slots:
    void acceptedMembers_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("member");
        QTest::addColumn<Value>("received");
        QTest::addColumn<Value>("stored");

        const double NaN = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("int as integer") << "HmheadVO" << "queueId" << Value(41) << Value(41);
        QTest::newRow("int sent as an integral double") << "HmheadVO" << "hmheadId" << Value(300000000.0) << Value(300000000);
        QTest::newRow("int at the bottom of its range") << "HmheadVO" << "db" << Value(-2147483648.0) << Value(qint32(-2147483647 - 1));
        QTest::newRow("int from null") << "HmheadVO" << "db" << Value::null() << Value(0);
        QTest::newRow("Number from integer") << "HmheadVO" << "signatureTime" << Value(12) << Value(12.0);
        QTest::newRow("Number from null is unset") << "Time" << "time" << Value::null() << Value(NaN);
        QTest::newRow("Boolean") << "HmheadVO" << "assigned" << Value(true) << Value(true);
        QTest::newRow("String") << "HmheadVO" << "custName" << Value("Hollin") << Value("Hollin");
        QTest::newRow("String null") << "HmheadVO" << "custName" << Value::null() << Value::null();
        QTest::newRow("Object takes anything") << "ValuePairVO" << "data" << Value(30) << Value(30);
        QTest::newRow("Object undefined is null") << "ValuePairVO" << "data" << Value() << Value::null();
        QTest::newRow("Date") << "GraphNodeVO" << "when" << Value(amf::Date{1.6e12}) << Value(amf::Date{1.6e12});
    }

    void acceptedMembers()
    {
        QFETCH(QString, record);
        QFETCH(QString, member);
        QFETCH(Value, received);
        QFETCH(Value, stored);
        std::shared_ptr<Record> r = record == u"GraphNodeVO" ? std::make_shared<GraphNodeVO>()
                                                             : recordtest::makeRecord(record);
        QString error;
        QVERIFY2(r->setMember(member, received, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QVERIFY(r->member(member).same(stored));
    }

    void refusedMembers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<Value>("received");
        QTest::addColumn<QString>("error");

        QTest::newRow("fraction into int") << "queueId" << Value(2.5)
                                           << "member queueId of valueObject.HmheadVO cannot take a number (int expected)";
        QTest::newRow("int out of range") << "queueId" << Value(4294967296.0)
                                          << "member queueId of valueObject.HmheadVO cannot take a number (int expected)";
        QTest::newRow("NaN into int") << "queueId" << Value(std::nan(""))
                                      << "member queueId of valueObject.HmheadVO cannot take a number (int expected)";
        QTest::newRow("text into int") << "docType" << Value("2")
                                       << "member docType of valueObject.HmheadVO cannot take a String (int expected)";
        QTest::newRow("text into Number") << "signatureTime" << Value("1")
                                          << "member signatureTime of valueObject.HmheadVO cannot take a String (Number expected)";
        QTest::newRow("number into String") << "custName" << Value(3)
                                            << "member custName of valueObject.HmheadVO cannot take an integer (String expected)";
        QTest::newRow("integer into Boolean") << "assigned" << Value(1)
                                              << "member assigned of valueObject.HmheadVO cannot take an integer (Boolean expected)";
        QTest::newRow("text into ByteArray") << "pdf" << Value("%PDF")
                                             << "member pdf of valueObject.HmheadVO cannot take a String (ByteArray expected)";
        QTest::newRow("text into a list") << "details" << Value("lines")
                                          << "member details of valueObject.HmheadVO cannot take a String (ArrayCollection expected)";
        QTest::newRow("record into a list") << "details" << Value(std::make_shared<HmdetailVO>())
                                            << "member details of valueObject.HmheadVO cannot take an object (ArrayCollection expected)";
        QTest::newRow("wrong record class") << "driverNote" << Value(std::make_shared<QueueIdVO>())
                                            << "member driverNote of valueObject.HmheadVO cannot take an object (valueObjects.SynchReturnTextVO expected)";
        QTest::newRow("unknown typed object") << "driverNote" << Value(amf::GenericObject::make("valueObject.SynchReturnTextVO"))
                                              << "member driverNote of valueObject.HmheadVO cannot take an object (valueObjects.SynchReturnTextVO expected)";
    }

    void refusedMembers()
    {
        QFETCH(QString, member);
        QFETCH(Value, received);
        QFETCH(QString, error);
        auto head = std::make_shared<HmheadVO>();
        const Value before = head->member(member);
        QString message;
        bool taken = true;
        try {
            taken = head->setMember(member, received, &message);
        } catch (...) {
            QFAIL("setMember threw");
        }
        QVERIFY(!taken);
        QCOMPARE(message, error);
        QVERIFY(head->member(member).same(before));
    }

    void unknownMembersAreIgnored()
    {
        auto head = std::make_shared<HmheadVO>();
        QString error;
        QVERIFY(head->setMember(QStringLiteral("routeNumber"), Value("R7"), &error));
        QVERIFY(error.isEmpty());
        QVERIFY(head->member(QStringLiteral("routeNumber")).isUndefined());
    }

    void listMembers()
    {
        auto head = std::make_shared<HmheadVO>();
        QString error;
        auto lines = amf::Array::make({Value(std::make_shared<HmdetailVO>())});
        QVERIFY(head->setMember(QStringLiteral("details"), Value(lines), &error));
        QCOMPARE(head->details()->source(), lines);
        auto collection = amf::ArrayCollection::make();
        QVERIFY(head->setMember(QStringLiteral("photos"), Value(collection), &error));
        QCOMPARE(head->photos(), collection);
        QVERIFY(head->setMember(QStringLiteral("photos"), Value::null(), &error));
        QVERIFY(!head->photos());
    }

    void writtenMembers()
    {
        auto head = std::make_shared<HmheadVO>();
        head->setQueueId(9);
        head->setCustName(QStringLiteral("Hollin"));
        auto note = std::make_shared<SynchReturnTextVO>();
        head->setDriverNote(note);
        QCOMPARE(head->className(), QStringLiteral("valueObject.HmheadVO"));
        const QStringList names = head->sealedMemberNames();
        QCOMPARE(names.size(), 34);
        QCOMPARE(head->sealedMember(int(names.indexOf(QStringLiteral("queueId")))).intValue(), 9);
        QCOMPARE(head->sealedMember(int(names.indexOf(QStringLiteral("custName")))).stringValue(), QStringLiteral("Hollin"));
        QCOMPARE(head->sealedMember(int(names.indexOf(QStringLiteral("driverNote")))).objectValue(), amf::ObjectPtr(note));
        QVERIFY(head->sealedMember(-1).isUndefined());
        QVERIFY(head->sealedMember(34).isUndefined());
    }

    // Keyword wire names keep their wire name; only the C++ getter differs.
    void keywordField()
    {
        auto node = std::make_shared<GraphNodeVO>();
        node->setOperator(4);
        QCOMPARE(node->operator_(), 4);
        QCOMPARE(node->member(QStringLiteral("operator")).intValue(), 4);
        QVERIFY(node->sealedMemberNames().contains(QStringLiteral("operator")));
    }

    void dateFields()
    {
        auto node = std::make_shared<GraphNodeVO>();
        recordtest::ChangeLog log(*node);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        node->setWhen(at);
        QCOMPARE(node->when(), at);
        QCOMPARE(node->member(QStringLiteral("when")).dateValue().millis, 1700000000123.0);
        // A date has no identity apart from its value: each assignment is a change.
        node->setWhen(at);
        QCOMPARE(log.changes.size(), 2);
        node->setWhen(QDateTime());
        node->setWhen(QDateTime());
        QCOMPARE(log.changes.size(), 3);
        // A date beyond what a date value can hold is refused on the wire.
        QString error;
        QVERIFY(!node->setMember(QStringLiteral("when"), Value(amf::Date{1e300}), &error));
        QVERIFY(!node->setMember(QStringLiteral("when"), Value(amf::Date{std::nan("")}), &error));
        QVERIFY(!node->when().isValid());
        auto stamps = amf::Array::make({Value(amf::Date{0}), Value(amf::Date{1})});
        QVERIFY(node->setMember(QStringLiteral("stamps"), Value(stamps), &error));
        QCOMPARE(node->_model().getCollectionBase(QStringLiteral("stamps")), QStringLiteral("Date"));
    }
};

QTEST_GUILESS_MAIN(TestWireBridge)
#include "tst_wireBridge.moc"
