/*
 * Carries an update from the settings fetch to its end as a chain of signals. The loaded settings
 * lead to a comparison of versions, a difference leads to a question, and Yes opens the progress
 * pop-up and starts UpdateApp, whose signals move the bar and finish the run. Completion, error
 * and cancel each stop listening first, then let go of the pop-up and lower
 * m_updateCheckInProgress. That flag, raised with the question, keeps a new check from starting
 * until then.
 */
#include "CheckForApplicationUpdate.h"

#include "ConfigurationSource.h"
#include "UpdateApp.h"
#include "components/progressbarPopup/ProgressbarPopup.h"
#include "messagebox/MessageBox.h"

#include <QCoreApplication>
#include <QWidget>

using namespace Qt::StringLiterals;
using messagebox::MessageBox;

namespace components {

// m_updateApp is bound to the object m_ownUpdateApp holds, so the header must keep declaring
// m_ownUpdateApp first: members are initialised in declaration order, and the other way round the
// reference would be taken from an unset pointer.
CheckForApplicationUpdate::CheckForApplicationUpdate(QWidget *parent,
                                                     std::unique_ptr<ConfigurationSource> configuration,
                                                     platform::TimerSource &timers)
    : QObject(parent),
      m_ownUpdateApp(std::make_unique<UpdateApp>(timers)),
      m_updateApp(*m_ownUpdateApp),
      m_configuration(std::move(configuration)),
      m_parent(parent)
{
    Q_ASSERT(m_configuration);
}

CheckForApplicationUpdate::CheckForApplicationUpdate(QWidget *parent,
                                                     std::unique_ptr<ConfigurationSource> configuration,
                                                     UpdateApp &updateApp)
    : QObject(parent), m_updateApp(updateApp), m_configuration(std::move(configuration)), m_parent(parent)
{
    Q_ASSERT(m_configuration);
}

CheckForApplicationUpdate::~CheckForApplicationUpdate()
{
    // Nobody would drive the pop-up or hear the end of the download.
    if (m_progressBarPopup || m_updateCheckInProgress) {
        stopListening();
        // An open pop-up marks a download that this check started. While only the question is open
        // there is none to cancel, and a shared UpdateApp may be busy for someone else.
        if (m_progressBarPopup) {
            m_updateApp.cancelDownload();
            m_progressBarPopup->close();
        }
    }
}

UpdateApp &CheckForApplicationUpdate::defaultUpdateApp()
{
    return UpdateApp::instance();
}

void CheckForApplicationUpdate::checkForUpdates()
{
    // The flag is not yet up during the fetch, so a second call made then passes this guard and
    // fetches again. The unique connection still leaves the handler connected only once.
    if (m_updateCheckInProgress)
        return;
    // Stays connected when a fetch fails, so a later load still decides.
    connect(m_configuration.get(), &ConfigurationSource::loadedProperties, this,
            &CheckForApplicationUpdate::handleCheckForUpdates, Qt::UniqueConnection);
    m_configuration->fetchConfigurationFromServer();
}

void CheckForApplicationUpdate::handleCheckForUpdates()
{
    // One load answers one check: without this, a later load from the same source would ask the
    // user again.
    disconnect(m_configuration.get(), &ConfigurationSource::loadedProperties, this,
               &CheckForApplicationUpdate::handleCheckForUpdates);
    m_serverApplicationVersion = m_configuration->settingText(VersionKey);
    m_serverApplicationURL = m_configuration->settingText(UpdateUrlKey);
    getCurrentApplicationVersion();
    notifyListenersIfUpdateRequired();
}

// The installed version is the application's own version number; none
// (null) never equals an offered version.
void CheckForApplicationUpdate::getCurrentApplicationVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    m_currentApplicationVersion = v.isEmpty() ? QString() : v;
}

// Versions are not ordered: any text other than the installed one is an update.
void CheckForApplicationUpdate::notifyListenersIfUpdateRequired()
{
    // With 2.0 installed, an offer of 1.9 still counts as an update, and an offer of 2.0 does not.
    // A null offer means the setting is absent, so there is nothing to propose.
    if (m_serverApplicationVersion.isNull()
        || (!m_currentApplicationVersion.isNull() && m_serverApplicationVersion == m_currentApplicationVersion))
        notifyUserNoUpdateAvailable();
    else
        notifyUserUpdateAvailable();
}

