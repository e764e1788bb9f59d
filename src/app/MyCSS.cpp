/*
 * Applies a fixed table of style rules to a style manager as overrides and records what it did, so
 * that unload() can undo it. Selectors the manager lacked go into m_selectors, and the style names
 * set under each selector go into m_overrideMap. Unloading reads both records and then empties
 * them, so one object serves for a single install and unload.
 */
#include "MyCSS.h"

#include "Logging.h"
#include "StyleManager.h"

using namespace Qt::StringLiterals;

namespace app {

const std::vector<MyCSS::StyleRule> &MyCSS::rules()
{
    static const std::vector<StyleRule> sheet = {
        {u"spark.components.ActionBar"_s,
         {{u"fontWeight"_s, u"bold"_s},
          {u"textShadowAlpha"_s, 0.5},
          {u"color"_s, 0xFFFFFF},
          {u"chromeColor"_s, 0x474747},
          {u"fontSize"_s, 28},
          {u"textShadowColor"_s, 0x00FF00}}},
        {u"spark.skins.mobile.ListSkin"_s, {{u"chromeColor"_s, 0x000000}}},
        {u"views.ToDoListItemRenderer"_s, {{u"color"_s, 0xFF0000}}},
        {u"spark.components.View"_s, {{u"backgroundColor"_s, 0x474747}, {u"chromeColor"_s, 0x474747}}},
        {u"spark.components.Button"_s, {{u"color"_s, 0xFFFFFF}}},
        {u"spark.components.TextArea"_s,
         {{u"fontWeight"_s, u"bold"_s}, {u"fontSize"_s, 18}, {u"contentBackgroundColor"_s, 0xD9D5FF}}},
        {u".myText"_s, {{u"color"_s, 0x000000}, {u"fontSize"_s, 16}, {u"contentBackgroundColor"_s, 0xFF0000}}},
        {u".myLabel"_s, {{u"contentBackgroundColor"_s, 0xFF0000}}},
        {u"spark.components.Label"_s, {{u"color"_s, 0xFFFFFF}}},
        {u"spark.skins.spark.DataGridSkin"_s, {{u"contentBackgroundColor"_s, 0xD9D5FF}}},
    };
    return sheet;
}

// The records start present but empty; a missing value later means that the module has been
// unloaded.
MyCSS::MyCSS() : m_selectors(QStringList()), m_overrideMap(QHash<QString, QStringList>()), m_effectMap(QHash<QString, QStringList>()) {}

bool MyCSS::setStyleDeclarations(StyleManager *manager)
{
    Q_ASSERT(m_selectors && m_overrideMap);
    if (!manager)
        manager = StyleManager::topLevel();
    if (!manager) {
        qCWarning(lcApp) << "style module: no style manager to install into";
        return false;
    }
    m_styleManager = manager;
    for (const StyleRule &rule : rules()) {
        CSSStyleDeclaration *decl = manager->getStyleDeclaration(rule.selector);
        if (!decl) {
            // The constructor passes the new object to the manager, which owns it; decl is just
            // borrowed here. Recording the selector marks the rule as this module's to remove,
            // while a rule that already existed loses no more than the listed overrides.
            decl = new CSSStyleDeclaration(rule.selector, manager);
            m_selectors->append(rule.selector);
        }
        QStringList &names = (*m_overrideMap)[rule.selector];
        for (const auto &[name, value] : rule.styles) {
            decl->setLocalStyle(name, value);
            names.append(name);
        }
    }
    return true;
}

void MyCSS::unload()
{
    // Overrides go first because clearOverride() rebuilds the application's sheet and the removal
    // below does not. If all the rules were this module's own and were removed first, no override
    // would be found to clear and the old sheet would stay in force.
    unloadOverrides();
    unloadStyleDeclarations();
}

void MyCSS::unloadOverrides()
{
    if (m_styleManager && m_overrideMap) {
        for (auto it = m_overrideMap->cbegin(); it != m_overrideMap->cend(); ++it)
            if (CSSStyleDeclaration *decl = m_styleManager->getStyleDeclaration(it.key()))
                for (const QString &name : it.value())
                    decl->clearOverride(name);
    }
    m_overrideMap.reset();
    m_effectMap.reset();
}

void MyCSS::unloadStyleDeclarations()
{
    if (m_styleManager && m_selectors)
        for (const QString &selector : *m_selectors)
            m_styleManager->clearStyleDeclaration(selector, false);
    m_selectors.reset();
}

} // namespace app
