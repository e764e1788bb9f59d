#pragma once
// The signature screen's customer note: Note shows the stored note in a
// panel over the middle of the screen, Save replaces it, Cancel drops the
// edit and keeps what was stored. The panel is the one writer of the note
// it edits.

#include <QFrame>

class QPlainTextEdit;
class QPushButton;

namespace components {
class Session;
}

namespace views {

class NotePanel : public QFrame {
    Q_OBJECT
public:
    // Text sizes follow `screen`'s width.
    NotePanel(components::Session &session, QWidget *screen);

    void setWorkId(qint32 workId) { m_workId = workId; }
    // An empty editor on the customer-note type.
    void reset();
    // Note: the stored note in the editor, the panel shown.
    void open();
    // Left and right 40 inside the screen, its top at 20% of the height,
    // half the height high.
    void place(const QSize &screen);

Q_SIGNALS:
    // A text for the screen's status line.
    void status(const QString &text);
    // The note could not be kept: the screen shows this until the driver acts.
    void failed(const QString &text);

private:
    void save();
    void cancel();

    components::Session &m_session;
    qint32 m_workId = 0;
    qint32 m_noteType = 0;
    // The stored note could not be read when the panel opened.
    bool m_unreadable = false;
    QPlainTextEdit *m_txtNote;
    QPushButton *m_btnSaveNote;
    QPushButton *m_btnCancelNote;
};

} // namespace views