void CheckForApplicationUpdate::notifyUserNoUpdateAvailable()
{
    if (m_notifyUserThereIsNoUpdateAvailable)
        MessageBox::show(m_parent, MessageBox::MB_OK, MessageBox::IC_INFO, u"No Update Available"_s,
                         u"You are up to date."_s);
    m_updateCheckInProgress = false;
}

void CheckForApplicationUpdate::notifyUserUpdateAvailable()
{
    m_updateCheckInProgress = true;
    MessageBox *box = MessageBox::show(m_parent, MessageBox::MB_YESNO, MessageBox::IC_HELP,
                                       u"New Update Available"_s, u"Do you wish to Upgrade ?"_s);
    // Connecting after show() is in time, because show() returns the open box without waiting for
    // an answer.
    connect(box, &MessageBox::messageBoxYES, this, &CheckForApplicationUpdate::handleUpdateApplication);
    connect(box, &MessageBox::messageBoxNO, this, &CheckForApplicationUpdate::handleNoUpdateApplication);
}

void CheckForApplicationUpdate::handleNoUpdateApplication()
{
    m_updateCheckInProgress = false;
}

void CheckForApplicationUpdate::handleUpdateApplication()
{
    // The guarded pointer is null once the screen has been destroyed, and the pop-up needs a
    // parent to take its size from. Lowering the flag lets a later check start.
    if (!m_parent) {
        m_updateCheckInProgress = false;
        return;
    }
    m_progressBarPopup = ProgressbarPopup::show(m_parent);
    connect(m_progressBarPopup, &ProgressbarPopup::progressBarPopupCancel, this,
            &CheckForApplicationUpdate::cancelUpdate);
    updateApplication();
}

void CheckForApplicationUpdate::updateApplication()
{
    // This method is public and can run again while connected. A doubled connection would move the
    // bar two steps per tick and fill it after 50 of the 100 ticks.
    connect(&m_updateApp, &UpdateApp::changeStep, this, &CheckForApplicationUpdate::changeValueByStep,
            Qt::UniqueConnection);
    connect(&m_updateApp, &UpdateApp::downloadComplete, this, &CheckForApplicationUpdate::downloadComplete,
            Qt::UniqueConnection);
    connect(&m_updateApp, &UpdateApp::downloadError, this, &CheckForApplicationUpdate::downloadError,
            Qt::UniqueConnection);
    m_updateApp.updateApplication(m_serverApplicationURL);
}

// Only the download this check started; it ends like a Cancel in the pop-up,
// so no pop-up is left without a download behind it.
void CheckForApplicationUpdate::cancelDownload()
{
    if (!m_progressBarPopup)
        return;
    // cancelUpdate() clears the member, so the pointer is kept here for the close that follows.
    ProgressbarPopup *popup = m_progressBarPopup;
    cancelUpdate();
    popup->close();
}

void CheckForApplicationUpdate::changeValueByStep()
{
    if (m_progressBarPopup)
        m_progressBarPopup->changeValueByStep(true);
}

void CheckForApplicationUpdate::stopListening()
{
    // Drops every connection from the update component to this check. On a shared component, a
    // later download started elsewhere would otherwise still reach these handlers.
    disconnect(&m_updateApp, nullptr, this, nullptr);
    if (m_progressBarPopup)
        disconnect(m_progressBarPopup, &ProgressbarPopup::progressBarPopupCancel, this,
                   &CheckForApplicationUpdate::cancelUpdate);
}

void CheckForApplicationUpdate::downloadComplete()
{
    // Listening ends before the pop-up closes, and the pointer is cleared only after the close
    // that needs it.
    stopListening();
    if (m_progressBarPopup)
        m_progressBarPopup->close();
    m_progressBarPopup = nullptr;
    m_updateCheckInProgress = false;
}

void CheckForApplicationUpdate::downloadError()
{
    stopListening();
    if (m_progressBarPopup)
        m_progressBarPopup->close();
    m_progressBarPopup = nullptr;
    MessageBox::show(m_parent, MessageBox::MB_OK, MessageBox::IC_ALERT, u"Download Failed"_s,
                     u"There was a problem downloading."_s);
    m_updateCheckInProgress = false;
}

void CheckForApplicationUpdate::cancelUpdate()
{
    // The pop-up is let go but not closed here: after a click on Cancel it removes itself once
    // this handler returns, and cancelDownload() closes it on its own.
    stopListening();
    m_progressBarPopup = nullptr;
    m_updateApp.cancelDownload();
    m_updateCheckInProgress = false;
}

} // namespace components
