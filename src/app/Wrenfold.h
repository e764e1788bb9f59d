#pragma once
// The application object: a window holding the view navigator, whose first
// view is the home screen. It registers the application's style rules once,
// when it gets its module factory, and owns the one application-wide key
// handler (MENU opens the settings from the home screen; BACK does nothing).

#include "platform/ViewNavigator.h"

#include <QWidget>

namespace platform {
class PlatformServices;
}

namespace app {

class Wrenfold_mx_managers_SystemManager;

class Wrenfold : public QWidget {
    Q_OBJECT
public:
    explicit Wrenfold(platform::PlatformServices &services, QWidget *parent = nullptr);
    ~Wrenfold() override;

    Wrenfold_mx_managers_SystemManager *moduleFactory() const { return m_moduleFactory; }
    void setModuleFactory(Wrenfold_mx_managers_SystemManager *factory);

    platform::ViewNavigator *navigator() const { return m_navigator; }
    platform::PlatformServices &services() const { return m_services; }

    // The screen the MENU key opens over the home screen.
    void setMenuView(platform::ViewFactory factory) { m_menuView = std::move(factory); }

private:
    void Wrenfold_StylesInit();
    void onKeyDown(platform::KeyDownEvent &event);

    platform::PlatformServices &m_services;
    platform::ViewNavigator *m_navigator;
    Wrenfold_mx_managers_SystemManager *m_moduleFactory = nullptr;
    bool m_moduleFactoryInitialized = false;
    bool m_stylesInitDone = false;
    platform::ViewFactory m_menuView;
};

} // namespace app
