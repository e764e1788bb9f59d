// Job database speed: storing downloaded jobs, building the to-do list and
// rebuilding one job, on a file of 1,000 jobs of 20 lines each.

#include <benchmark/benchmark.h>

#include "amf/ArrayCollection.h"
#include "components/LocalDB.h"
#include "components/LocalDBJobStore.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using components::LocalDB;

namespace {

constexpr int Jobs = 1000;
constexpr int LinesPerJob = 20;

std::shared_ptr<valueObjects::HmheadVO> makeJob(int hmheadId)
{
    auto j = std::make_shared<valueObjects::HmheadVO>();
    j->setHmheadId(hmheadId);
    j->setDb(1);
    j->setQueueId(hmheadId);
    j->setDocType(1 + hmheadId % 7);
    j->setCustAccount(QStringLiteral("ACC%1").arg(hmheadId));
    j->setCustName(QStringLiteral("Customer %1").arg(hmheadId));
    j->setCustAdd1(QStringLiteral("1 High Street"));
    j->setSiteName(QStringLiteral("North Yard"));
    j->setDocumentRef(QStringLiteral("DOC-%1").arg(hmheadId));
    j->setLat(QStringLiteral("51.5012"));
    j->setLng(QStringLiteral("-0.1419"));
    j->setPdf(amf::ByteArray::make(QByteArray(4096, 'p')));  // a small document
    QList<amf::Value> lines;
    for (int i = 0; i < LinesPerJob; ++i) {
        auto l = std::make_shared<valueObjects::HmdetailVO>();
        l->setHmdetailId(hmheadId * 100 + i);
        l->setPdesc(QStringLiteral("Plant item %1").arg(i));
        l->setQty(i % 2 ? QStringLiteral("1.5") : QStringLiteral("2"));
        l->setPlantCode(QStringLiteral("PC%1").arg(i));
        l->setContract(5000 + i);
        l->setPlantType(QStringLiteral("C"));
        lines.append(amf::Value(l));
    }
    j->setDetails(amf::Value(amf::ArrayCollection::make(lines)));
    return j;
}

// Stores 1,000 jobs into a new file per iteration (jobs built beforehand).
void BM_StoreJobs(benchmark::State &state)
{
    std::vector<std::shared_ptr<valueObjects::HmheadVO>> jobs;
    for (int i = 0; i < Jobs; ++i)
        jobs.push_back(makeJob(i + 1));
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto db = std::make_unique<LocalDB>(dir->path());
        state.ResumeTiming();
        for (const auto &j : jobs)
            benchmark::DoNotOptimize(db->storeDocument(j));
        state.PauseTiming();
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["jobs/s"] = benchmark::Counter(double(Jobs) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreJobs)->Unit(benchmark::kMillisecond);

// One download's worth (200 jobs) stored the way a download stores them: in
// one transaction through the job store, each looked up first. Wall clock:
// the commit waits on the disk.
void BM_StoreDownload(benchmark::State &state)
{
    constexpr int DownloadJobs = 200;
    QList<std::shared_ptr<valueObjects::HmheadVO>> jobs;
    for (int i = 0; i < DownloadJobs; ++i)
        jobs.append(makeJob(i + 1));
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto db = std::make_shared<LocalDB>(dir->path());
        components::LocalDBJobStore store(db);
        state.ResumeTiming();
        const auto result = store.storeDownload(jobs);
        if (result.stored.size() != DownloadJobs)
            return state.SkipWithError("not every job was stored");
        state.PauseTiming();
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["jobs/s"] = benchmark::Counter(double(DownloadJobs) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Filled {
    QTemporaryDir dir;
    std::unique_ptr<LocalDB> db;
    Filled()
    {
        db = std::make_unique<LocalDB>(dir.path());
        for (int i = 0; i < Jobs; ++i)
            db->storeDocument(makeJob(i + 1));
    }
};

Filled &filled()
{
    static Filled f;
    return f;
}

void BM_ToDoList(benchmark::State &state)
{
    LocalDB &db = *filled().db;
    for (auto _ : state) {
        auto list = db.toDoList();
        if (list->length() != Jobs)
            state.SkipWithError("wrong list length");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ToDoList)->Unit(benchmark::kMillisecond);

void BM_RetrieveDocument(benchmark::State &state)
{
    LocalDB &db = *filled().db;
    qint32 id = 1;
    for (auto _ : state) {
        auto job = db.retrieveDocument(id);
        if (!job || job->details()->length() != LinesPerJob)
            state.SkipWithError("job not rebuilt");
        benchmark::DoNotOptimize(job);
        id = id % Jobs + 1;
    }
}
BENCHMARK(BM_RetrieveDocument)->Unit(benchmark::kMicrosecond);

void BM_ToDoCount(benchmark::State &state)
{
    LocalDB &db = *filled().db;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.todoCount());
}
BENCHMARK(BM_ToDoCount)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
