// Record costs that the download path pays: decoding a queue's worth of jobs
// (4000 plant lines under one header), and making and filling records.
#include <benchmark/benchmark.h>

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/Messages.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

using namespace valueObjects;

namespace {

QByteArray jobWithLines(int lines)
{
    auto job = std::make_shared<HmheadVO>();
    job->setCustName(QStringLiteral("Hollin Plant Hire"));
    auto list = amf::ArrayCollection::make();
    for (int i = 0; i < lines; ++i) {
        auto line = std::make_shared<HmdetailVO>();
        line->setId(i);
        line->setReg(QStringLiteral("R-%1").arg(i));
        line->setPdesc(QStringLiteral("Mini excavator 1.5t"));
        line->setQty(QStringLiteral("1"));
        line->setPlantType(QStringLiteral("S"));
        line->setChdetailId(100000 + i);
        list->addItem(line);
    }
    job->setDetails(list);
    return amf::encodeAmf3(amf::Value(job));
}

void BM_DecodeJobWith4000Lines(benchmark::State &state)
{
    amf::registerMessagingAliases();
    HmheadVO::_initRemoteClassAlias();
    const QByteArray bytes = jobWithLines(4000);
    for (auto _ : state) {
        amf::Value v;
        amf::DecodeError err;
        if (!amf::decodeAmf3(bytes, v, &err))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * 4001);
}
BENCHMARK(BM_DecodeJobWith4000Lines)->Unit(benchmark::kMillisecond);

void BM_MakeAndFillLine(benchmark::State &state)
{
    for (auto _ : state) {
        auto line = std::make_shared<HmdetailVO>();
        QString error;
        line->setMember(QStringLiteral("reg"), amf::Value(QStringLiteral("R-1")), &error);
        line->setMember(QStringLiteral("chdetailId"), amf::Value(5), &error);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_MakeAndFillLine);

} // namespace

BENCHMARK_MAIN();
