/*
 * Turns the image class name from the start-up data into the splash pixmap. An unknown name gives
 * a null pixmap, which is logged, and start-up goes on.
 */
#include "SplashScreen.h"

#include "Logging.h"
#include "Wrenfold_mx_managers_SystemManager.h"

#include "views/kit/KitImages.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace app {

// The picture is made for the screen's pixel ratio, so the application object must exist before
// this runs.
SplashScreen::SplashScreen(const StartupInfo &info)
    : QSplashScreen(imageNamed(info.splashScreenImage, qApp->devicePixelRatio()))
{
    setObjectName(u"splashScreen"_s);
    if (pixmap().isNull())
        qCWarning(lcApp) << "no splash image named" << info.splashScreenImage;
}

QPixmap SplashScreen::imageNamed(const QString &className, qreal dpr)
{
    // The class carries the picture of icons/Splash.png; ours is vector art.
    if (className != "Wrenfold_mx_managers_SystemManager_icons_Splash_png"_L1)
        return {};
    views::initKitResources();
    return views::svgPixmap(views::images::splash, QSize(Side, Side), dpr);
}

} // namespace app
