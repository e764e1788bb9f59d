/*
 * Asks for the contact and, where needed, the site of a signed job, stores them and moves on.
 * Activation reads the job and sets m_workId, m_haveSite and m_haveJob, on which the handlers
 * rely. Every text change runs txtChangeHandler, which alone decides whether Next can be pressed
 * once the job is read. From there next() writes the names and then leaves the screen, while
 * back() withdraws the signing before it pops; a failed write in either keeps the driver here with
 * the reason shown.
 */
#include "SiteAndContact.h"

#include "JobScreen.h"
#include "Screens.h"
#include "kit/FontBinding.h"
#include "kit/IconButton.h"
#include "kit/KitImages.h"

#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/HmheadVO.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <optional>

using namespace Qt::StringLiterals;
using components::StateName;

namespace views {

namespace {

QLabel *captionLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    l->setWordWrap(true);
    l->setStyleSheet(u"QLabel { color: #070707; font-weight: bold; }"_s);
    return l;
}

} // namespace

// Only builds the widgets and their connections; no job is read until viewActivated.
SiteAndContact::SiteAndContact(components::Session &session, QWidget *parent)
    : platform::View(parent), m_session(session), m_vs(session.viewState())
{
    setObjectName(u"SiteAndContact"_s);
    addJobHeader(this, u"Other Details"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 5);

    auto *grpCapture = new QFrame(this);
    grpCapture->setObjectName(u"grpCapture"_s);
    grpCapture->setFrameShape(QFrame::StyledPanel);
    grpCapture->setStyleSheet(u"#grpCapture { background: #FFFFFF; border: 1px solid #696969; border-radius: 4px; }"_s);
    auto *capture = new QVBoxLayout(grpCapture);
    capture->setContentsMargins(10, 10, 10, 10);
    m_lblCaptureContact = captionLabel(u"lblCaptureContact"_s, u"Confirm or Enter Contact Name"_s, grpCapture);
    m_txtCaptureContact = new QLineEdit(grpCapture);
    m_txtCaptureContact->setObjectName(u"txtCaptureContact"_s);
    m_lblCaptureSite = captionLabel(u"lblCaptureSite"_s, u"Site Not Defined"_s, grpCapture);
    m_txtCaptureSite = new QLineEdit(grpCapture);
    m_txtCaptureSite->setObjectName(u"txtCaptureSite"_s);
    m_txtCaptureSite->setPlaceholderText(u"Enter Site Name Here"_s);
    m_txtCaptureSite->setStyleSheet(u"QLineEdit { color: #0B0A0A; }"_s);
    capture->addWidget(m_lblCaptureContact);
    capture->addWidget(m_txtCaptureContact);
    capture->addWidget(m_lblCaptureSite);
    capture->addWidget(m_txtCaptureSite);
    capture->addStretch(1);
    m_lblInfo = new QLabel(grpCapture);
    m_lblInfo->setObjectName(u"lblInfo"_s);
    m_lblInfo->setAlignment(Qt::AlignCenter);
    m_lblInfo->setWordWrap(true);
    capture->addWidget(m_lblInfo);
    layout->addWidget(grpCapture, 85);

    auto *buttons = new QHBoxLayout;
    m_btnBack = iconButton(u"btnBack"_s, u"Back"_s, images::back, false, this);
    m_btnNext = iconButton(u"btnNext"_s, u"Next"_s, images::proceed, true, this);
    // Off until viewActivated has read a job and both names have been checked.
    m_btnNext->setEnabled(false);
    buttons->addWidget(m_btnBack, 25);
    buttons->addStretch(50);
    buttons->addWidget(m_btnNext, 25);
    layout->addLayout(buttons, 10);

    for (QWidget *w : std::initializer_list<QWidget *>{m_lblCaptureContact, m_txtCaptureContact, m_lblCaptureSite,
                                                       m_txtCaptureSite, m_lblInfo})
        bindFontToWidth(w, this, 0.048);
    bindFontToWidth(m_btnBack, this, 0.036);
    bindFontToWidth(m_btnNext, this, 0.036);

    connect(m_txtCaptureContact, &QLineEdit::textChanged, this, [this] { txtChangeHandler(); });
    connect(m_txtCaptureSite, &QLineEdit::textChanged, this, [this] { txtChangeHandler(); });
    connect(m_btnBack, &QPushButton::clicked, this, [this] { back(); });
    connect(m_btnNext, &QPushButton::clicked, this, [this] { next(); });
}

