#include "ConnectionGate.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>

#include <linux/sockios.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own (its header is not always installed).
extern "C" void __sanitizer_purge_allocator();
#endif
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace backoffice {

// One per connection, a child of its socket. Its readyRead slot is connected
// before the HTTP layer's, so it sees each new run of bytes first; a second
// slot, connected after the HTTP layer's (see followReader()), notes what
// the HTTP layer left unread, all of which the gate has seen. The HTTP layer
// reads a request at a time and signals what is left again once it has
// answered, so what is in the socket when the gate is signalled may be
// partly, or wholly, bytes it has counted already.
class ConnectionGate : public QObject {
public:
    ConnectionGate(QTcpSocket *socket, GatedTcpServer *server)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server)
    {
        if (m_server) {
            ++m_server->m_open;
            m_server->m_gates.append(this);
        }
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGate::bytesArrived);
        // The client took some of its answers: progress, for the idle clock
        // and for whether the connection has stalled; read down far enough,
        // the connection is read again.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_phase == Phase::Refused && m_socket->bytesToWrite() == 0)
                endSending();
            m_lastWrite.start();
            if (m_working == 0 && m_phase != Phase::Refused)
                armIdle();
            readAgainIfReadDown();
        });
        m_lastWrite.start();
        m_readDown.setInterval(ReadDownPollMs);
        connect(&m_readDown, &QTimer::timeout, this, [this] {
            // The system's queue shrank: the client took some.
            if (const qint64 queued = unwritten(); queued < m_queued) {
                m_queued = queued;
                m_lastWrite.start();
                if (m_working == 0 && m_phase != Phase::Refused)
                    armIdle();
            }
            readAgainIfReadDown();
        });
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_server)
                ++m_server->m_idleClosed;
            m_socket->abort();
        });
        armIdle();
        m_arrival.setSingleShot(true);
        connect(&m_arrival, &QTimer::timeout, this, [this] {
            if (m_phase != Phase::Header && m_phase != Phase::Body)
                return;
            // A timer may fire a little early: only a time really past ends
            // the request.
            if (m_phaseClock.elapsed() < m_dueMs)
                return armArrival();
            late();
        });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &ConnectionGate::late);
        // The first request's time counts from the connection's opening: a
        // client that connects sends its request straight away.
        startRequest();
    }
    ~ConnectionGate() override
    {
        releaseBody();
        leave();
    }

    // Connected once the HTTP layer has connected its own slot.
    void followReader()
    {
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            if (m_phase == Phase::Refused)
                return;
            letGoOfWhatWasRead();
            m_seenUnread = m_socket->bytesAvailable();
        });
    }

    // The server takes up the next request the gate has read whole: true
    // when its client asked for the connection to close after the answer.
    bool answering()
    {
        ++m_working;
        m_idle.stop();
        if (m_closeAfter.empty())
            return false;
        const bool close = m_closeAfter.front();
        m_closeAfter.pop_front();
        return close;
    }

    // An answer the server took up is written (or the request put aside
    // unread): the idle clock counts again, from now and from each time
    // the client takes some of what waits for it, so a client that never
    // reads its answers is closed at the idle limit. While more than the
    // bound waits to be written, nothing more is read of the connection:
    // a client that sends requests and reads none of the answers cannot
    // make the stand-in hold more than the bound and the answers to the
    // requests it had already read.
    void answered(bool takenUp)
    {
        if (takenUp && m_working > 0)
            --m_working;
        m_lastWrite.start();
        if (m_working == 0) {
            fellIdle();
            if (m_phase != Phase::Refused)
                armIdle();
        }
        const qint64 most = limits().unwrittenBytes;
        if (most > 0 && !m_unread && m_phase != Phase::Refused && (m_queued = unwritten()) > most) {
            m_unread = true;
            // The socket reads no further while its buffer holds a byte.
            m_socket->setReadBufferSize(1);
            // What the system holds drains without a word from the socket.
            m_readDown.start();
        }
    }

    // Not read while its answers wait unwritten.
    bool readingPaused() const { return m_unread; }

    // Answers waiting to be written: in the socket, and in the system's
    // queue, where a client that reads nothing leaves them as well.
    qint64 unwritten() const
    {
        int queued = 0;
        const int fd = int(m_socket->socketDescriptor());
        if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0)
            queued = 0;
        return m_socket->bytesToWrite() + queued;
    }

    // Between requests: the last one answered, nothing of the next arrived.
    bool waitingBetweenRequests() const
    {
        return m_phase == Phase::Complete && m_working == 0 && m_socket->bytesToWrite() == 0;
    }

    // In a body that has not all arrived, and being read.
    bool inBody() const { return m_phase == Phase::Body && !m_left && !m_unread; }

    // How far behind the connection is, in milliseconds, when its body has
    // sent nothing for a while, or has come slower than the minimum rate
    // by more than that while, or its answers have waited that long with
    // none of them taken; -1 otherwise. An upload that keeps up with the
    // minimum rate is never behind.
    qint64 behindMs(bool bodiesOnly) const
    {
        if (m_left || m_phase == Phase::Refused)
            return -1;
        qint64 behind = -1;
        // Bytes waiting unread are the stand-in's delay, not the client's.
        if (m_phase == Phase::Body && !m_unread && !bytesWaiting() && m_socket->bytesAvailable() <= m_seenUnread) {
            behind = std::max(behind, m_lastArrival.elapsed());
            if (const int rate = limits().minBytesPerSecond; rate > 0)
                behind = std::max(behind, m_phaseClock.elapsed() - (m_bodyLength - m_bodyLeft) * 1000 / rate);
        }
        if (!bodiesOnly && (m_socket->bytesToWrite() > 0 || m_unread))
            behind = std::max(behind, m_lastWrite.elapsed());
        return behind >= GatedTcpServer::StallMs ? behind : -1;
    }
    // Smaller for a connection that fell idle earlier.
    quint64 idleSince() const { return m_idleSince; }

    // In a head that has not all arrived, with no request of its own being
    // answered: a connection opened and silent, or one sending its head.
    bool inUnfinishedHead() const { return m_phase == Phase::Header && m_working == 0 && !m_left; }
    // Bytes arrived of that head, and an order of when it began (smaller:
    // earlier).
    qint64 headBytes() const { return m_headBytes; }
    // Bytes have arrived that the socket has not read yet.
    bool bytesWaiting() const
    {
        int waiting = 0;
        const int fd = int(m_socket->socketDescriptor());
        return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }
    quint64 headSince() const { return m_headSince; }

    // Refused, and lingering only so that its client hears why.
    bool refusedLingering() const { return m_phase == Phase::Refused && !m_left; }
    // Ends that lingering so that a new connection can have its place, or
    // a body under way the budget's room its refused body still holds.
    void endLingering()
    {
        leave();
        releaseBody();
        m_socket->abort();
    }
    // What arrived of a body refused is still held (see sendAndClose()).
    qint64 charged() const { return m_charged; }

    // Closed so that a new connection can have its place, which is free at
    // once, its descriptor and memory with it: clients that come back the
    // moment they are closed would otherwise keep the stand-in holding the
    // connections it gave up, one more each time. The client, between
    // requests, opens another when it needs one; one in its head hears why,
    // and is closed without lingering for what it still sends: it has sent
    // the least of any head, and a lingering connection holds a descriptor
    // outside every place; one in its body hears why likewise. A client
    // whose answers wait unwritten hears nothing more: what waits is
    // dropped with the connection.
    void giveWay()
    {
        if (m_server)
            ++m_server->m_gaveWay;
        leave();
        m_idle.stop();
        if (m_socket->bytesToWrite() > 0)
            return m_socket->abort();
        if ((m_phase == Phase::Header || m_phase == Phase::Body) && m_working == 0)
            return sendAndClose(503, "Service Unavailable", "Too many connections", Linger::No);
        m_socket->disconnectFromHost();
    }

