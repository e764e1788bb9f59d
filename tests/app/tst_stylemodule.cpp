// The style registry and the loadable sheet: installing into an empty or a
// partly filled manager, unloading exactly what was installed, style-name
// rules, inheriting styles, the Qt style sheet the registry produces, and a
// null manager meaning the top-level one.
#include "app/MyCSS.h"
#include "app/StyleManager.h"
#include "app/Wrenfold_FlexInit.h"
#include "app/Wrenfold_mx_managers_SystemManager.h"
#include "platform/fakes/FakePlatform.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace app;

// Installs the style module MyCSS into StyleManager registries and checks what arrives there, what
// unloading takes away and which value a widget ends up with. The module writes declarations into
// a registry and keeps its own record of the selectors and properties it added, which unload()
// uses up. Lookups then go through the registry, either by widget with getStyle() or as a Qt style
// sheet set on a real widget tree. Most tests use a registry of their own; the two null manager
// tests depend on the shared top-level one, which lasts only as long as the system manager that
// made it.
class StyleModuleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installIntoAnEmptyManager();
    void installOverAnExistingDeclaration();
    void unloadLeavesNothingOfTheModule();
    void nullManagerMeansTheTopLevel();
    void nullManagerWithoutATopLevelInstallsNothing();
    void styleNameRulesMatchOnlyTheirName_data();
    void styleNameRulesMatchOnlyTheirName();
    void inheritingStylesReachChildren();
    void styleSheetReachesTheWidgets();
};

void StyleModuleTest::installIntoAnEmptyManager()
{
    // Declared before the module, so the module, which is handed its address, is destroyed first.
    StyleManager manager;
    MyCSS module;
    module.setStyleDeclarations(&manager);
    QCOMPARE(manager.selectors().size(), 10);
    // The two lists agree only because the registry started empty; a selector that was there
    // before is left out of the module's list.
    QCOMPARE(*module.selectors(), manager.selectors());
    QCOMPARE(module.selectors()->first(), QStringLiteral("spark.components.ActionBar"));
    QCOMPARE(module.selectors()->last(), QStringLiteral("spark.skins.spark.DataGridSkin"));
    // The override map lists, for each selector, the properties the module set, and the order
    // counts in this comparison.
    QCOMPARE(module.overrideMap()->value(QStringLiteral("spark.components.ActionBar")),
             QStringList({QStringLiteral("fontWeight"), QStringLiteral("textShadowAlpha"), QStringLiteral("color"),
                          QStringLiteral("chromeColor"), QStringLiteral("fontSize"), QStringLiteral("textShadowColor")}));
    QVERIFY(module.effectMap()->isEmpty());
    QVERIFY(!module.unloadGlobal());
    CSSStyleDeclaration *bar = manager.getStyleDeclaration(QStringLiteral("spark.components.ActionBar"));
    // Numbers must arrive as numbers: a colour is an int and an alpha value a double, not text
    // that merely converts to them.
    QCOMPARE(bar->getStyle(QStringLiteral("color")).typeId(), QMetaType::Int);
    QCOMPARE(bar->getStyle(QStringLiteral("textShadowAlpha")).typeId(), QMetaType::Double);
    QCOMPARE(bar->getStyle(QStringLiteral("fontWeight")).toString(), QStringLiteral("bold"));
    QCOMPARE(manager.getStyleDeclaration(QStringLiteral("spark.components.View"))->getStyle(QStringLiteral("backgroundColor")).toInt(),
             0x474747);
}

