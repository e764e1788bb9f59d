#include "Session.h"

#include "DeviceChange.h"

#include "BackgroundWork.h"
#include "Configuration.h"
#include "FacadeServerPort.h"
#include "JobSender.h"
#include "LocalConfigDB.h"
#include "LocalDB.h"
#include "LocalDBJobStore.h"
#include "Offload.h"
#include "SinglePicks.h"
#include "RunMode.h"
#include "SyncRun.h"
#include "Tracking.h"
#include "ViewState.h"
#include "progressbarPopup/ProgressbarPopup.h"
#include "updateapplication/CheckForApplicationUpdate.h"
#include "updateapplication/SessionConfigurationSource.h"

#include "platform/PlatformServices.h"
#include "platform/Timer.h"
#include "remoting/PendingCall.h"
#include "services/EJBFacade.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/HmheadVO.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>

namespace components {

Session::Session(platform::PlatformServices &platform, QObject *parent)
    : QObject(parent),
      m_platform(platform),
      m_vs(std::make_shared<ViewState>()),
      m_facade(std::make_shared<services::EJBFacade>()),
      m_port(std::make_shared<FacadeServerPort>(m_facade)),
      m_background(std::make_unique<BackgroundWork>())
{
    // Answers are decoded into typed records only for aliases known before
    // they arrive; the single-record answers are not in the facade's lists.
    valueObjects::AndroidDeviceVO::_initRemoteClassAlias();
    valueObjects::HmheadVO::_initRemoteClassAlias();

    m_configuration = std::make_unique<Configuration>(Configuration::sessionContext(platform));
    m_vs->setConfig(m_configuration->props());
    m_vs->setSvc(m_facade);
}

Session::~Session()
{
    // Tracking runs on this session's timers and position sensor, which go
    // with the platform services right after us.
    Tracking::reset();
    m_updateTimer.reset();
    delete m_updateCheck.data();
    m_watchdog.reset();
    m_deviceSlot.reset();
    m_settingsFetch.reset();
    m_work.clear();
    m_background.reset();
}

platform::TimerSource &Session::timers() const
{
    return m_platform.timers();
}

QString Session::dataDirectory() const
{
    return m_platform.storage().applicationStorageDirectory();
}

bool Session::pointFacadeAtStoredServer()
{
    LocalConfigDB config(dataDirectory());
    config.configureService(*m_facade);
    m_vs->setSvc(m_facade);
    m_vs->setAppserverAddress(config.appserverAddress());
    m_vs->setAppserverPort(config.appserverPort());
    return config.serverUrl().isValid();
}

void Session::setServerPort(std::shared_ptr<ServerPort> port)
{
    m_portReplaced = port != nullptr;
    m_port = port ? std::move(port) : std::make_shared<FacadeServerPort>(m_facade);
}

void Session::setServerPortsAt(std::function<std::shared_ptr<ServerPort>(const QUrl &)> portAt)
{
    m_portAt = std::move(portAt);
}

std::shared_ptr<ServerPort> Session::serverPortAt(const QUrl &endpoint) const
{
    if (m_portAt)
        return m_portAt(endpoint);
    if (m_portReplaced)
        return m_port;
    return FacadeServerPort::at(endpoint);
}

std::unique_ptr<CallSlot> Session::makeCallSlot(int deadlineMs) const
{
    return std::make_unique<CallSlot>(&m_platform.timers(), deadlineMs);
}

std::shared_ptr<LocalDB> Session::localDB()
{
    if (!m_db) {
        auto db = std::make_shared<LocalDB>(dataDirectory());
        // A change of name or office that a crash cut between storing the
        // identity and keeping the jobs is finished first, before any list
        // or send reads the lists under the stored name. Should that fail,
        // the next start tries again.
        try {
            settleOwner(db);
        } catch (const std::exception &e) {
            qWarning().noquote() << "The jobs could not be settled with the stored device:" << e.what();
        }
        // Opened at the start of a run, before any list, download or
        // signing: a job signed in an earlier run that did not live to park
        // it goes to the office with what was captured, not back to the
        // to-do list as unsigned.
        // Should that fail, those jobs stay held (nothing removes a signed
        // job) and the next start tries again.
        // Every signing found here is one the app ended past the signature
        // screen: Back to it takes the signing back first (SiteAndContact),
        // so none the driver backed out of is ever parked here.
        try {
            const QList<qint32> signings = db->signedToDoIds();
            if (const int parked = db->parkSignedToDo()) {
                qInfo() << "Parked" << parked << "job(s) signed in an earlier run but not yet parked";
                for (qint32 id : signings)
                    if (const auto key = db->keyOf(id); key && db->statusOf(id) == LocalDB::Parked)
                        m_parkedAtStart.append(LocalDB::JobRef{id, *key});
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "Jobs signed in an earlier run could not be parked:" << e.what();
        }
        m_db = std::move(db);
    }
    m_vs->setLocalDB(m_db);
    return m_db;
}

void Session::settleOwner()
{
    settleOwner(localDB());
}

void Session::settleOwner(const std::shared_ptr<LocalDB> &db)
{
    DeviceChange change(dataDirectory(), db);
    if (!change.settle())
        return;
    m_settled = change.doneText();
    qInfo().noquote() << "Jobs kept for their owner:" << m_settled.join(u' ');
}

void Session::followStoredOwner()
{
    // What a settling moved is old news once the driver has changed again.
    m_settled.clear();
    pointFacadeAtStoredServer();
    Tracking::getInstance().connectionChanged();
}

void Session::reloadConfiguration()
{
    // A new settings object, so its own facade follows a server that the
    // settings screen may just have stored.
    m_configuration = std::make_unique<Configuration>(Configuration::sessionContext(m_platform));
    m_fetchedSinceLoad = false;
    m_vs->setConfig(m_configuration->props());
}

QString Session::settingsProblem() const
{
    return m_fetchedSinceLoad ? QString() : m_configuration->loadProblem();
}

QString Session::setting(const QString &key) const
{
    const auto &config = m_vs->config();
    return config ? config->text(key) : QString();
}

bool Session::settingIsTrue(const QString &key) const
{
    return setting(key) == QStringLiteral("true");
}

int Session::positiveSetting(const QString &key, int fallback) const
{
    bool ok = false;
    const int value = setting(key).trimmed().toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

bool Session::fetchServerSettings(std::shared_ptr<ServerPort> port, const QUrl &server, FetchDone done)
{
    if (!port)
        return false;
    Configuration::Context ctx;
    ctx.directory = dataDirectory();
    ctx.port = std::move(port);
    ctx.keepAwake = &m_platform.keepAwake();
    ctx.timers = &m_platform.timers();
    ctx.server = server;
    auto fetch = std::make_unique<Configuration>(std::move(ctx));
    Configuration *fetched = fetch.get();
    fetch->addEventListener(Configuration::LOADED, [this, fetched, done](const valueObjects::Event &) {
        // Settings that could not be saved are not laid over the run's: the
        // next reload of the file would take them back, unannounced.
        const QString saveError = fetched->saveError();
        if (saveError.isEmpty())
            serverSettingsFetched(*fetched);
        if (done)
            done(saveError.isEmpty(), saveError);
    });
    fetch->addEventListener(Configuration::FETCH_FAILED, [done](const valueObjects::Event &) {
        if (done)
            done(false, QString());
    });
    if (!fetch->fetchConfigurationFromServer())
        return false;
    // The fetch replaced may be the one whose answer is running right now.
    if (m_settingsFetch)
        QTimer::singleShot(0, this, [old = std::shared_ptr<Configuration>(std::move(m_settingsFetch))] {});
    m_settingsFetch = std::move(fetch);
    return true;
}

void Session::serverSettingsFetched(const Configuration &fetched)
{
    // The run's settings are the map the view state holds: it takes the
    // fetched settings in place.
    const std::shared_ptr<HashMap> &settings = m_configuration->props();
    const std::shared_ptr<HashMap> &fresh = fetched.props();
    settings->clear();
    for (const amf::Value &key : fresh->getKeys())
        settings->put(key, fresh->getValue(key));
    m_vs->setConfig(settings);
    if (m_trackingSetUp)
        restartTracking();
    m_fetchedSinceLoad = true;
    Q_EMIT settingsFetched();
}

void Session::checkDevice(const QString &deviceName, QObject *context, std::function<void(const DeviceCheck &)> done)
{
    // A new check replaces one still out: only the latest answer counts.
    m_deviceSlot = makeCallSlot();
    QPointer<QObject> guard(context);
    auto deliver = [guard, done](const DeviceCheck &check) {
        if (guard)
            done(check);
    };
    const LocalConfigDB asked(dataDirectory());
    const QString office = DeviceChange::officeOf(asked.appserverAddress(), asked.appserverPort());
    m_deviceSlot->send(
        *m_port, QStringLiteral("verifyDeviceName"), {amf::Value(deviceName)},
        [this, deliver, deviceName, office](const amf::Value &answer) {
            DeviceCheck check = DeviceCheck::fromAnswer(answer);
            if (check.outcome == DeviceCheck::Outcome::Device)
                adoptDeviceId(deviceName, office, check.device->id());
            else
                check.message = NotAuthorisedText;
            if (check.outcome == DeviceCheck::Outcome::NotADevice)
                qWarning() << "Device check: the server answered with something that is not a device record";
            deliver(check);
        },
        [deliver](const CallFault &fault) {
            DeviceCheck check;
            check.outcome = DeviceCheck::Outcome::Fault;
            check.message = fault.toString();
            deliver(check);
        });
}

bool Session::adoptDeviceId(const QString &deviceName, const QString &office, qint32 id)
{
    // The office stored vouched for the name stored: the device's id there
    // is the record's. A server change leaves none (an id names a device of
    // one office only), and the downloads and GPS points go under this one.
    LocalConfigDB config(dataDirectory());
    if (config.deviceName().trimmed() != deviceName.trimmed()
        || DeviceChange::officeOf(config.appserverAddress(), config.appserverPort()) != office)
        return false;
    if (config.deviceId() == id)
        return true;
    config.setDeviceId(id);
    if (!config.saveConfig()) {
        qWarning().noquote() << "Device check: the device's id at this office could not be stored:" << config.lastError();
        return false;
    }
    Tracking::getInstance().setDeviceId(id);
    return true;
}

QString Session::settleRunMode(const DeviceCheck &check)
{
    LocalConfigDB config(dataDirectory());
    ViewState &vs = *m_vs;
    vs.setDeviceName(config.deviceName());
    vs.setDeviceId(config.deviceId());
    vs.setDepot(config.deviceDepot());
    QString mode;
    if (check.outcome == DeviceCheck::Outcome::Device) {
        const auto &device = *check.device;
        vs.setUsePhotosWithSigcap(device.usePhotosWithSigcap());
        vs.setDepot(device.depot());
        vs.setSignatureRotationDegrees(device.signatureRotationDegrees());
        mode = RunMode::ofKind(device.mobile());
        vs.setIsHireSystem(device.isHireSystem());
        vs.setHireSystem(device.isHireSystem() ? ViewState::HireSystem::Yes : ViewState::HireSystem::No);
    } else {
        mode = RunMode::ofKind(config.deviceMobile());
        if (check.outcome != DeviceCheck::Outcome::Fault)
            vs.setIsHireSystem(true);
    }
    applyRunMode(mode);
    return mode;
}

QString Session::presumeStoredRunMode()
{
    // The stored identity goes with the stored kind, as a check that finds
    // no record leaves them.
    LocalConfigDB config(dataDirectory());
    m_vs->setDeviceName(config.deviceName());
    m_vs->setDeviceId(config.deviceId());
    m_vs->setDepot(config.deviceDepot());
    const QString mode = RunMode::ofKind(config.deviceMobile());
    applyRunMode(mode);
    return mode;
}

void Session::applyRunMode(const QString &mode)
{
    ViewState &vs = *m_vs;
    // The queue starts empty the first time the run settles as a counter; a
    // later check (from the settings screen, say) may answer while a
    // customer signs a job of that list.
    if (mode == RunMode::COUNTER && vs.runMode() != RunMode::COUNTER)
        vs.setListData(amf::ArrayCollection::make());
    vs.setRunMode(mode);
}

bool Session::restartTracking()
{
    m_trackingSetUp = true;
    reloadConfiguration();
    Tracking &t = Tracking::getInstance();
    if (!settingIsTrue(QStringLiteral("mobile.tracking"))) {
        t.stopTracking();
        return false;
    }
    std::shared_ptr<LocalDB> db;
    try {
        db = localDB();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Tracking not started: the job database cannot be opened:" << e.what();
        t.stopTracking();
        return false;
    }
    t.stopTracking();
    t.setPlatform(&m_platform.timers(), &m_platform.positions());
    t.setVs(m_vs.get(), m_port, std::make_shared<LocalDBJobStore>(db));
    t.setDeviceId(LocalConfigDB(dataDirectory()).deviceId());
    t.setGate([this] { return ownerRefusal(); });
    t.startTracking();
    return true;
}

void Session::stopTracking()
{
    m_trackingSetUp = false;
    Tracking::getInstance().stopTracking();
}

void Session::setupTimedUpdateCheck(QWidget *dialogParent)
{
    const auto contains = [this](const char *code) {
        return m_platform.platformVersion().version().contains(QLatin1String(code));
    };
    if (contains("IOS") || contains("QNX") || !contains("AND") || m_updateTimer)
        return;
    m_updateCheck = new CheckForApplicationUpdate(dialogParent, std::make_unique<SessionConfigurationSource>(*this),
                                                  m_platform.timers());
    m_updateTimer = std::make_unique<platform::Timer>(m_platform.timers(), UpdateCheckIntervalMs, 0);
    connect(m_updateTimer.get(), &platform::Timer::timer, this, [this] {
        if (m_updateCheck)
            m_updateCheck->checkForUpdates();
    });
    m_updateTimer->start();
}

CheckForApplicationUpdate *Session::timedUpdateCheck() const
{
    return m_updateCheck.data();
}

bool Session::updateTimerRunning() const
{
    return m_updateTimer && m_updateTimer->running();
}

std::shared_ptr<RetrieveDocuments> Session::startDownload(std::function<bool()> screenActive,
                                                          const std::function<void(RetrieveDocuments &)> &attach)
{
    if (auto running = m_background->runningDownload()) {
        if (attach)
            attach(*running);
        return running;
    }
    try {
        localDB();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Download not started: the job database cannot be opened:" << e.what();
        return nullptr;
    }
    RetrieveDocuments::Context ctx = RetrieveDocuments::sessionContext(*m_vs, m_platform);
    ctx.port = m_port;
    ctx.refusal = [this] { return ownerRefusal(); };
    ctx.adoptDeviceId = [this](const QString &name, const QString &office, qint32 id) { return adoptDeviceId(name, office, id); };
    ctx.screenActive = std::move(screenActive);
    auto holder = std::make_shared<std::weak_ptr<RetrieveDocuments>>();
    ctx.progressed = [this, holder] { armWatchdog(*holder); };
    auto download = m_background->startDownload(*m_vs, std::move(ctx), [&](RetrieveDocuments &d) {
        // The watchdog stops with the run, whichever way it ends.
        d.addEventListener(RetrieveDocuments::REFRESHTODOLIST, [this](const valueObjects::Event &) {
            m_watchdog.reset();
            Q_EMIT downloadEnded();
        });
        d.addEventListener(RetrieveDocuments::COMMUNICATIONFAILURE, [this](const valueObjects::Event &) {
            m_watchdog.reset();
            Q_EMIT downloadEnded();
        });
        if (attach)
            attach(d);
    });
    if (!download)
        return nullptr;
    *holder = download;
    if (download->running())
        armWatchdog(download);
    return download;
}

void Session::armWatchdog(const std::weak_ptr<RetrieveDocuments> &download)
{
    m_watchdog = std::make_unique<platform::Timer>(m_platform.timers(), DownloadWatchdogMs, 1);
    connect(m_watchdog.get(), &platform::Timer::timer, this, [this, download] {
        m_watchdog.release()->deleteLater();
        if (auto d = download.lock(); d && d->running())
            d->abandon(QStringLiteral("no progress for %1 s").arg(DownloadWatchdogMs / 1000));
    });
    m_watchdog->start();
}

bool Session::downloading() const
{
    return m_background->running() > 0;
}

QString Session::workRunning()
{
    if (downloading())
        return QStringLiteral("a download");
    if (const auto *run = existingWork<SyncRun>(); run && run->running())
        return QStringLiteral("a sync run");
    if (const auto *sender = existingWork<JobSender>(); sender && sender->busy())
        return QStringLiteral("a send");
    if (const auto *offload = existingWork<Offload>(); offload && offload->busy())
        return QStringLiteral("a returns report");
    if (const auto *picks = existingWork<SinglePicks>(); picks && picks->outstanding() > 0)
        return QStringLiteral("an item booking");
    return {};
}

QString Session::ownerRefusal()
{
    std::shared_ptr<LocalDB> db;
    try {
        db = localDB();
    } catch (const std::exception &) {
        // The work meets that refusal itself, in its own words.
        return {};
    }
    try {
        return DeviceChange::unsettledText(dataDirectory(), *db);
    } catch (const std::exception &e) {
        return QStringLiteral("The job database cannot be read: ") + QString::fromUtf8(e.what());
    }
}

QString Session::storedDeviceName() const
{
    return LocalConfigDB(dataDirectory()).deviceName().trimmed();
}

} // namespace components
