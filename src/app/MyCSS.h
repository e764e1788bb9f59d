#pragma once
// A style sheet kept as a loadable module: installs its ten rules into a
// style manager and can take exactly those out again. Nothing in the
// application loads it; the styles in force are the application object's.

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace app {

class StyleManager;

class MyCSS {
public:
    struct StyleRule {
        QString selector;
        std::vector<std::pair<QString, QVariant>> styles;
    };
    // The sheet, in the order it is installed.
    static const std::vector<StyleRule> &rules();

    MyCSS();

    // Installs into manager, or into the top-level registry when manager is
    // null (either must outlive the module until unload()). False, with
    // nothing installed, when manager is null and there is no top level yet.
    bool setStyleDeclarations(StyleManager *manager);
    void unload();

    // Null (nullopt) after unload().
    const std::optional<QStringList> &selectors() const { return m_selectors; }
    const std::optional<QHash<QString, QStringList>> &overrideMap() const { return m_overrideMap; }
    const std::optional<QHash<QString, QStringList>> &effectMap() const { return m_effectMap; }
    bool unloadGlobal() const { return m_unloadGlobal; }
    StyleManager *styleManager() const { return m_styleManager; }

private:
    void unloadOverrides();
    void unloadStyleDeclarations();

    std::optional<QStringList> m_selectors;
    std::optional<QHash<QString, QStringList>> m_overrideMap;
    std::optional<QHash<QString, QStringList>> m_effectMap;
    bool m_unloadGlobal = false;
    StyleManager *m_styleManager = nullptr;
};

} // namespace app
