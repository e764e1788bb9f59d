#pragma once
// The rounded panel background: a half-transparent green rectangle with
// corners rounded by 5 and a black 2-pixel border, filling its container.
// Each instance has its own stroke and fill.

#include <QColor>
#include <QWidget>

namespace views {

struct SolidColorStroke {
    QColor color = Qt::black;
    double weight = 2;
    double alpha = 1;
    bool pixelHinting = false;
    QString scaleMode = QStringLiteral("normal");
    QString caps = QStringLiteral("round");
    QString joints = QStringLiteral("round");
    double miterLimit = 3;
};

struct SolidColor {
    QColor color = QColor(0x00, 0xFF, 0x00);
    double alpha = 0.5;
};

class RoundyRect : public QWidget {
    Q_OBJECT
public:
    explicit RoundyRect(QWidget *parent = nullptr);

    SolidColorStroke &stroke() { return m_stroke; }
    SolidColor &fill() { return m_fill; }
    int percentWidth() const { return 100; }
    int percentHeight() const { return 100; }
    double radiusX() const { return 5; }
    double radiusY() const { return 5; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SolidColorStroke m_stroke;
    SolidColor m_fill;
};

} // namespace views
