#include "WrenfoldHome.h"

#include "Screens.h"
#include "fxg/rect.h"
#include "kit/FontBinding.h"
#include "kit/KitImages.h"

#include "amf/ArrayCollection.h"
#include "components/Configuration.h"
#include "components/JobSender.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "components/ViewState.h"
#include "platform/PlatformServices.h"
#include "platform/ViewNavigator.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using components::RunMode;
using components::StateName;
using components::LocalDB;
using components::ViewState;

namespace views {

namespace {

// The header in the action bar: logo at the left, version at the right; a
// double-tap opens the settings.
class HomeHeader : public QWidget {
public:
    explicit HomeHeader(std::function<void()> onDoubleTap, QWidget *parent = nullptr)
        : QWidget(parent), m_onDoubleTap(std::move(onDoubleTap))
    {
        setObjectName(u"header"_s);
        setFixedHeight(72);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->accept();
        m_onDoubleTap();
    }

private:
    std::function<void()> m_onDoubleTap;
};

// A full-width black line of weight 4 over the count buttons.
class Line : public QWidget {
public:
    explicit Line(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(u"grpLine"_s);
        setFixedHeight(5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 4));
        p.drawLine(0, 2, width(), 2);
    }
};

QPushButton *menuButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(48);
    return b;
}

// Keeps the newest `lines` lines of a text whose newest line comes first.
QString newestLines(const QString &text, int lines)
{
    int at = -1;
    for (int i = 0; i < lines; ++i) {
        at = text.indexOf(u'\n', at + 1);
        if (at < 0)
            return text;
    }
    return text.left(at);
}

} // namespace

