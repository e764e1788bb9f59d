#include "HttpClient.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace remoting {

namespace {
// An answer head larger than this is not one this client will read.
constexpr qsizetype MaxHeadBytes = 64 * 1024;
} // namespace

struct HttpClient::Connection {
    QString key;
    QTcpSocket *socket = nullptr;
    HttpReply *reply = nullptr;  // the request under way, if any
    bool connected = false;
    bool reused = false;         // has carried a whole answer before
    bool keepAlive = true;

    // The answer being read.
    QByteArray in;
    bool headDone = false;
    qsizetype bodyAt = 0;        // where the body starts in `in`
    qint64 length = -1;          // Content-Length; -1: none given
    bool chunked = false;
    qsizetype chunkAt = 0;       // next chunk header in `in`

    void resetAnswer()
    {
        in.clear();
        headDone = false;
        bodyAt = 0;
        length = -1;
        chunked = false;
        chunkAt = 0;
    }
};

// ---------------------------------------------------------------- reply

HttpReply::HttpReply(HttpClient *client) : QObject(client), m_client(client) {}

HttpReply::~HttpReply()
{
    if (!m_finished && m_client)
        m_client->abortReply(this);
}

QByteArray HttpReply::header(const QByteArray &lowerCaseName) const
{
    for (const auto &[name, value] : m_headers)
        if (name == lowerCaseName)
            return value;
    return QByteArray();
}

void HttpReply::abort()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_timer)
        m_timer->stop();
    if (m_client)
        m_client->abortReply(this);
}

// ---------------------------------------------------------------- client

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_cookies(new QNetworkCookieJar(this)) {}

HttpClient::~HttpClient()
{
    for (auto &queue : m_queued)
        for (HttpReply *r : queue)
            r->m_client = nullptr;
    for (Connection *c : std::as_const(m_connections)) {
        if (c->reply)
            c->reply->m_client = nullptr;
        // The socket may be inside one of its own signals further up the stack.
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
        delete c;
    }
}

QString HttpClient::hostKey(const QUrl &url)
{
    return url.scheme() + QLatin1Char('/') + url.host() + QLatin1Char(':')
        + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

HttpReply *HttpClient::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs,
                            qint64 answerLimit)
{
    auto *r = new HttpReply(this);
    r->m_url = url;
    r->m_answerLimit = answerLimit;
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    // Everything but the cookies, which are taken when the request goes out.
    r->m_head = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n";
    r->m_payload = body;
    r->m_timer = new QTimer(r);
    r->m_timer->setSingleShot(true);
    connect(r->m_timer, &QTimer::timeout, this, [this, r] { timedOut(r); });
    r->m_timer->start(timeoutMs);
    m_queued[hostKey(url)].append(r);
    dispatch(hostKey(url));
    return r;
}

void HttpClient::dispatch(const QString &key)
{
    auto it = m_queued.find(key);
    if (it == m_queued.end())
        return;
    while (!it->isEmpty()) {
        Connection *idle = nullptr;
        int open = 0;
        for (Connection *c : std::as_const(m_connections)) {
            if (c->key != key)
                continue;
            ++open;
            if (!c->reply && !idle)
                idle = c;
        }
        if (!idle) {
            if (open >= MaxConnectionsPerHost)
                return;
            const QUrl url = it->first()->m_url;
            idle = new Connection;
            idle->key = key;
            const bool tls = url.scheme() == QLatin1String("https");
            idle->socket = tls ? new QSslSocket : new QTcpSocket;
            Connection *c = idle;
            auto ready = [this, c] {
                c->connected = true;
                c->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                if (c->reply)
                    c->socket->write(c->reply->m_wire);
            };
            // Over TLS the request waits for the encrypted channel, not the TCP one.
            if (tls)
                connect(static_cast<QSslSocket *>(c->socket), &QSslSocket::encrypted, this, ready);
            else
                connect(c->socket, &QTcpSocket::connected, this, ready);
            connect(c->socket, &QTcpSocket::readyRead, this, [this, c] { readAnswer(c); });
            connect(c->socket, &QTcpSocket::disconnected, this, [this, c] {
                connectionFailed(c, QStringLiteral("Connection closed"));
            });
            connect(c->socket, &QAbstractSocket::errorOccurred, this, [this, c] {
                connectionFailed(c, c->socket->errorString());
            });
            m_connections.append(c);
            ++m_opened;
            if (tls)
                static_cast<QSslSocket *>(c->socket)->connectToHostEncrypted(url.host(), quint16(url.port(443)));
            else
                c->socket->connectToHost(url.host(), quint16(url.port(80)));
        }
        start(idle, it->takeFirst());
        it = m_queued.find(key);  // start() may have changed the table
        if (it == m_queued.end())
            return;
    }
    m_queued.erase(it);
}

