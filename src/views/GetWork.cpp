/*
 * Asks the session for a document download, or joins one already running, and mirrors its events
 * on the status line and the buttons. The first activation starts it and Refresh repeats it, each
 * time after the device identity has been read again. The screen shares the download and keeps the
 * ids of its listeners on it; the two belong together and are dropped together, before another
 * request and when the screen is destroyed.
 */
#include "GetWork.h"

#include "Screens.h"
#include "kit/KitImages.h"
#include "kit/RowListModel.h"

#include "components/LocalConfigDB.h"
#include "components/RetrieveDocuments.h"
#include "components/Session.h"
#include "components/ViewState.h"
#include "components/customevent/ButtonsEnabledEvent.h"
#include "components/customevent/LabelChangeEvent.h"
#include "platform/ViewNavigator.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;
using components::RetrieveDocuments;

namespace views {

GetWork::GetWork(components::Session &session, QWidget *parent)
    : ListScreen(parent, {.buttonFont = 0.032, .infoFont = 0.032, .panel = Panel::Rounded}), m_session(session),
      m_vs(session.viewState())
{
    setObjectName(u"GetWork"_s);
    setTitle(TitleText);
    setHeaderTitle(HeaderText);
    list()->setObjectName(u"listWork"_s);
    // The jobs go to the to-do list; this list has none of its own.
    list()->setModel(new RowListModel(this));
    m_refresh = addButton(u"btnRefresh"_s, u"Refresh"_s, images::sync);

    connect(m_refresh, &QPushButton::clicked, this, [this] {
        reloadDeviceConfiguration();
        retrieveDocuments();
    });
    connect(this, &ListScreen::backClicked, this, [this] {
        if (navigator())
            navigator()->popView();
    });
}

GetWork::~GetWork()
{
    // The download goes on without us.
    detachDownload();
}

// False without a navigator as well as when another view is on top; the session gets this test
// through a guarded pointer, so a destroyed screen also answers false.
bool GetWork::isActive() const
{
    return navigator() && navigator()->activeView() == this;
}

void GetWork::viewActivated()
{
    // A view state handed over with the navigation replaces the session's one from the
    // constructor; without it the earlier pointer stays.
    if (auto vs = dataAs<components::ViewState>())
        m_vs = vs;
    // Coming back to the same screen object refreshes the view state but starts no second
    // download; that is left to Refresh.
    if (m_started)
        return;
    m_started = true;
    reloadDeviceConfiguration();
    retrieveDocuments();
}

void GetWork::reloadDeviceConfiguration()
{
    // Opened anew on each call, so a device setting changed since the last download is picked up
    // by Refresh.
    components::LocalConfigDB configDB(m_session.dataDirectory());
    m_vs->setDeviceName(configDB.deviceName());
    m_vs->setDeviceId(configDB.deviceId());
    m_vs->setDepot(configDB.deviceDepot());
}

void GetWork::retrieveDocuments()
{
    // The old listeners go first: joining the same run again would otherwise register them twice,
    // and each event would be handled twice.
    detachDownload();
    QPointer<GetWork> self(this);
    // The setup callback borrows this function's locals by reference, so it has to run before the
    // function returns. The listeners inside it outlive the call and therefore copy the guarded
    // pointer.
    auto download = m_session.startDownload([self] { return self && self->isActive(); }, [&](RetrieveDocuments &d) {
        const auto listen = [&](const QString &type, valueObjects::EventDispatcher::Listener l) {
            m_listeners.append({type, d.addEventListener(type, std::move(l))});
        };
        listen(components::LabelChangeEvent::TYPE, [self](const valueObjects::Event &e) {
            if (self)
                self->info()->setText(static_cast<const components::LabelChangeEvent &>(e).labelText);
        });
        listen(components::ButtonsEnabledEvent::TYPE, [self](const valueObjects::Event &e) {
            if (self)
                self->setRefreshEnabled(static_cast<const components::ButtonsEnabledEvent &>(e).enabled);
        });
        // The run dispatches its own events, so it is alive in its listeners.
        RetrieveDocuments *run = &d;
        listen(RetrieveDocuments::COMMUNICATIONFAILURE, [self, run](const valueObjects::Event &) {
            if (self)
                self->downloadFailed(run->failureText(NoServerText));
        });
    });
    // The member pointer is already null here, so detaching could not remove anything; the ids are
    // simply forgotten, and Refresh is enabled for another try.
    if (!download) {
        // No job database, or the download could not start.
        m_listeners.clear();
        setRefreshEnabled(true);
        return;
    }
    m_download = download;
    // A download that another screen started is joined: its buttons event
    // and its progress have gone out already.
    setRefreshEnabled(!m_download->running());
    // An empty progress text is skipped so that it does not wipe what the status line already
    // says.
    if (const QString progress = m_download->labelText(); m_download->running() && !progress.isEmpty())
        info()->setText(progress);
}

void GetWork::detachDownload()
{
    // An id is removed from the download that issued it, so this loop must come before the pointer
    // is reset. A second call finds no pointer and an empty list.
    if (m_download)
        for (const auto &[type, id] : m_listeners)
            m_download->removeEventListener(type, id);
    m_listeners.clear();
    m_download.reset();
}

void GetWork::setRefreshEnabled(bool enabled)
{
    // Back stays usable: the download does not need the screen.
    m_refresh->setEnabled(enabled);
    setBusy(!enabled);
}

void GetWork::downloadFailed(const QString &text)
{
    setRefreshEnabled(true);
    info()->setText(text);
}

platform::ViewFactory workScheduleScreen(components::Session &session)
{
    // The factory holds the session by reference, so the session must outlive it. Each call makes
    // a fresh screen, which downloads again on its first activation.
    return [&session] { return new GetWork(session); };
}

} // namespace views
