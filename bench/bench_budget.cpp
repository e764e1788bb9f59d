// What one request costs the stand-in back office when its values name one
// text, byte array or record over and over, and when a list is as long as
// the stand-in takes: each input goes to a stand-in started afresh as its
// own process, while a second connection pings it every few milliseconds.
// Per input:
//   time           the request, sent to answered (manual time)
//   wire_kb        the request's size on the wire
//   written_kb     what the state file and its write-ahead log grew by
//   peak_rss_mb    the stand-in's peak resident set (VmHWM) over the request
//   rss_before_mb  its resident set just before
//   ping_wait_ms   the longest a ping waited meanwhile: how long the request
//                  held the stand-in from everyone else
//   office_cpu_ms  the stand-in's CPU time over the request
//   answer         1 taken, 0 refused with a fault, -1 refused unread (400)
// And in this process, the app's job database given a job answer whose
// lines all carry one long description (BM_AppStoreDocument).
//     bench_budget [--items=N] [--repeats=N] [google benchmark flags]
// --items sets the length of the long lists (100,000 unless given).

#include "BenchMain.h"
#include "BenchOffice.h"
#include "support/BudgetInputs.h"

#include "amf/Messages.h"
#include "components/LocalDB.h"
#include "remoting/Envelope.h"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

using namespace budgetInputs;

namespace {

int g_repeats = 3;
// Items in each of the long lists.
int g_items = 100000;
// Between one ping's answer and the next ping.
constexpr int PingGapMs = 2;

// How the stand-in answers a request; reported as the counter `answer`.
enum class Answer {
    Unread = -1,  // refused before it was read whole (400)
    Refused = 0,  // read and refused with a fault
    Taken = 1,
    AsItComes = 2,  // any of those: the long lists, whose length is a flag
};

struct Input {
    const char *name;
    const char *operation;
    std::function<QList<amf::Value>()> arguments;
    Answer expected;
};

const QList<Input> &inputs()
{
    static const QList<Input> all{
        // Values named over and over.
        {"audit_one_entry_named_1000_times", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(1000, longText(), true)}; }, Answer::Taken},
        {"job_photos_sharing_one_byte_array", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithPhotos(1000, amf::ByteArray::make(QByteArray(100000, 'j')))}; }, Answer::Refused},
        {"job_notes_sharing_one_text", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithNotes(20000, longText())}; }, Answer::Refused},
        {"returns_one_queue_id_named_1000000_times", "physicalReturns",
         [] { return QList<amf::Value>{returnsReport(1000000, true)}; }, Answer::Taken},
        // A record of the catalog named over and over in an entity's list:
        // read as one record named by reference (every alias of the catalog
        // is known from start-up), so it is read whole and answered on its
        // arguments (the operation takes a job, not an entity).
        {"entity_naming_one_job_600000_times", "syncHireMovement",
         [] { return QList<amf::Value>{entityNamingOneRecord(600000, QStringLiteral("valueObject.HmheadVO"))}; }, Answer::Refused},
        // Long lists of items all their own: 100,000 queue ids or audit
        // entries are taken; a job of 100,000 lines is not read.
        {"returns_queue_ids", "physicalReturns", [] { return QList<amf::Value>{returnsReport(g_items, false)}; }, Answer::AsItComes},
        {"reassignment_check_queue_ids", "getJobsWhichHaveBeenReAssigned",
         [] { return QList<amf::Value>{amf::Value(int32_t(1)), queueIds(g_items, false)}; }, Answer::AsItComes},
        {"picks_queue_ids", "pickDocuments", [] { return QList<amf::Value>{queueIds(g_items, false), amf::Value(int32_t(1))}; }, Answer::AsItComes},
        {"audit_entries", "logAuditMobileDevice", [] { return QList<amf::Value>{auditEntries(g_items, QString(), false)}; }, Answer::AsItComes},
        {"audit_entries_without_text", "logAuditMobileDevice",
         [] { return QList<amf::Value>{auditEntries(g_items, QStringLiteral(""), false)}; }, Answer::AsItComes},
        {"job_lines", "syncHireMovement",
         [] { return QList<amf::Value>{jobWithLines(g_items, QStringLiteral("Mini excavator"), false)}; }, Answer::AsItComes},
    };
    return all;
}

