// The change rules of the record setters, by field kind: what counts as a
// change, what is stored, and the event each change sends.

#include <QtTest>

#include "RecordTestSupport.h"
#include "amf/ArrayCollection.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SendLogVO.h"
#include "valueObjects/SynchReturnTextVO.h"
#include "valueObjects/ValuePairVO.h"

#include <cmath>
#include <limits>

using amf::Value;
using namespace valueObjects;
using recordtest::ChangeLog;

namespace {
// NaN is unequal to itself, so checks that involve it use same() or std::isnan() instead of ==.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Text for failure messages. It puts the type number before the value, so the number 30 and the
// text "30" can be told apart.
QString describe(const Value &v)
{
    // -0 == 0 holds, so only the sign bit reveals a negative zero.
    if (v.isDouble() && std::signbit(v.doubleValue()) && v.doubleValue() == 0)
        return QStringLiteral("-0");
    return QStringLiteral("%1(%2)").arg(int(v.type())).arg(v.isObject() ? QStringLiteral("object") : v.toString());
}
} // namespace

// The table in setterRules_data() drives assignment by field name; the other tests go through the
// typed setters or look at lists, errors and lifetimes.
class TestChangeRules : public QObject {
    Q_OBJECT
private slots:
    // The three lists of a row run in parallel: step i assigns assigned[i], expects announced[i]
    // events (0 or 1) and then finds stored[i] in the field. Steps build on each other within a
    // row, and each row starts with a new record, so the first step is judged against the field's
    // initial value.
    void setterRules_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QList<Value>>("assigned");
        QTest::addColumn<QList<int>>("announced");
        QTest::addColumn<QList<Value>>("stored");

        const QString text = QStringLiteral("AB");
        const QString sameText = QString::fromUtf8(QByteArray("AB"));  // another string, same characters
        const QString empty = QStringLiteral("");
        const Value null = Value::null();

        // The second step assigns equal text from a separately built string and must stay silent,
        // so text is compared by its characters and not by identity.
        QTest::newRow("String: same text twice, then empty, then null")
            << "HmheadVO" << "documentRef" << QList<Value>{text, sameText, empty, null}
            << QList<int>{1, 0, 1, 1} << QList<Value>{text, text, empty, null};
        // The field starts out null, so the very first assignment is already no change.
        QTest::newRow("String: null over null")
            << "HmheadVO" << "documentRef" << QList<Value>{null} << QList<int>{0} << QList<Value>{null};
        QTest::newRow("String: empty differs from null")
            << "SynchReturnImageVO" << "lat" << QList<Value>{empty, QStringLiteral("53.5"), QStringLiteral("53.5")}
            << QList<int>{1, 1, 0} << QList<Value>{empty, QStringLiteral("53.5"), QStringLiteral("53.5")};

        // The field starts as NaN, yet assigning NaN is announced each time because NaN differs
        // from itself. Assigning -0.0 over 0.0 sends nothing and leaves the 0.0 in place.
        QTest::newRow("exact Number: NaN always changes, -0 equals 0")
            << "HmheadVO" << "signatureTime" << QList<Value>{NaN, NaN, 0.0, -0.0, 5.0, 5.0}
            << QList<int>{1, 1, 1, 0, 1, 0} << QList<Value>{NaN, NaN, 0.0, 0.0, 5.0, 5.0};
        QTest::newRow("exact Number: same milliseconds twice")
            << "SynchReturnImageVO" << "photoTime" << QList<Value>{1.7e12, 1.7e12}
            << QList<int>{1, 0} << QList<Value>{1.7e12, 1.7e12};
        // A step of 0.00001 counts here, although the tolerance fields below ignore even 0.00005.
        QTest::newRow("exact Number: no tolerance")
            << "Time" << "time" << QList<Value>{1.0, 1.00001, NaN, NaN}
            << QList<int>{1, 1, 1, 1} << QList<Value>{1.0, 1.00001, NaN, NaN};
        QTest::newRow("exact Number: NaN twice on a tracking point")
            << "SyncTrackingVO" << "tracking_timestamp" << QList<Value>{NaN, NaN, 12.0, 12.0}
            << QList<int>{1, 1, 1, 0} << QList<Value>{NaN, NaN, 12.0, 12.0};

