// Encode and decode speed of the AMF3 codec on a job download: an
// ArrayCollection of 200 typed jobs (35 members, mostly short texts), each
// with 20 typed lines. Reports bytes/s and typed objects/s each way.
// Also the inputs built to amplify (tests/support/AmplifierInputs.h): each
// must decode, or end in a fault, in time proportional to its size; the
// large ones within their memory allowance.

#include "amf/Amf0Packet.h"
#include "amf/Amf3.h"
#include "amf/Messages.h"
#include "valueObjects/HmheadVO.h"

#include "support/AmplifierInputs.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using amf::Value;

namespace {

// Times the AMF codec on two kinds of input: a generated job download, encoded and decoded, and
// inputs made to expand when decoded. The download is built once and shared by the encode and
// decode runs, and its size constants also feed the objects/s figure. The amplifier runs accept
// either outcome of a decode, while the large ones require a fault and record where it came.
// Inputs are prepared ahead of the timed loops, so the times cover the codec's work.
constexpr int Jobs = 200;
constexpr int LinesPerJob = 20;
// 200 jobs of 1 + 20 objects each give 4200. The ArrayCollection wrappers are not counted, so this
// must follow any change to what makeJob() nests.
constexpr int TypedObjects = Jobs * (1 + LinesPerJob);

Value makeLine(int job, int line)
{
    // A GenericObject carries its class name and sealed members at run time, so the benchmark
    // needs no value class to produce typed objects.
    auto o = amf::GenericObject::make(QStringLiteral("valueObject.HmdetailVO"));
    o->setSealed(QStringLiteral("docNo"), Value(100000 + job));
    o->setSealed(QStringLiteral("lineNo"), Value(line));
    o->setSealed(QStringLiteral("pcode"), Value(QStringLiteral("P%1").arg(line * 37 % 500)));
    o->setSealed(QStringLiteral("pdesc"), Value(QStringLiteral("Mini excavator %1t").arg(line % 8)));
    // Built from both numbers, so no two lines share a serial and each one is written out in full,
    // unlike the repeated texts around it.
    o->setSealed(QStringLiteral("serialNo"), Value(QStringLiteral("SN-%1-%2").arg(job).arg(line)));
    o->setSealed(QStringLiteral("qty"), Value(double(line % 4 + 1)));
    o->setSealed(QStringLiteral("rate"), Value(12.5 + line));
    o->setSealed(QStringLiteral("unit"), Value(QStringLiteral("DAY")));
    o->setSealed(QStringLiteral("status"), Value(QStringLiteral("OUT")));
    o->setSealed(QStringLiteral("depot"), Value(QStringLiteral("Depot %1").arg(job % 5)));
    o->setSealed(QStringLiteral("notes"), Value(QString(QLatin1String(""))));
    o->setSealed(QStringLiteral("checked"), Value(line % 2 == 0));
    o->setSealed(QStringLiteral("meterReading"), Value(1234.5 * line));
    o->setSealed(QStringLiteral("fuelLevel"), Value(line % 9));
    o->setSealed(QStringLiteral("category"), Value(QStringLiteral("PLANT")));
    return Value(o);
}

Value makeJob(int job)
{
    auto o = amf::GenericObject::make(QStringLiteral("valueObject.HmheadVO"));
    o->setSealed(QStringLiteral("docNo"), Value(100000 + job));
    o->setSealed(QStringLiteral("docType"), Value(job % 3));
    o->setSealed(QStringLiteral("queueId"), Value(5000 + job));
    o->setSealed(QStringLiteral("custCode"), Value(QStringLiteral("C%1").arg(job * 7 % 900)));
    o->setSealed(QStringLiteral("custName"), Value(QStringLiteral("Customer Ltd %1").arg(job)));
    o->setSealed(QStringLiteral("siteName"), Value(QStringLiteral("Site %1").arg(job)));
    o->setSealed(QStringLiteral("siteAddress1"), Value(QStringLiteral("%1 Main Street").arg(job)));
    o->setSealed(QStringLiteral("siteAddress2"), Value(QStringLiteral("Industrial Estate")));
    o->setSealed(QStringLiteral("siteAddress3"), Value(QStringLiteral("Town %1").arg(job % 20)));
    o->setSealed(QStringLiteral("siteAddress4"), Value(QStringLiteral("County %1").arg(job % 8)));
    o->setSealed(QStringLiteral("postCode"), Value(QStringLiteral("D%1 X%2").arg(job % 24).arg(job)));
    o->setSealed(QStringLiteral("contactName"), Value(QStringLiteral("Pat %1").arg(job)));
    o->setSealed(QStringLiteral("contactPhone"), Value(QStringLiteral("087 %1").arg(1000000 + job)));
    o->setSealed(QStringLiteral("orderNo"), Value(QStringLiteral("PO-%1").arg(job)));
    o->setSealed(QStringLiteral("documentRef"), Value(QStringLiteral("REF%1").arg(job)));
    o->setSealed(QStringLiteral("driver"), Value(QStringLiteral("Driver %1").arg(job % 12)));
    o->setSealed(QStringLiteral("vehicle"), Value(QStringLiteral("Truck %1").arg(job % 6)));
    o->setSealed(QStringLiteral("deviceName"), Value(QStringLiteral("Tablet01")));
    o->setSealed(QStringLiteral("status"), Value(QStringLiteral("TODO")));
    o->setSealed(QStringLiteral("deliveryDate"), Value(QStringLiteral("2024-03-%1").arg(job % 28 + 1)));
    o->setSealed(QStringLiteral("deliveryTime"), Value(QStringLiteral("%1:00").arg(job % 12 + 7)));
    o->setSealed(QStringLiteral("instructions"), Value(QStringLiteral("Ring ahead, gate code %1").arg(job)));
    o->setSealed(QStringLiteral("depot"), Value(QStringLiteral("Depot %1").arg(job % 5)));
    o->setSealed(QStringLiteral("salesRep"), Value(QStringLiteral("Rep %1").arg(job % 9)));
    o->setSealed(QStringLiteral("signatureName"), Value(nullptr));
    o->setSealed(QStringLiteral("signatureTime"), Value(std::nan("")));
    o->setSealed(QStringLiteral("signature"), Value(nullptr));
    o->setSealed(QStringLiteral("assigned"), Value(false));
    o->setSealed(QStringLiteral("deleted"), Value(false));
    o->setSealed(QStringLiteral("latitude"), Value(53.349805 + job * 1e-4));
    o->setSealed(QStringLiteral("longitude"), Value(-6.26031 - job * 1e-4));
    // AMF dates count milliseconds since 1970, so successive jobs are one minute apart.
    o->setSealed(QStringLiteral("created"), Value(amf::Date{1.7e12 + job * 60000.0}));
    o->setSealed(QStringLiteral("email"), Value(QStringLiteral("site%1@example.com").arg(job)));
    o->setSealed(QStringLiteral("mobileStatus"), Value(0));
    QList<Value> lines;
    lines.reserve(LinesPerJob);
    for (int l = 0; l < LinesPerJob; ++l)
        lines.append(makeLine(job, l));
    o->setSealed(QStringLiteral("details"), Value(amf::ArrayCollection::make(std::move(lines))));
    return Value(o);
}

const Value &download()
{
    // The function-local static is built on the first call and reused after that, so both
    // directions work on the same value. Callers fetch it before their loop, which keeps building
    // it out of the timing.
    static const Value v = [] {
        amf::registerMessagingAliases();
        QList<Value> jobs;
        for (int j = 0; j < Jobs; ++j)
            jobs.append(makeJob(j));
        return Value(amf::ArrayCollection::make(std::move(jobs)));
    }();
    return v;
}

void report(benchmark::State &state, qsizetype bytes)
{
    // SetBytesProcessed wants the total over the run, so the size of one pass is multiplied by the
    // iterations. The cast makes the product 64-bit.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    // kIsRate divides the total by the elapsed time: 10 iterations are 42000 objects, which over
    // half a second reads as 84000/s.
    state.counters["objects/s"] = benchmark::Counter(double(state.iterations()) * TypedObjects, benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(bytes);
}

void BM_EncodeJobs(benchmark::State &state)
{
    const Value &v = download();
    // Lives outside the loop because the size is known only after encoding. Each pass encodes the
    // same value, so the last size stands for all of them.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = amf::encodeAmf3(v);
        size = bytes.size();
        // Marks the result as used, so the compiler cannot drop the encoding as dead work.
        benchmark::DoNotOptimize(bytes.constData());
    }
    report(state, size);
}
BENCHMARK(BM_EncodeJobs)->Unit(benchmark::kMillisecond);

void BM_DecodeJobs(benchmark::State &state)
{
    const QByteArray bytes = amf::encodeAmf3(download());
    for (auto _ : state) {
        // A fresh value for each pass, destroyed inside the loop, so the time includes freeing the
        // decoded tree as well as building it.
        Value v;
        if (!amf::decodeAmf3(bytes, v)) {
            state.SkipWithError("decode failed");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    report(state, bytes.size());
}
BENCHMARK(BM_DecodeJobs)->Unit(benchmark::kMillisecond);

} // namespace

void BM_DecodeAmplifier(benchmark::State &state)
{
    // The benchmark argument is an index into the table, and the entry's name becomes the label in
    // the report.
    const amplifiers::Input in = amplifiers::table().at(state.range(0));
    state.SetLabel(in.name);
    for (auto _ : state) {
        Value v;
        amf::DecodeError err;
        // The returned success flag is not checked, since a fault is as valid an end as a full
        // decode here. Only the time taken matters.
        benchmark::DoNotOptimize(amf::decodeAmf3(in.bytes, v, &err));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.bytes.size());
}
// DenseRange includes both ends, hence the -1: a table of 10 entries runs as 0 to 9. Registration
// happens during static initialisation, so table() is already called before main().
BENCHMARK(BM_DecodeAmplifier)->DenseRange(0, int(amplifiers::table().size()) - 1)->Unit(benchmark::kMillisecond);

// Tens of megabytes that would hold gigabytes decoded whole: each ends in a
// fault within its memory allowance. Reports where the reader stopped and
// the process's peak resident size so far.
void BM_DecodeLarge(benchmark::State &state)
{
    // All three inputs are built on the first call and kept until exit, so the peak resident size
    // reported for any one of them includes the bytes of all three.
    static const std::pair<const char *, QByteArray> inputs[] = {
        {"32 MB of empty anonymous objects", amplifiers::recordsByTraitsReference({}, 16 << 20)},
        {"16 MB of jobs by traits reference", amplifiers::recordsByTraitsReference("valueObject.HmheadVO", 8 << 20)},
        {"30 MB of AMF0 typed objects", amplifiers::amf0TypedObjects("valueObject.HmheadVO", 1200000)},
    };
    const auto &[name, bytes] = inputs[state.range(0)];
    state.SetLabel(name);
    // Both registrations come before the timed loop, so their cost stays out of the figures.
    amf::registerMessagingAliases();
    valueObjects::HmheadVO::_initRemoteClassAlias();
    // Index 2 is the AMF0 entry, which needs the packet reader; the other two are bare AMF3
    // values. Reordering the inputs means changing this number and the range registered below.
    const bool packet = state.range(0) == 2;
    qsizetype stoppedAt = 0;
    for (auto _ : state) {
        amf::DecodeError err;
        bool ok;
        if (packet) {
            amf::Packet p;
            ok = amf::decodePacket(bytes, p, &err);
        } else {
            Value v;
            ok = amf::decodeAmf3(bytes, v, &err);
        }
        // Success is the error case here: an input decoded whole means the memory allowance did
        // not stop it.
        if (ok) {
            state.SkipWithError("decoded whole");
            break;
        }
        stoppedAt = err.offset;
    }
    rusage usage{};
    // ru_maxrss is a high-water mark for the whole process and never falls, so earlier benchmarks
    // in the same run can raise it. Linux gives it in kilobytes, hence the division by 1024 for
    // MB.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["input MB"] = double(bytes.size()) / (1 << 20);
    state.counters["stopped at MB"] = double(stoppedAt) / (1 << 20);
    state.counters["peak RSS MB"] = double(usage.ru_maxrss) / 1024;
}
// One iteration is fixed because each pass works through megabytes of input, and the stop offset
// and peak size are wanted more than an average time.
BENCHMARK(BM_DecodeLarge)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// Supplies main(), which parses the Google Benchmark flags and runs what the BENCHMARK lines above
// registered.
BENCHMARK_MAIN();
