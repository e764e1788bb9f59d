#pragma once
// Proves and saves the device's own settings: the server's address and port,
// then the device's identity on that server. Used by the settings screen and
// by the command line.
//
// Nothing unproven is stored. Address and port are checked before anything
// is sent, pinged on a facade of this object's own (never the run's shared
// one) and saved only when the server answers with its exact greeting; the
// name, id, depot and kind are saved together and only from a device record
// the proven server sent. Each kind of call has its own slot, so the answer
// to a ping can never be taken for a device check's answer, and a new call of
// one kind replaces the one of that kind still out. The settings fetch after
// a verification and the permission to clear the job database go through the
// same proven (or stored) server. Clearing itself is the caller's business.
// In the app the settings fetch is the session's, so leaving the settings
// screen does not drop its answer.

#include "CallSlot.h"
#include "ServerPort.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace platform {
class KeepAwake;
class TimerSource;
}
namespace valueObjects {
class AndroidDeviceVO;
}

namespace components {

class Configuration;
class LocalConfigDB;
class Session;

class DeviceSetup : public QObject {
    Q_OBJECT
public:
    struct Context {
        QString directory;                                        // holds sigcapconfig.db and the settings file
        std::function<std::shared_ptr<ServerPort>(const QUrl &)> portAt;  // a port to the server at that endpoint
        platform::TimerSource *timers = nullptr;                  // the calls' deadlines
        platform::KeepAwake *keepAwake = nullptr;                 // applied by a fetched "mobile.keepalive"
        int deadlineMs = CallSlot::DefaultDeadlineMs;
        // Where the settings fetch after a verification runs, when not on
        // this object: work that must outlive it (Session::fetchServerSettings).
        std::function<bool(std::shared_ptr<ServerPort> port, const QUrl &server,
                           std::function<void(bool ok, const QString &problem)> done)>
            fetchSettings;
    };
    // On the session's data directory, timers and server ports.
    static Context sessionContext(Session &session);

    // What the device settings store holds now.
    struct Stored {
        QString address;
        QString port;
        QString deviceName;
        qint32 deviceId = 0;
        qint32 deviceDepot = 0;
        qint32 deviceMobile = 0;
    };

    struct PingResult {
        enum class Outcome {
            Connected,    // the greeting: address and port are stored
            NotSaved,     // the greeting, but the store refused the write
            WrongAnswer,  // some other answer: not our server; nothing stored
            Fault,        // no answer; nothing stored
        };
        Outcome outcome = Outcome::Fault;
        QString message;  // why, for anything but Connected
    };

    struct VerifyResult {
        enum class Outcome {
            Mobile,      // a record of a mobile device: identity stored
            Counter,     // a record of a counter (static) device: identity stored
            NotSaved,    // a record, but the store refused the write
            Unknown,     // no record: the server does not know the name
            NotADevice,  // an answer that is not a device record
            Fault,       // no answer
        };
        Outcome outcome = Outcome::Fault;
        std::shared_ptr<valueObjects::AndroidDeviceVO> device;
        QString message;
    };

    struct ClearResult {
        enum class Outcome { Allowed, Refused, Fault };
        Outcome outcome = Outcome::Fault;
        QString message;
    };

    using PingDone = std::function<void(const PingResult &)>;
    using VerifyDone = std::function<void(const VerifyResult &)>;
    using ClearDone = std::function<void(const ClearResult &)>;
    // ok: the server's settings were fetched and saved; otherwise the
    // settings in force stay and `message` says why (the fetch failed, or
    // the settings file could not be written).
    using FetchDone = std::function<void(bool ok, const QString &message)>;

    explicit DeviceSetup(Context context, QObject *parent = nullptr);
    ~DeviceSetup() override;

    Stored stored() const;

    // Why the address and port (trimmed) cannot be used; empty when they can.
    static QString serverProblem(const QString &address, const QString &port);
    // Why the device name (trimmed) cannot be checked; empty when it can.
    static QString deviceNameProblem(const QString &name);

    // Why the permission to clear cannot be asked now (no valid server
    // stored, no name); empty when it can.
    QString clearProblem(const QString &name) const;

    // Each answers false, sending nothing, when the input is refused; then
    // *problem says why. Otherwise `done` runs once, from the event loop,
    // unless this object is gone or a newer call of the same kind replaced
    // this one.
    // Saves the verified identity (`saveIdentity`) together with whatever
    // must change with it; false, with *error, when any of it failed, and
    // then nothing is saved.
    using SaveIdentity = std::function<bool(QString *error)>;
    // `name` (trimmed) is the name that was checked, whatever the field
    // shows by the time the record comes.
    using Commit = std::function<bool(const QString &name, const SaveIdentity &saveIdentity, QString *error)>;
    // Saves the server that answered: `address` and `port` (trimmed) are
    // what was pinged, whatever the fields show by the time the greeting
    // comes.
    using ServerCommit =
        std::function<bool(const QString &address, const QString &port, const SaveIdentity &saveServer, QString *error)>;
    // The address and port are saved on the greeting, through `commit`
    // when one is given (the jobs held belong to the office they came
    // from: a change of server keeps them for it).
    bool ping(const QString &address, const QString &port, PingDone done, QString *problem = nullptr,
              ServerCommit commit = {});
    // Checks the name on the server proven by the latest ping; the identity
    // is stored only while that server is still the stored one, through
    // `commit` when one is given.
    bool verify(const QString &name, VerifyDone done, QString *problem = nullptr, Commit commit = {});
    // Fetches the server's settings from the proven server into the
    // settings file, through the context's fetchSettings when it has one.
    bool fetchSettings(FetchDone done, QString *problem = nullptr);
    // The message of a fetch whose settings could not be written to the
    // settings file, which keeps what it had.
    static QString notSavedText(const QString &error);
    // Asks the stored server whether this device may clear its job database.
    bool askToClear(const QString &name, ClearDone done, QString *problem = nullptr);

    // The latest ping proved its server (none while a ping is out, or after
    // one that failed).
    bool connected() const { return m_proven != nullptr; }
    QUrl provenServer() const { return m_provenUrl; }

private:
    bool save(const std::function<void(LocalConfigDB &)> &change, QString *error) const;

    Context m_ctx;
    CallSlot m_pingSlot;
    CallSlot m_verifySlot;
    CallSlot m_clearSlot;
    std::shared_ptr<ServerPort> m_pinging;
    std::shared_ptr<ServerPort> m_proven;
    QUrl m_provenUrl;
    std::shared_ptr<ServerPort> m_clearing;
    std::unique_ptr<Configuration> m_fetch;
};

} // namespace components
