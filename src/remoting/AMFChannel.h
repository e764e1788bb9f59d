#pragma once
// The HTTP AMF channel: one POST per message to the endpoint, on its own
// HttpClient (keep-alive, a cookie jar, redirects never followed).
// On first use it sends the client ping (a CommandMessage) and keeps the
// flex client id the server hands back; calls made meanwhile wait for it.
// The handshake lives no longer than the call that started it, and only
// while some call waits for it: when it fails, the waiting calls fail at
// once, and the next call starts a new one.
// Channels are shared (std::shared_ptr): a call keeps its channel alive until
// it has ended, even when the facade has moved on to another channel set.

#include "Fault.h"
#include "HttpClient.h"

#include "amf/Value.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace remoting {

class PendingCall;
struct OperationSignature;

class AMFChannel : public QObject, public std::enable_shared_from_this<AMFChannel> {
    Q_OBJECT
public:
    static constexpr int DefaultRequestTimeoutSeconds = 300;
    // Far above any answer the server gives (a job with its document and
    // photos is a few MB), far below what would hurt the device.
    static constexpr qint64 DefaultAnswerLimitBytes = 64 * 1024 * 1024;

    AMFChannel(QString id, QUrl uri);
    ~AMFChannel() override;
    static std::shared_ptr<AMFChannel> create(const QString &id, const QUrl &uri)
    {
        return std::make_shared<AMFChannel>(id, uri);
    }

    QString id() const { return m_id; }
    QUrl uri() const { return m_uri; }
    // An http(s) URL with a host: anything else is refused before sending.
    bool isUsable(QString *why = nullptr) const;

    // Seconds each call may take, handshake included; 0 or less restores the
    // default of 300 s, so no call waits for ever.
    int requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(int seconds);

    // The largest answer a call takes; a larger one is cut off and the call
    // ends in a fault. 0 or less restores the default.
    qint64 answerLimit() const { return m_answerLimit; }
    void setAnswerLimit(qint64 bytes);

    // The flex client id from the handshake; empty until then (and after a
    // handshake whose answer carried none).
    QString flexClientId() const { return m_flexClientId; }
    bool isConnected() const { return m_state == State::Connected; }
    int handshakesSent() const { return m_handshakes; }

    HttpClient *httpClient() { return &m_http; }

    // Sends the call's remoting message (after the handshake when needed).
    void send(PendingCall *call, const QString &destination);
    // The call has ended; drop it from the waiting list.
    void forget(PendingCall *call);
    // The call waits for the handshake: it has not been written yet.
    bool isWaiting(const PendingCall *call) const;
    // What a call that waited for a failed handshake says, beside `why`.
    static QString notSentDetail(const QString &why);

    // Sends the client ping now, if it has not been sent; calls made later
    // still wait for its answer. It has the channel's request time-out.
    void connectChannel();

private:
    enum class State { Disconnected, Connecting, Connected };

    struct Waiting {
        QPointer<PendingCall> call;
        QString destination;
    };

    struct Answer {
        bool ok = false;
        amf::Value message; // the AcknowledgeMessage when ok
        Fault fault;
    };

    // `starter`, when given, bounds the handshake's deadline and ties the
    // handshake to the calls that wait for it.
    void startHandshake(PendingCall *starter);
    void transmit(PendingCall *call, const QString &destination);
    HttpReply *post(const amf::Value &message, int *index, int timeoutMs);
    // `operation`, when given, is the call's: its declared result sizes the
    // answer's decoding budget.
    Answer readAnswer(HttpReply *reply, int index, const QString &messageId,
                      const OperationSignature *operation = nullptr) const;
    void handshakeDone(const Answer &answer);

    QString m_id;
    QUrl m_uri;
    int m_requestTimeout = DefaultRequestTimeoutSeconds;
    qint64 m_answerLimit = DefaultAnswerLimitBytes;
    HttpClient m_http;
    State m_state = State::Disconnected;
    QString m_flexClientId;
    QString m_ackClientId;
    int m_nextResponse = 0;
    int m_handshakes = 0;
    QList<Waiting> m_waiting;
    QPointer<HttpReply> m_handshakeReply;
    bool m_handshakeForCalls = false;
};

} // namespace remoting
