#pragma once
// The customer and driver note screens: twins that keep one free-text note
// of their own type for the job being worked. The customer notes screen
// comes before the signature and leads on to it; the driver notes screen
// ends the signing road. Back and the forward button both save the note; a
// note that cannot be stored keeps the driver on the screen with the reason.

#include "platform/View.h"

#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace components {
class Session;
class ViewState;
}

namespace views {

class NoteScreen : public platform::View {
    Q_OBJECT
public:
    enum class Kind { Customer, Driver };
    NoteScreen(components::Session &session, Kind kind, QWidget *parent = nullptr);

    qint32 noteType() const;

protected:
    void viewActivated() override;

private:
    // Stores the note; false, with the reason shown, when it could not be.
    bool saveNote();
    void back();
    void forward();
    void commentTicked(bool ticked);
    void enableFromText();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    Kind m_kind;
    qint32 m_workId = 0;
    // The stored note could not be read: it is never saved over.
    bool m_unreadable = false;

    QCheckBox *m_chkCustomerComment = nullptr;
    QPlainTextEdit *m_txtNotes;
    QLabel *m_lblInfo;
    QPushButton *m_btnBack;
    QPushButton *m_btnForward;
};

} // namespace views
