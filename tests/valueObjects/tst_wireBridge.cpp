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

// Covers both directions of the bridge. The accepted rows drive assignment by name and by
// position, the refused rows check that an error leaves the record untouched, and the remaining
// tests deal with nested objects, times, lists, dates and the members a record writes.
class TestWireBridge : public QObject {
    Q_OBJECT
private slots:
    // Each row says what arrives for a member and what the record must hold afterwards. The rows
    // also feed membersByPosition(), so a row added here is tried by name and by position, with
    // and without listeners.
    void acceptedMembers_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("member");
        QTest::addColumn<Value>("received");
        QTest::addColumn<Value>("stored");

        const double NaN = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("int as integer") << "HmheadVO" << "queueId" << Value(41) << Value(41);
        // AMF3 integers have 29 bits and end at 268435455, so a larger int such as 300000000
        // travels as a double and has to come back as an int.
        QTest::newRow("int sent as an integral double") << "HmheadVO" << "hmheadId" << Value(300000000.0) << Value(300000000);
        // The expected value is written as a subtraction because 2147483648 does not fit an int,
        // so its negation would not be an int literal.
        QTest::newRow("int at the bottom of its range") << "HmheadVO" << "db" << Value(-2147483648.0) << Value(qint32(-2147483647 - 1));
        QTest::newRow("int from null") << "HmheadVO" << "db" << Value::null() << Value(0);
        QTest::newRow("int from a fraction, truncated") << "HmheadVO" << "queueId" << Value(2.9) << Value(2);
        // Truncation goes toward zero: -2.9 gives -2, where rounding down would give -3.
        QTest::newRow("int from a negative fraction, truncated") << "HmheadVO" << "queueId" << Value(-2.9) << Value(-2);
        // The range applies to the truncated number. 2147483647.9 lies above the largest int, but
        // cut to 2147483647 it fits.
        QTest::newRow("int at the top of its range") << "HmheadVO" << "queueId" << Value(2147483647.9) << Value(2147483647);
        // NaN becomes 0, unlike a finite number outside the range, which is refused.
        QTest::newRow("int from NaN") << "HmheadVO" << "queueId" << Value(NaN) << Value(0);
        QTest::newRow("int from a text") << "HmheadVO" << "docType" << Value("2") << Value(2);
        // Text that is no number also gives 0 and no error, whereas numeric text outside the int
        // range is refused.
        QTest::newRow("int from a text that is no number") << "HmheadVO" << "docType" << Value("two") << Value(0);
        QTest::newRow("int from true") << "HmheadVO" << "docType" << Value(true) << Value(1);
        QTest::newRow("Number from integer") << "HmheadVO" << "signatureTime" << Value(12) << Value(12.0);
        QTest::newRow("Number from null is 0") << "Time" << "time" << Value::null() << Value(0.0);
        QTest::newRow("tolerance Number from null is 0") << "AndroidDeviceVO" << "signatureRotationDegrees" << Value::null() << Value(0.0);
        // Null and undefined differ for a Number: null stores 0, undefined leaves NaN. For a
        // String both end as null.
        QTest::newRow("Number from undefined stays unset") << "Time" << "time" << Value() << Value(NaN);
        QTest::newRow("Number from a text") << "HmheadVO" << "signatureTime" << Value("1.5") << Value(1.5);
        QTest::newRow("Number from false") << "HmheadVO" << "signatureTime" << Value(false) << Value(0.0);
        QTest::newRow("Boolean") << "HmheadVO" << "assigned" << Value(true) << Value(true);
        QTest::newRow("Boolean from 1") << "HmheadVO" << "assigned" << Value(1) << Value(true);
        QTest::newRow("Boolean from 0.0") << "HmheadVO" << "assigned" << Value(0.0) << Value(false);
        QTest::newRow("Boolean from the empty text") << "HmheadVO" << "assigned" << Value("") << Value(false);
        QTest::newRow("Boolean from null") << "HmheadVO" << "assigned" << Value::null() << Value(false);
        QTest::newRow("String") << "HmheadVO" << "custName" << Value("Hollin") << Value("Hollin");
        QTest::newRow("String null") << "HmheadVO" << "custName" << Value::null() << Value::null();
        QTest::newRow("String undefined is null") << "HmheadVO" << "custName" << Value() << Value::null();
        QTest::newRow("String from an integer") << "HmheadVO" << "custName" << Value(3) << Value("3");
        // An integral double is written without a decimal part, "2" and not "2.0".
        QTest::newRow("String from an integral double") << "HmheadVO" << "lat" << Value(2.0) << Value("2");
        QTest::newRow("String from a fraction") << "HmheadVO" << "lat" << Value(53.25) << Value("53.25");
        QTest::newRow("String from a Boolean") << "HmheadVO" << "custName" << Value(true) << Value("true");
        // An Object field does not convert: the integer stays an integer. Undefined is the
        // exception and becomes null.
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
        // The row that stores NaN needs same() to match NaN with NaN, which an ordinary == would
        // not do.
        QVERIFY(r->member(member).same(stored));
    }

    // All rows target HmheadVO and give the complete message: the member, the record's alias, the
    // kind of value that arrived and the type expected. Rewording a message in the bridge means
    // updating these texts.
    void refusedMembers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<Value>("received");
        QTest::addColumn<QString>("error");

        // 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32 bits. The row shows
        // that it is refused instead of wrapped.
        QTest::newRow("int beyond its range") << "queueId" << Value(4294967297.0)
                                              << "member queueId of valueObject.HmheadVO cannot take a number (int expected)";
        // One below the smallest int. The message speaks of a String because it names the kind
        // received, not the number read from the text.
        QTest::newRow("int below its range, as text") << "queueId" << Value("-2147483649")
                                                      << "member queueId of valueObject.HmheadVO cannot take a String (int expected)";
        QTest::newRow("record into int") << "queueId" << Value(std::make_shared<QueueIdVO>())
                                         << "member queueId of valueObject.HmheadVO cannot take an object (int expected)";
        QTest::newRow("array into Number") << "signatureTime" << Value(amf::Array::make())
                                           << "member signatureTime of valueObject.HmheadVO cannot take an Array (Number expected)";
        QTest::newRow("date into Boolean") << "assigned" << Value(amf::Date{0})
                                           << "member assigned of valueObject.HmheadVO cannot take a Date (Boolean expected)";
        QTest::newRow("bytes into String") << "custName" << Value(std::make_shared<amf::ByteArray>())
                                           << "member custName of valueObject.HmheadVO cannot take a ByteArray (String expected)";
        QTest::newRow("text into ByteArray") << "pdf" << Value("%PDF")
                                             << "member pdf of valueObject.HmheadVO cannot take a String (ByteArray expected)";
        QTest::newRow("text into a list") << "details" << Value("lines")
                                          << "member details of valueObject.HmheadVO cannot take a String (ArrayCollection expected)";
        QTest::newRow("record into a list") << "details" << Value(std::make_shared<HmdetailVO>())
                                            << "member details of valueObject.HmheadVO cannot take an object (ArrayCollection expected)";
        QTest::newRow("wrong record class") << "driverNote" << Value(std::make_shared<QueueIdVO>())
                                            << "member driverNote of valueObject.HmheadVO cannot take an object (valueObjects.SynchReturnTextVO expected)";
        // A field with a record type refuses an alias that names no record here, while an Object
        // field keeps such an object as it came.
        QTest::newRow("unknown alias") << "driverNote" << Value(amf::GenericObject::make("valueObject.NoteVO"))
                                       << "member driverNote of valueObject.HmheadVO cannot take an object (valueObjects.SynchReturnTextVO expected)";
        // The alias does name a record of this program, but not the class that the field holds, so
        // turning the object into a record does not help.
        QTest::newRow("untyped record of another class") << "driverNote" << Value(amf::GenericObject::make("valueObject.QueueIdVO"))
                                                         << "member driverNote of valueObject.HmheadVO cannot take an object (valueObjects.SynchReturnTextVO expected)";
        QTest::newRow("date into a record that is no time") << "driverNote" << Value(amf::Date{0})
                                                            << "member driverNote of valueObject.HmheadVO cannot take a Date (valueObjects.SynchReturnTextVO expected)";
        // The alias fits driverNote, so the failure comes from inside the nested record. Its
        // message is put after the outer member's name, which lets the reader follow the path down
        // to noteType.
        auto badNote = amf::GenericObject::make("valueObject.SynchReturnTextVO");
        badNote->setSealed(QStringLiteral("noteType"), Value(amf::Array::make()));
        QTest::newRow("untyped record with a misfit member") << "driverNote" << Value(badNote)
            << "member driverNote of valueObject.HmheadVO: member noteType of valueObject.SynchReturnTextVO cannot take an Array (int expected)";
        // The same nesting through a list. The message names the list and the member of the
        // element, but not the element's index.
        auto badLine = amf::GenericObject::make("valueObject.HmdetailVO");
        badLine->setSealed(QStringLiteral("serialNo"), Value(amf::Date{0}));
        QTest::newRow("list element with a misfit member") << "details" << Value(amf::Array::make({Value(badLine)}))
            << "member details of valueObject.HmheadVO: member serialNo of valueObject.HmdetailVO cannot take a Date (String expected)";
    }

    // Refused the same way by name and by position (what the decoder uses).
    void refusedMembers()
    {
        QFETCH(QString, member);
        QFETCH(Value, received);
        QFETCH(QString, error);
        // Both passes are given the same received value, so a refusal must leave the nested object
        // in a state that yields the same message again.
        for (const bool byPosition : {false, true}) {
            auto head = std::make_shared<HmheadVO>();
            const Value before = head->member(member);
            QString message;
            // Starts as true so that the check below passes only if the setter itself returned
            // false.
            bool taken = true;
            try {
                taken = byPosition ? head->setMemberAt(head->memberSlot(member), member, Value(received), &message)
                                   : head->setMember(member, received, &message);
            } catch (...) {
                QFAIL("setMember threw");
            }
            QVERIFY(!taken);
            QCOMPARE(message, error);
            // A refusal must not change the field, not even partly or to a default.
            QVERIFY(head->member(member).same(before));
        }
    }

    // Assignment by position (what the decoder uses) takes what assignment by
    // name does, and announces the same changes to listeners.
    void membersByPosition_data() { acceptedMembers_data(); }
    void membersByPosition()
    {
        QFETCH(QString, record);
        QFETCH(QString, member);
        QFETCH(Value, received);
        QFETCH(Value, stored);
        auto make = [&]() -> std::shared_ptr<Record> {
            return record == u"GraphNodeVO" ? std::make_shared<GraphNodeVO>() : recordtest::makeRecord(record);
        };
        // Without listeners both counters stay at 0, so that pass checks the stored value alone.
        // The pass with listeners also compares the events.
        for (const bool listened : {false, true}) {
            const auto byName = make();
            const auto byPosition = make();
            int byNameEvents = 0, byPositionEvents = 0;
            if (listened) {
                byName->addEventListener(QStringLiteral("propertyChange"), [&](const Event &) { ++byNameEvents; });
                byPosition->addEventListener(QStringLiteral("propertyChange"), [&](const Event &) { ++byPositionEvents; });
            }
            QString error;
            QVERIFY2(byName->setMember(member, received, &error), qPrintable(error));
            const int slot = byPosition->memberSlot(member);
            // A negative slot would mean that the record has no such member; setMemberAt() is to
            // be called with a valid one.
            QVERIFY(slot >= 0);
            QVERIFY2(byPosition->setMemberAt(slot, member, Value(received), &error), qPrintable(error));
            QVERIFY(error.isEmpty());
            QVERIFY(byPosition->member(member).same(stored));
            // The counts must agree with each other, whatever they are: a row that stores the
            // value already there, such as false from null, need not announce a change.
            QCOMPARE(byPositionEvents, byNameEvents);
        }
    }

    // Objects that arrived untyped because nobody had registered their alias
    // yet become the records of this program that the alias names.
    void untypedNestedObjectsBecomeRecords()
    {
        auto head = std::make_shared<HmheadVO>();
        QString error;
        auto note = amf::GenericObject::make("valueObject.SynchReturnTextVO");
        // The nested members pass through the same conversions as direct ones, so the double 2.0
        // arrives as the int 2.
        note->setSealed(QStringLiteral("noteType"), Value(2.0));
        note->setSealed(QStringLiteral("note"), Value("gate code 41"));
        // The record has no member of this name. It is dropped and does not stop the conversion.
        note->setDynamic(QStringLiteral("extra"), Value(1));
        QVERIFY2(head->setMember(QStringLiteral("driverNote"), Value(note), &error), qPrintable(error));
        QVERIFY(head->driverNote());
        QCOMPARE(head->driverNote()->noteType(), 2);
        QCOMPARE(head->driverNote()->note(), QStringLiteral("gate code 41"));

        auto line = amf::GenericObject::make("valueObject.HmdetailVO");
        line->setSealed(QStringLiteral("serialNo"), Value("S-9"));
        auto lines = amf::Array::make({Value(line), Value(std::make_shared<HmdetailVO>())});
        QVERIFY2(head->setMember(QStringLiteral("details"), Value(lines), &error), qPrintable(error));
        // The list is converted in place: the collection wraps the very array that was passed in,
        // and its first element is replaced by a record. Whoever else holds that array sees the
        // change.
        QCOMPARE(head->details()->source(), lines);
        const auto first = lines->dense.at(0).objectAs<HmdetailVO>();
        QVERIFY(first);
        QCOMPARE(first->serialNo(), QStringLiteral("S-9"));

        // In an Object field too; an alias this program does not know stays generic.
        auto pair = std::make_shared<ValuePairVO>();
        QVERIFY(pair->setMember(QStringLiteral("data"), Value(amf::GenericObject::make("valueObject.QueueIdVO")), &error));
        QVERIFY(pair->data().objectAs<QueueIdVO>());
        const auto unknown = amf::GenericObject::make("valueObject.NotOursVO");
        QVERIFY(pair->setMember(QStringLiteral("label"), Value(unknown), &error));
        // Compares pointers: the generic object itself is kept, not a copy.
        QCOMPARE(pair->label().objectValue(), amf::ObjectPtr(unknown));
    }

    // A Java serializer writes java.sql times as dates: the record keeps the
    // instant to the millisecond.
    void timeRecordsFromDates_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("alias");
        QTest::newRow("Time") << "PolicyVO" << "resetTime" << "java.sql.Time";
        QTest::newRow("Timestamp") << "RouteVO" << "stamp" << "java.sql.Timestamp";
        QTest::newRow("Timestamp of a document") << "DocumentVO" << "completedTimestamp" << "java.sql.Timestamp";
    }

    // The field is declared as a record, yet a bare date arrives. The bridge has to make the
    // record with the right alias and put the milliseconds into its time member; the final 123
    // shows that they are not rounded to seconds.
    void timeRecordsFromDates()
    {
        QFETCH(QString, record);
        QFETCH(QString, member);
        QFETCH(QString, alias);
        auto r = recordtest::makeRecord(record);
        QVERIFY(r);
        QString error;
        QVERIFY2(r->setMember(member, Value(amf::Date{1700000000123.0}), &error), qPrintable(error));
        const auto time = r->member(member).objectAs<Record>();
        QVERIFY(time);
        QCOMPARE(time->className(), alias);
        QCOMPARE(time->member(QStringLiteral("time")).doubleValue(), 1700000000123.0);
        // An instant out of range is refused, and the pointer comparison below shows that the
        // earlier time record stays in place and is not replaced by an empty one.
        QVERIFY(!r->setMember(member, Value(amf::Date{1e300}), &error));
        QVERIFY(r->member(member).objectAs<Record>() == time);
    }

    void unknownMembersAreIgnored()
    {
        auto head = std::make_shared<HmheadVO>();
        QString error;
        // An unknown name counts as success and gives no error, so additional members from a
        // server do not make a record fail. The value is not kept either: reading it back gives
        // undefined.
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
        // A plain array is wrapped in a collection around the same array, while a received
        // ArrayCollection is stored as it is, without a second wrapper.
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
        // HmheadVO has 34 members, so valid positions run from 0 to 33. A new field changes this
        // number and the upper bound tested at the end.
        QCOMPARE(names.size(), 34);
        QCOMPARE(head->sealedMember(int(names.indexOf(QStringLiteral("queueId")))).intValue(), 9);
        QCOMPARE(head->sealedMember(int(names.indexOf(QStringLiteral("custName")))).stringValue(), QStringLiteral("Hollin"));
        QCOMPARE(head->sealedMember(int(names.indexOf(QStringLiteral("driverNote")))).objectValue(), amf::ObjectPtr(note));
        // Positions just outside the range, on either side, give undefined instead of a fault.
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
        // The count goes from 2 to 3 over two calls: clearing the date is a change, but clearing
        // it again is not, since null equals null.
        QCOMPARE(log.changes.size(), 3);
        // A date beyond what a date value can hold is refused on the wire.
        QString error;
        // Both 1e300 and NaN are refused, and the field keeps the unset date from above.
        QVERIFY(!node->setMember(QStringLiteral("when"), Value(amf::Date{1e300}), &error));
        QVERIFY(!node->setMember(QStringLiteral("when"), Value(amf::Date{std::nan("")}), &error));
        QVERIFY(!node->when().isValid());
        auto stamps = amf::Array::make({Value(amf::Date{0}), Value(amf::Date{1})});
        QVERIFY(node->setMember(QStringLiteral("stamps"), Value(stamps), &error));
        // The model gives the element type of the list, which the list itself does not carry.
        QCOMPARE(node->_model().getCollectionBase(QStringLiteral("stamps")), QStringLiteral("Date"));
    }
};

QTEST_GUILESS_MAIN(TestWireBridge)
#include "tst_wireBridge.moc"
