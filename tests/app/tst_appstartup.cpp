// Start-up: the start-up data, the registrations before the application
// object, the first view, the application's style rules registered once,
// the MENU/BACK handler, and a screenshot of the shell's window.
#include "app/EffectManager.h"
#include "app/SplashScreen.h"
#include "app/StyleManager.h"
#include "app/Wrenfold.h"
#include "app/Wrenfold_mx_managers_SystemManager.h"
#include "amf/ClassRegistry.h"
#include "messagebox/MessageBox.h"
#include "remoting/ServerConfig.h"
#include "platform/ActionBar.h"
#include "platform/View.h"
#include "components/LocalConfigDB.h"
#include "platform/fakes/FakePlatform.h"
#include "views/WrenfoldHome.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace app;

namespace {

// Delivers queued calls at once for objects in this thread, without running timers, sockets or
// painting. Building the first view is such a queued call, so tests use this to get it without
// waiting on the event loop.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A stored device whose server refuses connections at once: the home screen
// stays, showing why the device could not be checked.
void storeUnreachableDevice(platform::FakePlatform &services)
{
    // The file has to sit in the directory the storage service reports, so pass the same services
    // object the system manager was built with. Call this before create(), as the tests do, so
    // that the entry is there when the home screen is built.
    const QString dir = services.storage().applicationStorageDirectory();
    QDir().mkpath(dir);
    components::LocalConfigDB config(dir);
    config.setAppserverAddress(QStringLiteral("127.0.0.1"));
    config.setAppserverPort(QStringLiteral("1"));
    config.setDeviceName(QStringLiteral("VAN-01"));
    config.setDeviceMobile(1);
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but its caller
    // carries on.
    QVERIFY(config.saveConfig());
}

class MenuProbe : public platform::View {
public:
    MenuProbe() { setTitle(QStringLiteral("Settings")); }
};

} // namespace

// Each test builds its own fake platform and system manager. Where an application is needed,
// runMixins() comes before create(), since the style manager does not exist until then. The alias
// registry, the installed server configuration and the application-wide style sheet are shared by
// the whole process.
class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sends the standard storage locations to test directories, so files written there stay apart
    // from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // The style sheet belongs to the QApplication, which outlives every Wrenfold object made here,
    // so rules left in it would style the next test's widgets.
    void cleanup() { qApp->setStyleSheet(QString()); }
    void startupDataIsBuiltOnce();
    void registrationsRunBeforeTheApplicationObject();
    void createByName_data();
    void createByName();
    void styleRulesAreRegisteredOnce();
    void existingDeclarationKeepsItsDefaults();
    void styleRulesReachTheWidgets();
    void menuKeyOpensTheMenuViewOnlyFromHome();
    void screenshotOfTheShell();
    void splashShowsUntilTheFirstView();
};

void StartupTest::startupDataIsBuiltOnce()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    const StartupInfo &info = sm.info();
    // Equal addresses show that both calls return one object, so a reference taken from info() can
    // be kept while the manager lives.
    QCOMPARE(&sm.info(), &info);
    QCOMPARE(info.firstView, QStringLiteral("views.WrenfoldHome"));
    QCOMPARE(info.mainClassName, QStringLiteral("Wrenfold"));
    QCOMPARE(info.mixins.first(), QStringLiteral("_Wrenfold_FlexInit"));
    QCOMPARE(info.mixins.size(), 5);
    QCOMPARE(info.compiledLocales, QStringList{QStringLiteral("en_US")});
    QCOMPARE(info.compiledResourceBundleNames.size(), 15);
    QCOMPARE(info.backgroundColor, QStringLiteral("0x0"));
    QCOMPARE(sm.compatibilityVersion(), QStringLiteral("4.9.0"));
}

void StartupTest::registrationsRunBeforeTheApplicationObject()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    QVERIFY(!sm.styleManager());
    sm.runMixins();
    QVERIFY(sm.styleManager());
    QCOMPARE(sm.effectManager().count(), 13);
    QCOMPARE(sm.effectManager().eventForEffect(QStringLiteral("creationCompleteEffect")),
             QStringLiteral("creationComplete"));
    QCOMPARE(sm.styleManager()->inheritingStyles().size(), 83);
    QVERIFY(sm.styleManager()->isInheritingStyle(QStringLiteral("fontSize")));
    QVERIFY(!sm.styleManager()->isInheritingStyle(QStringLiteral("backgroundColor")));
    // The wire aliases of the settings file and messages, and the server configuration.
    const amf::ClassRegistry &aliases = amf::ClassRegistry::instance();
    QVERIFY(aliases.contains(QStringLiteral("components.hashmap.HashMapEntry")));
    QVERIFY(aliases.contains(QStringLiteral("DSK")));
    QVERIFY(aliases.contains(QStringLiteral("flex.messaging.io.ArrayCollection")));
    QVERIFY(!remoting::ServerConfig::installed().isEmpty());

    std::unique_ptr<Wrenfold> application = sm.create();
    QVERIFY(application);
    QStringList expected = sm.info().mixins;
    expected << QStringLiteral("create Wrenfold");
    // The log holds the five mixin names in order and then the create entry, six in all, which
    // shows that no mixin ran after the application object was made.
    QCOMPARE(sm.startupLog(), expected);
    // Running the start-up again registers nothing twice.
    sm.runMixins();
    QCOMPARE(sm.startupLog(), expected);

    // The navigator builds the first view once start-up has returned: the
    // home screen the start-up data names.
    QVERIFY(!application->navigator()->activeView());
    // The spy has to exist before the event loop runs, because the first view is announced from
    // there and the signal would otherwise be missed.
    QSignalSpy shown(application->navigator(), &platform::ViewNavigator::viewChanged);
    QVERIFY(shown.wait(5000));
    auto *home = qobject_cast<views::WrenfoldHome *>(shown.first().first().value<platform::View *>());
    QVERIFY(home);
    QCOMPARE(sm.info().firstView, QStringLiteral("views.WrenfoldHome"));
    QCOMPARE(home->title(), QStringLiteral("Home"));
}

