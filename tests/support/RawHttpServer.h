#pragma once
// A server on loopback that speaks whatever bytes a test gives it: each
// request it reads whole (by its Content-Length) is answered with the next
// canned answer, written in pieces of `piece` bytes. An answer may then go on
// without end (`repeat` every `everyMs`, as a drip or endless chunks) and may
// close the connection after it, or reset it. A request with no answer left
// gets none; `respond`, when set, may answer a request from what it holds.
// With `cutOffBodies` a request whose body has not all come with its head is
// cut off: the connection is reset while the client is still writing.

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <sys/socket.h>

struct RawHttpServer {
    struct Answer {
        Answer() = default;
        Answer(QByteArray b, bool close = false, QByteArray r = QByteArray(), int every = 10)
            : bytes(std::move(b)), closeAfter(close), repeat(std::move(r)), everyMs(every)
        {
        }
        static Answer reset()
        {
            Answer a;
            a.resetAfter = true;
            return a;
        }
        QByteArray bytes;
        bool closeAfter = false;
        bool resetAfter = false;  // the connection is reset (RST), not closed
        QByteArray repeat;  // written every `everyMs` after `bytes`, until the client goes
        int everyMs = 10;
    };

    QTcpServer server;
    QList<Answer> answers;
    int piece = 1 << 20;
    QList<QTcpSocket *> sockets;
    QByteArray lastRequest;
    int requests = 0;
    bool cutOffBodies = false;
    std::function<std::optional<Answer>(const QByteArray &request)> respond;

    RawHttpServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            sockets.append(s);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                *buffer += s->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const qsizetype at = buffer->indexOf("Content-Length: ");
                const qsizetype length = buffer->mid(at + 16, buffer->indexOf("\r\n", at) - at - 16).toLongLong();
                if (buffer->size() < end + 4 + length) {
                    if (cutOffBodies)
                        resetConnection(s);
                    return;
                }
                ++requests;
                lastRequest = buffer->left(end + 4 + length);
                buffer->remove(0, end + 4 + length);
                if (respond) {
                    if (const std::optional<Answer> a = respond(lastRequest)) {
                        answer(s, *a);
                        return;
                    }
                }
                if (answers.isEmpty())
                    return;
                answer(s, answers.takeFirst());
            });
        });
    }

    void answer(QTcpSocket *s, const Answer &a)
    {
        for (qsizetype i = 0; i < a.bytes.size(); i += piece) {
            s->write(a.bytes.mid(i, piece));
            s->flush();
            s->waitForBytesWritten(1000);
        }
        if (!a.repeat.isEmpty()) {
            auto *timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s, r = a.repeat] {
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write(r);
            });
            timer->start(a.everyMs);
            return;
        }
        if (a.resetAfter)
            resetConnection(s);
        else if (a.closeAfter)
            s->disconnectFromHost();
    }

    // Closes with a reset rather than the orderly end of a close.
    static void resetConnection(QTcpSocket *s)
    {
        const linger off{1, 0};
        ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
        s->abort();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/amf").arg(server.serverPort())); }
};
