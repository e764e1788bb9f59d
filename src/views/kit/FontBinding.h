#pragma once
// Font sizes bound to a fraction of a widget's width (the screen's, as a
// rule), following every change of that width: rotation, resize.
// The bound size is the control's own: a rule of the application's style
// sheet does not override it.

class QWidget;

namespace views {

// Sets target's font pixel size to widthSource's width x fraction (at least
// 1) now and on each resize of widthSource. A later binding of the same
// target replaces this one; the binding ends with either widget.
void bindFontToWidth(QWidget *target, QWidget *widthSource, double fraction);

// The pixel size such a binding gives for a width.
int fontPixelSizeForWidth(int width, double fraction);

} // namespace views
