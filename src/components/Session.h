#pragma once
// The application session: everything one run of the app needs, made once by
// main on the platform services and handed to every screen at construction.
//
// It owns the shared ViewState, the shared facade (pointed at the stored
// server), the run's one job database, the loaded settings, the work that
// outlives screens (downloads, sends, sync runs, offloads, the counter queue),
// the tracking set-up and the one update timer. Screens call the server
// through serverPort() with one-answer slots on the session's timers, so
// tests can fake both. Tracking is stopped before the session goes, and so
// before the platform services it runs on.

#include "CallSlot.h"
#include "DeviceCheck.h"
#include "LocalDB.h"
#include "RetrieveDocuments.h"
#include "ServerPort.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

class QUrl;
class QWidget;

namespace platform {
class PlatformServices;
class Timer;
class TimerSource;
}
namespace services {
class EJBFacade;
}
namespace valueObjects {
class AndroidDeviceVO;
}

namespace components {

class BackgroundWork;
class CheckForApplicationUpdate;
class Configuration;
class LocalDB;
class ViewState;

// Base of the work objects a session keeps for the whole run; each is made
// on first use by Session::work<T>() with the session as its argument.
class SessionWork {
public:
    virtual ~SessionWork() = default;
};

class Session : public QObject {
    Q_OBJECT
public:
    // A download that has not moved for this long ends as a failure.
    static constexpr int DownloadWatchdogMs = 60000;
    static constexpr int UpdateCheckIntervalMs = 1800000;
    // The request time-out of the shared facade's channel.
    static constexpr int RequestTimeoutSeconds = 300;
    static inline const QString NotAuthorisedText = QStringLiteral("Device name not authorised on server");

    explicit Session(platform::PlatformServices &platform, QObject *parent = nullptr);
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    platform::PlatformServices &platform() const { return m_platform; }
    platform::TimerSource &timers() const;
    // The app's private data directory: both databases and the settings file.
    QString dataDirectory() const;

    // The shared state of the run; screens are pushed with it as their data.
    const std::shared_ptr<ViewState> &viewState() const { return m_vs; }

    // The shared facade. Until pointFacadeAtStoredServer() it talks to the
    // compiled-in server configuration.
    const std::shared_ptr<services::EJBFacade> &facade() const { return m_facade; }
    // Points the shared facade at the stored server address and port (with
    // the 300 s request time-out) and records them in the view state. False,
    // leaving the facade without a channel, when none or no valid one is
    // stored.
    bool pointFacadeAtStoredServer();

    // The owner stored has just changed (a name or an office): the shared
    // facade follows the stored server in the same step, and work started
    // for the owner before ends on its connection: a tracking pass under
    // way sends no further point. Called by the change's commit.
    void followStoredOwner();

    // Where screens and work objects send their calls: the shared facade,
    // unless a test has put something else in its place.
    const std::shared_ptr<ServerPort> &serverPort() const { return m_port; }
    void setServerPort(std::shared_ptr<ServerPort> port);
    // A port to the server at `endpoint` on a facade of its own, for trying a
    // server before it is stored; the test's port where a test has put one
    // in place of the shared facade.
    std::shared_ptr<ServerPort> serverPortAt(const QUrl &endpoint) const;
    // Test seam: the test's port for each server tried before it is stored,
    // in place of the one port setServerPort() put in.
    void setServerPortsAt(std::function<std::shared_ptr<ServerPort>(const QUrl &endpoint)> portAt);
    // A one-answer slot whose wait runs on the session's timers: the
    // screens' short waits (3, 4, 20 s) and the channel's deadline alike.
    std::unique_ptr<CallSlot> makeCallSlot(int deadlineMs = CallSlot::DefaultDeadlineMs) const;

    // The run's one job database, opened (created or migrated) on first use
    // and put into the view state; opening it parks the jobs signed in an
    // earlier run but not parked. Throws LocalDBError when it cannot be.
    std::shared_ptr<LocalDB> localDB();
    // The jobs signed in an earlier run that opening the job database
    // parked, of every owner: those of them waiting in the current name's
    // Sync are what the driver is told of.
    const QList<LocalDB::JobRef> &parkedAtStart() const { return m_parkedAtStart; }
    // Finishes a change of name or office that was cut short (the app
    // ended, or the identity could not be put back) before any list is read
    // under the identity stored. Opening the job database does it first.
    // Throws what the job database throws.
    void settleOwner();
    // What the latest such settling moved, for Home to say, one sentence a
    // line; empty once a change has been committed since.
    const QStringList &settledText() const { return m_settled; }

    // The settings of the run, loaded from the settings file at start.
    Configuration &configuration() const { return *m_configuration; }
    // Reads the settings file again into the same map the view state holds.
    void reloadConfiguration();
    // Why the settings file could not be read when the run's settings were
    // loaded from it; empty once it could, or once the office's settings
    // have been fetched and saved since (settingsFetched).
    QString settingsProblem() const;
    // A setting's text; a null string when absent.
    QString setting(const QString &key) const;
    // Flags are on only for the exact text "true".
    bool settingIsTrue(const QString &key) const;
    // A whole number of milliseconds (or whatever unit the key counts in);
    // absent, not a number or <= 0 gives the fallback.
    int positiveSetting(const QString &key, int fallback) const;