private:
    enum class Phase { Header, Body, Complete, Refused };

    GateLimits limits() const { return m_server ? m_server->limits : GateLimits{}; }

    void leave()
    {
        if (m_left)
            return;
        m_left = true;
        if (m_server) {
            --m_server->m_open;
            m_server->m_gates.removeOne(this);
        }
    }

    void armIdle()
    {
        if (const int ms = limits().idleTimeoutMs; ms > 0)
            m_idle.start(ms);
    }

    // A new request: its head's time counts from now, and so does the
    // fixed deadline of the whole request, if there is one.
    void startRequest()
    {
        m_phase = Phase::Header;
        m_headBytes = 0;
        if (m_server)
            m_headSince = ++m_server->m_headTicks;
        const GateLimits l = limits();
        startPhase(l.headTimeoutMs, l.headTimeoutMaxMs);
        if (l.requestDeadlineMs > 0)
            m_deadline.start(l.requestDeadlineMs);
        readAhead();
    }

    // The socket reads no further ahead than the request under way (its
    // head so far, or the next run of its body) and a little more: a
    // client that sends requests one behind another without reading the
    // answers has no more of them read than that before the bound on
    // unwritten answers stops its reading. The HTTP layer holds a
    // request's head in the socket until the request is whole, so there is
    // always room for more of the one under way: the room grows as it
    // arrives. Of a body the socket holds only what the HTTP layer has not
    // read yet (see letGoOfWhatWasRead()), and reads a run at a time, so
    // it never holds more than the gate has charged, and a run besides,
    // whatever length the head states.
    void readAhead()
    {
        if (m_unread || m_phase == Phase::Refused)
            return;
        if (m_phase == Phase::Body)
            return m_socket->setReadBufferSize(qMin(m_bodyLeft, BodyRunBytes) + ReadAheadBytes);
        if (limits().unwrittenBytes <= 0)
            return m_socket->setReadBufferSize(0);
        m_socket->setReadBufferSize(m_header.size() + ReadAheadBytes);
    }
    static constexpr qint64 ReadAheadBytes = 16 * 1024;
    static constexpr qint64 BodyRunBytes = 64 * 1024;

    // The HTTP layer reads each request within a transaction on the socket,
    // which keeps every byte it has read until the request is whole: a
    // body would be held twice, in the socket and in the HTTP layer's own
    // buffer, and only once charged. It reads a request as it comes and
    // never goes back in it, so in a body what it has read is let go of.
    // Not while the connection is not read: what the socket keeps then is
    // what stops it reading.
    void letGoOfWhatWasRead()
    {
        if (m_phase == Phase::Body && !m_unread && m_socket->isTransactionStarted())
            m_socket->commitTransaction();
    }

    void startPhase(int timeoutMs, int maxMs)
    {
        m_phaseClock.start();
        m_timeoutMs = timeoutMs;
        m_maxMs = maxMs;
        m_dueMs = maxMs > 0 ? qMin(timeoutMs, maxMs) : timeoutMs;
        armArrival();
    }

    // Bytes of the head or body under way arrived: each extends its time by
    // what the minimum rate allows for them, so a steady client keeps ahead
    // of the clock. What a client banks by sending fast is no more than the
    // time-out itself, so after a burst it cannot stop for longer than a
    // slow client could; a head's time never passes its maximum.
    void arrived(qint64 bytes)
    {
        if (m_timeoutMs <= 0)
            return;
        const qint64 now = m_phaseClock.elapsed();
        if (const int rate = limits().minBytesPerSecond; rate > 0)
            m_dueMs = qMin(m_dueMs + double(bytes) * 1000.0 / rate, double(now + m_timeoutMs));
        if (m_maxMs > 0)
            m_dueMs = qMin(m_dueMs, double(m_maxMs));
    }

    void armArrival()
    {
        if (m_timeoutMs <= 0) {
            m_arrival.stop();
            return;
        }
        const double left = m_dueMs - double(m_phaseClock.elapsed());
        m_arrival.start(int(qBound(0.0, std::ceil(left), double(std::numeric_limits<int>::max()))));
    }

    void late()
    {
        if (m_phase != Phase::Header && m_phase != Phase::Body)
            return;
        if (m_server)
            ++m_server->m_lateClosed;
        refuse(408, "Request Timeout");
    }

    // Before a request's first line the HTTP layer passes over these, left
    // over from the request before, so the gate does too.
    static bool leadingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v'; }
    // A character of a field's name (a token): anything else, and the HTTP
    // layer drops every field of the head, its length with them.
    static bool nameChar(char c)
    {
        static constexpr QByteArrayView others("!#$%&'*+-.^_`|~");
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || others.contains(c);
    }

    // True when every CR and LF of the head in [from, to) is part of a CRLF
    // (a CR as the head's last byte so far waits for the next).
    bool crlfOnly(qsizetype from, qsizetype to) const
    {
        const char *h = m_header.constData();
        for (qsizetype i = from; i < to; ++i) {
            if (h[i] == '\n' && (i == 0 || h[i - 1] != '\r'))
                return false;
            if (h[i] == '\r' && i + 1 < m_header.size() && h[i + 1] != '\n')
                return false;
        }
        return true;
    }

    // The request line as the HTTP layer reads it: a method, a target and a
    // protocol of eight characters, "HTTP/M.N", between runs of spaces.
    // Whether the connection is kept after the answer: from HTTP/1.1 on,
    // unless the client says otherwise.
    static bool readRequestLine(QByteArrayView line, bool *keptOpen)
    {
        qsizetype i = line.indexOf(' ');
        if (i <= 0)
            return false;
        while (i < line.size() && line[i] == ' ')
            ++i;
        qsizetype j = line.indexOf(' ', i);
        if (j < 0)
            return false;
        while (j < line.size() && line[j] == ' ')
            ++j;
        if (j >= line.size())
            return false;
        const qsizetype k = line.indexOf(' ', j);
        const QByteArrayView protocol = k < 0 ? line.sliced(j) : line.sliced(j, k - j);
        if (protocol.size() != 8 || !protocol.startsWith("HTTP"))
            return false;
        const int major = protocol[5] - '0';
        const int minor = protocol[7] - '0';
        *keptOpen = major > 1 || (major == 1 && minor >= 1);
        return true;
    }

    // The body under way no longer counts against the budget: it has all
    // arrived (the HTTP layer hands it on at once), or its connection is
    // gone. What it held goes back to the system shortly after.
    void releaseBody()
    {
        if (m_server && m_charged > 0) {
            m_server->m_unfinishedBodyBytes -= m_charged;
            m_server->giveMemoryBack();
        }
        m_charged = 0;
    }

    void bytesArrived()
    {
        if (m_phase == Phase::Refused) {
            dropWhatComes();  // nothing more is read for this connection
            return;
        }
        // What the HTTP layer left unread last time is at the front, seen.
        const qint64 available = m_socket->bytesAvailable();
        if (available <= m_seenUnread) {
            m_seenUnread = available;
            return;  // signalled again, and nothing new came
        }
        const QByteArray run = m_socket->peek(available);
        qsizetype at = qsizetype(m_seenUnread);
        m_seenUnread = run.size();
        while (at < run.size() && m_phase != Phase::Refused) {
            if (m_phase == Phase::Body) {
                at += readBody(run.size() - at);
                continue;
            }
            if (m_phase == Phase::Complete) {
                // The next request on a connection kept open: its time
                // counts from its first byte.
                startRequest();
            }
            at = readHeader(run, at);
        }
        if (m_phase == Phase::Header || m_phase == Phase::Body)
            armArrival();
        readAhead();
        // A request the gate holds complete still runs the clock: only the
        // server taking it up stops it. While answers wait to be written,
        // only the client taking them counts.
        if (m_phase != Phase::Refused && m_working == 0 && !m_unread && m_socket->bytesToWrite() == 0)
            armIdle();
    }

    // Takes up to `bytes` of the body under way; returns how many it took.
    qint64 readBody(qint64 bytes)
    {
        const qint64 take = qMin(m_bodyLeft, bytes);
        if (m_charging && !charge(take))
            return take;
        m_bodyLeft -= take;
        if (take > 0)
            m_lastArrival.start();
        arrived(take);
        if (m_bodyLeft == 0)
            complete();
        return take;
    }

    // Charges bytes of a body to the budget of bodies under way; false, the
    // request refused, when they would take it past the budget.
    bool charge(qint64 bytes)
    {
        if (!m_server)
            return true;
        const qint64 most = limits().unfinishedBodyBytes;
        if (most > 0 && m_server->m_unfinishedBodyBytes + bytes > most)
            m_server->endLingeringBodies(m_server->m_unfinishedBodyBytes + bytes - most);
        if (most > 0 && m_server->m_unfinishedBodyBytes + bytes > most) {
            refuseBusy();
            return false;
        }
        m_charged += bytes;
        m_server->m_unfinishedBodyBytes += bytes;
        return true;
    }

    void refuseBusy() { refuse(503, "Service Unavailable", "Too many requests under way, try again shortly"); }

    // Collects header bytes from `at`; on the blank line that ends them
    // decides whether the body may come. Returns where the header ended.
    // The head must be one the HTTP layer reads exactly as the gate does, or
    // the two would disagree where the request ends, and the gate would
    // count the next request's head as body bytes: every line ends in CRLF,
    // no line continues the one before, every field is a name, a colon and
    // a value, and there are no more fields than the HTTP layer takes.
    qsizetype readHeader(const QByteArray &run, qsizetype at)
    {
        if (m_header.isEmpty()) {
            const qsizetype from = at;
            while (at < run.size() && leadingSpace(run.at(at)))
                ++at;
            arrived(at - from);
            if (at == run.size())
                return at;
        }
        const qsizetype before = m_header.size();
        m_header.append(run.constData() + at, run.size() - at);
        // Only where the new bytes could complete the blank line: a header
        // sent a byte at a time is not searched again from its start.
        const qsizetype end = m_header.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
        const qsizetype headSize = end < 0 ? m_header.size() : end + 4;
        m_headBytes += headSize - before;
        if (!crlfOnly(qMax<qsizetype>(0, before - 1), headSize)) {
            refuse(400, "Bad Request", "Each line of a request's head ends in CRLF");
            return run.size();
        }
        if (end < 0) {
            arrived(run.size() - at);
            if (m_header.size() > GatedTcpServer::MaxHeaderBytes)
                refuse(431, "Request Header Fields Too Large");
            return run.size();
        }
        if (end + 4 > GatedTcpServer::MaxHeaderBytes) {
            refuse(431, "Request Header Fields Too Large");
            return run.size();
        }
        const QByteArrayView head(m_header.constData(), end + 2);  // each line with its CRLF
        qsizetype lineEnd = head.indexOf("\r\n");
        bool keptOpen = false;
        if (!readRequestLine(head.first(lineEnd), &keptOpen)) {
            refuse(400, "Bad Request");
            return run.size();
        }
        qint64 length = 0;
        bool hasLength = false;
        bool chunked = false;
        int fields = 0;
        for (qsizetype from = lineEnd + 2; from < head.size(); from = lineEnd + 2) {
            lineEnd = head.indexOf("\r\n", from);
            const QByteArrayView line = head.sliced(from, lineEnd - from);
            const qsizetype colon = line.indexOf(':');
            // A line that starts with a space or tab continues the field
            // before it, to the HTTP layer.
            if (line.startsWith(' ') || line.startsWith('\t') || colon <= 0
                || !std::all_of(line.begin(), line.begin() + colon, nameChar)) {
                refuse(400, "Bad Request");
                return run.size();
            }
            if (++fields > GatedTcpServer::MaxHeaderFields) {
                refuse(431, "Request Header Fields Too Large");
                return run.size();
            }
            const QByteArray name = line.first(colon).toByteArray().toLower();
            const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qulonglong stated = value.toULongLong(&ok);
                // A length stated twice: the gate and the HTTP layer could
                // each believe another one.
                if (!ok || stated > qulonglong(std::numeric_limits<qint64>::max()) || hasLength) {
                    refuse(400, "Bad Request");
                    return run.size();
                }
                length = qint64(stated);
                hasLength = true;
            } else if (name == "transfer-encoding" && value.toLower() != "identity") {
                chunked = true;
            } else if (name == "connection") {
                for (const QByteArray &option : value.toLower().split(','))
                    if (option.trimmed() == "close")
                        keptOpen = false;
            }
        }
        if (chunked) {
            refuse(411, "Length Required");  // a body must say its size up front
            return run.size();
        }
        if (const qint64 most = limits().bodyBytes; most > 0 && length > most) {
            refuse(413, "Payload Too Large");
            return run.size();
        }
        // A body is charged as it arrives, not on what its head promises: a
        // promise costs the client nothing. One larger than the whole
        // budget could never arrive, so it is refused straight away.
        m_charging = length > GatedTcpServer::SmallBodyBytes && m_server;
        if (const qint64 most = limits().unfinishedBodyBytes; m_charging && most > 0 && length > most) {
            refuseBusy();
            return run.size();
        }
        const qsizetype used = end + 4 - before;  // of this run's bytes
        // A body still to come takes one of the places for bodies: when
        // they are all taken, one that is behind gives way, or this one
        // hears to try again shortly. A body here whole with its head
        // takes none.
        if (m_server && length > run.size() - (at + used) && m_server->bodiesUnderWay() >= m_server->bodyPlaces()) {
            if (ConnectionGate *behind = m_server->furthestBehind(true))
                behind->giveWay();
            else {
                refuseBusy();
                return run.size();
            }
        }
        m_closeAfter.push_back(!keptOpen);
        arrived(used);
        m_header.clear();
        m_bodyLeft = hasLength ? length : 0;
        m_bodyLength = m_bodyLeft;
        m_headSize = end + 4;
        if (m_bodyLeft > 0) {
            m_lastArrival.start();
            m_phase = Phase::Body;
            const GateLimits l = limits();
            startPhase(l.bodyTimeoutMs, l.bodyTimeoutMaxMs);
            readAhead();
        } else {
            complete();
        }
        return at + used;
    }

    void complete()
    {
        m_phase = Phase::Complete;
        m_arrival.stop();
        m_deadline.stop();
        releaseBody();
        fellIdle();
        readAhead();
    }

    void fellIdle()
    {
        if (m_server)
            m_idleSince = ++m_server->m_idleTicks;
    }

    void refuse(int status, const char *reason, const char *why = nullptr)
    {
        if (m_server)
            ++m_server->m_refused;
        sendAndClose(status, reason, why);
    }

    enum class Linger { Yes, No };
    void sendAndClose(int status, const char *reason, const char *why = nullptr, Linger linger = Linger::Yes)
    {
        m_phase = Phase::Refused;
        m_idle.stop();
        m_arrival.stop();
        m_deadline.stop();
        const QByteArray text = QByteArray(why ? why : reason) + '\n';
        // The HTTP layer hears no more of this connection. It reads each
        // request within a transaction on the socket, which keeps every
        // byte read until the request is whole: ended here, what the socket
        // held of the request is let go. What the HTTP layer read of a body
        // into its own buffer it lets go of only with the connection, so
        // the body stays charged until then (see endLingering()).
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->readAll();
        disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGate::bytesArrived);
        // What still comes is dropped straight from the socket (see
        // dropWhatComes()): the socket itself reads a byte at a time.
        m_socket->setReadBufferSize(1);
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                        + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size())
                        + "\r\nConnection: close\r\n\r\n" + text);
        // Closed while the client's body is still coming, the connection
        // would be reset, and a client that reads its answer only once it
        // has sent its body would lose the answer with it. So the answer is
        // followed by the end of what the server sends, and what the client
        // still sends is read and dropped until it closes, for a short while
        // at most.
        m_socket->flush();
        if (linger == Linger::No) {
            // Closed now: the answer, already with the system, still goes
            // out; what could not be written is dropped with the connection.
            if (m_socket->bytesToWrite() == 0)
                m_socket->disconnectFromHost();
            else
                m_socket->abort();
            return;
        }
        if (m_socket->bytesToWrite() == 0)
            endSending();
        QTimer::singleShot(RefusedLingerMs, this, [this] { m_socket->abort(); });
    }

    // Drops what the client still sends, through a small buffer of its own
    // (read by the socket, the rest of a large body would pass through the
    // heap in runs of megabytes). A run at a time, so a client sending
    // without end cannot hold the server here; the client's end closes the
    // connection.
    void dropWhatComes()
    {
        m_socket->skip(m_socket->bytesAvailable());
        const int fd = int(m_socket->socketDescriptor());
        if (fd < 0)
            return;
        char sink[64 * 1024];
        for (int run = 0; run < 64; ++run) {
            const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (got > 0)
                continue;
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                QTimer::singleShot(0, m_socket, &QTcpSocket::abort);
            return;
        }
    }

    void readAgainIfReadDown()
    {
        if (!m_unread || unwritten() > limits().unwrittenBytes)
            return;
        m_unread = false;
        m_readDown.stop();
        if (m_phase == Phase::Refused)
            return;
        letGoOfWhatWasRead();
        readAhead();
        if (m_server)
            emit m_server->readDown(m_socket);
    }

    void endSending()
    {
        if (!m_sendingEnded && m_socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_sendingEnded = true;
    }

    static constexpr int RefusedLingerMs = 2000;

    QTcpSocket *m_socket;
    QPointer<GatedTcpServer> m_server;
    Phase m_phase = Phase::Header;
    QByteArray m_header;
    // Bytes at the front of the socket the gate has counted already.
    qint64 m_seenUnread = 0;
    qint64 m_bodyLeft = 0;
    qint64 m_bodyLength = 0;
    qint64 m_headSize = 0;
    QElapsedTimer m_lastArrival;  // of a byte of the body under way
    QElapsedTimer m_lastWrite;    // the last answer, or the client taking some
    bool m_charging = false;  // the body under way counts against the budget
    qint64 m_charged = 0;     // to the budget of bodies under way
    int m_working = 0;  // requests the server took up and has not answered
    bool m_unread = false;  // not read while its answers wait unwritten
    qint64 m_queued = 0;    // of those, when last looked at
    QTimer m_readDown;      // looks while it is not read
    static constexpr int ReadDownPollMs = 100;
    bool m_sendingEnded = false;
    bool m_left = false;  // its place given up
    // Of the head under way: bytes arrived, and when it began.
    qint64 m_headBytes = 0;
    quint64 m_headSince = 0;
    // Per request read whole and not yet taken up by the server: whether
    // the connection closes after its answer.
    std::deque<bool> m_closeAfter;
    QTimer m_idle;
    quint64 m_idleSince = 0;
    // The head or body under way: since when, its time-out and maximum, and
    // when it is due as extended by what has arrived.
    QElapsedTimer m_phaseClock;
    int m_timeoutMs = 0;
    int m_maxMs = 0;
    double m_dueMs = 0;
    QTimer m_arrival;
    QTimer m_deadline;  // the whole request's, when fixed
};