WrenfoldHome::WrenfoldHome(components::Session &session, QWidget *parent)
    : platform::View(parent), m_session(session), m_vs(session.viewState())
{
    initKitResources();
    setObjectName(u"WrenfoldHome"_s);
    setTitle(u"Home"_s);

    auto *header = new HomeHeader([this] { openSettings(); });
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 12, 0);
    auto *logo = new QLabel(header);
    logo->setObjectName(u"headerImage"_s);
    logo->setPixmap(svgPixmap(images::logo, QSize(137, 72)));
    logo->setFixedSize(137, 72);
    m_version = new QLabel(currentApplicationVersion(), header);
    m_version->setObjectName(u"ApplicationVersion"_s);
    m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerLayout->addWidget(logo, 0, Qt::AlignTop);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_version);
    setTitleContent(header);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 4);

    // The menu panel: its background symbol under the upper buttons.
    auto *grpMenu = new QWidget(this);
    grpMenu->setObjectName(u"grpMenu"_s);
    auto *menuBackground = new views::rect(grpMenu);
    menuBackground->setObjectName(u"menuBackground"_s);
    menuBackground->lower();
    auto *menuLayout = new QVBoxLayout(grpMenu);
    menuLayout->setContentsMargins(20, 20, 20, 20);
    m_btnWorkSchedule = menuButton(u"btnWorkSchedule"_s, u"Check Work Schedule"_s, grpMenu);
    m_btnAvailability = menuButton(u"btnAvailability"_s, u"Availability"_s, grpMenu);
    m_logtxt = new QPlainTextEdit(grpMenu);
    m_logtxt->setObjectName(u"logtxt"_s);
    m_logtxt->setReadOnly(true);
    m_logtxt->setFixedHeight(347);
    m_logtxt->hide();
    m_lblInfo = new QLabel(grpMenu);
    m_lblInfo->setObjectName(u"lblInfo"_s);
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setAlignment(Qt::AlignCenter);
    m_lblInfo->setStyleSheet(u"color: #FFFFFF;"_s);
    m_lblInfo->hide();
    m_btnSettings = menuButton(u"btnSettings"_s, u"Settings"_s, grpMenu);
    m_btnSettings->hide();
    m_btnExit = menuButton(u"btnExit"_s, u"Exit"_s, grpMenu);
    menuLayout->addWidget(m_btnWorkSchedule);
    menuLayout->addWidget(m_btnAvailability);
    menuLayout->addWidget(m_logtxt);
    menuLayout->addStretch(1);
    menuLayout->addWidget(m_lblInfo);
    menuLayout->addWidget(m_btnSettings);
    menuLayout->addStretch(1);
    menuLayout->addWidget(m_btnExit);
    // The background symbol follows the panel's size.
    grpMenu->installEventFilter(this);
    m_menuBackground = menuBackground;
    layout->addWidget(grpMenu, 85);

    auto *grpButtons = new QWidget(this);
    grpButtons->setObjectName(u"grpButtons"_s);
    auto *buttonsLayout = new QVBoxLayout(grpButtons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->addWidget(new Line(grpButtons));
    auto *row = new QHBoxLayout;
    m_btnToDo = menuButton(u"btnToDo"_s, u"To Do"_s, grpButtons);
    m_btnSync = menuButton(u"btnSync"_s, u"Sync"_s, grpButtons);
    m_btnReturn = menuButton(u"btnReturn"_s, u"Return"_s, grpButtons);
    row->addWidget(m_btnToDo, 25);
    row->addStretch(12);
    row->addWidget(m_btnSync, 20);
    row->addStretch(12);
    row->addWidget(m_btnReturn, 25);
    buttonsLayout->addLayout(row);
    layout->addWidget(grpButtons, 11);
    auto *bottomBar = new views::rect(this);
    bottomBar->setObjectName(u"bottomBar"_s);
    bottomBar->setFixedHeight(4);
    layout->addWidget(bottomBar);

    for (QPushButton *b : {m_btnWorkSchedule, m_btnAvailability, m_btnExit, m_btnSettings})
        bindFontToWidth(b, this, 0.04);
    for (QPushButton *b : {m_btnToDo, m_btnSync, m_btnReturn})
        bindFontToWidth(b, this, 0.032);

    connect(m_btnToDo, &QPushButton::clicked, this, [this] {
        m_vs->setState(StateName::VIEW_TODO_LIST);
        push(toDoListScreen(m_session));
    });
    connect(m_btnSync, &QPushButton::clicked, this, [this] { push(syncListScreen(m_session)); });
    connect(m_btnReturn, &QPushButton::clicked, this, [this] { push(returnsScreen(m_session)); });
    connect(m_btnWorkSchedule, &QPushButton::clicked, this, [this] {
        m_vs->setState(StateName::GET_WORK);
        push(workScheduleScreen(m_session));
    });
    connect(m_btnAvailability, &QPushButton::clicked, this, [this] {
        m_vs->setState(StateName::PLANT_SEARCH);
        push(plantSearchScreen(m_session));
    });
    connect(m_btnSettings, &QPushButton::clicked, this, [this] { openSettings(); });
    connect(m_btnExit, &QPushButton::clicked, this, [this] { m_session.platform().applicationExit().exit(0); });

    // Until the job database is open the counts are unknown.
    m_btnToDo->setEnabled(false);
    m_btnSync->setEnabled(false);
    m_btnReturn->setEnabled(false);
    m_btnWorkSchedule->hide();
    m_btnAvailability->hide();
    updateReturnButton();

    // Work left running by a screen ends while Home shows: a send moves a
    // job out of To Do or Sync (a collection into Returns), an offload
    // empties Returns.
    const auto recount = [this] {
        if (navigator() && navigator()->activeView() == this && m_vs->localDB())
            updateButtons();
    };
    connect(&session.work<components::JobSender>(), &components::JobSender::jobAnswered, this, recount);
    connect(&session.work<components::Offload>(), &components::Offload::finished, this, recount);
    // A download started from another screen may end while Home shows.
    connect(&session, &components::Session::downloadEnded, this, recount);
    // The office's settings fetched by a Verify may land once Home shows:
    // the built-in ones are no longer in force.
    connect(&session, &components::Session::settingsFetched, this, [this] {
        if (!m_settingsProblem.isEmpty() && m_session.settingsProblem().isEmpty()) {
            m_settingsProblem.clear();
            showProblems();
        }
    });
}

WrenfoldHome::~WrenfoldHome()
{
    // The tracking object outlives every home screen.
    if (m_trackingListening)
        components::Tracking::getInstance().removeEventListener(components::Tracking::TRACKING, m_trackingListener);
}

QString WrenfoldHome::currentApplicationVersion()
{
    return u"Quillon ver "_s + QCoreApplication::applicationVersion();
}

bool WrenfoldHome::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_menuBackground && watched == m_menuBackground->parent())
        m_menuBackground->setGeometry(static_cast<QWidget *>(watched)->rect());
    return platform::View::eventFilter(watched, event);
}

void WrenfoldHome::viewActivated()
{
    m_session.setupTimedUpdateCheck(window());
    if (const auto &returned = navigator()->poppedViewReturnedObject())
        returnBranch(returned->objectAs<ViewState>());
    else
        firstShow();
}

void WrenfoldHome::firstShow()
{
    m_vs->setConfig(m_session.configuration().props());
    m_vs->setSvc(m_session.facade());
    if (!startRun())
        push(configScreen(m_session));
}

