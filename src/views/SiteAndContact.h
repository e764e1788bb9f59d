#pragma once
// "Other Details": after the signature is stored, the driver confirms the
// contact's name and, for a job without a site id, enters the site's name.
// Next saves both in one go and finishes the job (or leads to the driver
// notes page when the settings ask for it); Back returns to the signature
// screen and takes the signing back first: OK there stores it again.
//
// A signing is stored only while the driver is past the signature screen,
// so no way back out of the job (the signature screen's Back) ever leaves
// one behind, and a signing the next start finds is one the app ended on
// these screens, never one backed out of.

#include "platform/View.h"

#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace components {
class Session;
class ViewState;
}

namespace views {

class SiteAndContact : public platform::View {
    Q_OBJECT
public:
    explicit SiteAndContact(components::Session &session, QWidget *parent = nullptr);

    static inline const QString WithdrawFailedText =
        QStringLiteral("The signature could not be taken back (%1): the job is still signed on this device. "
                       "Back tries again; Next goes on with it.");

    // The job has a site id: only the contact is asked for.
    bool haveSite() const { return m_haveSite; }

protected:
    void viewActivated() override;

private:
    void txtChangeHandler();
    void next();
    void back();
    void finishDocument();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    qint32 m_workId = 0;
    bool m_haveSite = false;
    bool m_haveJob = false;

    QLabel *m_lblCaptureContact;
    QLineEdit *m_txtCaptureContact;
    QLabel *m_lblCaptureSite;
    QLineEdit *m_txtCaptureSite;
    QLabel *m_lblInfo;
    QPushButton *m_btnBack;
    QPushButton *m_btnNext;
};

} // namespace views
