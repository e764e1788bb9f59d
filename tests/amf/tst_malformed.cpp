/*
 * Checks that the AMF decoders turn cut, lying or oversized input into a fault that gives a reason
 * and a byte offset, and that input inside the limits still decodes. The byte strings are built by
 * hand from the helpers below and the amplifiers support code, or cut from an encoded sample
 * packet. Data-driven tests come in pairs: the _data slot fills a table of rows, and the slot of
 * the same name runs once for each row. Most tests go through the class aliases that initTestCase
 * registers, while the budget test for typed records brings its own registry.
 */
#include <QtTest>

#include "amf/Amf0Packet.h"
#include "amf/Amf3.h"
#include "amf/Messages.h"

#include "support/AmplifierInputs.h"
#include "support/HeldMemory.h"

using amf::Value;

namespace {

// Spaces only group the digits for the reader and are dropped before conversion, so "0a 03" gives
// the two bytes 0x0a 0x03.
QByteArray hex(const char *h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

// A count of zero gives an empty array, which amf3List relies on when asked for a list of one.
QByteArray repeat(const QByteArray &b, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += b;
    return out;
}

// A request and an answer as the app exchanges them, with lists, nested
// objects, references and every common kind in them.
amf::Packet samplePacket()
{
    auto line = amf::GenericObject::make("valueObject.HmdetailVO");
    line->setSealed("pdesc", Value("Dumper 3t"));
    line->setSealed("qty", Value(2.5));
    line->setSealed("photo", Value(amf::ByteArray::make(QByteArray("\x89PNG\r\n", 6))));
    auto job = amf::GenericObject::make("valueObject.HmheadVO");
    job->setSealed("custName", Value(QString::fromUtf8("Ó Briain Plant")));
    job->setSealed("docNo", Value(123456));
    job->setSealed("signatureTime", Value(amf::Date{1.7e12}));
    // The same object is listed twice on purpose, so the second entry can go out as an object
    // reference and the truncation tests also cut through that form.
    job->setSealed("details", Value(amf::ArrayCollection::make(QList<Value>{Value(line), Value(line)})));
    auto msg = std::make_shared<amf::RemotingMessage>();
    msg->operation = QStringLiteral("syncHireMovement");
    msg->destination = QStringLiteral("EJBFacade");
    msg->body = Value(amf::Array::make({Value(job)}));
    msg->setHeader(amf::header::DSId, Value("nil"));
    amf::Packet p;
    p.headers.append({QStringLiteral("AppendToGatewayUrl"), false, Value(";jsessionid=1")});
    p.bodies.append({QStringLiteral("null"), QStringLiteral("/3"), Value(amf::Array::make({Value(msg)}))});
    auto ack = std::make_shared<amf::AcknowledgeMessageExt>();
    ack->body = Value(true);
    ack->correlationId = msg->messageId;
    p.bodies.append({QStringLiteral("/3/onResult"), QString(QLatin1String("")), Value(ack)});
    return p;
}

// An AMF3 array of `count` values: `first`, then `next` for the rest.
QByteArray amf3List(const QByteArray &first, const QByteArray &next, int count)
{
    // The lowest bit of the U29 says that the array follows inline, and the bits above it hold the
    // count: 10 elements give (10 << 1) | 1 = 21, or 0x15. The 01 after it is the empty key that
    // closes the associative part. The count must be at least 1, because the first value is
    // written regardless.
    return QByteArray("\x09", 1) + amplifiers::u29((uint32_t(count) << 1) | 1) + QByteArray("\x01", 1) + first
        + repeat(next, count - 1);
}

// A typed class with many members, so that each two-byte object of it
// stands for a large record.
class WideRecord : public amf::Object {
public:
    // Stands for the 200 values that one instance holds. An object of two input bytes therefore
    // costs 200 Value slots, which is what the budget has to notice.
    static constexpr int Members = 200;
    QString className() const override { return QStringLiteral("test.Wide"); }
    QStringList sealedMemberNames() const override
    {
        QStringList names;
        for (int i = 0; i < Members; ++i)
            names.append(QStringLiteral("m%1").arg(i));
        return names;
    }
    bool setMember(const QString &, const Value &, QString *) override { return true; }
    QList<Value> values = QList<Value>(Members);
};

// An array of `count` anonymous-member objects of class test.Wide: traits
// defined by the first, then two bytes each.
QByteArray wideObjects(int count)
{
    // In 0a 03 the low bits of 03 mean inline object, inline traits, no sealed members and not
    // dynamic. The class name follows with its own length header, (9 << 1) | 1 = 19 for the nine
    // letters of test.Wide.
    QByteArray out = QByteArray("\x09", 1) + amplifiers::u29((uint32_t(count) << 1) | 1) + hex("01 0a 03")
        + amplifiers::u29((9 << 1) | 1) + QByteArray("test.Wide");
    // Starts at 1 because the first object was written together with its traits. In 0a 01 the
    // object is inline but its traits are reference 0, the ones just defined, so nothing more
    // needs to follow.
    for (int i = 1; i < count; ++i)
        out += hex("0a 01");
    return out;
}

} // namespace

// Qt Test calls the private slots by itself, so a new test only has to be added as a slot here. A
// _data slot without its partner, or with column names that differ from the QFETCH names, breaks
// the pair.
class TestMalformed : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests. The rows that spell out flex.messaging.io.ArrayCollection
    // expect that alias to be known as externalizable, and would fault with other messages without
    // it.
    void initTestCase() { amf::registerMessagingAliases(); }

