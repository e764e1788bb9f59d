#include "MessageBox.h"

#include "platform/PopUpManager.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace messagebox {

namespace {

QFont pixelFont(int px, bool bold = false)
{
    QFont f;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

} // namespace

MessageBox::MessageBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"messageBox"_s);
    setFixedWidth(BoxWidth);
    // Shown, the box itself takes the keyboard focus rather than a button, so
    // a stray key press cannot answer the question; Tab reaches the buttons.
    setFocusPolicy(Qt::StrongFocus);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setObjectName(u"messageBoxPanel"_s);
    panel->setStyleSheet(u"QFrame#messageBoxPanel { background-color: #333333; border: 4px solid #FFFFFF;"
                         " border-radius: 10px; }"_s);
    outer->addWidget(panel);

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(15);
    header->setContentsMargins(15, 15, 15, 10);
    m_iconImage = new QLabel(panel);
    m_iconImage->setObjectName(u"messageBoxIcon"_s);
    m_titleLabel = new QLabel(panel);
    m_titleLabel->setObjectName(u"messageBoxTitle"_s);
    m_titleLabel->setFont(pixelFont(32));
    // The box has a fixed width: a long title ("New Update Available") goes
    // on over a second line rather than being cut off.
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setContentsMargins(0, 12, 0, 0);
    m_titleLabel->setStyleSheet(u"color: #FFFFFF; background: transparent; border: none;"_s);
    header->addWidget(m_iconImage, 0, Qt::AlignTop);
    header->addWidget(m_titleLabel, 1);
    column->addLayout(header);

    auto *line = new QFrame(panel);
    line->setFixedHeight(2);
    line->setStyleSheet(u"background-color: #5B5B5B; border: none;"_s);
    column->addWidget(line);

    // The message lies in a scrolled area as tall as the wrapped text: only
    // a message taller than the window leaves scrolls (fitToWindow).
    m_messageArea = new QScrollArea(panel);
    m_messageArea->setObjectName(u"messageBoxScroll"_s);
    m_messageArea->setFrameShape(QFrame::NoFrame);
    m_messageArea->setWidgetResizable(true);
    m_messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Focus stays with the box and its buttons; the wheel and the bar scroll.
    m_messageArea->setFocusPolicy(Qt::NoFocus);
    m_messageArea->setStyleSheet(u"QScrollArea#messageBoxScroll { background: transparent; border: none; }"_s);
    m_messageArea->viewport()->setAutoFillBackground(false);
    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(u"messageBoxMessage"_s);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(pixelFont(24));
    m_messageLabel->setContentsMargins(15, 12, 15, 12);
    m_messageLabel->setStyleSheet(u"color: #FFFFFF; background: transparent; border: none;"_s);
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageArea->setWidget(m_messageLabel);
    m_messageLabel->setAutoFillBackground(false);
    column->addWidget(m_messageArea);

    auto *buttonArea = new QWidget(panel);
    buttonArea->setFixedHeight(70);
    auto *stack = new QGridLayout(buttonArea);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *gloss = new QLabel(buttonArea);
    gloss->setPixmap(MessageBoxIcons::gloss(BoxWidth - 8, 70));
    gloss->setStyleSheet(u"background: transparent; border: none;"_s);
    stack->addWidget(gloss, 0, 0);
    m_buttonRowWidget = new QWidget(buttonArea);
    m_buttonRow = new QHBoxLayout(m_buttonRowWidget);
    m_buttonRow->setContentsMargins(10, 0, 10, 0);
    m_buttonRow->setAlignment(Qt::AlignVCenter);
    stack->addWidget(m_buttonRowWidget, 0, 0);
    column->addWidget(buttonArea);

    m_iconImage->setPixmap(MessageBoxIcons::pixmap(m_icon));
    m_titleLabel->setText(m_title);
    m_messageLabel->setText(m_message);
    applyState();
    fitToWindow();
}

MessageBox::~MessageBox() = default;

MessageBox *MessageBox::show(QWidget *parent, const QString &type, MessageBoxIcon icon, const QString &title,
                             const QString &message)
{
    auto *box = new MessageBox;
    box->setType(type);
    box->setIcon(icon);
    box->setTitle(title);
    box->setMessage(message);
    platform::PopUpManager::addPopUp(box, parent, true);
    // A window resized or turned while the box is open fits it anew.
    if (QWidget *window = box->parentWidget())
        window->installEventFilter(box);
    box->fitToWindow();
    return box;
}

bool MessageBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget() && platform::PopUpManager::isPopUp(this))
        fitToWindow();
    return QWidget::eventFilter(watched, event);
}

