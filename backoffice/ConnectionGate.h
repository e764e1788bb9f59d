#pragma once
// Watches the bytes of each connection before the HTTP layer reads them, so
// the stand-in stays up for everybody: a request whose Content-Length is over
// the body limit (or that has no length, or whose header never ends) is
// refused with a status and the connection closed before its body is read,
// as is one that states its length twice. A connection that
// sends nothing for the idle time-out, between requests or in the middle of
// one, is closed; only a request the server has actually taken up (see
// answering()) stops that clock, until its answer is on its way, so a
// request the HTTP layer reads otherwise than the gate cannot hold a
// connection open for good. A request whose head and body have not all
// arrived by its deadline is refused (408) and its connection closed, so
// clients that send a byte now and then cannot keep their connections for
// good either; the deadline counts from the connection's opening, or on a
// connection kept open from the first byte of the request. Bodies that have
// not all arrived share one budget: a body that would take the bodies under
// way past it is refused (503) on its stated length, before it is read.
// A refused client hears why even while it is still sending: the answer is
// followed by the end of what the server sends, and what the client still
// sends is dropped, for a short while at most, before the connection closes.
// Beyond the connection limit, a new connection is turned away at once.

#include <QTcpServer>

class QTcpSocket;

namespace backoffice {

struct GateLimits {
    qint64 bodyBytes = 0;
    int idleTimeoutMs = 0;
    int connections = 0;  // open at once; 0: no limit
    int requestDeadlineMs = 0;  // 0: none
    // Stated lengths of the bodies under way, together; 0: no limit.
    qint64 unfinishedBodyBytes = 0;
};

class GatedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 MaxHeaderBytes = 64 * 1024;
    // A body no larger than a header is not charged to the budget of bodies
    // under way: the connection limit bounds what such bodies hold, and a
    // few large bodies cannot shut out every small call.
    static constexpr qint64 SmallBodyBytes = MaxHeaderBytes;

    explicit GatedTcpServer(QObject *parent = nullptr);

    // Read by every connection whenever it decides; may change at any time.
    GateLimits limits;

    // Connections closed by the gate so far: refused requests (those past
    // their deadline included), idle ones, and those past their deadline.
    int refusedCount() const { return m_refused; }
    int idleClosedCount() const { return m_idleClosed; }
    int lateClosedCount() const { return m_lateClosed; }
    // Stated lengths of the bodies being received now, charged to the budget.
    qint64 unfinishedBodyBytes() const { return m_unfinishedBodyBytes; }
    // Connections open now, and those turned away over the limit so far.
    int openCount() const { return m_open; }
    int turnedAwayCount() const { return m_turnedAway; }

    // The server is working on a request of this connection: its idle clock
    // stops until the answer is written.
    static void answering(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGate;
    int m_refused = 0;
    int m_idleClosed = 0;
    int m_lateClosed = 0;
    qint64 m_unfinishedBodyBytes = 0;
    int m_open = 0;
    int m_turnedAway = 0;
};

} // namespace backoffice