    void truncatedPacketAtEveryByte()
    {
        // The whole packet must decode first. Otherwise every cut below could be refused for a
        // reason that has nothing to do with the cut.
        const QByteArray full = amf::encodePacket(samplePacket());
        amf::Packet p;
        QVERIFY(amf::decodePacket(full, p));
        for (qsizetype n = 0; n < full.size(); ++n) {
            const QByteArray cut = full.left(n);
            amf::DecodeError err;
            amf::Packet q;
            QVERIFY2(!amf::decodePacket(cut, q, &err), qPrintable(QStringLiteral("accepted %1 of %2 bytes").arg(n).arg(full.size())));
            // A fault must carry a reason and point inside the bytes that were given. An offset
            // equal to n is allowed, since it means the input ended there.
            QVERIFY2(!err.what.isEmpty() && err.offset >= 0 && err.offset <= n,
                     qPrintable(QStringLiteral("cut at %1: %2").arg(n).arg(err.message())));
        }
    }

    void truncatedAmf3AtEveryByte()
    {
        // Takes the request body alone, so that the AMF3 reader is cut at each byte without the
        // packet layer around it.
        const QByteArray full = amf::encodeAmf3(samplePacket().bodies[0].value);
        for (qsizetype n = 0; n < full.size(); ++n) {
            amf::DecodeError err;
            Value v;
            QVERIFY2(!amf::decodeAmf3(full.left(n), v, &err), qPrintable(QStringLiteral("accepted %1 bytes").arg(n)));
            QVERIFY2(!err.what.isEmpty() && err.offset >= 0 && err.offset <= n, qPrintable(err.message()));
        }
    }

