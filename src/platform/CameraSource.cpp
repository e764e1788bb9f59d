#include "CameraSource.h"

#include "Logging.h"

#include <QCamera>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageCapture>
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

void CameraCapture::complete(const QString &imagePath)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT captured(imagePath);
}

void CameraCapture::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT cancelled();
}

namespace {

void pickFile(CameraCapture *capture, QWidget *over)
{
    auto *dialog = new QFileDialog(over, QObject::tr("Choose a picture"),
                                   QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                   QObject::tr("Pictures (*.jpg *.jpeg *.png)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QPointer<CameraCapture> guard(capture);
    QObject::connect(dialog, &QFileDialog::fileSelected, capture, [guard](const QString &f) {
        if (guard)
            guard->complete(f);
    });
    QObject::connect(dialog, &QDialog::rejected, capture, [guard] {
        if (guard)
            guard->cancel();
    });
    QObject::connect(capture, &QObject::destroyed, dialog, &QDialog::close);
    dialog->open();
}

void useCamera(CameraCapture *capture, QWidget *over)
{
    auto *dialog = new QDialog(over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QObject::tr("Camera"));
    auto *session = new QMediaCaptureSession(dialog);
    auto *camera = new QCamera(QMediaDevices::defaultVideoInput(), dialog);
    auto *imageCapture = new QImageCapture(dialog);
    auto *view = new QVideoWidget(dialog);
    session->setCamera(camera);
    session->setImageCapture(imageCapture);
    session->setVideoOutput(view);

    auto *take = new QPushButton(QObject::tr("Take picture"), dialog);
    auto *cancel = new QPushButton(QObject::tr("Cancel"), dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(take);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);

    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(dir);
    const QString file = dir + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".jpg"_s;
    QPointer<CameraCapture> guard(capture);
    QObject::connect(take, &QPushButton::clicked, imageCapture, [imageCapture, file] { imageCapture->captureToFile(file); });
    QObject::connect(imageCapture, &QImageCapture::imageSaved, dialog, [guard, dialog](int, const QString &path) {
        if (guard)
            guard->complete(path);
        dialog->accept();
    });
    QObject::connect(imageCapture, &QImageCapture::errorOccurred, dialog, [](int, QImageCapture::Error, const QString &msg) {
        qCWarning(lcPlatform) << "camera capture failed:" << msg;
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [guard] {
        if (guard)
            guard->cancel();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(capture, &QObject::destroyed, dialog, &QDialog::close);
    camera->start();
    dialog->open();
}

} // namespace

CameraCapture *QtCameraSource::launch(QObject *context, QWidget *over)
{
    auto *capture = new CameraCapture(context);
    if (QMediaDevices::videoInputs().isEmpty())
        pickFile(capture, over);
    else
        useCamera(capture, over);
    return capture;
}

} // namespace platform
