/*
 * Keeps style rules in registration order and serves them in two ways. getStyle() works out one
 * value for one widget by walking widget properties, rules and parents, while styleSheet() writes
 * the rules out as text for Qt to apply. Changes to a registered declaration come back through
 * changed(), which rebuilds the application's sheet and emits stylesChanged(). The manager owns
 * its declarations, and each declaration keeps a plain pointer back to it.
 */
#include "StyleManager.h"

#include <QApplication>
#include <QColor>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// Keeps single-widget styles apart from real Qt properties: "color" is stored as the dynamic
// property "wfStyle:color".
const char *const StylePropertyPrefix = "wfStyle:";

struct TypeMapping {
    const char *selector;
    // Class names separated by single spaces; qtClassesFor() splits them, so one framework type
    // can cover several Qt classes.
    const char *qtClasses;
};

// The control kinds our screens are built from, for each framework type.
constexpr TypeMapping TypeMap[] = {
    {"spark.components.ActionBar", "platform::ActionBar"},
    {"spark.components.View", "platform::View"},
    {"spark.components.Button", "QPushButton"},
    {"spark.components.Label", "QLabel"},
    {"spark.components.TextArea", "QPlainTextEdit QTextEdit"},
    {"spark.skins.mobile.ListSkin", "QListView"},
    {"spark.skins.spark.DataGridSkin", "QTableView"},
    {"views.ToDoListItemRenderer", "views::ToDoListItemRenderer"},
    {"Wrenfold", "app::Wrenfold"},
};

// Examples: ".myText" becomes *[styleName="myText"], and "spark.components.View" becomes
// platform--View, since Qt style sheets write "::" as "--". A type missing from TypeMap gives an
// empty string, which styleSheet() takes as a sign to skip the rule.
QString qssSelectorFor(const QString &selector)
{
    if (selector.startsWith(u'#'))
        return selector;
    if (selector.startsWith(u'.'))
        return u"*[styleName=\"%1\"]"_s.arg(selector.mid(1));
    QStringList out;
    for (const QString &cls : StyleManager::qtClassesFor(selector))
        out.append(QString(cls).replace(u"::"_s, u"--"_s));
    return out.join(u", "_s);
}

// Numbers are read as 0xRRGGBB, so 0xFF gives "#0000ff"; higher bits are masked off. A value that
// is not a number, such as "red", passes through as it is.
QString colourText(const QVariant &v)
{
    bool ok = false;
    const uint rgb = v.toUInt(&ok);
    if (!ok)
        return v.toString();
    return QColor::fromRgb(rgb & 0xFFFFFF).name();
}

bool isTextStyle(const QString &name)
{
    return name == "color"_L1 || name == "fontSize"_L1 || name == "fontWeight"_L1 || name == "fontFamily"_L1;
}

// One Qt declaration for one style, or nothing where Qt has no equivalent
// (text shadows stay in the registry only).
QString qssDeclaration(const QString &selector, const QString &name, const QVariant &v,
                       bool ruleHasBackground)
{
    if (name == "color"_L1)
        return u"color: %1;"_s.arg(colourText(v));
    if (name == "backgroundColor"_L1 || name == "contentBackgroundColor"_L1)
        return u"background-color: %1;"_s.arg(colourText(v));
    // An explicit background wins over the chrome colour, as both would become background-color.
    // For other selectors, such as the list skin, the chrome colour stays in the registry and is
    // not written out.
    if (name == "chromeColor"_L1 && !ruleHasBackground
        && (selector == "spark.components.ActionBar"_L1 || selector == "spark.components.Button"_L1))
        return u"background-color: %1;"_s.arg(colourText(v));
    if (name == "fontSize"_L1)
        return u"font-size: %1px;"_s.arg(v.toDouble());
    if (name == "fontWeight"_L1)
        return u"font-weight: %1;"_s.arg(v.toString());
    if (name == "fontFamily"_L1)
        return u"font-family: \"%1\";"_s.arg(v.toString());
    return {};
}

// Scroll bars have no rule of their own in the registry, and Qt's style
// would draw a light handle in a grey groove that reads the wrong way round:
// no groove and no arrows, a dark handle edged in white that shows on the
// lists' gradient and on the dark screens alike.
constexpr auto ScrollBarSheet = R"(QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 1px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 1px 2px; }
QScrollBar::handle { background: rgba(40, 40, 40, 200); border: 1px solid rgba(255, 255, 255, 140); border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)";

} // namespace

