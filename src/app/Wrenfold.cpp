#include "Wrenfold.h"

#include "StyleManager.h"
#include "Wrenfold_mx_managers_SystemManager.h"

#include "platform/PlatformServices.h"
#include "components/Session.h"
#include "platform/View.h"
#include "views/Screens.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {

Wrenfold::Wrenfold(platform::PlatformServices &services, components::Session *session, QWidget *parent)
    : QWidget(parent),
      m_services(services),
      m_ownSession(session ? nullptr : std::make_unique<components::Session>(services)),
      m_session(session ? session : m_ownSession.get()),
      m_navigator(new platform::ViewNavigator(this))
{
    setObjectName(u"Wrenfold"_s);
    setWindowTitle(u"Wrenfold"_s);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the phone's screen: its content fits itself to it (fonts
    // follow the width), never the other way round; otherwise text sized
    // from the width would widen the window, which enlarges the text again.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(m_navigator);
    resize(480, 800);

    connect(m_navigator, &platform::ViewNavigator::keyDown, this, &Wrenfold::onKeyDown);
    m_navigator->setFirstView(views::homeScreen(*m_session));
    m_menuView = views::configScreen(*m_session);
}

Wrenfold::~Wrenfold()
{
    // Screens go before the session they run on.
    delete m_navigator;
    m_navigator = nullptr;
}

void Wrenfold::setModuleFactory(Wrenfold_mx_managers_SystemManager *factory)
{
    m_moduleFactory = factory;
    if (m_moduleFactoryInitialized || !factory)
        return;
    m_moduleFactoryInitialized = true;
    StyleManager &styles = factory->createStyleManager();
    CSSStyleDeclaration *own = styles.getStyleDeclaration(u"Wrenfold"_s);
    if (!own)
        own = new CSSStyleDeclaration(u"Wrenfold"_s, &styles);
    own->setFactory({{u"backgroundColor"_s, 0x000000}});
    Wrenfold_StylesInit();
}

// The application's own rules; an existing declaration is reused, and its
// defaults are set only when it has none yet.
void Wrenfold::Wrenfold_StylesInit()
{
    if (m_stylesInitDone)
        return;
    m_stylesInitDone = true;
    StyleManager &styles = m_moduleFactory->createStyleManager();
    const std::pair<QString, QVariantMap> rules[] = {
        {u"spark.components.ActionBar"_s,
         {{u"fontWeight"_s, u"bold"_s},
          {u"textShadowAlpha"_s, 0.5},
          {u"color"_s, 0x0C6C66},
          {u"chromeColor"_s, 0xFFFFFF},
          {u"fontSize"_s, 28},
          {u"textShadowColor"_s, 0x00FF00}}},
        {u"spark.components.TextArea"_s, {{u"fontSize"_s, 20}}},
        {u"#lblInfo"_s, {{u"fontSize"_s, 20}}},
    };
    for (const auto &[selector, values] : rules) {
        CSSStyleDeclaration *decl = styles.getStyleDeclaration(selector);
        if (!decl)
            decl = new CSSStyleDeclaration(selector, &styles);
        if (!decl->hasFactory())
            decl->setFactory(values);
    }
    styles.initProtoChainRoots();
}

void Wrenfold::onKeyDown(platform::KeyDownEvent &event)
{
    if (event.key() == platform::KeyDownEvent::Back) {
        event.preventDefault();
        return;
    }
    event.preventDefault();
    // Only over the home screen, the bottom of the stack.
    const bool onHome = m_navigator->activeView() && m_navigator->length() == 1 && !m_navigator->hasPendingChanges();
    // Settings get the run's view state like every screen pushed from home,
    // so Back can tell home to start the run again on what was stored.
    if (onHome && m_menuView)
        m_navigator->pushView(m_menuView, views::viewStateData(m_session->viewState()), {},
                              platform::ViewTransition::FlipCubeUp);
}

} // namespace app
