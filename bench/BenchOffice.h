#pragma once
// What the benchmarks share: the stand-in back office started as its own
// process on a file of its own, a call waited for on the event loop, a
// keep-alive HTTP exchange read by its Content-Length and not decoded, and
// a process's memory as the kernel counts it.

#include "remoting/PendingCall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <functional>

#include <unistd.h>

namespace bench {

// The stand-in as its own process, on a file of its own.
struct OfficeProcess {
    QTemporaryDir dir;
    QProcess process;
    QString endpoint;
    QString controlFile;
    QString error;

    explicit OfficeProcess(const QString &program)
    {
        controlFile = dir.filePath(QStringLiteral("control.txt"));
        QFile(controlFile).open(QIODevice::WriteOnly);
        process.setProgram(program);
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataFile(),
                              QStringLiteral("--control"), controlFile});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(10000)) {
            error = QStringLiteral("the stand-in did not start: ") + process.errorString();
            return;
        }
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(10000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("listening on "))) {
            error = QStringLiteral("the stand-in said: ") + line;
            return;
        }
        endpoint = line.mid(int(std::strlen("listening on ")));
    }
    ~OfficeProcess()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    OfficeProcess(const OfficeProcess &) = delete;
    OfficeProcess &operator=(const OfficeProcess &) = delete;

    QString dataFile() const { return dir.filePath(QStringLiteral("office.db")); }

    // The state file and its write-ahead log together: what the stand-in
    // has put on the disk.
    qint64 storedBytes() const
    {
        return QFileInfo(dataFile()).size() + QFileInfo(dataFile() + QStringLiteral("-wal")).size();
    }

    // Queue changes in the control file are applied once each, at the next
    // call the stand-in serves.
    void seed(int jobs, int lines)
    {
        QFile f(controlFile);
        f.open(QIODevice::Append);
        f.write(QStringLiteral("seed VAN-01 %1 %2\n").arg(jobs).arg(lines).toUtf8());
    }
};

// Waits for one call; false when it failed. `onResult` sees the value.
inline bool awaitCall(remoting::PendingCall *call, const std::function<void(const amf::Value &)> &onResult = {})
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(call, &remoting::PendingCall::result, &loop, [&](const amf::Value &v) {
        ok = true;
        if (onResult)
            onResult(v);
        loop.quit();
    });
    QObject::connect(call, &remoting::PendingCall::fault, &loop, [&](const remoting::Fault &) { loop.quit(); });
    loop.exec();
    return ok;
}

// One keep-alive connection that posts AMF bodies and reads each answer by
// its Content-Length, the least a client can do per call. Exchanges run on
// the event loop, so two of these may be in flight at once.
class RawExchange {
public:
    explicit RawExchange(const QUrl &url) : m_url(url)
    {
        m_socket.connectToHost(url.host(), quint16(url.port()));
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { read(); });
    }
    bool connected() { return m_socket.state() == QAbstractSocket::ConnectedState || m_socket.waitForConnected(5000); }

    // The whole HTTP request that posts `body`: made once, sent as often as
    // wanted.
    QByteArray request(const QByteArray &body) const
    {
        return "POST " + m_url.path().toUtf8() + " HTTP/1.1\r\nHost: " + m_url.host().toUtf8() + ':'
            + QByteArray::number(m_url.port()) + "\r\nContent-Type: application/x-amf\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
    }

    // Starts one exchange of a request made by request(); `done` runs when
    // its answer is in.
    void post(const QByteArray &request, std::function<void()> done = {})
    {
        m_done = std::move(done);
        m_answered = false;
        m_ok = false;
        m_answer.clear();
        m_socket.write(request);
    }
    bool answered() const { return m_answered; }
    // A 200 answer came back.
    bool ok() const { return m_ok; }
    // The answer's HTTP status.
    int status() const { return m_status; }
    // The answer's body.
    const QByteArray &answer() const { return m_answer; }

    // One exchange, waited for on the event loop.
    bool exchange(const QByteArray &request)
    {
        QEventLoop loop;
        post(request, [&] { loop.quit(); });
        if (!m_answered)
            loop.exec();
        return m_ok;
    }

private:
    void read()
    {
        m_buffer += m_socket.readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const qsizetype at = m_buffer.indexOf("ontent-Length:");  // either case of the first letter
        qsizetype length = 0;
        if (at >= 0 && at < end) {
            const qsizetype eol = m_buffer.indexOf("\r\n", at);
            length = m_buffer.mid(at + 14, eol - at - 14).trimmed().toLongLong();
        }
        if (m_buffer.size() < end + 4 + length)
            return;
        m_status = m_buffer.mid(9, 3).toInt();
        m_ok = m_buffer.startsWith("HTTP/1.1 200");
        m_answer = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        m_answered = true;
        if (auto done = std::move(m_done))
            done();
    }

    QUrl m_url;
    QTcpSocket m_socket;
    QByteArray m_buffer, m_answer;
    std::function<void()> m_done;
    bool m_answered = false;
    bool m_ok = false;
    int m_status = 0;
};

// A value of /proc/<pid>/status in MB ("self" for this process); -1 when
// it cannot be read.
inline double statusMb(const QString &pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The CPU time a process has used so far, user and system, in seconds; -1
// when it cannot be read.
inline double cpuSeconds(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which may itself hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Starts the peak resident set (VmHWM) of a process afresh from what it
// holds now; false when the kernel does not let it.
inline bool resetPeak(const QString &pid)
{
    QFile reset(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
}

} // namespace bench
