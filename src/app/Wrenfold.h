#pragma once
// The application object: a window holding the view navigator, whose first
// view is the home screen, on the run's session. It registers the application's style rules once,
// when it gets its module factory, and owns the one application-wide key
// handler (MENU opens the settings from the home screen; BACK does nothing).

#include "platform/ViewNavigator.h"

#include <QWidget>

#include <memory>

namespace components {
class Session;
}
namespace platform {
class PlatformServices;
}

namespace app {

class Wrenfold_mx_managers_SystemManager;

class Wrenfold : public QWidget {
    Q_OBJECT
public:
    // The screens run on `session`; without one the application makes its
    // own on the same platform services.
    explicit Wrenfold(platform::PlatformServices &services, components::Session *session = nullptr,
                      QWidget *parent = nullptr);
    ~Wrenfold() override;

    Wrenfold_mx_managers_SystemManager *moduleFactory() const { return m_moduleFactory; }
    void setModuleFactory(Wrenfold_mx_managers_SystemManager *factory);

    platform::ViewNavigator *navigator() const { return m_navigator; }
    platform::PlatformServices &services() const { return m_services; }
    components::Session &session() const { return *m_session; }

    // The screen the MENU key opens over the home screen.
    void setMenuView(platform::ViewFactory factory) { m_menuView = std::move(factory); }

private:
    void Wrenfold_StylesInit();
    void onKeyDown(platform::KeyDownEvent &event);

    platform::PlatformServices &m_services;
    std::unique_ptr<components::Session> m_ownSession;
    components::Session *m_session;
    platform::ViewNavigator *m_navigator;
    Wrenfold_mx_managers_SystemManager *m_moduleFactory = nullptr;
    bool m_moduleFactoryInitialized = false;
    bool m_stylesInitDone = false;
    platform::ViewFactory m_menuView;
};

} // namespace app