    // Fetches this device's settings from the server that `port` talks to
    // (`server`, where it was proven) into the settings file, and into the
    // run's settings. The fetch is the session's, so its answer lands
    // whatever screen shows by then; tracking already set up afresh since
    // is set up again with the fetched settings. A newer fetch replaces one
    // still out. A failed fetch keeps the settings in force. `done` runs
    // once with the outcome, unless the fetch is replaced first: ok when the
    // settings were fetched and saved; otherwise the settings in force stay
    // and `problem` says why (empty for a failed fetch; the save's error
    // when the settings file could not be written, which then keeps what it
    // had). False, asking nothing, when it cannot be sent.
    using FetchDone = std::function<void(bool ok, const QString &problem)>;
    bool fetchServerSettings(std::shared_ptr<ServerPort> port, const QUrl &server, FetchDone done);

    // Asks the server who the stored device name is, through serverPort().
    // A record for the name and office still stored gives the device its id
    // there. `done` runs once, from the event loop, unless `context` is gone.
    void checkDevice(const QString &deviceName, QObject *context, std::function<void(const DeviceCheck &)> done);
    // Stores `id` as the device's id, when `deviceName` at `office` (as a
    // check asked them) is still the identity stored; answers whether the
    // stored id is `id` now.
    bool adoptDeviceId(const QString &deviceName, const QString &office, qint32 id);

    // Writes what the check says of the device into the view state and
    // answers the run mode it settles on. A device record gives its own
    // identity and kind; without one (unknown name, a wrong answer, a fault)
    // the device keeps the kind stored on it: it is never turned into a
    // counter station by a failed check.
    QString settleRunMode(const DeviceCheck &check);
    // The run mode and identity stored on the device, in force until a check
    // answers: a Verify may have made the device another name or kind than
    // the run has had so far. Answers the mode.
    QString presumeStoredRunMode();

    // GPS tracking of the run: started when "mobile.tracking" is "true"
    // (after reloading the settings), stopped otherwise. Answers whether it
    // runs.
    bool restartTracking();
    void stopTracking();

    // The 30-minute update check, once per run and only on platforms whose
    // version string marks them as Android. Dialogs appear over `parent`.
    void setupTimedUpdateCheck(QWidget *dialogParent);
    bool updateTimerRunning() const;
    // The check the update timer runs; null until it is set up (or once its
    // dialog parent has gone).
    CheckForApplicationUpdate *timedUpdateCheck() const;

    BackgroundWork &background() const { return *m_background; }
    // Starts a download of the device's jobs for a screen: `screenActive`
    // says whether that screen is still the active one, `attach` adds its
    // listeners. A download that makes no progress for 60 s ends through its
    // failure path. While a download is under way already the screen joins
    // it instead: `attach` adds its listeners to that one, which is returned
    // (its own screen still decides what it writes to the view state).
    // Nullptr when there is no job database or it could not start.
    std::shared_ptr<RetrieveDocuments> startDownload(std::function<bool()> screenActive,
                                                     const std::function<void(RetrieveDocuments &)> &attach = {});
    // A download of this session is under way.
    bool downloading() const;
    // What work of this session that reads or writes the jobs of the
    // current device name is under way (a download, a send, a sync run, a
    // returns report), as the words of a refusal; empty when none is. A
    // change of name or a clear of the job database waits for it.
    QString workRunning();
    // The one gate of work that talks to an office (a download, a send, a
    // sync run, a returns report, a GPS upload, a counter tick, a change,
    // Clear): why none may start now, as the words the screen shows; empty
    // when they may. None may while the lists belong to another owner than
    // the identity stored (a change left half made): its work would go to
    // the new office or under the new name.
    QString ownerRefusal();
    // The device name stored now: the name every send and report carries,
    // read as it goes out.
    QString storedDeviceName() const;

Q_SIGNALS:
    // A download of this session has ended, whichever way and whichever
    // screen started it.
    void downloadEnded();
    // The office's settings were fetched and saved: they are the run's now.
    void settingsFetched();

public:

    // A work object of the run, made on first use.
    template <typename T>
    T &work()
    {
        auto it = m_work.find(std::type_index(typeid(T)));
        if (it == m_work.end())
            it = m_work.emplace(std::type_index(typeid(T)), std::make_unique<T>(*this)).first;
        return static_cast<T &>(*it->second);
    }

private:
    template <typename T>
    T *existingWork() const
    {
        auto it = m_work.find(std::type_index(typeid(T)));
        return it == m_work.end() ? nullptr : static_cast<T *>(it->second.get());
    }
    void applyRunMode(const QString &mode);
    void settleOwner(const std::shared_ptr<LocalDB> &db);
    void armWatchdog(const std::weak_ptr<RetrieveDocuments> &download);
    void serverSettingsFetched(const Configuration &fetched);

    platform::PlatformServices &m_platform;
    std::shared_ptr<ViewState> m_vs;
    std::shared_ptr<services::EJBFacade> m_facade;
    std::shared_ptr<ServerPort> m_port;
    bool m_portReplaced = false;
    std::function<std::shared_ptr<ServerPort>(const QUrl &)> m_portAt;
    std::shared_ptr<LocalDB> m_db;
    QList<LocalDB::JobRef> m_parkedAtStart;
    QStringList m_settled;
    std::unique_ptr<Configuration> m_configuration;
    std::unique_ptr<Configuration> m_settingsFetch;
    // The run's settings are the office's, fetched and saved since they
    // were loaded from the file.
    bool m_fetchedSinceLoad = false;
    // Tracking has been set up with the settings as they were, and not
    // stopped since.
    bool m_trackingSetUp = false;
    std::unique_ptr<BackgroundWork> m_background;
    std::unique_ptr<platform::Timer> m_updateTimer;
    QPointer<CheckForApplicationUpdate> m_updateCheck;
    std::unique_ptr<platform::Timer> m_watchdog;
    std::unique_ptr<CallSlot> m_deviceSlot;
    std::unordered_map<std::type_index, std::unique_ptr<SessionWork>> m_work;
};

} // namespace components