namespace {
ConnectionGate *gateOf(QTcpSocket *socket)
{
    if (!socket)
        return nullptr;
    for (QObject *child : socket->children()) {
        if (auto *gate = dynamic_cast<ConnectionGate *>(child))
            return gate;
    }
    return nullptr;
}
} // namespace

bool GatedTcpServer::readingPaused(QTcpSocket *socket)
{
    ConnectionGate *gate = gateOf(socket);
    return gate && gate->readingPaused();
}

bool GatedTcpServer::answering(QTcpSocket *socket)
{
    ConnectionGate *gate = gateOf(socket);
    return gate && gate->answering();
}

void GatedTcpServer::answered(QTcpSocket *socket, bool takenUp)
{
    if (ConnectionGate *gate = gateOf(socket))
        gate->answered(takenUp);
}

GatedTcpServer::GatedTcpServer(QObject *parent)
    : QTcpServer(parent)
{
    // Out of descriptors (too many open files, in the process or the
    // system), the listening socket stops accepting, and nothing would start
    // it again: accepting resumes as soon as a connection's descriptor is
    // freed (or, when none of this server's was what ran out, a moment
    // later).
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketResourceError)
            return;
        m_acceptPaused = true;
        pauseAccepting();
        m_resume.start();
    });

    m_trim.setSingleShot(true);
    m_trim.setInterval(TrimAfterMs);
    connect(&m_trim, &QTimer::timeout, this, [] {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator holds the heap instead.
        __sanitizer_purge_allocator();
#else
        ::malloc_trim(0);
#endif
    });

    m_resume.setSingleShot(true);
    m_resume.setInterval(ResumeAfterMs);
    connect(&m_resume, &QTimer::timeout, this, &GatedTcpServer::resumeIfPaused);
}

