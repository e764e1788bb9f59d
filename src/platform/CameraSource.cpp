/*
 * Gets one still picture and reports it through a CameraCapture. launch() makes the handle and
 * opens the camera window or, when there is no video input, a file chooser. In the camera window a
 * click names a file, the device writes it, and its saved or failed signal brings control back to
 * read, delete and answer. Closing a window also tries to cancel, so each path answers the handle
 * before it closes the window, and the handle keeps only the first answer.
 */
#include "CameraSource.h"

#include "Logging.h"
#include "StorageDirectories.h"

#include <QCamera>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QImageReader>
#include <QLayout>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>

using namespace Qt::StringLiterals;

namespace platform {

void CameraCapture::complete(const QImage &picture)
{
    if (m_finished)
        return;
    // Set before the signal goes out, so a slot that closes the window and so reaches cancel()
    // finds the handle already finished.
    m_finished = true;
    Q_EMIT captured(picture);
}

void CameraCapture::fail(const QString &reason)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT failed(reason);
}

void CameraCapture::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT cancelled();
}

bool preparePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // mkpath also succeeds for an existing folder, so the permissions are narrowed again on each
    // call. The owner needs the execute bit to reach files inside.
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void removeFilesIn(const QString &folder)
{
    QDir dir(folder);
    // Hidden and System bring in dot files and special entries that a plain listing skips.
    // Subfolders are left alone, and a missing folder gives an empty list.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!dir.remove(name))
            qCWarning(lcPlatform) << "camera picture" << dir.filePath(name) << "could not be deleted";
    }
}

namespace {

QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file's metadata; without it a photo taken with the
    // device turned could come out sideways.
    reader.setAutoTransform(true);
    return reader.read();
}

// A window over a phone-sized screen covers it instead of running off its
// edges.
void fitOver(QDialog *dialog, QWidget *over)
{
    if (!over)
        return;
    QWidget *window = over->window();
    // The layout would otherwise hold the dialog to its own minimum size, which can be wider than
    // a small screen.
    if (QLayout *layout = dialog->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    dialog->setMinimumSize(0, 0);
    // A top-level window is placed in global coordinates, so the origin of the window below is
    // mapped first.
    dialog->setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
}

// The Qt Multimedia camera: its errors and those of taking a picture both
// end the capture.
class QtStillCamera : public StillCamera {
public:
    explicit QtStillCamera(QObject *parent) : StillCamera(parent)
    {
        m_camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        m_imageCapture = new QImageCapture(this);
        m_session = new QMediaCaptureSession(this);
        m_session->setCamera(m_camera);
        m_session->setImageCapture(m_imageCapture);
        // An error here can come before a picture is asked for, for instance when the camera fails
        // to start.
        connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
            if (error != QCamera::NoError)
                Q_EMIT failed(text);
        });
        connect(m_imageCapture, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString &text) { Q_EMIT failed(text); });
        connect(m_imageCapture, &QImageCapture::imageSaved, this,
                [this](int, const QString &path) { Q_EMIT saved(path); });
    }
    QWidget *viewfinder(QWidget *parent) override
    {
        auto *view = new QVideoWidget(parent);
        m_session->setVideoOutput(view);
        return view;
    }
    void start() override { m_camera->start(); }
    void captureToFile(const QString &path) override { m_imageCapture->captureToFile(path); }

private:
    QCamera *m_camera;
    QImageCapture *m_imageCapture;
    QMediaCaptureSession *m_session;
};

} // namespace