void StartupTest::createByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("made");
    // An empty name falls back to the main class, while an unknown name gives a null pointer
    // instead of that fallback.
    QTest::newRow("no argument") << QString() << true;
    QTest::newRow("Wrenfold") << QStringLiteral("Wrenfold") << true;
    QTest::newRow("unknown class") << QStringLiteral("NotAnApp") << false;
}

void StartupTest::createByName()
{
    QFETCH(QString, name);
    QFETCH(bool, made);
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    sm.runMixins();
    std::unique_ptr<Wrenfold> application = sm.create(name);
    QCOMPARE(bool(application), made);
    if (application)
        QCOMPARE(application->moduleFactory(), &sm);
}

void StartupTest::styleRulesAreRegisteredOnce()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    sm.runMixins();
    std::unique_ptr<Wrenfold> application = sm.create();
    StyleManager *styles = sm.styleManager();
    CSSStyleDeclaration *bar = styles->getStyleDeclaration(QStringLiteral("spark.components.ActionBar"));
    QVERIFY(bar);
    QCOMPARE(bar->getStyle(QStringLiteral("color")).toInt(), 0x0C6C66);
    QCOMPARE(bar->getStyle(QStringLiteral("chromeColor")).toInt(), 0xFFFFFF);
    QCOMPARE(bar->getStyle(QStringLiteral("fontSize")).toInt(), 28);
    QCOMPARE(bar->getStyle(QStringLiteral("textShadowAlpha")).toDouble(), 0.5);
    QCOMPARE(bar->getStyle(QStringLiteral("textShadowColor")).toInt(), 0x00FF00);
    QCOMPARE(styles->getStyleDeclaration(QStringLiteral("spark.components.TextArea"))->getStyle(QStringLiteral("fontSize")).toInt(), 20);
    QCOMPARE(styles->getStyleDeclaration(QStringLiteral("#lblInfo"))->getStyle(QStringLiteral("fontSize")).toInt(), 20);
    QCOMPARE(styles->getStyleDeclaration(QStringLiteral("Wrenfold"))->getStyle(QStringLiteral("backgroundColor")).toInt(), 0);

    // The cleared rule serves as a marker. create() has already set this module factory, so
    // setting it again must not register the rules a second time, and #lblInfo must stay gone.
    styles->clearStyleDeclaration(QStringLiteral("#lblInfo"), false);
    application->setModuleFactory(&sm);
    QVERIFY(!styles->getStyleDeclaration(QStringLiteral("#lblInfo")));
}

void StartupTest::existingDeclarationKeepsItsDefaults()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    sm.runMixins();
    // Constructing the declaration with the manager is enough to register it under its selector;
    // there is no separate add call. It must come before create(), which would otherwise register
    // its own TextArea rule with a font size of 20.
    auto *textArea = new CSSStyleDeclaration(QStringLiteral("spark.components.TextArea"), sm.styleManager());
    textArea->setFactory({{QStringLiteral("fontSize"), 12}});
    std::unique_ptr<Wrenfold> application = sm.create();
    QCOMPARE(sm.styleManager()->getStyleDeclaration(QStringLiteral("spark.components.TextArea")), textArea);
    QCOMPARE(textArea->getStyle(QStringLiteral("fontSize")).toInt(), 12);
}

void StartupTest::styleRulesReachTheWidgets()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    sm.runMixins();
    storeUnreachableDevice(services);
    std::unique_ptr<Wrenfold> application = sm.create();
    application->show();
    QVERIFY(QTest::qWaitForWindowExposed(application.get()));
    settle();
    auto *title = application->navigator()->actionBar()->findChild<QLabel *>(QStringLiteral("actionBarTitle"));
    QVERIFY(title);
    // Style sheet fonts and colours are applied when a widget is polished, so reading them earlier
    // could give the defaults.
    title->ensurePolished();
    QCOMPARE(title->font().pixelSize(), 28);
    QVERIFY(title->font().bold());
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0x0C, 0x6C, 0x66));
    auto *info = application->navigator()->activeView()->findChild<QLabel *>(QStringLiteral("lblInfo"));
    QVERIFY(info);
    info->ensurePolished();
    QCOMPARE(info->font().pixelSize(), 20);
    // The application's own background is black.
    const QImage shot = application->grab().toImage();
    // The sampled point is close to the bottom left corner, where the window's own background is
    // expected to show rather than a widget of the view.
    QCOMPARE(shot.pixelColor(2, shot.height() - 3), QColor(Qt::black));
}

