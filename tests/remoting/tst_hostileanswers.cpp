// A server that answers the channel with bytes no honest one would send:
// every answer ends the call in exactly one fault of the right kind, by
// detection where it can be seen (not by waiting out the deadline), by the
// deadline where only waiting shows it (a drip); never a success, never a
// hang. The channel's answer limit is small here so each framing can pass it.

#include "support/RawHttpServer.h"
#include "support/RemotingTestSupport.h"

#include "remoting/AMFChannel.h"
#include "remoting/Envelope.h"
#include "remoting/RemoteObject.h"

#include <QtTest>

using remoting::Fault;
using Answer = RawHttpServer::Answer;

// Sends one remoting call through a channel to a raw socket server that plays scripted bytes, and
// checks the single fault that comes out. Registering the answer types lets whole answers stand in
// the test tables. A call begins with a handshake ping, so in the first table the bad answer meets
// the ping. In the second table a hook deals with the ping and the scripted answer is left for the
// call, where the fault code and the number of requests read tell how far it got.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(std::optional<Answer>)

namespace {
// 65536 bytes. The rows over the limit use 65537, one byte too many, so that a limit checked
// wrongly by one would show.
constexpr qint64 Limit = 64 * 1024;

// Frames a chunk as HTTP wants it, with the size in bare hex: 4096 gives "1000", a line end, 4096
// bytes and a line end.
QByteArray bigChunk(int size)
{
    return QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'c') + "\r\n";
}

// The handshake's answer to a client ping in `request`, or nothing for any
// other request. `keepAlive` false closes the connection after it, so the
// call that follows opens a new one.
std::optional<Answer> acknowledgePing(const QByteArray &request, bool keepAlive)
{
    QList<remoting::PacketBody> bodies;
    QString error;
    const QByteArray packet = request.mid(request.indexOf("\r\n\r\n") + 4);
    if (!remoting::decodePacket(packet, &bodies, &error) || bodies.isEmpty()
        || remoting::className(bodies.first().value) != QLatin1String(remoting::msg::CommandMessage))
        return std::nullopt;
    // The acknowledgement has to name the ping's message id and go to its response target with
    // /onResult added, or the client could not match it to the ping.
    const QString messageId = remoting::textMember(bodies.first().value, "messageId");
    const QByteArray body = remoting::encodeAnswerPacket(
        {{bodies.first().response + QStringLiteral("/onResult"), QString(),
          remoting::makeAcknowledge(amf::Value(), messageId, QString(), QStringLiteral("DS-1"))}});
    // The Connection header and the flag that closes the socket are set together, so the client is
    // told what the server will then do.
    return Answer{"HTTP/1.1 200 OK\r\nContent-Type: application/x-amf\r\nContent-Length: " + QByteArray::number(body.size())
                      + (keepAlive ? "" : "\r\nConnection: close") + "\r\n\r\n" + body,
                  !keepAlive};
}
} // namespace

