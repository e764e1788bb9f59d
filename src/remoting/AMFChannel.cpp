#include "AMFChannel.h"

#include "Envelope.h"
#include "OperationSignature.h"
#include "PendingCall.h"
#include "amf/Amf3.h"
#include "amf/ClassRegistry.h"
#include "amf/Messages.h"

#include <algorithm>

namespace remoting {

namespace {
const QByteArray AmfContentType = QByteArrayLiteral("application/x-amf");

// What an answer to `operation` of `bytes` may hold decoded; -1 for the
// reader's own allowance (a multiple of the answer's size). A list of small
// records costs more decoded, per byte, than that multiple: a queue id takes
// 7 or 8 bytes and is charged some 300 once read (the record, its entry in
// the object table, its slot in the list), so a queue of 10,000 would not
// decode. Such a list is allowed, per byte, what one of its records is
// charged over the fewest bytes one can take listed with its members (its
// marker, its traits' reference and a byte a member), so any list of them
// decodes and nothing in it can cost more than that; within the ceiling.
qsizetype answerBudget(const OperationSignature *operation, qsizetype bytes)
{
    if (!operation || operation->result.kind != ResultKind::List || !operation->result.typed)
        return -1;
    const auto create = amf::ClassRegistry::instance().creatorForReading(operation->result.alias);
    const amf::ObjectPtr sample = create ? create() : nullptr;
    if (!sample)
        return -1;
    const qsizetype members = sample->sealedMemberNames().size();
    const qsizetype fewestBytes = 2 + members;
    const qsizetype perByte = (amf::Amf3Reader::listedRecordBytes(members) + fewestBytes - 1) / fewestBytes;
    if (perByte <= amf::amf3::MemoryPerInputByte)
        return -1;
    return std::min(amf::amf3::MemoryCeiling, amf::amf3::MemoryAllowance + perByte * bytes);
}
} // namespace

AMFChannel::AMFChannel(QString id, QUrl uri)
    : m_id(std::move(id))
    , m_uri(std::move(uri))
{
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
    if (m_state == State::Disconnected)
        startHandshake(call);
}

QString AMFChannel::notSentDetail(const QString &why)
{
    return why.isEmpty() ? QStringLiteral("The channel handshake failed; the call was not sent.")
                         : QStringLiteral("The channel handshake failed; the call was not sent. %1").arg(why);
}

bool AMFChannel::isWaiting(const PendingCall *call) const
{
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(), [call](const Waiting &w) { return w.call == call; });
}

void AMFChannel::forget(PendingCall *call)
{
    const bool wasWaiting = m_waiting.removeIf([call](const Waiting &w) { return w.call.isNull() || w.call == call; }) > 0;
    if (wasWaiting && m_waiting.isEmpty() && m_state == State::Connecting && m_handshakeForCalls) {
        // Nobody waits for the handshake any more: it goes with its request,
        // so it cannot hold up the calls that come later.
        if (m_handshakeReply) {
            m_handshakeReply->disconnect(this);
            m_handshakeReply->abort();
            m_handshakeReply->deleteLater();
            m_handshakeReply = nullptr;
        }
        m_state = State::Disconnected;
    }
}

HttpReply *AMFChannel::post(const amf::Value &message, int *index, int timeoutMs)
{
    *index = m_nextResponse++;
    const QByteArray body = encodeRequestPacket(message, QStringLiteral("/%1").arg(*index));
    return m_http.post(m_uri, AmfContentType, body, timeoutMs, m_answerLimit);
}

void AMFChannel::connectChannel()
{
    if (m_state == State::Disconnected)
        startHandshake(nullptr);
}

