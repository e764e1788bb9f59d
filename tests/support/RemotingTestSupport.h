#pragma once
// Shared by the remoting, services and back-office tests: a stand-in back
// office on loopback with fresh demo data, and a watcher that records what
// one call's handle emitted until the handle is gone.

#include "Server.h"
#include "Store.h"

#include "remoting/PendingCall.h"
#include "remoting/ServerConfig.h"

#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The head of a POST to the endpoint that states a body of `length` bytes.
inline QByteArray postHead(qint64 length)
{
    return QByteArray("POST ") + remoting::amfEndpointPath().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        + QByteArray::number(length) + "\r\n\r\n";
}

// A raw connection to 127.0.0.1:`port`, connected unless 10 s pass first.
inline std::unique_ptr<QTcpSocket> connectedTo(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    // A socket that never connected says so by its state, which callers check.
    static_cast<void>(QTest::qWaitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 10000));
    return s;
}

// Whole answers (a head and a body of its Content-Length) read one after
// another from a raw connection; what arrives of the next is kept for it.
struct AnswerReader {
    QTcpSocket &socket;
    QByteArray pending;

    explicit AnswerReader(QTcpSocket &s) : socket(s) {}

    // The status line and body of the next answer, or a status line "(no
    // answer)" and what came instead when none is whole within `timeoutMs`
    // or before the connection closed.
    std::pair<QByteArray, QByteArray> next(int timeoutMs = 10000)
    {
        qsizetype headEnd = -1;
        qint64 length = 0;
        const auto whole = [&] {
            pending += socket.readAll();
            if ((headEnd = pending.indexOf("\r\n\r\n")) < 0)
                return false;
            length = 0;
            for (const QByteArray &line : pending.left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            return pending.size() >= headEnd + 4 + length;
        };
        // Whether an answer is whole is read below either way.
        static_cast<void>(QTest::qWaitFor([&] { return whole() || socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs));
        if (!whole())
            return {"(no answer) " + pending.left(200), QByteArray()};
        const QByteArray status = pending.left(pending.indexOf("\r\n"));
        const QByteArray body = pending.mid(headEnd + 4, length);
        pending.remove(0, headEnd + 4 + length);
        return {status, body};
    }
};

struct OfficeFixture {
    QTemporaryDir dir;
    std::unique_ptr<backoffice::Store> store;
    std::unique_ptr<backoffice::Server> server;

    OfficeFixture()
    {
        store = std::make_unique<backoffice::Store>(dir.filePath(QStringLiteral("office.db")));
        server = std::make_unique<backoffice::Server>(*store);
        server->start(QHostAddress::LocalHost, 0);
    }
    ~OfficeFixture()
    {
        server.reset();
        store.reset();
    }
    bool ok() const { return store->isOpen() && server->serverPorts().size() == 1; }
    QString endpoint() const { return server->endpoint(); }
    backoffice::Control &control() { return server->control(); }

    // The office's settings become one 10 KB text under 15,000 short names:
    // the answer passes every check of a fetch, small on the wire where the
    // text goes once and is referenced after, yet it decodes to more than
    // its bytes in the settings file may.
    bool fanOutSettings()
    {
        QSqlDatabase db = store->database();
        if (!db.transaction())
            return false;
        QSqlQuery q(db);
        bool ok = q.exec(QStringLiteral("DELETE FROM settings"))
                  && q.prepare(QStringLiteral("INSERT INTO settings (label, data) VALUES (?, ?)"));
        const QString text(10 * 1024, u'x');
        for (int i = 0; ok && i < 15000; ++i) {
            q.addBindValue(QString::number(i, 36));
            q.addBindValue(text);
            ok = q.exec();
        }
        return ok ? db.commit() : (db.rollback(), false);
    }

    // What comes back on a raw connection that sends `request` and then
    // nothing: the gate's answer, read until the server closes.
    QByteArray rawExchange(const QByteArray &request)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server->serverPorts().first());
        if (!QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 10000))
            return "(no connection)";
        s.write(request);
        QByteArray got;
        const bool closed = QTest::qWaitFor([&] {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
        return closed ? got + s.readAll() : "(left open) " + got;
    }
};

// Everything one handle emitted. wait() returns once the handle has been
// destroyed (it deletes itself after its one signal), so the counts are final.
struct CallWatcher {
    QPointer<remoting::PendingCall> call;
    int results = 0;
    int faults = 0;
    amf::Value value;
    remoting::Fault fault;
    bool destroyed = false;
    QObject context;

    explicit CallWatcher(remoting::PendingCall *c) : call(c)
    {
        QObject::connect(c, &remoting::PendingCall::result, &context, [this](const amf::Value &v) { ++results; value = v; });
        QObject::connect(c, &remoting::PendingCall::fault, &context, [this](const remoting::Fault &f) { ++faults; fault = f; });
        QObject::connect(c, &QObject::destroyed, &context, [this] { destroyed = true; });
    }
    bool wait(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([this] { return destroyed; }, timeoutMs);
    }
    bool exactlyOneResult() const { return results == 1 && faults == 0; }
    bool exactlyOneFault() const { return results == 0 && faults == 1; }
};
