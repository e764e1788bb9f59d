/*
 * Builds the pop-up's widgets once in the constructor and afterwards changes only the bar's value
 * and the fonts. The static show() sizes the pop-up from its parent and hands it to PopUpManager,
 * which also takes it down again. m_value holds the progress and the bar is set from it, so steps
 * go through changeValueByStep().
 */
#include "ProgressbarPopup.h"

#include "platform/PopUpManager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace components {

ProgressbarPopup::ProgressbarPopup(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"progressbarPopup"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setObjectName(u"progressbarPopupPanel"_s);
    panel->setStyleSheet(u"QFrame#progressbarPopupPanel { background-color: #333333; border: 4px solid #FFFFFF;"
                         " border-radius: 10px; }"_s);
    outer->addWidget(panel);

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(15);
    top->setContentsMargins(15, 15, 15, 10);
    m_title = new QLabel(u"Downloading ..."_s, panel);
    m_title->setContentsMargins(0, 12, 0, 0);
    m_title->setStyleSheet(u"color: #FFFFFF; background: transparent; border: none;"_s);
    top->addWidget(m_title, 1);
    column->addLayout(top, 1);

    auto *line = new QFrame(panel);
    line->setFixedHeight(2);
    line->setStyleSheet(u"background-color: #5B5B5B; border: none;"_s);
    column->addWidget(line);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 4, 10, 4);
    m_progressbar = new QProgressBar(panel);
    m_progressbar->setRange(Minimum, Maximum);
    m_progressbar->setValue(Minimum);
    m_progressbar->setTextVisible(false);
    m_progressbar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_cancelBtn = new QPushButton(u"Cancel"_s, panel);
    m_cancelBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_cancelBtn->setStyleSheet(u"QPushButton { background-color: #ECECEC; color: #000000; border-radius: 6px; }"_s);
    // Stretch factors, not pixels: of 145 parts the bar gets 95 and the button 50, roughly two
    // thirds to one third.
    bottom->addWidget(m_progressbar, 95);
    bottom->addWidget(m_cancelBtn, 50);
    column->addLayout(bottom, 1);

    connect(m_cancelBtn, &QPushButton::clicked, this, &ProgressbarPopup::cancelBtn_clickHandler);
    applyFontSizes();
}

ProgressbarPopup *ProgressbarPopup::show(QWidget *parent)
{
    Q_ASSERT(parent);
    auto *popup = new ProgressbarPopup;
    // A parent of 400 by 800 gives a pop-up of 360 by 160. The size is set before centring, which
    // depends on it.
    popup->resize(qRound(0.9 * parent->width()), qRound(0.2 * parent->height()));
    platform::PopUpManager::addPopUp(popup, parent, false);
    platform::PopUpManager::centerPopUp(popup);
    return popup;
}

void ProgressbarPopup::changeValueByStep(bool up)
{
    // At 100 a step up gives 101 and is cut back to 100; at 0 a step down gives -1 and becomes 0.
    m_value = qBound(Minimum, m_value + (up ? StepSize : -StepSize), Maximum);
    m_progressbar->setValue(m_value);
}

void ProgressbarPopup::close()
{
    platform::PopUpManager::removePopUp(this);
}

void ProgressbarPopup::cancelBtn_clickHandler()
{
    // A listener may delete the pop-up while the signal is being sent. The guarded pointer turns
    // null then, and the removal, which would use a dead object, is skipped.
    QPointer<ProgressbarPopup> self(this);
    Q_EMIT progressBarPopupCancel();
    if (self)
        platform::PopUpManager::removePopUp(this);
}

void ProgressbarPopup::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyFontSizes();
}

void ProgressbarPopup::applyFontSizes()
{
    QFont title = m_title->font();
    // At a width of 360 the title gets 23 pixels (23.04) and the button 13 (12.96). The floor of 1
    // matters for a very narrow widget, since Qt accepts only pixel sizes above zero.
    title.setPixelSize(qMax(1, qRound(titleFontSize())));
    m_title->setFont(title);
    QFont button(u"sans-serif"_s);
    button.setWeight(QFont::Normal);
    button.setPixelSize(qMax(1, qRound(buttonFontSize())));
    m_cancelBtn->setFont(button);
}

} // namespace components
