#pragma once
// The to-do list: the jobs waiting on the device, Refresh to download new
// ones, a tap to open a job, and the place every finished or abandoned job
// comes back to. A job that comes back signed is parked and sent by the
// session's JobSender. On a counter device the same screen is the signature
// queue, kept current by the session's CounterQueue.
//
// Jobs are held by their work id. While a send is out, Refresh and row taps
// are off; Back never is.

#include "kit/ListScreen.h"

#include "components/JobSender.h"
#include "valueObjects/EventDispatcher.h"

#include <QSet>

#include <functional>
#include <memory>

class QPushButton;

namespace components {
class RetrieveDocuments;
class Session;
class ViewState;
}

namespace views {

class JobListModel;

class ToDoList : public ListScreen {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("To Do List");
    static inline const QString QueueTitleText = QStringLiteral("Signature Queue");
    static inline const QString AbandonedText = QStringLiteral("Document Processing Abandoned");
    static inline const QString NoServerText = QStringLiteral("Unable To connect to Document Server");
    // The row of a job signed whose park has not been written yet.
    static inline const QString SigningText = QStringLiteral("Signed - Waiting To Be Stored On Device");
    static inline const QString TakenBackText =
        QStringLiteral("The office has taken this job back, so it is no longer on this device; call the office");
    // Share of the list's width taken by the row icon, and the row label's
    // font size.
    static constexpr double RowIconFraction = 0.2;
    static constexpr double RowFontFraction = 0.036;

    explicit ToDoList(components::Session &session, QWidget *parent = nullptr);
    ~ToDoList() override;

    JobListModel *model() const { return m_model; }
    QPushButton *refreshButton() const { return m_refresh; }
    bool counterMode() const { return m_counter; }

    // The row's texts and icon, as the list draws them.
    static QString rowLabel(const amf::Value &row);
    static QString rowMessage(const amf::Value &row);
    static QString rowIcon(const amf::Value &row);

protected:
    void viewActivated() override;

private:
    bool isActive() const;
    std::function<bool()> activeCheck() const;
    void showJobs(const std::shared_ptr<amf::ArrayCollection> &jobs);
    // Of the rows, those whose jobs are still to do.
    std::shared_ptr<amf::ArrayCollection> stillToDo(const std::shared_ptr<amf::ArrayCollection> &jobs) const;
    void loadFromDatabase();
    // The work id of the job the signing flow came back with; -1 when the
    // view state names none.
    qint32 returnedWorkId() const;
    void refresh();
    // Starts a download with this screen's listeners; `ended` runs once
    // when it has finished either way. False when none started.
    bool startDownload(std::function<void()> ended);
    void detachDownload();
    void setButtonsEnabled(bool enabled);
    void updateControls();
    void openJob(int row);
    void openSettings();
    void goBack();
    void sendFinished(components::JobSender::Outcome outcome, qint32 workId);
    // Tries again to park the signings whose park failed; answers how many
    // it parked, -1 when the park failed again.
    int parkSignings();
    // Reads which listed jobs are signings waiting to be stored.
    void readSignings();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    JobListModel *m_model;
    QSet<qint32> m_signings;
    QPushButton *m_refresh;
    bool m_counter = false;
    quint64 m_queueTicket = 0;
    // The download's own flag for the buttons; a send may hold them off too.
    bool m_downloadAllowsButtons = true;
    std::shared_ptr<components::RetrieveDocuments> m_download;
    QList<std::pair<QString, valueObjects::EventDispatcher::ListenerId>> m_downloadListeners;
};

} // namespace views
