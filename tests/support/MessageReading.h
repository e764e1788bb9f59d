#pragma once
// Whether a driver can read an open message box whole: the box lies inside
// the window it is shown over, its message starts at the first line, and
// every line of it is shown, at once or by turning the wheel over it.

#include "messagebox/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace messagereading {

// One notch of the wheel over `over`: negative turns it towards the reader
// (the text moves up).
inline void turnWheel(QWidget *over, int notches)
{
    const QPointF at = QRectF(over->rect()).center();
    QWheelEvent e(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &e);
}

// What keeps the box from being read whole; empty when nothing does.
inline QString unread(messagebox::MessageBox *box)
{
    QWidget *window = box ? box->parentWidget() : nullptr;
    if (!window)
        return QStringLiteral("no box over a window");
    const QRect r = box->geometry();
    if (!window->rect().contains(r))
        return QStringLiteral("the box (%1,%2 %3x%4) reaches outside the %5x%6 window")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .arg(window->width())
            .arg(window->height());
    QLabel *message = box->messageLabel();
    const int needed = message->heightForWidth(message->width());
    if (message->height() < needed)
        return QStringLiteral("the message is given %1 px of the %2 it needs").arg(message->height()).arg(needed);
    QScrollBar *bar = box->messageArea()->verticalScrollBar();
    if (bar->value() != bar->minimum())
        return QStringLiteral("the message does not open at its first line");
    // Read down to the end, as a finger or a wheel would take it.
    QRegion seen = message->visibleRegion();
    for (int turn = 0; turn < 200; ++turn) {
        const int before = bar->value();
        turnWheel(box->messageArea()->viewport(), -1);
        seen += message->visibleRegion();
        if (bar->value() == before)
            break;
    }
    const QRegion unseen = QRegion(message->rect()) - seen;
    if (!unseen.isEmpty())
        return QStringLiteral("%1 px of the message's %2 are never shown")
            .arg(unseen.boundingRect().height())
            .arg(message->height());
    return {};
}

} // namespace messagereading
