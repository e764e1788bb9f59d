#pragma once
// The button skin without inner padding: the mobile button look at each
// screen density, with all four paddings 0. apply() gives a button that look,
// and at least the skin's default size.

#include <QString>

#include <array>

class QPushButton;

namespace views {

class UnpaddedButtonSkin {
public:
    static constexpr std::array<double, 2> CHROME_COLOR_RATIOS = {0, 127.5};
    static constexpr std::array<double, 2> CHROME_COLOR_ALPHAS = {1, 1};

    // applicationDPI: a DPIClassification value; any other than 320 and 240
    // takes the 160 row.
    explicit UnpaddedButtonSkin(int applicationDPI);
    // The density of the primary screen.
    UnpaddedButtonSkin();

    void apply(QPushButton *button) const;

    int applicationDPI;
    QString upBorderSkin;
    QString downBorderSkin;
    int layoutGap;
    unsigned layoutCornerEllipseSize;
    int layoutPaddingLeft;
    int layoutPaddingRight;
    int layoutPaddingTop;
    int layoutPaddingBottom;
    unsigned layoutBorderSize;
    double measuredDefaultWidth;
    double measuredDefaultHeight;
};

} // namespace views
