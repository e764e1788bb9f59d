/*
 * Hands the base class a fixed SVG of a grey gradient panel.
 */
#include "rect.h"

namespace views {

namespace {

// The shape is inset by 1 so that its stroke, 2 wide, ends exactly at the box's edges.
const char RectSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100" preserveAspectRatio="none">
<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#5A5A5A"/><stop offset="1" stop-color="#2E2E2E"/></linearGradient></defs>
<rect x="1" y="1" width="198" height="98" rx="6" ry="6" fill="url(#g)" stroke="#8C8C8C" stroke-width="2"/>
</svg>)svg";

} // namespace

rect::rect(QWidget *parent) : SpriteVisualElement(QByteArray(RectSvg), parent) {}

} // namespace views