int GatedTcpServer::places() const
{
    // Every place holds a descriptor. Places the process may not open would
    // never fill: the system would refuse the accept first, and the gate
    // would never choose whom to close for a newcomer, so a flood would keep
    // every fresh client out.
    const int most = int(limits.connections);
    rlimit open{};
    if (most <= 0 || ::getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY)
        return most;
    const qint64 room = qint64(open.rlim_cur) - ReservedDescriptors;
    return int(std::clamp<qint64>(room, 1, most));
}

void GatedTcpServer::resumeIfPaused()
{
    if (!m_acceptPaused)
        return;
    m_acceptPaused = false;
    m_resume.stop();
    resumeAccepting();
}

void GatedTcpServer::makeRoom()
{
    // A connection refused already, lingering only so that its client
    // hears why, is worth least. Then one kept open between requests: it
    // is worth less than a client waiting to be served, and the longest
    // idle makes room. With none, a head that is not coming is worth no
    // more: the one that has sent the least, and of those the longest,
    // makes room, so clients that open connections and send nothing (or a
    // byte now and then), however fast they come back, cannot shut out one
    // that sends its request at once. Before any idle one, a connection
    // whose body or answers have stalled, or whose body comes slower than
    // the minimum rate, makes room (the one furthest behind): it is worth
    // no more than an idle one, and holds more.
    const auto lingering = std::find_if(m_gates.cbegin(), m_gates.cend(), [](const ConnectionGate *g) { return g->refusedLingering(); });
    if (lingering != m_gates.cend())
        (*lingering)->endLingering();
    else if (ConnectionGate *behind = furthestBehind(false))
        behind->giveWay();
    else if (ConnectionGate *idle = longestIdle())
        idle->giveWay();
    else if (ConnectionGate *head = leastHead())
        head->giveWay();
}

