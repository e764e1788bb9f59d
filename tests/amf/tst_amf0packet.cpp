/*
 * Checks the AMF0 codec against bytes written as hex, for single values and for whole packets. A
 * test with a _data slot of the same name is called once for each row that slot adds. One such
 * pair decodes and encodes, the other only decodes. The remaining slots check what a table of
 * bytes and values cannot show: object identity through references, the framing of headers and
 * bodies, and how long the reference tables live.
 */
#include <QtTest>

#include "amf/Amf0Packet.h"
#include "amf/ValueCompare.h"

using amf::Value;

namespace {

// Lets a vector be grouped by field: the blanks go before the digits are read in pairs.
QByteArray hex(const char *h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

Value arr(QList<Value> items) { return Value(amf::Array::make(std::move(items))); }

} // namespace

class TestAmf0Packet : public QObject {
    Q_OBJECT
private slots:
    void valuesBothWays_data()
    {
        // The column names and types must match the QFETCH lines of valuesBothWays(), which look
        // them up by name.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Value>("value");
        QTest::newRow("number") << hex("00 3ff8000000000000") << Value(1.5);
        QTest::newRow("true") << hex("01 01") << Value(true);
        QTest::newRow("false") << hex("01 00") << Value(false);
        QTest::newRow("string") << hex("02 0003 616263") << Value("abc");
        QTest::newRow("empty string") << hex("02 0000") << Value(QString(QLatin1String("")));
        QTest::newRow("null") << hex("05") << Value(nullptr);
        QTest::newRow("undefined") << hex("06") << Value();
        // The date is a double of milliseconds, 426d1a94a2000000 for 1e12, followed by a two-byte
        // time zone, zero here.
        QTest::newRow("date") << hex("0b 426d1a94a2000000 0000") << Value(amf::Date{1e12});
        QTest::newRow("strict array") << hex("0a 00000002 00 3ff0000000000000 02 0001 78") << arr({Value(1.0), Value("x")});
        // Marker 11 hands over to AMF3. Traits byte 0x13 has its low bits set for an inline object
        // with inline traits, has the externalizable and dynamic bits clear, and counts 0x13 >> 4
        // = 1 sealed member.
        QTest::newRow("object switches to AMF3")
            << hex("11 0a 13 07612e42 0378 04 05")
            << Value([] { auto o = amf::GenericObject::make("a.B"); o->setSealed("x", Value(5)); return o; }());
        QTest::newRow("integer switches to AMF3") << hex("11 04 81 00") << Value(128);
        // The switch to AMF3 lasts for one value: after 11 04 05 the next element starts with the
        // AMF0 number marker 00 again.
        QTest::newRow("integers in an array stay integers")
            << hex("0a 00000002 11 04 05 00 3ff8000000000000") << arr({Value(5), Value(1.5)});
        QTest::newRow("byte array switches to AMF3") << hex("11 0c 05 abcd") << Value(amf::ByteArray::make(hex("abcd")));
        {
            // An ECMA array would bring its elements back as members "0", "1".
            auto a = amf::Array::make({Value(true)});
            a->associative = {{"k", Value(true)}};
            // In the AMF3 part, 03 announces one element (1 << 1 | 1), 036b 03 is the member k =
            // true, 01 is the empty name that ends the members, and the last 03 is the element
            // itself.
            QTest::newRow("array with elements and members switches to AMF3") << hex("11 09 03 036b 03 01 03") << Value(a);
        }
    }
    void valuesBothWays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Value, value);
        Value decoded;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf0(bytes, decoded, &err), qPrintable(err.message()));
        QString where;
        QVERIFY2(amf::deepEquals(decoded, value, &where), qPrintable(where));
        // Encodes the expected value and not the decoded one, so the two directions are checked
        // independently.
        QCOMPARE(amf::encodeAmf0(value).toHex(' '), bytes.toHex(' '));
    }

    // These forms are checked in one direction because the encoder picks others: "abc" goes out
    // with the short string marker 02, and a typed object as AMF3 behind 11, as
    // valuesBothWays_data() shows.
    void readOnlyMarkers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Value>("value");
        QTest::newRow("long string") << hex("0c 00000003 616263") << Value("abc");
        // Member names carry a two-byte length and no marker; the empty name 0000 followed by 09
        // ends the object.
        QTest::newRow("anonymous object")
            << hex("03 0001 61 00 3ff0000000000000 0000 09")
            << Value([] { auto o = amf::GenericObject::make(QString(), true); o->setDynamic("a", Value(1.0)); return o; }());
        QTest::newRow("typed object")
            << hex("10 0003 612e42 0001 78 02 0001 79 0000 09")
            << Value([] { auto o = amf::GenericObject::make("a.B"); o->setSealed("x", Value("y")); return o; }());
        {
            auto a = amf::Array::make();
            a->associative = {{"k", Value(true)}};
            QTest::newRow("ECMA array") << hex("08 00000001 0001 6b 01 01 0000 09") << Value(a);
        }
        QTest::newRow("unsupported reads as undefined") << hex("0d") << Value();
        QTest::newRow("xml document") << hex("0f 00000004 3c612f3e") << Value(amf::Xml{QStringLiteral("<a/>"), true});
    }
    void readOnlyMarkers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Value, value);
        Value decoded;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf0(bytes, decoded, &err), qPrintable(err.message()));
        QString where;
        QVERIFY2(amf::deepEquals(decoded, value, &where), qPrintable(where));
    }

    void referenceResolvesToSameObject()
    {
        // strict array [obj, ref 1]: table holds the array (0) and the object (1)
        const QByteArray bytes = hex("0a 00000002 03 0001 61 05 0000 09 07 0001");
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf0(bytes, v, &err), qPrintable(err.message()));
        const auto &items = v.arrayValue()->dense;
        QVERIFY(items[0].isObject());
        // Compares the pointers, so two separate objects with equal members would fail.
        QVERIFY(items[0].objectValue() == items[1].objectValue());
    }

    void arraySentTwiceIsReferenced()
    {
        auto inner = amf::Array::make({Value(true)});
        const Value v = arr({Value(inner), Value(inner)});
        const QByteArray bytes = amf::encodeAmf0(v);
        // The outer array takes index 0 and the inner one index 1 when first written, so its
        // second appearance is just 07 0001.
        QCOMPARE(bytes.toHex(' '), hex("0a 00000002 0a 00000001 01 01 07 0001").toHex(' '));
        Value back;
        QVERIFY(amf::decodeAmf0(bytes, back));
        QVERIFY(back.arrayValue()->dense[0].arrayValue() == back.arrayValue()->dense[1].arrayValue());
    }

    void packetBothWays()
    {
        amf::Packet p;
        p.headers.append({QStringLiteral("h"), true, Value("v")});
        auto o = amf::GenericObject::make("a.B");
        o->setSealed("x", Value(5));
        p.bodies.append({QStringLiteral("null"), QStringLiteral("/1"), arr({Value(o)})});
        // The header length 4 covers 02 0001 76. The body length 0x10 covers the 16 bytes from 0a
        // to the end, including the part in AMF3.
        const QByteArray bytes = hex("0003 0001 0001 68 01 00000004 02 0001 76"
                                     " 0001 0004 6e756c6c 0002 2f31 00000010 0a 00000001 11 0a 13 07612e42 0378 04 05");
        QCOMPARE(amf::encodePacket(p).toHex(' '), bytes.toHex(' '));

        amf::Packet back;
        amf::DecodeError err;
        QVERIFY2(amf::decodePacket(bytes, back, &err), qPrintable(err.message()));
        QCOMPARE(back.version, quint16(3));
        QCOMPARE(back.headers.size(), 1);
        QCOMPARE(back.headers[0].name, QStringLiteral("h"));
        QVERIFY(back.headers[0].mustUnderstand);
        QCOMPARE(back.headers[0].value.stringValue(), QStringLiteral("v"));
        QCOMPARE(back.bodies.size(), 1);
        QCOMPARE(back.bodies[0].targetUri, QStringLiteral("null"));
        QCOMPARE(back.bodies[0].responseUri, QStringLiteral("/1"));
        QString where;
        QVERIFY2(amf::deepEquals(back.bodies[0].value, p.bodies[0].value, &where), qPrintable(where));
    }

    void lengthFieldsAreNotTrusted()
    {
        // 0xFFFFFFFF as the body length, as servers often send
        const QByteArray bytes = hex("0000 0000 0001 0000 0000 ffffffff 05");
        amf::Packet p;
        amf::DecodeError err;
        QVERIFY2(amf::decodePacket(bytes, p, &err), qPrintable(err.message()));
        QCOMPARE(p.version, quint16(0));
        // The body ends where its value ends: the single byte 05 is enough, whatever the length
        // field claims.
        QVERIFY(p.bodies[0].value.isNull());
    }

    void tablesResetPerBody()
    {
        // The second body's AMF3 string reference 0 must not see the first body's table.
        const QByteArray bytes = hex("0003 0000 0002"
                                     " 0000 0000 ffffffff 11 06 0561 62"
                                     " 0000 0000 ffffffff 11 06 00");
        // The first body puts "ab" at index 0. The second sends only 06 00, a reference to index
        // 0, which must fail because its own table is still empty.
        amf::Packet p;
        amf::DecodeError err;
        QVERIFY(!amf::decodePacket(bytes, p, &err));
        QVERIFY2(err.what.contains(QLatin1String("string reference 0")), qPrintable(err.message()));
        // The fault points at the reference byte itself, the last one of the packet, and not past
        // it.
        QCOMPARE(err.offset, qsizetype(bytes.size() - 1));
    }
};

QTEST_GUILESS_MAIN(TestAmf0Packet)
#include "tst_amf0packet.moc"
