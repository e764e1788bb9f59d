// The wrenfold-backoffice executable under floods of connections, more of
// them than it has places, each coming back the moment it is closed: ones
// that send nothing; ones that send a head and then stall, or send their
// bodies at the minimum rate or a little above it; ones that send requests
// one behind another and read none of the answers; and a mix of these. It
// closes each connection it gives up at once, so the descriptors it holds
// stay within its places and a few of its own, well under a lowered limit
// of open files; its memory stays within a bound, whatever the flood sends;
// a client that sends its call at once is served during the flood and
// straight after it, and so are an upload at the minimum rate and a client
// on a connection it keeps, reading its answers.

#include "support/MemoryCap.h"
#include "support/RemotingTestSupport.h"

#include "amf/Amf0Packet.h"
#include "remoting/Envelope.h"

#include "Server.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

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

// Kilobytes of the process's memory: resident now ("VmRSS") or at most so
// far ("VmHWM").
qint64 memoryKb(qint64 pid, QByteArrayView field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > field.size() && line.at(field.size()) == ':')
            return line.mid(field.size() + 1).simplified().split(' ').first().toLongLong();
    }
    return -1;
}

// The stand-in as a process of its own, under a limit of open files.
struct Office {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    qint64 pid = 0;

    bool start(int descriptorLimit, const QStringList &arguments = {})
    {
#ifdef WF_TEST_UNDER_ASAN
        // The sanitizer's quarantine of freed memory, resident as the timing
        // has it, would be counted as the stand-in's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), options + (options.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=16"));
        process.setProcessEnvironment(env);
#endif
        process.setChildProcessModifier([descriptorLimit] {
            if (descriptorLimit > 0) {
                const rlimit files{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
                setrlimit(RLIMIT_NOFILE, &files);
            }
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(WF_BACKOFFICE_EXE),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.filePath(QStringLiteral("office.db"))}
                          + arguments);
        if (!process.waitForStarted()
            || !QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000))
            return false;
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        port = quint16(QUrl(line.section(u' ', 2)).port());
        pid = process.processId();
        return line.startsWith(QLatin1String("listening on http://"));
    }
    ~Office()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(30000);
        }
    }
};

enum class Sends {
    Nothing,       // connects, and waits
    HeadThenStall, // a head stating a body, and nothing more
    Body,          // a head, then its body at a rate, then the next request
    Pipelined,     // requests one behind another, none of their answers read
};

// Of a flood: `count` connections that each send as `sends` says (a body
// at `rate` bytes a second).
struct Wave {
    Sends sends;
    int count;
    double rate = 0;
};

// What the flood's connections state as the length of a body.
constexpr qint64 FloodBodyBytes = 60000;

// Whole requests of 32 null bodies each, one behind another, up to
// `bytes`: each answered with 32 faults, many times its size.
QByteArray pipelinedRequests(qsizetype bytes)
{
    amf::Packet packet;
    for (int i = 0; i < 32; ++i)
        packet.bodies.append({QStringLiteral("null"), QStringLiteral("/%1").arg(i), amf::Value::null()});
    const QByteArray body = amf::encodePacket(packet);
    const QByteArray request = postHead(body.size()) + body;
    QByteArray out;
    while (out.size() + request.size() <= bytes)
        out += request;
    return out;
}