void HttpClient::start(Connection *c, HttpReply *r)
{
    c->reply = r;
    c->resetAnswer();
    r->m_body.clear();
    // The request line and headers were made once; the cookies are the
    // jar's as of now, so a session cookie of an earlier answer goes along.
    const QList<QNetworkCookie> cookies = m_cookies->cookiesForUrl(r->m_url);
    QByteArray &wire = r->m_wire;
    wire.clear();
    wire.reserve(r->m_head.size() + r->m_payload.size() + 128);
    wire += r->m_head;
    if (!cookies.isEmpty()) {
        QByteArray line = "Cookie: ";
        for (int i = 0; i < cookies.size(); ++i) {
            if (i)
                line += "; ";
            line += cookies.at(i).toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        wire += line + "\r\n";
    }
    wire += "\r\n";
    wire += r->m_payload;
    if (c->connected)
        c->socket->write(wire);
}

void HttpClient::readAnswer(Connection *c)
{
    c->in += c->socket->readAll();
    HttpReply *r = c->reply;
    if (!r) {
        // Nothing was asked: a server that talks out of turn is not trusted further.
        drop(c);
        return;
    }
    for (;;) {
        if (!c->headDone) {
            const qsizetype end = c->in.indexOf("\r\n\r\n");
            if (end < 0) {
                if (c->in.size() > MaxHeadBytes)
                    endOn(c, r, QStringLiteral("The answer's header is too large"));
                return;
            }
            const QList<QByteArray> lines = c->in.left(end).split('\n');
            const QByteArray statusLine = lines.first().trimmed();
            const QList<QByteArray> parts = statusLine.split(' ');
            bool ok = false;
            const int status = parts.size() >= 2 && parts.at(0).startsWith("HTTP/") ? parts.at(1).toInt(&ok) : 0;
            if (!ok || status < 100 || status > 999) {
                endOn(c, r, QStringLiteral("The answer is not HTTP"));
                return;
            }
            if (status < 200) {  // an interim answer: the real one follows
                c->in.remove(0, end + 4);
                continue;
            }
            r->m_status = status;
            r->m_reason = statusLine.mid(statusLine.indexOf(' ', statusLine.indexOf(' ') + 1) + 1);
            if (parts.size() < 3)
                r->m_reason.clear();
            r->m_headers.clear();
            QByteArray connection;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
                const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
                r->m_headers.append({name, value});
                if (name == "content-length") {
                    bool lengthOk = false;
                    c->length = value.toLongLong(&lengthOk);
                    if (!lengthOk || c->length < 0) {
                        endOn(c, r, QStringLiteral("The answer's length is unreadable"));
                        return;
                    }
                } else if (name == "transfer-encoding") {
                    c->chunked = value.toLower().contains("chunked");
                } else if (name == "connection") {
                    connection = value.toLower();
                } else if (name == "set-cookie") {
                    m_cookies->setCookiesFromUrl(QNetworkCookie::parseCookies(value), r->m_url);
                }
            }
            c->keepAlive = statusLine.startsWith("HTTP/1.0") ? connection.contains("keep-alive")
                                                              : !connection.contains("close");
            if (status == 204 || status == 304)
                c->length = 0;
            if (overLimit(c, r, c->length))
                return;
            c->headDone = true;
            c->bodyAt = end + 4;
            c->chunkAt = c->bodyAt;
        }
        break;
    }

    if (overLimit(c, r, c->in.size() - c->bodyAt))
        return;
    bool complete = false;
    if (c->chunked) {
        for (;;) {
            const qsizetype eol = c->in.indexOf("\r\n", c->chunkAt);
            if (eol < 0)
                return;
            bool ok = false;
            const qint64 size = c->in.mid(c->chunkAt, eol - c->chunkAt).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                endOn(c, r, QStringLiteral("The answer's chunks are unreadable"));
                return;
            }
            if (size == 0) {
                // Trailers end with an empty line.
                if (c->in.indexOf("\r\n\r\n", eol) < 0)
                    return;
                complete = true;
                break;
            }
            if (c->in.size() < eol + 2 + size + 2)
                return;
            r->m_body += c->in.mid(eol + 2, size);
            c->chunkAt = eol + 2 + size + 2;
        }
    } else if (c->length >= 0) {
        if (c->in.size() - c->bodyAt < c->length)
            return;
        r->m_body = c->in.mid(c->bodyAt, c->length);
        complete = true;
    } else {
        return;  // the body ends when the connection does
    }
    if (!complete)
        return;

    c->reply = nullptr;
    c->reused = true;
    const QString key = c->key;
    if (c->keepAlive)
        c->resetAnswer();
    else
        drop(c);
    dispatch(key);
    finish(r);  // last: the receiver may end this client
}