void GatedTcpServer::endLingeringBodies(qint64 bytes)
{
    // Only those whose answer has reached the client, which can read it
    // even after the connection is reset.
    const QList<ConnectionGate *> gates = m_gates;
    for (ConnectionGate *gate : gates) {
        if (bytes <= 0)
            return;
        if (gate->refusedLingering() && gate->charged() > 0 && gate->unwritten() == 0) {
            bytes -= gate->charged();
            gate->endLingering();
        }
    }
}

void GatedTcpServer::giveMemoryBack()
{
    if (!m_trim.isActive())
        m_trim.start();
}

void GatedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Its descriptor freed, a paused server accepts again.
    connect(socket, &QAbstractSocket::disconnected, this, &GatedTcpServer::resumeIfPaused);
    const int most = places();
    if (most > 0 && m_open >= most)
        makeRoom();
    if (most > 0 && m_open >= most) {
        // Turned away at once: it holds no descriptor for long, and the
        // client hears why.
        ++m_turnedAway;
        static const QByteArray text("Too many connections\n");
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: "
                      + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    auto *gate = new ConnectionGate(socket, this);
    addPendingConnection(socket);  // the HTTP layer connects to it here
    gate->followReader();
}

int GatedTcpServer::waitingCount() const
{
    return int(std::count_if(m_gates.cbegin(), m_gates.cend(), [](const ConnectionGate *g) { return g->waitingBetweenRequests(); }));
}

