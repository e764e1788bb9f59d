/*
 * Takes a picture from the camera, holds it in a preview and writes a JPEG of that preview to the
 * job database. morePics() starts a capture, whose answer arrives later by signal; pictureTaken()
 * then fills the preview and notes time and position. addPicToArray() runs on OK and stores them
 * together. The preview image is the shared state: null means nothing is waiting, and it is
 * cleared only after the photo has been stored.
 */
#include "PhotoPanel.h"

#include "JobScreen.h"
#include "kit/FontBinding.h"

#include "components/LocalDB.h"
#include "components/Session.h"
#include "platform/PlatformServices.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtDebug>

#include <cmath>

using namespace Qt::StringLiterals;

namespace views {

namespace {
constexpr int OkayHeight = 48;
} // namespace

// NaN stands for not known, since 0 would be a real latitude, longitude or time. pictureTaken()
// overwrites all three before a photo can be stored.
PhotoPanel::PhotoPanel(components::Session &session, PositionSource position, QWidget *screen)
    : QFrame(screen), m_session(session), m_position(std::move(position)), m_photoLat(std::nan("")),
      m_photoLon(std::nan("")), m_photoTime(std::nan(""))
{
    setObjectName(u"borderMorePics"_s);
    setStyleSheet(u"#borderMorePics { background: #FFFFFF; border: 3px solid #303030; }"_s);
    m_oi = new QLabel(this);
    m_oi->setObjectName(u"oi"_s);
    m_oi->setAlignment(Qt::AlignCenter);
    m_btnOkay = new QPushButton(u"OK"_s, this);
    m_btnOkay->setObjectName(u"btnOkay"_s);
    bindFontToWidth(m_btnOkay, screen, 0.032);
    hide();
    connect(m_btnOkay, &QPushButton::clicked, this, [this] { addPicToArray(); });
}

// On a 480 by 800 screen the panel is 288 by 400 at (96, 160), the picture label 268 by 259, and
// the button 57 wide at y 342. The max() calls keep the label's size from going negative on a very
// small screen.
void PhotoPanel::place(const QSize &screen)
{
    const int w = int(screen.width() * 0.6);
    const int h = int(screen.height() * 0.5);
    setGeometry((screen.width() - w) / 2, int(screen.height() * 0.2), w, h);
    m_oi->setGeometry(10, 10, std::max(0, w - 20), std::max(0, h - 141));
    m_btnOkay->setGeometry(10, h - 10 - OkayHeight, int(w * 0.2), OkayHeight);
    // Scales again from the full picture, not from the pixmap on show, so repeated resizing does
    // not blur it further.
    if (!m_preview.isNull())
        showPreview();
}

void PhotoPanel::morePics()
{
    auto &camera = m_session.platform().camera();
    if (!camera.isSupported()) {
        Q_EMIT status(u"CameraUI not supported"_s);
        return;
    }
    // The source only decides what the status line says; no case returns, so the camera opens
    // whichever it is.
    switch (m_position().source) {
    case Position::Source::None:
        Q_EMIT status(u"Geolocation is not supported on this device"_s);
        break;
    case Position::Source::Locating:
        // The photo takes the first fix that arrives while the camera is open.
        Q_EMIT status(u"Locating..."_s);
        break;
    case Position::Source::Denied:
    case Position::Source::Fixed:
        break;
    }
    platform::CameraCapture *capture = camera.launch(this, parentWidget());
    // The capture object is released in each of its three outcomes. deleteLater() is needed
    // because the handler runs inside that object's own signal.
    connect(capture, &platform::CameraCapture::captured, this, [this, capture](const QImage &picture) {
        capture->deleteLater();
        pictureTaken(picture);
    });
    connect(capture, &platform::CameraCapture::failed, this, [this, capture](const QString &reason) {
        capture->deleteLater();
        qWarning() << "Camera failed:" << reason;
        Q_EMIT status(u"CameraUI not supported"_s);
    });
    connect(capture, &platform::CameraCapture::cancelled, capture, &QObject::deleteLater);
}

void PhotoPanel::pictureTaken(const QImage &picture)
{
    // Returns before anything changes, so a picture already waiting in the preview stays with its
    // own time and position.
    if (picture.isNull()) {
        qWarning() << "Photo cannot be read";
        Q_EMIT status(u"The photo could not be read; take it again"_s);
        return;
    }
    m_preview = picture;
    show();
    raise();
    showPreview();
    // The photo carries the position known when it arrived: the latest fix,
    // or none (NaN) when no source has given one.
    const Position at = m_position();
    // Taken now rather than on OK, so a long look at the preview does not shift the photo's time.
    // A double holds whole milliseconds since the epoch exactly.
    m_photoTime = double(m_session.platform().clock().currentMSecsSinceEpoch());
    m_photoLat = at.lat;
    m_photoLon = at.lon;
    qDebug() << "Image width =" << m_oi->width() << "Height =" << m_oi->height();
}

void PhotoPanel::showPreview()
{
    m_oi->setPixmap(QPixmap::fromImage(m_preview.scaled(m_oi->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PhotoPanel::addPicToArray()
{
    // Nothing waits in the preview, either before the first picture or after one was stored.
    if (m_preview.isNull())
        return;
    // Held off while the photo is encoded and stored; every return below has to enable it again,
    // or the next photo could not be accepted.
    m_btnOkay->setEnabled(false);
    // What the preview shows, at its size on the screen, white where the
    // picture does not reach.
    QImage shot(m_oi->size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&shot);
        // A 4000 by 3000 picture on a 268 by 259 label scales to 268 by 201 and is drawn at (0,
        // 29), leaving white bands above and below.
        const QImage scaled = m_preview.scaled(m_oi->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((shot.width() - scaled.width()) / 2, (shot.height() - scaled.height()) / 2, scaled);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!shot.save(&buffer, "JPG", 100) || jpeg.isEmpty()) {
        Q_EMIT failed(u"The photo could not be encoded; take it again"_s);
        m_btnOkay->setEnabled(true);
        return;
    }
    // On a refusal the preview stays up with its picture, time and position, so OK can be pressed
    // again without a new photo.
    if (const auto refused = jobDatabaseRefusal([&] {
            m_session.localDB()->addPhoto(m_workId, jpeg, m_photoLat, m_photoLon, m_photoTime);
        })) {
        qWarning() << "Photo of job" << m_workId << "not stored:" << *refused;
        Q_EMIT failed(u"The photo could not be stored: "_s + *refused);
        m_btnOkay->setEnabled(true);
        return;
    }
    // Dropped only once stored; a null preview also stops place() from drawing the old picture
    // again.
    m_preview = QImage();
    m_oi->clear();
    hide();
    m_btnOkay->setEnabled(true);
}

} // namespace views
