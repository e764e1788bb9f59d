/*
 * Checks the messaging classes against bytes written by hand: a request packet, server answers,
 * the small message forms and the externalizable collections. The helpers s and str build AMF3
 * texts, so that expected bytes can be read piece by piece beside the member names. Fixed bytes
 * are used in one or both directions, and the full message forms are tested by encoding and
 * decoding again, since a round trip alone would not notice an error made the same way on both
 * sides. Decoding by class name depends on the aliases registered in initTestCase.
 */
#include <QtTest>

#include "amf/Amf0Packet.h"
#include "amf/Amf3.h"
#include "amf/Messages.h"
#include "amf/ValueCompare.h"

using amf::Value;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

// An inline AMF3 text of fewer than 64 bytes: length header, then UTF-8.
QByteArray s(const char *text)
{
    // The limit of 63 bytes keeps the header (size << 1) | 1 at 127 or less, so it fits one U29
    // byte. For example, "body" becomes 09 62 6f 64 79. Longer texts would need a two-byte header.
    const QByteArray t(text);
    Q_ASSERT(t.size() < 64);
    return char((t.size() << 1) | 1) + t;
}
// The same with the string marker in front.
QByteArray str(const char *text) { return '\x06' + s(text); }

// Writes the number with its highest byte first, as AMF0 lengths are stored: 4 becomes 00 00 00
// 04.
QByteArray u32(quint32 v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24); b[1] = char(v >> 16); b[2] = char(v >> 8); b[3] = char(v);
    return b;
}

// Empty when equal, else where the bytes part and what follows there.
QString byteDiff(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return {};
    qsizetype i = 0;
    // If one array is the beginning of the other, the loop stops at the shorter length, and the
    // sizes in the message show which one goes on.
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return QStringLiteral("differ at byte %1 of %2/%3: actual %4, expected %5")
        .arg(i).arg(actual.size()).arg(expected.size())
        .arg(QString::fromLatin1(actual.mid(i, 12).toHex(' ')), QString::fromLatin1(expected.mid(i, 12).toHex(' ')));
}

} // namespace

