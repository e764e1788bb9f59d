#pragma once
// The picture shown while the application starts: the image the start-up
// data names, shown before the start-up classes run and closed once the
// application's window is up with its first view. No minimum time and no
// scaling beyond fitting the picture: the defaults of a splash.

#include <QPixmap>
#include <QSplashScreen>
#include <QString>

namespace app {

struct StartupInfo;

class SplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    // The side of the square picture.
    static constexpr int Side = 360;

    explicit SplashScreen(const StartupInfo &info);

    // The embedded picture of a splash image class named by the start-up
    // data; a null pixmap for a name the application does not embed.
    static QPixmap imageNamed(const QString &className, qreal dpr = 1.0);
};

} // namespace app