void MessageBox::fitToWindow()
{
    QLayout *l = layout();
    // The message's width is the box's; its height follows from that.
    resize(BoxWidth, height());
    l->invalidate();
    l->activate();
    const int whole = m_messageLabel->heightForWidth(m_messageArea->width());
    m_messageArea->setFixedHeight(whole);
    QWidget *panel = m_messageArea->parentWidget();
    const auto boxHeight = [l, panel] {
        // The layouts, and the box's item for its panel, keep the height
        // they gave for a width until told.
        panel->layout()->invalidate();
        panel->updateGeometry();
        l->invalidate();
        // A wrapped title or message needs the height for the box's fixed
        // width, which a plain size hint does not ask for.
        return l->hasHeightForWidth() ? l->totalHeightForWidth(BoxWidth) : l->totalSizeHint().height();
    };
    QWidget *window = parentWidget();
    int room = QWIDGETSIZE_MAX;
    if (window)
        room = window->height() - 2 * WindowMargin;
    else if (const QScreen *s = screen())
        room = s->availableGeometry().height();
    if (const int over = boxHeight() - room; over > 0) {
        // Never less than one line: a window that small is no phone's.
        const int oneLine = QFontMetrics(m_messageLabel->font()).lineSpacing() + 24;
        m_messageArea->setFixedHeight(std::max(oneLine, whole - over));
    }
    resize(BoxWidth, boxHeight());
    l->activate();
    if (!window || !platform::PopUpManager::isPopUp(this))
        return;
    platform::PopUpManager::centerPopUp(this);
    // Centred over a part of the window, it may still reach past an edge.
    const QPoint at(std::clamp(x(), 0, std::max(0, window->width() - width())),
                    std::clamp(y(), 0, std::max(0, window->height() - height())));
    move(at);
}

void MessageBox::setType(const QString &type)
{
    if (type == m_type)
        return;
    if (type == MB_OK || type == MB_OKCANCEL || type == MB_YESNO)
        m_type = type;
    applyState();
    Q_EMIT typeChanged();
}

void MessageBox::setIcon(MessageBoxIcon icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    m_iconImage->setPixmap(MessageBoxIcons::pixmap(icon));
    Q_EMIT iconChanged();
}

void MessageBox::setTitle(const QString &title)
{
    if (title == m_title && title.isNull() == m_title.isNull())
        return;
    m_title = title;
    m_titleLabel->setText(title);
    fitToWindow();
    Q_EMIT titleChanged();
}

void MessageBox::setMessage(const QString &message)
{
    if (message == m_message && message.isNull() == m_message.isNull())
        return;
    m_message = message;
    m_messageLabel->setText(message);
    fitToWindow();
    Q_EMIT messageChanged();
}

QPushButton *MessageBox::makeButton(const QString &label, void (MessageBox::*handler)())
{
    auto *b = new QPushButton(label, m_buttonRowWidget);
    b->setFixedHeight(50);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f(u"sans-serif"_s);
    f.setPixelSize(18);
    f.setWeight(QFont::Normal);
    b->setFont(f);
    // The corner radius is capped at half the height, as a round end.
    b->setStyleSheet(u"QPushButton { background-color: #ECECEC; color: #000000; border-radius: 25px;"
                     " border: 1px solid #9A9A9A; }"
                     " QPushButton:pressed { background-color: #BEBEBE; }"_s);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
}

QList<QPushButton *> MessageBox::buttonRow() const
{
    QList<QPushButton *> out;
    for (int i = 0; i < m_buttonRow->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(m_buttonRow->itemAt(i)->widget()))
            out.append(b);
    return out;
}

// Each form lays out its buttons anew; a button keeps its object once made.
void MessageBox::applyState()
{
    while (QLayoutItem *item = m_buttonRow->takeAt(0)) {
        if (item->widget())
            item->widget()->hide();
        delete item;
    }
    QList<QPushButton *> row;
    if (m_type == MB_OKCANCEL) {
        if (!m_cancelBtn)
            m_cancelBtn = makeButton(u"Cancel"_s, &MessageBox::cancelBtn_clickHandler);
        if (!m_okayBtn)
            m_okayBtn = makeButton(u"OK"_s, &MessageBox::okayBtn_clickHandler);
        row = {m_okayBtn, m_cancelBtn};
    } else if (m_type == MB_YESNO) {
        if (!m_noBtn)
            m_noBtn = makeButton(u"No"_s, &MessageBox::noBtn_clickHandler);
        if (!m_yesBtn)
            m_yesBtn = makeButton(u"Yes"_s, &MessageBox::yesBtn_clickHandler);
        row = {m_yesBtn, m_noBtn};
    } else {
        if (!m_okayBtn)
            m_okayBtn = makeButton(u"OK"_s, &MessageBox::okayBtn_clickHandler);
        row = {m_okayBtn};
    }
    // Equal stretch: one button takes the whole row, two take half each.
    for (QPushButton *b : row) {
        m_buttonRow->addWidget(b, 1);
        b->show();
    }
    // Tab goes along the row left to right, whatever order the buttons were made in.
    for (qsizetype i = 1; i < row.size(); ++i)
        QWidget::setTabOrder(row[i - 1], row[i]);
}

void MessageBox::dispatchAndClose(const QString &type, void (MessageBox::*signal)())
{
    QPointer<MessageBox> self(this);
    Q_EMIT messageBoxEvent(type);
    if (self)
        Q_EMIT(this->*signal)();
    // Listeners run while the box is shown; it goes even if one opened another.
    if (self)
        platform::PopUpManager::removePopUp(this);
}

void MessageBox::okayBtn_clickHandler()
{
    dispatchAndClose(MessageBoxEvent::MESSAGEBOX_OK, &MessageBox::messageBoxOK);
}

void MessageBox::cancelBtn_clickHandler()
{
    dispatchAndClose(MessageBoxEvent::MESSAGEBOX_CANCEL, &MessageBox::messageBoxCANCEL);
}

void MessageBox::yesBtn_clickHandler()
{
    dispatchAndClose(MessageBoxEvent::MESSAGEBOX_YES, &MessageBox::messageBoxYES);
}

void MessageBox::noBtn_clickHandler()
{
    dispatchAndClose(MessageBoxEvent::MESSAGEBOX_NO, &MessageBox::messageBoxNO);
}

} // namespace messagebox