void StartupTest::menuKeyOpensTheMenuViewOnlyFromHome()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    sm.runMixins();
    storeUnreachableDevice(services);
    std::unique_ptr<Wrenfold> application = sm.create();
    application->setMenuView([] { return new MenuProbe; });
    application->show();
    // The navigator has no view until queued calls are delivered, so the key press below needs
    // this first.
    settle();
    platform::ViewNavigator *nav = application->navigator();
    QTest::keyClick(nav->activeView(), Qt::Key_Menu);
    settle();
    QCOMPARE(nav->activeView()->title(), QStringLiteral("Settings"));
    QCOMPARE(nav->lastTransition(), platform::ViewTransition::FlipCubeUp);
    QCOMPARE(nav->length(), 2);
    // Over any other screen MENU opens nothing, and BACK never pops.
    QTest::keyClick(nav->activeView(), Qt::Key_Menu);
    QTest::keyClick(nav->activeView(), Qt::Key_Back);
    settle();
    QCOMPARE(nav->length(), 2);
    QCOMPARE(nav->activeView()->title(), QStringLiteral("Settings"));
}

void StartupTest::screenshotOfTheShell()
{
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    sm.runMixins();
    storeUnreachableDevice(services);
    std::unique_ptr<Wrenfold> application = sm.create();
    application->resize(480, 800);
    application->show();
    QVERIFY(QTest::qWaitForWindowExposed(application.get()));
    settle();
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString shellPath = dir.filePath(QStringLiteral("wrenfold-shell.png"));
    QVERIFY(application->grab().save(shellPath));

    messagebox::MessageBox::show(application->navigator()->activeView(), messagebox::MessageBox::MB_YESNO,
                                 messagebox::MessageBox::IC_HELP, QStringLiteral("New Update Available"),
                                 QStringLiteral("Do you wish to Upgrade ?"));
    // A full pass over the event queue, unlike settle(), also lets the box be laid out and
    // painted.
    QCoreApplication::processEvents();
    const QString boxPath = dir.filePath(QStringLiteral("wrenfold-shell-messagebox.png"));
    QVERIFY(application->grab().save(boxPath));
    qInfo("screenshots: %s %s", qPrintable(shellPath), qPrintable(boxPath));
    QVERIFY(!QImage(shellPath).isNull());
    // grab() draws the window and its child widgets only, so a box opened as a separate window
    // would be missing from the picture. Equal sizes with different pixels show that it was drawn
    // inside.
    QCOMPARE(QImage(boxPath).size(), QImage(shellPath).size());
    QVERIFY(QImage(boxPath) != QImage(shellPath));
}

// The splash is the picture the start-up data names; it shows before the
// start-up classes run and closes once the window shows the home screen.
void StartupTest::splashShowsUntilTheFirstView()
{
    QVERIFY(SplashScreen::imageNamed(QStringLiteral("Wrenfold_mx_managers_SystemManager_icons_Logo_png")).isNull());
    platform::FakePlatform services;
    Wrenfold_mx_managers_SystemManager sm(services);
    // The splash needs only the start-up data, which is ready before runMixins(), so it can be on
    // screen while the registrations run.
    SplashScreen splash(sm.info());
    const QImage picture = splash.pixmap().toImage();
    // The image is measured in device pixels, so a screen ratio of 2 doubles both sides.
    QCOMPARE(picture.size(), QSize(SplashScreen::Side, SplashScreen::Side) * splash.pixmap().devicePixelRatio());
    // Every fourth pixel in both directions is tested, one in 16. For a 400 by 400 picture that is
    // 10000 samples, and the count of bright ones must be above 200 and below 5000, so neither a
    // blank square nor a mostly bright one passes.
    int lit = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            lit += qGray(picture.pixel(x, y)) > 64;
    // A picture on black, not an empty square.
    QVERIFY(lit > picture.width() * picture.height() / 16 / 50);
    QVERIFY(lit < picture.width() * picture.height() / 16 / 2);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));

    sm.runMixins();
    storeUnreachableDevice(services);
    std::unique_ptr<Wrenfold> application = sm.create();
    application->show();
    splash.finish(application.get());
    // Closing need not be immediate: the check is repeated while events run, until the splash is
    // hidden or the time runs out.
    QTRY_VERIFY(!splash.isVisible());
    QVERIFY(application->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return application->navigator()->activeView() != nullptr; }));
    QVERIFY(picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wrenfold-splash.png"))));
}

// The full QApplication is needed here, since the tests show widgets and set a style sheet on it.
QTEST_MAIN(StartupTest)
#include "tst_appstartup.moc"
