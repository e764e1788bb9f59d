/*
 * Paints a rounded panel behind its parent's content and keeps to the parent's size by watching
 * its resize events.
 */
#include "RoundyRect.h"

#include <QEvent>
#include <QPainter>

namespace views {

RoundyRect::RoundyRect(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        // The filter reports only later resizes, so the present size is taken here.
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

bool RoundyRect::eventFilter(QObject *watched, QEvent *event)
{
    // 100 % of the container, whatever size it takes.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The parent still handles its own event.
    return false;
}

void RoundyRect::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = m_fill.color;
    fill.setAlphaF(m_fill.alpha);
    QColor line = m_stroke.color;
    line.setAlphaF(m_stroke.alpha);
    QPen pen(line, m_stroke.weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(m_stroke.miterLimit);
    p.setPen(pen);
    p.setBrush(fill);
    // The pen is centred on the outline: at weight 2 the rectangle shrinks by 1 on each side, or
    // half the border would be cut off.
    const double half = m_stroke.weight / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radiusX(), radiusY());
}

} // namespace views
