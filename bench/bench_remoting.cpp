// Round trips through the facade to the stand-in back office on loopback,
// keep-alive on: `ping` (a short text) and `getDocForSigcapQueueId` answering
// a job with 20 plant lines and its document image. And the channel's HTTP
// client against a server (or proxy) that sets 50 fresh cookies of about
// 1.2 KB on every answer: the heap it holds grown per answer, over N answers.

#include "BenchMain.h"
#include "BenchOffice.h"

#include "Server.h"
#include "Store.h"

#include "remoting/HttpClient.h"
#include "services/EJBFacade.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/QueueIdVO.h"

#include "support/HeldMemory.h"
#include "support/RawHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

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

void BM_cookieFlood(benchmark::State &state)
{
    constexpr int CookiesPerAnswer = 50;
    const int answers = int(state.range(0));
    const QByteArray value(1200, 'v');
    RawHttpServer server;
    remoting::HttpClient client;
    int answered = 0;
    // One answer setting fresh cookies, waited for; false when it failed.
    const auto exchange = [&] {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
        for (int i = 0; i < CookiesPerAnswer; ++i)
            head += "Set-Cookie: f" + QByteArray::number(answered) + "_" + QByteArray::number(i) + "=" + value + "; Path=/\r\n";
        ++answered;
        server.answers.append(RawHttpServer::Answer{head + "\r\nok"});
        remoting::HttpReply *r = client.post(server.url(), "application/x-amf", "x", 10000);
        QEventLoop loop;
        QObject::connect(r, &remoting::HttpReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = r->status() == 200;
        delete r;
        return ok;
    };
    // The jar is full before the count starts: a bounded one holds no more after.
    for (int i = 0; i < 10; ++i)
        exchange();
    double grown = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 before = heldHeapBytes();
        for (int i = 0; i < answers; ++i) {
            if (!exchange())
                return state.SkipWithError("an answer failed");
        }
        QCoreApplication::processEvents();
        grown += double(heldHeapBytes() - before);
    }
    state.counters["answers"] = answers;
    state.counters["held_kb_per_answer"] = grown / 1024.0 / double(answers) / double(state.iterations());
    state.counters["jar_cookies"] = double(client.cookies().size());
}
BENCHMARK(BM_cookieFlood)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
