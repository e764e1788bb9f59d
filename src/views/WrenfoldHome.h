#pragma once
// The home screen: the first view, the controller of start-up and the main
// menu. The navigator makes a new one every time it comes back here; the
// first one starts the run (settings, job database, tracking, the device
// check that settles the run mode), later ones take the view state back from
// the screen that was popped and carry on from what it did.

#include "platform/View.h"
#include "platform/ViewNavigator.h"

#include "components/Session.h"
#include "valueObjects/EventDispatcher.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace components {
class ViewState;
}

namespace views {

class WrenfoldHome : public platform::View {
    Q_OBJECT
public:
    // The tracking log keeps only its newest lines.
    static constexpr int LogLines = 100;

    explicit WrenfoldHome(components::Session &session, QWidget *parent = nullptr);
    ~WrenfoldHome() override;

    // "Quillon ver " and the application's version.
    static QString currentApplicationVersion();

    const std::shared_ptr<components::ViewState> &viewState() const { return m_vs; }

protected:
    void viewActivated() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void firstShow();
    void returnBranch(const std::shared_ptr<components::ViewState> &returned);
    // Points the facade at the stored server, opens the job database,
    // (re)starts tracking and checks the device. False when no device name
    // is stored: the settings screen is the way on. A settings store that
    // cannot be read is said here instead, and nothing is started. Back
    // from the settings (`again`), the run goes on as the kind stored until
    // the check answers.
    bool startRun(bool again = false);
    void readDeviceDetails(const QString &deviceName);
    void deviceSettled(const components::DeviceCheck &check, const QString &mode);
    bool openJobDatabase();
    // Finishes a change of name or office left half made, and says so while
    // it cannot be.
    void settleOwner();
    void updateButtons();
    void updateReturnButton();
    // The info line holds what stops the run (the device check's or the
    // settings' problem) and, kept apart so the check never hides them,
    // what the job database and tracking could not do; each part stays
    // until its own cause is settled.
    void showProblem(const QString &text);
    void setStorageProblem(const QString &text);
    void setPositionsProblem(const QString &text);
    void showProblems();
    // Parks the signings whose park failed earlier, and says how many of
    // the jobs the start of the run parked still wait in this name's Sync.
    void parkSignings();
    void listenToTracking();
    void logTracking();
    void push(const platform::ViewFactory &factory, platform::ViewTransition transition = platform::ViewTransition::Default);
    void openSettings();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;

    QLabel *m_version;
    QWidget *m_menuBackground = nullptr;
    QPushButton *m_btnWorkSchedule;
    QPushButton *m_btnAvailability;
    QPlainTextEdit *m_logtxt;
    QLabel *m_lblInfo;
    QPushButton *m_btnSettings;
    QPushButton *m_btnExit;
    QPushButton *m_btnToDo;
    QPushButton *m_btnSync;
    QPushButton *m_btnReturn;

    QString m_problem;
    QString m_storageProblem;
    QString m_positionsProblem;
    // The settings file could not be used: the built-in defaults are in force.
    QString m_settingsProblem;
    // Not a problem: what the start of the run did with earlier signings.
    QString m_notice;

    bool m_trackingListening = false;
    valueObjects::EventDispatcher::ListenerId m_trackingListener = 0;
};

} // namespace views