// Connections that open again as soon as they are closed (but for those
// that send requests and read none of the answers), each sending as its
// wave says.
class Flood {
public:
    Flood(quint16 port, const QList<Wave> &waves) : m_port(port), m_pipelined(pipelinedRequests(300 * 1024))
    {
        for (const Wave &wave : waves) {
            for (int i = 0; i < wave.count; ++i) {
                m_clients.push_back(std::make_unique<Client>());
                Client *c = m_clients.back().get();
                c->sends = wave.sends;
                c->rate = wave.rate;
                QTcpSocket *s = &c->socket;
                QObject::connect(s, &QAbstractSocket::stateChanged, &m_context, [this, s, c](QAbstractSocket::SocketState state) {
                    if (state != QAbstractSocket::UnconnectedState || m_stopped)
                        return;
                    ++m_closed;
                    // One that sent its requests has had its say.
                    if (c->sends == Sends::Pipelined)
                        return;
                    QMetaObject::invokeMethod(&m_context, [this, s] {
                        if (!m_stopped)
                            s->connectToHost(QHostAddress::LocalHost, m_port);
                    }, Qt::QueuedConnection);
                });
                QObject::connect(s, &QAbstractSocket::connected, &m_context, [this, c] { begin(*c); });
                // What the stand-in answers is read and dropped, except by
                // those that read nothing.
                if (c->sends != Sends::Pipelined)
                    QObject::connect(s, &QIODevice::readyRead, &m_context, [s] { s->readAll(); });
                s->connectToHost(QHostAddress::LocalHost, m_port);
            }
        }
        m_tick.setInterval(100);
        QObject::connect(&m_tick, &QTimer::timeout, &m_context, [this] {
            for (auto &c : m_clients)
                drip(*c);
        });
        m_tick.start();
    }
    ~Flood() { stop(); }
    void stop()
    {
        m_stopped = true;
        m_tick.stop();
        for (auto &c : m_clients)
            c->socket.abort();
    }
    int closed() const { return m_closed; }

private:
    struct Client {
        QTcpSocket socket;
        Sends sends = Sends::Nothing;
        double rate = 0;
        QElapsedTimer since;  // the body under way began
        qint64 sent = 0;      // of it
    };
    void begin(Client &c)
    {
        switch (c.sends) {
        case Sends::Nothing:
            return;
        case Sends::HeadThenStall:
        case Sends::Body:
            c.socket.write(postHead(FloodBodyBytes));
            c.since.start();
            c.sent = 0;
            return;
        case Sends::Pipelined:
            // It reads nothing, and lets little wait for it on its side.
            c.socket.setReadBufferSize(1);
            c.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            c.socket.write(m_pipelined);
            return;
        }
    }
    // A body keeps to its rate, whatever the timer's lateness.
    void drip(Client &c)
    {
        if (c.socket.state() != QAbstractSocket::ConnectedState)
            return;
        if (c.sends == Sends::Pipelined) {
            // Reading nothing, it hears of its end from the system only.
            tcp_info info{};
            socklen_t size = sizeof info;
            if (getsockopt(int(c.socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state != TCP_ESTABLISHED)
                c.socket.abort();
            return;
        }
        if (c.sends != Sends::Body)
            return;
        const qint64 due = std::min<qint64>(FloodBodyBytes, qint64(c.rate * double(c.since.elapsed()) / 1000.0));
        if (due > c.sent) {
            c.socket.write(QByteArray(due - c.sent, 'x'));
            c.sent = due;
        }
        if (c.sent == FloodBodyBytes)
            begin(c);  // the next request, on the same connection
    }

    quint16 m_port;
    QByteArray m_pipelined;
    QObject m_context;
    QTimer m_tick;
    std::vector<std::unique_ptr<Client>> m_clients;
    int m_closed = 0;
    bool m_stopped = false;
};

// One call of `bytes`, its body sent at `rate` bytes a second, on its own
// connection; then its answer.
class Upload {
public:
    Upload(quint16 port, qint64 bytes, double rate) : m_rate(rate)
    {
        const QByteArray call = remoting::encodeRequestPacket(
            remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {amf::Value(QString(bytes, u'u'))},
                                          QStringLiteral("U-1"), QString(), QStringLiteral("C-1"), QStringLiteral("my_amf")),
            QStringLiteral("/1"));
        m_body = call;
        QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this] {
            m_socket.write(postHead(m_body.size()));
            m_since.start();
        });
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] { m_answer += m_socket.readAll(); });
        m_tick.setInterval(100);
        QObject::connect(&m_tick, &QTimer::timeout, &m_socket, [this] {
            if (m_socket.state() != QAbstractSocket::ConnectedState || !m_since.isValid())
                return;
            const qint64 due = std::min<qint64>(m_body.size(), qint64(m_rate * double(m_since.elapsed()) / 1000.0));
            if (due > m_sent) {
                m_socket.write(m_body.mid(m_sent, due - m_sent));
                m_sent = due;
            }
        });
        m_tick.start();
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Answered, or closed before it was.
    bool done() const { return answered() || (m_since.isValid() && m_socket.state() == QAbstractSocket::UnconnectedState); }
    bool answered() const { return m_answer.contains("\r\n\r\n"); }
    QByteArray status() const { return m_answer.left(m_answer.indexOf('\r')); }
    QByteArray answer() const { return m_answer; }
    qint64 bytes() const { return m_body.size(); }