QByteArray pingRequest(int n)
{
    // A new message id each time, so no ping is answered from the repeat cache.
    return remoting::encodeRequestPacket(remoting::makeRemotingMessage(QStringLiteral("EJBFacade"), QStringLiteral("ping"), {},
                                                                       QStringLiteral("P%1").arg(n), QString(),
                                                                       QStringLiteral("C2"), QStringLiteral("c")),
                                         QStringLiteral("/1"));
}

// How the stand-in answered; nullopt, with *what set, when it answered
// something else.
std::optional<Answer> answerOf(const bench::RawExchange &exchange, QString *what)
{
    if (!exchange.ok()) {
        if (exchange.status() == 400)
            return Answer::Unread;
        *what = QStringLiteral("the stand-in answered %1: %2").arg(exchange.status()).arg(QString::fromUtf8(exchange.answer().left(200)));
        return std::nullopt;
    }
    QList<remoting::PacketBody> bodies;
    QString error;
    if (!remoting::decodePacket(exchange.answer(), &bodies, &error) || bodies.size() != 1) {
        *what = QStringLiteral("an answer that is no packet of one body: ") + error;
        return std::nullopt;
    }
    return bodies.first().target.endsWith(QLatin1String("/onResult")) ? Answer::Taken : Answer::Refused;
}

void BM_Office(benchmark::State &state, int index)
{
    const Input &input = inputs().at(index);
    const QByteArray body = request(QString::fromLatin1(input.operation), input.arguments());
    double written = 0, peak = 0, before = 0, pingWait = 0, cpu = 0;
    int pings = 0;
    int answer = 0;
    for (auto _ : state) {
        bench::OfficeProcess office{QStringLiteral(WF_BACKOFFICE_EXE)};
        if (!office.error.isEmpty())
            return state.SkipWithError(qPrintable(office.error));
        const QString pid = QString::number(office.process.processId());
        const QUrl url(office.endpoint);
        bench::RawExchange sender(url), pinger(url);
        if (!sender.connected() || !pinger.connected())
            return state.SkipWithError("cannot connect");
        // Both connections made and the stand-in warm before the clock starts.
        if (!sender.exchange(sender.request(pingRequest(0))) || !pinger.exchange(pinger.request(pingRequest(1))))
            return state.SkipWithError("the stand-in does not answer");
        const QByteArray big = sender.request(body);
        if (!bench::resetPeak(pid))
            return state.SkipWithError("the stand-in's peak resident set cannot be reset");
        const double rssBefore = bench::statusMb(pid, "VmRSS:");
        const qint64 bytesBefore = office.storedBytes();
        const double cpuBefore = bench::cpuSeconds(pid);

        QEventLoop loop;
        QElapsedTimer clock;
        qint64 answeredAt = -1, pingSentAt = 0, longestPing = 0;
        int pingNo = 2;
        std::function<void()> sendPing = [&] {
            pingSentAt = clock.nsecsElapsed();
            pinger.post(pinger.request(pingRequest(pingNo++)), [&] {
                longestPing = std::max(longestPing, clock.nsecsElapsed() - pingSentAt);
                ++pings;
                if (answeredAt >= 0)
                    loop.quit();
                else
                    QTimer::singleShot(PingGapMs, &loop, sendPing);
            });
        };
        clock.start();
        sender.post(big, [&] {
            answeredAt = clock.nsecsElapsed();
            if (pinger.answered())
                loop.quit();
        });
        sendPing();
        QTimer::singleShot(600000, &loop, [&] { loop.quit(); });
        loop.exec();
        if (answeredAt < 0 || !pinger.answered())
            return state.SkipWithError("no answer within ten minutes");
        QString what;
        const std::optional<Answer> got = answerOf(sender, &what);
        if (!got)
            return state.SkipWithError(qPrintable(what));
        if (input.expected != Answer::AsItComes && *got != input.expected)
            return state.SkipWithError(qPrintable(QStringLiteral("the stand-in answered %1, not %2").arg(int(*got)).arg(int(input.expected))));
        answer = int(*got);

        state.SetIterationTime(double(answeredAt) * 1e-9);
        written += double(office.storedBytes() - bytesBefore);
        cpu += bench::cpuSeconds(pid) - cpuBefore;
        peak = std::max(peak, bench::statusMb(pid, "VmHWM:"));
        before = std::max(before, rssBefore);
        pingWait = std::max(pingWait, double(longestPing) * 1e-6);
    }
    state.counters["wire_kb"] = double(body.size()) / 1024.0;
    state.counters["written_kb"] = written / 1024.0 / double(state.iterations());
    state.counters["peak_rss_mb"] = peak;
    state.counters["rss_before_mb"] = before;
    state.counters["ping_wait_ms"] = pingWait;
    state.counters["pings"] = double(pings) / double(state.iterations());
    state.counters["office_cpu_ms"] = cpu * 1e3 / double(state.iterations());
    state.counters["answer"] = answer;
}

