// The pop-up layer: centred over the widget asked for, a modal pop-up's shade
// takes the clicks and the keyboard meant for the window, removal destroys
// the pop-up.
#include "platform/PopUpManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

// Each test removes its pop-ups while the window on its stack is still alive. Deletion may be
// deferred, so tests that check for it flush the deferred deletes themselves.
class PopUpManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modalityDecidesWhetherTheWindowIsReachable_data();
    void modalityDecidesWhetherTheWindowIsReachable();
    void centredOverTheParentWidget();
    void removalDestroysThePopUpAndItsShade();
    void modalShadeKeepsTheKeyboardInThePopUp();
    void nestedShadesKeepTheKeyboardInTheTopPopUp();
};

namespace {

// A window with a line edit (focused), a button and a window-wide shortcut,
// and a pop-up with two buttons.
struct KeyboardFixture {
    // The order of the members matters: the children need the window, and the spies need the
    // button and the shortcut. Destruction runs backwards, so the spies go before the window
    // deletes its children.
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QPushButton *under = new QPushButton(QStringLiteral("under"), &window);
    QShortcut *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), &window);
    QSignalSpy underClicked{under, &QPushButton::clicked};
    QSignalSpy shortcutFired{shortcut, &QShortcut::activated};

    // Keyboard focus is given only in an active window, hence the wait before setFocus(). Returns
    // false if the window isn't activated in time or the line edit doesn't get the focus; callers
    // must stop then, as their focus checks would mean nothing.
    bool open()
    {
        window.resize(400, 600);
        edit->setGeometry(0, 0, 400, 40);
        under->setGeometry(0, 50, 400, 40);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        edit->setFocus();
        return QApplication::focusWidget() == edit;
    }
    // The pop-up comes back without a parent; the tests hand it to addPopUp() and later to
    // removePopUp(). "first" is created before "second", which makes that the Tab order.
    static QWidget *popUpWithButtons(QPushButton **first, QPushButton **second)
    {
        auto *popup = new QWidget;
        auto *layout = new QVBoxLayout(popup);
        layout->addWidget(*first = new QPushButton(QStringLiteral("first"), popup));
        layout->addWidget(*second = new QPushButton(QStringLiteral("second"), popup));
        return popup;
    }
};

QWidget *focused()
{
    return QApplication::focusWidget();
}

} // namespace

void PopUpManagerTest::modalityDecidesWhetherTheWindowIsReachable_data()
{
    QTest::addColumn<bool>("modal");
    QTest::newRow("modal") << true;
    QTest::newRow("not modal") << false;
}

void PopUpManagerTest::modalityDecidesWhetherTheWindowIsReachable()
{
    QFETCH(bool, modal);
    QWidget window;
    window.resize(400, 600);
    auto *button = new QPushButton(QStringLiteral("under"), &window);
    button->setGeometry(0, 0, 400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);

    auto *popup = new QWidget;
    popup->resize(100, 100);
    PopUpManager::addPopUp(popup, &window, modal);
    PopUpManager::centerPopUp(popup);
    QVERIFY(PopUpManager::isPopUp(popup));
    QCOMPARE(PopUpManager::isModal(popup), modal);

    // mouseClick() delivers to the widget it is given, so the test first looks up what lies at the
    // point, as a real click would. The point (200, 50) is the middle of the button, and the
    // 100x100 pop-up centred in a 400x600 window starts at about y = 250, well clear of it. With a
    // modal pop-up the lookup must not lead to the button.
    QWidget *under = window.childAt(QPoint(200, 50));
    QVERIFY(under);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, QPoint(200, 50)));
    QCOMPARE(clicked.count(), modal ? 0 : 1);
    PopUpManager::removePopUp(popup);
}

void PopUpManagerTest::centredOverTheParentWidget()
{
    QWidget window;
    window.resize(800, 1200);
    auto *layout = new QVBoxLayout(&window);
    // The two widgets share the window's height, so the centre of the lower one is far from the
    // window's own centre and a pop-up centred over the wrong widget would be noticed.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QWidget(&window);
    auto *parent = new QWidget(&window);
    layout->addWidget(top);
    layout->addWidget(parent);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *popup = new QWidget;
    popup->resize(200, 100);
    PopUpManager::addPopUp(popup, parent, true);
    PopUpManager::centerPopUp(popup);
    // The pop-up becomes a child of the top-level window, not of the widget it was opened for. Its
    // geometry is therefore in window coordinates, and the parent's rectangle is mapped to them
    // before comparing.
    QCOMPARE(popup->parentWidget(), &window);
    const QRect over(parent->mapTo(&window, QPoint(0, 0)), parent->size());
    QCOMPARE(popup->geometry().center(), over.center());
    // The shade is not listed, although the pop-up is modal.
    QCOMPARE(PopUpManager::popUps(&window), QList<QWidget *>({popup}));
    PopUpManager::removePopUp(popup);
}

void PopUpManagerTest::removalDestroysThePopUpAndItsShade()
{
    QWidget window;
    window.resize(300, 300);
    window.show();
    QPointer<QWidget> popup = new QWidget;
    PopUpManager::addPopUp(popup, &window, true);
    QPointer<QWidget> shade = window.findChild<QWidget *>(QStringLiteral("modalShade"));
    QVERIFY(shade);
    PopUpManager::removePopUp(popup);
    // The manager must forget the pop-up at once, without waiting for its deletion.
    QVERIFY(!PopUpManager::isPopUp(popup));
    // The test doesn't return to an event loop here, so deleteLater() would stay pending without
    // this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
    QVERIFY(shade.isNull());
    QVERIFY(PopUpManager::popUps(&window).isEmpty());
}

