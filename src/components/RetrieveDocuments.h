#pragma once
// One download of the jobs the server has queued for this device. A strictly
// sequential chain of server calls, one outstanding at a time on this
// object's own call slot: on a mobile device it takes a batch number and
// writes each stage to the server's audit trail; on both kinds it asks which
// to-do jobs were reassigned and removes them (and which jobs set aside under
// an earlier name of the device are its own again, and puts those back on
// the to-do list); a job a customer has signed is never removed, and only
// the jobs really removed are audited. It then fetches the queue and each
// queued job, stores the assigned jobs not yet stored (in one transaction)
// and tells the server which ones it took: those, and any assigned job it
// sent again under the queue entry the device holds it under (to do, signed
// or sent), so a pick that failed in an earlier run is made good. An entry
// for a job the device holds under another entry is not taken, nor is a job
// too large for the device to keep: each stays queued, and the closing
// status text counts them apart. A null answer for a list of queue ids is
// an empty list; a null job is skipped with a trace line.
//
// The object belongs to the application session, not to the screen that
// started it: it always finishes its database writes, never navigates, and
// writes ViewState only while its screen is still the active one. Progress
// and outcome go out as four events; a fault, a deadline or an answer of the
// wrong form at any step ends the run with "COMMUNICATIONFAILURE" and keeps
// whatever was already stored. So does a job database that refuses a read
// or a write; failure() and failureText() then tell the disk from the
// network, and a failure after the jobs were stored from one before. One
// object serves one run, and only one run per view state may be under way
// at a time.

#include "CallSlot.h"
#include "JobStore.h"
#include "ServerPort.h"
#include "valueObjects/EventDispatcher.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace amf {
class ArrayCollection;
}

namespace valueObjects {
class QueueIdVO;
}

namespace platform {
class PlatformServices;
}

namespace components {

class ViewState;

class RetrieveDocuments {
public:
    static inline const QString REFRESHTODOLIST = QStringLiteral("REFRESHTODOLIST");
    static inline const QString COMMUNICATIONFAILURE = QStringLiteral("COMMUNICATIONFAILURE");
    // Added to the closing status text when jobs were too large to keep.
    static QString refusedText(int jobs)
    {
        return QStringLiteral("- %1 Too Large To Store, Left In The Office Queue").arg(jobs);
    }
    // Added to the closing status text when queue entries named jobs the
    // device already holds under other entries.
    static QString heldUnderAnotherEntryText(int entries)
    {
        return QStringLiteral("- %1 Already On Device Under Another Entry, Left In The Office Queue").arg(entries);
    }
    // Added to the closing status text when jobs set aside under an earlier
    // name came back because the office gives them to this name.
    static QString restoredText(int jobs)
    {
        return QStringLiteral("- %1 Set Aside Jobs Back On 'To Do' List").arg(jobs);
    }
    // The status text of a run that the job database ended.
    static QString storageFailedText(const QString &why)
    {
        return QStringLiteral("The jobs could not be stored on this device: %1").arg(why);
    }
    // The status text of a run that stored jobs and then failed: the jobs
    // are held, the office may not know it yet.
    static QString failedAfterStoringText(int received, int stored, const QString &why)
    {
        return QStringLiteral("%1 documents, %2 automatically added to 'To Do' List, but the download then failed: %3")
            .arg(received)
            .arg(stored)
            .arg(why);
    }

    // How a run that ended through its failure path failed.
    enum class Failure {
        None,     // it did not (or not yet)
        Network,  // a call's fault, a deadline, an answer of the wrong form
        Storage,  // the job database refused a read or a write
        Refused,  // it did not start: the session's gate, or no id at this office
    };

    // The device identity as the device settings store holds it.
    struct DeviceSettings {
        QString deviceName;
        qint32 deviceId = 0;
        qint32 deviceDepot = 0;
        QString office;  // the office stored ("host:port")
    };
    using DeviceSettingsFn = std::function<DeviceSettings()>;

    struct Context {
        std::shared_ptr<ServerPort> port;     // the calls of the run
        std::shared_ptr<JobStore> store;      // the job database
        DeviceSettingsFn deviceSettings;      // read once at the start of the run
        platform::TimerSource *timers = nullptr;
        int deadlineMs = CallSlot::DefaultDeadlineMs;
        // Whether the screen that started the run is still the active one;
        // unset means always.
        std::function<bool()> screenActive;
        // Called whenever a call of the run has been answered: the run moves.
        std::function<void()> progressed;
        // Why no run may start now; empty when it may. Unset: always.
        std::function<QString()> refusal;
        // Stores the id an office's device record gave the name at that
        // office; true when it is the id stored now. Unset: the run uses
        // the id for itself only.
        std::function<bool(const QString &name, const QString &office, qint32 id)> adoptDeviceId;
    };

