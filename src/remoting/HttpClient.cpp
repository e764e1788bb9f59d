#include "HttpClient.h"

#include <QSet>
#include <QSocketNotifier>

#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace remoting {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A Content-Length value as the answer gave it: plain decimal digits, or -1.
qint64 lengthValue(const char *text)
{
    const QByteArray v = QByteArray(text).trimmed();
    if (v.isEmpty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);  // refuses what overflows
    return ok ? n : -1;
}

// The jar as libcurl lists it, one cookie a line; `e` is a handle on it.
QList<QByteArray> cookieLines(CURL *e)
{
    QList<QByteArray> lines;
    curl_slist *list = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return lines;
    for (const curl_slist *l = list; l; l = l->next)
        lines.append(QByteArray(l->data));
    curl_slist_free_all(list);
    return lines;
}

} // namespace

// ---------------------------------------------------------------- transfer

// One request on the engine: the easy handle and what its callbacks need.
struct HttpReply::Transfer {
    HttpReply *reply = nullptr;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray payload;       // libcurl reads it in place until the transfer ends
    int attempts = 0;         // times the request was about to go out
    qint64 limit = -1;
    qint64 headBytes = 0;
    bool setsCookies = false;  // the answer handed the jar a cookie
    QString refusal;          // why one of our callbacks stopped the transfer
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() { curl_slist_free_all(headers); }

    // Whether the request has been written whole by now. libcurl counts the
    // body bytes it wrote; a second attempt means the first went out on a
    // connection that then failed, so the server may have it.
    bool sentWhole() const
    {
        if (attempts > 1)
            return true;
        if (attempts == 0)
            return false;
        curl_off_t uploaded = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        return uploaded >= curl_off_t(payload.size());
    }

    // Runs just before the request goes out on a connection. libcurl runs it
    // again only to send the request once more on a new connection, after
    // the one it reused failed once the request was written: the server may
    // have read it whole and acted on it, so it is not sent twice. A pooled
    // connection found closed before anything was written is replaced before
    // this runs, and costs nothing.
    static int onPrereq(void *userp, char *, char *, int, int)
    {
        auto *t = static_cast<Transfer *>(userp);
        if (t->attempts++ == 0)
            return CURL_PREREQFUNC_OK;
        t->refusal = QStringLiteral("The connection failed after the request was sent; it is not sent again");
        return CURL_PREREQFUNC_ABORT;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *userp)
    {
        auto *t = static_cast<Transfer *>(userp);
        const size_t length = size * count;
        t->headBytes += qint64(length);
        if (t->headBytes > HttpClient::MaxHeadBytes) {
            t->refusal = QStringLiteral("The answer's header is too large");
            return 0;
        }
        const QByteArray line = QByteArray::fromRawData(data, qsizetype(length)).trimmed();
        static constexpr char SetCookie[] = "set-cookie:";
        constexpr size_t SetCookieLength = sizeof(SetCookie) - 1;
        if (length > SetCookieLength && qstrnicmp(data, SetCookie, SetCookieLength) == 0)
            t->setsCookies = true;
        if (line.startsWith("HTTP/")) {
            // The status line: libcurl reads the code; the phrase is only told.
            const QList<QByteArray> parts = line.split(' ');
            t->reply->m_reason = parts.size() > 2 ? line.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray();
        } else if (line.isEmpty()) {
            long code = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200 && !t->checkLength())
                return 0;
        }
        return length;
    }

    // The head of the final answer is in: its length, if it gives one, must
    // be one plain number (two that disagree leave the end of the body to a
    // guess), and within the limit.
    bool checkLength()
    {
        curl_header *h = nullptr;
        if (curl_easy_header(easy, "Content-Length", 0, CURLH_HEADER, -1, &h) != CURLHE_OK)
            return true;
        const size_t amount = h->amount;
        qint64 announced = -1;
        for (size_t i = 0; i < amount; ++i) {
            if (curl_easy_header(easy, "Content-Length", i, CURLH_HEADER, -1, &h) != CURLHE_OK)
                break;
            const qint64 value = lengthValue(h->value);
            if (value < 0) {
                refusal = QStringLiteral("The answer's length is unreadable");
                return false;
            }
            if (announced >= 0 && value != announced) {
                refusal = QStringLiteral("The answer gives conflicting lengths");
                return false;
            }
            announced = value;
        }
        if (limit >= 0 && announced > limit) {
            reply->m_tooLarge = announced;
            refusal = QStringLiteral("The answer is too large");
            return false;
        }
        reply->m_body.reserve(qsizetype(announced));
        return true;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *userp)
    {
        auto *t = static_cast<Transfer *>(userp);
        QByteArray &body = t->reply->m_body;
        const qint64 length = qint64(size * count);
        const qint64 need = body.size() + length;
        if (t->limit >= 0 && need > t->limit) {
            t->reply->m_tooLarge = need;
            t->refusal = QStringLiteral("The answer is too large");
            return 0;
        }
        if (need > body.capacity()) {
            // Grow by doubling, but never past the limit: what an answer of
            // unknown length can cost stays near what it may be.
            qint64 room = std::max<qint64>(need, qint64(body.capacity()) * 2);
            if (t->limit >= 0)
                room = std::min(room, t->limit);
            body.reserve(qsizetype(room));
        }
        body.append(data, qsizetype(length));
        return size_t(length);
    }
};

