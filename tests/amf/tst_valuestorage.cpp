/*
 * Puts a value through copying, moving, assignment, reads as the wrong kind and storage in a
 * growing list. One table supplies payloads of seven kinds to a single sequence of steps, and
 * same() compares the results with the untouched original along the way. The list test counts the
 * references to a shared object to show that none is lost or kept too long.
 */
#include <QtTest>

#include "amf/Value.h"

#include <cmath>

using amf::Value;

// The value keeps one payload at a time and moves by relocation; these pin
// down what that must not change: copies share references, moves leave the
// source undefined, and accessors of another kind answer nothing.
class TestValueStorage : public QObject {
    Q_OBJECT
private slots:
    void copiesShareAndMovesEmpty_data()
    {
        QTest::addColumn<Value>("value");
        QTest::newRow("text") << Value(QStringLiteral("Dumper 3t"));
        QTest::newRow("xml") << Value(amf::Xml{QStringLiteral("<a/>"), true});
        QTest::newRow("array") << Value(amf::Array::make({Value(1)}));
        QTest::newRow("object") << Value(amf::GenericObject::make("a.B"));
        QTest::newRow("bytes") << Value(amf::ByteArray::make("ab"));
        QTest::newRow("double") << Value(2.5);
        QTest::newRow("date") << Value(amf::Date{1.7e12});
    }
    void copiesShareAndMovesEmpty()
    {
        QFETCH(Value, value);
        Value copy(value);
        QVERIFY(copy.same(value));
        Value moved(std::move(copy));
        QVERIFY(copy.isUndefined());  // NOLINT: the moved-from state is part of the contract
        QVERIFY(moved.same(value));
        Value assigned;
        assigned = moved;
        QVERIFY(assigned.same(value));
        // The target already holds the payload it is about to receive, so letting go of the old
        // one must not destroy the new one.
        assigned = std::move(moved);
        QVERIFY(moved.isUndefined());
        QVERIFY(assigned.same(value));
        Value &self = assigned;
        // Assignment through the reference is self-assignment: releasing the payload before
        // copying it would leave nothing to copy.
        assigned = self;
        QVERIFY(assigned.same(value));
        assigned = Value(7);  // replacing a payload releases it
        QCOMPARE(assigned.intValue(), 7);
    }

    void accessorsOfAnotherKindAnswerNothing()
    {
        const Value text(QStringLiteral("x"));
        QVERIFY(!text.arrayValue());
        QVERIFY(!text.objectValue());
        QVERIFY(!text.byteArrayValue());
        QCOMPARE(text.intValue(), 0);
        QVERIFY(!text.boolValue());
        const Value arr(amf::Array::make());
        QVERIFY(arr.stringValue().isNull());
        QCOMPARE(arr.doubleValue(), 0.0);
        // The true given to the XML value is its document flag, read through xmlValue(); it must
        // not leak out as a boolean.
        QVERIFY(!Value(amf::Xml{QStringLiteral("<a/>"), true}).boolValue());
        QVERIFY(Value(amf::Xml{QStringLiteral("<a/>"), true}).xmlValue().document);
        QVERIFY(std::isnan(Value(std::nan("")).doubleValue()));
    }

    void listsOfValuesSurviveGrowth()
    {
        auto shared = amf::GenericObject::make("a.B");
        QList<Value> list;
        for (int i = 0; i < 1000; ++i)
            list.append(i % 2 ? Value(QString::number(i)) : Value(shared));
        list.removeAt(0);
        list.insert(10, Value(QStringLiteral("in")));
        QCOMPARE(list.at(0).stringValue(), QStringLiteral("1"));
        QCOMPARE(list.at(10).stringValue(), QStringLiteral("in"));
        QCOMPARE(list.at(1).objectValue(), std::static_pointer_cast<amf::Object>(shared));
        // Even indexes 0 to 998 held the object, 500 in all. Removing index 0 leaves 499, and
        // shared itself adds the 1.
        QCOMPARE(shared.use_count(), 1 + 499);
    }
};

QTEST_GUILESS_MAIN(TestValueStorage)
#include "tst_valuestorage.moc"