// Qt Test runs the private slots by itself, and a slot with a _data partner once for each row of
// it.
class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { amf::registerMessagingAliases(); }

    void requestPacketBytes()
    {
        auto msg = std::make_shared<amf::RemotingMessage>();
        msg->body = Value(amf::Array::make({Value("DEV1")}));
        msg->destination = QStringLiteral("EJBFacade");
        // Starts from no headers, so that only the two set below are written. They are expected in
        // the order in which they are set, so swapping the calls changes the bytes.
        msg->headers = Value(nullptr);
        msg->setHeader(amf::header::DSId, Value("nil"));
        msg->setHeader(amf::header::DSEndpoint, Value("my_amf"));
        // A new message makes up an id of its own, so the id has to be fixed for the bytes to be
        // predictable.
        msg->messageId = QStringLiteral("11111111-2222-3333-4444-555555555555");
        msg->operation = QStringLiteral("verifyDeviceName");

        // The traits header 81 13 is the U29 value 128 + 19 = 147. Its low bits 0011 mean inline
        // object, inline traits, neither externalizable nor dynamic, and 147 >> 4 = 9 is the
        // number of member names that follow. The values then come in the same order as the names.
        const QByteArray message = hex("0a 81 13") + s("flex.messaging.messages.RemotingMessage")
            + s("body") + s("clientId") + s("destination") + s("headers") + s("messageId")
            + s("operation") + s("source") + s("timestamp") + s("timeToLive")
            + hex("09 03 01") + str("DEV1")                        // body: [ "DEV1" ]
            + hex("01")                                            // clientId: null
            + str("EJBFacade")                                     // destination
            + hex("0a 0b 01") + s("DSId") + str("nil") + s("DSEndpoint") + str("my_amf") + hex("01")
            + str("11111111-2222-3333-4444-555555555555")          // messageId
            + str("verifyDeviceName")                              // operation
            + hex("01")                                            // source: null
            + hex("04 00 04 00");                                  // timestamp, timeToLive
        // The arguments are an AMF0 strict array of one element, and the marker 11 switches to
        // AMF3 for the message inside it.
        const QByteArray bodyValue = hex("0a 00000001 11") + message;
        // Version 3, no headers and one body, then each name with a two-byte length. The encoder
        // is expected to write the real length of the body value, not the ffffffff that the
        // decoder also takes.
        const QByteArray expected = hex("0003 0000 0001 0004") + "null" + hex("0002") + "/1"
            + u32(quint32(bodyValue.size())) + bodyValue;

        amf::Packet p;
        p.bodies.append({QStringLiteral("null"), QStringLiteral("/1"), Value(amf::Array::make({Value(msg)}))});
        QCOMPARE(byteDiff(amf::encodePacket(p), expected), QString());

        // Decodes the handwritten bytes rather than the encoder's output, so reading is checked on
        // its own.
        amf::Packet back;
        amf::DecodeError err;
        QVERIFY2(amf::decodePacket(expected, back, &err), qPrintable(err.message()));
        auto rm = back.bodies[0].value.arrayValue()->dense.value(0).objectAs<amf::RemotingMessage>();
        QVERIFY(rm);
        QCOMPARE(rm->operation, QStringLiteral("verifyDeviceName"));
        QCOMPARE(rm->destination, QStringLiteral("EJBFacade"));
        QCOMPARE(rm->header(amf::header::DSEndpoint).stringValue(), QStringLiteral("my_amf"));
        QVERIFY(rm->clientId.isNull());
        QCOMPARE(rm->body.arrayValue()->dense.value(0).stringValue(), QStringLiteral("DEV1"));
    }

    void answerPacketWithAcknowledge()
    {
        // Members in the server's own order (timeToLive before timestamp): matched by name.
        const QByteArray ack = hex("11 0a 81 03") + s("flex.messaging.messages.AcknowledgeMessage")
            + s("body") + s("clientId") + s("correlationId") + s("destination") + s("headers")
            + s("messageId") + s("timeToLive") + s("timestamp")
            + str("Hello driver") + str("C-1") + str("11111111-2222-3333-4444-555555555555") + hex("01")
            + hex("0a 0b 01") + s("DSId") + str("S-9") + hex("01")
            + str("M-2") + hex("04 00") + hex("05 4278bcfe56800000");
        // The name "/1/onResult" has 11 letters, hence 000b. The answer's value starts straight
        // with the AMF3 marker and has no strict array around it as a request has, so the message
        // is the body's value itself.
        const QByteArray bytes = hex("0003 0000 0001 000b") + "/1/onResult" + hex("0004") + "null"
            + hex("ffffffff") + ack;
        amf::Packet p;
        amf::DecodeError err;
        QVERIFY2(amf::decodePacket(bytes, p, &err), qPrintable(err.message()));
        QCOMPARE(p.bodies[0].targetUri, QStringLiteral("/1/onResult"));
        auto m = p.bodies[0].value.objectAs<amf::AcknowledgeMessage>();
        QVERIFY(m);
        // An error also counts as an acknowledge, so finding an AcknowledgeMessage does not prove
        // success. The test for ErrorMessage has to be made as well.
        QVERIFY(!p.bodies[0].value.objectAs<amf::ErrorMessage>());
        QCOMPARE(m->body.stringValue(), QStringLiteral("Hello driver"));
        QCOMPARE(m->clientId.stringValue(), QStringLiteral("C-1"));
        QCOMPARE(m->correlationId, QStringLiteral("11111111-2222-3333-4444-555555555555"));
        QVERIFY(m->destination.isNull());
        QCOMPARE(m->header(amf::header::DSId).stringValue(), QStringLiteral("S-9"));
        QCOMPARE(m->messageId, QStringLiteral("M-2"));
        QCOMPARE(m->timestamp, 1.7e12);
        QCOMPARE(m->timeToLive, 0.0);
    }

    void errorMessageCarriesFault()
    {
        // The header 0x53 gives 0x53 >> 4 = 5 sealed members, fewer than the class has. A sender
        // may leave members out, and the message must still decode.
        const QByteArray bytes = hex("0a 53") + s("flex.messaging.messages.ErrorMessage")
            + s("faultCode") + s("faultString") + s("faultDetail") + s("rootCause") + s("correlationId")
            + str("Server.Processing") + str("No such job") + hex("01") + hex("01") + str("X");
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        auto e = v.objectAs<amf::ErrorMessage>();
        QVERIFY(e);
        QVERIFY(v.objectAs<amf::AcknowledgeMessage>());
        QCOMPARE(e->faultCode, QStringLiteral("Server.Processing"));
        QCOMPARE(e->faultString, QStringLiteral("No such job"));
        QVERIFY(e->faultDetail.isNull());
        QCOMPARE(e->correlationId, QStringLiteral("X"));
    }

    void wrongMemberTypeIsAFault()
    {
        // One sealed member, messageId, arrives as the integer 5. It must end the decode with a
        // fault that names the member, not be turned into a text.
        const QByteArray bytes = hex("0a 13") + s("flex.messaging.messages.AcknowledgeMessage") + s("messageId") + hex("04 05");
        Value v;
        amf::DecodeError err;
        QVERIFY(!amf::decodeAmf3(bytes, v, &err));
        QVERIFY2(err.what.contains(QLatin1String("messageId must be a text")), qPrintable(err.message()));
    }

    void fullFormsRoundTrip_data()
    {
        QTest::addColumn<Value>("message");
        auto rm = std::make_shared<amf::RemotingMessage>();
        rm->operation = QStringLiteral("ping");
        rm->body = Value(amf::Array::make());
        QTest::newRow("remoting") << Value(rm);
        auto cm = std::make_shared<amf::CommandMessage>();
        cm->operation = amf::CommandMessage::ClientPingOperation;
        cm->setHeader(amf::header::DSId, Value("nil"));
        QTest::newRow("command") << Value(cm);
        auto am = std::make_shared<amf::AcknowledgeMessage>();
        am->correlationId = QStringLiteral("C");
        // The half millisecond cannot be written as an integer, so the row shows that the
        // timestamp keeps its fraction.
        am->timestamp = 1.5e12 + 0.5;
        QTest::newRow("acknowledge") << Value(am);
        auto em = std::make_shared<amf::ErrorMessage>();
        em->faultCode = QStringLiteral("Server.ResourceUnavailable");
        // Puts an externalizable object inside a message with named members, so that both ways of
        // writing an object are used in one value.
        em->extendedData = Value(std::make_shared<amf::ObjectProxy>(Value("x")));
        QTest::newRow("error") << Value(em);
        auto as = std::make_shared<amf::AsyncMessage>();
        as->body = Value(std::make_shared<amf::ArrayList>(amf::Array::make({Value(1)})));
        QTest::newRow("async") << Value(as);
    }
    void fullFormsRoundTrip()
    {
        QFETCH(Value, message);
        Value back;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(amf::encodeAmf3(message), back, &err), qPrintable(err.message()));
        // The references matter for the next check: typeid of a polymorphic object gives its
        // actual class, while typeid of a pointer would give only the declared one.
        const amf::Object &got = *back.objectValue();
        const amf::Object &sent = *message.objectValue();
        QCOMPARE(typeid(got).name(), typeid(sent).name());
        QString where;
        QVERIFY2(amf::deepEquals(back, message, &where), qPrintable(where));
    }

    // The small forms, flag chains written by hand.
    void smallForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("correlationId");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<int>("operation");  // -1: not a command

        // A small form is a run of levels, each with flag bytes followed by one value for each set
        // bit, lowest bit first. 3b sets bits 0, 1, 3, 4 and 5: body, clientId, headers, messageId
        // and timestamp. The next level, 01, holds the correlationId, and the last, 00, is the
        // acknowledge's own and is empty.
        QTest::newRow("DSK all known bits")
            << hex("0a 07") + s("DSK") + hex("3b") + str("ok") + str("C1") + hex("0a 0b 01") + s("DSId") + str("S") + hex("01")
                   + str("M") + hex("04 05")
                   + hex("01") + str("R")
                   + hex("00")
            << "DSK" << "M" << "R" << "C1" << -1;
        // The high bit of a flag byte says that another follows. 90 04 is therefore messageId,
        // then an unknown bit whose value is "dropped". That value must still be read, or all that
        // comes after it would be taken for the wrong field. The last level has two unknown bits,
        // with the values 01 and 06 00.
        QTest::newRow("DSK unknown bits skipped at every level")
            << hex("0a 07") + s("DSK") + hex("90 04") + str("M") + str("dropped")
                   + hex("05") + str("R") + hex("04 07")
                   + hex("82 40") + hex("01") + hex("06 00")
            << "DSK" << "M" << "R" << "" << -1;
        // The first flag byte, 80, sets no field and only leads to the second, where 03 stands for
        // the client and message ids as bytes. 0c 21 is a byte array of 0x21 >> 1 = 16 bytes, and
        // it reads as an upper-case UUID with dashes.
        QTest::newRow("DSK UUID bytes")
            << hex("0a 07") + s("DSK") + hex("80 03") + hex("0c 21 00112233445566778899aabbccddeeff")
                   + hex("0c 21 ffeeddccbbaa99887766554433221100")
                   + hex("02 0c 21 0123456789abcdef0123456789abcdef")
                   + hex("00")
            << "DSK" << "FFEEDDCC-BBAA-9988-7766-554433221100" << "01234567-89AB-CDEF-0123-456789ABCDEF"
            << "00112233-4455-6677-8899-AABBCCDDEEFF" << -1;
        // This form has two levels, not three: 11 sets the body and the messageId, and 01 the
        // correlationId. A third flag byte would be left over as trailing input.
        QTest::newRow("DSA")
            << hex("0a 07") + s("DSA") + hex("11") + hex("04 01") + str("M") + hex("01") + str("R")
            << "DSA" << "M" << "R" << "" << -1;
        // The command's own level, 03, has two bits set and so two values: 04 05 is the operation,
        // 5, and 02 is a false that only has to be read past.
        QTest::newRow("DSC ping")
            << hex("0a 07") + s("DSC") + hex("10") + str("M") + hex("00") + hex("03 04 05 02")
            << "DSC" << "M" << "" << "" << 5;
    }
    void smallForms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, alias);
        QFETCH(QString, messageId);
        QFETCH(QString, correlationId);
        QFETCH(QString, clientId);
        QFETCH(int, operation);
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        QCOMPARE(v.objectValue()->className(), alias);
        auto m = v.objectAs<amf::AsyncMessage>();
        QVERIFY(m);
        QCOMPARE(m->messageId, messageId);
        QCOMPARE(m->correlationId, correlationId);
        // An unset clientId is a null value, which is turned into an empty text to match the row.
        // QString compares null and empty as equal, so this test cannot tell them apart;
        // smallFormLeavesUnsetFieldsNull does that with isNull().
        QCOMPARE(m->clientId.isNull() ? QString() : m->clientId.stringValue(), clientId.isEmpty() ? QString() : clientId);
        if (operation >= 0) {
            auto c = v.objectAs<amf::CommandMessage>();
            QVERIFY(c);
            QCOMPARE(c->operation, operation);
        } else {
            // DSA is let through by its alias because it is a plain AsyncMessage and no
            // acknowledge.
            QVERIFY(v.objectAs<amf::AcknowledgeMessage>() || alias == QLatin1String("DSA"));
        }
        // and they write themselves back in the small form
        Value again;
        // Compares the values and not the bytes, so the flags may be written differently from the
        // row, as when unknown bits were skipped.
        QVERIFY2(amf::decodeAmf3(amf::encodeAmf3(v), again, &err), qPrintable(err.message()));
        QString where;
        QVERIFY2(amf::deepEquals(again, v, &where), qPrintable(where));
    }

    // A small form carries only what its flags set; the rest reads as null,
    // not as a default a new message would invent (a fresh id, "").
    void smallFormLeavesUnsetFieldsNull()
    {
        // Each of the three levels needs its flag byte even when it sets nothing, hence the two 00
        // after the body.
        const QByteArray bytes = hex("0a 07") + s("DSK") + hex("01") + str("ok") + hex("00") + hex("00");
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        auto m = v.objectAs<amf::AcknowledgeMessageExt>();
        QVERIFY(m);
        QCOMPARE(m->body.stringValue(), QStringLiteral("ok"));
        QVERIFY(m->messageId.isNull());
        QVERIFY(m->destination.isNull());
        QVERIFY(m->correlationId.isNull());
        QVERIFY(m->headers.isNull());
        QVERIFY(m->clientId.isNull());
        // Shows that null fields set no flags when written. Comparing as hex text makes a failure
        // readable.
        QCOMPARE(amf::encodeAmf3(v).toHex(' '), bytes.toHex(' '));
    }

    void smallFormFaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("what");
        // The flags 80 02 announce the message id as bytes, and 0c 07 is an array of 7 >> 1 = 3
        // bytes, where 16 are needed.
        QTest::newRow("UUID of 3 bytes") << hex("0a 07") + s("DSK") + hex("80 02 0c 07 010203") << "messageIdBytes is not a 16-byte UUID";
        // Each 80 promises another flag byte, so the reader must stop at the end of the input
        // instead of following the chain.
        QTest::newRow("flag chain runs off the end") << hex("0a 07") + s("DSK") + hex("80 80 80") << "input ends";
        QTest::newRow("command operation not a number") << hex("0a 07") + s("DSC") + hex("00 00 01") + str("x") << "operation must be a whole number";
    }
    void smallFormFaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, what);
        Value v;
        amf::DecodeError err;
        QVERIFY(!amf::decodeAmf3(bytes, v, &err));
        QVERIFY2(err.what.contains(what), qPrintable(err.message()));
    }

    void collectionsExternalize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("alias");
        // With the externalizable header 07, no member names are sent. After the alias comes just
        // the source, here the array 09 03 01 with the integer 1 in it.
        QTest::newRow("ArrayList") << hex("0a 07") + s("flex.messaging.io.ArrayList") + hex("09 03 01 04 01") << "flex.messaging.io.ArrayList";
        QTest::newRow("ObjectProxy") << hex("0a 07") + s("flex.messaging.io.ObjectProxy") + hex("0a 0b 01") + s("a") + hex("04 01 01")
                                     << "flex.messaging.io.ObjectProxy";
    }
    void collectionsExternalize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, alias);
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        QCOMPARE(v.objectValue()->className(), alias);
        // The last branch takes whatever is not an ArrayList for an ObjectProxy and dereferences
        // it unchecked, so a row for a third class needs a branch of its own.
        if (auto list = v.objectAs<amf::ArrayList>())
            QCOMPARE(list->source()->dense.value(0).intValue(), 1);
        else
            QCOMPARE(v.objectAs<amf::ObjectProxy>()->object.objectValue()->member("a").intValue(), 1);
        QCOMPARE(amf::encodeAmf3(v).toHex(' '), bytes.toHex(' '));
    }

    void registrationKeepsExistingClass()
    {
        amf::ClassRegistry reg;
        reg.registerClassAlias(amf::alias::ArrayList, {QStringLiteral("Other"), [] { return amf::GenericObject::make("x"); }});
        amf::registerMessagingAliases(reg);
        QCOMPARE(reg.getClassByAlias(amf::alias::ArrayList)->className, QStringLiteral("Other"));
        QCOMPARE(reg.getClassByAlias(amf::alias::AcknowledgeMessageExt)->className, QStringLiteral("amf::AcknowledgeMessageExt"));
    }
};

// Needs no GUI. The moc output is included below because the Q_OBJECT class lives in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
