#pragma once
// The HTTP client of the AMF channel: POST only, on libcurl's multi interface
// driven by the calling thread's event loop (socket notifiers and one timer),
// so the socket is read on the thread that made the call with no hand-over.
//
// What it keeps of a browser's manners: kept-alive connections (up to six per
// host), cookies (libcurl's engine, shared by the client's requests; the
// engine itself bounds the Cookie header it sends to 8 KB and takes at most
// 50 cookies from one answer, and this client bounds the jar it keeps, see
// MaxCookies), redirects never followed, http and https with the peer
// verified, and the proxy of the environment (http_proxy, https_proxy,
// no_proxy).
//
//     HttpReply *r = client.post(url, "application/x-amf", body, 300000);
//     connect(r, &HttpReply::finished, ctx, [r] { r->deleteLater(); ... r->status() ... });
//
// A reply emits finished() exactly once, unless it is aborted first; it is
// the caller's to delete. A request that gets no whole answer within its
// time-out, or whose connection fails, finishes with status() 0 and
// errorString() set; aborting or timing out ends its transfer and closes the
// connection it held.
//
// A request is never sent twice. A kept-alive connection found closed before
// the request goes out is replaced, as libcurl checks every pooled connection
// before it uses it; once the request has been written, a failed connection
// ends it, because the server may have read it whole.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

typedef void CURL;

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
    // A header of the answer by its name (any case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    QByteArray body() const { return m_body; }
    QString errorString() const { return m_error; }
    // The time-out passed before a whole answer came.
    bool timedOut() const { return m_timedOut; }
    // When the answer was over the request's answer limit: the bytes it
    // announced or had sent when it was stopped; 0 otherwise.
    qint64 tooLargeBytes() const { return m_tooLarge; }
    // The request was written whole (or libcurl was about to write it a
    // second time): the server may have read it and acted on it, whatever
    // happened after. False when it failed before that (resolving,
    // connecting, TLS, cut off while being written).
    bool requestSent() const { return m_requestSent; }

    // Ends the request without finished(): its connection is closed, so an
    // answer still on the way can reach nobody.
    void abort();

signals:
    void finished();

private:
    friend class HttpClient;
    struct Transfer;
    // A child of the client, so replies nobody deleted go with it.
    explicit HttpReply(HttpClient *client);

    QPointer<HttpClient> m_client;
    std::unique_ptr<Transfer> m_transfer;  // while the request is under way
    QTimer m_timer;
    bool m_finished = false;
    bool m_timedOut = false;
    bool m_requestSent = false;
    int m_status = 0;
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
    // An answer head larger than this is not one this client will read.
    static constexpr qint64 MaxHeadBytes = 64 * 1024;
    // The cookie jar, for the client's whole life, holds at most this many
    // cookies and this many bytes of them (as libcurl lists them); the ones
    // set longest ago go first. A server or proxy that sets fresh cookies
    // on every answer would otherwise grow it with every call.
    static constexpr int MaxCookies = 50;
    static constexpr qsizetype MaxCookieBytes = 64 * 1024;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Posts `body` to `url` (http or https); the reply finishes by itself
    // after `timeoutMs` at the latest. An answer body over `answerLimit`
    // bytes (by its announced length or by what has come) is not read: the
    // reply finishes at once with status 0 and tooLargeBytes() set.
    HttpReply *post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs,
                    qint64 answerLimit = -1);

    // Connections opened so far, for tests of keep-alive.
    int connectionsOpened() const { return m_opened; }
    // The jar as libcurl holds it now, one cookie a line in the Netscape
    // form, for tests of its bound.
    QList<QByteArray> cookies() const;

private:
    friend class HttpReply;
    struct Engine;
    struct SocketWatch;

    SocketWatch *watchFor(int fd);
    void act(int fd, int events);
    void collectDone();
    CURL *easyHandle();
    // Takes the transfer off the engine; the reply keeps what it read. The
    // handle of a transfer that `ended` is kept for the next request.
    void release(HttpReply *r, bool ended = false);
    void timedOut(HttpReply *r);
    // Brings the jar back within its bounds after an answer set cookies.
    void boundCookies();

    std::unique_ptr<Engine> m_engine;
    QTimer m_curlTimer;
    QTimer m_collectSoon;  // reports transfers that ended inside post()
    QList<SocketWatch *> m_watches;
    int m_opened = 0;
    int m_transfers = 0;  // on the engine now
    QList<CURL *> m_idle;
    QUrl m_lastUrl;
    QByteArray m_lastUrlText;
    // A handle that only reads and rewrites the jar. Not one that made a
    // request: libcurl takes no more cookies through a handle whose last
    // answer set its most.
    CURL *m_jar = nullptr;
    // The jar's cookies as last listed, set longest ago first.
    QList<QByteArray> m_cookieAges;
};

} // namespace remoting
