#pragma once
// The HTTP/1.1 client of the AMF channel: POST only, kept-alive connections
// (up to six per host, as browsers use), a cookie jar, redirects never
// followed, on the calling thread's event loop.
//
// It exists for speed. A network access manager hands every request to a
// thread of its own and every answer back, several wake-ups per call; on
// loopback that cost a call many times what the exchange itself takes. Here
// the socket is read on the thread that made the call: the request bytes go
// out in one write, the answer is parsed as it arrives and handed over once.
//
//     HttpReply *r = client.post(url, "application/x-amf", body, 300000);
//     connect(r, &HttpReply::finished, ctx, [r] { r->deleteLater(); ... r->status() ... });
//
// A reply emits finished() exactly once, unless it is aborted first; it is
// the caller's to delete. A request that gets no whole answer within its
// time-out, or whose connection fails, finishes with status() 0 and
// errorString() set. A kept-alive connection that turns out to be closed
// before any byte of the answer came is tried once more on a new one.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkCookieJar;
class QTcpSocket;
class QTimer;

namespace remoting {

class HttpClient;

class HttpReply : public QObject {
    Q_OBJECT
public:
    ~HttpReply() override;

    bool isFinished() const { return m_finished; }
    // The HTTP status; 0 when no whole answer came (see errorString()).
    int status() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    // A header of the answer by its name in lower case; empty when absent.
    QByteArray header(const QByteArray &lowerCaseName) const;
    QByteArray body() const { return m_body; }
    QString errorString() const { return m_error; }
    // When the answer was over the request's answer limit: the bytes it
    // announced or had sent when it was stopped; 0 otherwise.
    qint64 tooLargeBytes() const { return m_tooLarge; }

    // Ends the request without finished(): its connection is dropped, so an
    // answer still on the way can reach nobody.
    void abort();

signals:
    void finished();

private:
    friend class HttpClient;
    // A child of the client, so replies nobody deleted go with it.
    explicit HttpReply(HttpClient *client);

    QPointer<HttpClient> m_client;
    QUrl m_url;
    QByteArray m_head;      // request line and headers, cookies aside
    QByteArray m_payload;   // the request body
    QByteArray m_wire;      // the whole request as written
    QTimer *m_timer = nullptr;
    bool m_finished = false;
    bool m_retried = false;
    int m_status = 0;
    qint64 m_answerLimit = -1;
    qint64 m_tooLarge = 0;
    QByteArray m_reason;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    QString m_error;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnectionsPerHost = 6;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Posts `body` to `url` (http or https); the reply finishes by itself
    // after `timeoutMs` at the latest. An answer body over `answerLimit`
    // bytes (by its announced length or by what has come) is not read: the
    // reply finishes at once with status 0 and tooLargeBytes() set.
    HttpReply *post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs,
                    qint64 answerLimit = -1);

    QNetworkCookieJar *cookieJar() const { return m_cookies; }
    // Connections opened so far, for tests of keep-alive.
    int connectionsOpened() const { return m_opened; }

private:
    friend class HttpReply;
    struct Connection;

    static QString hostKey(const QUrl &url);
    void dispatch(const QString &key);
    void start(Connection *c, HttpReply *r);
    void readAnswer(Connection *c);
    void connectionFailed(Connection *c, const QString &why);
    void drop(Connection *c);
    // Ends r on c: the connection goes, the next request waiting for one
    // may start, and r finishes (with `why` as its error when given).
    void endOn(Connection *c, HttpReply *r, const QString &why = QString());
    void finish(HttpReply *r);
    void abortReply(HttpReply *r);
    void timedOut(HttpReply *r);
    bool overLimit(Connection *c, HttpReply *r, qint64 bytes);

    QNetworkCookieJar *m_cookies;
    QHash<QString, QList<HttpReply *>> m_queued;
    QList<Connection *> m_connections;
    int m_opened = 0;
};

} // namespace remoting
