#pragma once
// The stand-in back office's HTTP side: POST /Tandemry/messagebroker/amf and
// nothing else. Each body of a request packet is answered in order, with
// "/N/onResult" or "/N/onStatus"; the client ping gets a flex client id.
// Test control (Control) decides per operation whether to delay, hold, close,
// fail or answer otherwise.
//
// In-process use (tests, benchmarks):
//     backoffice::Store store(dir.filePath("office.db"));
//     backoffice::Server server(store);
//     const quint16 port = server.listen(QHostAddress::LocalHost, 0);
//     ... server.endpoint() ... server.control().set("ping", Behaviour::hold());

#include "ConnectionGate.h"
#include "Control.h"
#include "Service.h"
#include "Store.h"

#include "amf/Amf3.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <deque>
#include <list>
#include <map>

namespace backoffice {

class Server : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr qint64 DefaultBodyLimit = 32 * 1024 * 1024;
    static constexpr int DefaultIdleTimeoutMs = 60 * 1000;
    // Open connections at once; well under a process's usual descriptor
    // limit, far over what a fleet of devices keeps open.
    static constexpr int DefaultConnectionLimit = 256;
    // Time a head, and then a body, has to arrive, extended while it
    // arrives at the minimum rate: a head of a few hundred bytes that comes
    // a byte now and then is cut at 20 s (40 s at most however it comes),
    // while a job with its photos on a weak mobile link (5 MB at 40 KB/s,
    // two minutes) arrives whole. A send waits 20 s for its answer, so a
    // client that cannot get in for that long has given up.
    static constexpr int DefaultHeadTimeoutMs = 20 * 1000;
    static constexpr int DefaultHeadTimeoutMaxMs = 40 * 1000;
    static constexpr int DefaultBodyTimeoutMs = 20 * 1000;
    static constexpr int DefaultBodyTimeoutMaxMs = 0;
    static constexpr int DefaultMinBytesPerSecond = 500;
    // A fixed deadline for a whole request, besides: none unless asked for.
    static constexpr int DefaultRequestDeadlineMs = 0;
    // Bytes arrived of all bodies under way at once (each held, until its
    // last byte, in up to about twice its length): four bodies at the limit.
    static constexpr qint64 DefaultUnfinishedBodyLimit = 4 * DefaultBodyLimit;
    // Answers waiting to be written for one connection past which none of
    // its requests is read until the client has read them down: a client
    // reads its answer before it sends the next call, so only one that
    // sends without reading waits (a large answer is still written whole).
    // Small, as the stand-in holds up to this, an answer and the requests
    // it had read already for each of its places, and works on no more.
    static constexpr qint64 DefaultUnwrittenLimit = 64 * 1024;
    // The app sends one message per request; a packet with more bodies than
    // this is refused whole rather than answered body by body.
    static constexpr int MaxBodiesPerPacket = 32;
    // What reading a request may hold at its peak: per byte on the wire,
    // besides the reader's allowance, and at most. Every value, list and
    // record made is charged what it allocates as it is made, so a request
    // that would build more is refused before it is built whole, whatever
    // it names (a list of two-byte references to objects of their own
    // would otherwise cost fifty times its size), and a list is refused
    // before it grows past it (Amf3Reader::CheckGrowthAhead). A device's
    // lists of queue ids are the densest thing it sends, 7 or 8 bytes each
    // and about 360 once read: the pick of a queue of 10,000 jobs (70 KB)
    // takes about 27 times its size at its peak, and must be served, so the
    // allowance per byte is twice the 16 a flood of anything else needs.
    // The ceiling keeps any one request to well under a second.
    static constexpr qsizetype RequestMemoryPerByte = 32;
    static constexpr qsizetype RequestMemoryCeiling = qsizetype(72) << 20;
    static qsizetype requestMemoryBudget(qsizetype requestBytes)
    {
        return std::min(RequestMemoryCeiling, amf::amf3::MemoryAllowance + RequestMemoryPerByte * requestBytes);
    }
    // The call log keeps the latest entries only.
    static constexpr int CallLogLimit = 1000;
    // Answers kept for messages sent again: the latest this many, within
    // this many bytes of answer on the wire. An answer larger than that is
    // not kept (only reads answer so much).
    static constexpr int AnsweredLimit = 1000;
    static constexpr qsizetype AnsweredBytesLimit = 8 * 1024 * 1024;

