/*
 * Checks the AMF3 codec, both the one-shot encodeAmf3() and decodeAmf3() and the Amf3Writer and
 * Amf3Reader, which carry their tables from one value to the next. Many tests turn on the string,
 * object and traits tables: a slot wrongly given or left out makes a later reference mean another
 * value. The helper classes play application objects that refuse a wrong type, take members by
 * position or hand out short-lived arrays. initTestCase() fills the shared class registry before
 * the first test, and the decoding of Point and ArrayCollection depends on it.
 */
#include <QtTest>

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/ClassRegistry.h"
#include "amf/ValueCompare.h"

#include <cmath>
#include <limits>

using amf::Value;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

Value arr(QList<Value> items) { return Value(amf::Array::make(std::move(items))); }

std::shared_ptr<amf::GenericObject> typed(const QString &alias, QList<std::pair<QString, Value>> members)
{
    // The members replace the sealed list as a whole and keep the order given here, which is the
    // order of their names and values in the encoded bytes.
    auto o = amf::GenericObject::make(alias);
    o->sealedValues = std::move(members);
    return o;
}

// A registered record-like class that refuses a wrong member type, so the
// decoder's handling of setMember failures can be seen.
class Point : public amf::Object {
public:
    static constexpr const char *Alias = "test.Point";
    QString className() const override { return QString::fromLatin1(Alias); }
    // The order here fixes the index that sealedMember() receives: 0 is x and 1 is y. Change both
    // together.
    QStringList sealedMemberNames() const override { return {QStringLiteral("x"), QStringLiteral("y")}; }
    Value sealedMember(int i) const override { return i == 0 ? Value(x) : Value(y); }
    bool setMember(const QString &name, const Value &v, QString *error) override
    {
        // The text left in *error comes back in the decoder's fault, which
        // memberRefusedBySetMemberIsAFault() looks for.
        if (!v.isNumber()) {
            *error = QStringLiteral("%1 must be a number").arg(name);
            return false;
        }
        if (name == QLatin1String("x"))
            x = int32_t(v.toNumber());
        else if (name == QLatin1String("y"))
            y = int32_t(v.toNumber());
        // A number under any other name is accepted without being stored; only the type of a value
        // leads to a refusal.
        return true;
    }
    int32_t x = 0;
    int32_t y = 0;
};

// Takes members by position; the two classes number their members
// differently, as two classes under one alias may.
class SlotPoint : public Point {
public:
    explicit SlotPoint(bool swapped) : swapped(swapped) {}
    int memberSlot(const QString &name) const override
    {
        const bool isX = name == QLatin1String("x");
        // Unswapped, x is slot 0 and y slot 1; swapped, x gives (true != true), so slot 1, and y
        // gives slot 0.
        return (isX != swapped) ? 0 : 1;
    }
    bool setMemberAt(int slot, const QString &name, Value &&v, QString *error) override
    {
        // Checks the slot against the name by the same rule as memberSlot(). Slot 0 with "x"
        // passes in the unswapped class and is refused in the swapped one, so a slot carried over
        // from the other class shows up as an error instead of a silent mix-up of x and y.
        if ((slot == 0) != ((name == QLatin1String("x")) != swapped)) {
            *error = QStringLiteral("slot %1 is not %2 in this class").arg(slot).arg(name);
            return false;
        }
        return setMember(name, v, error);
    }
    const bool swapped;
};

// Hands the writer a fresh array for every member and in its externalized
// body, freed as soon as it is written: the allocator may give the next one
// the same address, which must not make it a reference to the first.
class FreshArrays : public amf::Object {
public:
    explicit FreshArrays(bool external) : external(external) {}
    QString className() const override { return QStringLiteral("test.Fresh"); }
    bool isExternalizable() const override { return external; }
    QStringList sealedMemberNames() const override { return {QStringLiteral("a"), QStringLiteral("b")}; }
    // Builds a new array on each call, [0] for a and [1] for b. Returning a stored array would
    // defeat the test, since nothing would be freed between the two writes.
    Value sealedMember(int i) const override { return arr({Value(i)}); }
    void writeExternal(amf::ExternalOutput &out) const override
    {
        // Writes the same two arrays as the sealed members would give, so both forms of the object
        // end in the same bytes after their class description.
        for (int i = 0; i < 2; ++i)
            out.writeValue(arr({Value(i)}));
    }
    const bool external;
};

