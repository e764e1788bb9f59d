/*
 * Parses an SVG once, in a renderer the widget owns as its child, and stretches it over the whole
 * widget at each paint.
 */
#include "SpriteVisualElement.h"

#include <QPainter>
#include <QSvgRenderer>

namespace views {

SpriteVisualElement::SpriteVisualElement(const QByteArray &svg, QWidget *parent)
    : QWidget(parent), m_renderer(new QSvgRenderer(svg, this))
{
}

bool SpriteVisualElement::hasDrawing() const
{
    return m_renderer->isValid();
}

void SpriteVisualElement::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_renderer->render(&p, QRectF(rect()));
}

} // namespace views
