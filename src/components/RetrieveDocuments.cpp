#include "RetrieveDocuments.h"

#include "AuditMobileDevice.h"
#include "DeviceChange.h"
#include "DeviceCheck.h"
#include "FacadeServerPort.h"
#include "LocalConfigDB.h"
#include "LocalDBJobStore.h"
#include "RunMode.h"
#include "ViewState.h"
#include "customevent/ButtonsEnabledEvent.h"
#include "customevent/LabelChangeEvent.h"

#include "amf/ArrayCollection.h"
#include "platform/PlatformServices.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/QueueIdVO.h"

#include <QDebug>
#include <QSet>

#include <cmath>
#include <exception>

namespace components {

namespace {
// The view states with a download under way: a second run on the same one
// would interleave its calls and writes with the first.
QSet<const ViewState *> &runningDownloads()
{
    static QSet<const ViewState *> running;
    return running;
}

amf::Value collectionOf(const QList<amf::Value> &items)
{
    return amf::Value(amf::ArrayCollection::make(items));
}
} // namespace

RetrieveDocuments::Context RetrieveDocuments::sessionContext(ViewState &vs, platform::PlatformServices &platform)
{
    Context ctx;
    ctx.port = std::make_shared<FacadeServerPort>(vs.svc());
    ctx.store = std::make_shared<LocalDBJobStore>(vs.localDB());
    const QString directory = platform.storage().applicationStorageDirectory();
    ctx.deviceSettings = [directory] {
        LocalConfigDB config(directory);
        return DeviceSettings{config.deviceName(), config.deviceId(), config.deviceDepot(),
                              DeviceChange::officeOf(config.appserverAddress(), config.appserverPort())};
    };
    ctx.timers = &platform.timers();
    return ctx;
}

RetrieveDocuments::RetrieveDocuments(ViewState &vs, Context context)
    : m_vs(vs), m_ctx(std::move(context)), m_slot(m_ctx.timers, m_ctx.deadlineMs), m_events(this)
{
}

RetrieveDocuments::~RetrieveDocuments()
{
    if (m_running)
        runningDownloads().remove(&m_vs);
}

bool RetrieveDocuments::mobile() const
{
    return m_mobile;
}

bool RetrieveDocuments::screenActive() const
{
    return !m_ctx.screenActive || m_ctx.screenActive();
}

bool RetrieveDocuments::getDocuments()
{
    if (m_started) {
        qWarning() << "RetrieveDocuments: a download object serves one run only";
        return false;
    }
    if (runningDownloads().contains(&m_vs)) {
        qWarning() << "RetrieveDocuments: a download is already under way; this one is refused";
        return false;
    }
    if (!m_ctx.port || !m_ctx.store) {
        qWarning() << "RetrieveDocuments: no server or job database to download with";
        return false;
    }
    m_started = true;
    m_running = true;
    runningDownloads().insert(&m_vs);

    const DeviceSettings device = m_ctx.deviceSettings ? m_ctx.deviceSettings() : DeviceSettings{};
    m_deviceId = device.deviceId;
    m_mobile = m_vs.runMode() != RunMode::COUNTER;
    if (screenActive()) {
        m_vs.setDeviceName(device.deviceName);
        m_vs.setDeviceId(device.deviceId);
        m_vs.setDepot(device.deviceDepot);
    }
    buttons(false);

    // Work for another owner than the lists' must not start, nor may the
    // office be asked anything as device 0: the office's id for this
    // device is asked for first, as Home's check asks.
    if (const QString refused = m_ctx.refusal ? m_ctx.refusal() : QString(); !refused.isEmpty()) {
        m_failure = Failure::Refused;
        fail(refused);
        return true;
    }
    if (m_deviceId == 0)
        checkDevice(device);
    else
        begin();
    return true;
}

void RetrieveDocuments::begin()
{
    if (mobile())
        call(QStringLiteral("getBatch_id"), {}, [this](const amf::Value &v) { batchReceived(v); });
    else
        askReassigned();
}

void RetrieveDocuments::checkDevice(const DeviceSettings &device)
{
    const QString name = device.deviceName.trimmed();
    const QString office = device.office;
    const auto refuse = [this, office](const QString &why) {
        m_failure = Failure::Refused;
        fail(unknownDeviceText(office, why));
    };
    const bool sent = m_slot.send(
        *m_ctx.port, QStringLiteral("verifyDeviceName"), {amf::Value(name)},
        [this, name, office, refuse](const amf::Value &answer) {
            if (m_ctx.progressed)
                m_ctx.progressed();
            const DeviceCheck check = DeviceCheck::fromAnswer(answer);
            if (check.outcome != DeviceCheck::Outcome::Device)
                return refuse(check.outcome == DeviceCheck::Outcome::Unknown
                                  ? QString()
                                  : QStringLiteral("its answer is not a device record"));
            const qint32 id = check.device->id();
            if (id == 0)
                return refuse(QStringLiteral("its record gives no id"));
            if (m_ctx.adoptDeviceId && !m_ctx.adoptDeviceId(name, office, id))
                return refuse(QStringLiteral("its id could not be stored"));
            m_deviceId = id;
            if (screenActive())
                m_vs.setDeviceId(id);
            begin();
        },
        [refuse](const CallFault &f) { refuse(QStringLiteral("its check failed (%1)").arg(f.toString())); });
    if (!sent)
        refuse(QStringLiteral("its check could not be sent"));
}

void RetrieveDocuments::call(const QString &operation, const QList<amf::Value> &args,
                             std::function<void(const amf::Value &)> next)
{
    auto answered = [this, next = std::move(next)](const amf::Value &v) {
        if (m_ctx.progressed)
            m_ctx.progressed();
        next(v);
    };
    const bool sent = m_slot.send(*m_ctx.port, operation, args, std::move(answered), [this, operation](const CallFault &f) {
        fail(operation + QStringLiteral(" failed: ") + f.toString());
    });
    if (!sent)  // the chain never has two calls out; reaching this is a bug
        fail(operation + QStringLiteral(" could not be sent while another call was outstanding"));
}

void RetrieveDocuments::logAudit(const std::shared_ptr<amf::ArrayCollection> &entries, std::function<void()> next)
{
    // The server's answer is not looked at: its arrival moves the run on.
    call(QStringLiteral("logAuditMobileDevice"), {amf::Value(entries)}, [next](const amf::Value &) { next(); });
}

void RetrieveDocuments::label(const QString &text)
{
    m_labelText = text;
    LabelChangeEvent e(LabelChangeEvent::TYPE);
    e.labelText = text;
    m_events.dispatchEvent(e);
}

void RetrieveDocuments::buttons(bool enabled)
{
    ButtonsEnabledEvent e(ButtonsEnabledEvent::TYPE);
    e.enabled = enabled;
    m_events.dispatchEvent(e);
}

void RetrieveDocuments::fail(const QString &why)
{
    if (!m_running)
        return;
    qWarning().noquote() << "RetrieveDocuments:" << why;
    if (m_failure == Failure::None)
        m_failure = Failure::Network;
    m_failureReason = why;
    m_slot.cancel();
    m_running = false;
    runningDownloads().remove(&m_vs);
    valueObjects::Event e(COMMUNICATIONFAILURE, false, true);
    m_events.dispatchEvent(e);
}

bool RetrieveDocuments::guarded(const char *what, const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const std::exception &ex) {
        // The disk, not the network: the screen says which.
        if (m_running) {
            m_failure = Failure::Storage;
            fail(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(ex.what())));
            // The log names the step; the driver is told the database's words.
            m_failureReason = QString::fromUtf8(ex.what());
        }
    }
    return false;
}

