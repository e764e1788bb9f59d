#pragma once
// The style registry: style declarations by selector ("spark.components.Button"
// for a kind of control, ".name" for a style name, "#id" for one control),
// the styles that children inherit, and styles set on single widgets. Qt has
// no such registry; this one keeps the values, answers getStyle() with the
// cascade, and turns the declarations into one Qt style sheet.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class QApplication;
class QWidget;

namespace app {

class StyleManager;

class CSSStyleDeclaration {
public:
    // Registers itself with manager under selector, when a manager is given.
    explicit CSSStyleDeclaration(QString selector, StyleManager *manager = nullptr);

    const QString &selectorString() const { return m_selector; }

    // The default values, set once by whoever creates the rule.
    bool hasFactory() const { return m_hasFactory; }
    void setFactory(const QVariantMap &defaults);

    // Overrides win over the factory's values.
    void setLocalStyle(const QString &name, const QVariant &value);
    void clearOverride(const QString &name);
    QVariant getStyle(const QString &name) const;
    // Every style name with a value, overrides first, in the order set.
    QStringList styleNames() const;

private:
    friend class StyleManager;
    QString m_selector;
    StyleManager *m_manager = nullptr;
    bool m_hasFactory = false;
    std::vector<std::pair<QString, QVariant>> m_factory;
    std::vector<std::pair<QString, QVariant>> m_overrides;
};

class StyleManager : public QObject {
    Q_OBJECT
public:
    explicit StyleManager(QObject *parent = nullptr);
    ~StyleManager() override;

    // The registry of the running application: the system manager's, which
    // it makes the top level when it creates it. Null while there is none.
    static StyleManager *topLevel();
    // Becomes the top level unless another registry already is.
    void makeTopLevel();

    CSSStyleDeclaration *getStyleDeclaration(const QString &selector) const;
    // Takes ownership; replaces a declaration under the same selector.
    void setStyleDeclaration(const QString &selector, std::unique_ptr<CSSStyleDeclaration> decl, bool update);
    void clearStyleDeclaration(const QString &selector, bool update);
    QStringList selectors() const;

    void registerInheritingStyle(const QString &name);
    bool isInheritingStyle(const QString &name) const { return m_inheriting.contains(name); }
    QStringList inheritingStyles() const { return m_inheritingOrder; }

    // A style set on one widget.
    static void setStyle(QWidget *widget, const QString &name, const QVariant &value);
    // The widget's own value, else its id, style-name and type rules, else,
    // for an inheriting style, its parent's value.
    QVariant getStyle(const QWidget *widget, const QString &name) const;

    // The declarations as one Qt style sheet.
    QString styleSheet() const;
    // Installs the style sheet on the application, now and after each change.
    void applyTo(QApplication *app);
    // Rebuilds what is in force after a batch of changes.
    void initProtoChainRoots();

    // The Qt class a type selector stands for (empty when none does).
    static QStringList qtClassesFor(const QString &typeSelector);

Q_SIGNALS:
    void stylesChanged();

private:
    friend class CSSStyleDeclaration;
    void changed(bool update);
    QVariant fromDeclarations(const QWidget *widget, const QString &name) const;

    std::vector<std::unique_ptr<CSSStyleDeclaration>> m_declarations;
    QSet<QString> m_inheriting;
    QStringList m_inheritingOrder;
    QApplication *m_app = nullptr;
};

} // namespace app
