// The pop-up layer: centred over the widget asked for, a modal pop-up's shade
// takes the clicks meant for the window, removal destroys the pop-up.
#include "platform/PopUpManager.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

class PopUpManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modalityDecidesWhetherTheWindowIsReachable_data();
    void modalityDecidesWhetherTheWindowIsReachable();
    void centredOverTheParentWidget();
    void removalDestroysThePopUpAndItsShade();
};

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
    QCOMPARE(popup->parentWidget(), &window);
    const QRect over(parent->mapTo(&window, QPoint(0, 0)), parent->size());
    QCOMPARE(popup->geometry().center(), over.center());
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
    QVERIFY(!PopUpManager::isPopUp(popup));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
    QVERIFY(shade.isNull());
    QVERIFY(PopUpManager::popUps(&window).isEmpty());
}

QTEST_MAIN(PopUpManagerTest)
#include "tst_popupmanager.moc"
