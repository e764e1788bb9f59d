// The button skin's density table, and the panel and symbol elements.
#include "views/RoundyRect.h"
#include "views/customSkins/DPIClassification.h"
#include "views/customSkins/UnpaddedButtonSkin.h"
#include "views/fxg/Bar.h"
#include "views/fxg/rect.h"

#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace views;

class SkinsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unpaddedSkinFollowsTheDensity_data();
    void unpaddedSkinFollowsTheDensity();
    void densityClasses_data();
    void densityClasses();
    void appliedSkinHasNoPadding();
    void roundyRectsDoNotShareStrokeOrFill();
    void roundyRectFillsItsContainer();
    void symbolsDeclareTheirViewBox();
};

// The column names and types here must match the QFETCH calls in the test of the same name without
// _data, and each row streams its values in column order. Rows 480 and 120 pin the fallback: a
// density with no row of its own takes the 160 figures rather than the nearest ones.
void SkinsTest::unpaddedSkinFollowsTheDensity_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("corner");
    QTest::addColumn<int>("border");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("assets");
    QTest::newRow("320") << 320 << 10 << 20 << 2 << 64.0 << 86.0 << QStringLiteral("mobile320");
    QTest::newRow("240") << 240 << 7 << 15 << 1 << 48.0 << 65.0 << QStringLiteral("mobile240");
    QTest::newRow("160") << 160 << 5 << 10 << 1 << 32.0 << 43.0 << QStringLiteral("mobile160");
    QTest::newRow("480 takes the 160 row") << 480 << 5 << 10 << 1 << 32.0 << 43.0 << QStringLiteral("mobile160");
    QTest::newRow("120 takes the 160 row") << 120 << 5 << 10 << 1 << 32.0 << 43.0 << QStringLiteral("mobile160");
}

void SkinsTest::unpaddedSkinFollowsTheDensity()
{
    QFETCH(int, dpi);
    QFETCH(int, gap);
    QFETCH(int, corner);
    QFETCH(int, border);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, assets);
    const UnpaddedButtonSkin skin(dpi);
    QCOMPARE(skin.layoutGap, gap);
    // Both sides of QCOMPARE need one type, so the size is cast to the int of the column; a
    // fraction would be cut off before the comparison.
    QCOMPARE(int(skin.layoutCornerEllipseSize), corner);
    QCOMPARE(int(skin.layoutBorderSize), border);
    QCOMPARE(skin.measuredDefaultWidth, width);
    QCOMPARE(skin.measuredDefaultHeight, height);
    QCOMPARE(skin.layoutPaddingLeft, 0);
    QCOMPARE(skin.layoutPaddingRight, 0);
    QCOMPARE(skin.layoutPaddingTop, 0);
    QCOMPARE(skin.layoutPaddingBottom, 0);
    QVERIFY(skin.upBorderSkin.contains(assets) && skin.upBorderSkin.endsWith(QStringLiteral("Button_up")));
    QVERIFY(skin.downBorderSkin.contains(assets) && skin.downBorderSkin.endsWith(QStringLiteral("Button_down")));
    QCOMPARE(UnpaddedButtonSkin::CHROME_COLOR_RATIOS[1], 127.5);
    QCOMPARE(UnpaddedButtonSkin::CHROME_COLOR_ALPHAS[0], 1.0);
}

void SkinsTest::densityClasses_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("expected");
    // The pairs 199/200 and 279/280 pin the class borders, each belonging to the upper class.
    // Above 280 the class stays 320, so 440 gives 320, while the skin itself, built with 480,
    // takes the 160 row.
    QTest::newRow("desktop 96") << 96.0 << 160;
    QTest::newRow("160") << 160.0 << 160;
    QTest::newRow("199") << 199.0 << 160;
    QTest::newRow("200") << 200.0 << 240;
    QTest::newRow("279") << 279.0 << 240;
    QTest::newRow("280") << 280.0 << 320;
    QTest::newRow("phone 440") << 440.0 << 320;
}

void SkinsTest::densityClasses()
{
    QFETCH(double, dpi);
    QFETCH(int, expected);
    QCOMPARE(DPIClassification::classify(dpi), expected);
}

void SkinsTest::appliedSkinHasNoPadding()
{
    QPushButton button(QStringLiteral("Navigate"));
    // The skin is a temporary that is gone after this statement, so the checks below read only
    // what apply() left on the button.
    UnpaddedButtonSkin(320).apply(&button);
    QVERIFY(button.styleSheet().contains(QStringLiteral("padding: 0px 0px 0px 0px")));
    QCOMPARE(button.minimumSize(), QSize(64, 86));
    // A bar button keeps the height its screen gives it.
    QPushButton tall(QStringLiteral("Back"));
    // The height must be set before apply(). The 160 skin would give 32 by 43, but the 64 already
    // set stays and only the width comes from the skin.
    tall.setMinimumHeight(64);
    UnpaddedButtonSkin(160).apply(&tall);
    QCOMPARE(tall.minimumSize(), QSize(32, 64));
}

void SkinsTest::roundyRectsDoNotShareStrokeOrFill()
{
    RoundyRect a, b;
    QCOMPARE(a.fill().color, QColor(0x00, 0xFF, 0x00));
    QCOMPARE(a.fill().alpha, 0.5);
    QCOMPARE(a.stroke().weight, 2.0);
    QCOMPARE(a.stroke().caps, QStringLiteral("round"));
    // Changing one instance and then reading the other shows that each holds its own fill and
    // stroke.
    a.fill().color = Qt::red;
    a.stroke().weight = 6;
    QCOMPARE(b.fill().color, QColor(0x00, 0xFF, 0x00));
    QCOMPARE(b.stroke().weight, 2.0);
    QCOMPARE(a.radiusX(), 5.0);
    QCOMPARE(a.percentWidth(), 100);
}

void SkinsTest::roundyRectFillsItsContainer()
{
    QWidget panel;
    panel.resize(200, 100);
    // The panel owns the rectangle and deletes it. The second resize checks that it follows later
    // changes, not just the size at first show.
    auto *bg = new RoundyRect(&panel);
    panel.show();
    QCOMPARE(bg->geometry(), panel.rect());
    panel.resize(300, 150);
    QCOMPARE(bg->geometry(), QRect(0, 0, 300, 150));
    // Drawn: the middle is half-transparent green over the window colour.
    const QImage img = bg->grab().toImage();
    // This is the centre of the 300 by 150 panel. Half-opaque green over any grey puts green about
    // 127 above red and blue, so the margin of 50 holds for light and dark window colours.
    const QColor mid = img.pixelColor(150, 75);
    QVERIFY(mid.green() > mid.red() + 50 && mid.green() > mid.blue() + 50);
}

void SkinsTest::symbolsDeclareTheirViewBox()
{
    Bar bar;
    QCOMPARE(bar.viewWidth(), 986.0);
    QCOMPARE(bar.viewHeight(), 72.0);
    QVERIFY(bar.hasDrawing());
    rect r;
    // NaN is unequal to itself under ==, so the test asks isnan. A symbol without a view size
    // still has a drawing.
    QVERIFY(std::isnan(r.viewWidth()));
    QVERIFY(std::isnan(r.viewHeight()));
    QVERIFY(r.hasDrawing());
}

QTEST_MAIN(SkinsTest)
#include "tst_skins.moc"
