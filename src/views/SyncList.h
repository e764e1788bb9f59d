#pragma once
// The sync list: the signed jobs parked on the device. A tap sends that job;
// "Sync All", usable once the server has greeted within 4 s and while the
// list holds a row, sends every parked job in turn and closes the screen
// when all have had their answer and none was refused; a run with a refusal
// stays open, naming the refused jobs, which stay listed. The sends run in the session's SyncRun,
// one at a time; the list hears the answers of every send path (the to-do
// list's and the counter's too), and a job no longer parked leaves it.
// While any send is out the list and "Sync All" are off; Back never is.

#include "kit/ListScreen.h"

#include "components/CallSlot.h"
#include "components/SyncRun.h"

#include <functional>
#include <memory>

class QPushButton;

namespace components {
class Session;
class ViewState;
}

namespace views {

class JobListModel;

class SyncList : public ListScreen {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("SyncList");
    static inline const QString HeaderText = QStringLiteral("Sync List");
    static inline const QString CheckingText = QStringLiteral("Checking Connectivity");
    static inline const QString ConnectivityOkText = QStringLiteral("Connectivity OK");
    static constexpr int PingWaitMs = 4000;
    static constexpr int RowIconSide = 75;
    static constexpr int RowHeight = 150;
    static constexpr double RowFontFraction = 0.036;

    explicit SyncList(components::Session &session, QWidget *parent = nullptr);
    ~SyncList() override;

    JobListModel *model() const { return m_model; }
    QPushButton *syncButton() const { return m_sync; }

    // The row's texts and icon, as the list draws them.
    static QString rowLabel(const amf::Value &row);
    // The address lines present, joined with ", "; missing or blank ones are left out.
    static QString rowAddress(const amf::Value &row);
    static QString rowIcon(const amf::Value &row);

protected:
    void viewActivated() override;

private:
    bool isActive() const;
    void loadFromDatabase();
    void checkPing();
    void sendRow(int row);
    void syncAll();
    void jobAnswered(components::JobSender::Answer answer);
    // Drops the rows whose jobs are no longer parked.
    void dropSentRows();
    void runFinished(components::SyncRun::Outcome outcome);
    void updateControls();
    void goBack();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    JobListModel *m_model;
    QPushButton *m_sync;
    std::unique_ptr<components::CallSlot> m_pingSlot;
    bool m_started = false;
    bool m_connected = false;
    // This screen started the run that is out.
    bool m_ownRun = false;
    // The info line holds what the driver must read (the jobs cannot be
    // read, or a send's outcome): the connectivity check no longer writes it.
    bool m_infoTaken = false;
};

} // namespace views
