/*
 * Carries one server call from its creation to its single outcome. The channel side hands it a
 * channel, a reply and a deadline; then complete(), fail(), cancel() or the deadline ends it,
 * whichever comes first. Each of these goes through finish(), which marks the call finished, stops
 * the timer, drops the reply and schedules deletion, so whatever arrives later finds m_finished
 * set and is ignored. A raw answer passes through convertResult() first, and one of the wrong type
 * ends as a fault instead of a result.
 */
#include "PendingCall.h"

#include "AMFChannel.h"
#include "HttpClient.h"
#include "amf/Messages.h"

#include <QMetaMethod>
#include <QtDebug>

#include <cmath>

namespace remoting {

PendingCall::PendingCall(const OperationSignature *operation, QString operationName, QList<amf::Value> arguments, QObject *parent)
    : QObject(parent)
    , m_spec(operation)
    , m_operationName(std::move(operationName))
    , m_arguments(std::move(arguments))
    , m_messageId(amf::createMessageId())
{
    // The timer is just prepared here; it runs from startDeadline() on, so time spent before that
    // does not count.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // A call still behind the handshake was never written: that much
        // is certain, as when the handshake itself fails first (which of
        // the two deadlines a busy machine sees first is chance).
        if (m_channel && m_channel->isWaiting(this)) {
            fail(Fault{Fault::Kind::Timeout, QString::fromLatin1(Fault::MessageSend), QStringLiteral("Request timed out"),
                       AMFChannel::notSentDetail(QStringLiteral("The handshake had no answer within %1 ms.")
                                                     .arg(m_deadline.interval()))});
            return;
        }
        // interval() is the whole wait given to startDeadline(), not what is left of it, so a
        // deadline of 30000 is reported as 30000 ms.
        fail(Fault{Fault::Kind::Timeout, QString::fromLatin1(Fault::RequestTimeout),
                   QStringLiteral("Request timed out"),
                   QStringLiteral("The server did not answer %1 within %2 ms.")
                       .arg(m_operationName).arg(m_deadline.interval())});
    });
}

PendingCall::~PendingCall()
{
    // Matters when the call is deleted before it ended, for instance along with its parent. After
    // finish() the reply is already cleared, but m_channel is still set, so forget() is called a
    // second time and has to accept a call it has already dropped.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_channel)
        m_channel->forget(this);
}

void PendingCall::startDeadline(int milliseconds)
{
    m_deadline.start(milliseconds);
}

void PendingCall::setReply(HttpReply *reply)
{
    m_reply = reply;
}

void PendingCall::setChannel(std::shared_ptr<AMFChannel> channel)
{
    // The shared pointer is held until this object is destroyed, which keeps the channel alive for
    // the forget() calls in finish() and the destructor.
    m_channel = std::move(channel);
}