        // 10.00005 is ignored and 10.0 is kept. 10.0002 is then 0.0002 away from the held value
        // and is stored. NaN over a number is not taken as a change, so 10.0002 stays.
        QTest::newRow("tolerance Number: 10, 10.00005, 10.0002, NaN")
            << "AndroidDeviceVO" << "signatureRotationDegrees" << QList<Value>{10.0, 10.00005, 10.0002, NaN}
            << QList<int>{1, 0, 1, 0} << QList<Value>{10.0, 10.0, 10.0002, 10.0002};
        QTest::newRow("tolerance Number: 90, 90.00005, 90.0002, NaN")
            << "AndroidDeviceVO" << "signatureRotationDegrees" << QList<Value>{90.0, 90.00005, 90.0002, NaN}
            << QList<int>{1, 0, 1, 0} << QList<Value>{90.0, 90.0, 90.0002, 90.0002};
        // The NaN of the last step is dropped without an event, and the coordinate keeps its last
        // number.
        QTest::newRow("tolerance Number: 51.5, 51.50005, NaN")
            << "WorkVO" << "lat" << QList<Value>{51.5, 51.50005, NaN}
            << QList<int>{1, 0, 0} << QList<Value>{51.5, 51.5, 51.5};
        // While the field holds NaN, each assignment is announced, even another NaN; this is the
        // opposite of NaN over a number.
        QTest::newRow("tolerance Number: NaN over the initial NaN")
            << "WorkVO" << "lng" << QList<Value>{NaN, -3.25} << QList<int>{1, 1} << QList<Value>{NaN, -3.25};
        // The distance is measured from the held value and not from the last one assigned. 1.00008
        // is ignored, and 1.00016 is 0.00016 away from 1.0 and is stored, though it is only
        // 0.00008 from the step before. 1.0002 is then just 0.00004 away. Small steps therefore
        // add up, and the tolerance lies between 0.00008 and 0.00016.
        QTest::newRow("tolerance Number: a step of less than epsilon each time")
            << "WorkVO" << "lng" << QList<Value>{1.0, 1.00008, 1.00016, 1.0002}
            << QList<int>{1, 0, 1, 0} << QList<Value>{1.0, 1.0, 1.00016, 1.00016};

        // The field starts at 0, so the first step is silent.
        QTest::newRow("int: by value")
            << "ResultVO" << "selected" << QList<Value>{0, 3, 3, -1}
            << QList<int>{0, 1, 0, 1} << QList<Value>{0, 3, 3, -1};
        QTest::newRow("Boolean: by value")
            << "HmheadVO" << "assigned" << QList<Value>{false, true, true, false}
            << QList<int>{0, 1, 0, 1} << QList<Value>{false, true, true, false};

        // Two separate objects with the same content, to tell identity from equality.
        const auto bytes = amf::ByteArray::make("\x89PNG");
        const auto sameBytes = amf::ByteArray::make("\x89PNG");
        // Replacing bytes by sameBytes is announced although the contents match, and null over
        // null is silent.
        QTest::newRow("ByteArray: by reference")
            << "SynchReturnImageVO" << "photo" << QList<Value>{bytes, bytes, sameBytes, null, null}
            << QList<int>{1, 0, 1, 1, 0} << QList<Value>{bytes, bytes, sameBytes, null, null};

        // Both are newly made and hold the same initial values, so only their identity differs.
        auto note = std::make_shared<SynchReturnTextVO>();
        auto equalNote = std::make_shared<SynchReturnTextVO>();
        QTest::newRow("record: by reference")
            << "HmheadVO" << "driverNote" << QList<Value>{note, note, equalNote, null, null}
            << QList<int>{1, 0, 1, 1, 0} << QList<Value>{note, note, equalNote, null, null};

