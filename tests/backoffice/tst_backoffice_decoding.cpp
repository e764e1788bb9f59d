// What reading a request may cost the stand-in: whatever a request holds,
// the memory its decoding takes at its peak stays within 16 times its size
// and 1 MB, and a request that would take more is refused, saying why,
// before it is built whole. The peak is watched through the allocator: what
// is held once the request is answered says nothing of what was held
// meanwhile.

#include "support/AmplifierInputs.h"
#include "support/MemoryCap.h"
#include "support/RemotingTestSupport.h"

#include "remoting/Envelope.h"

#include <QtTest>

#include <atomic>

#ifdef WF_TEST_UNDER_ASAN
#include <cstddef>
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t), void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);

namespace {
// Bytes allocated since the watch began, less those freed, and the most
// that ever was; the hooks run on every allocation of the process.
std::atomic<qint64> g_held{0};
std::atomic<qint64> g_peak{0};
std::atomic<bool> g_watching{false};

void noteAllocated(const volatile void *, size_t size)
{
    if (!g_watching.load(std::memory_order_relaxed))
        return;
    const qint64 now = g_held.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void noteFreed(const volatile void *p)
{
    if (g_watching.load(std::memory_order_relaxed) && p)
        g_held.fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocated, noteFreed) != 0;

// The most held at once, above what was held when it began, while `work` ran.
template <typename Work>
qint64 peakGrowth(Work &&work)
{
    g_held = 0;
    g_peak = 0;
    g_watching = true;
    work();
    g_watching = false;
    return g_peak.load();
}
} // namespace
#endif

namespace {

using amplifiers::u29;

// A packet whose one body is the AMF3 value `amf3`, as a client would wrap it.
QByteArray packetAround(const QByteArray &amf3)
{
    QByteArray p = QByteArray::fromHex("0003 0000 0001 0004") + "null" + QByteArray::fromHex("0002") + "/1";
    const quint32 n = quint32(amf3.size() + 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        p += char(n >> shift);
    return p + '\x11' + amf3;
}

QByteArray listHeader(int count)
{
    return QByteArray("\x09", 1) + u29((uint32_t(count) << 1) | 1) + QByteArray("\x01", 1);
}

// About `bytes` of a list of what each kind names.
QByteArray anonymousObjects(int bytes)
{
    return amplifiers::recordsByTraitsReference(QByteArray(), bytes / 2);
}

QByteArray typedObjects(int bytes)
{
    return amplifiers::recordsByTraitsReference("valueObject.HmdetailVO", bytes / 2);
}

// One object with a member, then references to it, two bytes each.
QByteArray references(int bytes)
{
    const int count = bytes / 2;
    QByteArray out = listHeader(count) + QByteArray("\x0a\x0b\x01\x03\x61\x04\x01\x01", 8);
    out.reserve(out.size() + 2 * qsizetype(count));
    for (int i = 1; i < count; ++i)
        out += QByteArray("\x0a\x02", 2);  // the list is object 0, the object 1
    return out;
}

// Texts of their own, each of four digits and six bytes.
QByteArray strings(int bytes)
{
    const int count = bytes / 6;
    QByteArray out = listHeader(count);
    out.reserve(out.size() + 6 * qsizetype(count));
    for (int i = 0; i < count; ++i)
        out += QByteArray("\x06\x09", 2) + QByteArray::number(i % 10000).rightJustified(4, '0');
    return out;
}

} // namespace

class TestBackofficeDecoding : public QObject {
    Q_OBJECT

    std::unique_ptr<OfficeFixture> office;

private slots:
    void init()
    {
        office = std::make_unique<OfficeFixture>();
        QVERIFY(office->ok());
    }
    void cleanup() { office.reset(); }

    // Each kind at three sizes: texts of their own fit; objects of their
    // own, two bytes each, would build far more than the budget; references
    // to one object build a slot each.
    void decodingKeptToItsBudget_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("refused");
        using Make = QByteArray (*)(int);
        const struct {
            const char *kind;
            Make make;
            bool refused;
        } kinds[] = {
            {"anonymous objects", anonymousObjects, true},
            {"typed objects", typedObjects, true},
            {"references", references, true},
            {"strings", strings, true},
        };
        const struct {
            const char *name;
            int bytes;
        } sizes[] = {{"0.1 MB", 100 * 1000}, {"1 MB", 1000 * 1000}, {"4 MB", 4000 * 1000}};
        for (const auto &k : kinds)
            for (const auto &s : sizes)
                QTest::addRow("%s, %s", k.kind, s.name) << k.make(s.bytes) << k.refused;
    }
    void decodingKeptToItsBudget()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, refused);
        const QByteArray request = packetAround(value);
        value.clear();
        backoffice::Server::Reply reply;
#ifdef WF_TEST_UNDER_ASAN
        QVERIFY(g_hooked);
        const qint64 peak = peakGrowth([&] { reply = office->server->answer(request); });
#else
        reply = office->server->answer(request);
#endif
        if (refused) {
            QCOMPARE(reply.httpStatus, 400);
            QVERIFY2(reply.body.contains("expands beyond"), reply.body.constData());
        } else {
            // Read whole, and answered: it is no message the stand-in serves.
            QCOMPARE(reply.httpStatus, 200);
            QList<remoting::PacketBody> bodies;
            QString error;
            QVERIFY2(remoting::decodePacket(reply.body, &bodies, &error), qPrintable(error));
            QCOMPARE(bodies.size(), 1);
            QVERIFY(bodies.first().target.endsWith(QLatin1String("/onStatus")));
        }
#ifdef WF_TEST_UNDER_ASAN
        const qint64 most = backoffice::Server::requestMemoryBudget(request.size());
        QCOMPARE(most, 16 * qint64(request.size()) + (qint64(1) << 20));
        qInfo("%lld bytes in, peak growth %lld bytes (%.1f times), bound %lld", qint64(request.size()), peak,
              double(peak) / double(request.size()), most);
        QVERIFY2(peak <= most, qPrintable(QStringLiteral("%1 bytes at the peak for a request of %2").arg(peak).arg(request.size())));
#else
        QSKIP("the peak is watched through the sanitizer's allocator hooks");
#endif
    }
};

QTEST_GUILESS_MAIN(TestBackofficeDecoding)
#include "tst_backoffice_decoding.moc"
