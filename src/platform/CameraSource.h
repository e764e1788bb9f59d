#pragma once
// The system camera for still pictures. Each launch gives its own capture
// handle, which answers exactly once: the picture's file, or cancelled.

#include <QObject>
#include <QString>

class QWidget;

namespace platform {

class CameraCapture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool finished() const { return m_finished; }

    // Each answers only the first time.
    void complete(const QString &imagePath);
    void cancel();

Q_SIGNALS:
    void captured(const QString &imagePath);
    void cancelled();

private:
    bool m_finished = false;
};

class CameraSource {
public:
    virtual ~CameraSource() = default;
    virtual bool isSupported() const = 0;
    // Opens the camera over `over`; the handle is owned by context.
    virtual CameraCapture *launch(QObject *context, QWidget *over) = 0;
};

// Qt Multimedia where the device has a camera; otherwise the user picks a
// picture file.
class QtCameraSource : public CameraSource {
public:
    bool isSupported() const override { return true; }
    CameraCapture *launch(QObject *context, QWidget *over) override;
};

} // namespace platform