int GatedTcpServer::inHeadCount() const
{
    return int(std::count_if(m_gates.cbegin(), m_gates.cend(), [](const ConnectionGate *g) { return g->inUnfinishedHead(); }));
}

ConnectionGate *GatedTcpServer::longestIdle() const
{
    ConnectionGate *found = nullptr;
    for (ConnectionGate *gate : m_gates) {
        if (gate->waitingBetweenRequests() && (!found || gate->idleSince() < found->idleSince()))
            found = gate;
    }
    return found;
}

ConnectionGate *GatedTcpServer::furthestBehind(bool bodiesOnly) const
{
    ConnectionGate *found = nullptr;
    qint64 most = -1;
    for (ConnectionGate *gate : m_gates) {
        if (const qint64 behind = gate->behindMs(bodiesOnly); behind > most) {
            most = behind;
            found = gate;
        }
    }
    return found;
}

int GatedTcpServer::bodyPlaces() const
{
    const int most = places();
    return most > 0 ? most - most / 8 : std::numeric_limits<int>::max();
}

int GatedTcpServer::bodiesUnderWay() const
{
    return int(std::count_if(m_gates.cbegin(), m_gates.cend(), [](const ConnectionGate *g) { return g->inBody(); }));
}

ConnectionGate *GatedTcpServer::leastHead() const
{
    // One whose request is already waiting in the system, unread, is
    // passed over: a flood of connections accepted in one go would
    // otherwise close a client that sent its call at once before the
    // stand-in read a byte of it. A few are looked at, so a flood that
    // sends a byte each cannot make every choice cost them all.
    const auto before = [](const ConnectionGate *a, const ConnectionGate *b) {
        return a->headBytes() < b->headBytes() || (a->headBytes() == b->headBytes() && a->headSince() < b->headSince());
    };
    QVarLengthArray<const ConnectionGate *, MostPassedOver> passedOver;
    for (;;) {
        ConnectionGate *found = nullptr;
        for (ConnectionGate *gate : m_gates) {
            if (gate->inUnfinishedHead() && (!found || before(gate, found)) && !passedOver.contains(gate))
                found = gate;
        }
        if (!found || passedOver.size() == MostPassedOver || !found->bytesWaiting())
            return found;
        passedOver.append(found);
    }
}

} // namespace backoffice