    // Inputs a few bytes of which stand for very many values, reservations or
    // characters: each decodes, or ends in a fault, with work in proportion
    // to its size (the memory-capped run is in the amfdump tests; the
    // timings are in bench_amf).
    void amplifierInputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        for (const amplifiers::Input &in : amplifiers::table())
            QTest::newRow(in.name) << in.bytes << in.decodes;
    }
    void amplifierInputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        Value v;
        amf::DecodeError err;
        QCOMPARE(amf::decodeAmf3(bytes, v, &err), decodes);
        if (!decodes) {
            // Cut short at the end, or refused on the way for what it would hold.
            if (err.what.contains(QLatin1String("input ends")))
                QCOMPARE(err.offset, bytes.size());
            else
                QVERIFY2(err.what.contains(QLatin1String("expands beyond")) && err.offset < bytes.size(), qPrintable(err.message()));
            return;
        }
        // References stay shared: one text, one array per level.
        const amf::Array &top = *v.arrayValue();
        // Comparing constData() compares addresses, not letters. Equal texts held in separate
        // buffers would fail here, and that is the point: a reference must not cost a new copy.
        if (top.dense.first().isString() || top.dense.first().isXml()) {
            for (const Value &e : top.dense)
                QCOMPARE(e.stringValue().constData(), top.dense.first().stringValue().constData());
        } else {
            // The other inputs that decode are arrays of arrays with at least two elements. Both
            // elements must be the same array object, again compared by pointer.
            QVERIFY(top.dense.at(0).isArray());
            QCOMPARE(top.dense.at(0).arrayValue(), top.dense.at(1).arrayValue());
        }
        // And go out again as references: no bigger than they came.
        QCOMPARE(amf::encodeAmf3(v).size(), bytes.size());
    }

    // Records created from two bytes each are charged their members: a list
    // of them beyond the input's budget ends in a fault, a short one decodes.
    void typedRecordsChargedToTheBudget()
    {
        // A registry of its own keeps test.Wide out of the shared one that the other tests use. It
        // is passed to the reader directly and has to outlive it.
        amf::ClassRegistry registry;
        registry.registerClassAlias(QStringLiteral("test.Wide"),
                                    {QStringLiteral("WideRecord"), [] { return std::make_shared<WideRecord>(); }});
        {
            const QByteArray few = wideObjects(10);
            amf::Amf3Reader reader(few, 0, &registry);
            Value v;
            QVERIFY2(reader.readValue(v), qPrintable(reader.error().message()));
            QCOMPARE(v.arrayValue()->dense.size(), 10);
        }
        // About 40,000 bytes that claim 20,000 records of 200 members, or 4,000,000 values. A
        // fault before a tenth of the input means that fewer than some 2,000 records were read.
        const QByteArray many = wideObjects(20000);
        amf::Amf3Reader reader(many, 0, &registry);
        Value v;
        QVERIFY(!reader.readValue(v));
        QVERIFY2(reader.error().what.contains(QLatin1String("expands beyond")), qPrintable(reader.error().message()));
        // Ends early: far fewer records than the list claims were built.
        QVERIFY(reader.error().offset < many.size() / 10);
    }

    // What a decode holds stays within its allowance (a multiple of its
    // input and a megabyte): inputs whose values cost far more than their
    // bytes end in a fault well before their end, AMF0 objects as well as
    // AMF3 ones; those that cost less decode whole.
    void decodingBoundedInMemory_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Tells whether the bytes are a whole packet, as the AMF0 rows are, or a bare AMF3 value.
        // The test picks the decoder by it.
        QTest::addColumn<bool>("packet");
        QTest::addColumn<bool>("decodes");
        constexpr int N = 200000;
        QTest::newRow("empty anonymous objects") << amplifiers::recordsByTraitsReference({}, N) << false << false;
        // The first object defines anonymous dynamic traits with 0a 0b 01, and its last 01 is the
        // empty key that ends the members. The later ones refer to those traits, so each costs
        // three bytes of input and still needs an object of its own.
        QTest::newRow("empty dynamic objects") << amf3List(hex("0a 0b 01 01"), hex("0a 01 01"), N) << false << false;
        QTest::newRow("empty arrays") << amf3List(hex("09 01 01"), hex("09 01 01"), N) << false << false;
        QTest::newRow("empty byte arrays") << amf3List(hex("0c 01"), hex("0c 01"), N) << false << false;
        QTest::newRow("short XML") << amf3List(hex("0b 03 78"), hex("0b 03 78"), N) << false << false;
        QTest::newRow("AMF0 anonymous objects") << amplifiers::amf0List(hex("03 0000 09"), N) << true << false;
        QTest::newRow("AMF0 typed objects") << amplifiers::amf0List(hex("10 0001 58 0000 09"), N) << true << false;
        QTest::newRow("AMF0 arrays") << amplifiers::amf0List(hex("0a 00000000"), N) << true << false;
        QTest::newRow("AMF0 numbers") << amplifiers::amf0List(hex("00 3ff0000000000000"), N) << true << true;
        // The texts are numbered, so no two are equal and none can share a buffer. The header 0x41
        // is (32 << 1) | 1 for 32 letters, which makes 34 bytes of input for each text, enough to
        // pay for what it holds.
        QByteArray texts = hex("09") + amplifiers::u29((N << 1) | 1) + hex("01");
        for (int i = 0; i < N; ++i)
            texts += hex("06 41") + QByteArray::number(i).rightJustified(32, '0');
        QTest::newRow("distinct texts") << texts << false << true;
        QTest::newRow("doubles") << amf3List(hex("05 3ff0000000000000"), hex("05 3ff0000000000000"), N) << false << true;
        // The 00 after the count is the vector's fixed-length flag. The elements follow as bare
        // eight-byte doubles without markers, so input and memory grow nearly alike.
        QTest::newRow("vector of doubles") << hex("0f") + amplifiers::u29((N << 1) | 1) + hex("00") + QByteArray(8 * N, '\x3f')
                                           << false << true;
        for (const amplifiers::Input &in : amplifiers::table()) {
            if (in.decodes)
                QTest::newRow(in.name) << in.bytes << false << true;
        }
    }
    void decodingBoundedInMemory()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, packet);
        QFETCH(bool, decodes);
        amf::DecodeError err;
        // The baseline is read after the input has been fetched, so the input itself is not
        // counted as memory held by the decode.
        const qint64 before = heldHeapBytes();
        bool ok;
        qint64 held;
        if (packet) {
            amf::Packet p;
            ok = amf::decodePacket(bytes, p, &err);
            // Measured while p is still in scope. After the closing brace the decoded values would
            // be gone and the figure would say nothing.
            held = heldHeapBytes() - before;
        } else {
            Value v;
            ok = amf::decodeAmf3(bytes, v, &err);
            held = heldHeapBytes() - before;
        }
        QVERIFY2(ok == decodes, qPrintable(err.message()));
        QVERIFY2(held <= amf::amf3::MemoryPerInputByte * bytes.size() + amf::amf3::MemoryAllowance, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
        if (!decodes) {
            QVERIFY2(err.what.contains(QLatin1String("expands beyond")), qPrintable(err.message()));
            // A refusal near the end would mean that the limit had been noticed only after nearly
            // everything was built, so the fault must come within the first three quarters.
            QVERIFY2(err.offset < 3 * bytes.size() / 4, qPrintable(err.message()));
        }
    }

    void badAmf3_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("offset");

        // The offset column pins where a fault is reported, not just that there is one. Changing
        // how the reader advances before it checks will show up in these numbers.
        QTest::newRow("empty input") << QByteArray() << "input ends" << 0;
        QTest::newRow("truncated U29") << hex("04 ff") << "variable-length integer" << 1;
        QTest::newRow("string ref beyond table") << hex("06 02") << "string reference 1 outside the table of 0" << 1;
        // The outer array has already taken index 0 of the object table, hence a table of 1. The
        // header 04 has its lowest bit clear, so it is a reference to index 4 >> 1 = 2.
        QTest::newRow("object ref beyond table") << hex("09 05 01 0a 04 01") << "object reference 2 outside the table of 1" << 4;
        QTest::newRow("traits ref beyond table") << hex("0a 05") << "traits reference 1 outside the table of 0" << 1;
        QTest::newRow("date ref beyond table") << hex("08 00") << "object reference 0" << 1;
        // The four bytes ff ff ff ff are the largest U29, 0x1fffffff, and half of that is
        // 268435455. Counts like this must be compared with the bytes left before anything is
        // reserved for them.
        QTest::newRow("huge string length") << hex("06 ff ff ff ff") << "text length 268435455 exceeds the 0 bytes left" << 5;
        QTest::newRow("huge array count") << hex("09 ff ff ff ff 01") << "array count 268435455 exceeds the 1 bytes left" << 5;
        QTest::newRow("huge byte array") << hex("0c ff ff ff ff 00") << "byte array length 268435455 exceeds" << 5;
        // Here the low four bits are the flags, 0011, and the rest is the member count: 0x1ffffff3
        // >> 4 = 33554431. The class name is read before the count is checked, so the offset is 6.
        QTest::newRow("huge sealed count") << hex("0a ff ff ff f3 01") << "sealed member count 33554431 exceeds" << 6;
        QTest::newRow("huge vector") << hex("0f ff ff ff ff 00 00") << "vector count 268435455 exceeds" << 6;
        QTest::newRow("dictionary") << hex("11 03 00") << "dictionary values are not supported" << 0;
        QTest::newRow("unknown marker") << hex("12") << "unknown AMF3 marker 0x12" << 0;
        QTest::newRow("unknown externalizable alias") << hex("0a 07 07 782e59 01") << "unknown externalizable class alias \"x.Y\"" << 1;
        QTest::newRow("externalizable without alias") << hex("0a 07 01") << "externalizable object without a class alias" << 1;
        QTest::newRow("sealed traits for externalizable class")
            << hex("0a 03 43 666c65782e6d6573736167696e672e696f2e4172726179436f6c6c656374696f6e")
            << "is externalizable but arrives with members" << 1;
        // The marker, the header and the name take 1 + 1 + 34 = 36 bytes, and the integer that
        // stands where the source array belongs takes two more. The fault is raised after that
        // value has been read, at 38.
        QTest::newRow("collection source not an array")
            << hex("0a 07 43 666c65782e6d6573736167696e672e696f2e4172726179436f6c6c656374696f6e 04 01")
            << "ArrayCollection source is not an array" << 38;
        // The array is in the object table before its elements are read, so reference 0 finds it.
        // It is refused because a value that holds itself could not be walked to an end.
        QTest::newRow("array referring to itself") << hex("09 03 01 09 00") << "still being read" << 4;
        QTest::newRow("object referring to itself") << hex("0a 0b 01 03 61 0a 00 01") << "still being read" << 6;
        QTest::newRow("trailing bytes") << hex("01 01") << "1 unexpected bytes after the value" << 1;
        // Each level takes three bytes and 128 levels are accepted, so the fault is at the start
        // of the next array, 128 * 3 = 384.
        QTest::newRow("arrays nested too deep") << repeat(hex("09 03 01"), 200) + hex("01") << "nested deeper than 128" << 384;
        QTest::newRow("objects nested too deep") << repeat(hex("0a 0b 01 03 61"), 200) << "nested deeper than 128" << 128 * 5;
        QTest::newRow("associative part never ends") << hex("09 01 03 61 01") << "input ends" << 5;
    }
    void badAmf3()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, what);
        QFETCH(int, offset);
        Value v;
        amf::DecodeError err;
        QVERIFY(!amf::decodeAmf3(bytes, v, &err));
        QVERIFY2(err.what.contains(what), qPrintable(err.message()));
        QCOMPARE(err.offset, qsizetype(offset));
    }

    void badPacket_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("offset");
        // Version 3, no headers, one body with empty target and response names, and ffffffff as
        // its length: 2 + 2 + 2 + 2 + 2 + 4 = 14 bytes. The offsets below build on that 14.
        const QByteArray body = hex("0003 0000 0001 0000 0000 ffffffff");  // value follows at 14

        QTest::newRow("bad version") << hex("0005 0000 0000") << "unsupported packet version 5" << 0;
        QTest::newRow("header count lies") << hex("0003 0005") << "input ends inside header name" << 4;
        QTest::newRow("body count lies") << hex("0003 0000 ffff") << "input ends inside target URI" << 6;
        QTest::newRow("header name longer than input") << hex("0003 0001 00ff 41") << "header name length 255 exceeds the 1 bytes left" << 6;
        QTest::newRow("reference out of range") << body + hex("07 0005") << "AMF0 reference 5 outside the table of 0" << 14;
        QTest::newRow("string longer than input") << body + hex("02 ffff 41") << "string length 65535 exceeds the 1 bytes left" << 17;
        QTest::newRow("long string huge") << body + hex("0c ffffffff") << "long string length 4294967295 exceeds" << 19;
        QTest::newRow("strict array count huge") << body + hex("0a ffffffff") << "strict array count 4294967295 exceeds" << 15;
        // The member "a" is a null at 18 and the empty name takes 19 and 20, so the byte at 21 has
        // to be the end marker 09.
        QTest::newRow("object without end marker") << body + hex("03 0001 61 05 0000 05") << "expected object end marker, found 0x05" << 21;
        QTest::newRow("object referring to itself") << body + hex("03 0001 61 07 0000 0000 09") << "still being read" << 18;
        QTest::newRow("arrays nested too deep") << body + repeat(hex("0a 00000001"), 200) << "nested deeper than 128" << 14 + 128 * 5;
        // One depth count runs through both formats. The 100 AMF0 arrays take 500 bytes, the
        // switch marker 11 takes one and adds no level, and 28 AMF3 arrays of three bytes reach
        // 128, so the next one faults.
        QTest::newRow("AMF3 nesting counts too") << body + repeat(hex("0a 00000001"), 100) + hex("11") + repeat(hex("09 03 01"), 100)
                                                 << "nested deeper than 128" << 14 + 500 + 1 + 28 * 3;
        QTest::newRow("record set marker") << body + hex("0e") << "unsupported AMF0 marker 0x0e" << 14;
        QTest::newRow("movie clip marker") << body + hex("04") << "unsupported AMF0 marker 0x04" << 14;
        QTest::newRow("externalizable class as AMF0 typed object")
            << body + hex("10 0021 666c65782e6d6573736167696e672e696f2e4172726179436f6c6c656374696f6e 0000 09")
            << "is externalizable and cannot be read from AMF0 members" << 14;
        // The fault offset is counted from the start of the packet, not of the AMF3 part: 14, plus
        // the markers 11 and 06, gives 16.
        QTest::newRow("AMF3 fault inside body") << body + hex("11 06 04") << "string reference 2 outside the table of 0" << 16;
        QTest::newRow("trailing bytes") << body + hex("05 00") << "1 unexpected bytes after the last body" << 15;
    }
    void badPacket()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, what);
        QFETCH(int, offset);
        amf::Packet p;
        amf::DecodeError err;
        QVERIFY(!amf::decodePacket(bytes, p, &err));
        QVERIFY2(err.what.contains(what), qPrintable(err.message()));
        QCOMPARE(err.offset, qsizetype(offset));
    }

    // Nesting at the limit still decodes: the bound is not off by one.
    void nestingAtTheLimitDecodes()
    {
        Value v;
        amf::DecodeError err;
        // The innermost null adds no level of its own, so exactly MaxNestingDepth arrays pass and
        // one more is refused.
        QVERIFY2(amf::decodeAmf3(repeat(hex("09 03 01"), amf::MaxNestingDepth) + hex("01"), v, &err), qPrintable(err.message()));
        QVERIFY(!amf::decodeAmf3(repeat(hex("09 03 01"), amf::MaxNestingDepth + 1) + hex("01"), v, &err));
    }
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMalformed)
#include "tst_malformed.moc"