// With a manager, the object hands itself over to be owned, so it must be created with new; a
// stack object would be destroyed twice. Any earlier declaration under the same selector is
// destroyed. No rebuild is needed, as the rule has no styles yet.
CSSStyleDeclaration::CSSStyleDeclaration(QString selector, StyleManager *manager) : m_selector(std::move(selector))
{
    if (manager)
        manager->setStyleDeclaration(m_selector, std::unique_ptr<CSSStyleDeclaration>(this), false);
}

// Replaces the whole set of defaults and leaves overrides alone. The map is sorted by key, so
// defaults are listed alphabetically. Even an empty map makes hasFactory() true.
void CSSStyleDeclaration::setFactory(const QVariantMap &defaults)
{
    m_factory.clear();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_factory.emplace_back(it.key(), it.value());
    m_hasFactory = true;
    if (m_manager)
        m_manager->changed(true);
}

void CSSStyleDeclaration::setLocalStyle(const QString &name, const QVariant &value)
{
    // An existing override keeps its place in the order and just takes the new value. Both paths
    // rebuild the application's sheet when a manager is set, so setting many styles costs one
    // rebuild per call.
    for (auto &p : m_overrides) {
        if (p.first == name) {
            p.second = value;
            if (m_manager)
                m_manager->changed(true);
            return;
        }
    }
    m_overrides.emplace_back(name, value);
    if (m_manager)
        m_manager->changed(true);
}

// The factory's value for this name, if there is one, shows through again.
void CSSStyleDeclaration::clearOverride(const QString &name)
{
    std::erase_if(m_overrides, [&name](const auto &p) { return p.first == name; });
    if (m_manager)
        m_manager->changed(true);
}

QVariant CSSStyleDeclaration::getStyle(const QString &name) const
{
    for (const auto &p : m_overrides)
        if (p.first == name)
            return p.second;
    for (const auto &p : m_factory)
        if (p.first == name)
            return p.second;
    // An invalid QVariant means "not set here"; callers test isValid(), so a black colour of 0
    // still counts as a value.
    return {};
}

QStringList CSSStyleDeclaration::styleNames() const
{
    QStringList out;
    for (const auto &p : m_overrides)
        out.append(p.first);
    for (const auto &p : m_factory)
        if (!out.contains(p.first))
            out.append(p.first);
    return out;
}

namespace {
StyleManager *g_topLevel = nullptr;
}

StyleManager::StyleManager(QObject *parent) : QObject(parent) {}

StyleManager::~StyleManager()
{
    // Clears the global just when it points here, so destroying a secondary registry leaves the
    // top level in place.
    if (g_topLevel == this)
        g_topLevel = nullptr;
}

StyleManager *StyleManager::topLevel()
{
    return g_topLevel;
}

void StyleManager::makeTopLevel()
{
    if (!g_topLevel)
        g_topLevel = this;
}

QStringList StyleManager::qtClassesFor(const QString &typeSelector)
{
    for (const TypeMapping &m : TypeMap)
        if (typeSelector == QLatin1StringView(m.selector))
            return QString::fromLatin1(m.qtClasses).split(u' ');
    return {};
}

// The pointer is borrowed: it dangles once the rule is cleared or replaced.
CSSStyleDeclaration *StyleManager::getStyleDeclaration(const QString &selector) const
{
    for (const auto &d : m_declarations)
        if (d->m_selector == selector)
            return d.get();
    return nullptr;
}

void StyleManager::setStyleDeclaration(const QString &selector, std::unique_ptr<CSSStyleDeclaration> decl,
                                       bool update)
{
    // The declaration takes the key it is stored under, because lookups compare m_selector.
    decl->m_selector = selector;
    decl->m_manager = this;
    for (auto &d : m_declarations) {
        if (d->m_selector == selector) {
            // A replacement takes the old rule's slot, so its position in the sheet does not
            // change. If the same object is registered again, the list already owns it; the second
            // owner lets go, or the object would be deleted while still listed.
            if (d.get() != decl.get())
                d = std::move(decl);
            else
                (void)decl.release();
            changed(update);
            return;
        }
    }
    m_declarations.push_back(std::move(decl));
    changed(update);
}

void StyleManager::clearStyleDeclaration(const QString &selector, bool update)
{
    std::erase_if(m_declarations, [&selector](const auto &d) { return d->m_selector == selector; });
    changed(update);
}

QStringList StyleManager::selectors() const
{
    QStringList out;
    for (const auto &d : m_declarations)
        out.append(d->m_selector);
    return out;
}

