#pragma once
// A server the test answers by hand. Every call is kept; answers go to the
// oldest call still waiting whose caller has not dropped it.
//
// Like the server, it checks each call against the operation table (its
// name, its argument count and each argument's kind) before anything can
// answer it. A call that does not fit fails the running test, and its caller
// gets the fault the server gives such a call, from the event loop; the test
// cannot answer it.

#include "components/ServerPort.h"
#include "remoting/OperationSignature.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

class FakeServerPort : public components::ServerPort {
public:
    struct Call {
        QString operation;
        QList<amf::Value> args;
        QPointer<QObject> context;
        ResultFn onResult;
        FaultFn onFault;
        bool answered = false;
        bool hadContext = false;
        QString refusal;  // why the call does not fit the operation table; empty when it fits

        bool dropped() const { return hadContext && !context; }
    };

    // When set, answers each call as it is answered by drain(): true with
    // *out set for a result, false for a fault.
    using Script = std::function<bool(const Call &call, amf::Value *out)>;

    void send(const QString &operation, const QList<amf::Value> &arguments, QObject *context, ResultFn onResult,
              FaultFn onFault) override
    {
        calls.append(Call{operation, arguments, context, std::move(onResult), std::move(onFault), false, context != nullptr, {}});
        const QString wrong = refusalOf(operation, arguments);
        if (!wrong.isEmpty()) {
            refuse(int(calls.size()) - 1, wrong);
            return;
        }
        if (onSend)
            onSend(calls.last());
    }

    // Runs as each call goes out, before anything can answer it: what the
    // caller had written by then is what the server's answer finds.
    std::function<void(const Call &)> onSend;

    QStringList operations() const
    {
        QStringList out;
        for (const Call &c : calls)
            out.append(c.operation);
        return out;
    }

    // The oldest call still waiting for its answer (dropped calls skipped), or -1.
    int waiting() const
    {
        for (int i = 0; i < calls.size(); ++i)
            if (!calls[i].answered && !calls[i].dropped())
                return i;
        return -1;
    }

    // The oldest call of that operation still waiting, or -1.
    int waitingFor(const QString &operation) const
    {
        for (int i = 0; i < calls.size(); ++i)
            if (!calls[i].answered && !calls[i].dropped() && calls[i].operation == operation)
                return i;
        return -1;
    }

    // Answers the oldest waiting call of that operation, whatever else waits.
    bool answerTo(const QString &operation, const amf::Value &v) { return answerCall(waitingFor(operation), v); }
    bool failTo(const QString &operation) { return failCall(waitingFor(operation)); }

    bool answer(const amf::Value &v) { return answerCall(waiting(), v); }

    bool fail(const QString &code = QStringLiteral("Server.Processing"), const QString &text = QStringLiteral("refused"))
    {
        return failCall(waiting(), code, text);
    }

    // Answers call i, whichever calls are older; false when it is answered
    // already or its caller dropped it.
    bool answerCall(int i, const amf::Value &v)
    {
        if (i < 0 || i >= calls.size() || calls[i].answered || calls[i].dropped())
            return false;
        calls[i].answered = true;
        ResultFn fn = calls[i].onResult;
        fn(v);
        return true;
    }

    // Fails call i, as answerCall() answers it.
    bool failCall(int i, const QString &code = QStringLiteral("Server.Processing"),
                  const QString &text = QStringLiteral("refused"))
    {
        if (i < 0 || i >= calls.size() || calls[i].answered || calls[i].dropped())
            return false;
        calls[i].answered = true;
        FaultFn fn = calls[i].onFault;
        fn(components::CallFault{code, text, false});
        return true;
    }

    // Answers waiting calls with the script until none waits; returns how many.
    int drain(const Script &script, int limit = 1000)
    {
        int n = 0;
        for (int i = waiting(); i >= 0 && n < limit; i = waiting(), ++n) {
            amf::Value out;
            const Call copy = calls[i];
            if (script(copy, &out))
                answer(out);
            else
                fail();
        }
        return n;
    }

    QList<Call> calls;

private:
    // Why the server would refuse this call; empty when it fits the table.
    static QString refusalOf(const QString &operation, const QList<amf::Value> &arguments)
    {
        const remoting::OperationSignature *op = remoting::findOperation(operation);
        if (!op)
            return QStringLiteral("Method '%1' not found.").arg(operation);
        return remoting::checkArguments(*op, arguments);
    }

    void refuse(int i, const QString &why)
    {
        Call &call = calls[i];
        call.answered = true;
        call.refusal = why;
        QTest::qFail(qPrintable(QStringLiteral("a call that the server would refuse: ") + why), __FILE__, __LINE__);
        // The server's answer to such a call, as the remoting layer hands it on.
        QTimer::singleShot(0, &m_guard, [this, i] {
            if (i >= calls.size())
                return;
            const Call &c = calls.at(i);
            if (!c.dropped())
                c.onFault(components::CallFault{QStringLiteral("Server.ResourceUnavailable"),
                                                QStringLiteral("Cannot invoke method '%1'.").arg(c.operation), false});
        });
    }

    QObject m_guard;  // the refusals' delivery goes with the fake
};