// ---------------------------------------------------------------- engine

struct HttpClient::Engine {
    CURLM *multi = nullptr;
    CURLSH *share = nullptr;

    static int onSocket(CURL *, curl_socket_t fd, int what, void *clientp, void *socketp);
    static int onTimer(CURLM *, long timeoutMs, void *clientp);
    static int onClose(void *clientp, curl_socket_t fd);
};

// The notifiers of one socket libcurl asked us to watch.
struct HttpClient::SocketWatch {
    curl_socket_t fd;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;

    void want(HttpClient *client, bool in, bool out)
    {
        if (in && !read) {
            read = new QSocketNotifier(fd, QSocketNotifier::Read, client);
            const curl_socket_t s = fd;
            connect(read, &QSocketNotifier::activated, client, [client, s] { client->act(s, CURL_CSELECT_IN); });
        }
        if (out && !write) {
            write = new QSocketNotifier(fd, QSocketNotifier::Write, client);
            const curl_socket_t s = fd;
            connect(write, &QSocketNotifier::activated, client, [client, s] { client->act(s, CURL_CSELECT_OUT); });
        }
        if (read)
            read->setEnabled(in);
        if (write)
            write->setEnabled(out);
    }
    ~SocketWatch()
    {
        // A notifier may be the one whose signal is running further up.
        for (QSocketNotifier *n : {read, write}) {
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        }
    }
};

// libcurl stops watching a kept-alive socket between its transfers and
// watches it again for the next: the watch (and its notifiers) stays until
// the socket is closed, so a call on a warm connection builds none.
int HttpClient::Engine::onSocket(CURL *, curl_socket_t fd, int what, void *clientp, void *socketp)
{
    auto *client = static_cast<HttpClient *>(clientp);
    auto *watch = static_cast<SocketWatch *>(socketp);
    if (!watch)
        watch = client->watchFor(fd);
    if (what == CURL_POLL_REMOVE) {
        watch->want(client, false, false);
        return 0;
    }
    curl_multi_assign(client->m_engine->multi, fd, watch);
    watch->want(client, what & CURL_POLL_IN, what & CURL_POLL_OUT);
    return 0;
}

int HttpClient::Engine::onClose(void *clientp, curl_socket_t fd)
{
    auto *client = static_cast<HttpClient *>(clientp);
    for (qsizetype i = 0; i < client->m_watches.size(); ++i) {
        if (client->m_watches.at(i)->fd == fd) {
            delete client->m_watches.takeAt(i);
            break;
        }
    }
    return ::close(fd);
}

HttpClient::SocketWatch *HttpClient::watchFor(int fd)
{
    for (SocketWatch *w : std::as_const(m_watches))
        if (w->fd == fd)
            return w;
    m_watches.append(new SocketWatch{fd});
    return m_watches.constLast();
}

int HttpClient::Engine::onTimer(CURLM *, long timeoutMs, void *clientp)
{
    auto *client = static_cast<HttpClient *>(clientp);
    if (timeoutMs < 0)
        client->m_curlTimer.stop();
    else
        client->m_curlTimer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

// ---------------------------------------------------------------- reply

HttpReply::HttpReply(HttpClient *client) : QObject(client), m_client(client)
{
    m_timer.setSingleShot(true);
}

HttpReply::~HttpReply()
{
    if (m_client)
        m_client->release(this);
}

QByteArray HttpReply::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &[n, value] : m_headers)
        if (n == lower)
            return value;
    return QByteArray();
}

