#pragma once
// What the app's memory benchmarks share: a private data directory holding a
// stored mobile device and a job database the benchmark fills, the
// application started on it as main() starts it (offscreen), one home
// button tapped and the list screen it opens drawn with every row. The peak
// resident set (VmHWM) is reset once the database is filled, so the figure
// is the app's own, not the filling's.

#include "BenchMain.h"
#include "BenchOffice.h"

#include "app/Wrenfold.h"
#include "app/Wrenfold_mx_managers_SystemManager.h"
#include "amf/ArrayCollection.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/Session.h"
#include "platform/PlatformServices.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <functional>
#include <memory>

namespace bench {

// A downloaded job as the stand-in serves one: its document, a customer,
// a site and `lines` lines of one serialised plant.
inline std::shared_ptr<valueObjects::HmheadVO> memoryJob(int n, int lines)
{
    auto j = std::make_shared<valueObjects::HmheadVO>();
    j->setHmheadId(n);
    j->setDb(1);
    j->setQueueId(n);
    j->setDocType(n % 3 == 0 ? 4 : 1 + n % 2);
    j->setCustAccount(QStringLiteral("ACC%1").arg(n % 40));
    j->setCustName(QStringLiteral("Harbour Works %1").arg(n % 40));
    j->setCustAdd1(QStringLiteral("Unit %1, Quay Road").arg(n % 40));
    j->setSiteName(QStringLiteral("North Yard"));
    j->setContactName(QStringLiteral("Site Office"));
    j->setDocumentRef(QStringLiteral("DEL-%1").arg(n));
    j->setFileName(QStringLiteral("job-document.png"));
    j->setLat(QStringLiteral("51.5012"));
    j->setLng(QStringLiteral("-0.1419"));
    j->setPdf(amf::ByteArray::make(QByteArray(363, 'p')));  // the stand-in's job document
    QList<amf::Value> details;
    for (int i = 1; i <= lines; ++i) {
        auto l = std::make_shared<valueObjects::HmdetailVO>();
        l->setHmdetailId(n * 100 + i);
        l->setChdetailId(n * 100 + i + 2000);
        l->setContract(40000 + n);
        l->setPdescId(301 + i % 5);
        l->setPdesc(QStringLiteral("Generator 6kVA"));
        l->setQty(QStringLiteral("1"));
        l->setPlantCode(QStringLiteral("GEN6KVA"));
        l->setPlantType(QStringLiteral("S"));
        details.append(amf::Value(l));
    }
    j->setDetails(amf::Value(amf::ArrayCollection::make(details)));
    return j;
}

// Runs the event loop until `done` holds or `ms` have passed.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// One run: `fill` writes the jobs into the job database (in one
// transaction), then the app starts, `button` is tapped on the home screen
// and `rowsShown` (the rows of the screen it opened, -1 while it is not
// there) must reach `rows`. Reports the resident set before the app and
// its peak from then on.
inline void listOpenMemory(benchmark::State &state, const std::function<void(components::LocalDB &)> &fill,
                           const QString &button, int rows, const std::function<int(QWidget &)> &rowsShown)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    {
        QDir().mkpath(directory);
        components::LocalConfigDB config(directory);
        config.setAppserverAddress(QStringLiteral("127.0.0.1"));
        config.setAppserverPort(QStringLiteral("9"));  // nothing answers: the app runs on what it holds
        config.setDeviceName(QStringLiteral("VAN-01"));
        config.setDeviceId(1);
        config.setDeviceDepot(1);
        config.setDeviceMobile(1);
        if (!config.saveConfig())
            return state.SkipWithError("the device settings were not saved");
        components::LocalDB db(directory);
        db.inTransaction([&] { fill(db); });
    }
    malloc_trim(0);
    if (!resetPeak(QStringLiteral("self")))
        return state.SkipWithError("the peak resident set cannot be reset");
    const double before = statusMb(QStringLiteral("self"), "VmRSS:");

    for (auto _ : state) {
        platform::QtPlatformServices services;
        app::Wrenfold_mx_managers_SystemManager systemManager(services);
        systemManager.runMixins();
        components::Session session(services);
        std::unique_ptr<app::Wrenfold> application = systemManager.create({}, &session);
        application->resize(480, 800);
        application->show();
        QPushButton *tap = nullptr;
        if (!waitFor([&] { return (tap = application->findChild<QPushButton *>(button)) && tap->isVisible() && tap->isEnabled(); }, 20000))
            return state.SkipWithError("the home screen did not come up");
        tap->click();
        if (!waitFor([&] { return rowsShown(*application) == rows; }, 60000))
            return state.SkipWithError("the list did not show every job");
        // Drawn, with its scroll range laid out over every row.
        benchmark::DoNotOptimize(application->grab());
        waitFor([] { return false; }, 200);
    }
    state.counters["jobs"] = rows;
    state.counters["rss_mb_before_app"] = before;
    state.counters["peak_rss_mb"] = statusMb(QStringLiteral("self"), "VmHWM:");
}

// main() of a memory benchmark: the application as the app starts it
// (offscreen), `--jobs=N` into `jobs`, and one run of `fn` under `name`.
inline int runAppMemoryBenchmark(int argc, char **argv, int *jobs, const char *name, void (*fn)(benchmark::State &))
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wrenfold"));
    QCoreApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    takeIntFlags(argc, argv, {{"--jobs=", jobs}});
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kMillisecond);
    return runBenchmarks(argc, argv);
}

} // namespace bench
