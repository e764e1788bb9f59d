// Requests that would cost the stand-in far more than they are worth: a
// header that states its length twice, more connections than it serves,
// bodies that stop short of their length, clients that send a byte now and
// then, and a message sent again, which is answered as before and applied
// once; returns and audit entries sent again under a new message id are kept
// once.

#include "support/RemotingTestSupport.h"

#include "remoting/Envelope.h"
#include "remoting/ServerConfig.h"
#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"

#include "amf/Amf0Packet.h"
#include "amf/Amf3.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/SendLogVO.h"
#include "valueObjects/WorkVO.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QString ClientId = QStringLiteral("C0FFEE00-0000-4000-8000-000000000001");

QByteArray requestPacket(const QString &operation, const QList<amf::Value> &arguments, const QString &messageId,
                         const QString &clientId, const QString &response)
{
    return remoting::encodeRequestPacket(
        remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), operation, arguments, messageId, QString(), clientId,
                                      QStringLiteral("my_amf")),
        response);
}

// The one body of an answer packet: its response and its message as bytes.
std::pair<QString, QByteArray> answerBody(const QByteArray &packet)
{
    QList<remoting::PacketBody> bodies;
    QString error;
    if (!remoting::decodePacket(packet, &bodies, &error) || bodies.size() != 1)
        return {QStringLiteral("(no answer: %1)").arg(error), QByteArray()};
    return {bodies.first().target, amf::encodeAmf3(bodies.first().value)};
}

struct Audit {
    int batch, device, queueId;
    QString description;
};

// Audit entries as a download logs them, in order.
amf::Value auditList(const QList<Audit> &entries)
{
    auto list = amf::ArrayCollection::make();
    for (const Audit &a : entries) {
        auto e = std::make_shared<valueObjects::AuditMobileDeviceVO>();
        e->setBatchId(a.batch);
        e->setDeviceId(a.device);
        e->setSigcapQueueId(a.queueId);
        e->setDescription(a.description);
        list->addItem(amf::Value(e));
    }
    return amf::Value(list);
}

amf::Value auditEntries()
{
    return auditList({{1000, 1, 0, QStringLiteral("Refreshed Device ")}, {1000, 1, 101, QStringLiteral("Received Job : 101")}});
}

// Audit entries of these batch numbers and descriptions, in order.
amf::Value auditEntries(const QList<std::pair<int, QString>> &entries)
{
    auto list = amf::ArrayCollection::make();
    for (const auto &[batch, description] : entries) {
        auto e = std::make_shared<valueObjects::AuditMobileDeviceVO>();
        e->setBatchId(batch);
        e->setDeviceId(1);
        e->setDescription(description);
        list->addItem(amf::Value(e));
    }
    return amf::Value(list);
}

amf::Value logRecord()
{
    auto log = std::make_shared<valueObjects::SendLogVO>();
    log->setWorkVO(amf::Value(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(std::make_shared<valueObjects::WorkVO>())})));
    log->setWorkDetailVO(amf::Value(amf::ArrayCollection::make()));
    return amf::Value(log);
}

// A returns report of these jobs (queue ids on db 1), each a record of its own.
amf::Value returnsReport(const QList<int> &queueIds = {102})
{
    QList<amf::Value> ids;
    for (int id : queueIds) {
        auto q = std::make_shared<valueObjects::QueueIdVO>();
        q->setId(id);
        q->setDb(1);
        ids.append(amf::Value(q));
    }
    auto report = std::make_shared<valueObjects::OffloadVO>();
    report->setEmailString(QStringLiteral("Returns\r\nACME01 Generator 6kVA\r\n"));
    report->setQueueIds(amf::Value(amf::ArrayCollection::make(ids)));
    return amf::Value(report);
}

// The value an answer packet's one body carries.
amf::Value answerValue(const QByteArray &packet)
{
    QList<remoting::PacketBody> bodies;
    QString error;
    if (!remoting::decodePacket(packet, &bodies, &error) || bodies.size() != 1
        || !bodies.first().target.endsWith(QLatin1String("/onResult")))
        return amf::Value(QStringLiteral("(no result: %1)").arg(error));
    return remoting::member(bodies.first().value, "body");
}

// Reads one whole answer (head and body) from `s`: its status line, or what
// came instead.
QByteArray readAnswer(QTcpSocket &s)
{
    return AnswerReader{s}.next().first;
}

// A ping as the app sends it under response `/n`, carrying a text of about
// `kb` KB when `kb` is more than 0 (answered with a fault naming the
// arguments, in a packet all the same), with its HTTP head.
QByteArray pingRequest(int n, int kb = 0)
{
    const QList<amf::Value> arguments = kb > 0 ? QList<amf::Value>{amf::Value(QString(kb * 1024, u'x'))} : QList<amf::Value>{};
    const QByteArray packet = requestPacket(QStringLiteral("ping"), arguments, QStringLiteral("P-%1").arg(n), ClientId, QStringLiteral("/%1").arg(n));
    return postHead(packet.size()) + packet;
}

// A head that goes on for `bytes` bytes of headers of its own (a few long
// ones: the HTTP layer takes no more than a hundred) and states a body of
// `length` bytes.
QByteArray longHead(int bytes, qint64 length)
{
    QByteArray head = postHead(length);
    head.chop(2);
    for (int i = 0; head.size() < bytes; ++i)
        head += "X-Pad-" + QByteArray::number(i) + ": " + QByteArray(1000, 'p') + "\r\n";
    return head + "\r\n";
}

// The HTTP layer alone, with no gate before it, on loopback: the size of
// each request body it read, in order.
class UngatedHttp : public QAbstractHttpServer {
public:
    QList<qsizetype> bodies;

    quint16 start()
    {
        auto *tcp = new QTcpServer(this);
        if (!tcp->listen(QHostAddress::LocalHost, 0))
            return 0;
        bind(tcp);
        return tcp->serverPort();
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        bodies.append(request.body().size());
        makeResponder(request, socket).write(QByteArrayLiteral("read\n"), QByteArrayLiteral("text/plain"), QHttpServerResponder::StatusCode::Ok);
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}
};

// A request under `version` ("HTTP/1.1"), with a Connection field of
// `connection` unless empty, carrying `packet`.
QByteArray requestWith(const QByteArray &version, const QByteArray &connection, const QByteArray &packet)
{
    QByteArray head = "POST " + remoting::amfEndpointPath().toUtf8() + ' ' + version + "\r\nHost: 127.0.0.1\r\n";
    if (!connection.isEmpty())
        head += "Connection: " + connection + "\r\n";
    return head + "Content-Length: " + QByteArray::number(packet.size()) + "\r\n\r\n" + packet;
}

} // namespace

class TestBackofficeHostile : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;

    quint16 port() const { return office->server->serverPorts().first(); }

    QString ping()
    {
        services::EJBFacade svc;
        svc.setEndpoint(office->endpoint());
        CallWatcher w(svc.ping());
        return w.wait() && w.exactlyOneResult() ? w.value.stringValue() : QStringLiteral("(no answer)");
    }

