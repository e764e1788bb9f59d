/*
 * Pins down how a dynamically typed value turns numbers into text, compares with other values and
 * shares the objects it refers to. The two table-driven tests feed rows of inputs and expected
 * results into one check each; the others build their values in place. The expected number texts
 * and equality results match those of ECMAScript. The alias test works on the process-wide
 * registry, so what it registers stays there after it ends.
 */
#include <QtTest>

#include "amf/ArrayCollection.h"
#include "amf/ClassRegistry.h"
#include "amf/NumberText.h"
#include "amf/Value.h"

#include <cmath>
#include <limits>

using amf::Value;

class TestValue : public QObject {
    Q_OBJECT
private slots:
    // Plain decimals cover sizes from 1e-6 up to, but not including, 1e21; outside that range the
    // text has an exponent. The digits are the fewest that read back to the same double, so 0.1
    // stays 0.1.
    void numberToText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole double") << 2.0 << "2";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("NaN") << std::nan("") << "NaN";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
        QTest::newRow("half") << 53.5 << "53.5";
        QTest::newRow("negative") << -6.25 << "-6.25";
        QTest::newRow("shortest round trip") << 0.1 << "0.1";
        // The double sum lies just above 0.3, so shortening it to 0.3 would read back as a
        // different number.
        QTest::newRow("sum with binary error") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("1e-6 still decimal") << 1e-6 << "0.000001";
        QTest::newRow("below 1e-6 exponent") << 1.5e-7 << "1.5e-7";
        QTest::newRow("just below 1e21 decimal") << 1e20 << "100000000000000000000";
        QTest::newRow("1e21 exponent") << 1e21 << "1e+21";
        QTest::newRow("large with digits") << 1.2345e22 << "1.2345e+22";
        QTest::newRow("int max") << 2147483647.0 << "2147483647";
        QTest::newRow("2^53") << 9007199254740992.0 << "9007199254740992";
        QTest::newRow("latitude") << 53.349805 << "53.349805";
        QTest::newRow("max double") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
        QTest::newRow("min subnormal") << std::numeric_limits<double>::denorm_min() << "5e-324";
    }
    void numberToText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(amf::numberToText(value), text);
    }

    void threeNothingsAreDistinct()
    {
        const Value undef;
        const Value null(nullptr);
        const Value nan(std::nan(""));
        QVERIFY(undef.isUndefined() && !undef.isNull());
        QVERIFY(null.isNull() && !null.isUndefined());
        QVERIFY(nan.isDouble());
        QVERIFY(!undef.strictEquals(null));
        QVERIFY(undef.looseEquals(null));
        QVERIFY(!nan.strictEquals(nan));
        QVERIFY(!nan.looseEquals(nan));
        // same() is the one comparison here that finds NaN equal to itself, which a test needs
        // when it asks whether a copy kept its value.
        QVERIFY(nan.same(nan));
        QVERIFY(!null.looseEquals(Value(0)));
        QVERIFY(!undef.looseEquals(Value(false)));
    }

    void nullTextIsNotEmptyText()
    {
        QVERIFY(Value(QString()).isNull());
        const Value empty{QString(QLatin1String(""))};
        QVERIFY(empty.isString());
        QVERIFY(!empty.strictEquals(Value(nullptr)));
        QVERIFY(!empty.looseEquals(Value(nullptr)));
    }

    // Mixed kinds compare as numbers: true and "1" both become 1, blank text becomes 0, and abc
    // becomes NaN, which equals nothing. Null is not converted, so it does not equal 0.
    void looseEquality_data()
    {
        QTest::addColumn<Value>("a");
        QTest::addColumn<Value>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("string and number") << Value("1") << Value(1) << true;
        QTest::newRow("string and double") << Value("1.5") << Value(1.5) << true;
        QTest::newRow("true and 1") << Value(true) << Value(1) << true;
        QTest::newRow("true and string 1") << Value(true) << Value("1") << true;
        QTest::newRow("false and empty") << Value(false) << Value("") << true;
        QTest::newRow("different strings") << Value("a") << Value("b") << false;
        QTest::newRow("int and double") << Value(2) << Value(2.0) << true;
        QTest::newRow("text not a number") << Value("abc") << Value(0) << false;
        QTest::newRow("blank text is zero") << Value(" ") << Value(0) << true;
        QTest::newRow("null and zero") << Value(nullptr) << Value(0) << false;
        QTest::newRow("undefined and null") << Value() << Value(nullptr) << true;
    }
    void looseEquality()
    {
        QFETCH(Value, a);
        QFETCH(Value, b);
        QFETCH(bool, equal);
        QCOMPARE(a.looseEquals(b), equal);
        QCOMPARE(b.looseEquals(a), equal);
    }

    void referencesKeepIdentity()
    {
        auto one = amf::ArrayCollection::make();
        auto two = amf::ArrayCollection::make();
        // Both collections are still empty here, so only identity can tell b from a; contents play
        // no part in strict equality of objects.
        const Value a(one), a2(one), b(two);
        QVERIFY(a.strictEquals(a2));
        QVERIFY(!a.strictEquals(b));
        one->addItem(Value(1));
        QCOMPARE(a2.objectAs<amf::ArrayCollection>()->length(), 1);
        QVERIFY(Value(std::shared_ptr<amf::Object>()).isNull());
    }

    void registryLookupFailsForUnknownAlias()
    {
        auto &reg = amf::ClassRegistry::instance();
        QString error;
        QVERIFY(!reg.getClassByAlias(QStringLiteral("no.such.Alias"), &error));
        QVERIFY(error.contains(QLatin1String("no.such.Alias")));
        const amf::ClassInfo first{QStringLiteral("First"), [] { return amf::GenericObject::make(QStringLiteral("x.T")); }};
        // A null factory is enough, as this test reads only the class name and never creates an
        // object from it.
        const amf::ClassInfo second{QStringLiteral("Second"), nullptr};
        // This holds only while x.T is unclaimed. Nothing here removes the alias later, so another
        // test in this program must use a different name.
        QVERIFY(reg.registerIfAbsent(QStringLiteral("x.T"), first));
        QVERIFY(!reg.registerIfAbsent(QStringLiteral("x.T"), second));
        QCOMPARE(reg.getClassByAlias(QStringLiteral("x.T"))->className, QStringLiteral("First"));
        reg.registerClassAlias(QStringLiteral("x.T"), second);
        QCOMPARE(reg.getClassByAlias(QStringLiteral("x.T"))->className, QStringLiteral("Second"));
    }
};

QTEST_GUILESS_MAIN(TestValue)
#include "tst_value.moc"
