// The app's memory with a full job database: the application started as
// main() starts it (offscreen), on a private data directory holding N jobs of
// 20 lines for a stored mobile device, the To Do button tapped and the list
// drawn. Reports the process's peak resident set (VmHWM) from the moment the
// app starts: the peak is reset after the job database has been filled, so
// the figure is the app's own, not the filling's.
//     bench_todo_memory [--jobs=N] [google benchmark flags]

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
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>

namespace {

int g_jobs = 5000;
constexpr int LinesPerJob = 20;

std::shared_ptr<valueObjects::HmheadVO> makeJob(int n)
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
    QList<amf::Value> lines;
    for (int i = 1; i <= LinesPerJob; ++i) {
        auto l = std::make_shared<valueObjects::HmdetailVO>();
        l->setHmdetailId(n * 100 + i);
        l->setChdetailId(n * 100 + i + 2000);
        l->setContract(40000 + n);
        l->setPdescId(301 + i % 5);
        l->setPdesc(QStringLiteral("Generator 6kVA"));
        l->setQty(QStringLiteral("1"));
        l->setPlantCode(QStringLiteral("GEN6KVA"));
        l->setPlantType(QStringLiteral("S"));
        lines.append(amf::Value(l));
    }
    j->setDetails(amf::Value(amf::ArrayCollection::make(lines)));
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

double statusMb(const char *key)
{
    return bench::statusMb(QStringLiteral("self"), key);
}

void BM_ToDoListOpenMemory(benchmark::State &state)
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
        db.inTransaction([&] {
            for (int n = 1; n <= g_jobs; ++n)
                db.storeDocument(makeJob(n));
        });
    }
    malloc_trim(0);
    if (!bench::resetPeak(QStringLiteral("self")))
        return state.SkipWithError("the peak resident set cannot be reset");
    const double before = statusMb("VmRSS:");

    for (auto _ : state) {
        platform::QtPlatformServices services;
        app::Wrenfold_mx_managers_SystemManager systemManager(services);
        systemManager.runMixins();
        components::Session session(services);
        std::unique_ptr<app::Wrenfold> application = systemManager.create({}, &session);
        application->resize(480, 800);
        application->show();
        QPushButton *toDo = nullptr;
        if (!waitFor([&] { return (toDo = application->findChild<QPushButton *>(QStringLiteral("btnToDo"))) && toDo->isVisible() && toDo->isEnabled(); }, 20000))
            return state.SkipWithError("the home screen did not come up");
        toDo->click();
        views::ToDoList *list = nullptr;
        if (!waitFor([&] { return (list = application->findChild<views::ToDoList *>()) && list->model()->rowCount() == g_jobs; }, 60000))
            return state.SkipWithError("the to-do list did not show every job");
        // Drawn, with its scroll range laid out over every row.
        benchmark::DoNotOptimize(application->grab());
        waitFor([] { return false; }, 200);
    }
    state.counters["jobs"] = g_jobs;
    state.counters["rss_mb_before_app"] = before;
    state.counters["peak_rss_mb"] = statusMb("VmHWM:");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wrenfold"));
    QCoreApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    bench::takeIntFlags(argc, argv, {{"--jobs=", &g_jobs}});
    benchmark::RegisterBenchmark("BM_ToDoListOpenMemory", BM_ToDoListOpenMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv);
}
