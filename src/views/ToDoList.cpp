#include "ToDoList.h"

#include "Screens.h"
#include "kit/IconRowDelegate.h"
#include "kit/KitImages.h"
#include "kit/RowListModel.h"
#include "kit/RowValues.h"

#include "components/CounterQueue.h"
#include "components/LocalDB.h"
#include "components/RetrieveDocuments.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "components/customevent/ButtonsEnabledEvent.h"
#include "platform/ViewNavigator.h"

#include <QDebug>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;
using components::JobSender;
using components::RunMode;
using components::StateName;

namespace views {

QString ToDoList::rowLabel(const amf::Value &row)
{
    return u" ( "_s + rowText(jobMember(row, u"documentRef"_s)) + u" Db: "_s + rowText(jobMember(row, u"db"_s)) + u")"_s;
}

QString ToDoList::rowMessage(const amf::Value &row)
{
    return rowText(jobMember(row, u"custName"_s)) + u'\r' + rowText(jobMember(row, u"siteName"_s));
}

QString ToDoList::rowIcon(const amf::Value &row)
{
    return jobTypeIcon(row);
}

ToDoList::ToDoList(components::Session &session, QWidget *parent)
    : ListScreen(parent, {.buttonFont = 0.036, .infoFont = 0.032}), m_session(session), m_vs(session.viewState())
{
    setObjectName(u"ToDoList"_s);
    setTitle(TitleText);
    setHeaderTitle(TitleText);
    list()->setObjectName(u"listToDo"_s);

    m_model = new JobListModel(this);
    m_model->setLabelFunction(&ToDoList::rowLabel);
    m_model->setMessageFunction([this](const amf::Value &row) {
        const QString text = rowMessage(row);
        const auto item = row.objectAs<components::JobListItem>();
        return item && m_signings.contains(item->workid) ? text + u'\r' + SigningText : text;
    });
    m_model->setIconFunction(&ToDoList::rowIcon);
    m_model->setDecorator(images::decorator);
    list()->setModel(m_model);
    rowDelegate()->setIconWidthFraction(RowIconFraction);
    rowDelegate()->setFontWidthFraction(RowFontFraction);
    rowDelegate()->setTextAlignment(Qt::AlignHCenter);

    m_refresh = addButton(u"btnRefresh"_s, u"Refresh"_s, images::sync);

    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    connect(this, &ListScreen::backClicked, this, [this] { goBack(); });
    connect(this, &ListScreen::headerDoubleClicked, this, [this] { openSettings(); });
    connect(this, &ListScreen::rowClicked, this, [this](int row) { openJob(row); });

    JobSender &sender = m_session.work<JobSender>();
    connect(&sender, &JobSender::progress, info(), &QLabel::setText);
    connect(&sender, &JobSender::busyChanged, this, [this] { updateControls(); });
    connect(&sender, &JobSender::finished, this, &ToDoList::sendFinished);
}

ToDoList::~ToDoList()
{
    // The queue ticks for its screen only; the download goes on without us.
    if (m_queueTicket)
        m_session.work<components::CounterQueue>().detach(m_queueTicket);
    detachDownload();
}

bool ToDoList::isActive() const
{
    return navigator() && navigator()->activeView() == this;
}

std::function<bool()> ToDoList::activeCheck() const
{
    QPointer<const ToDoList> self(this);
    return [self] { return self && self->isActive(); };
}

void ToDoList::viewActivated()
{
    if (auto vs = dataAs<components::ViewState>())
        m_vs = vs;
    components::ViewState &vs = *m_vs;
    try {
        m_session.localDB();
    } catch (const std::exception &e) {
        info()->setText(u"The job database cannot be opened: "_s + QString::fromUtf8(e.what()));
    }
    vs.setFirstTime(false);
    const bool backFromJob = navigator() && navigator()->poppedViewReturnedObject()
                             && (vs.state() == StateName::NEW_DETAILS || vs.state() == StateName::DOCUMENT_SIGNING_ABORTED);
    // Back from the job screens without Finish: no signing is left behind
    // (the contact screen's Back takes it back), and a job the office took
    // back meanwhile is said gone.
    bool takenBack = false;
    if (backFromJob) {
        try {
            takenBack = vs.workId() > 0 && m_session.localDB()->statusOf(vs.workId()) < 0;
        } catch (const std::exception &) {
        }
    }
    m_refresh->setVisible(true);
    setButtonsEnabled(true);
    if (vs.state() == StateName::NEW_DETAILS)
        vs.setState(StateName::VIEW_TODO_LIST);
    m_counter = vs.runMode() == RunMode::COUNTER;
    const QString state = vs.state();
    JobSender &sender = m_session.work<JobSender>();

    if (m_counter) {
        setHeaderTitle(QueueTitleText);
        backButton()->hide();
        if (state != StateName::DOCUMENT_SIGNED)
            parkSignings();
        showJobs(stillToDo(vs.listData()));
        // The signing screen has stored the signature; while another send
        // is out the job is parked for the next batch instead.
        if (state == StateName::DOCUMENT_SIGNED)
            sender.sendCounterSigned(returnedWorkId(), m_session.storedDeviceName(), activeCheck());
        components::CounterQueue::Host host;
        host.screenActive = activeCheck();
        QPointer<ToDoList> self(this);
        host.download = [self](std::function<void()> ended) { return self && self->startDownload(std::move(ended)); };
        // Runs from the end of the counter send when one is out.
        m_queueTicket = m_session.work<components::CounterQueue>().attach(std::move(host));
    } else if (state == StateName::DOCUMENT_SIGNED) {
        showJobs(vs.listData());
        sender.sendSigned(returnedWorkId(), m_session.storedDeviceName(), activeCheck());
    } else if (state == StateName::DOCUMENT_SIGNING_ABORTED) {
        showJobs(vs.listData());
        vs.setSignature(amf::Array::make());
        info()->setText(AbandonedText);
    } else {
        // The to-do list itself, and any state without a meaning here (the
        // settings screen's, say): the jobs as the database has them, a
        // signing whose park failed parked now if it can be.
        parkSignings();
        loadFromDatabase();
        // A download started before (here before the screen was left, or by
        // another screen) is still under way: the screen waits for it as
        // for its own, showing how far it has come.
        if (m_session.downloading())
            startDownload({});
    }
    if (takenBack)
        info()->setText(TakenBackText);
    updateControls();
}

std::shared_ptr<amf::ArrayCollection> ToDoList::stillToDo(const std::shared_ptr<amf::ArrayCollection> &jobs) const
{
    // The rows were taken when a job was opened; a job sent since (while
    // Settings covered the queue, say) is no longer one to do, and shown
    // again it would be signed and sent a second time.
    const auto &db = m_vs->localDB();
    if (!jobs || !db)
        return jobs;
    QList<amf::Value> rows;
    for (const amf::Value &row : jobs->source()->dense) {
        const auto item = row.objectAs<components::JobListItem>();
        try {
            if (item && db->statusOf(item->workid) != components::LocalDB::ToDo)
                continue;
        } catch (const std::exception &e) {
            qWarning().noquote() << "ToDoList: job" << item->workid << "cannot be read:" << e.what();
        }
        rows.append(row);
    }
    return amf::ArrayCollection::make(amf::Array::make(rows));
}

int ToDoList::parkSignings()
{
    const auto &db = m_vs->localDB();
    if (!db)
        return 0;
    try {
        return db->parkSignedToDo();
    } catch (const std::exception &e) {
        qWarning().noquote() << "ToDoList: signed jobs could not be parked:" << e.what();
        return -1;
    }
}

void ToDoList::readSignings()
{
    m_signings.clear();
    const auto &db = m_vs->localDB();
    if (!db)
        return;
    try {
        for (qint32 id : db->signedToDoIds())
            m_signings.insert(id);
    } catch (const std::exception &e) {
        qWarning().noquote() << "ToDoList: the signings cannot be read:" << e.what();
    }
}

qint32 ToDoList::returnedWorkId() const
{
    // The job screens held the job by its own id from the tap on: the list
    // it was opened from may have been replaced since (a late device check
    // on a counter) or reloaded.
    if (m_vs->workId() > 0)
        return m_vs->workId();
    const auto &data = m_vs->listData();
    if (!data)
        return -1;
    const int row = m_vs->selected();
    const auto &rows = data->source()->dense;
    if (row < 0 || row >= rows.size())
        return -1;
    JobListModel one;
    one.setRows({rows.at(row)});
    return one.workIdAt(0);
}

void ToDoList::showJobs(const std::shared_ptr<amf::ArrayCollection> &jobs)
{
    // The screen's own copy: removing a row never changes a list that
    // another screen or the view state holds.
    readSignings();
    m_model->setRows(jobs ? jobs->source()->dense : QList<amf::Value>{});
}

void ToDoList::loadFromDatabase()
{
    const auto &db = m_vs->localDB();
    if (!db)
        return;
    try {
        // The rows show the jobs' heads; the job screens read the job whole.
        showJobs(db->toDoHeads());
    } catch (const std::exception &e) {
        info()->setText(u"The jobs cannot be read: "_s + QString::fromUtf8(e.what()));
    }
}

void ToDoList::refresh()
{
    if (m_session.work<JobSender>().busy())
        return;
    if (m_counter)
        m_session.work<components::CounterQueue>().refresh();
    else
        startDownload({});
}

bool ToDoList::startDownload(std::function<void()> ended)
{
    detachDownload();
    QPointer<ToDoList> self(this);
    auto endedOnce = std::make_shared<std::function<void()>>(std::move(ended));
    const auto finish = [endedOnce] {
        if (auto fn = std::exchange(*endedOnce, {}))
            fn();
    };
    auto download = m_session.startDownload(activeCheck(), [&](components::RetrieveDocuments &d) {
        const auto listen = [&](const QString &type, valueObjects::EventDispatcher::Listener l) {
            m_downloadListeners.append({type, d.addEventListener(type, std::move(l))});
        };
        listen(components::LabelChangeEvent::TYPE, [self](const valueObjects::Event &e) {
            if (self)
                self->info()->setText(static_cast<const components::LabelChangeEvent &>(e).labelText);
        });
        listen(components::ButtonsEnabledEvent::TYPE, [self](const valueObjects::Event &e) {
            if (self)
                self->setButtonsEnabled(static_cast<const components::ButtonsEnabledEvent &>(e).enabled);
        });
        listen(components::RetrieveDocuments::REFRESHTODOLIST, [self, finish](const valueObjects::Event &) {
            if (self)
                self->loadFromDatabase();
            finish();
        });
        // The run dispatches its own events, so it is alive in its listeners.
        components::RetrieveDocuments *run = &d;
        listen(components::RetrieveDocuments::COMMUNICATIONFAILURE, [self, finish, run](const valueObjects::Event &) {
            finish();
            if (!self)
                return;
            self->setButtonsEnabled(true);
            // What the run stored or removed before it failed stays: the list
            // shows what the device holds. A database that refused the run is
            // not asked again, so a lock held elsewhere costs one wait only.
            if (run->failure() != components::RetrieveDocuments::Failure::Storage)
                self->loadFromDatabase();
            self->info()->setText(run->failureText(NoServerText));
        });
    });
    if (!download) {
        m_downloadListeners.clear();
        return false;
    }
    m_download = download;
    // A download that an earlier screen started has announced its buttons
    // and its progress already: this screen waits for its end as for its
    // own, from the step it has reached.
    if (download->running()) {
        setButtonsEnabled(false);
        if (const QString progress = download->labelText(); !progress.isEmpty())
            info()->setText(progress);
    }
    return true;
}

void ToDoList::detachDownload()
{
    if (m_download)
        for (const auto &[type, id] : m_downloadListeners)
            m_download->removeEventListener(type, id);
    m_downloadListeners.clear();
    m_download.reset();
}

void ToDoList::setButtonsEnabled(bool enabled)
{
    m_downloadAllowsButtons = enabled;
    updateControls();
}

void ToDoList::updateControls()
{
    const bool sending = m_session.work<JobSender>().busy();
    m_refresh->setEnabled(m_downloadAllowsButtons && !sending);
    backButton()->setEnabled(m_downloadAllowsButtons);
    list()->setEnabled(!sending);
    setBusy(sending || (m_download && m_download->running()));
}

void ToDoList::openJob(int row)
{
    if (m_session.work<JobSender>().busy() || row < 0 || row >= m_model->count() || !navigator())
        return;
    // A signing is never opened again: its customer's signature is stored,
    // and an empty pad would take another over it. Its park is tried again.
    if (const qint32 workId = m_model->workIdAt(row); m_signings.contains(workId)) {
        const int parked = parkSignings();
        loadFromDatabase();
        info()->setText(parked > 0 ? JobSender::DeferredText : JobSender::NotStoredText);
        return;
    }
    // The queue stops before the navigation is processed: a tick in between
    // would start a batch and hold off the send of the job being signed.
    if (m_queueTicket)
        m_session.work<components::CounterQueue>().detach(std::exchange(m_queueTicket, 0));
    components::ViewState &vs = *m_vs;
    vs.setSelected(row);
    vs.setListData(amf::ArrayCollection::make(amf::Array::make(m_model->rows())));
    vs.setState(StateName::NEW_DETAILS);
    navigator()->pushView(jobDetailsScreen(m_session), viewStateData(m_vs));
}

void ToDoList::openSettings()
{
    if (navigator())
        navigator()->pushView(configScreen(m_session), viewStateData(m_vs), {}, platform::ViewTransition::FlipCubeUp);
}

void ToDoList::goBack()
{
    m_vs->setFirstTime(false);
    if (navigator())
        navigator()->popView();
}

void ToDoList::sendFinished(JobSender::Outcome, qint32 workId)
{
    // Sent or parked, the job is no longer one to do; one whose park could
    // not be written is still on this list, as signed and waiting.
    qint32 status = -1;
    try {
        if (const auto &db = m_vs->localDB())
            status = db->statusOf(workId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "ToDoList: job" << workId << "cannot be read:" << e.what();
        status = components::LocalDB::ToDo;
    }
    if (status != components::LocalDB::ToDo) {
        m_model->removeByWorkId(workId);
        return;
    }
    readSignings();
    m_model->setRows(m_model->rows());
}

platform::ViewFactory toDoListScreen(components::Session &session)
{
    return [&session] { return new ToDoList(session); };
}

} // namespace views
