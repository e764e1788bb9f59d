#include "Wrenfold_FlexInit.h"

#include "EffectManager.h"
#include "Logging.h"
#include "StyleManager.h"
#include "Wrenfold_mx_managers_SystemManager.h"

#include "amf/StartupRegistrations.h"
#include "components/hashmap/HashMap.h"
#include "components/hashmap/HashMapEntry.h"
#include "remoting/ServerConfig.h"
#include "valueObjects/RecordLookup.h"

namespace app {

const QList<std::pair<QString, QString>> &Wrenfold_FlexInit::effectTriggers()
{
    return amf::effectTriggers();
}

const QStringList &Wrenfold_FlexInit::inheritingStyles()
{
    return amf::inheritingStyles();
}

void Wrenfold_FlexInit::init(Wrenfold_mx_managers_SystemManager &fbs)
{
    StyleManager &styles = fbs.createStyleManager();
    EffectManager &effects = fbs.effectManager();
    for (const auto &[effect, event] : effectTriggers())
        effects.registerEffectTrigger(effect, event);
    registerClassAliases();
    for (const QString &name : inheritingStyles())
        styles.registerInheritingStyle(name);
    installServerConfiguration();
}

// The messaging records, collections and settings map by their wire names.
void Wrenfold_FlexInit::registerClassAliases()
{
    const QStringList registered =
        amf::registerStartupAliases(components::HashMap::classInfo(), components::HashMapEntry::classInfo());
    qCDebug(lcApp) << "registered" << registered.size() << "start-up aliases";
    // Records register their own aliases when first used; until then the
    // readers still create them, so the server's cyclic entity graphs arrive
    // as records whatever was used first.
    valueObjects::readCatalogRecordsTyped(amf::ClassRegistry::instance());
}

void Wrenfold_FlexInit::installServerConfiguration()
{
    QString error;
    if (!remoting::ServerConfig::installCompiledIn(&error))
        qCCritical(lcApp) << "compiled-in server configuration does not parse:" << error;
}

} // namespace app