void SiteAndContact::viewActivated()
{
    // A document already signed leaves nothing to ask, so the screen pops itself before it reads
    // or shows any job.
    if (m_vs->state() == StateName::DOCUMENT_SIGNED) {
        navigator()->popView();
        return;
    }
    m_workId = m_vs->workId();
    const StoredJob stored = readStoredJob(m_session, m_workId);
    if (!stored.error.isEmpty())
        m_lblInfo->setText(u"The job cannot be read: "_s + stored.error);
    // Set before the setText calls below, because these emit textChanged and so run
    // txtChangeHandler, which reads it. Without a job it stays false and Next stays off, whatever
    // is typed.
    m_haveJob = bool(stored.job);
    if (stored.job) {
        // What the job holds now: the names as downloaded, or as saved by
        // an earlier visit.
        m_haveSite = stored.job->siteId() != 0;
        // Replaces what the field held, so text typed but not saved is lost when the screen is
        // activated again.
        m_txtCaptureContact->setText(stored.job->contactName());
        if (!m_haveSite)
            m_txtCaptureSite->setText(stored.job->siteName());
    }
    m_lblCaptureSite->setVisible(!m_haveSite);
    m_txtCaptureSite->setVisible(!m_haveSite);
    // Called directly because setText with an unchanged text emits no signal, though m_haveJob or
    // m_haveSite may have changed.
    txtChangeHandler();
}

void SiteAndContact::txtChangeHandler()
{
    // A name of blanks is no name.
    const bool contact = !m_txtCaptureContact->text().trimmed().isEmpty();
    // A site id stands in for the name: with site id 7 a contact alone is enough, while with site
    // id 0 a site of two blanks keeps Next off.
    const bool site = m_haveSite || !m_txtCaptureSite->text().trimmed().isEmpty();
    m_btnNext->setEnabled(m_haveJob && contact && site);
}

void SiteAndContact::next()
{
    // Switched off first, so a second tap cannot store the names or leave the screen twice.
    m_btnNext->setEnabled(false);
    // With a site id no site name is passed at all, as its field is hidden and may hold text from
    // before.
    const std::optional<QString> site =
        m_haveSite ? std::nullopt : std::optional<QString>(m_txtCaptureSite->text().trimmed());
    try {
        m_session.localDB()->updateSiteAndContact(m_workId, site, m_txtCaptureContact->text().trimmed());
    } catch (const components::LocalDBError &e) {
        qWarning() << "Site and contact of job" << m_workId << "not stored:" << e.what();
        m_lblInfo->setText(u"The site and contact could not be stored: "_s + QString::fromUtf8(e.what()));
        // Decides afresh from the fields, so Next comes back for another try.
        txtChangeHandler();
        return;
    }
    // Reached only once the names are stored. The notes page receives the view state as its data;
    // without that page the job is finished from here.
    if (m_session.settingIsTrue(u"mobile.views.useDriverNotesPage"_s))
        navigator()->pushView(driverNotesScreen(m_session), viewStateData(m_vs));
    else
        finishDocument();
}

void SiteAndContact::back()
{
    // The signature screen shows the strokes again (kept for this job) and
    // its OK stores them anew; its Back leaves the job unsigned. A Back that
    // cannot be written leaves the driver here, the job still signed, and
    // is tried again by the next tap.
    try {
        // Must succeed before the pop, or the signature screen would come up over a job that is
        // still signed.
        m_session.localDB()->withdrawSigning(m_workId);
    } catch (const std::exception &e) {
        qWarning() << "The signing of job" << m_workId << "could not be withdrawn:" << e.what();
        m_lblInfo->setText(WithdrawFailedText.arg(QString::fromUtf8(e.what())));
        return;
    }
    navigator()->popView();
}

void SiteAndContact::finishDocument()
{
    finishSignedJob(this, *m_vs, m_workId);
}

// The factory holds the session by reference, so the session must outlive it; each call makes a
// new screen.
platform::ViewFactory siteAndContactScreen(components::Session &session)
{
    return [&session] { return new SiteAndContact(session); };
}

} // namespace views
