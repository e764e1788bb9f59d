// The wrenfold-backoffice executable under a flood of connections that send
// nothing and come back the moment they are closed, more of them than it
// has places: it closes each connection it gives up at once, so the
// descriptors it holds stay within its places and a few of its own, well
// under a lowered limit of open files; and a client that sends its call at once is served during
// the flood and straight after it.

#include "remoting/Envelope.h"

#include "Server.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

QByteArray pingCall(int n)
{
    const QByteArray packet = remoting::encodeRequestPacket(
        remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {}, QStringLiteral("F-%1").arg(n), QString(),
                                      QStringLiteral("C-1"), QStringLiteral("my_amf")),
        QStringLiteral("/1"));
    return "POST /Tandemry/messagebroker/amf HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-amf\r\nContent-Length: "
        + QByteArray::number(packet.size()) + "\r\n\r\n" + packet;
}

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Connections that send nothing and open again as soon as they are closed.
class Flood {
public:
    Flood(quint16 port, int count) : m_port(port)
    {
        for (int i = 0; i < count; ++i) {
            m_sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *s = m_sockets.back().get();
            QObject::connect(s, &QAbstractSocket::stateChanged, &m_context, [this, s](QAbstractSocket::SocketState state) {
                if (state != QAbstractSocket::UnconnectedState || m_stopped)
                    return;
                ++m_closed;
                QMetaObject::invokeMethod(&m_context, [this, s] {
                    if (!m_stopped)
                        s->connectToHost(QHostAddress::LocalHost, m_port);
                }, Qt::QueuedConnection);
            });
            // What the stand-in answers before it closes is not read.
            QObject::connect(s, &QIODevice::readyRead, &m_context, [s] { s->readAll(); });
            s->connectToHost(QHostAddress::LocalHost, m_port);
        }
    }
    ~Flood() { stop(); }
    void stop()
    {
        m_stopped = true;
        for (auto &s : m_sockets)
            s->abort();
    }
    int closed() const { return m_closed; }

private:
    quint16 m_port;
    QObject m_context;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    int m_closed = 0;
    bool m_stopped = false;
};

// One ping on a new connection: true when answered 200 within `ms`.
bool pinged(quint16 port, int n, int ms)
{
    // Sent the moment it is connected, as a client with a call does: the
    // flood's connections, served by this same thread, wait meanwhile.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (s.waitForConnected(ms)) {
        s.write(pingCall(n));
        s.waitForBytesWritten(ms);
    }
    QByteArray got;
    (void)QTest::qWaitFor([&] {
        got += s.readAll();
        return got.contains("\r\n\r\n") || s.state() == QAbstractSocket::UnconnectedState;
    }, ms);
    s.abort();
    return got.startsWith("HTTP/1.1 200 ");
}

} // namespace

class TestBackofficeFlood : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The flood's own connections, a thousand of them, need as many
        // descriptors here.
        rlimit files{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
        if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
            QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
        }
        QVERIFY2(files.rlim_cur >= 1200, "too few descriptors for the flood");
    }

    void floodLeavesRoom_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("descriptorLimit");
        const int places = backoffice::Server::DefaultConnectionLimit;
        QTest::newRow("320 connections, 512 descriptors") << places + 64 << 512;
        QTest::newRow("1,000 connections, 512 descriptors") << 1000 << 512;

    }
    void floodLeavesRoom()
    {
        QFETCH(int, connections);
        QFETCH(int, descriptorLimit);
        const int places = backoffice::Server::DefaultConnectionLimit;
        // Its own: the standard streams, the listening socket, the data
        // file and its log, and the event loop's.
        constexpr int OwnDescriptors = 32;

        QTemporaryDir dir;
        QProcess office;
        office.setChildProcessModifier([descriptorLimit] {
            const rlimit files{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
            setrlimit(RLIMIT_NOFILE, &files);
        });
        office.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        office.start(QStringLiteral(WF_BACKOFFICE_EXE),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.filePath(QStringLiteral("office.db"))});
        QVERIFY(office.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return office.canReadLine() || office.state() == QProcess::NotRunning; }, 60000));
        const QString line = QString::fromUtf8(office.readLine()).trimmed();
        QVERIFY2(line.startsWith(QLatin1String("listening on http://")), qPrintable(line));
        const quint16 port = quint16(QUrl(line.section(u' ', 2)).port());
        const qint64 pid = office.processId();
        QVERIFY(pinged(port, 0, 5000));

        Flood flood(port, connections);
        // The flood has filled every place, and been let in again since.
        QVERIFY(QTest::qWaitFor([&] { return flood.closed() >= connections; }, 30000));
        int most = 0;
        int answered = 0;
        constexpr int Pings = 6;
        for (int i = 1; i <= Pings; ++i) {
            if (pinged(port, i, 5000))
                ++answered;
            most = std::max(most, openDescriptors(pid));
        }
        const int closedDuring = flood.closed();
        flood.stop();
        const bool after = pinged(port, Pings + 1, 3000);
        most = std::max(most, openDescriptors(pid));
        qInfo("%d connections, %d descriptors: at most %d open, %d of %d pings answered during the flood, %s after; %d connections closed",
              connections, descriptorLimit, most, answered, Pings, after ? "answered" : "unanswered", closedDuring);

        QVERIFY2(most <= std::min(places, descriptorLimit) + OwnDescriptors,
                 qPrintable(QStringLiteral("%1 descriptors open").arg(most)));
        QVERIFY2(2 * answered >= Pings, qPrintable(QStringLiteral("%1 of %2 answered").arg(answered).arg(Pings)));
        QVERIFY(after);
        QCOMPARE(office.state(), QProcess::Running);
        office.terminate();
        QVERIFY(office.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(TestBackofficeFlood)
#include "tst_backoffice_flood.moc"
