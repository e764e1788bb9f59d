// The channel's HTTP client against a raw socket server: the answer forms it
// must read however the bytes arrive, the ones it must refuse, a kept-alive
// connection the server closed while idle or after reading a request, a
// flood of cookies, a jar fed fresh cookies on every answer, and the proxy
// of the environment.

#include "support/RawHttpServer.h"

#include "remoting/HttpClient.h"

#include <QtTest>

namespace {

using Answer = RawHttpServer::Answer;

struct Outcome {
    int status = -1;
    QByteArray body;
    QString error;
    qint64 tooLarge = -1;
};

Outcome run(remoting::HttpClient &client, const QUrl &url, const QByteArray &body = "request", qint64 answerLimit = -1)
{
    Outcome out;
    remoting::HttpReply *r = client.post(url, "application/x-amf", body, 5000, answerLimit);
    QSignalSpy done(r, &remoting::HttpReply::finished);
    if (!done.wait(10000) || done.size() != 1)
        return out;
    out.status = r->status();
    out.body = r->body();
    out.error = r->errorString();
    out.tooLarge = r->tooLargeBytes();
    delete r;
    return out;
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void answerForms_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Type: application/x-amf\r\nContent-Length: 5\r\n\r\nhello";
        QTest::newRow("length") << sized << (1 << 20) << false << 200 << QByteArray("hello");
        QTest::newRow("length, byte by byte") << sized << 1 << false << 200 << QByteArray("hello");
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n")
                                 << 4 << false << 200 << QByteArray("hello");
        QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << (1 << 20) << true << 200 << QByteArray("hello");
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + sized << 7 << false << 200 << QByteArray("hello");
        QTest::newRow("error status") << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
                                      << (1 << 20) << false << 503 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << (1 << 20) << false << 0 << QByteArray();
        QTest::newRow("bad length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n") << (1 << 20) << false << 0
                                    << QByteArray();
        QTest::newRow("closed mid-body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhel") << (1 << 20) << true << 0
                                         << QByteArray();
        QTest::newRow("header too large") << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(200000, 'x') << (1 << 20) << false
                                          << 0 << QByteArray();
    }
    void answerForms()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, piece);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RawHttpServer server;
        server.answers = {Answer{answer, closeAfter}};
        server.piece = piece;
        remoting::HttpClient client;
        const Outcome out = run(client, server.url());
        QCOMPARE(out.status, status);
        QCOMPARE(out.body, body);
        QCOMPARE(out.error.isEmpty(), status != 0);
        QVERIFY(server.lastRequest.startsWith("POST /amf HTTP/1.1\r\n"));
        QVERIFY(server.lastRequest.endsWith("\r\n\r\nrequest"));
    }

    // An answer over the limit is stopped as soon as it shows: by the length
    // it announces, or by what has come of one without a length; the next
    // request gets a connection of its own.
    void answerLimit_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("tooLarge");
        const QByteArray body(64, 'b');
        QTest::newRow("announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n") + body << qint64(1000000);
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n") + body + "\r\n"
                                 << qint64(-2);
        QTest::newRow("within") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n") + body.left(32) << qint64(0);
    }
    void answerLimit()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, tooLarge);
        RawHttpServer server;
        server.answers = {Answer{answer}, Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
        remoting::HttpClient client;
        const Outcome out = run(client, server.url(), "request", 48);
        if (tooLarge == 0) {
            QCOMPARE(out.status, 200);
            QCOMPARE(out.tooLarge, 0);
            return;
        }
        QCOMPARE(out.status, 0);
        QVERIFY(out.body.isEmpty());
        if (tooLarge > 0)
            QCOMPARE(out.tooLarge, tooLarge);
        else
            QVERIFY(out.tooLarge > 48);
        QCOMPARE(run(client, server.url()).status, 200);
        QCOMPARE(client.connectionsOpened(), 2);
    }

    // One connection for consecutive calls; cookies the server set go back.
    void keepAliveAndCookies()
    {
        RawHttpServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        server.answers = {Answer{"HTTP/1.1 200 OK\r\nSet-Cookie: SID=abc; Path=/\r\nContent-Length: 2\r\n\r\nok"}, Answer{ok}, Answer{ok}};
        remoting::HttpClient client;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(run(client, server.url()).status, 200);
        QCOMPARE(client.connectionsOpened(), 1);
        QVERIFY(server.lastRequest.contains("\r\nCookie: SID=abc\r\n"));
    }

    // The server closed the idle kept-alive connection: the next request
    // goes out again on a new one instead of failing.
    void staleConnectionIsReplaced()
    {
        RawHttpServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        server.answers = {Answer{ok}, Answer{ok}};
        remoting::HttpClient client;
        QCOMPARE(run(client, server.url()).status, 200);
        QTcpSocket *first = server.sockets.first();
        first->abort();
        const Outcome out = run(client, server.url());
        QCOMPARE(out.status, 200);
        QCOMPARE(client.connectionsOpened(), 2);
    }

    // The server read the request on a kept-alive connection and closed it
    // without an answer: it may have acted on it, so the request is not sent
    // again, on this connection or another.
    void noResendAfterTheRequestWent()
    {
        RawHttpServer server;
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        server.answers = {Answer{ok}, Answer{QByteArray(), true}, Answer{ok}};
        remoting::HttpClient client;
        QCOMPARE(run(client, server.url()).status, 200);
        const Outcome out = run(client, server.url(), "signed job");
        QCOMPARE(out.status, 0);
        QVERIFY(!out.error.isEmpty());
        QCOMPARE(server.requests, 2);
        // The next request is a new one and goes out on a new connection.
        QCOMPARE(run(client, server.url()).status, 200);
        QCOMPARE(server.requests, 3);
    }

    // A server that sets a thousand cookies per answer cannot grow the
    // requests: the Cookie header stays within 8 KB.
    void cookieFloodStaysBounded()
    {
        RawHttpServer server;
        for (int round = 0; round < 3; ++round) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
            for (int i = 0; i < 1000; ++i)
                head += "Set-Cookie: c" + QByteArray::number(round * 1000 + i) + "=vvvvvvvvvvvvvvvv; Path=/\r\n";
            server.answers.append(Answer{head + "\r\nok"});
        }
        server.answers.append(Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
        remoting::HttpClient client;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(run(client, server.url()).status, 200);
        const QByteArray head = server.lastRequest.left(server.lastRequest.indexOf("\r\n\r\n"));
        const qsizetype at = head.indexOf("\r\nCookie: ");
        QVERIFY(at > 0);  // cookies do go back
        const qsizetype end = head.indexOf("\r\n", at + 2);
        const qsizetype cookieLine = (end < 0 ? head.size() : end) - at - 2;
        QVERIFY2(cookieLine <= 8 * 1024, qPrintable(QString::number(cookieLine)));
        QVERIFY(head.size() < 10 * 1024);
    }

    // A server that sets fresh cookies on every answer, many small ones or
    // fewer large ones (each answer's within the jar's bounds): over a run
    // of answers the jar stays within its count and its bytes, dropping the
    // cookies set longest ago, while the session cookie the server sets
    // anew each time still goes back with its latest value, also after an
    // answer that sets none.
    void cookieJarStaysBounded_data()
    {
        QTest::addColumn<int>("perAnswer");
        QTest::addColumn<int>("valueBytes");
        QTest::newRow("many small") << 40 << 100;
        QTest::newRow("fewer large") << 20 << 3000;
    }
    void cookieJarStaysBounded()
    {
        QFETCH(int, perAnswer);
        QFETCH(int, valueBytes);
        constexpr int Answers = 12;
        RawHttpServer server;
        remoting::HttpClient client;
        int fresh = 0;
        for (int answer = 0; answer <= Answers; ++answer) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
            if (answer < Answers) {
                head += "Set-Cookie: SESSIONID=s" + QByteArray::number(answer) + "; Path=/\r\n";
                for (int i = 0; i < perAnswer; ++i, ++fresh)
                    head += "Set-Cookie: c" + QByteArray::number(fresh) + "=" + QByteArray(valueBytes, 'v') + "; Path=/\r\n";
            }
            server.answers.append(Answer{head + "\r\nok"});
            QCOMPARE(run(client, server.url()).status, 200);
            if (answer > 0) {
                const QByteArray latest = "SESSIONID=s" + QByteArray::number(answer - 1);
                QVERIFY2(server.lastRequest.contains("\r\nCookie: " + latest), server.lastRequest.left(120).constData());
            }

            const QList<QByteArray> jar = client.cookies();
            qsizetype bytes = 0;
            for (const QByteArray &line : jar)
                bytes += line.size();
            QVERIFY2(jar.size() <= remoting::HttpClient::MaxCookies, qPrintable(QString::number(jar.size())));
            QVERIFY2(bytes <= remoting::HttpClient::MaxCookieBytes, qPrintable(QString::number(bytes)));
            // The newest cookie is kept, and the session's.
            QVERIFY(std::any_of(jar.begin(), jar.end(), [&](const QByteArray &l) {
                return l.contains("\tc" + QByteArray::number(fresh - 1) + "\t");
            }));
            QVERIFY(std::any_of(jar.begin(), jar.end(), [](const QByteArray &l) { return l.contains("\tSESSIONID\t"); }));
        }
        // Far more were set than the jar holds.
        QVERIFY(fresh > 4 * remoting::HttpClient::MaxCookies);
    }

    // http_proxy from the environment: the request goes to the proxy, in
    // the absolute form a proxy takes.
    void proxyFromEnvironment()
    {
        RawHttpServer proxy;
        proxy.answers = {Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
        const QByteArray saved = qgetenv("http_proxy");
        const QByteArray savedNo = qgetenv("no_proxy");
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.server.serverPort()).toLatin1());
        qunsetenv("no_proxy");
        remoting::HttpClient client;
        const Outcome out = run(client, QUrl(QStringLiteral("http://backoffice.invalid:8400/amf")));
        saved.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", saved);
        if (!savedNo.isNull())
            qputenv("no_proxy", savedNo);
        QCOMPARE(out.status, 200);
        QVERIFY2(proxy.lastRequest.startsWith("POST http://backoffice.invalid:8400/amf HTTP/1.1\r\n"),
                 proxy.lastRequest.left(80).constData());
    }

    // No answer in time: the reply finishes with an error and its
    // connection is not used again.
    void timeOut()
    {
        RawHttpServer server;  // answers nothing
        remoting::HttpClient client;
        remoting::HttpReply *r = client.post(server.url(), "application/x-amf", "x", 200);
        QSignalSpy done(r, &remoting::HttpReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(r->status(), 0);
        QVERIFY(r->timedOut());
        QVERIFY(!r->errorString().isEmpty());
        delete r;
        server.answers = {Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
        QCOMPARE(run(client, server.url()).status, 200);
        QCOMPARE(client.connectionsOpened(), 2);
    }

    // More requests than connections: they wait their turn, and an aborted
    // one never finishes.
    void queuedAndAborted()
    {
        RawHttpServer server;
        for (int i = 0; i < 10; ++i)
            server.answers.append(Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
        remoting::HttpClient client;
        QList<remoting::HttpReply *> replies;
        for (int i = 0; i < remoting::HttpClient::MaxConnectionsPerHost + 2; ++i)
            replies.append(client.post(server.url(), "application/x-amf", "x", 5000));
        QSignalSpy abortedDone(replies.last(), &remoting::HttpReply::finished);
        replies.last()->abort();
        int finished = 0;
        for (remoting::HttpReply *r : replies)
            QObject::connect(r, &remoting::HttpReply::finished, r, [&finished] { ++finished; });
        QVERIFY(QTest::qWaitFor([&] { return finished == replies.size() - 1; }, 10000));
        QCOMPARE(abortedDone.size(), 0);
        QVERIFY(client.connectionsOpened() <= remoting::HttpClient::MaxConnectionsPerHost);
        for (remoting::HttpReply *r : replies)
            delete r;
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
