#pragma once
// The work schedule: downloads the device's jobs on opening and on Refresh,
// showing the download's status line. The download runs in the session, so
// Back is always usable; a download left behind carries on and stores its
// jobs. The list of jobs on offer stays empty: the jobs go to the to-do list.

#include "kit/ListScreen.h"

#include "valueObjects/EventDispatcher.h"

#include <memory>

class QPushButton;

namespace components {
class RetrieveDocuments;
class Session;
class ViewState;
}

namespace views {

class GetWork : public ListScreen {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("List Of Off-Hires");
    static inline const QString HeaderText = QStringLiteral("Work Schedule");
    static inline const QString NoServerText = QStringLiteral("Unable To connect to Document Server");

    explicit GetWork(components::Session &session, QWidget *parent = nullptr);
    ~GetWork() override;

    QPushButton *refreshButton() const { return m_refresh; }

protected:
    void viewActivated() override;

private:
    bool isActive() const;
    // Copies the stored device identity into the view state.
    void reloadDeviceConfiguration();
    void retrieveDocuments();
    void detachDownload();
    void setRefreshEnabled(bool enabled);
    void downloadFailed(const QString &text);

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    QPushButton *m_refresh;
    bool m_started = false;
    std::shared_ptr<components::RetrieveDocuments> m_download;
    QList<std::pair<QString, valueObjects::EventDispatcher::ListenerId>> m_listeners;
};

} // namespace views
