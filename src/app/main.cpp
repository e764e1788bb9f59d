// Starts the application: the start-up classes run before the application
// object is created, as the runtime would run them.
//
//   wrenfold                                    the app
//   wrenfold --configure ADDRESS PORT DEVICE    proves and stores the device, no window
//   wrenfold --stored-device                    prints the stored device; 1 when there is none
//   wrenfold --help                             prints these forms
#include "app/ConfigureDevice.h"
#include "app/DataFolderLock.h"
#include "app/SplashScreen.h"
#include "app/Wrenfold.h"
#include "app/Wrenfold_mx_managers_SystemManager.h"
#include "components/Session.h"
#include "platform/PlatformServices.h"
#include "platform/QtTimerSource.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("wrenfold"));
    QCoreApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WF_APPLICATION_VERSION));
}

// The command-line forms that need no window; -1 when argv asks for the app.
int runWithoutWindow(int argc, char **argv)
{
    // Asked for help, the program says how to use it and nothing more: no
    // data folder, no window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Usage:\n"
                       "  wrenfold                                    the app\n"
                       "  wrenfold --configure ADDRESS PORT DEVICE    proves the device name with the server at ADDRESS:PORT\n"
                       "                                              and stores it, without a window\n"
                       "  wrenfold --stored-device                    prints the stored device; exits 1 when there is none\n"
                       "  wrenfold --help                             prints this\n"
                       "The app keeps its data in $XDG_DATA_HOME/Wrenfold/wrenfold (by default ~/.local/share/Wrenfold/wrenfold).\n",
                       stdout);
            return 0;
        }
    }
    const bool configure = argc >= 2 && std::strcmp(argv[1], "--configure") == 0;
    const bool stored = argc >= 2 && std::strcmp(argv[1], "--stored-device") == 0;
    if (!configure && !stored)
        return -1;
    QCoreApplication core(argc, argv);
    nameApplication();
    QTextStream out(stdout), err(stderr);
    platform::QtStorageDirectories storage;
    const QString directory = storage.applicationStorageDirectory();
    if (stored)
        return app::printStoredDevice(directory, out);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        err << "usage: wrenfold --configure ADDRESS PORT DEVICE" << Qt::endl;
        return 1;
    }
    // Not while the app (or another set-up) works on the same jobs.
    const app::DataFolderLock lock(directory);
    if (!lock.acquired()) {
        err << lock.refusal() << Qt::endl;
        return 1;
    }
    platform::QtTimerSource timers;
    return app::configureDevice(directory, args[2], args[3], args[4], timers, out, err);
}

} // namespace

int main(int argc, char **argv)
{
    if (const int code = runWithoutWindow(argc, argv); code >= 0)
        return code;

    QApplication gui(argc, argv);
    nameApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    platform::QtPlatformServices services;
    const app::DataFolderLock lock(services.storage().applicationStorageDirectory());
    if (!lock.acquired()) {
        QTextStream(stderr) << lock.refusal() << Qt::endl;
        // Started from a launcher, nobody reads stderr; a platform with no
        // screen has nobody to show a box to.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QMessageBox::critical(nullptr, QStringLiteral("Wrenfold"), lock.refusal());
        return 1;
    }
    app::Wrenfold_mx_managers_SystemManager systemManager(services);
    // Shown while the start-up classes, the session and the first view are made.
    app::SplashScreen splash(systemManager.info());
    splash.show();
    QApplication::processEvents();
    systemManager.runMixins();
    // After the start-up registrations: the session reads the settings file.
    components::Session session(services);
    std::unique_ptr<app::Wrenfold> application = systemManager.create({}, &session);
    application->show();
    splash.finish(application.get());
    return QApplication::exec();
}
