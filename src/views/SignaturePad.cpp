/*
 * Records pointer input as strokes, paints them, and turns them into path text or a PNG. Press,
 * move and release all go through addPoint, which clips the point, notes the pad's size and then
 * signals. The screen and the exported image share drawStrokes, so what is stored looks like what
 * was signed. A stroke must be opened by a press before points can join it, and m_drawing guards
 * that.
 */
#include "SignaturePad.h"

#include "amf/NumberText.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace views {

SignaturePad::SignaturePad(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"sign"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

// Two points give "M x0 y0 L x1 y1". Each point is exactly three parts separated by blanks, which
// strokeOfPathData counts on when it reads the text back.
QString SignaturePad::pathData(const Stroke &stroke)
{
    QString text;
    for (qsizetype i = 0; i < stroke.size(); ++i) {
        text += (i == 0 ? u"M "_s : u" L "_s) + amf::numberToText(stroke[i].x()) + u' '
                + amf::numberToText(stroke[i].y());
    }
    return text;
}

SignaturePad::Stroke SignaturePad::strokeOfPathData(const QString &text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    Stroke stroke;
    // A multiple of three keeps parts[i + 1] and parts[i + 2] inside the list. Empty text has zero
    // parts, passes, and yields an empty stroke.
    if (parts.size() % 3 != 0)
        return {};
    for (qsizetype i = 0; i < parts.size(); i += 3) {
        bool okX = false, okY = false;
        const double x = parts[i + 1].toDouble(&okX);
        const double y = parts[i + 2].toDouble(&okY);
        // One wrong marker or number rejects the whole text, so half a stroke is never returned.
        if (parts[i] != (i == 0 ? u"M"_s : u"L"_s) || !okX || !okY)
            return {};
        stroke.append(QPointF(x, y));
    }
    return stroke;
}

void SignaturePad::setStrokes(const QList<Stroke> &strokes)
{
    // The size noted for the old strokes is dropped with them, or it would enlarge the image of
    // the new ones. Ending the stroke under way makes later moves count for nothing until the next
    // press.
    m_strokes = strokes;
    m_drawnOn = QSize();
    m_drawing = false;
    update();
}

void SignaturePad::clear()
{
    setStrokes({});
}

QPointF SignaturePad::clipped(const QPointF &p) const
{
    // On a pad 300 wide x runs from 0 to 299. The floor of 0 keeps std::clamp's upper bound from
    // falling below its lower one on a pad of no width.
    const double right = std::max(0, width() - 1);
    const double bottom = std::max(0, height() - 1);
    return QPointF(std::clamp(p.x(), 0.0, right), std::clamp(p.y(), 0.0, bottom));
}

void SignaturePad::addPoint(const QPointF &p)
{
    m_drawnOn = m_drawnOn.expandedTo(size());
    // Needs an open stroke, since last() on an empty list is not allowed. The point is stored
    // before the signal, so a listener already finds it in strokes().
    m_strokes.last().append(clipped(p));
    update();
    Q_EMIT pointAdded();
}

void SignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    m_strokes.append(Stroke{});
    m_drawing = true;
    addPoint(event->position());
}

void SignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    // The pad keeps the pointer while it is held, so moves outside it
    // still arrive here, in the pad's coordinates.
    if (!m_drawing)
        return QWidget::mouseMoveEvent(event);
    event->accept();
    addPoint(event->position());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drawing || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    addPoint(event->position());
    // Cleared before strokeFinished, so its listeners see drawing() false; the release's own
    // pointAdded still sees it true.
    m_drawing = false;
    Q_EMIT strokeFinished();
}

bool SignaturePad::isDot(const Stroke &stroke)
{
    // For an empty stroke all_of is true without first() being called; drawStrokes has skipped
    // those already.
    return std::all_of(stroke.cbegin(), stroke.cend(), [&](const QPointF &p) { return p == stroke.first(); });
}

void SignaturePad::drawStrokes(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen pen(Qt::black, StrokeWeight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const Stroke &stroke : m_strokes) {
        if (stroke.isEmpty())
            continue;
        if (isDot(stroke)) {
            // A path of no length strokes nothing: a tap is a round dot as
            // wide as the pen.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(stroke.first(), StrokeWeight / 2, StrokeWeight / 2);
            continue;
        }
        QPainterPath path(stroke.first());
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(stroke[i]);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

void SignaturePad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawStrokes(painter);
}

QSize SignaturePad::imageSize() const
{
    // The pad as large as it has been while its strokes were drawn: one
    // made smaller since (a window narrowed while signing) had them seen
    // whole. Strokes put back from elsewhere lie within the pad they were
    // drawn on.
    int w = std::max({1, width(), m_drawnOn.width()});
    int h = std::max({1, height(), m_drawnOn.height()});
    for (const Stroke &stroke : m_strokes) {
        for (const QPointF &p : stroke) {
            // A point at x 310.2 asks for 311 + 1 = 312 columns, leaving room for the pen beside
            // it.
            w = std::max(w, int(std::ceil(p.x())) + 1);
            h = std::max(h, int(std::ceil(p.y())) + 1);
        }
    }
    return QSize(w, h);
}

QImage SignaturePad::toImage() const
{
    QImage image(imageSize(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it must be filled before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawStrokes(painter);
    painter.end();
    return image;
}

QByteArray SignaturePad::encodePng() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    toImage().save(&buffer, "PNG");
    return bytes;
}

} // namespace views
