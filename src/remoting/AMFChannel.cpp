#include "AMFChannel.h"

#include "Envelope.h"
#include "PendingCall.h"

#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace remoting {

namespace {
const QByteArray AmfContentType = QByteArrayLiteral("application/x-amf");
// Set on a reply cut off for its size, so its end reads as that fault.
const char *const TooLargeProperty = "wfAnswerTooLarge";

QString newMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

AMFChannel::AMFChannel(QString id, QUrl uri)
    : m_id(std::move(id))
    , m_uri(std::move(uri))
{
    m_network.setCookieJar(new QNetworkCookieJar(&m_network));
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

AMFChannel::~AMFChannel()
{
    if (m_handshakeReply) {
        m_handshakeReply->disconnect(this);
        m_handshakeReply->abort();
    }
}

bool AMFChannel::isUsable(QString *why) const
{
    const QString scheme = m_uri.scheme();
    if (!m_uri.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || m_uri.host().isEmpty()) {
        if (why)
            *why = QStringLiteral("channel %1 has no usable endpoint (%2)").arg(m_id, m_uri.toString());
        return false;
    }
    return true;
}

void AMFChannel::setRequestTimeout(int seconds)
{
    m_requestTimeout = seconds > 0 ? seconds : DefaultRequestTimeoutSeconds;
}

void AMFChannel::setAnswerLimit(qint64 bytes)
{
    m_answerLimit = bytes > 0 ? bytes : DefaultAnswerLimitBytes;
}

void AMFChannel::send(PendingCall *call, const QString &destination)
{
    call->setChannel(shared_from_this());
    call->startDeadline(m_requestTimeout * 1000);
    if (m_state == State::Connected) {
        transmit(call, destination);
        return;
    }
    m_waiting.append(Waiting{call, destination});
    connectChannel();
}

void AMFChannel::forget(PendingCall *call)
{
    m_waiting.removeIf([call](const Waiting &w) { return w.call.isNull() || w.call == call; });
}

QNetworkReply *AMFChannel::post(const amf::Value &message, int *index)
{
    *index = m_nextResponse++;
    QNetworkRequest request(m_uri);
    request.setHeader(QNetworkRequest::ContentTypeHeader, AmfContentType);
    request.setRawHeader("Connection", "keep-alive");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(m_requestTimeout * 1000);
    const QByteArray body = encodeRequestPacket(message, QStringLiteral("/%1").arg(*index));
    QNetworkReply *reply = m_network.post(request, body);
    // The answer is read whole and then decoded: stop one that would not fit,
    // by its announced length or by what has come so far.
    const qint64 limit = m_answerLimit;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if ((received > limit || total > limit) && !reply->property(TooLargeProperty).toBool()) {
            reply->setProperty(TooLargeProperty, qMax(received, total));
            reply->abort();
        }
    });
    return reply;
}

void AMFChannel::connectChannel()
{
    if (m_state != State::Disconnected)
        return;
    m_state = State::Connecting;
    ++m_handshakes;
    const QString messageId = newMessageId();
    int index = 0;
    QNetworkReply *reply = post(makeClientPing(messageId), &index);
    m_handshakeReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, index, messageId] {
        reply->deleteLater();
        m_handshakeReply = nullptr;
        handshakeDone(readAnswer(reply, index, messageId));
    });
}

void AMFChannel::handshakeDone(const Answer &answer)
{
    Answer outcome = answer;
    if (outcome.ok) {
        const amf::Value headers = member(outcome.message, "headers");
        // A server that hands out no client id still answers calls: they go
        // out with "nil", as before the handshake.
        m_flexClientId = textMember(headers, "DSId");
    }
    QList<Waiting> waiting;
    waiting.swap(m_waiting);
    if (!outcome.ok) {
        m_state = State::Disconnected;
        for (const Waiting &w : waiting)
            if (w.call)
                w.call->fail(outcome.fault);
        return;
    }
    m_state = State::Connected;
    for (const Waiting &w : waiting)
        if (w.call && !w.call->isFinished())
            transmit(w.call, w.destination);
}

void AMFChannel::transmit(PendingCall *call, const QString &destination)
{
    const amf::Value message = makeRemotingMessage(destination, call->operation(), call->arguments(), call->messageId(),
                                                   m_ackClientId, m_flexClientId, m_id);
    int index = 0;
    QNetworkReply *reply = post(message, &index);
    call->setReply(reply);
    const QString messageId = call->messageId();
    QPointer<PendingCall> guard(call);
    connect(reply, &QNetworkReply::finished, call, [this, guard, reply, index, messageId] {
        reply->deleteLater();
        if (!guard)
            return;
        guard->setReply(nullptr);
        const Answer answer = readAnswer(reply, index, messageId);
        if (!answer.ok) {
            // A connection that broke may have lost the server's session: ping again next time.
            if (answer.fault.kind == Fault::Kind::Network) {
                m_state = State::Disconnected;
                m_flexClientId.clear();
            }
            guard->fail(answer.fault);
            return;
        }
        const QString clientId = textMember(answer.message, "clientId");
        if (!clientId.isEmpty())
            m_ackClientId = clientId;
        guard->complete(member(answer.message, "body"));
    });
}

