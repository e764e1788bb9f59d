#include "BusyIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace views {

namespace {
constexpr int Spokes = 12;
constexpr int StepMs = 80;
}

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    m_timer.start(StepMs, this);
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % Spokes;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const double outer = side / 2 - 1;
    const double inner = outer * 0.45;
    QPen pen(QColor(0x30, 0x30, 0x30), std::max(2.0, side / 12), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < Spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (m_step - i + Spokes) % Spokes;
        QColor c = pen.color();
        c.setAlphaF(1.0 - age / double(Spokes) * 0.85);
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(i * 360.0 / Spokes);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        p.restore();
    }
}

} // namespace views