QDialog *openCameraWindow(CameraCapture *capture, QWidget *over, StillCamera *camera, const QString &folder)
{
    auto *dialog = new QDialog(over);
    // Closing destroys the dialog, and with it the camera parented to it below and the connections
    // that use it as context.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QObject::tr("Camera"));
    camera->setParent(dialog);

    auto *take = new QPushButton(QObject::tr("Take picture"), dialog);
    take->setObjectName(u"btnTakePicture"_s);
    auto *cancel = new QPushButton(QObject::tr("Cancel"), dialog);
    cancel->setObjectName(u"btnCancelCamera"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(take);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog);
    if (QWidget *view = camera->viewfinder(dialog))
        layout->addWidget(view, 1);
    else
        layout->addStretch(1);
    layout->addLayout(buttons);

    // The handle belongs to the caller's context and may be destroyed while the window is open.
    QPointer<CameraCapture> guard(capture);
    // The handle is failed before the window closes; the other way round, the finished signal
    // would report a cancel and the real reason would be lost.
    const auto failWith = [guard, dialog](const QString &reason) {
        qCWarning(lcPlatform) << "camera failed:" << reason;
        if (guard)
            guard->fail(reason);
        dialog->close();
    };
    // The file of the picture under way: deleted whatever the outcome.
    auto pending = std::make_shared<QString>();
    // A non-empty pending path means a shot is under way, so a further click is ignored. The
    // lambdas share this one string, which lets the saved and failed handlers delete the file that
    // was asked for.
    QObject::connect(take, &QPushButton::clicked, dialog, [=] {
        if (!pending->isEmpty())
            return;
        if (!preparePrivateFolder(folder)) {
            failWith(u"the picture folder "_s + folder + u" cannot be made private"_s);
            return;
        }
        *pending = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".jpg"_s);
        // Stays disabled, since both outcomes of the shot close the window.
        take->setEnabled(false);
        camera->captureToFile(*pending);
    });
    QObject::connect(camera, &StillCamera::saved, dialog, [=](const QString &path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        const QImage picture = readPicture(path);
        QFile::remove(path);
        // The device may report another path than the one requested; then both files are removed.
        if (path != *pending && !pending->isEmpty())
            QFile::remove(*pending);
        pending->clear();
        // Answers before accept(), whose finished signal would otherwise cancel the capture. A
        // file that could not be read still counts as captured, with a null picture.
        if (guard)
            guard->complete(picture);
        dialog->accept();
    });
    // A failed shot may leave a partly written file behind, so the requested path is removed
    // first.
    QObject::connect(camera, &StillCamera::failed, dialog, [=](const QString &reason) {
        if (!pending->isEmpty())
            QFile::remove(*pending);
        pending->clear();
        failWith(reason);
    });
    // Covers Cancel, Escape and closing the window. After a picture or a failure the handle is
    // already finished, and this does nothing.
    QObject::connect(dialog, &QDialog::finished, dialog, [guard] {
        // A picture the device was still writing when the window closed is
        // left to the next clearing of the device (removeCaptures).
        if (guard)
            guard->cancel();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // With the handle gone nobody is left to receive a picture, so the window closes too.
    QObject::connect(capture, &QObject::destroyed, dialog, &QDialog::close);
    fitOver(dialog, over);
    // Shown first: a camera that fails at once closes the window it is in.
    dialog->open();
    camera->start();
    return dialog;
}

QFileDialog *openPictureChooser(CameraCapture *capture, QWidget *over)
{
    // An existing folder: a missing one would be offered as the file name.
    QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The location may be empty or name a folder that was not created; the home folder then serves
    // instead.
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    auto *dialog = new QFileDialog(over, QObject::tr("Choose a picture"), start,
                                   QObject::tr("Pictures (*.jpg *.jpeg *.png)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The sidebar lookup below needs Qt's own widgets, which a native dialog does not offer.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setViewMode(QFileDialog::List);
    // The places list takes a third of a phone's width; the folder box
    // above the files does its work.
    if (auto *sidebar = dialog->findChild<QWidget *>(u"sidebar"_s))
        sidebar->hide();
    QPointer<CameraCapture> guard(capture);
    // The handle is the context, so the connection ends with it. The chosen file is only read,
    // unlike a camera file, because it belongs to the user.
    QObject::connect(dialog, &QFileDialog::fileSelected, capture, [guard](const QString &f) {
        if (guard)
            guard->complete(readPicture(f));
    });
    QObject::connect(dialog, &QDialog::rejected, capture, [guard] {
        if (guard)
            guard->cancel();
    });
    QObject::connect(capture, &QObject::destroyed, dialog, &QDialog::close);
    fitOver(dialog, over);
    dialog->open();
    return dialog;
}

QString QtCameraSource::captureFolder() const
{
    // launch() and removeCaptures() both take the path from here, so clearing looks where the
    // camera window writes.
    return m_storage.applicationStorageDirectory() + u"/captures"_s;
}

CameraCapture *QtCameraSource::launch(QObject *context, QWidget *over)
{
    auto *capture = new CameraCapture(context);
    // Checked at each launch, so a camera plugged in later is used the next time.
    if (QMediaDevices::videoInputs().isEmpty())
        openPictureChooser(capture, over);
    else
        openCameraWindow(capture, over, new QtStillCamera(nullptr), captureFolder());
    return capture;
}

// Also does its work when no capture was made: a folder that does not exist has no files to list.
void QtCameraSource::removeCaptures()
{
    removeFilesIn(captureFolder());
}

} // namespace platform