AMFChannel::Answer AMFChannel::readAnswer(QNetworkReply *reply, int index, const QString &messageId) const
{
    Answer a;
    auto fault = [&a](Fault::Kind kind, const QString &code, const QString &text, const QString &detail) {
        a.ok = false;
        a.fault = Fault{kind, code, text, detail};
        return a;
    };
    const QString sendCode = QString::fromLatin1(Fault::MessageSend);
    const QString doubtCode = QString::fromLatin1(Fault::DeliveryInDoubt);
    if (const qint64 size = reply->property(TooLargeProperty).toLongLong(); size > 0) {
        return fault(Fault::Kind::TooLarge, doubtCode, QStringLiteral("The answer is too large"),
                     QStringLiteral("%1 bytes or more, at most %2 are taken").arg(size).arg(m_answerLimit));
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        return fault(Fault::Kind::Network, sendCode, QStringLiteral("Send failed"),
                     QStringLiteral("%1: %2").arg(m_uri.toString(), reply->errorString()));
    }
    const int status = statusAttr.toInt();
    if (status >= 300 && status < 400) {
        return fault(Fault::Kind::Redirect, doubtCode, QStringLiteral("Redirect refused"),
                     QStringLiteral("HTTP %1 to %2").arg(status).arg(reply->header(QNetworkRequest::LocationHeader).toUrl().toString()));
    }
    if (status != 200) {
        return fault(Fault::Kind::HttpStatus, doubtCode, QStringLiteral("HTTP status %1").arg(status),
                     reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    }
    if (reply->error() != QNetworkReply::NoError) {
        return fault(Fault::Kind::Network, sendCode, QStringLiteral("Send failed"), reply->errorString());
    }
    const QByteArray body = reply->readAll();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (body.isEmpty() || !contentType.startsWith(QLatin1String("application/x-amf"))) {
        return fault(Fault::Kind::NotAmf, doubtCode, QStringLiteral("The answer is not AMF"),
                     QStringLiteral("content type \"%1\", %2 bytes").arg(contentType).arg(body.size()));
    }
    QList<PacketBody> bodies;
    QString error;
    if (!decodePacket(body, &bodies, &error))
        return fault(Fault::Kind::Decode, doubtCode, QStringLiteral("The answer could not be decoded"), error);

    const QString prefix = QStringLiteral("/%1/").arg(index);
    const PacketBody *mine = nullptr;
    for (const PacketBody &b : bodies) {
        if (b.target == prefix + QLatin1String("onResult") || b.target == prefix + QLatin1String("onStatus")) {
            mine = &b;
            break;
        }
    }
    if (!mine) {
        if (!bodies.isEmpty())
            return fault(Fault::Kind::Mismatch, doubtCode, QStringLiteral("The answer belongs to another request"),
                         QStringLiteral("expected %1, got %2").arg(prefix, bodies.first().target));
        return fault(Fault::Kind::Decode, doubtCode, QStringLiteral("The answer holds no message"), QString());
    }
    const QString cls = className(mine->value);
    const bool isError = cls == QLatin1String(msg::ErrorMessage);
    const bool isAck = cls == QLatin1String(msg::AcknowledgeMessage) || cls == QLatin1String("DSK");
    if (!isError && !isAck) {
        return fault(Fault::Kind::Decode, doubtCode, QStringLiteral("The answer holds no acknowledgement"),
                     QStringLiteral("found %1").arg(cls.isEmpty() ? QStringLiteral("no message object") : cls));
    }
    const QString correlation = textMember(mine->value, "correlationId");
    if (correlation != messageId) {
        return fault(Fault::Kind::Mismatch, doubtCode, QStringLiteral("The answer belongs to another request"),
                     QStringLiteral("correlationId %1, expected %2").arg(correlation, messageId));
    }
    if (isError) {
        return fault(Fault::Kind::Server, textMember(mine->value, "faultCode"), textMember(mine->value, "faultString"),
                     textMember(mine->value, "faultDetail"));
    }
    if (mine->target.endsWith(QLatin1String("onStatus")))
        return fault(Fault::Kind::Decode, doubtCode, QStringLiteral("A status answer without an error message"), QString());
    a.ok = true;
    a.message = mine->value;
    return a;
}

} // namespace remoting
