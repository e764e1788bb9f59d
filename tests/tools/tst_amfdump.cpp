/*
 * Runs the amfdump program as a child process and checks its exit code, standard output and
 * standard error against expected text. Each test builds AMF bytes, by hand or with the encoder,
 * passes them through amfdump() on standard input or as a named file, and compares the Run that
 * comes back. The tests share no state, so they don't depend on their order. AMFDUMP_PATH must be
 * defined at build time, and WF_TEST_DATA must name the test data directory at run time.
 */
#include <QtTest>

#include "amf/Amf0Packet.h"
#include "amf/Amf3.h"
#include "amf/Messages.h"
#include "valueObjects/RecordCatalog.h"
#include "valueObjects/Record.h"

#include "support/AmplifierInputs.h"
#include "support/MemoryCap.h"

using amf::Value;

namespace {

struct Run {
    // Stays -1 when the program did not start or crashed, which matches none of the codes 0, 1 and
    // 2 the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// capMb > 0: under a memory cap of that many MB and a minute of CPU.
Run amfdump(const QStringList &args, const QByteArray &input = {}, int capMb = 0)
{
    QProcess p;
    // The cap concerns the child, so it has to be set up before start() launches it.
    if (capMb > 0)
        capChild(p, capMb, 60);
    p.start(QStringLiteral(AMFDUMP_PATH), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    // Sends end of file once the buffered input is written; a child that reads standard input to
    // its end would otherwise keep waiting.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// A request with one call whose argument covers the cases the dump has to render: quotes and
// non-ASCII text, a date, bytes, a null and a shared object. Any change here also changes the text
// expected from request-packet.txt.
QByteArray samplePacket()
{
    auto line = amf::GenericObject::make("valueObject.HmdetailVO");
    line->setSealed("pdesc", Value(QString::fromUtf8("Dumper \"3t\" — yellow")));
    line->setSealed("qty", Value(2.0));
    line->setSealed("rate", Value(0.1));
    auto job = amf::GenericObject::make("valueObject.HmheadVO");
    job->setSealed("docNo", Value(123456));
    job->setSealed("signatureTime", Value(amf::Date{1.7e12}));
    job->setSealed("signature", Value(amf::ByteArray::make(QByteArray(40, '\x7f'))));
    // The same line object goes in twice, so the second element is a repeat of the first and not
    // an equal copy.
    job->setSealed("details", Value(amf::ArrayCollection::make(QList<Value>{Value(line), Value(line)})));
    job->setSealed("custName", Value(nullptr));
    auto msg = std::make_shared<amf::RemotingMessage>();
    msg->operation = QStringLiteral("syncHireMovement");
    msg->destination = QStringLiteral("EJBFacade");
    msg->messageId = QStringLiteral("M-1");
    msg->body = Value(amf::Array::make({Value(job)}));
    msg->headers = Value(nullptr);
    msg->setHeader(amf::header::DSId, Value("nil"));
    amf::Packet p;
    p.headers.append({QStringLiteral("AppendToGatewayUrl"), true, Value(";s=1")});
    // The target is the four-letter text "null", not a null value.
    p.bodies.append({QStringLiteral("null"), QStringLiteral("/1"), Value(amf::Array::make({Value(msg)}))});
    return amf::encodePacket(p);
}

// The expected text lives beside the other test data.
QString expectedText(const char *name)
{
    // A file that cannot be opened gives an empty string, which callers must check for before
    // comparing.
    QFile f(qEnvironmentVariable("WF_TEST_DATA") + QStringLiteral("/amfdump/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestAmfdump : public QObject {
    Q_OBJECT
private slots:
    void packetText()
    {
        const Run r = amfdump({QStringLiteral("--packet")}, samplePacket());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        const QString expected = expectedText("request-packet.txt");
        // Tells a missing or unreadable data file apart from a real difference in the output.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(r.out, expected);
    }

    void formIsGuessed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("flag");
        QTest::newRow("packet") << samplePacket() << "--packet";
        // The literal is split before "ab" because a hex escape takes in every hex digit that
        // follows it, and both letters are hex digits.
        QTest::newRow("AMF3 settings array")
            << QByteArray::fromHex("0903010a2307") + "a.B" + "\x03k\x03v" + "\x06\x05" "ab" + QByteArray::fromHex("057ff8000000000000")
            << "--amf3";
        QTest::newRow("AMF3 undefined") << QByteArray::fromHex("00") << "--amf3";
    }
    void formIsGuessed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, flag);
        const Run guessed = amfdump({}, bytes);
        // The run with the explicit flag is the reference: equal output means the guess settled on
        // the same form.
        const Run told = amfdump({flag}, bytes);
        QCOMPARE(guessed.exitCode, 0);
        QCOMPARE(guessed.out, told.out);
    }

    void amf3ValueText()
    {
        // An array head of 05 is (2 << 1) | 1, so two indexed elements follow the named part. That
        // part holds the key "k" (6b) with the integer 1 and ends with the empty key 01. The two
        // elements are doubles, -2.0 and NaN.
        const QByteArray bytes = QByteArray::fromHex("0905036b040101") + QByteArray::fromHex("05c000000000000000")
            + QByteArray::fromHex("057ff8000000000000");
        QTemporaryFile f;
        QVERIFY(f.open());
        f.write(bytes);
        // Closing flushes the bytes before the child opens the file. The file itself stays until f
        // is destroyed, so f must outlive the run.
        f.close();
        const Run r = amfdump({QStringLiteral("--amf3"), f.fileName()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("array[2] +1 named\n  \"k\": 1\n  [0] -2.0\n  [1] NaN\n"));
    }

    // Every record the program knows is shown under its alias with all its
    // members, read from the bytes alone.
    void everyRecordByAlias_data()
    {
        QTest::addColumn<int>("index");
        // Rows carry the index into the catalog, and the class name only labels them.
        for (int i = 0; i < int(valueObjects::recordCatalog().size()); ++i)
            QTest::newRow(qPrintable(valueObjects::recordCatalog()[size_t(i)]().className)) << i;
    }

    void everyRecordByAlias()
    {
        QFETCH(int, index);
        const valueObjects::RecordDescriptor &d = valueObjects::recordCatalog()[size_t(index)]();
        const Run r = amfdump({QStringLiteral("--amf3")}, amf::encodeAmf3(Value(d.create())));
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // value(0) yields an empty string when nothing was printed, so the comparison fails
        // cleanly instead of reading past the list.
        QCOMPARE(lines.value(0), QStringLiteral("object ") + d.alias);
        // A newly created record prints one line per field below its heading. This check also
        // keeps lines.at(i + 1) in range in the loop, which expects the fields in descriptor
        // order.
        QCOMPARE(lines.size(), 1 + int(d.fields.size()));
        for (int i = 0; i < int(d.fields.size()); ++i)
            QVERIFY2(lines.at(i + 1).startsWith(QStringLiteral("  ") + d.fields[size_t(i)].name + QStringLiteral(" = ")),
                     qPrintable(lines.at(i + 1)));
    }

    // An operator's password never reaches the dump, typed or as it would
    // arrive from a server whose record has more members than ours.
    void passwordIsHidden_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hiddenLine");
        amf::ObjectPtr op;
        for (valueObjects::DescriptorFn fn : valueObjects::recordCatalog()) {
            if (fn().alias == QLatin1String("entity.Operator"))
                op = fn().create();
        }
        // Stops here if the catalog has no such alias, since op would be null in the calls below.
        QVERIFY(op);
        QString why;
        QVERIFY(op->setMember(QStringLiteral("username"), Value("jo"), &why));
        QVERIFY(op->setMember(QStringLiteral("pswd"), Value("S3cret-Pa55"), &why));
        QTest::newRow("typed") << amf::encodeAmf3(Value(op)) << "  pswd = <hidden>";
        // Here pswd is not among the sealed members, so the dump marks it with ":=" instead of
        // "=", and hiding it must work for that form too.
        auto generic = amf::GenericObject::make("entity.Operator", true);
        generic->setSealed("username", Value("jo"));
        generic->setDynamic("pswd", Value("S3cret-Pa55"));
        QTest::newRow("dynamic member") << amf::encodeAmf3(Value(generic)) << "  pswd := <hidden>";
    }
    void passwordIsHidden()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hiddenLine);
        const Run r = amfdump({QStringLiteral("--amf3")}, bytes);
        QCOMPARE(r.exitCode, 0);
        // Searches for the first part of the password only, so a shortened or partly masked value
        // is caught as well.
        QVERIFY2(!r.out.contains(QLatin1String("S3cret")), qPrintable(r.out));
        QVERIFY2(r.out.split(u'\n').contains(hiddenLine), qPrintable(r.out));
        // The other members must still be shown; dropping the whole record would not pass.
        QVERIFY2(r.out.contains(QLatin1String("username = \"jo\"")), qPrintable(r.out));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QByteArray packet = samplePacket();
        // Three bytes are cut off, and the fault is reported at the length of what remains.
        QTest::newRow("truncated packet") << QStringList{} << packet.left(packet.size() - 3) << 1
                                          << QStringLiteral("amfdump: input ends inside a variable-length integer at byte %1\n").arg(packet.size() - 3);
        // The two bytes 06 01 are taken as a big-endian version number: 0x0601 is 1537.
        QTest::newRow("AMF3 read as packet") << QStringList{"--packet"} << QByteArray::fromHex("0601") << 1
                                             << "amfdump: unsupported packet version 1537 at byte 0\n";
        // The packet starts with a zero byte, which is a complete AMF3 undefined. All the
        // remaining size - 1 bytes are therefore left over, starting at byte 1.
        QTest::newRow("packet read as AMF3") << QStringList{"--amf3"} << packet << 1
                                             << QStringLiteral("amfdump: %1 unexpected bytes after the value at byte 1\n").arg(packet.size() - 1);
        QTest::newRow("empty input") << QStringList{} << QByteArray() << 1 << "amfdump: input ends inside a value at byte 0\n";
        // Wrong arguments and unreadable files end with 2, while faults in the input bytes end
        // with 1.
        QTest::newRow("both flags") << QStringList{"--packet", "--amf3"} << QByteArray() << 2
                                    << "amfdump: --packet and --amf3 exclude each other\nUsage: amfdump [--packet | --amf3] [FILE]\n";
        QTest::newRow("missing file") << QStringList{"/nonexistent/x.amf"} << QByteArray() << 2 << "amfdump: cannot read /nonexistent/x.amf";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = amfdump(args, input);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, QString());
        // Only the start is compared, so a row may leave the rest open, as the missing file row
        // does after the path.
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    }

