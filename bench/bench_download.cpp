// A whole download as a user meets it: the stand-in back office runs as its
// own process on loopback with N queued jobs of M lines for VAN-01, and the
// app's own download (RetrieveDocuments over the real facade and a real job
// database on disk) takes them all. In the same run the round-trip floor is
// measured: as many sequential `ping` calls as the download makes (N + 8 up
// to 1,000 jobs, one more per further 1,000 taken), at the
// cheapest each can be. The download reports its ratio to that floor.
//
// Also here, against the same server process: the cost of one `ping` through
// the facade against a minimal keep-alive client (one socket, the request
// bytes made once, the answer read by its Content-Length), which is what the
// client's own per-call overhead is judged by.
//
// Every figure is wall clock: the download waits on the disk and the network.
//     bench_download [--jobs=N] [--lines=M] [google benchmark flags]

#include "components/FacadeServerPort.h"
#include "components/LocalDB.h"
#include "components/LocalDBJobStore.h"
#include "components/RetrieveDocuments.h"
#include "components/RunMode.h"
#include "components/ViewState.h"
#include "amf/ArrayCollection.h"
#include "platform/QtTimerSource.h"
#include "remoting/Envelope.h"
#include "remoting/PendingCall.h"
#include "services/EJBFacade.h"
#include "valueObjects/QueueIdVO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>

namespace {

int g_jobs = 200;
int g_lines = 20;
// Calls of a mobile download besides one getDocForSigcapQueueId per job
// and one pickDocuments per slice of the jobs taken (the phone holds no job
// before, so its reassignment check is one call).
constexpr int FixedCalls = 7;

int downloadCalls(int jobs)
{
    const qsizetype slices = qMax<qsizetype>(1, (jobs + components::RetrieveDocuments::QueueIdSlice - 1) / components::RetrieveDocuments::QueueIdSlice);
    return jobs + FixedCalls + int(slices);
}

// The stand-in as its own process, on a file of its own.
struct Office {
    QTemporaryDir dir;
    QProcess process;
    QString endpoint;
    QString controlFile;
    QString error;

    Office()
    {
        controlFile = dir.filePath(QStringLiteral("control.txt"));
        QFile(controlFile).open(QIODevice::WriteOnly);
        process.setProgram(QStringLiteral(WF_BACKOFFICE_EXE));
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                              dir.filePath(QStringLiteral("office.db")), QStringLiteral("--control"), controlFile});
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
    ~Office()
    {
        process.kill();
        process.waitForFinished(5000);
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

Office &office()
{
    static Office o;
    return o;
}

// Waits for one call; false when it failed.
bool await(remoting::PendingCall *call)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(call, &remoting::PendingCall::result, &loop, [&](const amf::Value &) {
        ok = true;
        loop.quit();
    });
    QObject::connect(call, &remoting::PendingCall::fault, &loop, [&](const remoting::Fault &) { loop.quit(); });
    loop.exec();
    return ok;
}

std::shared_ptr<services::EJBFacade> facade()
{
    auto svc = std::make_shared<services::EJBFacade>();
    svc->setEndpoint(office().endpoint);
    return svc;
}

// N sequential pings on a warm connection: the least the calls of a download
// can take. Seconds, or nullopt when one failed.
std::optional<double> pingFloor(services::EJBFacade &svc, int calls)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        if (!await(svc.ping()))
            return std::nullopt;
    return double(t.nsecsElapsed()) * 1e-9;
}

void BM_Download(benchmark::State &state)
{
    if (!office().error.isEmpty())
        return state.SkipWithError(qPrintable(office().error));
    const int jobs = g_jobs;
    const int lines = g_lines;
    platform::QtTimerSource timers;
    auto svc = facade();
    if (!await(svc->ping()))  // handshake and connection made before timing
        return state.SkipWithError("the stand-in does not answer");
    double downloads = 0, floors = 0, stored = 0;
    for (auto _ : state) {
        office().seed(jobs, lines);
        QTemporaryDir dir;
        components::ViewState vs;
        vs.setRunMode(components::RunMode::MOBILE);
        vs.setSvc(svc);
        vs.setLocalDB(std::make_shared<components::LocalDB>(dir.path()));
        // The stand-in reads the seed at this call; the demo jobs queued
        // for VAN-01 come with the first download.
        int queued = 0;
        {
            QEventLoop loop;
            auto *call = svc->getSigcapQueueIdsForDevice(1);
            QObject::connect(call, &remoting::PendingCall::result, &loop, [&](const amf::Value &v) {
                if (auto ac = v.objectAs<amf::ArrayCollection>())
                    queued = ac->length();
                loop.quit();
            });
            QObject::connect(call, &remoting::PendingCall::fault, &loop, [&](const remoting::Fault &) { loop.quit(); });
            loop.exec();
        }
        if (queued < jobs)
            return state.SkipWithError("the stand-in did not seed the jobs");

        components::RetrieveDocuments::Context ctx;
        ctx.port = std::make_shared<components::FacadeServerPort>(svc);
        ctx.store = std::make_shared<components::LocalDBJobStore>(vs.localDB());
        ctx.deviceSettings = [] { return components::RetrieveDocuments::DeviceSettings{QStringLiteral("VAN-01"), 1, 1}; };
        ctx.timers = &timers;
        components::RetrieveDocuments download(vs, ctx);
        QEventLoop loop;
        bool ok = false;
        download.addEventListener(components::RetrieveDocuments::REFRESHTODOLIST, [&](const valueObjects::Event &) {
            ok = true;
            loop.quit();
        });
        download.addEventListener(components::RetrieveDocuments::COMMUNICATIONFAILURE,
                                  [&](const valueObjects::Event &) { loop.quit(); });
        QElapsedTimer t;
        t.start();
        if (!download.getDocuments())
            return state.SkipWithError("the download did not start");
        loop.exec();
        const double seconds = double(t.nsecsElapsed()) * 1e-9;
        if (!ok)
            return state.SkipWithError("the download failed");
        if (download.assignCount() != queued)
            return state.SkipWithError(qPrintable(QStringLiteral("the download stored %1 jobs of %2").arg(download.assignCount()).arg(queued)));
        const auto floor = pingFloor(*svc, downloadCalls(queued));
        if (!floor)
            return state.SkipWithError("ping failed");
        state.SetIterationTime(seconds);
        downloads += seconds;
        floors += *floor;
        stored += queued;
    }
    state.counters["floor_ms"] = floors * 1e3 / double(state.iterations());
    state.counters["ratio"] = downloads / floors;
    state.counters["jobs_per_s"] = stored / downloads;
}