    explicit Server(Store &store, QObject *parent = nullptr);
    ~Server() override;

    // Listens on `address` (loopback by default); 0 picks a free port. The
    // port, or 0 on failure.
    quint16 start(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    QString endpoint() const;

    const Service &service() const { return m_service; }
    Control &control() { return m_control; }
    Store &store() { return m_store; }
    // Requests declaring a larger body are refused (413) before it is read.
    void setBodyLimit(qint64 bytes);
    // A connection silent this long (between requests or inside one) is
    // closed; 0 or less keeps connections open for ever.
    void setIdleTimeout(int ms);
    // Connections open at once beyond this are turned away (503); 0 or less:
    // no limit.
    void setConnectionLimit(int connections);
    // A head has `ms` to arrive, counted from the connection's opening (or,
    // on a connection kept open, from the request's first byte), extended
    // while it arrives at the minimum rate to at most `maxMs` (0: no
    // maximum); a body likewise, counted from the end of its head. Past its
    // time the request is refused (408) and the connection closed. `ms` 0
    // or less: no limit.
    void setHeadTimeout(int ms, int maxMs);
    void setBodyTimeout(int ms, int maxMs);
    // Bytes a second that extend a head's or body's time by a second each;
    // 0 or less: no extension.
    void setMinimumRate(int bytesPerSecond);
    // A request whose head and body have not all arrived this long after the
    // connection opened (or, on a connection kept open, after its first
    // byte) is refused (408) and the connection closed, however steadily it
    // comes; 0 or less: no fixed deadline.
    void setRequestDeadline(int ms);
    // A request whose body's bytes would take the bytes arrived of the
    // bodies under way past this many together is refused (503); one whose
    // stated length alone is past it, on its header. Bodies of up to
    // GatedTcpServer::SmallBodyBytes are not counted. 0 or less: no limit.
    void setUnfinishedBodyLimit(qint64 bytes);
    // Connections the gate closed: refused before the body (or past their
    // time), idle, past their time, or kept open between requests and
    // closed for a new connection at the limit.
    int refusedConnections() const;
    int idleConnectionsClosed() const;
    int lateConnectionsClosed() const;
    int connectionsGivenWay() const;
    // Bytes arrived of the bodies under way now, as charged to that limit.
    qint64 unfinishedBodyBytes() const;
    // Connections open now, those of them waiting between requests, and
    // those turned away over the limit.
    int openConnections() const;
    int connectionsBetweenRequests() const;
    // Connections open now whose head has not all arrived (those that have
    // sent nothing yet among them).
    int connectionsInHead() const;
    int turnedAwayConnections() const;

    // What arrived, for tests: the operations called, in order (the client
    // ping as "handshake"; the latest CallLogLimit), and the number of HTTP
    // requests.
    const QStringList &callLog() const { return m_callLog; }
    int callCount(const QString &operation) const { return int(m_callLog.count(operation)); }
    int requestCount() const { return m_requests; }
    int heldCount() const
    {
        return int(std::count_if(m_waiting.cbegin(), m_waiting.cend(), [](const Waiting &w) { return w.reply.kind == Behaviour::Kind::Hold; }));
    }
    // TCP connections accepted so far (keep-alive reuses one).
    int connectionCount() const { return m_connections; }
    // Messages answered from an earlier answer to the same message id.
    int repeatedMessages() const { return m_repeatedMessages; }
    // The last message decoded from a request body.
    amf::Value lastMessage() const { return m_lastMessage; }
    // The Cookie header of the last request (the session the client kept).
    QByteArray lastCookie() const { return m_lastCookie; }
    void clearLog() { m_callLog.clear(); m_requests = 0; }

    // The answer to one request packet as the server would give it, without
    // HTTP; packet-level behaviours (hold, close, ...) are reported in `kind`.
    struct Reply {
        Behaviour::Kind kind = Behaviour::Kind::Normal;
        int delayMs = 0;
        int httpStatus = 200;
        QByteArray body{};
        QByteArray contentType = QByteArrayLiteral("application/x-amf");
        QByteArray setCookie; // a new session cookie for a request without one
    };
    Reply answer(const QByteArray &requestPacket);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void deliver(const Reply &reply, QHttpServerResponder &responder, QTcpSocket *socket);
    void logCall(const QString &operation);
    QList<GatedTcpServer *> gates() const;
    template <typename T>
    void setLimit(T GateLimits::*field, T value);
    int sumOverGates(int (GatedTcpServer::*count)() const) const;

    // An answer not written yet: held, delayed, or behind one that is.
    struct Waiting {
        QPointer<QTcpSocket> socket;
        QHttpServerResponder responder;
        Reply reply{};
        quint64 id = 0;
        bool due = false;         // may be written once those before it are
        bool closeAfter = false;  // the client asked for the connection closed after it
        bool takenUp = true;      // the gate counts the server working on it
        // Read before the answers ahead of it went past the bound on
        // unwritten answers: put aside, with what it asked, unanswered
        // until they are read down.
        bool putAside = false;
        bool routed = true;  // POST to the endpoint
        QByteArray body{};
        QByteArray cookie{};
    };
    // The answer to a request taken up (or put aside until now).
    void prepare(std::list<Waiting>::iterator waiting);
    // Answers put aside for a connection, or 0.
    QHash<const QTcpSocket *, int> m_putAside;
    // Writes, in request order, the answers of `socket` that are due, up to
    // the first that is not.
    void writeDue(QTcpSocket *socket);

    Store &m_store;
    Service m_service;
    Control m_control;
    QHostAddress m_address;
    quint16 m_port = 0;
    // What every listening gate enforces; a setter changes them all at once.
    GateLimits m_limits{.bodyBytes = DefaultBodyLimit,
                        .idleTimeoutMs = DefaultIdleTimeoutMs,
                        .connections = DefaultConnectionLimit,
                        .headTimeoutMs = DefaultHeadTimeoutMs,
                        .headTimeoutMaxMs = DefaultHeadTimeoutMaxMs,
                        .bodyTimeoutMs = DefaultBodyTimeoutMs,
                        .bodyTimeoutMaxMs = DefaultBodyTimeoutMaxMs,
                        .minBytesPerSecond = DefaultMinBytesPerSecond,
                        .requestDeadlineMs = DefaultRequestDeadlineMs,
                        .unfinishedBodyBytes = DefaultUnfinishedBodyLimit,
                        .unwrittenBytes = DefaultUnwrittenLimit};
    QStringList m_callLog;
    int m_requests = 0;
    int m_connections = 0;
    amf::Value m_lastMessage;
    QByteArray m_lastCookie;
    // Answers not written yet, of every connection, each connection's in
    // the order of its requests: HTTP/1.1 answers requests sent one behind
    // another in that order, however long one of them takes.
    std::list<Waiting> m_waiting;
    quint64 m_nextWaiting = 0;

    // A message a client sends again (a retry after a dropped connection)
    // is answered as the first time and never applied twice.
    struct Answered {
        QString suffix;  // "/onResult" or "/onStatus"
        amf::Value message;
        qsizetype bytes = 0;
    };
    QHash<QString, Answered> m_answered;
    std::deque<QString> m_answeredOrder;
    qsizetype m_answeredBytes = 0;
    int m_repeatedMessages = 0;
    void keepAnswers(const QStringList &keys, qsizetype packetBytes);
    static QString repeatKey(const amf::Value &message, const QString &messageId, const QString &operation);
};

} // namespace backoffice
