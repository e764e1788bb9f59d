/*
 * Loads a job's note into an editor and writes it back before the screen is left by either button.
 * The kind given at construction picks the wording, the note type, whether there is a checkbox and
 * where the forward button leads. viewActivated() must run first: it takes the work id from the
 * shared view state and reads the note. back() and forward() both go through saveNote() and move
 * on only when it returns true. The unreadable flag set while loading makes saveNote() skip the
 * write, yet still lets the driver leave.
 */
#include "NoteScreens.h"

#include "JobScreen.h"
#include "Screens.h"
#include "kit/FontBinding.h"
#include "kit/KitImages.h"

#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/PlatformServices.h"
#include "platform/ViewNavigator.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

using namespace Qt::StringLiterals;
using components::LocalDB;
using components::StateName;

namespace views {

NoteScreen::NoteScreen(components::Session &session, Kind kind, QWidget *parent)
    : platform::View(parent), m_session(session), m_vs(session.viewState()), m_kind(kind)
{
    const bool customer = kind == Kind::Customer;
    setObjectName(customer ? u"CustomerNotes"_s : u"DriverNotes"_s);
    addJobHeader(this, customer ? u"Customer Notes"_s : u"Driver Notes"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 5);

    auto *grpNote = new QFrame(this);
    grpNote->setObjectName(u"grpNote"_s);
    // The #grpNote selector keeps the border on this frame; a plain QFrame rule would also draw it
    // round the label inside, since QLabel is a QFrame.
    grpNote->setStyleSheet(u"#grpNote { background: #FFFFFF; border: 1px solid #696969; border-radius: 4px; }"
                           " QCheckBox { color: #070707; } QCheckBox::indicator { width: 28px; height: 28px; }"_s);
    auto *note = new QVBoxLayout(grpNote);
    note->setContentsMargins(10, 10, 10, 10);
    // On the driver kind the checkbox pointer stays null, so code that touches it must test the
    // kind or the pointer first.
    if (customer) {
        m_chkCustomerComment = new QCheckBox(u"Any Customer Exceptions?"_s, grpNote);
        m_chkCustomerComment->setObjectName(u"chkCustomerComment"_s);
        bindFontToWidth(m_chkCustomerComment, this, 0.045);
        note->addWidget(m_chkCustomerComment, 0, Qt::AlignHCenter);
        // clicked, unlike toggled, is not emitted by setChecked(), so enableFromText() can set the
        // box without running commentTicked().
        connect(m_chkCustomerComment, &QCheckBox::clicked, this, [this](bool ticked) { commentTicked(ticked); });
    }
    m_txtNotes = new QPlainTextEdit(grpNote);
    m_txtNotes->setObjectName(u"txtNotes"_s);
    m_txtNotes->setPlaceholderText(u"Enter notes here"_s);
    m_txtNotes->setStyleSheet(u"QPlainTextEdit { color: #0B0A0A; background: #FFFFFF; }"
                              " QPlainTextEdit:disabled { background: #E4E4E4; }"_s);
    bindFontToWidth(m_txtNotes, this, 0.04);
    note->addWidget(m_txtNotes, 1);
    m_lblInfo = new QLabel(grpNote);
    m_lblInfo->setObjectName(u"lblInfo"_s);
    m_lblInfo->setAlignment(Qt::AlignCenter);
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setStyleSheet(u"QLabel { color: #B00000; }"_s);
    bindFontToWidth(m_lblInfo, this, 0.036);
    note->addWidget(m_lblInfo);
    layout->addWidget(grpNote, 1);

    auto *buttons = new QHBoxLayout;
    m_btnBack = new QPushButton(u"Back"_s, this);
    m_btnBack->setObjectName(u"btnBack"_s);
    m_btnBack->setIcon(svgIcon(images::back));
    m_btnForward = new QPushButton(customer ? u"Next"_s : u"Finish"_s, this);
    m_btnForward->setObjectName(customer ? u"btnNext"_s : u"btnFinish"_s);
    m_btnForward->setIcon(svgIcon(images::proceed));
    // Right to left puts the icon after the text, so the arrow side faces the way forward.
    m_btnForward->setLayoutDirection(Qt::RightToLeft);
    for (QPushButton *b : {m_btnBack, m_btnForward}) {
        b->setIconSize(QSize(32, 32));
        b->setMinimumHeight(63);
        bindFontToWidth(b, this, 0.036);
    }
    buttons->addWidget(m_btnBack, 40);
    buttons->addStretch(20);
    buttons->addWidget(m_btnForward, 40);
    layout->addLayout(buttons);

    connect(m_btnBack, &QPushButton::clicked, this, [this] { back(); });
    connect(m_btnForward, &QPushButton::clicked, this, [this] { forward(); });
}

qint32 NoteScreen::noteType() const
{
    return m_kind == Kind::Customer ? LocalDB::CustomerNote : LocalDB::DriverNote;
}

void NoteScreen::viewActivated()
{
    // Read on activation, and used again by saveNote(), so that the note goes back to the job it
    // was loaded for.
    m_workId = m_vs->workId();
    QString text;
    // Cleared before each read, so that a failure on an earlier activation does not block saving
    // after a good one.
    m_unreadable = false;
    try {
        text = m_session.localDB()->getNote(m_workId, noteType());
    } catch (const components::LocalDBError &e) {
        m_unreadable = true;
        m_lblInfo->setText(u"The note cannot be read: "_s + QString::fromUtf8(e.what())
                           + u" It is kept as stored; nothing is saved over it."_s);
    }
    m_txtNotes->setPlainText(text);
    if (m_kind == Kind::Customer)
        enableFromText();
    // This has to follow setPlainText() and enableFromText(), which works out the enabled state
    // from the text alone. On the driver kind nothing else disables the editor.
    if (m_unreadable) {
        // What shows is not the note: an edit here would replace it unseen.
        m_txtNotes->setEnabled(false);
        // Left enabled, a tick would open the editor again through commentTicked().
        if (m_chkCustomerComment)
            m_chkCustomerComment->setEnabled(false);
    }
    if (m_kind == Kind::Customer) {
        if (m_vs->state() == StateName::DOCUMENT_SIGNED) {
            // Signed on the counter's signature screen above: the flow falls
            // back past this screen to the queue.
            navigator()->popView();
        }
        m_session.platform().orientation().setAutoOrients(true);
    } else {
        // Set on arrival, before anything is saved; back() leaves the state as it is set here.
        m_vs->setState(StateName::DOCUMENT_SIGNING_ABORTED);
    }
}

// Derives the box and the editor from the loaded text: a note that isBlankNote() counts as blank
// leaves the box unticked and the editor disabled until the driver ticks it.
void NoteScreen::enableFromText()
{
    const bool hasNote = !isBlankNote(m_txtNotes->toPlainText());
    m_chkCustomerComment->setChecked(hasNote);
    m_txtNotes->setEnabled(hasNote);
}

// Unticking drops the text at once, and ticking again gives an empty editor. The stored note
// changes only when saveNote() runs.
void NoteScreen::commentTicked(bool ticked)
{
    m_txtNotes->setEnabled(ticked);
    if (!ticked)
        m_txtNotes->clear();
}

bool NoteScreen::saveNote()
{
    // True here means that leaving is allowed, not that something was written.
    if (m_unreadable)
        return true;
    try {
        storeNote(m_session, m_workId, noteType(), m_txtNotes->toPlainText());
        return true;
    } catch (const components::LocalDBError &e) {
        qWarning() << "Note of job" << m_workId << "not stored:" << e.what();
        m_lblInfo->setText(u"The note could not be stored: "_s + QString::fromUtf8(e.what()));
        return false;
    }
}

void NoteScreen::back()
{
    if (saveNote())
        navigator()->popView();
}

// The customer kind pushes the signature screen on top and stays below it, which is why
// viewActivated() checks for a signed document. The driver kind hands the job to
// finishSignedJob().
void NoteScreen::forward()
{
    if (!saveNote())
        return;
    if (m_kind == Kind::Customer)
        navigator()->pushView(signatureScreen(m_session), viewStateData(m_vs));
    else
        finishSignedJob(this, *m_vs, m_workId);
}

// The factory holds the session by reference, so the session must outlive it.
platform::ViewFactory customerNotesScreen(components::Session &session)
{
    return [&session] { return new NoteScreen(session, NoteScreen::Kind::Customer); };
}

platform::ViewFactory driverNotesScreen(components::Session &session)
{
    return [&session] { return new NoteScreen(session, NoteScreen::Kind::Driver); };
}

} // namespace views
