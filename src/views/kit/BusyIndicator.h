#pragma once
// The spinning busy indicator of the screens: a ring of spokes that turns
// while the indicator is visible, and costs nothing while hidden.

#include <QBasicTimer>
#include <QWidget>

namespace views {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {56, 56}; }
    int step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    int m_step = 0;
};

} // namespace views