void StyleManager::registerInheritingStyle(const QString &name)
{
    if (m_inheriting.contains(name))
        return;
    // The set answers lookups quickly but has no order, so the list keeps the order of
    // registration.
    m_inheriting.insert(name);
    m_inheritingOrder.append(name);
}

// Takes effect through getStyle() alone: the value is not written to the Qt sheet, and
// stylesChanged() is not emitted. An invalid value removes the property.
void StyleManager::setStyle(QWidget *widget, const QString &name, const QVariant &value)
{
    widget->setProperty((StylePropertyPrefix + name.toUtf8()).constData(), value);
}

// Tries the id rule, then the style-name rule, then type rules. A rule that lacks this style falls
// through to the next. Among type rules the first registered one with a value wins, even if a
// later one names a closer class, and inherits() lets a rule for QPushButton match its subclasses
// too.
QVariant StyleManager::fromDeclarations(const QWidget *widget, const QString &name) const
{
    if (!widget->objectName().isEmpty())
        if (const auto *d = getStyleDeclaration(u'#' + widget->objectName()))
            if (QVariant v = d->getStyle(name); v.isValid())
                return v;
    const QString styleName = widget->property("styleName").toString();
    if (!styleName.isEmpty())
        if (const auto *d = getStyleDeclaration(u'.' + styleName))
            if (QVariant v = d->getStyle(name); v.isValid())
                return v;
    for (const auto &d : m_declarations) {
        if (d->m_selector.startsWith(u'#') || d->m_selector.startsWith(u'.'))
            continue;
        for (const QString &cls : qtClassesFor(d->m_selector))
            if (widget->inherits(cls.toLatin1().constData()))
                if (QVariant v = d->getStyle(name); v.isValid())
                    return v;
    }
    return {};
}

QVariant StyleManager::getStyle(const QWidget *widget, const QString &name) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant own = w->property((StylePropertyPrefix + name.toUtf8()).constData());
        if (own.isValid())
            return own;
        if (QVariant v = fromDeclarations(w, name); v.isValid())
            return v;
        // A style that does not inherit ends the walk at the widget itself. With "color"
        // registered as inheriting, a label without a colour goes on to its parent view.
        if (!isInheritingStyle(name))
            break;
    }
    return {};
}

// For example, a TextArea rule with fontSize 20 becomes "QPlainTextEdit, QTextEdit { font-size:
// 20px; }". If fontSize inherits, a second rule for "QPlainTextEdit *, QTextEdit *" follows.
QString StyleManager::styleSheet() const
{
    QString sheet;
    for (const auto &d : m_declarations) {
        const QString selector = qssSelectorFor(d->m_selector);
        if (selector.isEmpty())
            continue;
        const QStringList names = d->styleNames();
        const bool hasBackground = names.contains(u"backgroundColor"_s) || names.contains(u"contentBackgroundColor"_s);
        QString own, inherited;
        for (const QString &name : names) {
            const QString decl = qssDeclaration(d->m_selector, name, d->getStyle(name), hasBackground);
            if (decl.isEmpty())
                continue;
            own += u' ' + decl;
            // Qt style sheets do not pass text styles down: inheriting ones
            // are written out for the descendants as well.
            if (isTextStyle(name) && isInheritingStyle(name))
                inherited += u' ' + decl;
        }
        if (!own.isEmpty())
            sheet += selector + u" {"_s + own + u" }\n"_s;
        if (!inherited.isEmpty() && !d->m_selector.startsWith(u'#') && !d->m_selector.startsWith(u'.')) {
            QStringList desc;
            // The " *" has to go on each part of the list; added once at the end, it would affect
            // the last class alone.
            for (const QString &s : selector.split(u", "_s))
                desc.append(s + u" *"_s);
            sheet += desc.join(u", "_s) + u" {"_s + inherited + u" }\n"_s;
        }
    }
    return sheet;
}

void StyleManager::applyTo(QApplication *app)
{
    // The application is borrowed, and later rebuilds use this pointer.
    m_app = app;
    initProtoChainRoots();
}

void StyleManager::initProtoChainRoots()
{
    // setStyleSheet() replaces the application's whole sheet, so the scroll bar rules are added
    // again on each rebuild.
    if (m_app)
        m_app->setStyleSheet(styleSheet() + QLatin1StringView(ScrollBarSheet));
    Q_EMIT stylesChanged();
}

// With update false the registry changes but the sheet in force does not, until something calls
// initProtoChainRoots(). This lets a batch of changes end in one rebuild.
void StyleManager::changed(bool update)
{
    if (update)
        initProtoChainRoots();
}

} // namespace app
