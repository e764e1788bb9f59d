// Record costs that the download path pays: decoding a queue's worth of jobs
// (4000 plant lines under one header), making and filling records, and the
// same 200-job answer (20 lines each, members as the stand-in fills them)
// decoded and encoded as typed records and as generic objects side by side.
#include <benchmark/benchmark.h>

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/ClassRegistry.h"
#include "amf/Messages.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

using namespace valueObjects;

namespace {

// Each line gets its own id, reg and chdetailId while description, quantity and plant type repeat,
// so the encoder meets both new and already seen texts. For 4000 lines the regs run from R-0 to
// R-3999.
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
    // Registration comes before the first decode, because the reader finds the class for an alias
    // through the registry.
    amf::registerMessagingAliases();
    HmheadVO::_initRemoteClassAlias();
    const QByteArray bytes = jobWithLines(4000);
    for (auto _ : state) {
        // Declared inside the loop, so the time of a round includes freeing the graph it decoded.
        amf::Value v;
        amf::DecodeError err;
        if (!amf::decodeAmf3(bytes, v, &err))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(v);
    }
    // The header counts as one record beside its 4000 lines, so the reported rate is records per
    // second.
    state.SetItemsProcessed(state.iterations() * 4001);
}
BENCHMARK(BM_DecodeJobWith4000Lines)->Unit(benchmark::kMillisecond);

constexpr int AnswerJobs = 200;
constexpr int AnswerLines = 20;

// Builds 200 headers with 200 * 20 = 4000 lines in total. Nothing in it is random, so the typed
// and generic figures rest on the same content from run to run.
amf::Value answerOf200Jobs()
{
    auto jobs = amf::ArrayCollection::make();
    for (int j = 0; j < AnswerJobs; ++j) {
        auto job = std::make_shared<HmheadVO>();
        job->setQueueId(5000 + j);
        job->setDb(1);
        job->setHmheadId(90000 + j);
        job->setSiteId(11);
        job->setCustDepot(1);
        // Cycles through 1, 2 and 3: job 0 gets 1, job 4 gets 1 + 4 % 3 = 2.
        job->setDocType(1 + j % 3);
        job->setAssigned(true);
        job->setCustAccount(QStringLiteral("ACME01"));
        job->setCustName(QStringLiteral("Acme Groundworks Ltd %1").arg(j));
        job->setCustAdd1(QStringLiteral("Unit 4 Mill Lane"));
        job->setCustAdd2(QStringLiteral("Eastfield"));
        job->setCustAdd3(QStringLiteral("Northshire"));
        job->setCustAdd4(QStringLiteral("NS1 4AB"));
        job->setSiteName(QStringLiteral("Mill Lane Extension"));
        job->setSitePhone(QStringLiteral("01632 960111"));
        job->setLat(QStringLiteral("53.4808"));
        job->setLng(QStringLiteral("-2.2426"));
        job->setContactName(QStringLiteral("Jo Marsh"));
        job->setContactPhone(QStringLiteral("07700 900111"));
        job->setContactEmail(QStringLiteral("jo.marsh@example.com"));
        job->setDocumentRef(QStringLiteral("DEL-%1").arg(90000 + j));
        job->setFileName(QStringLiteral("job-document.png"));
        job->setPdf(amf::ByteArray::make(QByteArray(363, 'p')));
        // Set to empty collections, so each job brings two more collection objects to decode
        // besides its lines.
        job->setPhotos(amf::ArrayCollection::make());
        job->setNotes(amf::ArrayCollection::make());
        auto lines = amf::ArrayCollection::make();
        for (int i = 0; i < AnswerLines; ++i) {
            auto line = std::make_shared<HmdetailVO>();
            // The numbering runs on across jobs, so no two lines share an id: job 1 starts at
            // 700020 and the last line of job 199 gets 703999.
            line->setHmdetailId(700000 + j * AnswerLines + i);
            line->setChdetailId(900000 + j * AnswerLines + i);
            line->setContract(40000 + j);
            line->setPdescId(301 + i % 5);
            line->setPdesc(QStringLiteral("Mini excavator 1.5t"));
            line->setPlantCode(QStringLiteral("MINIDIG"));
            line->setPlantType(QStringLiteral("S"));
            line->setQty(QString::number(1 + i % 4));
            lines->addItem(line);
        }
        job->setDetails(lines);
        jobs->addItem(job);
    }
    return amf::Value(jobs);
}