private slots:
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        QVERIFY(office->ok());
    }
    void cleanup() { office.reset(); }

    // A length stated twice could be read one way by the gate and another by
    // the HTTP layer (which then waits for a body the gate thinks complete):
    // refused, and the connection closed.
    void lengthStatedTwice_data()
    {
        QTest::addColumn<QByteArray>("lengths");
        QTest::newRow("two lengths, the last zero") << QByteArray("Content-Length: 100\r\nContent-Length: 0\r\n");
        QTest::newRow("two lengths, the first zero") << QByteArray("Content-Length: 0\r\nContent-Length: 100\r\n");
        QTest::newRow("the same length twice") << QByteArray("Content-Length: 5\r\ncontent-length: 5\r\n");
        QTest::newRow("two lengths in one line") << QByteArray("Content-Length: 100, 0\r\n");
    }
    void lengthStatedTwice()
    {
        QFETCH(QByteArray, lengths);
        const QByteArray head = QByteArray("POST ") + remoting::amfEndpointPath().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        const QByteArray got = office->rawExchange(head + lengths + "\r\n");
        QVERIFY2(got.startsWith("HTTP/1.1 400 "), got.left(200).constData());
        QCOMPARE(office->server->requestCount(), 0);
        QCOMPARE(office->server->refusedConnections(), 1);
        QCOMPARE(ping(), remoting::serverGreeting());
    }

    // Beyond the limit, with every place taken by a call the server is
    // working on, a connection is turned away at once with a 503; once one
    // closes, calls are served again.
    void connectionsCapped()
    {
        office->server->setConnectionLimit(3);
        office->control().set(QStringLiteral("getBatch_id"), backoffice::Behaviour::hold());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(connectedTo(port()));
            const QByteArray call = requestPacket(QStringLiteral("getBatch_id"), {}, QStringLiteral("B-%1").arg(i), ClientId, QStringLiteral("/1"));
            held.back()->write(postHead(call.size()) + call);
        }
        QTRY_COMPARE(office->server->heldCount(), 3);
        QCOMPARE(office->server->openConnections(), 3);
        const QByteArray got = office->rawExchange(QByteArray());
        QVERIFY2(got.startsWith("HTTP/1.1 503 "), got.left(200).constData());
        QCOMPARE(office->server->turnedAwayConnections(), 1);
        QCOMPARE(office->server->openConnections(), 3);

        held.front()->abort();
        QTRY_COMPARE(office->server->openConnections(), 2);
        QCOMPARE(ping(), remoting::serverGreeting());
        QCOMPARE(office->server->turnedAwayConnections(), 1);
        QCOMPARE(office->server->connectionsGivenWay(), 0);
    }

    // A head the gate cannot read exactly as the HTTP layer will is refused
    // at once. Each head is followed by a request stating 201 MB, whose body
    // comes in runs of 64 KB each ending in CRLFCRLF: a gate that ends the
    // first request elsewhere than the HTTP layer does would count that
    // request's head as body bytes, never see its length, and take each run
    // for a head of its own, while the HTTP layer held the whole body. The
    // head states as its body either that request's head (the HTTP layer
    // reads no body of a head whose fields it cannot read) or as many bytes
    // ending in CRLFCRLF (it ends a head at a bare LF). What the HTTP layer
    // alone reads of the first request is found out on an ungated server:
    // a head the gate passes, it reads with the body exactly as stated, and
    // the gate then sees the following request's length.
    void headShapesReadAsTheHttpLayerReadsThem_data()
    {
        QTest::addColumn<QByteArray>("head");      // LEN: the stated length
        QTest::addColumn<bool>("bodyIsRequest");   // else filler ending in CRLFCRLF, then the request
        QTest::addColumn<bool>("httpAsStated");    // the HTTP layer alone reads the body as stated
        QTest::addColumn<int>("refused");          // the gate's status for the head; 0: served
        const QByteArray line = "POST " + remoting::amfEndpointPath().toUtf8() + " HTTP/1.1";
        QByteArray fields100 = line + "\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < 98; ++i)
            fields100 += "X-Field-" + QByteArray::number(i) + ": v\r\n";
        const QByteArray crlf = line + "\r\nHost: 127.0.0.1\r\nContent-Length: LEN\r\n\r\n";
        QTest::newRow("CRLF") << crlf << false << true << 0;
        QTest::newRow("CRLF after blank lines") << "\r\n\r\n" + crlf << false << true << 0;
        QTest::newRow("100 fields") << fields100 + "Content-Length: LEN\r\n\r\n" << false << true << 0;
        QTest::newRow("bare LF") << line + "\nHost: 127.0.0.1\nContent-Length: LEN\n\n" << false << true << 400;
        QTest::newRow("mixed LF and CRLF") << line + "\r\nHost: 127.0.0.1\nContent-Length: LEN\r\n\r\n" << false << true << 400;
        QTest::newRow("ended LF CRLF") << line + "\r\nHost: 127.0.0.1\r\nContent-Length: LEN\n\r\n" << false << true << 400;
        QTest::newRow("a folded line") << line + "\r\nHost: 127.0.0.1\r\nX-Note: a\r\n b\r\nContent-Length: LEN\r\n\r\n" << false << true << 400;
        QTest::newRow("the length folded into the line before")
            << line + "\r\nHost: 127.0.0.1\r\nX-Note: a\r\n\tContent-Length: LEN\r\n\r\n" << true << false << 400;
        QTest::newRow("a space before the colon") << line + "\r\nHost: 127.0.0.1\r\nContent-Length : LEN\r\n\r\n" << true << false << 400;
        QTest::newRow("a line without a colon") << line + "\r\nHost: 127.0.0.1\r\nNo colon\r\nContent-Length: LEN\r\n\r\n" << true << false << 400;
        QTest::newRow("101 fields") << fields100 + "X-Field-98: v\r\nContent-Length: LEN\r\n\r\n" << true << false << 431;
    }
    void headShapesReadAsTheHttpLayerReadsThem()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, bodyIsRequest);
        QFETCH(bool, httpAsStated);
        QFETCH(int, refused);
        const QByteArray large = postHead(qint64(201) << 20);
        const QByteArray run = QByteArray(64 * 1024 - 4, 'j') + "\r\n\r\n";
        const QByteArray body = bodyIsRequest ? large : QByteArray(large.size() - 4, 'f') + "\r\n\r\n";
        const QByteArray stream = QByteArray(head).replace("LEN", QByteArray::number(body.size())) + body
            + (bodyIsRequest ? QByteArray() : large) + run + run;

        UngatedHttp http;
        const quint16 httpPort = http.start();
        QVERIFY(httpPort != 0);
        {
            auto s = connectedTo(httpPort);
            s->write(stream);
            QTRY_VERIFY(!http.bodies.isEmpty());
        }
        QCOMPARE(http.bodies.first() == body.size(), httpAsStated);
        if (refused == 0)
            QVERIFY2(httpAsStated, "the gate passes only a head the HTTP layer reads as it does");

        auto s = connectedTo(port());
        AnswerReader reader{*s};
        s->write(stream);
        const QByteArray status = reader.next().first;
        if (refused != 0) {
            QVERIFY2(status.startsWith("HTTP/1.1 " + QByteArray::number(refused) + ' '), status.constData());
            QCOMPARE(office->server->requestCount(), 0);
        } else {
            // The first request's body read as stated, so the large one is
            // refused on its length; the first is answered (no AMF: the
            // server's 400) unless that came before the server took it up.
            QByteArray next = status;
            if (status.startsWith("HTTP/1.1 400 ")) {
                QCOMPARE(office->server->requestCount(), 1);
                next = reader.next().first;
            }
            QVERIFY2(next.startsWith("HTTP/1.1 413 "), next.constData());
        }
        QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(office->server->refusedConnections(), 1);
        QCOMPARE(office->server->unfinishedBodyBytes(), 0);
        QCOMPARE(ping(), remoting::serverGreeting());
    }

    // Clients that open connections, send nothing, and open another the
    // moment one is closed take every place there is, again and again; a
    // client that sends its call at once is served all the same, each time
    // it comes.
    void reconnectingIdleClientsLeaveRoom()
    {
        const int places = backoffice::Server::DefaultConnectionLimit;
        // Told 408 soon, they come back at once (soon enough, and no
        // sooner, that the stand-in can take them up faster than they go).
        office->server->setHeadTimeout(2000, 2000);
        constexpr int MostReconnections = 20000;
        int reconnections = 0;
        bool stop = false;
        QObject context;
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < places; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *raw = flood.back().get();
            QObject::connect(raw, &QAbstractSocket::stateChanged, &context, [&, raw](QAbstractSocket::SocketState state) {
                if (state != QAbstractSocket::UnconnectedState || stop || reconnections >= MostReconnections)
                    return;
                ++reconnections;
                QMetaObject::invokeMethod(&context, [&, raw] {
                    if (!stop)
                        raw->connectToHost(QHostAddress::LocalHost, port());
                }, Qt::QueuedConnection);
            });
            raw->connectToHost(QHostAddress::LocalHost, port());
        }
        QTRY_COMPARE_WITH_TIMEOUT(office->server->openConnections(), places, 20000);
        // Every place has been taken again since.
        QTRY_VERIFY_WITH_TIMEOUT(reconnections >= places, 20000);

        const int pings = 5;
        int answered = 0;
        for (int i = 0; i < pings; ++i) {
            auto s = connectedTo(port());
            s->write(pingRequest(i));
            // Served, however long a loaded machine takes: not shut out.
            if (AnswerReader{*s}.next(15000).first == "HTTP/1.1 200 OK")
                ++answered;
        }
        const int reconnectedMeanwhile = reconnections;
        stop = true;
        for (auto &s : flood)
            s->abort();
        QCOMPARE(answered, pings);
        QVERIFY2(reconnectedMeanwhile < MostReconnections, "the flood went on while the calls were made");
        QVERIFY(office->server->openConnections() <= places);
        QCOMPARE(office->server->turnedAwayConnections(), 0);
    }

    // An answer closes its connection when the client asked for that: under
    // HTTP/1.0, or with "Connection: close" (and nothing it sends after is
    // served); otherwise the connection is kept for the next request.
    void closedAfterTheAnswerWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("connection");
        QTest::addColumn<int>("delayMs");  // of the answer
        QTest::addColumn<bool>("closes");
        QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1") << QByteArray() << 0 << false;
        QTest::newRow("HTTP/1.1, keep-alive") << QByteArray("HTTP/1.1") << QByteArray("keep-alive") << 0 << false;
        QTest::newRow("HTTP/1.1, close") << QByteArray("HTTP/1.1") << QByteArray("close") << 0 << true;
        QTest::newRow("HTTP/1.1, Keep-Alive, Close") << QByteArray("HTTP/1.1") << QByteArray("Keep-Alive, Close") << 0 << true;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0") << QByteArray() << 0 << true;
        QTest::newRow("HTTP/1.0, the answer delayed") << QByteArray("HTTP/1.0") << QByteArray() << 300 << true;
        QTest::newRow("HTTP/1.1, close, the answer delayed") << QByteArray("HTTP/1.1") << QByteArray("close") << 300 << true;
    }
    void closedAfterTheAnswerWhenAsked()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, connection);
        QFETCH(int, delayMs);
        QFETCH(bool, closes);
        if (delayMs > 0)
            office->control().set(QStringLiteral("ping"), backoffice::Behaviour::delay(delayMs));
        const auto pingPacket = [](int n) {
            return requestPacket(QStringLiteral("ping"), {}, QStringLiteral("P-%1").arg(n), ClientId, QStringLiteral("/%1").arg(n));
        };
        auto s = connectedTo(port());
        AnswerReader reader{*s};
        // A second request right behind the first.
        s->write(requestWith(version, connection, pingPacket(1)) + requestWith("HTTP/1.1", QByteArray(), pingPacket(2)));
        const auto [status, body] = reader.next();
        QVERIFY2(status.endsWith(" 200 OK"), status.constData());
        QCOMPARE(answerBody(body).first, QStringLiteral("/1/onResult"));
        if (closes) {
            QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(reader.next(0).first.left(11), QByteArray("(no answer)"));
            QCOMPARE(office->server->requestCount(), 1);
        } else {
            const auto [second, secondBody] = reader.next();
            QCOMPARE(second, QByteArray("HTTP/1.1 200 OK"));
            QCOMPARE(answerBody(secondBody).first, QStringLiteral("/2/onResult"));
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
            QCOMPARE(office->server->requestCount(), 2);
        }
    }

    // Requests sent one behind another are answered in the order they came,
    // however long the server takes over each; an answer held keeps back
    // those behind it on its connection.
    void pipelinedAnswersKeepTheirOrder_data()
    {
        QTest::addColumn<QStringList>("directives");
        QTest::addColumn<int>("answers");  // that come, in order
        QTest::newRow("the first delayed") << QStringList{"getBatch_id delay 300"} << 2;
        QTest::newRow("both delayed, the first longer") << QStringList{"getBatch_id delay 400", "ping delay 100"} << 2;
        QTest::newRow("the second delayed") << QStringList{"ping delay 200"} << 2;
        QTest::newRow("the first held") << QStringList{"getBatch_id hold"} << 0;
    }
    void pipelinedAnswersKeepTheirOrder()
    {
        QFETCH(QStringList, directives);
        QFETCH(int, answers);
        for (const QString &directive : directives) {
            QString error;
            QVERIFY2(office->control().apply(directive, *office->store, &error), qPrintable(error));
        }
        const QByteArray batch = requestPacket(QStringLiteral("getBatch_id"), {}, QStringLiteral("B-1"), ClientId, QStringLiteral("/1"));
        const QByteArray ping = requestPacket(QStringLiteral("ping"), {}, QStringLiteral("P-2"), ClientId, QStringLiteral("/2"));
        auto s = connectedTo(port());
        AnswerReader reader{*s};
        s->write(postHead(batch.size()) + batch + postHead(ping.size()) + ping);
        QTRY_COMPARE(office->server->requestCount(), 2);
        for (int i = 1; i <= answers; ++i) {
            const auto [status, body] = reader.next();
            QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
            QVERIFY2(answerBody(body).first.startsWith(QStringLiteral("/%1/on").arg(i)), qPrintable(answerBody(body).first));
        }
        if (answers == 0) {
            // Both taken up; the second's answer waits behind the first's.
            QCOMPARE(reader.next(300).first.left(11), QByteArray("(no answer)"));
            QCOMPARE(office->server->heldCount(), 1);
        }
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    }

    // Bodies still arriving share one budget of the bytes that have arrived
    // of them: what a head promises costs nothing, so it holds nothing. A
    // body whose bytes would take them past the budget is refused (503) as
    // they come, one stated past the whole budget on its header, before a
    // byte of it is held, while a small body always passes; a body that has
    // all arrived, or whose connection closed, gives its share back.
    void unfinishedBodiesShareOneBudget_data()
    {
        QTest::addColumn<QList<int>>("statedKb");  // bodies stated by connections that then stop
        QTest::addColumn<QList<int>>("sentKb");    // what each of them sent of its body
        QTest::addColumn<bool>("heldLeave");       // those connections close first
        QTest::addColumn<int>("newKb");            // a body stated and sent whole
        QTest::addColumn<bool>("admitted");
        QTest::newRow("room for one more") << QList<int>{100} << QList<int>{50} << false << 150 << true;
        QTest::newRow("bodies promised, hardly sent") << QList<int>{300, 300, 300, 300} << QList<int>{0, 0, 0, 0} << false << 250 << true;
        QTest::newRow("bytes arrived fill the budget") << QList<int>{200, 200} << QList<int>{150, 100} << false << 100 << false;
        QTest::newRow("one at the budget alone") << QList<int>{} << QList<int>{} << false << 300 << true;
        QTest::newRow("one stated past the whole budget") << QList<int>{} << QList<int>{} << false << 301 << false;
        QTest::newRow("a small body with the budget full") << QList<int>{200, 200} << QList<int>{150, 140} << false << 60 << true;
        QTest::newRow("the budget given back on close") << QList<int>{200, 200} << QList<int>{150, 140} << true << 150 << true;
    }
    void unfinishedBodiesShareOneBudget()
    {
        QFETCH(QList<int>, statedKb);
        QFETCH(QList<int>, sentKb);
        QFETCH(bool, heldLeave);
        QFETCH(int, newKb);
        QFETCH(bool, admitted);
        office->server->setUnfinishedBodyLimit(300 * 1024);
        std::vector<std::unique_ptr<QTcpSocket>> held;
        qint64 arrived = 0;
        for (qsizetype i = 0; i < statedKb.size(); ++i) {
            held.push_back(connectedTo(port()));
            // Ten bytes at least, so the head is known whole and its body begun.
            const qint64 sent = qMax<qint64>(10, sentKb.at(i) * 1024);
            held.back()->write(postHead(statedKb.at(i) * 1024) + QByteArray(sent, 'j'));
            arrived += sent;
        }
        QTRY_COMPARE(office->server->unfinishedBodyBytes(), arrived);
        if (heldLeave) {
            for (auto &s : held)
                s->abort();
            QTRY_COMPARE(office->server->unfinishedBodyBytes(), 0);
        }

        auto newcomer = connectedTo(port());
        newcomer->write(postHead(newKb * 1024) + QByteArray(newKb * 1024, '\x0a'));
        const QByteArray status = readAnswer(*newcomer);
        if (admitted) {
            // The server read it (and found no AMF in it).
            QVERIFY2(status.startsWith("HTTP/1.1 400 "), status.constData());
            QCOMPARE(office->server->requestCount(), 1);
        } else {
            QVERIFY2(status.startsWith("HTTP/1.1 503 "), status.constData());
            QCOMPARE(office->server->requestCount(), 0);
            QCOMPARE(office->server->refusedConnections(), 1);
        }
        QTRY_COMPARE(office->server->unfinishedBodyBytes(), heldLeave ? 0 : arrived);
        QCOMPARE(ping(), remoting::serverGreeting());
    }

    // Clients that send a byte now and then take every connection the
    // stand-in serves; at their request's deadline each is refused (408) and
    // closed, and other clients get in. Those still in their head give way
    // to a newcomer even before (503), while bodies under way keep their
    // places, and a newcomer is turned away until their deadline.
    void slowClientsClosedAtTheDeadline_data()
    {
        QTest::addColumn<QByteArray>("first");  // sent at once
        QTest::addColumn<QByteArray>("drip");   // then a byte at a time
        QTest::addColumn<int>("inHead");         // of the slow clients, before the drip
        const QByteArray head = postHead(100);
        QTest::newRow("the head a byte at a time") << QByteArray() << head << 4;
        QTest::newRow("the body a byte at a time") << head << QByteArray(100, '\x0a') << 0;
        QTest::newRow("nothing sent") << QByteArray() << QByteArray() << 4;
    }
    void slowClientsClosedAtTheDeadline()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, drip);
        QFETCH(int, inHead);
        const int places = 4;
        office->server->setConnectionLimit(places);
        // Long enough that a loaded machine opens every place and tries a
        // newcomer before the first deadline runs out.
        office->server->setRequestDeadline(1500);
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < places; ++i) {
            slow.push_back(connectedTo(port()));
            slow.back()->write(first);
        }
        QTRY_COMPARE(office->server->openConnections(), places);
        QTRY_COMPARE(office->server->connectionsInHead(), inHead);
        const int gaveWay = inHead > 0 ? 1 : 0;
        if (gaveWay) {
            // The first opened has sent as little as any, for longest.
            QCOMPARE(ping(), remoting::serverGreeting());
            QTRY_COMPARE(slow.front()->state(), QAbstractSocket::UnconnectedState);
            QVERIFY2(slow.front()->readAll().startsWith("HTTP/1.1 503 "), "the one that gave way is told why");
            QCOMPARE(office->server->connectionsGivenWay(), 1);
        } else {
            const QByteArray shutOut = office->rawExchange(QByteArray());
            QVERIFY2(shutOut.startsWith("HTTP/1.1 503 "), shutOut.left(200).constData());
        }
        const int served = office->server->requestCount();

        // A byte every 50 ms from each, well within the idle time-out, for
        // as long as they are open (and no longer than 5 s).
        const auto allClosed = [&] {
            return std::all_of(slow.begin(), slow.end(), [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
        };
        for (int round = 0; round < 100 && !allClosed(); ++round) {
            for (auto &s : slow)
                if (s->state() == QAbstractSocket::ConnectedState && round < drip.size())
                    s->write(drip.mid(round, 1));
            QTest::qWait(50);
        }
        QVERIFY(allClosed());
        for (size_t i = gaveWay; i < slow.size(); ++i)
            QVERIFY2(slow.at(i)->readAll().startsWith("HTTP/1.1 408 "), "each is told why");
        QCOMPARE(office->server->lateConnectionsClosed(), places - gaveWay);
        QCOMPARE(office->server->requestCount(), served);
        QCOMPARE(ping(), remoting::serverGreeting());
    }

    // The deadline is the client's alone: a connection kept open between
    // requests longer than the deadline is served, and so is a request the
    // server takes longer over than the deadline.
    void deadlineLeavesOtherWaitsAlone()
    {
        office->server->setRequestDeadline(300);
        const auto send = [&](QTcpSocket &s, int n) {
            const QByteArray request = requestPacket(QStringLiteral("ping"), {}, QStringLiteral("M-%1").arg(n), ClientId, QStringLiteral("/1"));
            s.write(postHead(request.size()) + request);
            return readAnswer(s);
        };
        auto s = connectedTo(port());
        QCOMPARE(send(*s, 1), QByteArray("HTTP/1.1 200 OK"));
        QTest::qWait(600);
        QCOMPARE(send(*s, 2), QByteArray("HTTP/1.1 200 OK"));
        office->control().set(QStringLiteral("ping"), backoffice::Behaviour::delay(600));
        QCOMPARE(send(*s, 3), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(office->server->requestCount(), 3);
        QCOMPARE(office->server->lateConnectionsClosed(), 0);
    }

    // Requests sent one behind another on a connection, in one write or
    // split anywhere, each get their own answer, in order: each byte is
    // counted once, however often the HTTP layer signals again what it has
    // not read yet. A large body is charged to the budget for what has
    // arrived of it until its real last byte, and once every answer is
    // written the connection waits between requests and serves the next.
    void pipelinedRequestsEachAnswered_data()
    {
        QTest::addColumn<QList<int>>("kb");         // per request: 0 a ping, else a call of about that many KB
        QTest::addColumn<QList<int>>("cutRequest");  // where the client pauses: in which request,
        QTest::addColumn<QList<int>>("cutOffset");   // and how far into it (from its end when negative)
        QTest::newRow("in one write") << QList<int>{0, 600, 0} << QList<int>{} << QList<int>{};
        QTest::newRow("split at the head") << QList<int>{0, 600, 0} << QList<int>{1} << QList<int>{20};
        QTest::newRow("split in the body") << QList<int>{0, 600, 0} << QList<int>{1} << QList<int>{-300 * 1024};
        QTest::newRow("split where each request ends") << QList<int>{0, 600, 0} << QList<int>{1, 2} << QList<int>{0, 0};
        QTest::newRow("behind a large body") << QList<int>{600, 0} << QList<int>{} << QList<int>{};
        QTest::newRow("behind a large body split in it") << QList<int>{600, 0} << QList<int>{0} << QList<int>{-100 * 1024};
        QTest::newRow("two large bodies in one write") << QList<int>{600, 600, 0} << QList<int>{} << QList<int>{};
        QTest::newRow("two large bodies, split at the second head and in its body")
            << QList<int>{600, 600, 0} << QList<int>{1, 1} << QList<int>{50, -200 * 1024};
    }
    void pipelinedRequestsEachAnswered()
    {
        QFETCH(QList<int>, kb);
        QFETCH(QList<int>, cutRequest);
        QFETCH(QList<int>, cutOffset);
        struct Piece {
            qsizetype start, bodyStart, end;
            bool charged;
        };
        QByteArray stream;
        QList<Piece> requests;
        for (int i = 0; i < kb.size(); ++i) {
            const QByteArray request = pingRequest(i, kb.at(i));
            const qsizetype body = request.indexOf("\r\n\r\n") + 4;
            requests.append({stream.size(), stream.size() + body, stream.size() + request.size(),
                             request.size() - body > backoffice::GatedTcpServer::SmallBodyBytes});
            stream += request;
        }
        QList<qsizetype> pauses;
        for (int i = 0; i < cutRequest.size(); ++i) {
            const Piece &r = requests.at(cutRequest.at(i));
            pauses.append(cutOffset.at(i) < 0 ? r.end + cutOffset.at(i) : r.start + cutOffset.at(i));
        }
        pauses.append(stream.size());

        auto s = connectedTo(port());
        AnswerReader reader{*s};
        int answered = 0;
        qsizetype sent = 0;
        for (const qsizetype pause : pauses) {
            s->write(stream.mid(sent, pause - sent));
            sent = pause;
            // Each request whole so far is answered, with its own answer.
            for (; answered < requests.size() && requests.at(answered).end <= sent; ++answered) {
                const auto [status, body] = reader.next();
                QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
                const QString target = answerBody(body).first;
                QVERIFY2(target.startsWith(QStringLiteral("/%1/on").arg(answered)), qPrintable(target));
            }
            // A large body under way is charged what has arrived of it.
            qint64 charged = 0;
            if (answered < requests.size() && requests.at(answered).charged && sent > requests.at(answered).bodyStart)
                charged = sent - requests.at(answered).bodyStart;
            QTRY_COMPARE(office->server->unfinishedBodyBytes(), charged);
        }
        QCOMPARE(answered, requests.size());
        QTRY_COMPARE(office->server->connectionsBetweenRequests(), 1);
        s->write(pingRequest(int(requests.size())));
        const auto [status, body] = reader.next();
        QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(answerBody(body).first, QStringLiteral("/%1/onResult").arg(requests.size()));
        QCOMPARE(office->server->requestCount(), requests.size() + 1);
        QCOMPARE(office->server->refusedConnections(), 0);
        QCOMPARE(office->server->lateConnectionsClosed(), 0);
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    }

    // At the connection limit a connection kept open between requests gives
    // way to a new one, the longest idle first; with none, one in its head
    // does, the one that has sent the least of it, of those the first
    // opened. One whose body is under way and one whose call the server is
    // working on keep their places, and with only those a new connection is
    // turned away.
    void idleConnectionsGiveWay_data()
    {
        // "idle" (answered), "head" (10 bytes of a head sent), "longhead" (40),
        // "silent" (nothing sent), "body" (a head and part of its body), "held" (its call held)
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QList<int>>("idleOrder");  // the idle places, in the order they were answered
        QTest::addColumn<int>("gone");              // the place given up; -1: the newcomer is turned away
        QTest::newRow("all idle, the first answered first") << QStringList{"idle", "idle", "idle"} << QList<int>{0, 1, 2} << 0;
        QTest::newRow("all idle, the last answered first") << QStringList{"idle", "idle", "idle"} << QList<int>{2, 0, 1} << 2;
        QTest::newRow("one idle among busy ones") << QStringList{"head", "idle", "held"} << QList<int>{1} << 1;
        QTest::newRow("idle before a silent one") << QStringList{"silent", "held", "idle"} << QList<int>{2} << 2;
        QTest::newRow("none idle, a silent one goes") << QStringList{"head", "silent", "held"} << QList<int>{} << 1;
        QTest::newRow("all silent, the first opened goes") << QStringList{"silent", "silent", "silent"} << QList<int>{} << 0;
        QTest::newRow("heads, the least sent goes") << QStringList{"longhead", "held", "head"} << QList<int>{} << 2;
        QTest::newRow("none idle or in a head") << QStringList{"body", "held", "body"} << QList<int>{} << -1;
    }
    void idleConnectionsGiveWay()
    {
        QFETCH(QStringList, places);
        QFETCH(QList<int>, idleOrder);
        QFETCH(int, gone);
        office->server->setConnectionLimit(int(places.size()));
        office->control().set(QStringLiteral("getBatch_id"), backoffice::Behaviour::hold());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (const QString &place : places) {
            held.push_back(connectedTo(port()));
            if (place == QLatin1String("head")) {
                held.back()->write(postHead(100).left(10));
            } else if (place == QLatin1String("longhead")) {
                held.back()->write(postHead(100).left(40));
            } else if (place == QLatin1String("body")) {
                held.back()->write(postHead(100) + QByteArray(10, 'j'));
            } else if (place == QLatin1String("held")) {
                const QByteArray call = requestPacket(QStringLiteral("getBatch_id"), {}, QStringLiteral("B-1"), ClientId, QStringLiteral("/1"));
                held.back()->write(postHead(call.size()) + call);
                QTRY_COMPARE(office->server->heldCount(), 1);
            }
        }
        for (const int place : idleOrder) {
            held.at(place)->write(pingRequest(place));
            QCOMPARE(readAnswer(*held.at(place)), QByteArray("HTTP/1.1 200 OK"));
        }
        QTRY_COMPARE(office->server->openConnections(), places.size());
        QTRY_COMPARE(office->server->connectionsBetweenRequests(), idleOrder.size());
        QTRY_COMPARE(office->server->connectionsInHead(),
                     places.count(QStringLiteral("head")) + places.count(QStringLiteral("longhead")) + places.count(QStringLiteral("silent")));

        auto newcomer = connectedTo(port());
        newcomer->write(pingRequest(9));
        const QByteArray status = readAnswer(*newcomer);
        if (gone < 0) {
            QVERIFY2(status.startsWith("HTTP/1.1 503 "), status.constData());
            QCOMPARE(office->server->turnedAwayConnections(), 1);
        } else {
            QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
            QTRY_COMPARE(held.at(gone)->state(), QAbstractSocket::UnconnectedState);
            // One in its head hears why; one between requests has nothing to hear.
            const QByteArray told = held.at(gone)->readAll();
            if (places.at(gone) == QLatin1String("idle"))
                QCOMPARE(told, QByteArray());
            else
                QVERIFY2(told.startsWith("HTTP/1.1 503 "), told.constData());
            QCOMPARE(office->server->connectionsGivenWay(), 1);
            QCOMPARE(office->server->turnedAwayConnections(), 0);
        }
        for (int i = 0; i < int(held.size()); ++i) {
            if (i != gone)
                QVERIFY2(held.at(i)->state() == QAbstractSocket::ConnectedState, qPrintable(places.at(i)));
        }
        QCOMPARE(office->server->lateConnectionsClosed(), 0);
    }

    // A head, and then a body, must arrive at the minimum rate: each has a
    // time-out, extended by what arrives, a head's to at most its maximum.
    // A client sending a byte now and then is refused (408) at its time-out,
    // while it is still sending, and so is one that bursts and then drips,
    // since what a burst banks is at most the time-out; one sending steadily
    // is served though it takes longer than the time-out, unless it is a
    // head past its maximum.
    void arrivalAtTheMinimumRate_data()
    {
        QTest::addColumn<int>("headMaxMs");
        QTest::addColumn<QByteArray>("first");  // sent at once
        QTest::addColumn<QByteArray>("rest");   // then a piece every 50 ms
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<bool>("served");       // else refused (408) before all of it is sent
        const QByteArray ping = pingRequest(1);
        const qsizetype pingHead = ping.indexOf("\r\n\r\n") + 4;
        const QByteArray call = pingRequest(1, 60);
        const qsizetype callHead = call.indexOf("\r\n\r\n") + 4;
        const QByteArray ping12k = longHead(12 * 1024, ping.size() - pingHead) + ping.mid(pingHead);
        // 1 s of time-out at 1000 bytes a second. Pieces of a byte every 50
        // ms come at 20 a second; of 400 bytes or more, at 8000 a second or
        // more, for 1.5 s. A drip after a burst lasts 3 s: longer than the
        // time-out, far shorter than what the burst would bank unbounded.
        QTest::newRow("a head a byte at a time") << 5000 << QByteArray() << ping << 1 << false;
        QTest::newRow("a body a byte at a time") << 5000 << call.left(callHead) << call.mid(callHead) << 1 << false;
        QTest::newRow("a head steadily, past its time-out") << 5000 << QByteArray() << ping12k << 400 << true;
        QTest::newRow("a body steadily, past its time-out") << 5000 << call.left(callHead) << call.mid(callHead) << 2048 << true;
        QTest::newRow("a head steadily, past its maximum") << 1200 << QByteArray() << ping12k << 400 << false;
        QTest::newRow("a head in a burst, then a byte at a time") << 60000 << ping12k.left(8 * 1024) << ping12k.mid(8 * 1024, 60) << 1 << false;
        QTest::newRow("a body in a burst, then a byte at a time")
            << 5000 << call.left(callHead + 40 * 1024) << call.mid(callHead + 40 * 1024, 60) << 1 << false;
    }
    void arrivalAtTheMinimumRate()
    {
        QFETCH(int, headMaxMs);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(int, pieceBytes);
        QFETCH(bool, served);
        office->server->setHeadTimeout(1000, headMaxMs);
        office->server->setBodyTimeout(1000, 0);
        office->server->setMinimumRate(1000);
        auto s = connectedTo(port());
        s->write(first);
        qsizetype at = 0;
        for (; at < rest.size() && s->state() == QAbstractSocket::ConnectedState; at += pieceBytes) {
            QTest::qWait(50);
            s->write(rest.mid(at, pieceBytes));
        }
        const QByteArray got = readAnswer(*s);
        if (served) {
            QCOMPARE(got, QByteArray("HTTP/1.1 200 OK"));
        } else {
            QVERIFY2(got.startsWith("HTTP/1.1 408 "), got.constData());
            QVERIFY2(at < rest.size(), "refused while it was still sending");
        }
        QCOMPARE(office->server->lateConnectionsClosed(), served ? 0 : 1);
        QCOMPARE(office->server->requestCount(), served ? 1 : 0);
        QCOMPARE(ping(), remoting::serverGreeting());
    }

    // A log whose list names one XML text many times is kept at about the
    // size it arrived in: the XML once, then references.
    void logOfOneXmlManyTimesKeptSmall()
    {
        const amf::Value xml(amf::Xml{QLatin1String("<w>") + QString(10000, u'w') + QLatin1String("</w>"), false});
        auto log = std::make_shared<valueObjects::SendLogVO>();
        log->setWorkVO(amf::Value(amf::ArrayCollection::make()));
        log->setWorkDetailVO(amf::Value(amf::ArrayCollection::make(QList<amf::Value>(1000, xml))));
        const QByteArray request = requestPacket(QStringLiteral("sendLog"), {amf::Value(log)}, QStringLiteral("M-1"), ClientId, QStringLiteral("/1"));
        QVERIFY2(request.size() < 20000, qPrintable(QString::number(request.size())));
        QCOMPARE(answerBody(office->server->answer(request).body).first, QStringLiteral("/1/onResult"));
        const qint64 stored = office->store->scalar(QStringLiteral("SELECT length(payload) FROM logs")).toLongLong();
        QVERIFY2(stored > 10000 && stored < request.size(), qPrintable(QString::number(stored)));
    }

    // A message sent again (a retry after a dropped connection) gets the
    // first answer and is not applied again; the same call under a new
    // message id, or from another client, is a new call: a log is kept
    // again, while returns and audit entries already kept are only counted
    // in their repeats (an app sends them again when its wait runs out).
    void repeatedMessageAppliedOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<amf::Value>("argument");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rowsPerCall");
        QTest::addColumn<QString>("repeats");  // what counts the calls that kept nothing; empty: kept again
        QTest::newRow("audit entries") << "logAuditMobileDevice" << auditEntries() << "audit_entries" << 2
                                       << "SELECT sum(repeats) FROM audit_entries";
        QTest::newRow("log") << "sendLog" << logRecord() << "logs" << 1 << QString();
        QTest::newRow("returns report") << "physicalReturns" << returnsReport() << "returns_reports" << 1
                                        << "SELECT sum(repeats) FROM returns_reports";
    }
    void repeatedMessageAppliedOnce()
    {
        QFETCH(QString, operation);
        QFETCH(amf::Value, argument);
        QFETCH(QString, table);
        QFETCH(int, rowsPerCall);
        QFETCH(QString, repeats);
        backoffice::Server &server = *office->server;
        const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3309");
        const auto first = answerBody(server.answer(requestPacket(operation, {argument}, id, ClientId, QStringLiteral("/1"))).body);
        QCOMPARE(first.first, QStringLiteral("/1/onResult"));
        QCOMPARE(office->store->count(table), rowsPerCall);

        const auto again = answerBody(server.answer(requestPacket(operation, {argument}, id, ClientId, QStringLiteral("/2"))).body);
        QCOMPARE(again.first, QStringLiteral("/2/onResult"));
        QCOMPARE(again.second.toHex(), first.second.toHex());
        QCOMPARE(office->store->count(table), rowsPerCall);
        QCOMPARE(server.repeatedMessages(), 1);
        QCOMPARE(server.callCount(operation), 2);

        const auto fresh = answerBody(server.answer(requestPacket(operation, {argument}, id + QStringLiteral("0"), ClientId, QStringLiteral("/3"))).body);
        QCOMPARE(fresh.first, QStringLiteral("/3/onResult"));
        QCOMPARE(office->store->count(table), (repeats.isEmpty() ? 2 : 1) * rowsPerCall);
        server.answer(requestPacket(operation, {argument}, id, QStringLiteral("C0FFEE00-0000-4000-8000-000000000002"), QStringLiteral("/4")));
        QCOMPARE(office->store->count(table), (repeats.isEmpty() ? 3 : 1) * rowsPerCall);
        if (!repeats.isEmpty())
            QCOMPARE(office->store->scalar(repeats).toInt(), 2 * rowsPerCall);
        QCOMPARE(server.repeatedMessages(), 1);
        QCOMPARE(server.callCount(operation), 4);
    }

    // A returns report sent again under a new message id (the app's wait
    // ran out before the answer came) keeps no job twice: a report of jobs
    // all reported is answered true and kept no more; one with jobs of its
    // own keeps those.
    void returnsKeptOncePerJob_data()
    {
        QTest::addColumn<QList<QList<int>>>("reports");  // queue ids, each report sent under an id of its own
        QTest::addColumn<int>("reportsKept");
        QTest::addColumn<int>("repeats");  // counted by the reports kept
        QTest::newRow("sent twice more") << QList<QList<int>>{{102}, {102}, {102}} << 1 << 2;
        QTest::newRow("sent again with one job more") << QList<QList<int>>{{102}, {102, 103}} << 2 << 1;
        QTest::newRow("a job named twice in one report") << QList<QList<int>>{{102, 102}} << 1 << 0;
        QTest::newRow("other jobs") << QList<QList<int>>{{102}, {103}} << 2 << 0;
    }
    void returnsKeptOncePerJob()
    {
        QFETCH(QList<QList<int>>, reports);
        QFETCH(int, reportsKept);
        QFETCH(int, repeats);
        QSet<int> reported;
        for (qsizetype i = 0; i < reports.size(); ++i) {
            const QByteArray packet = requestPacket(QStringLiteral("physicalReturns"), {returnsReport(reports.at(i))},
                                                    QStringLiteral("R-%1").arg(i), ClientId, QStringLiteral("/1"));
            const amf::Value answer = answerValue(office->server->answer(packet).body);
            const QSet<int> named(reports.at(i).cbegin(), reports.at(i).cend());
            if (reported.contains(named))
                QCOMPARE(answer.toString(), QStringLiteral("true"));
            else
                QVERIFY2(answer.isNull(), qPrintable(answer.toString()));
            reported.unite(named);
        }
        QCOMPARE(office->store->count(QStringLiteral("returns_reports")), reportsKept);
        QCOMPARE(office->store->count(QStringLiteral("returns_items")), reported.size());
        QCOMPARE(office->store->scalar(QStringLiteral("SELECT count(DISTINCT queue_id) FROM returns_items")).toInt(), reported.size());
        QCOMPARE(office->store->scalar(QStringLiteral("SELECT sum(repeats) FROM returns_reports")).toInt(), repeats);
        QCOMPARE(office->server->repeatedMessages(), 0);
    }

    // An audit entry says what one device did with one job in one download:
    // one equal in every field to an entry kept is that entry sent again,
    // while one that differs in any field is an entry of its own.
    void auditEntryKeptOnce_data()
    {
        QTest::addColumn<amf::Value>("first");
        QTest::addColumn<amf::Value>("second");
        QTest::addColumn<int>("rows");     // of both calls
        QTest::addColumn<int>("repeats");  // of the second
        const QString received = QStringLiteral("Received Job : 101");
        const Audit a{1000, 1, 101, received};
        const Audit b{1000, 1, 102, QStringLiteral("Received Job : 102")};
        QTest::newRow("the same entries again") << auditList({a, b}) << auditList({a, b}) << 2 << 2;
        QTest::newRow("some of them again") << auditList({a, b}) << auditList({b, {1000, 1, 103, QStringLiteral("Received Job : 103")}}) << 3 << 1;
        QTest::newRow("the same job in the next download") << auditList({a}) << auditList({{1001, 1, 101, received}}) << 2 << 0;
        QTest::newRow("the same job on another device") << auditList({a}) << auditList({{1000, 3, 101, received}}) << 2 << 0;
        QTest::newRow("another job, the same text") << auditList({a}) << auditList({{1000, 1, 102, received}}) << 2 << 0;
        QTest::newRow("the same job, another step") << auditList({a}) << auditList({{1000, 1, 101, QStringLiteral("Job : 101 saved to Phone")}}) << 2 << 0;
        QTest::newRow("no text, then an empty one") << auditList({{1000, 1, 0, QString()}}) << auditList({{1000, 1, 0, QStringLiteral("")}}) << 2 << 0;
    }
    void auditEntryKeptOnce()
    {
        QFETCH(amf::Value, first);
        QFETCH(amf::Value, second);
        QFETCH(int, rows);
        QFETCH(int, repeats);
        const QString operation = QStringLiteral("logAuditMobileDevice");
        QCOMPARE(answerValue(office->server->answer(requestPacket(operation, {first}, QStringLiteral("A-1"), ClientId, QStringLiteral("/1"))).body).toString(),
                 QStringLiteral("true"));
        QCOMPARE(answerValue(office->server->answer(requestPacket(operation, {second}, QStringLiteral("A-2"), ClientId, QStringLiteral("/1"))).body).toString(),
                 QStringLiteral("true"));
        QCOMPARE(office->store->count(QStringLiteral("audit_entries")), rows);
        QCOMPARE(office->store->scalar(QStringLiteral("SELECT sum(repeats) FROM audit_entries")).toInt(), repeats);
    }

    // A message id used again for other arguments, however small the
    // difference and however deep, is another call, and is done.
    void sameIdOtherArgumentsIsDone_data()
    {
        QTest::addColumn<amf::Value>("first");
        QTest::addColumn<amf::Value>("second");
        QTest::addColumn<int>("rows");  // of both calls
        const QString refreshed = QStringLiteral("Refreshed Device ");
        const QString longText = QString(40, u'r');
        QTest::newRow("another number") << auditEntries({{1000, refreshed}}) << auditEntries({{1001, refreshed}}) << 2;
        QTest::newRow("another short text") << auditEntries({{1000, refreshed}}) << auditEntries({{1000, QStringLiteral("Refreshed Device!")}}) << 2;
        QTest::newRow("a long text differing at its end")
            << auditEntries({{1000, longText + u'a'}}) << auditEntries({{1000, longText + u'b'}}) << 2;
        QTest::newRow("one entry more") << auditEntries({{1000, refreshed}}) << auditEntries({{1000, refreshed}, {1001, refreshed}}) << 2;
        // Entries equal in every field are one entry, kept once.
        QTest::newRow("a long text named twice, then two texts")
            << auditEntries({{1000, longText}, {1000, longText}}) << auditEntries({{1000, longText}, {1000, QString(40, u's')}}) << 2;
        QTest::newRow("the same texts in another order")
            << auditEntries({{1000, longText}, {1000, refreshed}}) << auditEntries({{1000, refreshed}, {1000, longText}}) << 2;
    }
    void sameIdOtherArgumentsIsDone()
    {
        QFETCH(amf::Value, first);
        QFETCH(amf::Value, second);
        QFETCH(int, rows);
        backoffice::Server &server = *office->server;
        const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3310");
        const QString operation = QStringLiteral("logAuditMobileDevice");
        QCOMPARE(answerBody(server.answer(requestPacket(operation, {first}, id, ClientId, QStringLiteral("/1"))).body).first,
                 QStringLiteral("/1/onResult"));
        QCOMPARE(answerBody(server.answer(requestPacket(operation, {second}, id, ClientId, QStringLiteral("/2"))).body).first,
                 QStringLiteral("/2/onResult"));
        QCOMPARE(office->store->count(QStringLiteral("audit_entries")), rows);
        QCOMPARE(server.repeatedMessages(), 0);
        // While the very same arguments again are a repeat.
        server.answer(requestPacket(operation, {second}, id, ClientId, QStringLiteral("/3")));
        QCOMPARE(office->store->count(QStringLiteral("audit_entries")), rows);
        QCOMPARE(server.repeatedMessages(), 1);
    }

    // A refused call was never applied: sent again, it is served.
    void repeatAfterARefusalIsServed()
    {
        backoffice::Server &server = *office->server;
        server.control().set(QStringLiteral("sendLog"), backoffice::Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("down")).once());
        const QByteArray request = requestPacket(QStringLiteral("sendLog"), {logRecord()}, QStringLiteral("M-1"), ClientId, QStringLiteral("/1"));
        QCOMPARE(answerBody(server.answer(request).body).first, QStringLiteral("/1/onStatus"));
        QCOMPARE(office->store->count(QStringLiteral("logs")), 0);
        QCOMPARE(answerBody(server.answer(request).body).first, QStringLiteral("/1/onResult"));
        QCOMPARE(office->store->count(QStringLiteral("logs")), 1);
        QCOMPARE(server.repeatedMessages(), 0);
    }

    // What is kept for repeats is bounded: the oldest answers go first.
    void keptAnswersBounded()
    {
        backoffice::Server &server = *office->server;
        const int calls = backoffice::Server::AnsweredLimit + 1;
        for (int i = 0; i < calls; ++i)
            server.answer(requestPacket(QStringLiteral("ping"), {}, QStringLiteral("M-%1").arg(i), ClientId, QStringLiteral("/1")));
        server.answer(requestPacket(QStringLiteral("ping"), {}, QStringLiteral("M-%1").arg(calls - 1), ClientId, QStringLiteral("/1")));
        QCOMPARE(server.repeatedMessages(), 1);
        server.answer(requestPacket(QStringLiteral("ping"), {}, QStringLiteral("M-0"), ClientId, QStringLiteral("/1")));
        QCOMPARE(server.repeatedMessages(), 1);
    }

    // A client that sends requests one behind another and reads none of the
    // answers: once the answers waiting for it pass the bound, the stand-in
    // reads no more of it, however much more it sends, and takes up none of
    // its requests; with none of its answers taken for the idle limit, it is
    // closed (though it sent meanwhile), and its place is free again. A
    // client that reads its answers is served all the while.
    void unreadAnswersStopTheReading()
    {
        office->server->setIdleTimeout(1500);
        amf::Packet nulls;
        for (int i = 0; i < 32; ++i)
            nulls.bodies.append({QStringLiteral("null"), QStringLiteral("/%1").arg(i), amf::Value::null()});
        const QByteArray body = amf::encodePacket(nulls);
        const QByteArray request = postHead(body.size()) + body;
        const int count = (4 << 20) / int(request.size());
        QByteArray requests;
        for (int i = 0; i < count; ++i)
            requests += request;

        auto unread = connectedTo(port());
        unread->setReadBufferSize(1);
        unread->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        unread->write(requests.first(requests.size() / 2));
        QTRY_VERIFY(office->server->requestCount() > 0);
        QCOMPARE(ping(), remoting::serverGreeting());
        // The rest of what it sends is not read, and it is closed for its
        // silence as a reader, not as a sender.
        unread->write(requests.sliced(requests.size() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(office->server->openConnections(), 0, 20000);
        // Closed at the idle limit (the ping's connection as well), for
        // nothing else.
        QVERIFY(office->server->idleConnectionsClosed() >= 1);
        QCOMPARE(office->server->refusedConnections() + office->server->lateConnectionsClosed() + office->server->connectionsGivenWay(), 0);
        QVERIFY2(office->server->requestCount() < count / 20,
                 qPrintable(QStringLiteral("%1 of %2 requests taken up").arg(office->server->requestCount()).arg(count)));
        QCOMPARE(ping(), remoting::serverGreeting());
    }
};

QTEST_GUILESS_MAIN(TestBackofficeHostile)
#include "tst_backoffice_hostile.moc"
