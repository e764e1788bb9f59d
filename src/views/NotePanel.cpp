/*
 * A panel laid over a job screen for editing one stored note of the job. Opening reads the note
 * from the job database, Save writes the text back and Cancel drops it. A flag set by a failed
 * read links opening and saving: while it stands, the editor is locked and Save leaves the
 * database alone. Refusals go out through the failed signal for the screen to show. The work id
 * must be set before the panel is opened.
 */
#include "NotePanel.h"

#include "JobScreen.h"
#include "kit/FontBinding.h"

#include "components/LocalDB.h"
#include "components/Session.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace views {

// The screen is both the parent and the width the fonts follow, so the panel scales with the
// screen and not with its own frame. It starts hidden.
NotePanel::NotePanel(components::Session &session, QWidget *screen)
    : QFrame(screen), m_session(session), m_noteType(components::LocalDB::CustomerNote)
{
    setObjectName(u"grpNote"_s);
    setStyleSheet(u"#grpNote { background: #FFFFFF; border: 2px solid #696969; border-radius: 6px; }"
                  " QLabel { color: #070707; font-weight: bold; }"
                  " QPlainTextEdit { color: #0B0A0A; background: #FFFFFF; border: 1px solid #A0A0A0; }"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 7, 30, 30);
    auto *caption = new QLabel(u"Note"_s, this);
    caption->setObjectName(u"lblNote"_s);
    caption->setAlignment(Qt::AlignCenter);
    bindFontToWidth(caption, screen, 0.036);
    m_txtNote = new QPlainTextEdit(this);
    m_txtNote->setObjectName(u"txtNote"_s);
    bindFontToWidth(m_txtNote, screen, 0.04);
    m_btnSaveNote = new QPushButton(u"Save"_s, this);
    m_btnSaveNote->setObjectName(u"btnSaveNote"_s);
    m_btnCancelNote = new QPushButton(u"Cancel"_s, this);
    m_btnCancelNote->setObjectName(u"btnCancelNote"_s);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_btnSaveNote, m_btnCancelNote}) {
        b->setMinimumHeight(48);
        bindFontToWidth(b, screen, 0.036);
    }
    // The stretches 30, 40 and 30 share out the row, with the gap keeping Save and Cancel well
    // apart.
    buttons->addWidget(m_btnSaveNote, 30);
    buttons->addStretch(40);
    buttons->addWidget(m_btnCancelNote, 30);
    layout->addWidget(caption);
    layout->addWidget(m_txtNote, 1);
    layout->addSpacing(20);
    layout->addLayout(buttons);
    hide();

    connect(m_btnSaveNote, &QPushButton::clicked, this, [this] { save(); });
    connect(m_btnCancelNote, &QPushButton::clicked, this, [this] { cancel(); });
}

// Returns the editor, the flag and the note type to their starting values; the work id and the
// panel's visibility are left alone.
void NotePanel::reset()
{
    m_txtNote->clear();
    m_txtNote->setEnabled(true);
    m_unreadable = false;
    m_noteType = components::LocalDB::CustomerNote;
}

void NotePanel::place(const QSize &screen)
{
    // On a screen of 1000 by 800 this gives x 40, y 160, width 920 and height 400. A screen
    // narrower than 80 gets width 0 instead of a negative one.
    setGeometry(40, int(screen.height() * 0.2), std::max(0, screen.width() - 80), int(screen.height() * 0.5));
}

void NotePanel::open()
{
    qDebug() << "btnNote triggered";
    QString note;
    m_unreadable = false;
    // When the read throws, the assignment does not happen, so the note stays empty and the editor
    // below shows nothing.
    if (const auto refused = jobDatabaseRefusal([&] { note = m_session.localDB()->getNote(m_workId, m_noteType); })) {
        m_unreadable = true;
        // Kept on screen until the driver acts, as the note screens do: a
        // position fix must not write over it.
        Q_EMIT failed(u"The note cannot be read: "_s + *refused + u" It is kept as stored; nothing is saved over it."_s);
    }
    qDebug() << "got original note";
    m_txtNote->setPlainText(note);
    // What shows is not the note: an edit here would replace it unseen.
    m_txtNote->setEnabled(!m_unreadable);
    qDebug() << "setting note visible";
    show();
    // Brings the panel above its sibling widgets, which share the same parent and could otherwise
    // cover it.
    raise();
}

void NotePanel::save()
{
    if (m_unreadable) {
        // The stored note was never shown: nothing replaces it.
        Q_EMIT failed(u"The stored note cannot be read, so it is not replaced"_s);
        hide();
        return;
    }
    // Blank text removes the stored note instead of saving an empty one. On a refusal the panel
    // stays open with the text in it, so the driver can press Save again.
    if (const auto refused = jobDatabaseRefusal(
            [&] { storeNote(m_session, m_workId, m_noteType, m_txtNote->toPlainText()); })) {
        qWarning() << "Note of job" << m_workId << "not stored:" << *refused;
        Q_EMIT failed(u"The note could not be stored: "_s + *refused);
        return;
    }
    hide();
}

void NotePanel::cancel()
{
    // The edit goes; the stored note stays.
    hide();
    // The flag is not touched here; the next opening clears it and reads the note afresh.
    m_txtNote->clear();
}

} // namespace views
