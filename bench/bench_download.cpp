// A whole download as a user meets it: the stand-in back office runs as its
// own process on loopback with N queued jobs of M lines for VAN-01, and the
// app's own download (RetrieveDocuments over the real facade and a real job
// database on disk) takes them all. In the same run the round-trip floor is
// measured: N + 8 sequential `ping` calls, the calls a download makes, at the
// cheapest each can be. The download reports its ratio to that floor.
//
// Also here, against the same server process: the cost of one `ping` through
// the facade against a minimal keep-alive client (one socket, the request
// bytes made once, the answer read by its Content-Length), which is what the
// client's own per-call overhead is judged by.
//
// Every figure is wall clock: the download waits on the disk and the network.
//     bench_download [--jobs=N] [--lines=M] [google benchmark flags]

#include "BenchMain.h"
#include "BenchOffice.h"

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
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>

namespace {

int g_jobs = 200;
int g_lines = 20;
// Calls of a mobile download besides one getDocForSigcapQueueId per job.
constexpr int FixedCalls = 8;

bench::OfficeProcess &office()
{
    static bench::OfficeProcess o{QStringLiteral(WF_BACKOFFICE_EXE)};
    return o;
}

bool await(remoting::PendingCall *call)
{
    return bench::awaitCall(call);
}

std::shared_ptr<services::EJBFacade> facade()
{
    auto svc = std::make_shared<services::EJBFacade>();
    svc->setEndpoint(office().endpoint);
    return svc;
}

// A facade whose handshake and connection are made before timing; null,
// with the benchmark skipped, when the stand-in is not there to answer.
std::shared_ptr<services::EJBFacade> warmFacade(benchmark::State &state)
{
    if (!office().error.isEmpty()) {
        state.SkipWithError(qPrintable(office().error));
        return nullptr;
    }
    auto svc = facade();
    if (!await(svc->ping())) {
        state.SkipWithError("the stand-in does not answer");
        return nullptr;
    }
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

// One whole download into a new job database: its seconds, or the reason
// it could not be measured.
struct DownloadRun {
    double seconds = 0;
    int queued = 0;
    QString error;
};

DownloadRun downloadOnce(const std::shared_ptr<services::EJBFacade> &svc, platform::QtTimerSource &timers, int jobs, int lines)
{
    DownloadRun run;
    office().seed(jobs, lines);
    QTemporaryDir dir;
    components::ViewState vs;
    vs.setRunMode(components::RunMode::MOBILE);
    vs.setSvc(svc);
    vs.setLocalDB(std::make_shared<components::LocalDB>(dir.path()));
    // The stand-in reads the seed at this call; the demo jobs queued for
    // VAN-01 come with the first download.
    const bool read = bench::awaitCall(svc->getSigcapQueueIdsForDevice(1), [&](const amf::Value &v) {
        if (auto ac = v.objectAs<amf::ArrayCollection>())
            run.queued = ac->length();
    });
    if (!read) {
        run.error = QStringLiteral("the list of queue ids could not be read");
        return run;
    }
    if (run.queued < jobs) {
        run.error = QStringLiteral("the stand-in did not seed the jobs");
        return run;
    }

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
    if (!download.getDocuments()) {
        run.error = QStringLiteral("the download did not start");
        return run;
    }
    loop.exec();
    run.seconds = double(t.nsecsElapsed()) * 1e-9;
    if (!ok)
        run.error = QStringLiteral("the download failed");
    else if (download.assignCount() != run.queued)
        run.error = QStringLiteral("the download stored %1 jobs of %2").arg(download.assignCount()).arg(run.queued);
    return run;
}

void BM_Download(benchmark::State &state)
{
    const auto svc = warmFacade(state);
    if (!svc)
        return;
    const int jobs = g_jobs;
    const int lines = g_lines;
    platform::QtTimerSource timers;
    // The floor's pings run warm, so the downloads it is set against do too:
    // a first download, reported on its own, pays once for the process's
    // first touch of the decoding, record and storage code and of the heap
    // that holds a whole download.
    const DownloadRun first = downloadOnce(svc, timers, jobs, lines);
    if (!first.error.isEmpty())
        return state.SkipWithError(qPrintable(first.error));
    double downloads = 0, floors = 0, stored = 0;
    for (auto _ : state) {
        const DownloadRun run = downloadOnce(svc, timers, jobs, lines);
        if (!run.error.isEmpty())
            return state.SkipWithError(qPrintable(run.error));
        const auto floor = pingFloor(*svc, run.queued + FixedCalls);
        if (!floor)
            return state.SkipWithError("ping failed");
        state.SetIterationTime(run.seconds);
        downloads += run.seconds;
        floors += *floor;
        stored += run.queued;
    }
    state.counters["first_ms"] = first.seconds * 1e3;
    state.counters["floor_ms"] = floors * 1e3 / double(state.iterations());
    state.counters["ratio"] = downloads / floors;
    state.counters["jobs_per_s"] = stored / downloads;
}

// One ping through the facade, warm connection.
void BM_PingFacade(benchmark::State &state)
{
    const auto svc = warmFacade(state);
    if (!svc)
        return;
    for (auto _ : state)
        if (!await(svc->ping()))
            return state.SkipWithError("ping failed");
}

// The least a client can do per call: one keep-alive socket, the request
// made once, the answer read by its length and not decoded. Each request
// carries a new message id, written over the last one in place: the
// stand-in answers a repeated message from its memory without serving it,
// which would make this client's calls cheaper on the server than any real
// client's.
class MinimalPinger {
public:
    MinimalPinger() : m_client(QUrl(office().endpoint))
    {
        const QByteArray body = remoting::encodeRequestPacket(
            remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {},
                                          QString::fromLatin1(FirstId), QString(), QString(), QStringLiteral("my-amf")),
            QStringLiteral("/1"));
        if (!m_client.connected()) {
            m_error = "cannot connect";
            return;
        }
        m_request = m_client.request(body);
        m_idAt = m_request.indexOf(FirstId);
        if (m_idAt < 0)
            m_error = "the message id is not in the request";
        else if (!ping())
            m_error = "the minimal ping failed";
    }
    // Why it cannot ping; null when it can.
    const char *error() const { return m_error; }
    bool ping()
    {
        const QByteArray serial = QByteArray::number(++m_sent).rightJustified(12, '0');
        std::memcpy(m_request.data() + m_idAt + FirstId.size() - serial.size(), serial.constData(), size_t(serial.size()));
        return m_client.exchange(m_request);
    }

private:
    static inline const QByteArray FirstId = QByteArrayLiteral("3F2504E0-4F89-11D3-9A0C-000000000000");
    bench::RawExchange m_client;
    QByteArray m_request;
    qsizetype m_idAt = -1;
    quint64 m_sent = 0;
    const char *m_error = nullptr;
};

void BM_PingMinimalClient(benchmark::State &state)
{
    if (!office().error.isEmpty())
        return state.SkipWithError(qPrintable(office().error));
    MinimalPinger minimal;
    if (minimal.error())
        return state.SkipWithError(minimal.error());
    for (auto _ : state)
        if (!minimal.ping())
            return state.SkipWithError("the minimal ping failed");
}

// The two pings in turn, each timed on its own: on a shared machine whose
// speed drifts over seconds, the ratio of two runs taken one after the other
// measures the drift as much as the clients.
void BM_PingFacadeToMinimal(benchmark::State &state)
{
    const auto svc = warmFacade(state);
    if (!svc)
        return;
    MinimalPinger minimal;
    if (minimal.error())
        return state.SkipWithError(minimal.error());
    qint64 facadeNs = 0, minimalNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        if (!await(svc->ping()))
            return state.SkipWithError("ping failed");
        facadeNs += t.nsecsElapsed();
        t.start();
        if (!minimal.ping())
            return state.SkipWithError("the minimal ping failed");
        minimalNs += t.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["facade_us"] = double(facadeNs) * 1e-3 / n;
    state.counters["minimal_us"] = double(minimalNs) * 1e-3 / n;
    state.counters["ratio"] = double(facadeNs) / double(minimalNs);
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
    bench::awaitCall(svc->getSigcapQueueIdsForDevice(1), [&](const amf::Value &v) {
        if (auto ac = v.objectAs<amf::ArrayCollection>())
            id = ac->getItemAt(0).objectAs<valueObjects::QueueIdVO>();
    });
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
    bench::takeIntFlags(argc, argv, {{"--jobs=", &g_jobs}, {"--lines=", &g_lines}});
    benchmark::RegisterBenchmark("BM_Download", BM_Download)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(8);
    benchmark::RegisterBenchmark("BM_PingFacade", BM_PingFacade)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_PingMinimalClient", BM_PingMinimalClient)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("BM_PingFacadeToMinimal", BM_PingFacadeToMinimal)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(4.0);
    benchmark::RegisterBenchmark("BM_JobCallFacade", BM_JobCallFacade)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
    return bench::runBenchmarks(argc, argv);
}