// The app's job database given one job answer of 20,000 lines of their own
// that all carry one 10,000-character description: decoded as it comes off
// the wire, then stored (or refused) on a new file.
void BM_AppStoreDocument(benchmark::State &state)
{
    amf::registerMessagingAliases();
    valueObjects::HmheadVO::_initRemoteClassAlias();
    valueObjects::HmdetailVO::_initRemoteClassAlias();
    const QByteArray answer = jobAnswer(20000, longText(), false);
    double written = 0, peak = 0, before = 0;
    for (auto _ : state) {
        amf::Value decoded;
        amf::DecodeError error;
        if (!amf::decodeAmf3(answer, decoded, &error))
            return state.SkipWithError(qPrintable(error.message()));
        const auto job = decoded.objectAs<valueObjects::HmheadVO>();
        QTemporaryDir dir;
        components::LocalDB db(dir.path());
        const auto fileBytes = [&] {
            return QFileInfo(db.filePath()).size() + QFileInfo(db.filePath() + QStringLiteral("-wal")).size();
        };
        const qint64 bytesBefore = fileBytes();
        malloc_trim(0);
        if (!bench::resetPeak(QStringLiteral("self")))
            return state.SkipWithError("the peak resident set cannot be reset");
        before = std::max(before, bench::statusMb(QStringLiteral("self"), "VmRSS:"));
        QElapsedTimer clock;
        clock.start();
        const bool stored = db.storeDocument(job);
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        if (stored)
            return state.SkipWithError("the job database took the job");
        written += double(fileBytes() - bytesBefore);
        peak = std::max(peak, bench::statusMb(QStringLiteral("self"), "VmHWM:"));
    }
    state.counters["answer_kb"] = double(answer.size()) / 1024.0;
    state.counters["written_kb"] = written / 1024.0 / double(state.iterations());
    state.counters["peak_rss_mb"] = peak;
    state.counters["rss_before_mb"] = before;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    amf::registerMessagingAliases();
    bench::takeIntFlags(argc, argv, {{"--items=", &g_items}, {"--repeats=", &g_repeats}});
    g_items = std::max(1, g_items);
    g_repeats = std::max(1, g_repeats);
    for (int i = 0; i < inputs().size(); ++i)
        benchmark::RegisterBenchmark((QByteArrayLiteral("BM_Office/") + inputs().at(i).name).constData(), BM_Office, i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(g_repeats);
    benchmark::RegisterBenchmark("BM_AppStoreDocument", BM_AppStoreDocument)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(g_repeats);
    return bench::runBenchmarks(argc, argv);
}
