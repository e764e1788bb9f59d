// Job database speed: storing downloaded jobs, building the to-do list and
// rebuilding one job, on a file of 1,000 jobs of 20 lines each; and the
// to-do list's model loaded from files of 100 and 5,000 jobs, whose time per
// job should not grow with the number of jobs.

#include "BenchMain.h"
#include <benchmark/benchmark.h>

#include "amf/ArrayCollection.h"
#include "components/LocalDB.h"
#include "components/LocalDBJobStore.h"
#include "valueObjects/HmdetailVO.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"
#include "valueObjects/HmheadVO.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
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
    explicit Filled(int jobs)
    {
        db = std::make_unique<LocalDB>(dir.path());
        db->inTransaction([&] {
            for (int i = 0; i < jobs; ++i)
                db->storeDocument(makeJob(i + 1));
        });
    }
};

Filled &filled(int jobs = Jobs)
{
    static std::map<int, std::unique_ptr<Filled>> files;
    auto &f = files[jobs];
    if (!f)
        f = std::make_unique<Filled>(jobs);
    return *f;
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

// The to-do list as its screen loads it: the list read from the file (the
// jobs' heads, as the screen reads them), put into the screen's model, and every row's label, message and icon read as
// the list view lays the rows out. Reported per job: flat from 100 to 5,000
// jobs means nothing on the way grows faster than the list.
void BM_ToDoListModel(benchmark::State &state)
{
    const int jobs = int(state.range(0));
    LocalDB &db = *filled(jobs).db;
    views::JobListModel model;
    model.setLabelFunction(&views::ToDoList::rowLabel);
    model.setMessageFunction(&views::ToDoList::rowMessage);
    model.setIconFunction(&views::ToDoList::rowIcon);
    for (auto _ : state) {
        model.setRows(db.toDoHeads()->source()->dense);
        if (model.rowCount() != jobs)
            return state.SkipWithError("wrong list length");
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            benchmark::DoNotOptimize(model.data(index, Qt::DisplayRole));
            benchmark::DoNotOptimize(model.data(index, views::RowListModel::MessageRole));
            benchmark::DoNotOptimize(model.data(index, views::RowListModel::IconResourceRole));
        }
    }
    state.counters["us_per_job"] = benchmark::Counter(double(jobs) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToDoListModel)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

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
    return bench::runBenchmarks(argc, argv);
}
