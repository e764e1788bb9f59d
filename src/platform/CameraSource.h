#pragma once
// The system camera for still pictures. Each launch gives its own capture
// handle, which answers exactly once: the picture, a failure of the camera,
// or cancelled.
//
// A picture is handed over in memory. Where the camera has to write it to a
// file first, the file goes into a folder only the application's user can
// open, and is deleted as soon as it has been read, so no customer's photo
// stays on the device.

#include <QImage>
#include <QObject>
#include <QString>

class QDialog;
class QFileDialog;
class QWidget;

namespace platform {

class StorageDirectories;

class CameraCapture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool finished() const { return m_finished; }

    // Each answers only the first time. A null picture is one that could
    // not be read.
    void complete(const QImage &picture);
    void fail(const QString &reason);
    void cancel();

Q_SIGNALS:
    void captured(const QImage &picture);
    // The camera could not be used; the reason is for the trace.
    void failed(const QString &reason);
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
    // Deletes any picture file a capture left behind (an application that
    // ended while the camera was writing); part of clearing the device.
    virtual void removeCaptures() {}
};

// A device that takes still pictures into files, as the camera window
// drives it.
class StillCamera : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The live picture, shown in the window; null when there is none.
    virtual QWidget *viewfinder(QWidget *parent) = 0;
    virtual void start() = 0;
    virtual void captureToFile(const QString &path) = 0;

Q_SIGNALS:
    void saved(const QString &path);
    void failed(const QString &reason);
};

// The camera's picture folder: made if missing and closed to everyone but
// the application's user. False when that cannot be done.
bool preparePrivateFolder(const QString &folder);
// Deletes every file in that folder.
void removeFilesIn(const QString &folder);

// The camera window over `over`: the viewfinder, Take picture and Cancel.
// Each picture is written into `folder`, read back, deleted, and handed to
// the capture; a failure of the device answers the capture and closes the
// window. The window owns the camera.
QDialog *openCameraWindow(CameraCapture *capture, QWidget *over, StillCamera *camera, const QString &folder);
// Without a camera the user picks a picture file, which is read and left
// where it is.
QFileDialog *openPictureChooser(CameraCapture *capture, QWidget *over);

// Qt Multimedia where the device has a camera; otherwise the user picks a
// picture file. Pictures go through <private data>/captures.
class QtCameraSource : public CameraSource {
public:
    explicit QtCameraSource(StorageDirectories &storage) : m_storage(storage) {}
    bool isSupported() const override { return true; }
    CameraCapture *launch(QObject *context, QWidget *over) override;
    void removeCaptures() override;

private:
    QString captureFolder() const;
    StorageDirectories &m_storage;
};

} // namespace platform