private:
    double m_rate;
    QByteArray m_body;
    QTcpSocket m_socket;
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_sent = 0;
    QByteArray m_answer;
};

// A client on a connection it keeps, reading each answer and sending the
// next call a moment later; it opens another connection when one is closed.
class KeepAlive {
public:
    explicit KeepAlive(quint16 port) : m_port(port)
    {
        QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this] { send(); });
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] {
            m_got += m_socket.readAll();
            const qsizetype headEnd = m_got.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const qsizetype at = m_got.indexOf("Content-Length: ");
            const qint64 length = at < 0 ? 0 : m_got.mid(at + 16, m_got.indexOf('\r', at) - at - 16).toLongLong();
            if (m_got.size() < headEnd + 4 + length)
                return;
            if (m_got.startsWith("HTTP/1.1 200 "))
                ++m_answered;
            m_got.remove(0, headEnd + 4 + length);
            m_waiting = false;
            QTimer::singleShot(100, &m_socket, [this] { send(); });
        });
        QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this] {
            m_waiting = false;
            m_got.clear();
            if (!m_stopped)
                QMetaObject::invokeMethod(&m_socket, [this] { m_socket.connectToHost(QHostAddress::LocalHost, m_port); }, Qt::QueuedConnection);
        });
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    }
    void stop()
    {
        m_stopped = true;
        m_socket.abort();
    }
    int sent() const { return m_sent; }
    int answered() const { return m_answered; }

private:
    void send()
    {
        if (m_waiting || m_socket.state() != QAbstractSocket::ConnectedState)
            return;
        m_waiting = true;
        m_socket.write(pingCall(1000 + m_sent++));
    }
    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_got;
    int m_sent = 0;
    int m_answered = 0;
    bool m_waiting = false;
    bool m_stopped = false;
};

// Connections that each state a body of the largest length taken and send
// `bytes` of it at once, then nothing more while it lasts; each stops
// sending once it has its answer, and none comes back.
class BodySenders {
public:
    BodySenders(quint16 port, int count, qint64 bytes) : m_bytes(bytes)
    {
        for (int i = 0; i < count; ++i) {
            m_senders.push_back(std::make_unique<Sender>());
            Sender *c = m_senders.back().get();
            QObject::connect(&c->socket, &QAbstractSocket::connected, &c->socket, [this, c] {
                c->socket.write(postHead(backoffice::Server::DefaultBodyLimit));
                topUp(*c);
            });
            QObject::connect(&c->socket, &QIODevice::bytesWritten, &c->socket, [this, c] { topUp(*c); });
            QObject::connect(&c->socket, &QIODevice::readyRead, &c->socket, [c] { c->answer += c->socket.readAll(); });
            c->socket.connectToHost(QHostAddress::LocalHost, port);
        }
    }
    // Each has sent what it was to send, or has its answer, or is closed.
    bool settled() const
    {
        return std::all_of(m_senders.cbegin(), m_senders.cend(), [this](const auto &c) {
            return answered(*c) || c->socket.state() == QAbstractSocket::UnconnectedState
                || (c->sent == m_bytes && c->socket.bytesToWrite() == 0);
        });
    }
    // Of them, those refused for want of room (503), or closed without an
    // answer: one whose answer reached it while it was still sending may
    // lose it to the reset. And those answered otherwise.
    int refused() const
    {
        return int(std::count_if(m_senders.cbegin(), m_senders.cend(), [](const auto &c) {
            return c->answer.startsWith("HTTP/1.1 503 ") || (!answered(*c) && c->socket.state() == QAbstractSocket::UnconnectedState);
        }));
    }
    int answeredOtherwise() const
    {
        return int(std::count_if(m_senders.cbegin(), m_senders.cend(), [](const auto &c) {
            return answered(*c) && !c->answer.startsWith("HTTP/1.1 503 ");
        }));
    }
    void stop()
    {
        for (auto &c : m_senders)
            c->socket.abort();
    }

private:
    struct Sender {
        QTcpSocket socket;
        qint64 sent = 0;
        QByteArray answer;
    };
    static bool answered(const Sender &c) { return c.answer.contains("\r\n\r\n"); }
    // A megabyte waiting at most, so the senders cost this process little.
    void topUp(Sender &c)
    {
        static const QByteArray piece(256 * 1024, 'j');
        while (!answered(c) && c.sent < m_bytes && c.socket.bytesToWrite() < (1 << 20)) {
            const qint64 n = std::min<qint64>(piece.size(), m_bytes - c.sent);
            c.socket.write(piece.constData(), n);
            c.sent += n;
        }
    }
    qint64 m_bytes;
    std::vector<std::unique_ptr<Sender>> m_senders;
};

} // namespace