    // A long text, or any XML, the input refers to again prints once, then
    // by number; short texts repeat in full.
    void repeatedTextPrintsOnce_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        // The first element gets the number 1 with "&1", and both later references point to it
        // with "*1".
        const QString shown = QStringLiteral("array[3]\n  [0] &1 %1\n  [1] *1 (shown above)\n  [2] *1 (shown above)\n");
        QTest::newRow("long text") << amplifiers::stringFanOut(70, 2)
                                   << shown.arg(QLatin1Char('"') + QString(70, u'x') + QLatin1Char('"'));
        QTest::newRow("short text") << amplifiers::stringFanOut(3, 1) << QStringLiteral("array[2]\n  [0] \"xxx\"\n  [1] \"xxx\"\n");
        QTest::newRow("xml") << amplifiers::xmlFanOut(10, 2) << shown.arg(QStringLiteral("xml \"<x>xxx</x>\""));
        QByteArray documents = amplifiers::xmlFanOut(10, 2);
        // Turns each XML marker into the XML document marker, on the first element and on the
        // references alike; the rest of the input has no 0x0b byte.
        documents.replace('\x0b', '\x07');
        QTest::newRow("xml document") << documents << shown.arg(QStringLiteral("xmldocument \"<x>xxx</x>\""));
    }
    void repeatedTextPrintsOnce()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        const Run r = amfdump({QStringLiteral("--amf3")}, input);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
    }

    // The amplifier inputs in a child capped at 256 MB: each ends, decoded
    // and printed in a few lines per input byte, or with the reader's fault.
    void amplifiersUnderAMemoryCap_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        for (const amplifiers::Input &in : amplifiers::table())
            QTest::newRow(in.name) << in.bytes << in.decodes;
    }
    void amplifiersUnderAMemoryCap()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        const Run r = amfdump({QStringLiteral("--amf3")}, bytes, 256);
        // A child that is killed at the cap reports -1 and so fails in both cases.
        QCOMPARE(r.exitCode, decodes ? 0 : 1);
        // For 1000 input bytes the limit is 64 * 1000 + 16384 = 80384 characters; the constant
        // part leaves room for very small inputs.
        if (decodes) {
            // Indented lines, a few per input byte: never a copy per reference.
            QVERIFY2(r.out.size() < 64 * bytes.size() + 16384, qPrintable(QString::number(r.out.size())));
        } else {
            QVERIFY2(r.err.startsWith(QLatin1String("amfdump: input ends")) || r.err.startsWith(QLatin1String("amfdump: input expands beyond")),
                     qPrintable(r.err.left(300)));
        }
    }

    void helpDocumentsOutput()
    {
        const Run r = amfdump({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QLatin1String("Usage: amfdump [--packet | --amf3] [FILE]")));
        // Samples terms from the help text, so rewording it there means updating this list.
        for (const char *word : {"must-understand", "bytes[LEN]", "(shown above)", "Exit status"})
            QVERIFY2(r.out.contains(QLatin1String(word)), word);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAmfdump)
#include "tst_amfdump.moc"
