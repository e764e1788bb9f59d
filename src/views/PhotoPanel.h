#pragma once
// The signature screen's photos: Photo opens the camera, the picture waits
// in a preview over the screen, and the preview's OK stores what it shows
// (at its size on the screen, as JPEG) with the time and position known
// when the picture arrived. The panel is the one writer of a job's photos.

#include <QFrame>
#include <QImage>

#include <functional>

class QLabel;
class QPushButton;

namespace components {
class Session;
}

namespace views {

class PhotoPanel : public QFrame {
    Q_OBJECT
public:
    // The device's latest position in degrees; NaN while none is known.
    struct Position {
        // Where the position comes from: no location source, a source still
        // waiting for its first fix, a source the user denied, or a fix.
        enum class Source { None, Locating, Denied, Fixed };
        double lat;
        double lon;
        Source source = Source::None;
    };
    using PositionSource = std::function<Position()>;

    // Text sizes follow `screen`'s width.
    PhotoPanel(components::Session &session, PositionSource position, QWidget *screen);

    void setWorkId(qint32 workId) { m_workId = workId; }
    // Photo: opens the camera (or says why not), and tells on the status
    // line when the photo may come before the device knows where it is.
    void morePics();
    // Centred, 60% of the screen's width and 50% of its height, its top at
    // 20% of the height.
    void place(const QSize &screen);
    // The picture in the preview; null until one has loaded.
    const QImage &previewPicture() const { return m_preview; }

Q_SIGNALS:
    // A text for the screen's status line.
    void status(const QString &text);
    // The photo the driver took could not be kept: the screen shows this
    // until the driver acts.
    void failed(const QString &text);

private:
    void pictureTaken(const QImage &picture);
    void showPreview();
    void addPicToArray();

    components::Session &m_session;
    PositionSource m_position;
    qint32 m_workId = 0;
    QImage m_preview;
    double m_photoLat;
    double m_photoLon;
    double m_photoTime;
    QLabel *m_oi;
    QPushButton *m_btnOkay;
};

} // namespace views
