// The download progress pop-up: its size and place over the parent, the
// bar's clamping, Cancel's one event and removal, the width-bound fonts, and
// a parent that stays usable under it.
#include "components/progressbarPopup/ProgressbarPopup.h"
#include "platform/PopUpManager.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace components;

// Each slot builds its own pop-up, so no state passes from one test to the next. The tests that
// need a parent go through ProgressbarPopup::show, while the clamping test drives a bare instance
// that is never shown. Closing and cancelling are checked only after the posted deferred deletions
// have been delivered by hand.
class ProgressbarPopupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shownOverTheParentAndNotModal();
    void stepsAreClamped_data();
    void stepsAreClamped();
    void cancelSendsOneEventThenGoes();
    void fontSizesFollowTheWidth();
};

void ProgressbarPopupTest::shownOverTheParentAndNotModal()
{
    QWidget parent;
    parent.resize(800, 1200);
    auto *under = new QPushButton(QStringLiteral("under"), &parent);
    // The button fills the top 100 pixels, clear of the pop-up: 240 high and centred in 1200, that
    // covers rows 480 to 719.
    under->setGeometry(0, 0, 800, 100);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy underClicked(under, &QPushButton::clicked);

    ProgressbarPopup *popup = ProgressbarPopup::show(&parent);
    // For the 800 x 1200 parent this is 90% of the width and 20% of the height.
    QCOMPARE(popup->size(), QSize(720, 240));
    QCOMPARE(popup->geometry().center(), parent.rect().center());
    QCOMPARE(popup->value(), 0);
    QCOMPARE(popup->titleLabel()->text(), QStringLiteral("Downloading ..."));
    QCOMPARE(popup->cancelBtn()->text(), QStringLiteral("Cancel"));
    QVERIFY(!platform::PopUpManager::isModal(popup));
    QTest::mouseClick(under, Qt::LeftButton);
    QCOMPARE(underClicked.count(), 1);
    popup->close();
    // Deferred deletions wait for control to return to the event loop, which does not happen
    // inside a test function, so they are delivered here before the list is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(platform::PopUpManager::popUps(&parent).isEmpty());
}

void ProgressbarPopupTest::stepsAreClamped_data()
{
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("expected");
    QTest::newRow("100 up") << 100 << 0 << 100;
    QTest::newRow("101st up stays at 100") << 101 << 0 << 100;
    QTest::newRow("down at 0 stays at 0") << 0 << 1 << 0;
    QTest::newRow("up then down") << 10 << 3 << 7;
    // Tells a clamped count from a clamped display: 150 ups must stop at 100 so that one down
    // gives 99, where a hidden count of 150 would still show 100.
    QTest::newRow("from the top down") << 150 << 1 << 99;
}

void ProgressbarPopupTest::stepsAreClamped()
{
    QFETCH(int, ups);
    QFETCH(int, downs);
    QFETCH(int, expected);
    ProgressbarPopup popup;
    for (int i = 0; i < ups; ++i)
        popup.changeValueByStep(true);
    for (int i = 0; i < downs; ++i)
        popup.changeValueByStep(false);
    QCOMPARE(popup.value(), expected);
    QCOMPARE(popup.progressbar()->value(), expected);
}

void ProgressbarPopupTest::cancelSendsOneEventThenGoes()
{
    QWidget parent;
    parent.resize(400, 600);
    parent.show();
    // QPointer turns null when the pop-up is destroyed, which the last check relies on.
    QPointer<ProgressbarPopup> popup = ProgressbarPopup::show(&parent);
    bool shownDuringListener = false;
    int events = 0;
    connect(popup, &ProgressbarPopup::progressBarPopupCancel, this, [&] {
        ++events;
        // Recorded inside the handler because the pop-up must still be registered while listeners
        // run.
        shownDuringListener = popup && platform::PopUpManager::isPopUp(popup);
    });
    QTest::mouseClick(popup->cancelBtn(), Qt::LeftButton);
    QCOMPARE(events, 1);
    QVERIFY(shownDuringListener);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
}

void ProgressbarPopupTest::fontSizesFollowTheWidth()
{
    QWidget parent;
    parent.resize(800, 1200);
    parent.show();
    ProgressbarPopup *popup = ProgressbarPopup::show(&parent);
    QCOMPARE(popup->width(), 720);
    QCOMPARE(popup->titleFontSize(), 46.08);
    QCOMPARE(popup->buttonFontSize(), 25.92);
    // Pixel sizes are whole numbers rounded to nearest: 46.08 gives 46 and 25.92 gives 26.
    QCOMPARE(popup->titleLabel()->font().pixelSize(), 46);
    QCOMPARE(popup->cancelBtn()->font().pixelSize(), 26);
    // Half the width at the same height halves the fonts: 23.04 gives 23 and 12.96 gives 13.
    popup->resize(360, 240);
    QCOMPARE(popup->titleLabel()->font().pixelSize(), 23);
    QCOMPARE(popup->cancelBtn()->font().pixelSize(), 13);
    popup->close();
}

QTEST_MAIN(ProgressbarPopupTest)
#include "tst_progressbarpopup.moc"