// Under a modal shade, focus moves into the pop-up, Tab and Backtab go round
// its buttons and never beneath, and no key press, shortcut or attempt to
// focus reaches the widgets under the shade. Once the pop-up goes, focus is
// back where it was and the window hears the keyboard again.
void PopUpManagerTest::modalShadeKeepsTheKeyboardInThePopUp()
{
    KeyboardFixture fx;
    QVERIFY(fx.open());
    // QLineEdit can emit this signal on losing focus. The spy is in place before the pop-up opens,
    // so neither the move of focus into the pop-up nor the failed setFocus() below may count as
    // the end of editing.
    QSignalSpy editingFinished(fx.edit, &QLineEdit::editingFinished);
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
    QPointer<QWidget> popup = KeyboardFixture::popUpWithButtons(&first, &second);
    PopUpManager::addPopUp(popup, &fx.window, true);
    QCOMPARE(focused(), first);

    // Starting from first, the third step has gone once round by Tab, and the last one wraps
    // backwards from first to second.
    const QList<std::pair<Qt::Key, QPushButton *>> round = {
        {Qt::Key_Tab, second}, {Qt::Key_Tab, first}, {Qt::Key_Tab, second}, {Qt::Key_Backtab, first}, {Qt::Key_Backtab, second}};
    for (const auto &[key, expected] : round) {
        QTest::keyClick(focused(), key);
        QCOMPARE(focused(), expected);
    }

    // These keys are sent straight to the covered widgets, so moving the focus away isn't enough
    // to pass: the events themselves have to be stopped. F5 goes to the pop-up's button, yet must
    // not set off the window's shortcut.
    QTest::keyClicks(fx.edit, QStringLiteral("abc"));
    QTest::keyClick(fx.under, Qt::Key_Space);
    QTest::keyClick(focused(), Qt::Key_F5);
    QCOMPARE(fx.edit->text(), QString());
    QCOMPARE(fx.underClicked.count(), 0);
    QCOMPARE(fx.shortcutFired.count(), 0);

    fx.edit->setFocus(Qt::OtherFocusReason);
    QVERIFY(!fx.edit->hasFocus());
    // Second had the focus before this attempt, but it lands on first: a refused attempt sends the
    // focus to the start of the pop-up.
    QCOMPARE(focused(), first);
    QCOMPARE(editingFinished.count(), 0);

    // The pop-up's own buttons still work by keyboard.
    QSignalSpy secondClicked(second, &QPushButton::clicked);
    QTest::keyClick(second, Qt::Key_Space);
    QCOMPARE(secondClicked.count(), 1);

    PopUpManager::removePopUp(popup);
    // Focus has to be back as soon as removePopUp() returns, before the pop-up is actually
    // deleted.
    QCOMPARE(focused(), fx.edit);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
    QTest::keyClicks(fx.edit, QStringLiteral("xy"));
    QTest::keyClick(fx.edit, Qt::Key_F5);
    // Just "xy" shows that the earlier "abc" wasn't held back and delivered late. The shortcut
    // count runs from the start of the test, so 1 stands for this last press alone.
    QCOMPARE(fx.edit->text(), QStringLiteral("xy"));
    QCOMPARE(fx.shortcutFired.count(), 1);
}

// A modal pop-up opened over another keeps the keyboard from the lower one
// too; when it goes, the lower one has the keyboard again, and when that
// goes, the window.
void PopUpManagerTest::nestedShadesKeepTheKeyboardInTheTopPopUp()
{
    KeyboardFixture fx;
    QVERIFY(fx.open());
    QPushButton *lowerFirst = nullptr;
    QPushButton *lowerSecond = nullptr;
    QPushButton *upperFirst = nullptr;
    QPushButton *upperSecond = nullptr;
    QWidget *lower = KeyboardFixture::popUpWithButtons(&lowerFirst, &lowerSecond);
    QWidget *upper = KeyboardFixture::popUpWithButtons(&upperFirst, &upperSecond);
    PopUpManager::addPopUp(lower, &fx.window, true);
    // Moves the lower pop-up off its first button, so that the check after the upper one goes can
    // tell a restored focus from one that merely starts again at the first button.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), lowerSecond);
    // Opened over the window and not over the lower pop-up, yet it must shut off both.
    PopUpManager::addPopUp(upper, &fx.window, true);
    QCOMPARE(focused(), upperFirst);

    QSignalSpy lowerClicked(lowerFirst, &QPushButton::clicked);
    QTest::keyClick(lowerFirst, Qt::Key_Space);
    QCOMPARE(lowerClicked.count(), 0);
    // An attempt to focus the lower pop-up ends on the first button of the upper one, and Backtab
    // from there wraps to its second.
    lowerFirst->setFocus();
    QCOMPARE(focused(), upperFirst);
    QTest::keyClick(focused(), Qt::Key_Backtab);
    QCOMPARE(focused(), upperSecond);

    PopUpManager::removePopUp(upper);
    QCOMPARE(focused(), lowerSecond);
    // The same press that was swallowed above now counts, though lowerFirst doesn't have the
    // focus: the lower pop-up is open to keys again while the window beneath stays shut.
    QTest::keyClick(lowerFirst, Qt::Key_Space);
    QCOMPARE(lowerClicked.count(), 1);
    QCOMPARE(fx.edit->text(), QString());

    PopUpManager::removePopUp(lower);
    // The line edit had the focus before the first pop-up; that has to be remembered through the
    // opening and closing of the second.
    QCOMPARE(focused(), fx.edit);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(PopUpManagerTest)
#include "tst_popupmanager.moc"
