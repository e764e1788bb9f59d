#include "ConnectionGate.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>

namespace backoffice {

// One per connection, a child of its socket. Its readyRead slot is connected
// before the HTTP layer's, so it sees each new run of bytes first (the HTTP
// layer reads everything that has arrived each time).
class ConnectionGate : public QObject {
public:
    ConnectionGate(QTcpSocket *socket, GatedTcpServer *server)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server)
    {
        if (m_server)
            ++m_server->m_open;
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGate::bytesArrived);
        // An answer on its way ends the wait for it: the client's turn again.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_phase == Phase::Refused && m_socket->bytesToWrite() == 0)
                endSending();
            if (m_answering) {
                m_answering = false;
                if (m_phase != Phase::Refused)
                    armIdle();
            }
        });
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_server)
                ++m_server->m_idleClosed;
            m_socket->abort();
        });
        armIdle();
        // The first request's time counts from the connection's opening: a
        // client that connects sends its request straight away.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            if (m_phase != Phase::Header && m_phase != Phase::Body)
                return;
            if (m_server)
                ++m_server->m_lateClosed;
            refuse(408, "Request Timeout");
        });
        armDeadline();
    }
    ~ConnectionGate() override
    {
        releaseBody();
        if (m_server)
            --m_server->m_open;
    }

    void answering()
    {
        m_answering = true;
        m_idle.stop();
    }

private:
    enum class Phase { Header, Body, Complete, Refused };

    GateLimits limits() const { return m_server ? m_server->limits : GateLimits{}; }

    void armIdle()
    {
        if (const int ms = limits().idleTimeoutMs; ms > 0)
            m_idle.start(ms);
    }

    void armDeadline()
    {
        if (const int ms = limits().requestDeadlineMs; ms > 0)
            m_deadline.start(ms);
    }

    // The body under way no longer counts against the budget: it has all
    // arrived (the HTTP layer hands it on at once), or never will.
    void releaseBody()
    {
        if (m_server)
            m_server->m_unfinishedBodyBytes -= m_charged;
        m_charged = 0;
    }

    void bytesArrived()
    {
        if (m_phase == Phase::Refused) {
            dropWhatComes();  // nothing more is read for this connection
            return;
        }
        const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        while (at < fresh.size() && m_phase != Phase::Refused) {
            if (m_phase == Phase::Body) {
                const qint64 take = qMin<qint64>(m_bodyLeft, fresh.size() - at);
                m_bodyLeft -= take;
                at += take;
                if (m_bodyLeft == 0)
                    complete();
                continue;
            }
            if (m_phase == Phase::Complete) {
                // The next request on a connection kept open: its time
                // counts from its first byte.
                m_phase = Phase::Header;
                armDeadline();
            }
            at = readHeader(fresh, at);
        }
        // A request the gate holds complete still runs the clock: only the
        // server taking it up stops it.
        if (m_phase != Phase::Refused && !m_answering)
            armIdle();
    }

    // Collects header bytes from `at`; on the blank line that ends them
    // decides whether the body may come. Returns where the header ended.
    qsizetype readHeader(const QByteArray &fresh, qsizetype at)
    {
        const qsizetype before = m_header.size();
        m_header.append(fresh.constData() + at, fresh.size() - at);
        // Only where the new bytes could complete the blank line: a header
        // sent a byte at a time is not searched again from its start.
        const qsizetype end = m_header.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
        if (end < 0) {
            if (m_header.size() > GatedTcpServer::MaxHeaderBytes)
                refuse(431, "Request Header Fields Too Large");
            return fresh.size();
        }
        if (end + 4 > GatedTcpServer::MaxHeaderBytes) {
            refuse(431, "Request Header Fields Too Large");
            return fresh.size();
        }
        qint64 length = 0;
        bool hasLength = false;
        bool chunked = false;
        for (const QByteArray &raw : m_header.left(end).split('\n')) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 stated = value.toLongLong(&ok);
                // A length stated twice: the gate and the HTTP layer could
                // each believe another one.
                if (!ok || stated < 0 || hasLength) {
                    refuse(400, "Bad Request");
                    return fresh.size();
                }
                length = stated;
                hasLength = true;
            } else if (name == "transfer-encoding" && value.toLower() != "identity") {
                chunked = true;
            }
        }
        if (chunked) {
            refuse(411, "Length Required");  // a body must say its size up front
            return fresh.size();
        }
        if (const qint64 most = limits().bodyBytes; most > 0 && length > most) {
            refuse(413, "Payload Too Large");
            return fresh.size();
        }
        // The whole stated length is charged before a byte of the body is
        // read: what arrives is held until the last byte.
        if (length > GatedTcpServer::SmallBodyBytes && m_server) {
            if (const qint64 most = limits().unfinishedBodyBytes; most > 0 && m_server->m_unfinishedBodyBytes + length > most) {
                refuse(503, "Service Unavailable", "Too many requests under way, try again shortly");
                return fresh.size();
            }
            m_charged = length;
            m_server->m_unfinishedBodyBytes += length;
        }
        const qsizetype used = end + 4 - before;  // of this run's bytes
        m_header.clear();
        m_bodyLeft = hasLength ? length : 0;
        if (m_bodyLeft > 0)
            m_phase = Phase::Body;
        else
            complete();
        return at + used;
    }

    void complete()
    {
        m_phase = Phase::Complete;
        m_deadline.stop();
        releaseBody();
    }

    void refuse(int status, const char *reason, const char *why = nullptr)
    {
        m_phase = Phase::Refused;
        m_idle.stop();
        m_deadline.stop();
        releaseBody();
        if (m_server)
            ++m_server->m_refused;
        const QByteArray text = QByteArray(why ? why : reason) + '\n';
        // The HTTP layer hears no more of this connection. It reads each
        // request within a transaction on the socket, which keeps every
        // byte read until the request is whole: ended here, what the
        // request held so far is let go.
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
    qint64 m_bodyLeft = 0;
    qint64 m_charged = 0;  // to the budget of bodies under way
    bool m_answering = false;
    bool m_sendingEnded = false;
    QTimer m_idle;
    QTimer m_deadline;
};

void GatedTcpServer::answering(QTcpSocket *socket)
{
    if (!socket)
        return;
    for (QObject *child : socket->children()) {
        if (auto *gate = dynamic_cast<ConnectionGate *>(child)) {
            gate->answering();
            return;
        }
    }
}

GatedTcpServer::GatedTcpServer(QObject *parent)
    : QTcpServer(parent)
{
}

void GatedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (const int most = limits.connections; most > 0 && m_open >= most) {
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
    new ConnectionGate(socket, this);
    addPendingConnection(socket);
}

} // namespace backoffice
