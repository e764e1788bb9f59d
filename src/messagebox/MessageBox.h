#pragma once
// The application's modal dialog: an icon, a title, a message and one row
// of buttons in one of three forms (OK; OK and Cancel; Yes and No). show()
// puts it on the pop-up layer over a widget, modal and centred, and returns
// at once; the caller connects to the returned box. A button sends its event
// and then the box takes itself off the layer and is destroyed.
//
// The box is as tall as its message needs and stays inside the window it
// lies over, however that window is sized or turned: a message too long for
// the window's height scrolls inside the box, so every word of a question
// can be read before it is answered.

#include "MessageBoxEvent.h"
#include "MessageBoxIcons.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace messagebox {

class MessageBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(messagebox::MessageBoxIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
public:
    inline static const QString MB_OK = QStringLiteral("ST_OK");
    inline static const QString MB_OKCANCEL = QStringLiteral("ST_OKCANCEL");
    inline static const QString MB_YESNO = QStringLiteral("ST_YESNO");

    static constexpr MessageBoxIcon IC_ADD = MessageBoxIcon::Add;
    static constexpr MessageBoxIcon IC_ALERT = MessageBoxIcon::Alert;
    static constexpr MessageBoxIcon IC_CANCEL = MessageBoxIcon::Cancel;
    static constexpr MessageBoxIcon IC_CLEAR = MessageBoxIcon::Clear;
    static constexpr MessageBoxIcon IC_CLOSE = MessageBoxIcon::Close;
    static constexpr MessageBoxIcon IC_DELETE = MessageBoxIcon::Delete;
    static constexpr MessageBoxIcon IC_EDIT = MessageBoxIcon::Edit;
    static constexpr MessageBoxIcon IC_HELP = MessageBoxIcon::Help;
    static constexpr MessageBoxIcon IC_INFO = MessageBoxIcon::Info;
    static constexpr MessageBoxIcon IC_MORE = MessageBoxIcon::More;
    static constexpr MessageBoxIcon IC_SAVE = MessageBoxIcon::Save;

    static constexpr int BoxWidth = 420;
    // The least room kept between the box and each edge of its window.
    static constexpr int WindowMargin = 8;

    explicit MessageBox(QWidget *parent = nullptr);
    ~MessageBox() override;

    static MessageBox *show(QWidget *parent, const QString &type, MessageBoxIcon icon, const QString &title,
                            const QString &message);
    using QWidget::show;

    QString type() const { return m_type; }
    // Only the three forms are taken; any other value keeps the current one.
    void setType(const QString &type);
    MessageBoxIcon icon() const { return m_icon; }
    void setIcon(MessageBoxIcon icon);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString message() const { return m_message; }
    void setMessage(const QString &message);

    // Each is null until a form that shows it has made it.
    QPushButton *okayBtn() const { return m_okayBtn; }
    QPushButton *cancelBtn() const { return m_cancelBtn; }
    QPushButton *yesBtn() const { return m_yesBtn; }
    QPushButton *noBtn() const { return m_noBtn; }
    // The buttons now in the row, left to right.
    QList<QPushButton *> buttonRow() const;
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    // The message's place: it scrolls when the message is taller.
    QScrollArea *messageArea() const { return m_messageArea; }
    QLabel *iconImage() const { return m_iconImage; }

Q_SIGNALS:
    void typeChanged();
    void iconChanged();
    void titleChanged();
    void messageChanged();

    // Every button: its MessageBoxEvent type; then the button's own signal.
    void messageBoxEvent(const QString &type);
    void messageBoxOK();
    void messageBoxCANCEL();
    void messageBoxYES();
    void messageBoxNO();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyState();
    // Sizes the box to its message within the height its window leaves,
    // then centres it over what it was shown for, inside the window.
    void fitToWindow();
    QPushButton *makeButton(const QString &label, void (MessageBox::*handler)());
    void okayBtn_clickHandler();
    void cancelBtn_clickHandler();
    void yesBtn_clickHandler();
    void noBtn_clickHandler();
    void dispatchAndClose(const QString &type, void (MessageBox::*signal)());

    QString m_type = MB_OK;
    MessageBoxIcon m_icon = MessageBoxIcon::Default;
    QString m_title = QStringLiteral("Information");
    QString m_message = QStringLiteral("Default Message");

    QLabel *m_iconImage;
    QLabel *m_titleLabel;
    QLabel *m_messageLabel;
    QScrollArea *m_messageArea;
    QWidget *m_buttonRowWidget;
    QHBoxLayout *m_buttonRow;
    QPushButton *m_okayBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_yesBtn = nullptr;
    QPushButton *m_noBtn = nullptr;
};

} // namespace messagebox