    // The status text of a run that stopped because the office stored has
    // not given this device an id: it asks nothing as device 0.
    static QString unknownDeviceText(const QString &office, const QString &why = {})
    {
        const QString text = QStringLiteral("This device is not known to the office at %1").arg(office);
        return why.isEmpty() ? text + u'.' : text + QStringLiteral(": ") + why;
    }

    // What a run in the application uses: the shared facade and job
    // database of the view state, the device settings store and the
    // session's timers.
    static Context sessionContext(ViewState &vs, platform::PlatformServices &platform);

    RetrieveDocuments(ViewState &vs, Context context);
    ~RetrieveDocuments();
    RetrieveDocuments(const RetrieveDocuments &) = delete;
    RetrieveDocuments &operator=(const RetrieveDocuments &) = delete;

    // Starts the run and returns at once: true when it started; false, with
    // no event, when this object already ran or another run on the same
    // view state is under way.
    bool getDocuments();

    bool running() const { return m_running; }
    // The latest progress text the run gave: what a screen that joins the
    // run under way shows until the next.
    QString labelText() const { return m_labelText; }
    // Ends a run that is under way through its failure path (the outstanding
    // call is dropped; what was stored stays).
    void abandon(const QString &why) { fail(why); }
    // Jobs stored by this run.
    int assignCount() const { return m_assignCount; }
    Failure failure() const { return m_failure; }
    // Why the run failed, as it was logged; empty while it has not.
    QString failureReason() const { return m_failureReason; }
    // What the status line says of a run that failed: the job database's
    // refusal; what failed after jobs were stored; otherwise `networkText`.
    QString failureText(const QString &networkText) const;

    valueObjects::EventDispatcher::ListenerId addEventListener(const QString &type,
                                                               valueObjects::EventDispatcher::Listener l)
    {
        return m_events.addEventListener(type, std::move(l));
    }
    void removeEventListener(const QString &type, valueObjects::EventDispatcher::ListenerId id)
    {
        m_events.removeEventListener(type, id);
    }
    bool hasEventListener(const QString &type) const { return m_events.hasEventListener(type); }

private:
    using QueueIds = QList<std::shared_ptr<valueObjects::QueueIdVO>>;

    bool mobile() const;
    bool screenActive() const;
    void call(const QString &operation, const QList<amf::Value> &args, std::function<void(const amf::Value &)> next);
    void logAudit(const std::shared_ptr<amf::ArrayCollection> &entries, std::function<void()> next);
    void label(const QString &text);
    void buttons(bool enabled);
    void fail(const QString &why);
    // Runs a step that touches the job database; a database error ends the run.
    bool guarded(const char *what, const std::function<void()> &step);
    static bool queueIdsOf(const amf::Value &answer, QueueIds *out);

    void begin();
    void checkDevice(const DeviceSettings &device);
    void batchReceived(const amf::Value &answer);
    void askReassigned();
    void reassignedReceived(const amf::Value &answer);
    void removeReassigned();
    void askQueue();
    void restoreSetAside();
    void queueIdsReceived(const amf::Value &answer);
    void fetchNext();
    void jobReceived(const amf::Value &answer);
    void jobsReceived();
    void storeJobs();
    void pickDocuments();
    void picked();

    ViewState &m_vs;
    Context m_ctx;
    CallSlot m_slot;
    valueObjects::EventDispatcher m_events;

    bool m_started = false;
    bool m_running = false;
    QString m_labelText;
    bool m_mobile = true;
    qint32 m_deviceId = 0;
    qint32 m_batchId = 0;
    QueueIds m_reAssignedJobs;
    // (queue id, db) of the jobs asked about: to do, set aside; and of those
    // the answer named.
    QSet<std::pair<qint32, qint32>> m_toDo;
    QSet<std::pair<qint32, qint32>> m_setAside;
    QSet<std::pair<qint32, qint32>> m_notOurs;
    QueueIds m_idCollection;
    int m_idCollectionIndex = 0;
    QList<JobStore::JobPtr> m_returnsCollection;
    QList<JobStore::JobPtr> m_saved;
    QList<JobStore::JobPtr> m_taken;
    int m_assignCount = 0;
    int m_refusedCount = 0;
    int m_heldUnderAnotherEntryCount = 0;
    int m_restoredCount = 0;
    Failure m_failure = Failure::None;
    QString m_failureReason;
};

} // namespace components
