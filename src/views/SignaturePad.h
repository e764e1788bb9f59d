#pragma once
// The signing surface: a press starts a stroke, every move and the release
// add a point, each stroke drawn as a black line of weight 2 with round caps
// and joins over a transparent background. Points are in the pad's own
// coordinates and clipped to it, wherever the pointer goes while it is held.
//
// A stroke's text form is its path data: "M x y L x y ...", numbers in the
// records' form (amf::numberToText), so strokes can be kept as text and put
// back on a pad later.

#include <QList>
#include <QPointF>
#include <QWidget>

namespace views {

class SignaturePad : public QWidget {
    Q_OBJECT
public:
    using Stroke = QList<QPointF>;

    static constexpr double StrokeWeight = 2;

    explicit SignaturePad(QWidget *parent = nullptr);

    // "M x0 y0 L x1 y1 ..." for a stroke of at least one point; empty for none.
    static QString pathData(const Stroke &stroke);
    // The points of a path-data text made by pathData; empty when the text
    // is not of that form.
    static Stroke strokeOfPathData(const QString &text);
    // Every point of the stroke is the same point (a tap): drawn as a dot.
    static bool isDot(const Stroke &stroke);

    const QList<Stroke> &strokes() const { return m_strokes; }
    // Replaces the pad's strokes (restoring kept ones).
    void setStrokes(const QList<Stroke> &strokes);
    void clear();
    // A stroke is under way: pressed and not yet released.
    bool drawing() const { return m_drawing; }

    // The strokes drawn into an image of the pad's size, one pixel per unit,
    // on a transparent background; and that image as PNG. A pad made
    // smaller since its strokes were drawn cuts none of them: the image is
    // as large as the pad was then.
    QImage toImage() const;
    QByteArray encodePng() const;

Q_SIGNALS:
    // A point joined the current stroke (the press, each move, the release).
    void pointAdded();
    // The pointer was released: the stroke is complete.
    void strokeFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointF clipped(const QPointF &p) const;
    QSize imageSize() const;
    void addPoint(const QPointF &p);
    void drawStrokes(QPainter &painter) const;

    QList<Stroke> m_strokes;
    // The largest the pad has been while a point of its strokes was drawn.
    QSize m_drawnOn;
    bool m_drawing = false;
};

} // namespace views
