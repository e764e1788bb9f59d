/*
 * Ties the result, the fault and the deadline of one call to a single context object. Whichever
 * comes first runs finish(), which destroys that context and frees the slot, so the other two find
 * nothing to call.
 */
#include "CallSlot.h"

#include "platform/Timer.h"

#include <QObject>

namespace components {

CallSlot::CallSlot(platform::TimerSource *timers, int deadlineMs) : m_timers(timers), m_deadlineMs(deadlineMs) {}

CallSlot::~CallSlot()
{
    cancel();
}

bool CallSlot::send(ServerPort &port, const QString &operation, const QList<amf::Value> &arguments,
                    ServerPort::ResultFn onResult, ServerPort::FaultFn onFault)
{
    if (m_busy)
        return false;
    // Set before sending: if the port answers inside send(), finish() must be the last to write
    // this flag, or the slot would stay busy.
    m_busy = true;
    // A fresh context per call: the previous call's leftovers die with theirs.
    m_context = std::make_unique<QObject>();
    QObject *context = m_context.get();

    if (m_timers && m_deadlineMs > 0) {
        m_deadline = std::make_unique<platform::Timer>(*m_timers, m_deadlineMs, 1);
        const QString op = operation;
        // Whole seconds for the message only: 300000 ms reads as 300 s, 1500 ms as 1 s.
        const int seconds = m_deadlineMs / 1000;
        QObject::connect(m_deadline.get(), &platform::Timer::timer, context, [this, onFault, op, seconds] {
            ServerPort::FaultFn fn = onFault;
            finish();
            fn(CallFault{QStringLiteral("Client.Error.RequestTimeout"),
                         QStringLiteral("%1 had no answer within %2 s").arg(op).arg(seconds), true});
        });
        m_deadline->start();
    }

    port.send(
        operation, arguments, context,
        [this, onResult](const amf::Value &v) {
            // Copied first because finish() destroys the context this lambda is tied to. The slot
            // is already free when the callback runs, so it can send the next call.
            ServerPort::ResultFn fn = onResult;
            finish();
            fn(v);
        },
        [this, onFault](const CallFault &f) {
            ServerPort::FaultFn fn = onFault;
            finish();
            fn(f);
        });
    return true;
}

void CallSlot::cancel()
{
    finish();
}

void CallSlot::finish()
{
    m_busy = false;
    // Destroying the context drops whichever answer has not come yet; Qt
    // tolerates it during the context's own slot call.
    m_deadline.reset();
    m_context.reset();
}

} // namespace components