// One ping through the facade, warm connection.
void BM_PingFacade(benchmark::State &state)
{
    if (!office().error.isEmpty())
        return state.SkipWithError(qPrintable(office().error));
    auto svc = facade();
    if (!await(svc->ping()))
        return state.SkipWithError("the stand-in does not answer");
    for (auto _ : state)
        if (!await(svc->ping()))
            return state.SkipWithError("ping failed");
}

// The least a client can do per call: one keep-alive socket, the request
// made once, the answer read by its length and not decoded.
void BM_PingMinimalClient(benchmark::State &state)
{
    if (!office().error.isEmpty())
        return state.SkipWithError(qPrintable(office().error));
    const QUrl url(office().endpoint);
    const QByteArray body = remoting::encodeRequestPacket(
        remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {},
                                      QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), QString(), QString(),
                                      QStringLiteral("my-amf")),
        QStringLiteral("/1"));
    const QByteArray request = "POST " + url.path().toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':'
        + QByteArray::number(url.port()) + "\r\nContent-Type: application/x-amf\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(5000))
        return state.SkipWithError("cannot connect");
    QByteArray buffer;
    // One exchange on the event loop, as any Qt client waits.
    auto exchange = [&]() -> bool {
        QEventLoop loop;
        bool ok = false;
        auto conn = QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
            buffer += socket.readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const qsizetype at = buffer.indexOf("ontent-Length:");  // either case of the first letter
            if (at < 0 || at > end)
                return loop.quit();
            const qsizetype eol = buffer.indexOf("\r\n", at);
            const qsizetype length = buffer.mid(at + 14, eol - at - 14).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            ok = buffer.startsWith("HTTP/1.1 200");
            buffer.remove(0, end + 4 + length);
            loop.quit();
        });
        socket.write(request);
        loop.exec();
        QObject::disconnect(conn);
        return ok;
    };
    if (!exchange())
        return state.SkipWithError("the minimal ping failed");
    for (auto _ : state)
        if (!exchange())
            return state.SkipWithError("the minimal ping failed");
}

// One job call through the facade, warm connection: set against the ping,
// what one job adds to a call on both sides (the stand-in's read and
// encoding, the client's decoding).
void BM_JobCallFacade(benchmark::State &state)
{
    if (!office().error.isEmpty())
        return state.SkipWithError(qPrintable(office().error));
    auto svc = facade();
    office().seed(1, g_lines);
    std::shared_ptr<valueObjects::QueueIdVO> id;
    {
        QEventLoop loop;
        auto *call = svc->getSigcapQueueIdsForDevice(1);
        QObject::connect(call, &remoting::PendingCall::result, &loop, [&](const amf::Value &v) {
            if (auto ac = v.objectAs<amf::ArrayCollection>())
                id = ac->getItemAt(0).objectAs<valueObjects::QueueIdVO>();
            loop.quit();
        });
        loop.exec();
    }
    if (!id)
        return state.SkipWithError("the stand-in queued no job");
    for (auto _ : state)
        if (!await(svc->getDocForSigcapQueueId(id)))
            return state.SkipWithError("job call failed");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Our own flags first; the rest is Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--jobs=", 7) == 0)
            g_jobs = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--lines=", 8) == 0)
            g_lines = std::atoi(argv[i] + 8);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::RegisterBenchmark("BM_Download", BM_Download)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(6);
    benchmark::RegisterBenchmark("BM_PingFacade", BM_PingFacade)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_PingMinimalClient", BM_PingMinimalClient)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_JobCallFacade", BM_JobCallFacade)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
