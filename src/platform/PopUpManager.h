#pragma once
// The pop-up layer: pop-ups lie over the window of the widget they are shown
// for, above everything else in it. A modal pop-up puts a shade under itself
// that takes every click meant for the window. Removing a pop-up takes it
// off the layer and destroys it once the current event has been handled.

#include <QList>

class QWidget;

namespace platform {

class PopUpManager {
public:
    static void addPopUp(QWidget *popup, QWidget *parent, bool modal);
    // Centres the pop-up over the widget it was added for.
    static void centerPopUp(QWidget *popup);
    static void removePopUp(QWidget *popup);

    static bool isPopUp(const QWidget *popup);
    static bool isModal(const QWidget *popup);
    // The pop-ups on the layer of window, bottom first.
    static QList<QWidget *> popUps(const QWidget *window);
};

} // namespace platform
