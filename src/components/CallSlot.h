#pragma once
// One server call outstanding at a time, with its own deadline. Whoever owns
// the slot hears exactly one answer per call: the result, the fault, or the
// deadline (as a fault with timedOut set), whichever comes first; anything
// arriving after that is ignored. Dropping or cancelling the slot drops the
// call, so its answer can never reach an owner that has moved on.

#include "ServerPort.h"

#include <QPointer>

#include <memory>

class QObject;

namespace platform {
class Timer;
class TimerSource;
}

namespace components {

class CallSlot {
public:
    // The channel's request time-out: every call ends by then.
    static constexpr int DefaultDeadlineMs = 300000;

    // Without a timer source the call has no deadline of its own and relies
    // on the channel's.
    explicit CallSlot(platform::TimerSource *timers = nullptr, int deadlineMs = DefaultDeadlineMs);
    ~CallSlot();
    CallSlot(const CallSlot &) = delete;
    CallSlot &operator=(const CallSlot &) = delete;

    bool busy() const { return m_busy; }
    int deadlineMs() const { return m_deadlineMs; }

    // Sends the operation; false, sending nothing, while a call is outstanding.
    bool send(ServerPort &port, const QString &operation, const QList<amf::Value> &arguments,
              ServerPort::ResultFn onResult, ServerPort::FaultFn onFault);
    // Forgets the outstanding call: neither of its functions will run.
    void cancel();

private:
    void finish();

    platform::TimerSource *m_timers;
    int m_deadlineMs;
    bool m_busy = false;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<platform::Timer> m_deadline;
};

} // namespace components