void StyleModuleTest::installOverAnExistingDeclaration()
{
    StyleManager manager;
    // Constructing the declaration with the manager is enough to register it under its selector,
    // as the lookup below returns this same pointer.
    auto *button = new CSSStyleDeclaration(QStringLiteral("spark.components.Button"), &manager);
    button->setFactory({{QStringLiteral("fontSize"), 14}});
    MyCSS module;
    module.setStyleDeclarations(&manager);
    // The module adds its properties to the declaration it finds instead of replacing it, so
    // pointers held elsewhere stay valid.
    QCOMPARE(manager.getStyleDeclaration(QStringLiteral("spark.components.Button")), button);
    QCOMPARE(button->getStyle(QStringLiteral("color")).toInt(), 0xFFFFFF);
    QVERIFY(!module.selectors()->contains(QStringLiteral("spark.components.Button")));
    // Ten selectors less the button's, which the module did not create.
    QCOMPARE(module.selectors()->size(), 9);

    module.unload();
    QCOMPARE(manager.selectors(), QStringList{QStringLiteral("spark.components.Button")});
    QCOMPARE(manager.getStyleDeclaration(QStringLiteral("spark.components.Button")), button);
    // Unloading takes the module's colour out of the shared declaration, and an invalid variant
    // means no value. The size of 14 set before the install stays.
    QVERIFY(!button->getStyle(QStringLiteral("color")).isValid());
    QCOMPARE(button->getStyle(QStringLiteral("fontSize")).toInt(), 14);
}

void StyleModuleTest::unloadLeavesNothingOfTheModule()
{
    StyleManager manager;
    MyCSS module;
    module.setStyleDeclarations(&manager);
    // Shows that there was something to remove; without it the empty sheet after unloading would
    // prove nothing.
    QVERIFY(!manager.styleSheet().isEmpty());
    module.unload();
    QVERIFY(manager.selectors().isEmpty());
    QVERIFY(manager.styleSheet().isEmpty());
    // After unloading the records are absent, not just empty. An installed module with no effects
    // has an effect map that is present and empty.
    QVERIFY(!module.selectors().has_value());
    QVERIFY(!module.overrideMap().has_value());
    QVERIFY(!module.effectMap().has_value());
}

void StyleModuleTest::styleNameRulesMatchOnlyTheirName_data()
{
    QTest::addColumn<QString>("styleName");
    QTest::addColumn<QVariant>("fontSize");
    QTest::addColumn<QVariant>("color");
    // The named rule gives both values, and its black wins over the white of the button rule. An
    // empty QVariant in the other rows means that no rule sets the property.
    QTest::newRow("myText") << QStringLiteral("myText") << QVariant(16) << QVariant(0x000000);
    QTest::newRow("other name: the button rule only") << QStringLiteral("other") << QVariant() << QVariant(0xFFFFFF);
    QTest::newRow("no name") << QString() << QVariant() << QVariant(0xFFFFFF);
}

void StyleModuleTest::styleNameRulesMatchOnlyTheirName()
{
    QFETCH(QString, styleName);
    QFETCH(QVariant, fontSize);
    QFETCH(QVariant, color);
    StyleManager manager;
    MyCSS module;
    module.setStyleDeclarations(&manager);
    QPushButton button;
    // The "no name" row leaves the property unset, which is not the same as setting it to an empty
    // string.
    if (!styleName.isEmpty())
        button.setProperty("styleName", styleName);
    QCOMPARE(manager.getStyle(&button, QStringLiteral("fontSize")), fontSize);
    // Compared as variants, since toInt() gives 0 for a missing value and would take it for black.
    QCOMPARE(manager.getStyle(&button, QStringLiteral("color")), color);
}

void StyleModuleTest::inheritingStylesReachChildren()
{
    StyleManager manager;
    // Only names registered here pass from parent to child. Without this loop the label would not
    // get the container's font size.
    for (const QString &name : Wrenfold_FlexInit::inheritingStyles())
        manager.registerInheritingStyle(name);
    QWidget container;
    // The plain widget in between sets no style, so the lookup has to climb two levels to reach
    // the container.
    auto *inner = new QWidget(&container);
    auto *label = new QLabel(inner);
    StyleManager::setStyle(&container, QStringLiteral("fontSize"), 30);
    StyleManager::setStyle(&container, QStringLiteral("backgroundColor"), 0x123456);
    QCOMPARE(manager.getStyle(label, QStringLiteral("fontSize")).toInt(), 30);
    // The background colour is not an inheriting style, so it stays with the container, where the
    // next check still finds it.
    QVERIFY(!manager.getStyle(label, QStringLiteral("backgroundColor")).isValid());
    QCOMPARE(manager.getStyle(&container, QStringLiteral("backgroundColor")).toInt(), 0x123456);
    // A rule for the child's own kind wins over the inherited value.
    auto *labelRule = new CSSStyleDeclaration(QStringLiteral("spark.components.Label"), &manager);
    labelRule->setLocalStyle(QStringLiteral("fontSize"), 12);
    QCOMPARE(manager.getStyle(label, QStringLiteral("fontSize")).toInt(), 12);
}

