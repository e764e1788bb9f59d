#pragma once
// What the runtime starts: publishes the start-up data, runs the start-up
// classes in their fixed order (registrations first) and only then creates
// the application object. Owns the style and effect registries the start-up
// builds.

#include <QStringList>

#include <memory>

namespace components {
class Session;
}
namespace platform {
class PlatformServices;
}

namespace app {

class EffectManager;
class StyleManager;
class Wrenfold;

struct StartupInfo {
    QString backgroundColor;
    QStringList compiledLocales;
    QStringList compiledResourceBundleNames;
    QString firstView;
    QString mainClassName;
    QStringList mixins;
    QString preloader;
    QString splashScreenImage;
};

class Wrenfold_mx_managers_SystemManager {
public:
    explicit Wrenfold_mx_managers_SystemManager(platform::PlatformServices &services);
    ~Wrenfold_mx_managers_SystemManager();

    // Built on the first call; the same object every time.
    const StartupInfo &info();
    const QString &compatibilityVersion() const { return m_compatibilityVersion; }

    // Runs the start-up classes named by info().mixins, in order, once.
    void runMixins();
    // The application object for className ("" or "Wrenfold"), with this as
    // its module factory; nullptr for any other name.
    // Its screens run on `session` (one of its own when null).
    std::unique_ptr<Wrenfold> create(const QString &className = {}, components::Session *session = nullptr);

    // Made by the registration class; null before the start-up has run.
    StyleManager *styleManager() const { return m_styleManager.get(); }
    StyleManager &createStyleManager();
    EffectManager &effectManager() { return *m_effects; }
    platform::PlatformServices &services() { return m_services; }

    // What start-up did, in order: each start-up class, then the creation.
    const QStringList &startupLog() const { return m_log; }

private:
    platform::PlatformServices &m_services;
    std::unique_ptr<StartupInfo> m_info;
    QString m_compatibilityVersion;
    std::unique_ptr<StyleManager> m_styleManager;
    std::unique_ptr<EffectManager> m_effects;
    bool m_mixinsRun = false;
    QStringList m_log;
};

} // namespace app
