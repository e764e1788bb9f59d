#pragma once
// Watches the bytes of each connection before the HTTP layer reads them, so
// the stand-in stays up for everybody: a request whose Content-Length is over
// the body limit (or that has no length, or whose header never ends) is
// refused with a status and the connection closed before its body is read,
// as is one that states its length twice. Each byte is counted once, however
// often the HTTP layer signals the same unread bytes again (it does so for a
// request waiting behind another on the same connection), so the gate and
// the HTTP layer agree where each request ends. A connection that
// sends nothing for the idle time-out, between requests or in the middle of
// one, is closed; only a request the server has actually taken up (see
// answering()) stops that clock, until its answer is written (answered()),
// so a request the HTTP layer reads otherwise than the gate cannot hold a
// connection open for good. While answers wait to be written, only the
// client taking some of them restarts the clock, so one that never reads
// them is closed at the idle time-out; and past a bound of them the
// connection is read no further (its socket reading ahead no more than the
// request under way and a little besides) until the client reads them
// down, so what it sends costs the stand-in no more than that bound. A head, and then a body, must arrive at a
// minimum rate: each has a time-out, extended by a second for every
// minimum rate's worth of bytes that arrive (a head's to at most a
// maximum), and one past it is refused (408) and its connection closed, so
// clients that send a byte now and then hold a connection for seconds only,
// while a large body on a slow but steady link goes on arriving. A head's
// time counts from the connection's opening, or on a connection kept open
// from the request's first byte; a body's from the end of its head. An
// optional fixed deadline bounds a whole request as well. The bytes of the
// bodies still arriving share one budget: a body whose bytes would take
// the bytes held past it is refused (503); what is charged is what has
// arrived, so holding the budget costs a client what it costs the stand-in:
// a body is held once, read a run at a time, and a refused one stays
// charged until its connection is gone.
// A refused client hears why even while it is still sending: the answer is
// followed by the end of what the server sends, and what the client still
// sends is dropped, for a short while at most, before the connection closes
// (sooner for a refused body once its answer is with the client, when a
// body under way needs the room it holds).
// At the connection limit a connection that is behind gives way to a new
// one first (the one furthest behind): its body has sent nothing for a
// while, or has come slower than the minimum rate by more than that while,
// or its answers have waited that long with none of them taken. Then one
// waiting between requests does (the longest idle first); when none is
// waiting, one whose
// head has not all arrived does (the one that has sent the least of it, of
// those the one whose head began first, passing over one whose request is
// waiting unread), and only when there is none of those either is the new
// connection turned away at once. A connection that gives way is closed at
// once, so clients that come back the moment they are closed cannot make
// the stand-in hold more descriptors than it has places. The limit is held
// within what the process may open (less 64 for its own files), so a limit
// of open files lowered below the places still leaves the gate the choice.
// When the system refuses an accept for want of descriptors, accepting
// pauses only until a connection is closed. Bodies still arriving hold all
// but an eighth of the places at most: one more takes the place of one that
// is behind, or is refused (503), so steady bodies cannot take every place.
// A head the HTTP layer would read otherwise than the gate (a line not
// ended by CRLF, a line that continues the one before, a field that is not
// a name and a colon, more fields than the HTTP layer takes) is refused at
// once: the HTTP layer would end the request elsewhere, and the gate would
// count the next request's head as body bytes.

#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace backoffice {

class ConnectionGate;

struct GateLimits {
    qint64 bodyBytes = 0;
    int idleTimeoutMs = 0;
    int connections = 0;  // open at once; 0: no limit
    // Time a head, and then a body, has to arrive (0: no limit), extended
    // by a second for every minBytesPerSecond bytes that arrive, to at most
    // the maximum (0: no maximum).
    int headTimeoutMs = 0;
    int headTimeoutMaxMs = 0;
    int bodyTimeoutMs = 0;
    int bodyTimeoutMaxMs = 0;
    int minBytesPerSecond = 0;  // 0: no extension
    int requestDeadlineMs = 0;  // a whole request, fixed; 0: none
    // Bytes arrived of the bodies under way, together; 0: no limit.
    qint64 unfinishedBodyBytes = 0;
    // Answers waiting to be written for one connection past which it is
    // not read until its client has read them down; 0: no limit.
    qint64 unwrittenBytes = 0;
};

class GatedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 MaxHeaderBytes = 64 * 1024;
    // Fields of a head: the HTTP layer reads none of a head with more.
    static constexpr int MaxHeaderFields = 100;
    // A body no larger than a header is not charged to the budget of bodies
    // under way: the connection limit bounds what such bodies hold, and a
    // few large bodies cannot shut out every small call.
    static constexpr qint64 SmallBodyBytes = MaxHeaderBytes;

    explicit GatedTcpServer(QObject *parent = nullptr);

    // Read by every connection whenever it decides; may change at any time.
    GateLimits limits;

    // Connections closed by the gate so far: refused requests (those past
    // their time included), idle ones, those past their time, and those
    // that gave way to a new connection at the limit.
    int refusedCount() const { return m_refused; }
    int idleClosedCount() const { return m_idleClosed; }
    int lateClosedCount() const { return m_lateClosed; }
    int gaveWayCount() const { return m_gaveWay; }
    // Bytes arrived so far of the bodies being received now, charged to the
    // budget.
    qint64 unfinishedBodyBytes() const { return m_unfinishedBodyBytes; }
    // Connections open now, those of them waiting between requests, and
    // those turned away over the limit so far.
    int openCount() const { return m_open; }
    int waitingCount() const;
    // Connections open now in a head that has not all arrived.
    int inHeadCount() const;
    int turnedAwayCount() const { return m_turnedAway; }

    // The server is working on the next request of this connection: its
    // idle clock stops until answered() says the answer is written. True
    // when the client asked for the connection to close after the answer
    // (HTTP/1.0, or "Connection: close").
    static bool answering(QTcpSocket *socket);
    // The server has written the answer to a request it took up, or puts
    // the request aside unread: the idle clock runs again, counting from
    // the last answer's bytes the client took. Past the bound on unwritten
    // answers the connection is read no further until the client has
    // read them down.
    // `takenUp`: the request was one answering() counted.
    static void answered(QTcpSocket *socket, bool takenUp = true);
    // Past that bound: nothing more is read of it until readDown().
    static bool readingPaused(QTcpSocket *socket);

signals:
    // Its client has read its answers down within the bound, and the
    // connection is read again.
    void readDown(QTcpSocket *socket);

public:

    // A body, or an answer being written, that has moved nothing for this
    // long is stalled: its connection gives way to a new one.
    static constexpr int StallMs = 2000;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGate;
    // The connection waiting between requests the longest, or nullptr.
    ConnectionGate *longestIdle() const;
    // Of the connections whose body or answers have stalled, or whose
    // body has come slower than the minimum rate, the one furthest behind;
    // with `bodiesOnly`, of those in a body only; or nullptr.
    ConnectionGate *furthestBehind(bool bodiesOnly) const;
    // Bodies that may be under way at once: all but an eighth of the
    // places, so that a flood of slow bodies, however steady, leaves room
    // for calls.
    int bodyPlaces() const;
    int bodiesUnderWay() const;
    // The connection in an unfinished head that has sent the least of it,
    // of those the one whose head began first; or nullptr.
    ConnectionGate *leastHead() const;
    // Closes the connection worth least to make room for a new one, if
    // any is not being served.
    void makeRoom();
    // A body refused keeps its bytes, in the HTTP layer, until its
    // connection is gone: those lingering so that their clients hear why
    // end their lingering, as many as free `bytes` of the budget, before
    // a body under way is refused for want of room.
    void endLingeringBodies(qint64 bytes);
    // A body's bytes were let go of: what the process held for them goes
    // back to the system, not only to its own heap (bodies arrive in runs
    // spread among everything else), shortly and once for many.
    void giveMemoryBack();
    QTimer m_trim;
    static constexpr int TrimAfterMs = 100;
    // Accepting again, when the system refused an accept for want of
    // descriptors.
    void resumeIfPaused();
    // The connections held at most: limits.connections, within what the
    // process may open besides the descriptors it needs for itself.
    int places() const;
    static constexpr int ReservedDescriptors = 64;
    static constexpr int ResumeAfterMs = 100;
    // Heads with bytes waiting that leastHead() passes over at most.
    static constexpr int MostPassedOver = 8;
    bool m_acceptPaused = false;
    QTimer m_resume;
    QList<ConnectionGate *> m_gates;
    int m_refused = 0;
    int m_idleClosed = 0;
    int m_lateClosed = 0;
    int m_gaveWay = 0;
    quint64 m_idleTicks = 0;  // orders the connections by when they fell idle
    quint64 m_headTicks = 0;  // and by when their head began
    qint64 m_unfinishedBodyBytes = 0;
    int m_open = 0;
    int m_turnedAway = 0;
};

} // namespace backoffice