Q_DECLARE_METATYPE(QList<Wave>)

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
        // Fewer descriptors than places: the gate holds what the process
        // may open, less its own, so it still chooses whom to close.
        QTest::newRow("320 connections, 160 descriptors") << places + 64 << 160;

    }
    void floodLeavesRoom()
    {
        QFETCH(int, connections);
        QFETCH(int, descriptorLimit);
        const int places = backoffice::Server::DefaultConnectionLimit;
        // Its own: the standard streams, the listening socket, the data
        // file and its log, and the event loop's.
        constexpr int OwnDescriptors = 32;

        Office office;
        QVERIFY(office.start(descriptorLimit));
        const quint16 port = office.port;
        const qint64 pid = office.pid;
        QVERIFY(pinged(port, 0, 5000));

        Flood flood(port, {{Sends::Nothing, connections}});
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
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    // Floods that hold places other than by sending nothing, at the
    // stand-in's own places and under a limit of open files of 200 (136
    // places). The minimum rate is raised so that an upload at it is over
    // in seconds; WF_FLOOD_LONG_UPLOAD=1 (by hand: about 80 s a row) sends
    // one of 5 MB instead.
    void slowFloodLeavesRoom_data()
    {
        QTest::addColumn<QList<Wave>>("waves");  // at the stand-in's places, plus 8
        QTest::addColumn<int>("descriptorLimit");  // 0: as this test has it
        QTest::addColumn<qint64>("boundMb");  // of what its memory may grow by
        const double rate = minimumRate();
        // The bound on what the stand-in's memory may grow by: 32 MB, and
        // for each connection of the flood a body it holds (in up to about
        // twice its length) with what the connection buffers besides, or
        // for each place the answers waiting past the bound on unwritten
        // answers, the last answer and the requests it had read by then.
        const auto bodies = [](int count) { return 32 + count * (4 * FloodBodyBytes + 64 * 1024) / (1 << 20); };
        for (const int limit : {0, 200}) {
            const int places = limit > 0 ? limit - 64 : backoffice::Server::DefaultConnectionLimit;
            const int count = places + 8;
            const char *at = limit > 0 ? ", 200 descriptors" : "";
            const qint64 unwritten = 1 + places * 6 * backoffice::Server::DefaultUnwrittenLimit / (1 << 20);
            QTest::addRow("head then stall%s", at) << QList<Wave>{{Sends::HeadThenStall, count}} << limit << bodies(count);
            QTest::addRow("body at the minimum rate%s", at) << QList<Wave>{{Sends::Body, count, rate}} << limit << bodies(count);
            QTest::addRow("body at 1.2 times the minimum rate%s", at) << QList<Wave>{{Sends::Body, count, 1.2 * rate}} << limit << bodies(count);
            QTest::addRow("pipelined, answers unread%s", at) << QList<Wave>{{Sends::Pipelined, count}} << limit << 32 + unwritten;
            QTest::addRow("a mix, with silent reconnectors%s", at)
                << QList<Wave>{{Sends::Nothing, count / 4}, {Sends::HeadThenStall, count / 4}, {Sends::Body, count / 4, 1.2 * rate},
                               {Sends::Pipelined, count - 3 * (count / 4)}}
                << limit << bodies(count) + unwritten;
        }
        // Bodies in every place for bodies, and silent clients besides that
        // come back the moment they are closed. (With 200 of them, most
        // fresh calls are shut out: see the limits in the README.)
        const int bodyPlaces = places(0) - places(0) / 8;
        QTest::newRow("bodies at the minimum rate, 60 silent reconnectors")
            << QList<Wave>{{Sends::Body, bodyPlaces, rate}, {Sends::Nothing, 60}} << 0 << bodies(bodyPlaces + 60);
    }
    void slowFloodLeavesRoom()
    {
        QFETCH(QList<Wave>, waves);
        QFETCH(int, descriptorLimit);
        QFETCH(qint64, boundMb);
        const int places = descriptorLimit > 0 ? descriptorLimit - 64 : backoffice::Server::DefaultConnectionLimit;
        constexpr int OwnDescriptors = 32;
        const double rate = minimumRate();
        const bool longUpload = qEnvironmentVariableIntValue("WF_FLOOD_LONG_UPLOAD") != 0;

        Office office;
        QVERIFY(office.start(descriptorLimit, {QStringLiteral("--min-rate"), QString::number(int(rate))}));
        QVERIFY(pinged(office.port, 0, 5000));
        const qint64 before = memoryKb(office.pid, "VmRSS");

        // Under way before the flood comes, and through it.
        Upload upload(office.port, longUpload ? 5 << 20 : qint64(4 * rate), rate);
        KeepAlive keepAlive(office.port);
        QVERIFY(QTest::qWaitFor([&] { return keepAlive.answered() > 0; }, 5000));

        int most = 0;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, &sample, [&] { most = std::max(most, openDescriptors(office.pid)); });
        sample.start(50);
        Flood flood(office.port, waves);
        // The flood has filled every place.
        QVERIFY(QTest::qWaitFor([&] { return openDescriptors(office.pid) >= places; }, 30000));
        const int keptBefore = keepAlive.answered();
        int answered = 0;
        int pings = 0;
        // A few calls, and as many more as the upload takes.
        for (; pings < 6 || (!upload.done() && pings < 200); ++pings) {
            answered += pinged(office.port, pings + 1, 5000) ? 1 : 0;
            QTest::qWait(200);
        }
        const int kept = keepAlive.answered() - keptBefore;
        const int closedDuring = flood.closed();
        QVERIFY(QTest::qWaitFor([&] { return upload.done(); }, 30000 + int(2000 * double(upload.bytes()) / rate)));
        flood.stop();
        const bool after = pinged(office.port, pings + 1, 5000);
        sample.stop();
        most = std::max(most, openDescriptors(office.pid));
        const qint64 peak = memoryKb(office.pid, "VmHWM");
        keepAlive.stop();
        const qint64 afterClose = memoryKb(office.pid, "VmRSS");
        qInfo("%s: at most %d descriptors; memory %lld MB, at most %lld MB (grew by %lld MB), %lld MB after; %d of %d pings answered during "
              "the flood, %s after; upload of %lld bytes: %s; kept connection: %d calls answered during the flood; %d connections closed",
              QTest::currentDataTag(), most, before >> 10, peak >> 10, (peak - before) >> 10, afterClose >> 10, answered, pings,
              after ? "answered" : "unanswered", upload.bytes(), upload.status().constData(), kept, closedDuring);

        QVERIFY2(most <= std::min(places, descriptorLimit > 0 ? descriptorLimit : places) + OwnDescriptors,
                 qPrintable(QStringLiteral("%1 descriptors open").arg(most)));
        QVERIFY2(2 * answered >= pings, qPrintable(QStringLiteral("%1 of %2 answered").arg(answered).arg(pings)));
        QVERIFY(after);
        QVERIFY2(upload.status().startsWith("HTTP/1.1 200 "), upload.answer().left(300).constData());
        QVERIFY2(kept > 0, "the kept connection's calls were answered");
        QVERIFY2(peak - before <= boundMb << 10, qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) >> 10)));
        QCOMPARE(office.process.state(), QProcess::Running);
    }

    // Bodies stated at the largest length taken, each sent in part at once
    // and then held, more of them together than the budget of bodies under
    // way: what the stand-in holds for them stays within that budget (each
    // body held once, read a run at a time) and what it needs besides, the
    // bodies past it are refused (503), calls are answered meanwhile, and
    // once the connections are gone the memory is given back to the system.
    // WF_FLOOD_FULL_BODIES=1 (by hand) sends 20 MB of each where CI sends 5.
    void bodiesHeldWithinTheBudget_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("sentMb");  // of each body
        const bool full = qEnvironmentVariableIntValue("WF_FLOOD_FULL_BODIES") != 0;
        QTest::newRow("20 bodies, 10 MB of each") << 20 << 10;
        QTest::addRow("40 bodies, %d MB of each", full ? 20 : 5) << 40 << (full ? 20 : 5);
        QTest::addRow("80 bodies, %d MB of each", full ? 20 : 5) << 80 << (full ? 20 : 5);
    }
    void bodiesHeldWithinTheBudget()
    {
        QFETCH(int, connections);
        QFETCH(int, sentMb);
        constexpr qint64 budgetMb = backoffice::Server::DefaultUnfinishedBodyLimit >> 20;
        // Besides the budget: for each connection the run of its body the
        // socket reads at most and the gate's look at it, and the server's
        // own working set.
        qint64 boundMb = budgetMb + (connections * 2 * 80 + 1023) / 1024 + 32;
#ifdef WF_TEST_UNDER_ASAN
        // The sanitizer's own: its shadow of the heap, its quarantine, and
        // its allocator's classes of sizes, each holding runs of its own.
        boundMb += budgetMb / 2 + 16;
#endif
        constexpr qint64 afterCloseMb = 32;

        Office office;
        QVERIFY(office.start(0));
        QVERIFY(pinged(office.port, 0, 5000));
        const qint64 before = memoryKb(office.pid, "VmRSS");

        BodySenders senders(office.port, connections, qint64(sentMb) << 20);
        QVERIFY(QTest::qWaitFor([&] { return senders.settled(); }, 60000));
        constexpr int Pings = 4;
        int answered = 0;
        for (int i = 1; i <= Pings; ++i)
            answered += pinged(office.port, i, 5000) ? 1 : 0;
        const qint64 peak = memoryKb(office.pid, "VmHWM");
        const int refused = senders.refused();
        const int otherwise = senders.answeredOtherwise();
        senders.stop();
        // The connections closed, what they held goes back shortly after.
        (void)QTest::qWaitFor([&] { return memoryKb(office.pid, "VmRSS") - before <= afterCloseMb << 10; }, 5000);
        const qint64 after = memoryKb(office.pid, "VmRSS");
        const bool pingAfter = pinged(office.port, Pings + 1, 5000);
        qInfo("%s: memory %lld MB, at most %lld MB (grew by %lld MB, bound %lld MB), %lld MB after the connections closed; "
              "%d of %d bodies refused (503, or reset once answered); %d of %d pings answered meanwhile, %s after",
              QTest::currentDataTag(), before >> 10, peak >> 10, (peak - before) >> 10, boundMb, after >> 10, refused, connections,
              answered, Pings, pingAfter ? "answered" : "unanswered");

        QVERIFY2(peak - before <= boundMb << 10, qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) >> 10)));
        // Those whose bytes could not all be held were refused.
        QVERIFY2(refused >= connections - int(budgetMb / sentMb), qPrintable(QStringLiteral("%1 refused").arg(refused)));
        QCOMPARE(otherwise, 0);
        QCOMPARE(answered, Pings);
        QVERIFY2(after - before <= afterCloseMb << 10, qPrintable(QStringLiteral("%1 MB held after close").arg((after - before) >> 10)));
        QVERIFY(pingAfter);
        QCOMPARE(office.process.state(), QProcess::Running);
    }

private:
    static int places(int descriptorLimit) { return descriptorLimit > 0 ? descriptorLimit - 64 : backoffice::Server::DefaultConnectionLimit; }
    // Raised well above the stand-in's own, so that an upload at it is over
    // quickly.
    static double minimumRate() { return qEnvironmentVariableIntValue("WF_FLOOD_LONG_UPLOAD") != 0 ? 65536 : 16384; }
};

QTEST_GUILESS_MAIN(TestBackofficeFlood)
#include "tst_backoffice_flood.moc"
