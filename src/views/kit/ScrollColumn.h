#pragma once
// A column of a screen that scrolls up and down when the window is too
// short for it (a phone on its side, a small desktop window) and never
// sideways. It lies on the screen's own ground: nothing of it is painted but
// its content and its scroll bar.

class QScrollArea;
class QString;
class QWidget;

namespace views {

// A scroll area named objectName, on parent, holding content at its width.
QScrollArea *scrollColumn(const QString &objectName, QWidget *content, QWidget *parent);

} // namespace views