void HttpReply::abort()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    if (m_client)
        m_client->release(this);
}

// ---------------------------------------------------------------- client

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_engine(std::make_unique<Engine>())
{
    initCurlOnce();
    m_engine->multi = curl_multi_init();
    curl_multi_setopt(m_engine->multi, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
    curl_multi_setopt(m_engine->multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_engine->multi, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
    curl_multi_setopt(m_engine->multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_engine->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(MaxConnectionsPerHost));
    curl_multi_setopt(m_engine->multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
    m_engine->share = curl_share_init();
    curl_share_setopt(m_engine->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    m_jar = curl_easy_init();
    curl_easy_setopt(m_jar, CURLOPT_SHARE, m_engine->share);

    m_curlTimer.setSingleShot(true);
    connect(&m_curlTimer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    // A timer rather than a queued call: a posted event wakes the event loop
    // through a system call, and on a fast link every answer that arrives
    // while post() is still writing the request comes this way.
    m_collectSoon.setSingleShot(true);
    m_collectSoon.setInterval(0);
    connect(&m_collectSoon, &QTimer::timeout, this, &HttpClient::collectDone);
}

HttpClient::~HttpClient()
{
    for (HttpReply *r : findChildren<HttpReply *>(QString(), Qt::FindDirectChildrenOnly)) {
        release(r);
        r->m_client = nullptr;
    }
    for (CURL *e : std::as_const(m_idle))
        curl_easy_cleanup(e);
    curl_easy_cleanup(m_jar);
    curl_multi_cleanup(m_engine->multi);
    curl_share_cleanup(m_engine->share);
    qDeleteAll(m_watches);
}

// A handle of an ended transfer is used again: what is the same for every
// request is set once.
CURL *HttpClient::easyHandle()
{
    if (!m_idle.isEmpty())
        return m_idle.takeLast();
    CURL *e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &HttpReply::Transfer::onPrereq);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpReply::Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpReply::Transfer::onBody);
    // The cookie engine on, reading no file; the jar is shared by this
    // client's requests and dies with it.
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_SHARE, m_engine->share);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Engine::onClose);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    return e;
}

HttpReply *HttpClient::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs,
                            qint64 answerLimit)
{
    auto *r = new HttpReply(this);
    auto t = std::make_unique<HttpReply::Transfer>();
    t->reply = r;
    t->payload = body;
    t->limit = answerLimit;
    t->headers = curl_slist_append(t->headers, ("Content-Type: " + contentType).constData());
    // The body goes at once; waiting for a "100 Continue" only costs time.
    t->headers = curl_slist_append(t->headers, "Expect:");

    CURL *e = t->easy = easyHandle();
    // A channel posts every call to one endpoint: its text is made once.
    if (url != m_lastUrl) {
        m_lastUrl = url;
        m_lastUrlText = url.toEncoded();
    }
    curl_easy_setopt(e, CURLOPT_URL, m_lastUrlText.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    // The body from memory: libcurl sends a small one in the same write as
    // the head, so the server reads the request at once. Being able to send
    // it again is no risk: onPrereq refuses any second attempt.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->payload.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->payload.constData());
    curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_PRIVATE, r);
    // The request's own timer is the deadline; libcurl's connect limit must
    // not be the shorter one.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(timeoutMs, 1)));
    r->m_transfer = std::move(t);

    connect(&r->m_timer, &QTimer::timeout, this, [this, r] { timedOut(r); });
    r->m_timer.start(timeoutMs);
    curl_multi_add_handle(m_engine->multi, e);
    ++m_transfers;
    // Started here rather than on the next turn of the event loop: on a warm
    // connection the request is written before post() returns. A transfer
    // that ended at once (a refused address) is reported from the event loop,
    // after the caller has connected to the reply.
    int running = 0;
    curl_multi_socket_action(m_engine->multi, CURL_SOCKET_TIMEOUT, 0, &running);
    if (running < m_transfers && !m_collectSoon.isActive())
        m_collectSoon.start();
    return r;
}

