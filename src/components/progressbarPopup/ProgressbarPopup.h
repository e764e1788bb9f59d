#pragma once
// The download progress pop-up: "Downloading ...", a bar from 0 to 100 in
// steps of 1 and a Cancel button. Not modal: the screen under it stays usable.
// The owner moves the bar and closes it; Cancel sends its signal and then the
// pop-up removes itself.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace components {

class ProgressbarPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 100;
    static constexpr int StepSize = 1;

    explicit ProgressbarPopup(QWidget *parent = nullptr);

    // 0.9 of the parent's width, 0.2 of its height, centred over it.
    static ProgressbarPopup *show(QWidget *parent);
    using QWidget::show;

    // One step up or down, kept within 0 and 100.
    void changeValueByStep(bool up);
    void close();

    int value() const { return m_value; }
    QProgressBar *progressbar() const { return m_progressbar; }
    QPushButton *cancelBtn() const { return m_cancelBtn; }
    QLabel *titleLabel() const { return m_title; }
    // The font sizes follow the width.
    qreal titleFontSize() const { return 0.064 * width(); }
    qreal buttonFontSize() const { return 0.036 * width(); }

Q_SIGNALS:
    // "ProgressBarPopup_CANCEL"
    void progressBarPopupCancel();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void cancelBtn_clickHandler();
    void applyFontSizes();

    int m_value = Minimum;
    QLabel *m_title;
    QProgressBar *m_progressbar;
    QPushButton *m_cancelBtn;
};

} // namespace components
