/*
 * Draws a rounded teal bar with a pale highlight near its top, by handing a fixed SVG to the base
 * class.
 */
#include "Bar.h"

namespace views {

namespace {

const char BarSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 986 72" preserveAspectRatio="none">
<defs><linearGradient id="b" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#0C6C66"/><stop offset="1" stop-color="#07403C"/></linearGradient></defs>
<rect x="0" y="0" width="986" height="72" rx="10" ry="10" fill="url(#b)"/>
<rect x="12" y="8" width="962" height="4" rx="2" fill="#FFFFFF" fill-opacity="0.35"/>
</svg>)svg";

} // namespace

Bar::Bar(QWidget *parent) : SpriteVisualElement(QByteArray(BarSvg), parent)
{
    // The box must match the SVG's viewBox, because the base class does not read it from the
    // drawing.
    setViewWidth(ViewWidth);
    setViewHeight(ViewHeight);
}

} // namespace views
