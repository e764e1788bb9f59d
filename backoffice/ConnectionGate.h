#pragma once
// Watches the bytes of each connection before the HTTP layer reads them, so
// the stand-in stays up for everybody: a request whose Content-Length is over
// the body limit (or that has no length, or whose header never ends) is
// refused with a status and the connection closed before its body is read,
// and a connection that sends nothing for the idle time-out, between requests
// or in the middle of one, is closed. A connection whose request is complete
// is left alone while the server works on the answer (delays, held calls).

#include <QTcpServer>

class QTcpSocket;

namespace backoffice {

struct GateLimits {
    qint64 bodyBytes = 0;
    int idleTimeoutMs = 0;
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

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGate;
    int m_refused = 0;
    int m_idleClosed = 0;
};

} // namespace backoffice
