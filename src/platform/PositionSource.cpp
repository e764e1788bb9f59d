#include "PositionSource.h"

#include "Logging.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>

namespace platform {

namespace {

class QtPositionSource : public PositionSource {
public:
    QtPositionSource(QGeoPositionInfoSource *src, QObject *parent) : PositionSource(parent), m_src(src)
    {
        m_src->setParent(this);
        connect(m_src, &QGeoPositionInfoSource::positionUpdated, this, &PositionSource::positionUpdated);
        connect(m_src, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error e) {
            const bool muted = e == QGeoPositionInfoSource::AccessError;
            if (muted != m_muted) {
                m_muted = muted;
                Q_EMIT mutedChanged(muted);
            }
            if (!muted)
                qCWarning(lcPlatform) << "position source error" << int(e);
        });
    }
    void start() override { m_src->startUpdates(); }
    void stop() override { m_src->stopUpdates(); }
    bool isMuted() const override { return m_muted; }

private:
    QGeoPositionInfoSource *m_src;
    bool m_muted = false;
};

QString nmeaPath(const QString &given)
{
    if (!given.isEmpty())
        return given;
    return qEnvironmentVariable("WF_NMEA_FILE");
}

} // namespace

QtPositionProvider::QtPositionProvider(QString nmeaFile) : m_nmeaFile(nmeaPath(nmeaFile)) {}

bool QtPositionProvider::isSupported() const
{
    if (!m_nmeaFile.isEmpty() && QFile::exists(m_nmeaFile))
        return true;
    return !QGeoPositionInfoSource::availableSources().isEmpty();
}

// A replay file given on purpose comes first: where Qt has a position
// plugin but the machine no position service (a desktop with the geoclue
// plugin installed and no geoclue running), the default source is made and
// never reports, and the file would be passed over.
PositionSource *QtPositionProvider::createSource(QObject *parent)
{
    if (m_nmeaFile.isEmpty() || !QFile::exists(m_nmeaFile)) {
        if (QGeoPositionInfoSource *src = QGeoPositionInfoSource::createDefaultSource(nullptr))
            return new QtPositionSource(src, parent);
        return nullptr;
    }
    auto *nmea = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    auto *file = new QFile(m_nmeaFile, nmea);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "cannot open the NMEA replay file";
        delete nmea;
        return nullptr;
    }
    nmea->setDevice(file);
    return new QtPositionSource(nmea, parent);
}

} // namespace platform