bool WrenfoldHome::startRun(bool again)
{
    components::LocalConfigDB configDB(m_session.dataDirectory());
    if (!configDB.isOpen()) {
        // Setting the device up again could not be saved either: why the
        // store cannot be read is what the driver can act on.
        qWarning().noquote() << "Home: the settings database cannot be read:" << configDB.lastError();
        showProblem(u"The settings database cannot be read: "_s + configDB.lastError());
        return true;
    }
    // An empty name is no name: the device cannot be checked with it.
    const QString name = configDB.deviceName();
    if (name.trimmed().isEmpty()) {
        showProblem(u"No device name is stored: open Settings to set up this device."_s);
        return false;
    }
    if (!m_session.pointFacadeAtStoredServer())
        showProblem(u"The stored server address or port is not valid: open Settings."_s);
    if (openJobDatabase()) {
        settleOwner();
        m_session.restartTracking();
        parkSignings();
    }
    // Tracking and the office's settings would reset in silence otherwise.
    const QString unusable = m_session.settingsProblem();
    m_settingsProblem = unusable.isEmpty()
        ? QString()
        : u"The settings file cannot be read (%1): the built-in settings are in force until Verify in Settings fetches the server's."_s.arg(unusable);
    listenToTracking();
    setPositionsProblem(components::Tracking::getInstance().storageProblem());
    // The kind stored rules while the check is out, from the first start on:
    // no screen sees a run of no kind (the signing screen would take it for
    // a counter's). A Verify may have stored another kind than the run had:
    // the menu and the lists follow the stored one, not the old run's. A
    // counter's place is its queue; at the first start the check's answer
    // takes it there.
    const bool counter = m_session.presumeStoredRunMode() == RunMode::COUNTER;
    readDeviceDetails(name);
    updateButtons();
    if (again && counter)
        push(toDoListScreen(m_session));
    return true;
}

void WrenfoldHome::readDeviceDetails(const QString &deviceName)
{
    // The answer settles the run even if this screen has gone meanwhile;
    // only what the screen shows and pushes needs the screen.
    QPointer<WrenfoldHome> self(this);
    components::Session &session = m_session;
    session.checkDevice(deviceName, &session, [self, &session](const components::DeviceCheck &check) {
        const QString mode = session.settleRunMode(check);
        if (self)
            self->deviceSettled(check, mode);
    });
}

void WrenfoldHome::deviceSettled(const components::DeviceCheck &check, const QString &mode)
{
    showProblem(check.outcome == components::DeviceCheck::Outcome::Device ? QString() : check.message);
    updateReturnButton();
    if (mode == RunMode::COUNTER && navigator() && navigator()->activeView() == this)
        push(toDoListScreen(m_session));
}

void WrenfoldHome::returnBranch(const std::shared_ptr<ViewState> &returned)
{
    if (returned && returned != m_vs)
        qWarning() << "Home: the popped screen returned a view state that is not the session's";
    const QString state = m_vs->state();
    if (state == StateName::CONFIGURING) {
        // The settings may name another server or device: start the run
        // again on them.
        startRun(true);
        return;
    }
    const bool pushToDo = (m_vs->firstTime() && state == StateName::DOCUMENT_SIGNED)
                          || m_vs->runMode() == RunMode::COUNTER;
    if (openJobDatabase()) {
        settleOwner();
        parkSignings();
    }
    updateButtons();
    if (m_session.settingIsTrue(u"mobile.tracking"_s))
        listenToTracking();
    setPositionsProblem(components::Tracking::getInstance().storageProblem());
    if (pushToDo)
        push(toDoListScreen(m_session));
}

bool WrenfoldHome::openJobDatabase()
{
    try {
        m_session.localDB();
        setStorageProblem({});
        return true;
    } catch (const std::exception &e) {
        // The file stays as it is: a damaged one may still be recovered.
        qWarning().noquote() << "Home: the job database cannot be opened:" << e.what();
        setStorageProblem(u"The job database cannot be opened: "_s + QString::fromUtf8(e.what()));
        return false;
    }
}

void WrenfoldHome::settleOwner()
{
    // A change of name or office whose identity was stored but whose jobs
    // could not be kept (the job database failed after the save and the
    // identity could not be put back) is finished on every way back here,
    // before any list is read under it. Until it is, nothing goes to an
    // office, and Home says why.
    try {
        m_session.settleOwner();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Home: the jobs could not be settled with the stored device:" << e.what();
    }
    if (const QString unsettled = m_session.ownerRefusal(); !unsettled.isEmpty())
        setStorageProblem(unsettled);
}