void HttpClient::connectionFailed(Connection *c, const QString &why)
{
    HttpReply *r = c->reply;
    if (!r) {
        drop(c);
        return;
    }
    if (c->headDone && !c->chunked && c->length < 0) {
        // A body without a length ends with the connection.
        r->m_body = c->in.mid(c->bodyAt);
        endOn(c, r);
        return;
    }
    if (c->reused && c->in.isEmpty() && !r->m_retried) {
        // The server had closed a kept-alive connection before reading the
        // request: it never saw it, so it goes out once more on a new one.
        const QString key = c->key;
        c->reply = nullptr;
        drop(c);
        r->m_retried = true;
        m_queued[key].prepend(r);
        dispatch(key);
        return;
    }
    endOn(c, r, why);
}

// Stops an answer over its reply's limit: the connection goes (the rest of
// the answer is never read) and the reply finishes as too large.
bool HttpClient::overLimit(Connection *c, HttpReply *r, qint64 bytes)
{
    if (r->m_answerLimit < 0 || bytes <= r->m_answerLimit)
        return false;
    r->m_tooLarge = bytes;
    endOn(c, r, QStringLiteral("The answer is too large"));
    return true;
}

void HttpClient::drop(Connection *c)
{
    if (!m_connections.removeOne(c))
        return;
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    delete c;
}

void HttpClient::endOn(Connection *c, HttpReply *r, const QString &why)
{
    if (!why.isNull()) {
        r->m_status = 0;
        r->m_error = why;
    }
    c->reply = nullptr;
    const QString key = c->key;
    drop(c);
    dispatch(key);
    finish(r);  // last: the receiver may end this client
}

void HttpClient::finish(HttpReply *r)
{
    if (r->m_finished)
        return;
    r->m_finished = true;
    r->m_timer->stop();
    emit r->finished();
}

void HttpClient::abortReply(HttpReply *r)
{
    for (auto it = m_queued.begin(); it != m_queued.end(); ++it) {
        if (it->removeOne(r))
            return;
    }
    for (Connection *c : std::as_const(m_connections)) {
        if (c->reply == r) {
            c->reply = nullptr;
            const QString key = c->key;
            drop(c);
            dispatch(key);
            return;
        }
    }
}

void HttpClient::timedOut(HttpReply *r)
{
    if (r->m_finished)
        return;
    abortReply(r);
    r->m_status = 0;
    r->m_error = QStringLiteral("The answer did not come in time");
    finish(r);
}

} // namespace remoting
