// Starts the application: the start-up classes run before the application
// object is created, as the runtime would run them.
#include "app/Wrenfold.h"
#include "app/Wrenfold_mx_managers_SystemManager.h"
#include "components/Session.h"
#include "platform/PlatformServices.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    QApplication gui(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wrenfold"));
    QApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    QApplication::setApplicationVersion(QStringLiteral(WF_APPLICATION_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    platform::QtPlatformServices services;
    app::Wrenfold_mx_managers_SystemManager systemManager(services);
    systemManager.runMixins();
    // After the start-up registrations: the session reads the settings file.
    components::Session session(services);
    std::unique_ptr<app::Wrenfold> application = systemManager.create({}, &session);
    application->show();
    return QApplication::exec();
}