// The fixture shared by the four 200-job benchmarks. The answer is encoded once, then decoded
// twice from the same bytes, so `typed` and `generic` hold the same data and differ in the classes
// that carry it.
struct Answer {
    QByteArray bytes;
    amf::ClassRegistry genericOnly;  // the collection classes, no records
    amf::Value typed, generic;

    Answer()
    {
        amf::registerMessagingAliases();
        HmheadVO::_initRemoteClassAlias();
        bytes = amf::encodeAmf3(answerOf200Jobs());
        // Copies the entries for the collection and proxy classes out of the shared registry, so
        // it must run after the registration above. The record aliases stay out: a job then
        // decodes to a GenericObject, while the list around it is still an ArrayCollection.
        for (const char *alias : {amf::ArrayCollection::Alias, "flex.messaging.io.ObjectProxy"})
            if (auto info = amf::ClassRegistry::instance().getClassByAlias(QString::fromLatin1(alias)))
                genericOnly.registerClassAlias(QString::fromLatin1(alias), *info);
        decode(nullptr, typed);
        decode(&genericOnly, generic);
    }
    // Succeeds only when one value was read and used up all the bytes, so a decode that stops
    // early is not timed as a good one. A null `registry` is the typed case.
    bool decode(const amf::ClassRegistry *registry, amf::Value &out) const
    {
        amf::Amf3Reader reader(bytes, 0, registry);
        return reader.readValue(out) && reader.atEnd();
    }
};

// Built on the first call and kept for the whole process. The benchmarks call it ahead of their
// loops, which keeps encoding and the two first decodes out of the timings.
const Answer &answer()
{
    static const Answer a;
    return a;
}

// An item is a record, header or line, so one iteration counts 200 * (1 + 20) = 4200 items. The
// count is widened to 64 bits before multiplying.
void reportBytes(benchmark::State &state, qsizetype bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * AnswerJobs * (1 + AnswerLines));
}

void BM_Decode200JobsTyped(benchmark::State &state)
{
    const Answer &a = answer();
    // Looks at the first job before timing: if the alias had not resolved, the loop would measure
    // generic objects under the typed name.
    if (!a.typed.objectAs<amf::ArrayCollection>() || !a.typed.objectAs<amf::ArrayCollection>()->getItemAt(0).objectAs<HmheadVO>())
        return state.SkipWithError("the answer did not decode to records");
    for (auto _ : state) {
        amf::Value v;
        if (!a.decode(nullptr, v))
            return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(v);
    }
    reportBytes(state, a.bytes.size());
}
BENCHMARK(BM_Decode200JobsTyped)->Unit(benchmark::kMillisecond);

void BM_Decode200JobsGeneric(benchmark::State &state)
{
    const Answer &a = answer();
    // The opposite check: a job must have come out as a GenericObject, or both decode benchmarks
    // would measure the same thing.
    if (!a.generic.objectAs<amf::ArrayCollection>()
        || !std::dynamic_pointer_cast<amf::GenericObject>(a.generic.objectAs<amf::ArrayCollection>()->getItemAt(0).objectValue()))
        return state.SkipWithError("the answer did not decode to generic objects");
    for (auto _ : state) {
        amf::Value v;
        if (!a.decode(&a.genericOnly, v))
            return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(v);
    }
    reportBytes(state, a.bytes.size());
}
BENCHMARK(BM_Decode200JobsGeneric)->Unit(benchmark::kMillisecond);

void BM_Encode200JobsTyped(benchmark::State &state)
{
    const Answer &a = answer();
    // Kept from the last round for the byte rate; the value does not change, so one round's size
    // stands for the others.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = amf::encodeAmf3(a.typed);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    reportBytes(state, size);
}
BENCHMARK(BM_Encode200JobsTyped)->Unit(benchmark::kMillisecond);

void BM_Encode200JobsGeneric(benchmark::State &state)
{
    const Answer &a = answer();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = amf::encodeAmf3(a.generic);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    reportBytes(state, size);
}
BENCHMARK(BM_Encode200JobsGeneric)->Unit(benchmark::kMillisecond);

// Times creating a line, setting one text and one integer member by name, and freeing it again.
// Members are looked up by name here, unlike the setters used to build the answers.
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

// Stands outside the unnamed namespace because it defines main().
BENCHMARK_MAIN();
