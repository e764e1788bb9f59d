/*
 * Animates a ring of spokes: showing the widget starts a timer, each tick moves the bright spoke
 * on by one and asks for a repaint, and hiding stops the timer. The step is kept while hidden, so
 * the ring resumes where it stopped.
 */
#include "BusyIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace views {

namespace {
constexpr int Spokes = 12;
// Twelve steps of 80 ms make one turn in 960 ms.
constexpr int StepMs = 80;
}

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through to whatever lies under the indicator.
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
    // Light spokes edged in black: the screens put the indicator on dark
    // grounds and on the lists' bright gradient alike.
    const double weight = std::max(2.0, side / 12);
    const double edge = std::max(1.0, weight / 3);
    for (int i = 0; i < Spokes; ++i) {
        // The spoke at the current step is brightest; the ones behind it fade.
        const int age = (m_step - i + Spokes) % Spokes;
        // Age 0 gives full opacity, and the oldest spoke, age 11, still keeps about 0.31.
        const double alpha = 1.0 - age / double(Spokes) * 0.75;
        p.save();
        p.rotate(i * 360.0 / Spokes);
        const QPointF from(0, -inner);
        // The round cap adds half the dark pen's width, weight / 2 + edge, so the line stops short
        // by that much and its tip ends at the outer radius.
        const QPointF to(0, -outer + weight / 2 + edge);
        QColor dark(Qt::black);
        dark.setAlphaF(alpha * 0.8);
        p.setPen(QPen(dark, weight + 2 * edge, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(from, to);
        QColor light(Qt::white);
        light.setAlphaF(alpha);
        p.setPen(QPen(light, weight, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(from, to);
        p.restore();
    }
}

} // namespace views