class TestHostileAnswers : public QObject {
    Q_OBJECT

private slots:
    void endsInOneFault_data()
    {
        QTest::addColumn<Answer>("answer");
        // The kind travels as an int and is cast back in the test, which spares registering
        // another type.
        QTest::addColumn<int>("kind");
        // Ends without the blank line, so rows can add header lines or leave the head open;
        // chunked below closes the head.
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/x-amf\r\n";
        const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
        const int network = int(Fault::Kind::Network);
        const int tooLarge = int(Fault::Kind::TooLarge);

        // The line never ends, so the client has to give up on the size of what it has read so
        // far.
        QTest::newRow("oversized header line") << Answer{ok + "X-Pad: " + QByteArray(200000, 'x')} << network;
        // Each line has only 34 bytes, but 3000 of them make 102000, so only a bound on the whole
        // head catches this.
        QByteArray manyLines = ok;
        for (int i = 0; i < 3000; ++i)
            manyLines += "X-Pad: 0123456789012345678901234\r\n";
        QTest::newRow("oversized head, many lines") << Answer{manyLines} << network;
        QTest::newRow("negative length") << Answer{ok + "Content-Length: -4\r\n\r\nabcd"} << network;
        // Twenty nines do not fit in 64 bits, so this is a malformed header and not merely a large
        // answer.
        QTest::newRow("length past 64 bits") << Answer{ok + "Content-Length: 99999999999999999999\r\n\r\nabcd"} << network;
        // This is 2^63 - 1, the largest signed 64-bit value. It is a valid number and therefore
        // too large rather than malformed; adding anything to it would overflow.
        QTest::newRow("largest length") << Answer{ok + "Content-Length: 9223372036854775807\r\n\r\nabcd"} << tooLarge;
        // Both orders are needed: a client that takes the first length would accept hello here,
        // one that takes the last would accept it in the next row.
        QTest::newRow("conflicting lengths, short first")
            << Answer{ok + "Content-Length: 5\r\nContent-Length: 50\r\n\r\nhello"} << network;
        QTest::newRow("conflicting lengths, long first")
            << Answer{ok + "Content-Length: 50\r\nContent-Length: 5\r\n\r\nhello"} << network;
        // Again 2^63 - 1, now as a chunk size: readable, so the limit decides. The next row has
        // one more hex digit, no longer fits and counts as broken framing.
        QTest::newRow("chunk size 7fffffffffffffff")
            << Answer{chunked + "7fffffffffffffff\r\n" + QByteArray(100, 'c'), false, QByteArray(4096, 'c')} << tooLarge;
        QTest::newRow("chunk size past 64 bits") << Answer{chunked + "1ffffffffffffffff\r\nccc\r\n0\r\n\r\n"} << network;
        QTest::newRow("chunk size not hex") << Answer{chunked + "zz\r\nccc\r\n0\r\n\r\n"} << network;
        // Every chunk is well formed and small. Sixteen make exactly 65536 bytes, so the
        // seventeenth passes the limit.
        QTest::newRow("endless chunks") << Answer{chunked, false, bigChunk(4096)} << tooLarge;
        // Bytes keep coming, so a timer restarted by each arrival would never run out; only a
        // deadline for the whole request ends this.
        QTest::newRow("drip of the body")
            << Answer{ok + "Content-Length: 1000\r\n\r\n", false, "x", 50} << int(Fault::Kind::Timeout);
        QTest::newRow("drip of the head") << Answer{ok, false, "X-A: b\r\n", 20} << int(Fault::Kind::Timeout);
        QTest::newRow("closed mid-body") << Answer{ok + "Content-Length: 50\r\n\r\nhel", true} << network;
        // Hex 40 promises 64 bytes and three arrive before the close.
        QTest::newRow("closed mid-chunk") << Answer{chunked + "40\r\nccc", true} << network;
        QTest::newRow("closed before an answer") << Answer{QByteArray(), true} << network;
        // Only 100 body bytes are sent, so the fault must come from the announced length and not
        // from counting.
        QTest::newRow("over the limit, announced")
            << Answer{ok + "Content-Length: " + QByteArray::number(Limit + 1) + "\r\n\r\n" + QByteArray(100, 'b')} << tooLarge;
        QTest::newRow("over the limit, chunked") << Answer{chunked + bigChunk(int(Limit) + 1) + "0\r\n\r\n"} << tooLarge;
        // With neither length nor chunks, the close marks the end of the body. Without the limit
        // this would pass as a complete answer.
        QTest::newRow("over the limit, until close")
            << Answer{"HTTP/1.0 200 OK\r\nContent-Type: application/x-amf\r\n\r\n" + QByteArray(int(Limit) + 1, 'b'), true} << tooLarge;
        QTest::newRow("redirect")
            << Answer{"HTTP/1.1 302 Found\r\nLocation: http://elsewhere.invalid/amf\r\nContent-Length: 0\r\n\r\n"}
            << int(Fault::Kind::Redirect);
        QTest::newRow("garbage, text") << Answer{"SSH-2.0-OpenSSH_9.2\r\n\r\n"} << network;
        QTest::newRow("garbage, binary") << Answer{QByteArray::fromHex("00ff13370d0a0d0a00000000")} << network;
        // The head is about 43 KB, well under the 102000 bytes of the row with many lines, and is
        // valid HTTP. The cookies must not break the call; it fails because the content is plain
        // text.
        QByteArray cookies = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n";
        for (int i = 0; i < 1000; ++i)
            cookies += "Set-Cookie: c" + QByteArray::number(i) + "=vvvvvvvvvvvvvvvv; Path=/\r\n";
        QTest::newRow("cookie flood") << Answer{cookies + "\r\nhello"} << int(Fault::Kind::NotAmf);
    }
    void endsInOneFault()
    {
        QFETCH(Answer, answer);
        QFETCH(int, kind);
        RawHttpServer server;
        server.answers = {answer};
        auto channel = remoting::AMFChannel::create(QStringLiteral("my_amf"), server.url());
        // Short, because the drip rows end only when it runs out. The wait further down allows far
        // more, so a hang shows as a failed wait.
        channel->setRequestTimeout(1);
        channel->setAnswerLimit(Limit);
        auto set = remoting::ChannelSet::make();
        set->addChannel(channel);
        remoting::RemoteObject ro;
        ro.setDestination(QStringLiteral("EJBFacade"));
        ro.setChannelSet(set);

        CallWatcher w(ro.send(QStringLiteral("ping"), {}));
        QVERIFY(w.wait(20000));
        QVERIFY2(w.exactlyOneFault(), qPrintable(QStringLiteral("results %1 faults %2").arg(w.results).arg(w.faults)));
        QVERIFY2(w.fault.kind == Fault::Kind(kind),
                 qPrintable(remoting::faultKindName(w.fault.kind) + QStringLiteral(": ") + w.fault.toString()));
        // Only the handshake was read: it was not repeated after the fault, and the call did not
        // follow it.
        QCOMPARE(server.requests, 1);
    }