QString RetrieveDocuments::failureText(const QString &networkText) const
{
    switch (m_failure) {
    case Failure::None:
        return {};
    case Failure::Storage:
        return storageFailedText(m_failureReason);
    case Failure::Refused:
        return m_failureReason;
    case Failure::Network:
        break;
    }
    if (m_assignCount > 0)
        return failedAfterStoringText(int(m_returnsCollection.size()), m_assignCount, m_failureReason);
    return networkText;
}

bool RetrieveDocuments::queueIdsOf(const amf::Value &answer, QueueIds *out)
{
    QList<amf::Value> items;
    // The server answers null for "none".
    if (answer.isNull())
        items.clear();
    else if (auto ac = answer.objectAs<amf::ArrayCollection>())
        items = ac->source()->dense;
    else if (answer.isArray() && answer.arrayValue())
        items = answer.arrayValue()->dense;
    else
        return false;
    out->clear();
    for (const amf::Value &item : items) {
        auto id = item.objectAs<valueObjects::QueueIdVO>();
        if (!id)
            return false;
        out->append(id);
    }
    return true;
}

void RetrieveDocuments::batchReceived(const amf::Value &answer)
{
    const double n = answer.isNumber() ? answer.toNumber() : std::nan("");
    if (!std::isfinite(n) || n != std::trunc(n) || n < INT32_MIN || n > INT32_MAX)
        return fail(QStringLiteral("getBatch_id answered something other than a batch number"));
    m_batchId = qint32(n);
    if (screenActive())
        m_vs.setBatchId(m_batchId);
    label(QStringLiteral("Transaction ID Obtained "));
    AuditMobileDevice audit(m_batchId, m_deviceId);
    audit.addAuditLog(QStringLiteral("Refreshed Device "), 0);
    logAudit(audit.getAuditLogs(), [this] { askReassigned(); });
}

