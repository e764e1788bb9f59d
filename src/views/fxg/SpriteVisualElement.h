#pragma once
// A vector symbol: an SVG drawing scaled into the widget. viewWidth and
// viewHeight are the drawing's coordinate box, NaN when it declares none.

#include <QByteArray>
#include <QWidget>

#include <cmath>

class QSvgRenderer;

namespace views {

class SpriteVisualElement : public QWidget {
    Q_OBJECT
public:
    explicit SpriteVisualElement(const QByteArray &svg, QWidget *parent = nullptr);

    double viewWidth() const { return m_viewWidth; }
    double viewHeight() const { return m_viewHeight; }
    void setViewWidth(double w) { m_viewWidth = w; }
    void setViewHeight(double h) { m_viewHeight = h; }
    bool hasDrawing() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer *m_renderer;
    double m_viewWidth = std::nan("");
    double m_viewHeight = std::nan("");
};

} // namespace views
