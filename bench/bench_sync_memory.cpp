// The app's memory with many signed jobs waiting to be sent: the application
// started as main() starts it (offscreen), on a private data directory
// holding N parked jobs of 20 lines, each signed and with one photo of the
// size the photo screen stores, the Sync button tapped and the sync list
// drawn. Reports the process's peak resident set (VmHWM) from the moment the
// app starts, and the bytes of one photo and one signature.
//     bench_sync_memory [--jobs=N] [google benchmark flags]

#include "BenchAppMemory.h"

#include "views/SyncList.h"
#include "views/kit/RowListModel.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

int g_jobs = 5000;
constexpr int LinesPerJob = 20;

// A picture as the photo screen stores one: what its preview shows, at the
// preview's size on a 480 by 800 screen, as a JPEG of quality 100.
QByteArray photoBytes()
{
    QImage shot(460, 560, QImage::Format_ARGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int shade = int(96 + 60 * std::sin(x / 17.0) * std::cos(y / 23.0)) + (x * 7 + y * 13) % 29;
            shot.setPixel(x, y, qRgb(shade, (shade + x / 4) % 256, (shade + y / 3) % 256));
        }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "JPG", 100);
    return jpeg;
}

// A signature as the signing pad stores one: a few strokes, as a PNG.
QByteArray signatureBytes()
{
    QImage pad(440, 220, QImage::Format_ARGB32);
    pad.fill(Qt::white);
    {
        QPainter painter(&pad);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3));
        QPainterPath stroke(QPointF(30, 150));
        for (int i = 1; i <= 40; ++i)
            stroke.lineTo(30 + i * 9, 110 + 50 * std::sin(i / 3.0));
        painter.drawPath(stroke);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pad.save(&buffer, "PNG");
    return png;
}

void BM_SyncListOpenMemory(benchmark::State &state)
{
    const QByteArray photo = photoBytes();
    const QByteArray signature = signatureBytes();
    bench::listOpenMemory(
        state,
        [&](components::LocalDB &db) {
            for (int n = 1; n <= g_jobs; ++n)
                db.storeDocument(bench::memoryJob(n, LinesPerJob));
            const auto stored = db.toDoHeads();
            for (const amf::Value &v : stored->source()->dense) {
                const qint32 id = v.objectAs<components::JobListItem>()->workid;
                db.addPhoto(id, photo, 51.5012, -0.1419, 1700000000000.0);
                db.updateSignature(id, signature, 1700000060000.0, 51.5012, -0.1419);
                db.parkDocument(id);
            }
        },
        QStringLiteral("btnSync"), g_jobs,
        [](QWidget &app) {
            auto *list = app.findChild<views::SyncList *>();
            return list ? list->model()->rowCount() : -1;
        });
    state.counters["photo_kb"] = photo.size() / 1024.0;
    state.counters["signature_kb"] = signature.size() / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runAppMemoryBenchmark(argc, argv, &g_jobs, "BM_SyncListOpenMemory", BM_SyncListOpenMemory);
}
