#pragma once
// The geolocation sensor: whether the device has one, and position requests
// that report fixes while they run. A request reports "muted" when the user
// has denied access.

#include <QGeoPositionInfo>
#include <QObject>
#include <QString>

#include <memory>

namespace platform {

class PositionSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isMuted() const = 0;

Q_SIGNALS:
    void positionUpdated(const QGeoPositionInfo &info);
    void mutedChanged(bool muted);
};

class PositionProvider {
public:
    virtual ~PositionProvider() = default;
    virtual bool isSupported() const = 0;
    // A new request owned by parent, not yet started; nullptr when unsupported.
    virtual PositionSource *createSource(QObject *parent) = 0;
};

// A file of NMEA sentences replayed when one is given (the path, or else
// WF_NMEA_FILE) and exists: its fixes in turn, each request going on from
// where the last one stopped and the file starting again after its end;
// otherwise Qt Positioning's default source; without either, geolocation is
// unsupported.
class QtPositionProvider : public PositionProvider {
public:
    explicit QtPositionProvider(QString nmeaFile = {});
    ~QtPositionProvider() override;
    bool isSupported() const override;
    PositionSource *createSource(QObject *parent) override;

    struct Replay;

private:
    QString m_nmeaFile;
    std::shared_ptr<Replay> m_replay;
};

} // namespace platform
