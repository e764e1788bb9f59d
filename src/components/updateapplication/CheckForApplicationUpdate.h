#pragma once
// One update check for the screen that offers it: compares the installed
// version with the one the server's settings offer and, when they differ,
// asks whether to upgrade and runs the update component under a progress
// pop-up. Owned by its screen (the parent); when the screen goes while an
// update runs, the check cancels it and closes its pop-up.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace platform {
class TimerSource;
}

namespace messagebox {
class MessageBox;
}

namespace components {

class ConfigurationSource;
class ProgressbarPopup;
class UpdateApp;

class CheckForApplicationUpdate : public QObject {
    Q_OBJECT
public:
    inline static const QString VersionKey = QStringLiteral("mobile.application.version");
    inline static const QString UpdateUrlKey = QStringLiteral("mobile.application.updateURL");

    // parent: the screen the dialogs appear over, which also owns the check.
    // The check runs its updates on an update component of its own, on
    // `timers`, so no other check can stop its download or leave its pop-up.
    CheckForApplicationUpdate(QWidget *parent, std::unique_ptr<ConfigurationSource> configuration,
                              platform::TimerSource &timers);
    // On a given update component, which must outlive the check.
    CheckForApplicationUpdate(QWidget *parent, std::unique_ptr<ConfigurationSource> configuration,
                              UpdateApp &updateApp = defaultUpdateApp());
    ~CheckForApplicationUpdate() override;

    void setNotifyUserIfNoUpdateIsAvailable(bool notify) { m_notifyUserThereIsNoUpdateAvailable = notify; }
    void checkForUpdates();
    void updateApplication();
    void cancelDownload();

    bool updateCheckInProgress() const { return m_updateCheckInProgress; }
    ProgressbarPopup *progressBarPopup() const { return m_progressBarPopup; }
    ConfigurationSource &configuration() const { return *m_configuration; }
    UpdateApp &updateApp() const { return m_updateApp; }

private:
    static UpdateApp &defaultUpdateApp();

    void handleCheckForUpdates();
    void getCurrentApplicationVersion();
    void notifyListenersIfUpdateRequired();
    void notifyUserUpdateAvailable();
    void notifyUserNoUpdateAvailable();
    void handleNoUpdateApplication();
    void handleUpdateApplication();
    void changeValueByStep();
    void downloadComplete();
    void downloadError();
    void cancelUpdate();
    void stopListening();

    std::unique_ptr<UpdateApp> m_ownUpdateApp;
    UpdateApp &m_updateApp;
    QString m_currentApplicationVersion;
    QString m_serverApplicationVersion;
    QString m_serverApplicationURL;
    std::unique_ptr<ConfigurationSource> m_configuration;
    bool m_notifyUserThereIsNoUpdateAvailable = false;
    QPointer<ProgressbarPopup> m_progressBarPopup;
    bool m_updateCheckInProgress = false;
    QPointer<QWidget> m_parent;
};

} // namespace components
