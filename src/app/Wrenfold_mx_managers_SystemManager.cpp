/*
 * Holds the start-up data and drives the start-up sequence from it. runMixins() walks the names in
 * info() and acts on two of them: one fills the style and effect registries, the other applies the
 * styles to a QApplication. create() builds the application object without checking that the
 * start-up classes have run, so callers keep that order, as main() does.
 */
#include "Wrenfold_mx_managers_SystemManager.h"

#include "EffectManager.h"
#include "Logging.h"
#include "StyleManager.h"
#include "Wrenfold.h"
#include "Wrenfold_FlexInit.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace app {

Wrenfold_mx_managers_SystemManager::Wrenfold_mx_managers_SystemManager(platform::PlatformServices &services)
    : m_services(services), m_compatibilityVersion(u"4.9.0"_s), m_effects(std::make_unique<EffectManager>())
{
}

// Defined here because the unique_ptr members need the complete StyleManager and EffectManager
// types, which the header only forward-declares.
Wrenfold_mx_managers_SystemManager::~Wrenfold_mx_managers_SystemManager() = default;

const StartupInfo &Wrenfold_mx_managers_SystemManager::info()
{
    if (!m_info) {
        // Values are matched to StartupInfo's fields by position, so a field added or moved there
        // must be added or moved here too.
        m_info = std::make_unique<StartupInfo>(StartupInfo{
            u"0x0"_s,
            {u"en_US"_s},
            {u"collections"_s, u"components"_s, u"core"_s, u"effects"_s, u"fiber"_s, u"layout"_s, u"logging"_s,
             u"messaging"_s, u"osmf"_s, u"rpc"_s, u"skins"_s, u"sparkEffects"_s, u"styles"_s, u"textLayout"_s,
             u"validators"_s},
            u"views.WrenfoldHome"_s,
            u"Wrenfold"_s,
            {u"_Wrenfold_FlexInit"_s, u"_Wrenfold_Styles"_s, u"mx.styles.StyleManagerImpl"_s,
             u"mx.managers.systemClasses.ActiveWindowManager"_s, u"mx.messaging.config.LoaderConfig"_s},
            u"SplashScreen"_s,
            u"Wrenfold_mx_managers_SystemManager_icons_Splash_png"_s,
        });
    }
    return *m_info;
}

StyleManager &Wrenfold_mx_managers_SystemManager::createStyleManager()
{
    if (!m_styleManager) {
        m_styleManager = std::make_unique<StyleManager>();
        m_styleManager->makeTopLevel();
    }
    return *m_styleManager;
}

void Wrenfold_mx_managers_SystemManager::runMixins()
{
    if (m_mixinsRun)
        return;
    // Set before the loop, so a call made from within a start-up class returns at once.
    m_mixinsRun = true;
    for (const QString &mixin : info().mixins) {
        // The registrations stand first in the list, so the inheriting styles are already
        // registered when the third name applies the style sheet.
        if (mixin == "_Wrenfold_FlexInit"_L1) {
            Wrenfold_FlexInit::init(*this);
        } else if (mixin == "mx.styles.StyleManagerImpl"_L1) {
            // The style registry reaches the widgets through Qt's style sheet.
            if (auto *gui = qobject_cast<QApplication *>(QCoreApplication::instance()))
                createStyleManager().applyTo(gui);
        }
        // The theme's defaults are Qt's own style; the window manager and the
        // loader configuration have nothing to do on Qt.
        m_log.append(mixin);
        qCDebug(lcApp) << "start-up class" << mixin;
    }
}

std::unique_ptr<Wrenfold> Wrenfold_mx_managers_SystemManager::create(const QString &className,
                                                                     components::Session *session)
{
    const QString name = className.isEmpty() ? info().mainClassName : className;
    if (name != info().mainClassName) {
        qCWarning(lcApp) << "no application class named" << name;
        return nullptr;
    }
    // The caller becomes the sole owner; the manager keeps no pointer to the application.
    auto application = std::make_unique<Wrenfold>(m_services, session);
    application->setModuleFactory(this);
    m_log.append(u"create "_s + name);
    return application;
}

} // namespace app
