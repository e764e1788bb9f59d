#pragma once
// Fakes of the platform services for tests: each one records what the code
// asked of it and lets the test answer in its place.

#include "platform/ApplicationExit.h"
#include "platform/CameraSource.h"
#include "platform/KeepAwake.h"
#include "platform/OrientationControl.h"
#include "platform/PlatformVersion.h"
#include "platform/PositionSource.h"
#include "platform/StorageDirectories.h"
#include "platform/UrlLauncher.h"

#include <QList>
#include <QPointer>
#include <QTemporaryDir>

namespace platform {

// Both directories are fresh temporary folders, removed with the fake.
class FakeStorageDirectories : public StorageDirectories {
public:
    FakeStorageDirectories();
    QString applicationStorageDirectory() const override { return m_root.path() + QStringLiteral("/data"); }
    QString documentsDirectory() const override { return m_root.path() + QStringLiteral("/documents"); }

private:
    QTemporaryDir m_root;
};

class FakePlatformVersion : public PlatformVersion {
public:
    explicit FakePlatformVersion(QString v = QStringLiteral("LNX 6,4,2,0")) : m_version(std::move(v)) {}
    QString version() const override { return m_version; }
    void setVersion(const QString &v) { m_version = v; }

private:
    QString m_version;
};

class FakeUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return url.isValid() && succeed;
    }
    QList<QUrl> opened;
    bool succeed = true;
};

class FakeKeepAwake : public KeepAwake {
public:
    void setKeepAwake(bool awake) override
    {
        m_awake = awake;
        calls.append(awake);
    }
    bool keepAwake() const override { return m_awake; }
    QList<bool> calls;

private:
    bool m_awake = false;
};

// Records the codes; the test keeps running.
class FakeApplicationExit : public ApplicationExit {
public:
    void exit(int code) override { codes.append(code); }
    QList<int> codes;
};

class FakeOrientationControl : public OrientationControl {
public:
    void setAutoOrients(bool autoOrients) override
    {
        m_auto = autoOrients;
        calls.append(autoOrients);
    }
    bool autoOrients() const override { return m_auto; }
    QList<bool> calls;

private:
    bool m_auto = true;
};

class FakePositionSource : public PositionSource {
    Q_OBJECT
public:
    using PositionSource::PositionSource;
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isMuted() const override { return m_muted; }
    bool running() const { return m_running; }
    void setMuted(bool muted);

private:
    bool m_running = false;
    bool m_muted = false;
};

class FakePositionProvider : public PositionProvider {
public:
    bool isSupported() const override { return supported; }
    PositionSource *createSource(QObject *parent) override;

    // Sends a fix to every running request still alive.
    void emitPosition(double latitude, double longitude);
    // Denies (or grants) access on every request still alive.
    void setMuted(bool muted);
    // Requests made so far that are still alive.
    QList<FakePositionSource *> liveSources() const;

    bool supported = true;
    // New requests start with access denied.
    bool deniedFromStart = false;

private:
    QList<QPointer<FakePositionSource>> m_sources;
};

class FakeCameraSource : public CameraSource {
public:
    bool isSupported() const override { return supported; }
    CameraCapture *launch(QObject *context, QWidget *over) override;

    // The launches still waiting for an answer, oldest first.
    QList<CameraCapture *> pending() const;
    int launchCount() const { return m_launches; }
    void removeCaptures() override { ++removals; }

    // How often the device's leftover pictures were cleared.
    int removals = 0;

    bool supported = true;

private:
    QList<QPointer<CameraCapture>> m_captures;
    int m_launches = 0;
};

} // namespace platform
