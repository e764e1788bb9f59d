#pragma once
// The start-up registrations, run once before the application object exists:
// the style manager, the effect triggers, the wire aliases of the messaging
// records, collections and settings map, the inheriting styles and the
// compiled-in server configuration.

#include <QList>
#include <QStringList>

#include <utility>

namespace app {

class Wrenfold_mx_managers_SystemManager;

class Wrenfold_FlexInit {
public:
    static void init(Wrenfold_mx_managers_SystemManager &fbs);

    // (effect, event) in registration order.
    static const QList<std::pair<QString, QString>> &effectTriggers();
    static const QStringList &inheritingStyles();

private:
    static void registerClassAliases();
    static void installServerConfiguration();
};

} // namespace app