void RetrieveDocuments::askReassigned()
{
    QList<amf::Value> ids;
    QList<JobStore::JobPtr> todo;
    QList<JobStore::JobPtr> aside;
    if (!guarded("reading the to-do list", [&] {
            todo = m_ctx.store->toDoJobs();
            aside = m_ctx.store->setAsideJobs();
        }))
        return;
    // The jobs set aside under an earlier name of the device are asked
    // about too: those the office still gives to the device as it is named
    // now are its own again.
    m_toDo.clear();
    m_setAside.clear();
    for (const auto &[list, keys] : {std::pair{&todo, &m_toDo}, std::pair{&aside, &m_setAside}}) {
        for (const JobStore::JobPtr &job : *list) {
            if (!job)
                continue;
            auto id = std::make_shared<valueObjects::QueueIdVO>();
            id->setDb(job->db());
            id->setId(job->queueId());
            ids.append(amf::Value(id));
            keys->insert({job->queueId(), job->db()});
        }
    }
    label(QStringLiteral("Get Jobs Which Are Reassigned"));
    call(QStringLiteral("getJobsWhichHaveBeenReAssigned"), {amf::Value(m_deviceId), collectionOf(ids)},
         [this](const amf::Value &v) { reassignedReceived(v); });
}

void RetrieveDocuments::reassignedReceived(const amf::Value &answer)
{
    if (!queueIdsOf(answer, &m_reAssignedJobs))
        return fail(QStringLiteral("getJobsWhichHaveBeenReAssigned answered something other than a list of queue ids"));
    // A set-aside job the office gives to another device stays set aside
    // (it may belong to an earlier name of this device): it is neither
    // removed nor audited as removed.
    m_notOurs.clear();
    for (const auto &job : std::as_const(m_reAssignedJobs))
        m_notOurs.insert({job->id(), job->db()});
    m_reAssignedJobs.removeIf([this](const auto &job) {
        const std::pair<qint32, qint32> key{job->id(), job->db()};
        return m_setAside.contains(key) && !m_toDo.contains(key);
    });
    removeReassigned();
}

void RetrieveDocuments::removeReassigned()
{
    label(QStringLiteral("Removing Reassigned Jobs"));
    // Removed first, then audited: the office hears of the jobs the device
    // really dropped, never of one it still holds (signed or parked since
    // the question was asked) and will deliver.
    QueueIds removed;
    if (m_deviceId != 0) {
        const bool ok = guarded("removing reassigned jobs", [this, &removed] {
            for (const auto &job : m_reAssignedJobs)
                if (m_ctx.store->deleteQueueItem(job->id(), job->db()) > 0)
                    removed.append(job);
            restoreSetAside();
        });
        if (!ok)
            return;
    }
    if (!mobile())
        return askQueue();
    AuditMobileDevice audit(m_batchId, m_deviceId);
    for (const auto &job : std::as_const(removed))
        audit.addAuditLog(QStringLiteral("Deleting Job %1 on db %2").arg(job->id()).arg(job->db()), job->id());
    logAudit(audit.getAuditLogs(), [this] { askQueue(); });
}

void RetrieveDocuments::askQueue()
{
    label(QStringLiteral("Getting documents for device"));
    call(QStringLiteral("getSigcapQueueIdsForDevice"), {amf::Value(m_deviceId)},
         [this](const amf::Value &v) { queueIdsReceived(v); });
}

void RetrieveDocuments::restoreSetAside()
{
    // The answer names what is no longer the device's; a set-aside job it
    // does not name is still given to the device as it is named now. That
    // happens before the queue is fetched, so a job the office offers again
    // finds it held.
    for (const auto &key : std::as_const(m_setAside))
        if (!m_notOurs.contains(key))
            m_restoredCount += m_ctx.store->restoreSetAside(key.first, key.second);
}

void RetrieveDocuments::queueIdsReceived(const amf::Value &answer)
{
    if (!queueIdsOf(answer, &m_idCollection))
        return fail(QStringLiteral("getSigcapQueueIdsForDevice answered something other than a list of queue ids"));
    m_idCollectionIndex = 0;
    m_returnsCollection.clear();
    if (m_idCollection.isEmpty())
        return jobsReceived();
    fetchNext();
}

