// Round trips through the facade to the stand-in back office on loopback,
// keep-alive on: `ping` (a short text) and `getDocForSigcapQueueId` answering
// a job with 20 plant lines and its document image.

#include "BenchMain.h"
#include "BenchOffice.h"

#include "Server.h"
#include "Store.h"

#include "services/EJBFacade.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/QueueIdVO.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Office {
    QTemporaryDir dir;
    backoffice::Store store{dir.filePath(QStringLiteral("bench.db"))};
    backoffice::Server server{store};
    services::EJBFacade svc;
    int bigQueueId = 0;

    Office()
    {
        server.start(QHostAddress::LocalHost, 0);
        svc.setEndpoint(server.endpoint());
        // Job 6 grows to 20 lines and is queued for VAN-01.
        QSqlQuery q(store.database());
        for (int i = 2; i <= 20; ++i) {
            q.prepare(QStringLiteral("INSERT INTO job_lines (job_id, line_no, hmdetail_id, chdetail_id, contract, pdesc_id, pdesc, "
                                     "plant_code, plant_type, qty, reg, serial_no, singles_id) VALUES (6, ?, ?, ?, 40006, 303, "
                                     "'Pedestrian barrier', 'BARRIER', 'M', '12', NULL, NULL, 0)"));
            q.addBindValue(i);
            q.addBindValue(7100 + i);
            q.addBindValue(9100 + i);
            q.exec();
        }
        bigQueueId = store.queueJob(6, 1);
    }

    // One call, waited for; false when it failed.
    bool roundTrip(remoting::PendingCall *call, int *lines = nullptr)
    {
        return bench::awaitCall(call, [&](const amf::Value &v) {
            if (lines)
                if (auto job = v.objectAs<valueObjects::HmheadVO>())
                    *lines = job->details() ? job->details()->length() : 0;
        });
    }
};

Office *office()
{
    static Office o;
    return &o;
}

void BM_ping(benchmark::State &state)
{
    Office *o = office();
    for (auto _ : state) {
        if (!o->roundTrip(o->svc.ping())) {
            state.SkipWithError("ping failed");
            break;
        }
    }
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ping)->UseRealTime()->MinTime(2.0);

void BM_getDocForSigcapQueueId_20lines(benchmark::State &state)
{
    Office *o = office();
    auto ref = std::make_shared<valueObjects::QueueIdVO>();
    ref->setId(o->bigQueueId);
    ref->setDb(2);
    for (auto _ : state) {
        int lines = 0;
        if (!o->roundTrip(o->svc.getDocForSigcapQueueId(ref), &lines) || lines != 20) {
            state.SkipWithError("job download failed");
            break;
        }
    }
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["connections"] = o->server.connectionCount();
}
BENCHMARK(BM_getDocForSigcapQueueId_20lines)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
