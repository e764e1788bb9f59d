#pragma once
// One server call in flight. Every call gets its own handle, and the handle
// emits exactly one signal, result or fault, and nothing else; so an answer
// can only ever reach the caller that made the call. The handle is a child of
// the remote object that made it and deletes itself (deleteLater) once it
// has emitted; hold it in a QPointer if you keep it past the signal.
//
// Signals are always emitted from the event loop, never from inside the
// call that made the handle, so connecting right after the call is safe.

#include "Fault.h"
#include "OperationSignature.h"

#include "amf/ArrayCollection.h"
#include "amf/Value.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>


namespace remoting {

class AMFChannel;
class HttpReply;

class PendingCall : public QObject {
    Q_OBJECT
public:
    PendingCall(const OperationSignature *operation, QString operationName, QList<amf::Value> arguments, QObject *parent);
    ~PendingCall() override;

    QString operation() const { return m_operationName; }
    const OperationSignature *spec() const { return m_spec; }
    const QList<amf::Value> &arguments() const { return m_arguments; }
    // The upper-case UUID of the remoting message; the answer must carry it
    // as its correlationId.
    QString messageId() const { return m_messageId; }
    bool isFinished() const { return m_finished; }

    // Connects both outcomes at once; `context` ends the connections when it
    // dies first (a screen that was left never hears a late answer).
    template <typename OnResult, typename OnFault>
    void onAnswer(QObject *context, OnResult onResult, OnFault onFault)
    {
        connect(this, &PendingCall::result, context, std::move(onResult));
        connect(this, &PendingCall::fault, context, std::move(onFault));
    }

    // Ends the call without an answer: nothing is emitted, and its request,
    // if under way, is stopped and its connection closed. For a caller that
    // no longer wants the answer (its own, shorter wait has passed).
    void cancel();

    // Channel side ---------------------------------------------------------
    // Starts the deadline; the call fails with a time-out fault when it passes.
    void startDeadline(int milliseconds);
    // What is left of the deadline; -1 before it was started.
    int remainingMs() const { return m_deadline.isActive() ? m_deadline.remainingTime() : -1; }
    // The reply carrying this call, aborted when the call ends first.
    void setReply(HttpReply *reply);
    void setChannel(std::shared_ptr<AMFChannel> channel);
    // A raw answer body: converted to the declared result type, then emitted.
    void complete(const amf::Value &rawResult);
    void fail(const Fault &fault);

    // Conversion of a raw answer to a declared result; false with *error set
    // when the answer is not of that type. Lists come back as an
    // ArrayCollection (from a collection or a plain array) whose items are
    // records of the element type.
    static bool convertResult(const ResultSpec &spec, const amf::Value &raw, amf::Value *out, QString *error);

signals:
    void result(const amf::Value &value);
    void fault(const remoting::Fault &fault);

private:
    void finish();

    const OperationSignature *m_spec = nullptr;
    QString m_operationName;
    QList<amf::Value> m_arguments;
    QString m_messageId;
    bool m_finished = false;
    QTimer m_deadline;
    QPointer<HttpReply> m_reply;
    std::shared_ptr<AMFChannel> m_channel;
};

// Typed reading of a converted result -------------------------------------

// The records of a list result (an ArrayCollection of records); elements of
// another class are skipped, which conversion has already ruled out.
template <typename T>
QList<std::shared_ptr<T>> listOf(const amf::Value &value)
{
    QList<std::shared_ptr<T>> out;
    auto ac = value.objectAs<amf::ArrayCollection>();
    if (!ac)
        return out;
    for (const amf::Value &v : ac->source()->dense)
        if (auto r = v.objectAs<T>())
            out.append(r);
    return out;
}

// A single-record result; nullptr for null.
template <typename T>
std::shared_ptr<T> recordOf(const amf::Value &value)
{
    return value.objectAs<T>();
}

} // namespace remoting