void PendingCall::finish()
{
    // Set before anything else, so that a complete(), fail() or cancel() arriving during the
    // clean-up returns at once.
    m_finished = true;
    m_deadline.stop();
    if (m_reply) {
        HttpReply *r = m_reply;
        // Cleared and disconnected before the abort, so nothing the reply does from here on can
        // reach this call. deleteLater() rather than delete keeps the reply valid if this runs
        // inside one of its own signals.
        m_reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    if (m_channel)
        m_channel->forget(this);
    // Deletion waits for the event loop, so complete() and fail() can still emit on this object
    // after finish() returns.
    deleteLater();
}

void PendingCall::cancel()
{
    if (!m_finished)
        finish();
}

void PendingCall::complete(const amf::Value &rawResult)
{
    if (m_finished)
        return;
    // Starts as the raw answer, which is what gets emitted when the call has no signature.
    amf::Value converted = rawResult;
    QString error;
    // The conversion has to come before finish(): a refusal goes to fail(), which would return
    // without emitting if the call were already marked finished.
    if (m_spec && !convertResult(m_spec->result, rawResult, &converted, &error)) {
        fail(Fault{Fault::Kind::ResultType, QString::fromLatin1(Fault::UnexpectedResult),
                   QStringLiteral("Unexpected answer to %1").arg(m_operationName), error});
        return;
    }
    // Finished before emitting, so a slot sees isFinished() as true and a cancel() from it does
    // nothing.
    finish();
    emit result(converted);
}

void PendingCall::fail(const Fault &f)
{
    if (m_finished)
        return;
    finish();
    // A fault nobody listens for is logged instead of vanishing. That includes a call whose
    // onAnswer() context has died, since its connections went with it.
    if (!isSignalConnected(QMetaMethod::fromSignal(&PendingCall::fault)))
        qWarning().noquote() << "Unhandled fault of" << m_operationName << "-" << f.toString();
    emit fault(f);
}

static bool isRecordOf(const amf::Value &v, const QString &alias)
{
    return v.isObject() && v.objectValue() && v.objectValue()->className() == alias;
}


bool PendingCall::convertResult(const ResultSpec &spec, const amf::Value &raw, amf::Value *out, QString *error)
{
    // Returns false itself, so a case can refuse in one statement; the caller may pass a null
    // `error` if it does not want the text.
    auto refuse = [&](const QString &expected) {
        if (error)
            *error = QStringLiteral("expected %1, got %2").arg(expected, remoting::describeValue(raw));
        return false;
    };
    // Null is a valid answer of every declared type; the caller decides what it means.
    if (spec.kind == ResultKind::None || raw.isNullish()) {
        *out = raw.isUndefined() && spec.kind != ResultKind::None ? amf::Value::null() : raw;
        // For a declared kind, undefined has been turned into null, so receivers have one empty
        // value to test for; with kind None it stays undefined.
        return true;
    }
    switch (spec.kind) {
    case ResultKind::None:
        return true;
    case ResultKind::String:
        if (!raw.isString())
            return refuse(QStringLiteral("a String"));
        *out = raw;
        return true;
    case ResultKind::Boolean:
        if (!raw.isBool())
            return refuse(QStringLiteral("a Boolean"));
        *out = raw;
        return true;
    case ResultKind::Int:
        if (raw.isInteger()) {
            *out = raw;
            return true;
        }
        if (raw.isDouble()) {
            const double d = raw.doubleValue();
            // The range is tested before the cast, because converting a double outside it to
            // int32_t is undefined behaviour. So 7.0 becomes the integer 7, while 7.5 and
            // 2147483648.0 are refused.
            if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) {
                *out = amf::Value(int32_t(d));
                return true;
            }
        }
        return refuse(QStringLiteral("an int"));
    case ResultKind::ByteArray:
        if (!raw.isByteArray())
            return refuse(QStringLiteral("a ByteArray"));
        *out = raw;
        return true;
    case ResultKind::Record:
        if (!isRecordOf(raw, spec.alias))
            return refuse(QStringLiteral("a %1").arg(spec.alias));
        *out = raw;
        return true;
    case ResultKind::List: {
        // A plain array and an ArrayCollection are both reduced to their source array, so one loop
        // checks either; anything else leaves this null and is refused.
        amf::ArrayPtr source;
        if (raw.isArray())
            source = raw.arrayValue();
        else if (auto ac = raw.objectAs<amf::ArrayCollection>())
            source = ac->source();
        if (!source)
            return refuse(QStringLiteral("a list of %1").arg(spec.alias));
        QList<amf::Value> items;
        items.reserve(source->dense.size());
        for (int i = 0; i < source->dense.size(); ++i) {
            const amf::Value &item = source->dense.at(i);
            // One misfit refuses the whole list, a null item included, and *out is then left as it
            // was. The index in the text counts from 0.
            if (!isRecordOf(item, spec.alias)) {
                if (error)
                    *error = QStringLiteral("item %1 of the list is %2, expected a %3").arg(i).arg(remoting::describeValue(item), spec.alias);
                return false;
            }
            items.append(item);
        }
        *out = amf::Value(amf::ArrayCollection::make(std::move(items)));
        return true;
    }
    }
    return true;
}

} // namespace remoting