        auto pair = std::make_shared<ValuePairVO>();
        auto equalPair = std::make_shared<ValuePairVO>();
        // Type counts as well as value: 30.0 over 30 is silent because both are the same number,
        // but the text "30" over the number 30 is a change. NaN is announced each time, and
        // records are compared by identity. 0.0 over -0.0 is silent, so the negative zero stays in
        // the field.
        QTest::newRow("Object: strict equality")
            << "ValuePairVO" << "data"
            << QList<Value>{null, Value(), 30, 30.0, QStringLiteral("30"), QString::fromUtf8(QByteArray("30")), NaN, NaN,
                            pair, pair, equalPair, -0.0, 0.0, true, true}
            << QList<int>{0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 0}
            << QList<Value>{null, null, 30, 30, QStringLiteral("30"), QStringLiteral("30"), NaN, NaN,
                            pair, pair, equalPair, -0.0, -0.0, true, true};
        // The undefined value is announced once, and the event carries null, the value as held,
        // not the undefined that was assigned.
        QTest::newRow("Object: undefined is held as null")
            << "ValuePairVO" << "label" << QList<Value>{QStringLiteral("mobile.tracking"), Value()}
            << QList<int>{1, 1} << QList<Value>{QStringLiteral("mobile.tracking"), null};
    }

    void setterRules()
    {
        QFETCH(QString, record);
        QFETCH(QString, field);
        QFETCH(QList<Value>, assigned);
        QFETCH(QList<int>, announced);
        QFETCH(QList<Value>, stored);
        // All three lists are read with the same index below, so a row with a missing entry must
        // stop here.
        QCOMPARE(announced.size(), assigned.size());
        QCOMPARE(stored.size(), assigned.size());

        auto r = recordtest::makeRecord(record);
        // makeRecord() returns null for a class name that is not in the catalog.
        QVERIFY(r);
        // Declared after r so that it is destroyed first: its destructor still needs the record to
        // remove the listener.
        ChangeLog log(*r);
        for (int i = 0; i < assigned.size(); ++i) {
            const Value before = r->member(field);
            const qsizetype eventsBefore = log.changes.size();
            r->_model().setValue(field, assigned[i]);
            const Value after = r->member(field);
            // Compares with same() so that an expected NaN matches a stored NaN.
            QVERIFY2(after.same(stored[i]), qPrintable(QStringLiteral("step %1: stored %2, expected %3")
                                                           .arg(i).arg(describe(after), describe(stored[i]))));
            // Counts only the events of this step, so a setter that announced one change twice
            // would fail too.
            QCOMPARE(log.changes.size() - eventsBefore, qsizetype(announced[i]));
            if (announced[i]) {
                const recordtest::Change &c = log.changes.last();
                QCOMPARE(c.property, field);
                QVERIFY2(c.oldValue.same(before), qPrintable(QStringLiteral("step %1: old value").arg(i)));
                // The event must carry what the field now holds, which can differ from what was
                // assigned.
                QVERIFY2(c.newValue.same(after), qPrintable(QStringLiteral("step %1: new value").arg(i)));
                // Listeners run inside the setter and already see the new value.
                QVERIFY(c.seenInListener.same(after));
            }
        }
    }

    // These starting values decide whether the first step of a setterRules row is a change: NaN
    // for the exact number, 0 for the int, false for the boolean, and null for text, records and
    // lists.
    void initialValues()
    {
        auto head = std::make_shared<HmheadVO>();
        QVERIFY(std::isnan(head->signatureTime()));
        QCOMPARE(head->docType(), 0);
        QCOMPARE(head->assigned(), false);
        QVERIFY(head->documentRef().isNull());
        QVERIFY(!head->details());
        QVERIFY(!head->driverNote());
        QVERIFY(!head->pdf());
        QCOMPARE(head->_model().getEntityName(), QStringLiteral("HmheadVO"));
        auto pair = std::make_shared<ValuePairVO>();
        QVERIFY(pair->data().isNull());
        QVERIFY(pair->label().isNull());
    }

    // The typed accessors follow the same rules as assignment by name.
    void typedSetters()
    {
        auto head = std::make_shared<HmheadVO>();
        ChangeLog log(*head);
        head->setDocumentRef(QStringLiteral("D-1"));
        head->setDocumentRef(QStringLiteral("D-1"));
        head->setSignatureTime(NaN);
        head->setSignatureTime(NaN);
        head->setQueueId(7);
        head->setQueueId(7);
        auto note = std::make_shared<SynchReturnTextVO>();
        head->setCustomerNote(note);
        head->setCustomerNote(note);
        QCOMPARE(head->customerNote(), note);
        // Eight calls give five events: each repeated value is silent except NaN, which is
        // announced both times.
        QCOMPARE(log.changes.size(), 5);
        QStringList names;
        for (const auto &c : log.changes)
            names << c.property;
        QCOMPARE(names, (QStringList{"documentRef", "signatureTime", "signatureTime", "queueId", "customerNote"}));
        // The text field was null before, and the first event has to say so.
        QVERIFY(log.changes[0].oldValue.isNull());
        QCOMPARE(log.changes[0].newValue.stringValue(), QStringLiteral("D-1"));

        auto device = std::make_shared<AndroidDeviceVO>();
        device->setSignatureRotationDegrees(90);
        device->setSignatureRotationDegrees(90.00005);
        // The comparison of doubles allows for rounding only, far less than 0.00005, so it would
        // notice if 90.00005 had been stored.
        QCOMPARE(device->signatureRotationDegrees(), 90.0);
    }

    // A listener that drops the last reference to the record it listens to
    // must not pull the record from under its own setter.
    void listenerMayReleaseRecord()
    {
        auto head = std::make_shared<HmheadVO>();
        std::weak_ptr<HmheadVO> weak = head;
        // The listener captures this outer pointer, so the test and the listener share one slot
        // that holds the record, and clearing that slot releases it.
        auto holder = std::make_shared<std::shared_ptr<HmheadVO>>(head);
        // From here on the slot in holder is the only owner left in this test, so the listener's
        // reset() drops the last outside reference while the setter is still running.
        head.reset();
        (*holder)->addEventListener(QStringLiteral("propertyChange"), [holder](const Event &) { holder->reset(); });
        (*holder)->setDocType(2);
        // Once the setter has returned, nothing may keep the record alive.
        QVERIFY(weak.expired());
    }

    void listSetter()
    {
        auto head = std::make_shared<HmheadVO>();
        ChangeLog log(*head);
        auto lines = amf::Array::make({Value(std::make_shared<HmdetailVO>()), Value(std::make_shared<HmdetailVO>())});

        // A plain array is wrapped in a new collection over that very array.
        head->setDetails(lines);
        auto first = head->details();
        QVERIFY(first);
        // Compares the array pointers: the collection uses the caller's array and not a copy, so
        // both share the same elements.
        QCOMPARE(first->source(), lines);
        QCOMPARE(first->length(), 2);
        QCOMPARE(log.changes.size(), 1);
        QVERIFY(log.changes[0].oldValue.isNull());
        QCOMPARE(log.changes[0].newValue.objectValue(), amf::ObjectPtr(first));

        // The same array again: yet another collection, another event.
        head->setDetails(lines);
        auto second = head->details();
        // The list setter compares the assigned object with the stored collection. A plain array
        // is never that collection, so it is wrapped anew each time, even if it is the array
        // already in use.
        QVERIFY(second != first);
        QCOMPARE(second->source(), lines);
        QCOMPARE(log.changes.size(), 2);
        QCOMPARE(log.changes[1].oldValue.objectValue(), amf::ObjectPtr(first));

        // The stored collection itself: nothing happens.
        head->setDetails(second);
        // Passing the value of the getter back to the setter is therefore harmless: no new wrapper
        // and no event.
        QCOMPARE(head->details(), second);
        QCOMPARE(log.changes.size(), 2);

        // Anything else throws, keeps the field and sends nothing.
        const QList<Value> refused{QStringLiteral("lines"), 3, true, Value(std::make_shared<HmdetailVO>()),
                                   Value(amf::ByteArray::make("x")), Value(amf::Date{0})};
        // Covers text, a number, a boolean, a single record, a byte array and a date; being an
        // object is not enough to pass as a list.
        for (const Value &v : refused) {
            try {
                head->setDetails(v);
                QFAIL("a non-collection was accepted");
            } catch (const ValueObjectError &e) {
                QCOMPARE(e.message(), QStringLiteral("value of details must be a collection"));
                // The same text must also be available through what(), for code that catches the
                // error as a standard exception.
                QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("value of details must be a collection"));
            }
            // Checked after each refusal, so a setter that stored or announced the value before it
            // threw would fail.
            QCOMPARE(head->details(), second);
            QCOMPARE(log.changes.size(), 2);
        }

        // Null after a list stores null with one event; null again does nothing
        // (undefined over null: tst_metadataMembers).
        head->setDetails(nullptr);
        QVERIFY(!head->details());
        // One more than the two events before; the refused values in between added none.
        QCOMPARE(log.changes.size(), 3);
        head->setDetails(Value::null());
        QCOMPARE(log.changes.size(), 3);
    }

    // The message is built from the field name, so list fields of several classes are tried to
    // catch a setter that names the wrong field.
    void listSetterMessagesNameTheField_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("field");
        QTest::newRow("OffloadVO.queueIds") << "OffloadVO" << "queueIds";
        QTest::newRow("SendLogVO.workVO") << "SendLogVO" << "workVO";
        QTest::newRow("SendLogVO.workDetailVO") << "SendLogVO" << "workDetailVO";
        QTest::newRow("HmheadVO.photos") << "HmheadVO" << "photos";
        QTest::newRow("HmheadVO.notes") << "HmheadVO" << "notes";
    }

    void listSetterMessagesNameTheField()
    {
        QFETCH(QString, record);
        QFETCH(QString, field);
        auto r = recordtest::makeRecord(record);
        auto list = amf::ArrayCollection::make();
        // Stores a list before the log is attached, so the log starts empty and the later check
        // covers the refused assignment alone.
        r->_model().setValue(field, list);
        ChangeLog log(*r);
        // Through the metadata (the setter is used, so its error follows).
        try {
            r->_model().setValue(field, std::make_shared<QueueIdVO>());
            QFAIL("a single record was taken as a collection");
        } catch (const ValueObjectError &e) {
            QCOMPARE(e.message(), QStringLiteral("value of %1 must be a collection").arg(field));
        }
        // The very same collection must still be there, not an equal or emptied one.
        QCOMPARE(r->member(field).objectValue(), amf::ObjectPtr(list));
        QVERIFY(log.changes.isEmpty());
    }

    void offloadTakesQueueIdsAsArray()
    {
        auto offload = std::make_shared<OffloadVO>();
        auto ids = amf::Array::make({Value(std::make_shared<QueueIdVO>()), Value(std::make_shared<QueueIdVO>())});
        ChangeLog log(*offload);
        offload->setQueueIds(ids);
        // The ids are wrapped without being copied, as with the details list of HmheadVO.
        QCOMPARE(offload->queueIds()->source(), ids);
        QCOMPARE(log.changes.size(), 1);
        // Assigns the stored collection to itself, so the count stays at one.
        offload->setQueueIds(offload->queueIds());
        QCOMPARE(log.changes.size(), 1);
        // Clearing a list that was set is a change, which makes this the second event.
        offload->setQueueIds(nullptr);
        QVERIFY(!offload->queueIds());
        QCOMPARE(log.changes.size(), 2);
    }
};

// Runs on a QCoreApplication without a display; the moc output follows because the test class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestChangeRules)
#include "tst_changeRules.moc"