void AMFChannel::startHandshake(PendingCall *starter)
{
    m_state = State::Connecting;
    m_handshakeForCalls = starter != nullptr;
    ++m_handshakes;
    int timeoutMs = m_requestTimeout * 1000;
    if (starter && starter->remainingMs() >= 0)
        timeoutMs = std::min(timeoutMs, std::max(starter->remainingMs(), 1));
    const QString messageId = amf::createMessageId();
    int index = 0;
    HttpReply *reply = post(makeClientPing(messageId), &index, timeoutMs);
    m_handshakeReply = reply;
    connect(reply, &HttpReply::finished, this, [this, reply, index, messageId] {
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
        // The calls never went out; say so, beside what the server or the
        // connection said.
        Fault fault = outcome.fault;
        // Whatever became of the handshake, the calls themselves were never
        // written: that much is certain.
        if (fault.kind != Fault::Kind::Server)
            fault.faultCode = QString::fromLatin1(Fault::MessageSend);
        fault.faultDetail = notSentDetail(fault.faultDetail);
        for (const Waiting &w : waiting)
            if (w.call)
                w.call->fail(fault);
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
    const int left = call->remainingMs();
    HttpReply *reply = post(message, &index, left >= 0 ? std::max(left, 1) : m_requestTimeout * 1000);
    call->setReply(reply);
    const QString messageId = call->messageId();
    QPointer<PendingCall> guard(call);
    connect(reply, &HttpReply::finished, call, [this, guard, reply, index, messageId] {
        reply->deleteLater();
        if (!guard)
            return;
        guard->setReply(nullptr);
        const Answer answer = readAnswer(reply, index, messageId, guard->spec());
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

AMFChannel::Answer AMFChannel::readAnswer(HttpReply *reply, int index, const QString &messageId,
                                          const OperationSignature *operation) const
{
    Answer a;
    auto fault = [&a](Fault::Kind kind, const QString &code, const QString &text, const QString &detail) {
        a.ok = false;
        a.fault = Fault{kind, code, text, detail};
        return a;
    };
    const QString sendCode = QString::fromLatin1(Fault::MessageSend);
    const QString doubtCode = QString::fromLatin1(Fault::DeliveryInDoubt);
    if (const qint64 size = reply->tooLargeBytes(); size > 0) {
        return fault(Fault::Kind::TooLarge, doubtCode, QStringLiteral("The answer is too large"),
                     QStringLiteral("%1 bytes or more, at most %2 are taken").arg(size).arg(m_answerLimit));
    }
    if (reply->timedOut()) {
        return fault(Fault::Kind::Timeout, QString::fromLatin1(Fault::RequestTimeout), QStringLiteral("Request timed out"),
                     QStringLiteral("%1 did not answer in time.").arg(m_uri.toString()));
    }
    const int status = reply->status();
    if (status == 0) {
        // Once the request was written whole the server may have read it and
        // acted on it: without an answer, nobody knows whether it did.
        if (reply->requestSent()) {
            return fault(Fault::Kind::Network, doubtCode, QStringLiteral("No answer after the request was sent"),
                         QStringLiteral("%1: %2").arg(m_uri.toString(), reply->errorString()));
        }
        return fault(Fault::Kind::Network, sendCode, QStringLiteral("Send failed"),
                     QStringLiteral("%1: %2").arg(m_uri.toString(), reply->errorString()));
    }
    if (status >= 300 && status < 400) {
        return fault(Fault::Kind::Redirect, doubtCode, QStringLiteral("Redirect refused"),
                     QStringLiteral("HTTP %1 to %2").arg(status).arg(QString::fromUtf8(reply->header("location"))));
    }
    if (status != 200) {
        return fault(Fault::Kind::HttpStatus, doubtCode, QStringLiteral("HTTP status %1").arg(status),
                     QString::fromUtf8(reply->reasonPhrase()));
    }
    const QByteArray body = reply->body();
    const QString contentType = QString::fromLatin1(reply->header("content-type"));
    if (body.isEmpty() || !contentType.startsWith(QLatin1String("application/x-amf"))) {
        return fault(Fault::Kind::NotAmf, doubtCode, QStringLiteral("The answer is not AMF"),
                     QStringLiteral("content type \"%1\", %2 bytes").arg(contentType).arg(body.size()));
    }
    QList<PacketBody> bodies;
    QString error;
    if (!decodePacket(body, &bodies, &error, -1, answerBudget(operation, body.size())))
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