void HttpClient::act(int fd, int events)
{
    int running = 0;
    curl_multi_socket_action(m_engine->multi, fd, events, &running);
    collectDone();
}

void HttpClient::collectDone()
{
    QList<QPointer<HttpReply>> done;
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(m_engine->multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        CURL *e = m->easy_handle;
        const CURLcode code = m->data.result;  // m dies with the handle
        HttpReply *r = nullptr;
        curl_easy_getinfo(e, CURLINFO_PRIVATE, reinterpret_cast<char **>(&r));
        HttpReply::Transfer *t = r->m_transfer.get();
        r->m_requestSent = code == CURLE_OK || t->sentWhole();
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            r->m_status = int(status);
            r->m_headers.clear();
            for (curl_header *h = nullptr; (h = curl_easy_nextheader(e, CURLH_HEADER, -1, h));)
                r->m_headers.append({QByteArray(h->name).toLower(), QByteArray(h->value)});
        } else {
            r->m_status = 0;
            r->m_body.clear();
            if (!t->refusal.isEmpty())
                r->m_error = t->refusal;
            else if (t->error[0])
                r->m_error = QString::fromUtf8(t->error);
            else
                r->m_error = QString::fromUtf8(curl_easy_strerror(code));
        }
        release(r, true);
        done.append(r);
    }
    // Last: a receiver may end this client.
    QPointer<HttpClient> alive(this);
    for (const QPointer<HttpReply> &r : done) {
        if (!alive)
            return;
        if (!r || r->m_finished)
            continue;
        r->m_finished = true;
        r->m_timer.stop();
        emit r->finished();
    }
}

void HttpClient::release(HttpReply *r, bool ended)
{
    if (!r->m_transfer)
        return;
    CURL *e = r->m_transfer->easy;
    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    m_opened += int(connects);
    // A transfer taken off before its end closes its connection: what is
    // still on the way can reach nobody.
    curl_multi_remove_handle(m_engine->multi, e);
    --m_transfers;
    // The jar is looked at only after an answer that set a cookie, so calls
    // that set none cost nothing here.
    if (r->m_transfer->setsCookies)
        boundCookies();
    if (ended && m_idle.size() < MaxConnectionsPerHost) {
        // Nothing of the reply's may be left for libcurl to reach.
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
        m_idle.append(e);
    } else
        curl_easy_cleanup(e);
    r->m_transfer.reset();
}

QList<QByteArray> HttpClient::cookies() const
{
    return cookieLines(m_jar);
}

// Ages are kept by the line: a cookie set again with a new value or expiry
// is a new line, and so counts as set now.
void HttpClient::boundCookies()
{
    const QList<QByteArray> now = cookieLines(m_jar);
    const QSet<QByteArray> present(now.begin(), now.end());
    const QSet<QByteArray> known(m_cookieAges.begin(), m_cookieAges.end());
    QList<QByteArray> ages;
    ages.reserve(now.size());
    qsizetype bytes = 0;
    for (const QByteArray &line : std::as_const(m_cookieAges)) {
        if (present.contains(line)) {
            ages.append(line);
            bytes += line.size();
        }
    }
    for (const QByteArray &line : now) {
        if (!known.contains(line)) {
            ages.append(line);
            bytes += line.size();
        }
    }
    qsizetype drop = 0;
    while (ages.size() - drop > MaxCookies || bytes > MaxCookieBytes)
        bytes -= ages.at(drop++).size();
    if (drop > 0) {
        ages.remove(0, drop);
        // libcurl removes no single cookie: the jar is emptied and the ones
        // kept are put back, in the form it listed them in.
        curl_easy_setopt(m_jar, CURLOPT_COOKIELIST, "ALL");
        for (const QByteArray &line : std::as_const(ages))
            curl_easy_setopt(m_jar, CURLOPT_COOKIELIST, line.constData());
    }
    m_cookieAges = std::move(ages);
}

void HttpClient::timedOut(HttpReply *r)
{
    if (r->m_finished)
        return;
    if (r->m_transfer)
        r->m_requestSent = r->m_transfer->sentWhole();
    release(r);
    r->m_status = 0;
    r->m_body.clear();
    r->m_timedOut = true;
    r->m_error = QStringLiteral("The answer did not come in time");
    r->m_finished = true;
    emit r->finished();
}

} // namespace remoting
