#include "PositionSource.h"

#include "Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QPointer>
#include <QTimer>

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

// Only for its sentence parser: the same reading of a sentence (checksum,
// fix flag, date and time) as Qt's own replay.
class NmeaParser : public QNmeaPositionInfoSource {
public:
    NmeaParser() : QNmeaPositionInfoSource(SimulationMode) {}
    // The position a sentence gives: a valid fix with its date and time.
    bool parse(const QByteArray &sentence, QGeoPositionInfo *info)
    {
        bool hasFix = false;
        return parsePosInfoFromNmeaData(sentence.constData(), int(sentence.size()), info, &hasFix) && hasFix
               && info->coordinate().isValid() && info->timestamp().isValid();
    }
};

} // namespace

// The fixes of the replay file and where the replay stands. Shared by every
// request, so each one goes on from the fix after the last one reported,
// and the file starts again after its last fix: a request per tracking tick
// draws the route, not its first point over and over.
struct QtPositionProvider::Replay {
    QString path;
    QDateTime modified;
    QList<QGeoPositionInfo> fixes;
    qsizetype next = 0;

    // Reads the file again when it changed since the last read; false
    // when it cannot be read.
    bool load()
    {
        const QDateTime stamp = QFileInfo(path).lastModified();
        if (!fixes.isEmpty() && stamp == modified)
            return true;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        NmeaParser parser;
        fixes.clear();
        while (!file.atEnd()) {
            QGeoPositionInfo info;
            if (parser.parse(file.readLine(), &info))
                fixes.append(info);
        }
        modified = stamp;
        next = 0;
        if (fixes.isEmpty())
            qCWarning(lcPlatform) << "the NMEA replay file holds no valid fix";
        return true;
    }
};

namespace {

// A request on the replay file: the next fix at once, then the ones after
// it at the pace of the times in the file, while it runs.
class NmeaReplaySource : public PositionSource {
public:
    // The longest wait between two fixes, and the wait where the file's
    // times give none (the same time, going back, or starting again).
    static constexpr qint64 LongestWaitMs = 10000;
    static constexpr qint64 DefaultWaitMs = 1000;

    NmeaReplaySource(std::shared_ptr<QtPositionProvider::Replay> replay, QObject *parent)
        : PositionSource(parent), m_replay(std::move(replay))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { report(); });
    }
    void start() override
    {
        if (!m_timer.isActive())
            m_timer.start(0);
    }
    void stop() override { m_timer.stop(); }
    bool isMuted() const override { return false; }

private:
    void report()
    {
        const QList<QGeoPositionInfo> &fixes = m_replay->fixes;
        if (fixes.isEmpty())
            return;
        const qsizetype at = m_replay->next % fixes.size();
        m_replay->next = (at + 1) % fixes.size();
        const qint64 wait = fixes.at(at).timestamp().msecsTo(fixes.at(m_replay->next).timestamp());
        m_timer.start(int(wait > 0 && wait <= LongestWaitMs ? wait : DefaultWaitMs));
        // Last: a listener may end the request.
        Q_EMIT positionUpdated(fixes.at(at));
    }

    std::shared_ptr<QtPositionProvider::Replay> m_replay;
    QTimer m_timer;
};

QString nmeaPath(const QString &given)
{
    if (!given.isEmpty())
        return given;
    return qEnvironmentVariable("WF_NMEA_FILE");
}

} // namespace

QtPositionProvider::QtPositionProvider(QString nmeaFile)
    : m_nmeaFile(nmeaPath(nmeaFile)), m_replay(std::make_shared<Replay>())
{
    m_replay->path = m_nmeaFile;
}

QtPositionProvider::~QtPositionProvider() = default;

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
    if (!m_replay->load()) {
        qCWarning(lcPlatform) << "cannot open the NMEA replay file";
        return nullptr;
    }
    return new NmeaReplaySource(m_replay, parent);
}

} // namespace platform