// Makes the numbering part of the type: the two instantiations are different C++ classes, not one
// class whose objects differ in a field.
template <bool Swapped>
class SlotPointOf : public SlotPoint {
public:
    SlotPointOf() : SlotPoint(Swapped) {}
};

} // namespace

class TestAmf3 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // This is the registry that decodeAmf3() uses when no other is passed. Without the Point
        // entry, "test.Point" would decode to a GenericObject as an unknown alias does, and
        // objectAs<Point>() would find nothing.
        auto &reg = amf::ClassRegistry::instance();
        reg.registerIfAbsent(QString::fromLatin1(amf::ArrayCollection::Alias),
                             {QStringLiteral("ArrayCollection"), [] { return amf::ArrayCollection::make(); }});
        reg.registerIfAbsent(QString::fromLatin1(Point::Alias),
                             {QStringLiteral("Point"), [] { return std::make_shared<Point>(); }});
    }

    // Vectors written by hand from the AMF3 format; each decodes to the value
    // and the value encodes back to the same bytes.
    void bothWays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Value>("value");

        QTest::newRow("undefined") << hex("00") << Value();
        QTest::newRow("null") << hex("01") << Value(nullptr);
        QTest::newRow("false") << hex("02") << Value(false);
        QTest::newRow("true") << hex("03") << Value(true);

        // U29 boundaries: 1, 2, 3 and 4 byte forms and the signed ends.
        QTest::newRow("int 0") << hex("04 00") << Value(0);
        QTest::newRow("int 127") << hex("04 7f") << Value(127);
        // Each byte but a fourth one carries seven bits, with the top bit set when more follow: 81
        // 00 is (1 << 7) + 0 = 128.
        QTest::newRow("int 128") << hex("04 81 00") << Value(128);
        QTest::newRow("int 16383") << hex("04 ff 7f") << Value(16383);
        QTest::newRow("int 16384") << hex("04 81 80 00") << Value(16384);
        QTest::newRow("int 2097151") << hex("04 ff ff 7f") << Value(2097151);
        // The fourth byte carries a full eight bits, so the shifts are 22, 15, 8 and 0: in 80 c0
        // 80 00 only 0x40 << 15 = 2097152 is left.
        QTest::newRow("int 2097152") << hex("04 80 c0 80 00") << Value(2097152);
        QTest::newRow("int 2^28-1") << hex("04 bf ff ff ff") << Value(268435455);
        QTest::newRow("int -1") << hex("04 ff ff ff ff") << Value(-1);
        // The top one of the 29 bits is the sign: 0x40 << 22 is 2^28, and taking off 2^29 gives
        // -2^28, the lowest value this form can hold.
        QTest::newRow("int -2^28") << hex("04 c0 80 80 00") << Value(-268435456);

        QTest::newRow("double 0.5") << hex("05 3fe0000000000000") << Value(0.5);
        QTest::newRow("double -0") << hex("05 8000000000000000") << Value(-0.0);
        QTest::newRow("double inf") << hex("05 7ff0000000000000") << Value(std::numeric_limits<double>::infinity());
        // NaN differs from itself under ==, so this row passes only because deepEquals() counts
        // two NaN values as equal.
        QTest::newRow("double NaN") << hex("05 7ff8000000000000") << Value(std::numeric_limits<double>::quiet_NaN());

        QTest::newRow("empty string") << hex("06 01") << Value(QString(QLatin1String("")));
        QTest::newRow("string") << hex("06 0b 68656c6c6f") << Value("hello");
        // The length counts UTF-8 bytes, not characters: this one character takes two bytes, hence
        // 05 = 2 << 1 | 1.
        QTest::newRow("utf8 string") << hex("06 05 c3a9") << Value(QString::fromUtf8("\xc3\xa9"));
        // The empty string never takes a table slot: "cd" is index 1, not 2.
        QTest::newRow("string refs") << hex("09 11 01 06 05 6162 06 00 06 01 06 01 06 05 6364 06 00 06 02 06 01")
                                     << arr({"ab", "ab", QString(QLatin1String("")), QString(QLatin1String("")), "cd", "ab", "cd",
                                             QString(QLatin1String(""))});

        QTest::newRow("date") << hex("08 01 426d1a94a2000000") << Value(amf::Date{1e12});
        QTest::newRow("xml") << hex("0b 09 3c612f3e") << Value(amf::Xml{QStringLiteral("<a/>"), false});
        QTest::newRow("xml document") << hex("07 09 3c612f3e") << Value(amf::Xml{QStringLiteral("<a/>"), true});
        QTest::newRow("byte array") << hex("0c 07 010203") << Value(amf::ByteArray::make(hex("010203")));

        // Even an empty array needs the second 01, the empty name that ends its named members.
        QTest::newRow("empty array") << hex("09 01 01") << arr({});
        {
            auto a = amf::Array::make({Value(1), Value(2)});
            a->associative.append({QStringLiteral("k"), Value("v")});
            // Named members come before the elements: 05 announces two elements, then k = "v" and
            // the closing 01 follow, and only then 04 01 and 04 02.
            QTest::newRow("dense and associative") << hex("09 05 036b 06 0376 01 04 01 04 02") << Value(a);
        }
        // Traits byte 0b is inline object, inline traits and the dynamic bit, with no sealed
        // members. The 01 after it is the empty class name, and the last 01 ends the dynamic
        // members.
        QTest::newRow("anonymous dynamic object")
            << hex("0a 0b 01 0361 04 01 01")
            << Value([] { auto o = amf::GenericObject::make(QString(), true); o->setDynamic("a", Value(1)); return o; }());
        {
            auto o = typed("a.B", {{"x", Value(1)}, {"y", Value("s")}});
            o->dynamic = true;
            o->dynamicValues = {{"z", Value(true)}};
            // Traits byte 2b is 2 << 4 for two sealed members, 8 for dynamic and 3 for inline
            // object and traits. The names a.B, x and y come first, then the sealed values in that
            // order, then z with its name beside its value and the closing 01.
            QTest::newRow("typed sealed and dynamic")
                << hex("0a 2b 07612e42 0378 0379 04 01 06 0373 037a 03 01") << Value(o);
        }
        // Second object of the same class: traits by reference (0x01), its
        // text "s" by string reference 3 (a.B, x, y, s).
        QTest::newRow("traits reference")
            << hex("09 05 01 0a 23 07612e42 0378 0379 04 01 06 0373 0a 01 04 02 06 06")
            << arr({Value(typed("a.B", {{"x", Value(1)}, {"y", Value("s")}})),
                    Value(typed("a.B", {{"x", Value(2)}, {"y", Value("s")}}))});
        QTest::newRow("integer above 29 bits as double") << hex("05 41b0000000000000") << Value(268435456.0);
        // Traits byte 07 adds the externalizable bit, so no member names follow the class name.
        // The name's length is 43 = 33 << 1 | 1, and the body is one complete array value, the
        // collection's source.
        QTest::newRow("array collection")
            << hex("0a 07 43 666c65782e6d6573736167696e672e696f2e4172726179436f6c6c656374696f6e 09 03 01 04 05")
            << Value(amf::ArrayCollection::make(QList<Value>{Value(5)}));
    }
    void bothWays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Value, value);
        Value decoded;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, decoded, &err), qPrintable(err.message()));
        QString where;
        QVERIFY2(amf::deepEquals(decoded, value, &where), qPrintable(where));
        // Starts from the expected value, so the encoder is checked even where the decoder would
        // have built its value differently.
        QCOMPARE(amf::encodeAmf3(value).toHex(' '), bytes.toHex(' '));
    }

    // Integers outside the 29-bit range go out as doubles and come back as numbers.
    void wideIntegersAsDoubles_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes");
        // 2^28 is the first integer too large: with 29 signed bits the highest is 2^28 - 1, the
        // "int 2^28-1" row above.
        QTest::newRow("2^28") << 268435456 << hex("05 41b0000000000000");
        QTest::newRow("-2^28-1") << -268435457 << hex("05 c1b0000001000000");
        QTest::newRow("int max") << std::numeric_limits<int>::max() << hex("05 41dfffffffc00000");
    }
    void wideIntegersAsDoubles()
    {
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(amf::encodeAmf3(Value(int32_t(value))).toHex(' '), bytes.toHex(' '));
        Value back;
        QVERIFY(amf::decodeAmf3(bytes, back));
        // Compared as a number because the type is not kept: an int32 went in, and the bytes hold
        // a double.
        QCOMPARE(back.toNumber(), double(value));
    }

    void sameObjectTwiceIsOneObject()
    {
        auto o = typed("a.B", {{"x", Value(5)}});
        const Value v = arr({Value(o), Value(o)});
        // The array takes object index 0 and the object index 1, so its second appearance is 0a
        // 02: 1 << 1 with the low bit clear to mark a reference.
        const QByteArray bytes = hex("09 05 01 0a 13 07612e42 0378 04 05 0a 02");
        QCOMPARE(amf::encodeAmf3(v).toHex(' '), bytes.toHex(' '));
        Value back;
        QVERIFY(amf::decodeAmf3(bytes, back));
        const auto &items = back.arrayValue()->dense;
        QCOMPARE(items.size(), 2);
        QVERIFY(items[0].objectValue() == items[1].objectValue());
        QCOMPARE(items[0].objectValue()->className(), QStringLiteral("a.B"));
    }

    void sameByteArrayAndArrayTwice()
    {
        auto b = amf::ByteArray::make(hex("0102"));
        auto inner = amf::Array::make({Value(1)});
        // Arrays and byte arrays share one object table. Were they counted apart, the references
        // at the end of each pair would carry other numbers.
        const Value v = arr({Value(b), Value(b), Value(inner), Value(inner)});
        // table: outer 0, bytes 1, inner 2
        const QByteArray bytes = hex("09 09 01 0c 05 0102 0c 02 09 03 01 04 01 09 04");
        QCOMPARE(amf::encodeAmf3(v).toHex(' '), bytes.toHex(' '));
        Value back;
        QVERIFY(amf::decodeAmf3(bytes, back));
        const auto &items = back.arrayValue()->dense;
        QVERIFY(items[0].byteArrayValue() == items[1].byteArrayValue());
        QVERIFY(items[2].arrayValue() == items[3].arrayValue());
    }

    // Dates and XML take object-table slots even though they are values here;
    // a reference after them must count them.
    void datesTakeObjectSlots()
    {
        auto o = typed("", {});
        const Value v = arr({Value(amf::Date{0}), Value(o), Value(o)});
        const QByteArray bytes = amf::encodeAmf3(v);
        QVERIFY(bytes.endsWith(hex("0a 04")));  // object index 2: outer 0, date 1
        Value back;
        QVERIFY(amf::decodeAmf3(bytes, back));
        QVERIFY(back.arrayValue()->dense[1].objectValue() == back.arrayValue()->dense[2].objectValue());
        // A date read by reference is the same date.
        Value dates;
        // The second date is 08 02, a reference to index 1, since the enclosing array already
        // holds index 0.
        QVERIFY(amf::decodeAmf3(hex("09 05 01 08 01 3ff8000000000000 08 02"), dates));
        QCOMPARE(dates.arrayValue()->dense[1].dateValue().millis, 1.5);
    }

    // XML sent again goes as a reference, as any object does; the two XML
    // kinds over one text stay apart; the slots count for later references.
    void sameXmlTwiceIsOneReference_data()
    {
        QTest::addColumn<bool>("firstDocument");
        QTest::addColumn<bool>("secondDocument");
        QTest::addColumn<QByteArray>("bytes");
        // The reference 0b 02 takes no slot of its own: the array is 0, the XML 1 and the object
        // 2, so the object's second appearance is 0a 04. In the last row both XML values are
        // written whole, which moves the object to 3 and its reference to 0a 06.
        QTest::newRow("xml twice") << false << false << hex("09 09 01 0b 09 3c612f3e 0b 02 0a 03 01 0a 04");
        QTest::newRow("xml document twice") << true << true << hex("09 09 01 07 09 3c612f3e 07 02 0a 03 01 0a 04");
        QTest::newRow("document and xml over one text")
            << true << false << hex("09 09 01 07 09 3c612f3e 0b 09 3c612f3e 0a 03 01 0a 06");
    }
    void sameXmlTwiceIsOneReference()
    {
        QFETCH(bool, firstDocument);
        QFETCH(bool, secondDocument);
        QFETCH(QByteArray, bytes);
        const QString text = QStringLiteral("<a/>");
        auto o = typed("", {});
        // The object sent twice at the end is the probe: its reference is right only if the XML
        // before it took the right number of slots.
        const Value v = arr({Value(amf::Xml{text, firstDocument}), Value(amf::Xml{text, secondDocument}), Value(o), Value(o)});
        QCOMPARE(amf::encodeAmf3(v).toHex(' '), bytes.toHex(' '));
        Value back;
        QVERIFY(amf::decodeAmf3(bytes, back));
        const auto &items = back.arrayValue()->dense;
        QVERIFY(items[0].isXml() && items[0].xmlValue() == (amf::Xml{text, firstDocument}));
        QVERIFY(items[1].isXml() && items[1].xmlValue() == (amf::Xml{text, secondDocument}));
        QVERIFY(items[2].objectValue() == items[3].objectValue());
    }

    // A stream writer outlives the values it wrote: a later XML is never
    // taken for an earlier one whose text is gone.
    void xmlWrittenAfterAnotherIsFreedIsWhole()
    {
        amf::Amf3Writer w;
        // Each value is a temporary that is gone before the next one is built, so its storage may
        // be handed out again at the same address. Fifty rounds give that reuse a good chance to
        // happen.
        for (int i = 0; i < 50; ++i)
            w.writeValue(Value(amf::Xml{QStringLiteral("<n>%1</n>").arg(i), false}));
        const QByteArray bytes = w.data();
        amf::Amf3Reader r(bytes);
        for (int i = 0; i < 50; ++i) {
            Value x;
            QVERIFY2(r.readValue(x), qPrintable(r.error().message()));
            QCOMPARE(x.stringValue(), QStringLiteral("<n>%1</n>").arg(i));
        }
    }

    void vectorsDecodeToArrays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Value>("value");
        // The count is 05 = 2 << 1 | 1, the 00 says the length is not fixed, and the items are
        // plain four-byte integers. The next row reads the same ffffffff as unsigned, 4294967295
        // instead of -1.
        QTest::newRow("vector int") << hex("0d 05 00 00000001 ffffffff") << arr({Value(1), Value(-1)});
        QTest::newRow("vector uint") << hex("0e 05 00 00000001 ffffffff") << arr({Value(1), Value(4294967295.0)});
        // 0x10000000 is 2^28 and 0xefffffff is -2^28 - 1, each one step outside the AMF3 integer
        // range, so both are expected as doubles.
        QTest::newRow("vector int beyond 29 bits") << hex("0d 05 00 10000000 efffffff") << arr({Value(268435456.0), Value(-268435457.0)});
        QTest::newRow("vector double") << hex("0f 03 00 3ff8000000000000") << arr({Value(1.5)});
        // The 01 after the fixed flag is an empty item type name; the items then follow as
        // ordinary values with their markers.
        QTest::newRow("vector object") << hex("10 05 00 01 06 0361 01") << arr({Value("a"), Value(nullptr)});
    }
    // There is no encoding step: the result is an ordinary array, which keeps nothing of the
    // vector it came from.
    void vectorsDecodeToArrays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Value, value);
        Value decoded;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, decoded, &err), qPrintable(err.message()));
        QString where;
        QVERIFY2(amf::deepEquals(decoded, value, &where), qPrintable(where));
    }

    void registeredClassIsCreatedAndFilledByName()
    {
        // members arrive in the other order: matched by name
        const QByteArray bytes = hex("0a 23 15 746573742e506f696e74 0379 0378 04 07 04 03");
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        auto p = v.objectAs<Point>();
        // objectAs() gives null for an object of another class, so this guards the member reads
        // below.
        QVERIFY(p);
        QCOMPARE(p->x, 3);
        QCOMPARE(p->y, 7);
    }

    void memberRefusedBySetMemberIsAFault()
    {
        const QByteArray bytes = hex("0a 13 15 746573742e506f696e74 0378 06 0361");
        Value v;
        amf::DecodeError err;
        QVERIFY(!amf::decodeAmf3(bytes, v, &err));
        QVERIFY2(err.what.contains(QLatin1String("x must be a number")), qPrintable(err.message()));
        // Offset 15 is the marker 06 of the refused value: two bytes of marker and traits, eleven
        // for the class name and two for the name x come before it.
        QCOMPARE(err.offset, qsizetype(15));
    }

    void unknownAliasKeepsAliasAndMembers()
    {
        const QByteArray bytes = hex("0a 23 07 782e59 0362 0361 04 02 04 01");
        Value v;
        QVERIFY(amf::decodeAmf3(bytes, v));
        auto g = v.objectAs<amf::GenericObject>();
        QVERIFY(g);
        QCOMPARE(g->alias, QStringLiteral("x.Y"));
        // The order of arrival, b before a, has to survive; sorting the names would change the
        // bytes compared at the end.
        QCOMPARE(g->sealedMemberNames(), (QStringList{"b", "a"}));
        QCOMPARE(g->member("a").intValue(), 1);
        QCOMPARE(amf::encodeAmf3(v), bytes);
    }

    void readerKeepsTablesAcrossValues()
    {
        // Two values in a row; the second refers to the first one's string.
        const QByteArray bytes = hex("06 0561 62 06 00");
        amf::Amf3Reader r(bytes);
        Value a, b;
        QVERIFY(r.readValue(a));
        QVERIFY(r.readValue(b));
        QVERIFY(r.atEnd());
        QCOMPARE(b.stringValue(), QStringLiteral("ab"));
        amf::Amf3Writer w;
        // The two texts are built separately, so the second becomes 06 00 because its content
        // matches and not because it shares storage with the first.
        w.writeValue(Value("ab"));
        w.writeValue(Value("ab"));
        QCOMPARE(w.data(), bytes);
    }

    void writerForgetsTextsOnReset()
    {
        const QString ab = QStringLiteral("ab");
        amf::Amf3Writer w;
        w.writeValue(Value(ab));
        // Clears the tables but not the output: the bytes written before stay in data(). The text
        // after it takes index 0 anew, which the last two writes refer to.
        w.resetTables();
        w.writeValue(Value(ab));  // same storage: written whole after the reset
        w.writeValue(Value(QString::fromLatin1("ab")));  // other storage, same text: referenced
        w.writeValue(Value(ab));
        QCOMPARE(w.data().toHex(' '), hex("06 0561 62 06 0561 62 06 00 06 00").toHex(' '));
    }

    void slotsAreAskedOfEachClassUnderAnAlias()
    {
        // One alias whose creator alternates between classes numbering the
        // members differently: slots found for the first class must not be
        // used for the second.
        amf::ClassRegistry registry;
        // The counter lives behind a shared_ptr so that copies of the creator, should the registry
        // make them, still count together and keep alternating.
        auto made = std::make_shared<int>(0);
        registry.registerClassAlias(QString::fromLatin1(Point::Alias),
                                    {QStringLiteral("SlotPoint"), [made]() -> amf::ObjectPtr {
                                        if ((*made)++ % 2 == 0)
                                            return std::make_shared<SlotPointOf<false>>();
                                        return std::make_shared<SlotPointOf<true>>();
                                    }});
        // [ {x: 1, y: 2}, {x: 3, y: 4} ] with the second object's traits by reference
        const QByteArray bytes = hex("09 05 01 0a 23 15 746573742e506f696e74 0378 0379 04 01 04 02 0a 01 04 03 04 04");
        // Passing the local registry keeps the alternating creator away from the other tests,
        // which expect "test.Point" to make a plain Point.
        amf::Amf3Reader r(bytes, 0, &registry);
        Value v;
        // With the first object's slots reused, x = 3 would reach the swapped object as slot 0,
        // setMemberAt() would refuse it, and the read would fail here.
        QVERIFY2(r.readValue(v), qPrintable(r.error().message()));
        QVERIFY(r.atEnd());
        const auto &items = v.arrayValue()->dense;
        QCOMPARE(items.size(), 2);
        for (int i = 0; i < 2; ++i) {
            auto p = items.at(i).objectAs<SlotPoint>();
            QVERIFY(p);
            // Shows that the creator ran once for each object and in order: the first is
            // unswapped, the second swapped.
            QCOMPARE(p->swapped, i == 1);
            QCOMPARE(p->x, 1 + 2 * i);
            QCOMPARE(p->y, 2 + 2 * i);
        }
    }

    void temporariesAreNeverReferences_data()
    {
        QTest::addColumn<bool>("external");
        QTest::newRow("sealed members") << false;
        QTest::newRow("externalized body") << true;
    }

    void temporariesAreNeverReferences()
    {
        QFETCH(bool, external);
        // Both in an array with other members, as the one-shot encoder and a
        // stream writer see them.
        const Value v = arr({Value(std::make_shared<FreshArrays>(external)), arr({Value(7)})});
        // Both arrays must appear whole, 09 03 01 04 00 and then 09 03 01 04 01. If the writer
        // took the second for the first because of its address, a short reference would stand in
        // its place and the value 1 would be lost.
        const QByteArray body = external ? hex("0a 07 15 746573742e4672657368 09 03 01 04 00 09 03 01 04 01")
                                         : hex("0a 23 15 746573742e4672657368 0361 0362 09 03 01 04 00 09 03 01 04 01");
        // The array [7] after the object is written whole too: what was recorded for the freed
        // arrays must not catch it either.
        const QByteArray expected = hex("09 05 01") + body + hex("09 03 01 04 07");
        QCOMPARE(amf::encodeAmf3(v).toHex(' '), expected.toHex(' '));
        amf::Amf3Writer w;
        w.writeValue(v);
        QCOMPARE(w.data().toHex(' '), expected.toHex(' '));
    }

    void encodingCyclicGraphTerminates()
    {
        auto a = amf::Array::make();
        a->dense.append(Value(a));
        const QByteArray bytes = amf::encodeAmf3(Value(a));
        // The array must enter the table before its elements are written. That is why the inner 09
        // 00 can refer to index 0, and why the writer stops instead of descending forever.
        QCOMPARE(bytes.toHex(' '), hex("09 03 01 09 00").toHex(' '));
        a->dense.clear();  // break the cycle so nothing leaks
        // Reading it back is refused: the value model cannot hold a cycle safely.
        Value back;
        amf::DecodeError err;
        QVERIFY(!amf::decodeAmf3(bytes, back, &err));
        QVERIFY2(err.what.contains(QLatin1String("still being read")), qPrintable(err.message()));
    }

    void utf8TextIsNotDoubleEncoded()
    {
        const QString text = QString::fromUtf8("Dún Laoghaire \xe2\x82\xac");
        const QByteArray bytes = amf::encodeAmf3(Value(text));
        // Looks for the plain UTF-8 bytes. Encoded twice, the ú would turn from c3 ba into c3 83
        // c2 ba and the search would fail.
        QVERIFY(bytes.contains(text.toUtf8()));
        Value back;
        QVERIFY(amf::decodeAmf3(bytes, back));
        QCOMPARE(back.stringValue(), text);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAmf3)
#include "tst_amf3.moc"
