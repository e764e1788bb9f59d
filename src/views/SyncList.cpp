#include "SyncList.h"

#include "Screens.h"
#include "kit/IconRowDelegate.h"
#include "kit/KitImages.h"
#include "kit/RowListModel.h"
#include "kit/RowValues.h"

#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "remoting/ServerGreeting.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;
using components::JobSender;
using components::SyncRun;

namespace views {

namespace {

// A missing value shows as nothing: a driver should never read "null".
const QString Missing;

} // namespace

QString SyncList::rowLabel(const amf::Value &row)
{
    return rowText(jobMember(row, u"custName"_s), Missing) + u" Db: (\t"_s + rowText(jobMember(row, u"db"_s), Missing)
           + u")"_s;
}

QString SyncList::rowAddress(const amf::Value &row)
{
    QStringList lines;
    for (const QString &name : {u"custAdd1"_s, u"custAdd2"_s, u"custAdd3"_s, u"custAdd4"_s}) {
        const QString line = rowText(jobMember(row, name), Missing).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(u", "_s);
}

QString SyncList::rowIcon(const amf::Value &row)
{
    return jobTypeIcon(row);
}

SyncList::SyncList(components::Session &session, QWidget *parent)
    : ListScreen(parent, {.buttonFont = 0.036, .infoFont = 0.032}), m_session(session), m_vs(session.viewState()),
      m_pingSlot(session.makeCallSlot(PingWaitMs))
{
    setObjectName(u"SyncList"_s);
    setTitle(TitleText);
    setHeaderTitle(HeaderText);
    list()->setObjectName(u"listToDo"_s);

    m_model = new JobListModel(this);
    m_model->setLabelFunction(&SyncList::rowLabel);
    m_model->setMessageFunction(&SyncList::rowAddress);
    m_model->setIconFunction(&SyncList::rowIcon);
    m_model->setDecorator(images::decorator);
    list()->setModel(m_model);
    rowDelegate()->setIconSize(RowIconSide);
    rowDelegate()->setMinimumRowHeight(RowHeight);
    rowDelegate()->setFontWidthFraction(RowFontFraction);
    rowDelegate()->setTextAlignment(Qt::AlignHCenter);

    m_sync = addButton(u"btnSync"_s, u"Sync All"_s, images::sync);
    m_sync->setEnabled(false);

    connect(m_sync, &QPushButton::clicked, this, [this] { syncAll(); });
    connect(this, &ListScreen::backClicked, this, [this] { goBack(); });
    connect(this, &ListScreen::rowClicked, this, [this](int row) { sendRow(row); });

    SyncRun &run = m_session.work<SyncRun>();
    connect(&run, &SyncRun::progress, info(), &QLabel::setText);
    connect(&run, &SyncRun::runFinished, this, &SyncList::runFinished);
    // Answers and "busy" of every send path, not only this screen's.
    JobSender &sender = m_session.work<JobSender>();
    connect(&sender, &JobSender::busyChanged, this, [this] { updateControls(); });
    connect(&sender, &JobSender::jobAnswered, this,
            [this](qint32, JobSender::Answer answer) { jobAnswered(answer); });
}

SyncList::~SyncList() = default;

bool SyncList::isActive() const
{
    return navigator() && navigator()->activeView() == this;
}

void SyncList::viewActivated()
{
    if (auto vs = dataAs<components::ViewState>())
        m_vs = vs;
    if (m_started)
        return;
    m_started = true;
    // Every job goes out under the name the device is registered with.
    components::LocalConfigDB configDB(m_session.dataDirectory());
    m_vs->setDeviceName(configDB.deviceName());
    loadFromDatabase();
    updateControls();
    checkPing();
}

void SyncList::loadFromDatabase()
{
    try {
        // The rows show heads; a send reads its job whole when it goes.
        const auto parked = m_session.localDB()->toSyncHeads();
        m_model->setRows(parked->source()->dense);
    } catch (const std::exception &e) {
        info()->setText(u"The jobs cannot be read: "_s + QString::fromUtf8(e.what()));
        m_infoTaken = true;
    }
}

void SyncList::checkPing()
{
    if (!m_infoTaken)
        info()->setText(CheckingText);
    // Anything but the greeting within the wait leaves "Sync All" off;
    // single sends stay possible.
    m_pingSlot->send(
        *m_session.serverPort(), u"ping"_s, {},
        [this](const amf::Value &answer) {
            if (!answer.isString() || answer.stringValue() != remoting::serverGreeting())
                return;
            m_connected = true;
            if (!m_infoTaken && !m_session.work<SyncRun>().busy())
                info()->setText(ConnectivityOkText);
            updateControls();
        },
        [this](const components::CallFault &fault) {
            if (!fault.timedOut && !m_infoTaken && !m_session.work<SyncRun>().busy())
                info()->setText(SyncRun::UnavailableText);
        });
}

void SyncList::sendRow(int row)
{
    const qint32 workId = m_model->workIdAt(row);
    if (workId < 0)
        return;
    // A job accepted meanwhile is answered at once, without a call.
    if (m_session.work<SyncRun>().sendOne(workId, m_session.storedDeviceName()))
        m_infoTaken = true;
    updateControls();
}

void SyncList::syncAll()
{
    QPointer<SyncList> self(this);
    // Set first: a run with nothing to send ends within start().
    m_ownRun = true;
    if (!m_session.work<SyncRun>().start(m_session.storedDeviceName(), [self] { return self && self->isActive(); }))
        m_ownRun = false;
    // The run's progress, or why it could not start.
    m_infoTaken = true;
}

void SyncList::jobAnswered(JobSender::Answer answer)
{
    // A run keeps its rows until it ends; otherwise a job the server took,
    // by whichever path, leaves the list.
    if (!m_session.work<SyncRun>().running())
        dropSentRows();
    // An answer proves the server is there.
    if (answer == JobSender::Answer::Accepted || answer == JobSender::Answer::Refused
        || answer == JobSender::Answer::Unrecorded)
        m_connected = true;
    updateControls();
}

void SyncList::dropSentRows()
{
    try {
        auto db = m_session.localDB();
        for (int row = m_model->count() - 1; row >= 0; --row) {
            const qint32 workId = m_model->workIdAt(row);
            if (db->statusOf(workId) != components::LocalDB::Parked)
                m_model->removeByWorkId(workId);
        }
    } catch (const std::exception &e) {
        info()->setText(u"The jobs cannot be read: "_s + QString::fromUtf8(e.what()));
        m_infoTaken = true;
    }
}

void SyncList::runFinished(SyncRun::Outcome outcome)
{
    const bool own = std::exchange(m_ownRun, false);
    // A run with a refusal stays open on its text, the refused jobs listed.
    if (own && outcome == SyncRun::Outcome::Complete && isActive()) {
        navigator()->popView();
        return;
    }
    // What is parked now: the jobs the run got through are gone.
    loadFromDatabase();
    updateControls();
}

void SyncList::updateControls()
{
    const bool sending = m_session.work<SyncRun>().busy();
    list()->setEnabled(!sending);
    m_sync->setEnabled(m_connected && !sending && m_model->count() > 0);
    setBusy(sending);
}

void SyncList::goBack()
{
    if (navigator())
        navigator()->popView();
}

platform::ViewFactory syncListScreen(components::Session &session)
{
    return [&session] { return new SyncList(session); };
}

} // namespace views