void StyleModuleTest::styleSheetReachesTheWidgets()
{
    StyleManager manager;
    for (const QString &name : Wrenfold_FlexInit::inheritingStyles())
        manager.registerInheritingStyle(name);
    MyCSS module;
    module.setStyleDeclarations(&manager);
    QWidget root;
    root.setStyleSheet(manager.styleSheet());
    auto *label = new QLabel(QStringLiteral("text"), &root);
    auto *styled = new QLabel(QStringLiteral("styled"), &root);
    // Qt checks property selectors when a widget is polished, so the name is set before that; a
    // later change would need a new polish.
    styled->setProperty("styleName", QStringLiteral("myText"));
    auto *button = new QPushButton(QStringLiteral("b"), &root);
    root.show();
    // Polishing applies the sheet to the font and palette. Asking for it makes sure that this is
    // done before they are read.
    label->ensurePolished();
    styled->ensurePolished();
    button->ensurePolished();
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    // The sheet gives the size in pixels, so pixelSize() is read and not the point size.
    QCOMPARE(styled->font().pixelSize(), 16);
    QCOMPARE(styled->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

// Without a manager of its own the module installs into the system manager's
// registry, the top level, and unloads from it again; a second registry made
// meanwhile does not take over.
void StyleModuleTest::nullManagerMeansTheTopLevel()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    StyleManager &top = sm.createStyleManager();
    QCOMPARE(StyleManager::topLevel(), &top);
    StyleManager other;
    // Has no effect while the system manager's registry holds the place: the first one stays on
    // top.
    other.makeTopLevel();
    QCOMPARE(StyleManager::topLevel(), &top);

    MyCSS module;
    QVERIFY(module.setStyleDeclarations(nullptr));
    QCOMPARE(module.styleManager(), &top);
    QCOMPARE(top.selectors(), *module.selectors());
    QCOMPARE(top.selectors().size(), 10);
    // The module's ten selectors went to the top level alone.
    QVERIFY(other.selectors().isEmpty());
    QCOMPARE(top.getStyleDeclaration(QStringLiteral("spark.components.Button"))->getStyle(QStringLiteral("color")).toInt(),
             0xFFFFFF);
    module.unload();
    QVERIFY(top.selectors().isEmpty());
}

// Before anything made a top-level registry (and after it is gone) there is
// nothing to install into: the module says so and stays empty.
void StyleModuleTest::nullManagerWithoutATopLevelInstallsNothing()
{
    {
        // The block ends the life of the system manager, and its registry must give up the
        // top-level place with it instead of leaving a dangling pointer.
        platform::FakePlatform services;
        Wrenfold_mx_managers_SystemManager sm(services);
        sm.createStyleManager();
    }
    QCOMPARE(StyleManager::topLevel(), nullptr);
    MyCSS module;
    // Set up before the call that logs the warning; the test fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "style module: no style manager to install into");
    QVERIFY(!module.setStyleDeclarations(nullptr));
    QCOMPARE(module.styleManager(), nullptr);
    // A refused install still leaves the records present but empty, so they can be read without a
    // check first.
    QVERIFY(module.selectors()->isEmpty());
    QVERIFY(module.overrideMap()->isEmpty());
    // Unloading is allowed although nothing was installed, and it clears the records as after a
    // real install.
    module.unload();
    QVERIFY(!module.selectors().has_value());
}

QTEST_MAIN(StyleModuleTest)
#include "tst_stylemodule.moc"
