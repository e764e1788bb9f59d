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
// connection open for good. Beyond the connection limit, a new connection is
// turned away at once.

#include <QTcpServer>

class QTcpSocket;

namespace backoffice {

struct GateLimits {
    qint64 bodyBytes = 0;
    int idleTimeoutMs = 0;
    int connections = 0;  // open at once; 0: no limit
};

class GatedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 MaxHeaderBytes = 64 * 1024;

    explicit GatedTcpServer(QObject *parent = nullptr);

    // Read by every connection whenever it decides; may change at any time.
    GateLimits limits;

    // Connections closed by the gate so far: refused requests and idle ones.
    int refusedCount() const { return m_refused; }
    int idleClosedCount() const { return m_idleClosed; }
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
    int m_open = 0;
    int m_turnedAway = 0;
};

} // namespace backoffice
