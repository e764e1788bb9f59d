/*
 * Hands out position sources and camera captures and remembers them through QPointer. The code
 * under test may delete one at any time, so liveSources() and pending() leave out the dead ones
 * before the test sends fixes, changes access or answers a capture.
 */
#include "FakePlatformServices.h"

#include <QDir>
#include <QGeoCoordinate>

namespace platform {

FakeStorageDirectories::FakeStorageDirectories()
{
    QDir().mkpath(applicationStorageDirectory());
    QDir().mkpath(documentsDirectory());
}

void FakePositionSource::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    Q_EMIT mutedChanged(muted);
}

PositionSource *FakePositionProvider::createSource(QObject *parent)
{
    if (!supported)
        return nullptr;
    auto *src = new FakePositionSource(parent);
    // Muted before the caller can connect, so it does not hear mutedChanged and has to ask
    // isMuted().
    if (deniedFromStart)
        src->setMuted(true);
    m_sources.append(src);
    return src;
}

QList<FakePositionSource *> FakePositionProvider::liveSources() const
{
    QList<FakePositionSource *> out;
    for (const auto &s : m_sources)
        if (s)
            out.append(s.data());
    return out;
}

void FakePositionProvider::emitPosition(double latitude, double longitude)
{
    // Stamped with the system time, not with a FakeClock.
    const QGeoPositionInfo info(QGeoCoordinate(latitude, longitude), QDateTime::currentDateTimeUtc());
    // Muting does not hold a fix back; only a stopped source is skipped.
    for (FakePositionSource *s : liveSources())
        if (s->running())
            Q_EMIT s->positionUpdated(info);
}

void FakePositionProvider::setMuted(bool muted)
{
    for (FakePositionSource *s : liveSources())
        s->setMuted(muted);
}

CameraCapture *FakeCameraSource::launch(QObject *context, QWidget *)
{
    ++m_launches;
    auto *c = new CameraCapture(context);
    m_captures.append(c);
    return c;
}

QList<CameraCapture *> FakeCameraSource::pending() const
{
    QList<CameraCapture *> out;
    for (const auto &c : m_captures)
        if (c && !c->finished())
            out.append(c.data());
    return out;
}

} // namespace platform
