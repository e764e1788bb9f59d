// The app's memory with a full job database: the application started as
// main() starts it (offscreen), on a private data directory holding N jobs of
// 20 lines for a stored mobile device, the To Do button tapped and the list
// drawn. Reports the process's peak resident set (VmHWM) from the moment the
// app starts: the peak is reset after the job database has been filled, so
// the figure is the app's own, not the filling's.
//     bench_todo_memory [--jobs=N] [google benchmark flags]

#include "BenchAppMemory.h"

#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"


#include <benchmark/benchmark.h>

namespace {

int g_jobs = 5000;
constexpr int LinesPerJob = 20;

void BM_ToDoListOpenMemory(benchmark::State &state)
{
    bench::listOpenMemory(
        state,
        [](components::LocalDB &db) {
            for (int n = 1; n <= g_jobs; ++n)
                db.storeDocument(bench::memoryJob(n, LinesPerJob));
        },
        QStringLiteral("btnToDo"), g_jobs,
        [](QWidget &app) {
            auto *list = app.findChild<views::ToDoList *>();
            return list ? list->model()->rowCount() : -1;
        });
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runAppMemoryBenchmark(argc, argv, &g_jobs, "BM_ToDoListOpenMemory", BM_ToDoListOpenMemory);
}