    // A call that ends without an answer is "not sent" only while the
    // request had not been written whole; after that the office may have
    // read it and acted on it, so it is in doubt. Never sent twice.
    void failureBeforeOrAfterTheRequestWent_data()
    {
        QTest::addColumn<bool>("keepAlive");      // the handshake's connection stays open for the call
        QTest::addColumn<std::optional<Answer>>("handshake"); // instead of its acknowledgement
        QTest::addColumn<bool>("refuseCall");     // nobody listens when the call connects
        QTest::addColumn<bool>("cutOff");         // the call is reset while being written
        QTest::addColumn<Answer>("callAnswer");
        QTest::addColumn<int>("requestsRead");
        QTest::addColumn<QString>("code");
        const QString send = QString::fromLatin1(Fault::MessageSend);
        const QString doubt = QString::fromLatin1(Fault::DeliveryInDoubt);
        // Empty on purpose: the hook then answers the ping with a proper acknowledgement.
        const std::optional<Answer> acknowledged;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-amf\r\nContent-Length: 50\r\n\r\n";

        // One request read means the ping alone. Its connection was closed, so the call needs a
        // new one, and that is refused.
        QTest::newRow("refused before connecting") << false << acknowledged << true << false << Answer{} << 1 << send;
        QTest::newRow("reset while writing") << false << acknowledged << false << true << Answer{} << 1 << send;
        QTest::newRow("handshake unanswered: the call never went")
            << false << std::optional<Answer>(Answer{QByteArray(), true}) << false << false << Answer{} << 1 << send;
        // From here on two requests are read, the ping and the call. The server had the whole
        // call, so the code changes to in doubt.
        QTest::newRow("written whole, then reset") << false << acknowledged << false << false << Answer::reset() << 2 << doubt;
        QTest::newRow("written whole, empty reply") << false << acknowledged << false << false << Answer{QByteArray(), true} << 2 << doubt;
        QTest::newRow("written whole, closed mid-answer") << false << acknowledged << false << false << Answer{head + "abc", true} << 2 << doubt;
        // A kept-alive connection that closes could tempt a client to send again on a new one. The
        // count must stay at 2.
        QTest::newRow("written whole on a kept-alive connection, closed")
            << true << acknowledged << false << false << Answer{QByteArray(), true} << 2 << doubt;
    }
    void failureBeforeOrAfterTheRequestWent()
    {
        QFETCH(bool, keepAlive);
        QFETCH(std::optional<Answer>, handshake);
        QFETCH(bool, refuseCall);
        QFETCH(bool, cutOff);
        QFETCH(Answer, callAnswer);
        QFETCH(int, requestsRead);
        QFETCH(QString, code);
        RawHttpServer server;
        const QUrl url = server.url();
        server.respond = [&](const QByteArray &request) -> std::optional<Answer> {
            std::optional<Answer> a = handshake ? handshake : acknowledgePing(request, keepAlive);
            if (!a)
                return std::nullopt;
            handshake.reset();
            // Done only once the ping has been read, so the handshake still completes over its
            // open connection.
            if (refuseCall)
                server.server.close();
            // Switched on after the ping, so that only the call is cut off while being written.
            server.cutOffBodies = cutOff;
            server.respond = nullptr;
            return a;
        };
        // Left for the call, since the hook above removes itself after the handshake.
        server.answers = {callAnswer};
        auto channel = remoting::AMFChannel::create(QStringLiteral("my_amf"), url);
        channel->setRequestTimeout(10);
        auto set = remoting::ChannelSet::make();
        set->addChannel(channel);
        remoting::RemoteObject ro;
        ro.setDestination(QStringLiteral("EJBFacade"));
        ro.setChannelSet(set);

        // Large enough that the socket cannot take it in one write.
        const QString name(cutOff ? 8 * 1024 * 1024 : 8, QLatin1Char('n'));
        CallWatcher w(ro.send(QStringLiteral("verifyDeviceName"), {amf::Value(name)}));
        QVERIFY(w.wait(20000));
        QVERIFY2(w.exactlyOneFault(), qPrintable(QStringLiteral("results %1 faults %2").arg(w.results).arg(w.faults)));
        // All rows share this kind; only the fault code compared next separates a call that was
        // not sent from one in doubt.
        QVERIFY2(w.fault.kind == Fault::Kind::Network,
                 qPrintable(remoting::faultKindName(w.fault.kind) + QStringLiteral(": ") + w.fault.toString()));
        QCOMPARE(w.fault.faultCode, code);
        QCOMPARE(server.requests, requestsRead);
    }
};

QTEST_GUILESS_MAIN(TestHostileAnswers)
#include "tst_hostileanswers.moc"