void WrenfoldHome::parkSignings()
{
    const auto &db = m_vs->localDB();
    if (!db)
        return;
    try {
        db->parkSignedToDo();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Home: signed jobs could not be parked:" << e.what();
    }
    // Said while those jobs wait in this name's Sync: not once they are
    // sent, nor for the ones kept for another name or office.
    int n = 0;
    if (const auto &atStart = m_session.parkedAtStart(); !atStart.isEmpty()) {
        try {
            const auto waiting = db->toSyncHeads();
            for (const amf::Value &row : waiting->source()->dense)
                if (const auto item = row.objectAs<components::JobListItem>();
                    item && item->workdoc && atStart.contains(LocalDB::JobRef{item->workid, LocalDB::keyOf(*item->workdoc)}))
                    ++n;
        } catch (const std::exception &e) {
            qWarning().noquote() << "Home: the jobs waiting in Sync cannot be read:" << e.what();
        }
    }
    const QString notice = n <= 0 ? QString()
                           : n == 1 ? u"1 job signed before the app closed is now waiting in Sync: send it from Sync."_s
                                    : u"%1 jobs signed before the app closed are now waiting in Sync: send them from Sync."_s.arg(n);
    if (notice != m_notice) {
        m_notice = notice;
        showProblems();
    }
}

void WrenfoldHome::updateButtons()
{
    updateReturnButton();
    const auto &db = m_vs->localDB();
    if (!db)
        return;
    try {
        const int todo = db->todoCount();
        const int sync = db->tosyncCount();
        // The office has had the returns whose completion could not be
        // written: they are in no report again, so they are not due.
        const int toReturn = std::max(0, db->toreturnCount() - m_session.work<components::Offload>().dueAlreadyHad());
        m_btnToDo->setText(u"To Do (%1)"_s.arg(todo));
        m_btnToDo->setEnabled(true);
        m_btnSync->setText(u"Sync (%1)"_s.arg(sync));
        m_btnSync->setEnabled(sync != 0);
        m_btnReturn->setText(u"Returns (%1)"_s.arg(toReturn));
        m_btnReturn->setEnabled(toReturn != 0);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Home: the job counts cannot be read:" << e.what();
        setStorageProblem(u"The job counts cannot be read: "_s + QString::fromUtf8(e.what()));
    }
    m_btnAvailability->hide();
    m_btnWorkSchedule->hide();
}

void WrenfoldHome::updateReturnButton()
{
    const bool hidden = m_session.settingIsTrue(u"mobile.buttons.btnReturn.hide"_s)
                        || m_vs->hireSystem() == ViewState::HireSystem::No;
    if (hidden)
        m_btnReturn->hide();
}

void WrenfoldHome::showProblem(const QString &text)
{
    m_problem = text;
    showProblems();
}

void WrenfoldHome::setStorageProblem(const QString &text)
{
    m_storageProblem = text;
    showProblems();
}

void WrenfoldHome::setPositionsProblem(const QString &text)
{
    m_positionsProblem = text;
    showProblems();
}

void WrenfoldHome::showProblems()
{
    QStringList lines;
    for (const QString *text : {&m_problem, &m_storageProblem, &m_settingsProblem, &m_positionsProblem, &m_notice})
        if (!text->isEmpty())
            lines.append(*text);
    // A change of name or office finished here or at start moved jobs: the
    // driver hears where they went, as Settings says it of its own.
    lines.append(m_session.settledText());
    m_lblInfo->setText(lines.join(u'\n'));
    m_lblInfo->setVisible(!lines.isEmpty());
    // Settings is the way to set the device up or clear a damaged job
    // database; a tracking problem alone is not mended there.
    m_btnSettings->setVisible(!m_problem.isEmpty() || !m_storageProblem.isEmpty() || !m_settingsProblem.isEmpty());
}

void WrenfoldHome::listenToTracking()
{
    if (m_trackingListening || !m_session.settingIsTrue(u"mobile.tracking"_s))
        return;
    m_trackingListening = true;
    m_trackingListener = components::Tracking::getInstance().addEventListener(
        components::Tracking::TRACKING, [this](const valueObjects::Event &) { logTracking(); });
}

void WrenfoldHome::logTracking()
{
    setPositionsProblem(components::Tracking::getInstance().storageProblem());
    const QString line = components::Tracking::getInstance().getLog();
    m_logtxt->setPlainText(newestLines(line + u'\n' + m_logtxt->toPlainText(), LogLines));
}

void WrenfoldHome::push(const platform::ViewFactory &factory, platform::ViewTransition transition)
{
    if (navigator())
        navigator()->pushView(factory, viewStateData(m_vs), {}, transition);
}

void WrenfoldHome::openSettings()
{
    push(configScreen(m_session), platform::ViewTransition::FlipCubeUp);
}

platform::ViewFactory homeScreen(components::Session &session)
{
    return [&session] { return new WrenfoldHome(session); };
}

} // namespace views