void RetrieveDocuments::fetchNext()
{
    call(QStringLiteral("getDocForSigcapQueueId"), {amf::Value(m_idCollection.at(m_idCollectionIndex))},
         [this](const amf::Value &v) { jobReceived(v); });
}

void RetrieveDocuments::jobReceived(const amf::Value &answer)
{
    const auto &ref = m_idCollection.at(m_idCollectionIndex);
    if (answer.isNull()) {
        // A queue entry without a job (withdrawn meanwhile): the others still count.
        qWarning().noquote() << QStringLiteral("RetrieveDocuments: no job for queue id %1 on db %2; skipped")
                                    .arg(ref->id())
                                    .arg(ref->db());
    } else if (auto job = answer.objectAs<valueObjects::HmheadVO>()) {
        // Only the job of the entry asked for, one of those the office
        // queued for this device, is this device's: another answer (another
        // entry, so another device's job) stores nothing, and every entry
        // stays queued at the office.
        if (job->queueId() != ref->id() || job->db() != ref->db())
            return fail(QStringLiteral("getDocForSigcapQueueId answered for queue id %1 on db %2 when asked for queue id %3 "
                                       "on db %4: nothing was stored")
                            .arg(job->queueId()).arg(job->db()).arg(ref->id()).arg(ref->db()));
        m_returnsCollection.append(job);
    } else {
        return fail(QStringLiteral("getDocForSigcapQueueId answered without a job for queue id %1").arg(ref->id()));
    }
    if (++m_idCollectionIndex >= m_idCollection.size())
        return jobsReceived();
    fetchNext();
}

void RetrieveDocuments::jobsReceived()
{
    m_assignCount = 0;
    if (!mobile())
        return storeJobs();
    AuditMobileDevice audit(m_batchId, m_deviceId);
    for (const auto &job : m_returnsCollection)
        audit.addAuditLog(QStringLiteral("Received Job : %1").arg(job->queueId()), job->queueId());
    logAudit(audit.getAuditLogs(), [this] { storeJobs(); });
}

void RetrieveDocuments::storeJobs()
{
    QList<JobStore::JobPtr> assigned;
    for (const auto &job : m_returnsCollection)
        if (job->assigned())
            assigned.append(job);
    // One transaction for the whole download, committed before the server is
    // told anything was taken: a crash after it loses nothing, and a crash
    // before it leaves the jobs queued for the next download.
    JobStore::Stored result;
    if (!guarded("storing jobs", [&] { result = m_ctx.store->storeDownload(assigned); }))
        return;
    m_saved = result.stored;
    m_assignCount = int(m_saved.size());
    m_refusedCount = int(result.refused.size());
    m_heldUnderAnotherEntryCount = int(result.heldUnderAnotherEntry.size());
    // Jobs stored by an earlier download whose pickDocuments never got
    // through are named again under their own entry, whatever the driver
    // has done with them since, so the server's queue heals. A job the
    // device would not keep is not named, nor an entry for a job held under
    // another entry (no device would sign it): it stays queued at the office.
    m_taken = result.stored + result.held;
    if (!mobile())
        return pickDocuments();
    // Only what really reached the job database is reported as saved.
    AuditMobileDevice audit(m_batchId, m_deviceId);
    for (const auto &job : m_saved)
        audit.addAuditLog(QStringLiteral("Job : %1 saved to Phone").arg(job->queueId()), job->queueId());
    logAudit(audit.getAuditLogs(), [this] { pickDocuments(); });
}

void RetrieveDocuments::pickDocuments()
{
    QList<amf::Value> taken;
    for (const auto &job : m_taken) {
        auto id = std::make_shared<valueObjects::QueueIdVO>();
        id->setId(job->queueId());
        id->setDb(job->db());
        taken.append(amf::Value(id));
    }
    call(QStringLiteral("pickDocuments"), {collectionOf(taken), amf::Value(m_deviceId)},
         [this](const amf::Value &) { picked(); });
}

void RetrieveDocuments::picked()
{
    m_running = false;
    runningDownloads().remove(&m_vs);
    buttons(true);
    QString closing = QStringLiteral("%1 documents, %2 automatically added to 'To Do' List ")
                          .arg(m_returnsCollection.size())
                          .arg(m_assignCount);
    if (m_refusedCount > 0)
        closing += refusedText(m_refusedCount);
    if (m_heldUnderAnotherEntryCount > 0)
        closing += heldUnderAnotherEntryText(m_heldUnderAnotherEntryCount);
    if (m_restoredCount > 0)
        closing += restoredText(m_restoredCount);
    label(closing);
    valueObjects::Event e(REFRESHTODOLIST);
    m_events.dispatchEvent(e);
}

} // namespace components
