/*
 * Holds the measurements of a button look for one of three screen density classes and turns them
 * into a style sheet. The constructor picks one row of values from the density, and apply() later
 * writes the row's sizes, border and corner onto a button. Nothing links the button to the skin
 * afterwards, so changing a field affects only later apply() calls.
 */
#include "UnpaddedButtonSkin.h"

#include "DPIClassification.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace views {

namespace {

int screenDensity()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the fallback of 160 dots per inch lands in the 160 class, since it is
    // below 200.
    return DPIClassification::classify(screen ? screen->physicalDotsPerInch() : 160.0);
}

} // namespace

UnpaddedButtonSkin::UnpaddedButtonSkin() : UnpaddedButtonSkin(screenDensity()) {}

UnpaddedButtonSkin::UnpaddedButtonSkin(int dpi) : applicationDPI(dpi)
{
    // Shared by the three rows below, which set only what differs by density.
    layoutPaddingLeft = layoutPaddingRight = layoutPaddingTop = layoutPaddingBottom = 0;
    if (dpi == DPIClassification::DPI_320) {
        upBorderSkin = u"spark.skins.mobile320.assets.Button_up"_s;
        downBorderSkin = u"spark.skins.mobile320.assets.Button_down"_s;
        layoutGap = 10;
        layoutCornerEllipseSize = 20;
        layoutBorderSize = 2;
        measuredDefaultWidth = 64;
        measuredDefaultHeight = 86;
    } else if (dpi == DPIClassification::DPI_240) {
        upBorderSkin = u"spark.skins.mobile240.assets.Button_up"_s;
        downBorderSkin = u"spark.skins.mobile240.assets.Button_down"_s;
        layoutGap = 7;
        layoutCornerEllipseSize = 15;
        layoutBorderSize = 1;
        measuredDefaultWidth = 48;
        measuredDefaultHeight = 65;
    } else {
        upBorderSkin = u"spark.skins.mobile160.assets.Button_up"_s;
        downBorderSkin = u"spark.skins.mobile160.assets.Button_down"_s;
        layoutGap = 5;
        layoutCornerEllipseSize = 10;
        layoutBorderSize = 1;
        measuredDefaultWidth = 32;
        measuredDefaultHeight = 43;
    }
}

// The border artwork is drawn as a light-to-dark chrome with the row's
// border and corner; the content touches the border.
void UnpaddedButtonSkin::apply(QPushButton *button) const
{
    // The default size is the least the skin draws; a screen that asks more
    // of the button (a bar's height) keeps it.
    button->setMinimumSize(button->minimumSize().expandedTo(QSize(int(measuredDefaultWidth), int(measuredDefaultHeight))));
    // Margins go in as left, top, right, bottom, while the sheet's padding below runs top, right,
    // bottom, left.
    button->setContentsMargins(layoutPaddingLeft, layoutPaddingTop, layoutPaddingRight, layoutPaddingBottom);
    // This replaces any sheet the button had. The radius is half the ellipse size in whole
    // numbers: 20 gives 10, 15 gives 7 and 10 gives 5.
    button->setStyleSheet(
        u"QPushButton { padding: %1px %2px %3px %4px; border: %5px solid #2B2B2B; border-radius: %6px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:0.5 #E2E2E2, stop:1 #CFCFCF); }"
        " QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #BDBDBD, stop:1 #DADADA); }"_s
            .arg(layoutPaddingTop)
            .arg(layoutPaddingRight)
            .arg(layoutPaddingBottom)
            .arg(layoutPaddingLeft)
            .arg(layoutBorderSize)
            .arg(layoutCornerEllipseSize / 2));
}

} // namespace views
