/*
 * Runs the ping, the name check, the settings fetch and the request to clear as asynchronous calls
 * that report through callbacks. A ping that gets the greeting and whose address is saved sets
 * m_proven and m_provenUrl; verify and fetchSettings refuse at once without them. askToClear
 * starts from the stored address instead, and borrows the proven port when both name the same
 * server. Writes go through save, which opens the store anew, so an answer that comes late is
 * applied to the store of that moment and not to a copy read when the call went out.
 */
#include "DeviceSetup.h"

#include "Configuration.h"
#include "DeviceChange.h"
#include "DeviceCheck.h"
#include "LocalConfigDB.h"
#include "Session.h"

#include "platform/PlatformServices.h"
#include "remoting/PendingCall.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/AndroidDeviceVO.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace components {

DeviceSetup::Context DeviceSetup::sessionContext(Session &session)
{
    Context ctx;
    ctx.directory = session.dataDirectory();
    // The lambdas hold the session by reference, so the session must outlive this context and any
    // DeviceSetup built on it.
    ctx.portAt = [&session](const QUrl &endpoint) { return session.serverPortAt(endpoint); };
    ctx.timers = &session.timers();
    ctx.keepAwake = &session.platform().keepAwake();
    ctx.fetchSettings = [&session](std::shared_ptr<ServerPort> port, const QUrl &server,
                                   std::function<void(bool, const QString &)> done) {
        return session.fetchServerSettings(std::move(port), server, std::move(done));
    };
    return ctx;
}

// The slots read m_ctx, not the moved-from parameter. Members are initialised in the order the
// header declares them, so m_ctx must stay declared ahead of the slots.
DeviceSetup::DeviceSetup(Context context, QObject *parent)
    : QObject(parent),
      m_ctx(std::move(context)),
      m_pingSlot(m_ctx.timers, m_ctx.deadlineMs),
      m_verifySlot(m_ctx.timers, m_ctx.deadlineMs),
      m_clearSlot(m_ctx.timers, m_ctx.deadlineMs)
{
    // Device records are decoded as such only when their alias is known.
    valueObjects::AndroidDeviceVO::_initRemoteClassAlias();
}

// Defaulted here and not in the header, where Configuration is only forward-declared: the
// unique_ptr to it needs the complete type to delete it.
DeviceSetup::~DeviceSetup() = default;

DeviceSetup::Stored DeviceSetup::stored() const
{
    const LocalConfigDB db(m_ctx.directory);
    return Stored{db.appserverAddress(), db.appserverPort(), db.deviceName(),
                  db.deviceId(),         db.deviceDepot(),   db.deviceMobile()};
}

// Reports the first problem only, address before port: a blank address with port "99999" yields
// just the message about the address.
QString DeviceSetup::serverProblem(const QString &address, const QString &port)
{
    const QString a = address.trimmed(), p = port.trimmed();
    if (a.isEmpty())
        return u"Enter the server's address."_s;
    if (!LocalConfigDB::isValidAddress(a))
        return u"\"%1\" is not a server address: enter a host name or an IP address."_s.arg(a);
    if (p.isEmpty())
        return u"Enter the server's port."_s;
    if (!LocalConfigDB::isValidPort(p))
        return u"\"%1\" is not a port: enter a number from 1 to 65535."_s.arg(p);
    return {};
}

QString DeviceSetup::deviceNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return u"Enter the device name."_s;
    return {};
}

// Applies the change to a freshly opened store and writes it with one saveConfig. On failure the
// reason goes to *error without a null check, so callers must pass a valid pointer.
bool DeviceSetup::save(const std::function<void(LocalConfigDB &)> &change, QString *error) const
{
    LocalConfigDB db(m_ctx.directory);
    change(db);
    if (db.saveConfig())
        return true;
    *error = db.lastError();
    qWarning().noquote() << "Device settings not saved:" << *error;
    return false;
}

namespace {

bool refuse(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
    return false;
}

} // namespace

bool DeviceSetup::ping(const QString &address, const QString &port, PingDone done, QString *problem, ServerCommit commit)
{
    // Refused input returns before anything is cancelled or reset: an earlier ping still out, and
    // a server already proven, stay as they are.
    if (const QString why = serverProblem(address, port); !why.isEmpty())
        return refuse(problem, why);
    const QString a = address.trimmed(), p = port.trimmed();
    const QUrl url = LocalConfigDB::serverUrl(a, p);
    // The latest ping is the one that counts: until it proves its server,
    // no server is proven, so nothing is checked on one the fields no
    // longer show.
    m_pingSlot.cancel();
    m_proven.reset();
    m_provenUrl.clear();
    // Held in a member so the port lives on after this function returns; it becomes m_proven if
    // the answer passes.
    m_pinging = m_ctx.portAt(url);
    m_pingSlot.send(
        *m_pinging, u"ping"_s, {},
        [this, a, p, url, done, commit](const amf::Value &answer) {
            PingResult r;
            if (!answer.isString() || answer.stringValue() != remoting::serverGreeting()) {
                r.outcome = PingResult::Outcome::WrongAnswer;
                r.message = u"The server at %1:%2 did not answer as a Wrenfold back office."_s.arg(a, p);
                done(r);
                return;
            }
            QString error;
            // Captures by reference, so a commit should run it before returning and not keep it
            // for later.
            const SaveIdentity saveServer = [&](QString *why) {
                return save([&](LocalConfigDB &db) {
                    // A device id is a record of one office: at another it
                    // names another device, or none. The device has no id
                    // there until that office vouches for its name (Verify,
                    // or the check at Home).
                    if (DeviceChange::officeOf(db.appserverAddress(), db.appserverPort()) != DeviceChange::officeOf(a, p))
                        db.setDeviceId(0);
                    // Set only after the comparison above: written first, the stored office would
                    // already equal the pinged one and the old office's device id would stay.
                    db.setAppserverAddress(a);
                    db.setAppserverPort(p);
                }, why);
            };
            if (!(commit ? commit(a, p, saveServer, &error) : saveServer(&error))) {
                r.outcome = PingResult::Outcome::NotSaved;
                r.message = error;
                done(r);
                return;
            }
            // Reached only after the save, so a server that greeted but could not be stored stays
            // unproven, and verify and fetchSettings go on refusing.
            m_proven = m_pinging;
            m_provenUrl = url;
            r.outcome = PingResult::Outcome::Connected;
            // Called last, when m_proven and m_provenUrl are set, so the callback can go straight
            // on to verify.
            done(r);
        },
        [done](const CallFault &fault) { done(PingResult{PingResult::Outcome::Fault, fault.toString()}); });
    return true;
}

bool DeviceSetup::verify(const QString &name, VerifyDone done, QString *problem, Commit commit)
{
    if (!m_proven)
        return refuse(problem, u"Ping the server first."_s);
    if (const QString why = deviceNameProblem(name); !why.isEmpty())
        return refuse(problem, why);
    const QString n = name.trimmed();
    // Copied because a new ping does not cancel this check, yet clears m_provenUrl and may store
    // another server. If the name is asked at office A and a ping then stores office B, A's record
    // finds B's address in the store, differs from this copy and ends as NotSaved with no identity
    // written.
    const QUrl asked = m_provenUrl;
    m_verifySlot.cancel();
    m_verifySlot.send(
        *m_proven, u"verifyDeviceName"_s, {amf::Value(n)},
        [this, n, asked, done, commit](const amf::Value &answer) {
            VerifyResult r;
            const DeviceCheck check = DeviceCheck::fromAnswer(answer);
            // Set whenever a record came, NotSaved included, so a device in the result does not
            // mean its identity was stored; the outcome tells that.
            r.device = check.device;
            if (!r.device) {
                const bool none = check.outcome == DeviceCheck::Outcome::Unknown;
                r.outcome = none ? VerifyResult::Outcome::Unknown : VerifyResult::Outcome::NotADevice;
                r.message = none ? u"The server does not know the name \"%1\"."_s.arg(n)
                                 : u"The server's answer is not a device record."_s;
                done(r);
                return;
            }
            const auto &d = *r.device;
            QString error;
            // An identity belongs to the server that vouched for it.
            if (LocalConfigDB(m_ctx.directory).serverUrl() != asked) {
                r.outcome = VerifyResult::Outcome::NotSaved;
                r.message = u"another server was stored while the name was being checked on %1:%2"_s.arg(
                    asked.host(), QString::number(asked.port()));
                done(r);
                return;
            }
            // Name, id, depot and kind go into one save, so the store never pairs the new name
            // with the id of another device.
            const SaveIdentity saveIdentity = [&](QString *why) {
                return save([&](LocalConfigDB &db) {
                    db.setDeviceName(n);
                    db.setDeviceId(d.id());
                    db.setDeviceDepot(d.depot());
                    db.setDeviceMobile(d.mobile());
                }, why);
            };
            if (!(commit ? commit(n, saveIdentity, &error) : saveIdentity(&error))) {
                r.outcome = VerifyResult::Outcome::NotSaved;
                r.message = error;
            } else {
                // Only 1 means mobile; any other value, 0 or 2 alike, is reported as a counter
                // device.
                r.outcome = d.mobile() == 1 ? VerifyResult::Outcome::Mobile : VerifyResult::Outcome::Counter;
            }
            done(r);
        },
        [done](const CallFault &fault) { done(VerifyResult{VerifyResult::Outcome::Fault, nullptr, fault.toString()}); });
    return true;
}

QString DeviceSetup::notSavedText(const QString &error)
{
    return u"The server's settings could not be saved (%1); the settings in force are kept."_s.arg(error);
}

bool DeviceSetup::fetchSettings(FetchDone done, QString *problem)
{
    if (!m_proven)
        return refuse(problem, u"Ping the server first."_s);
    const QString failed = u"The server's settings could not be fetched; the settings in force are kept."_s;
    // Folds two kinds of failure into one callback: an empty error text means the fetch itself
    // failed, a text means the fetched settings could not be written. So (false, "") gives the
    // fixed message, while (false, "disk full") gives notSavedText with "disk full" inside.
    const auto outcome = [done, failed](bool ok, const QString &saveError) {
        if (ok)
            done(true, {});
        else if (saveError.isEmpty())
            done(false, failed);
        else
            done(false, notSavedText(saveError));
    };
    if (m_ctx.fetchSettings) {
        if (!m_ctx.fetchSettings(m_proven, m_provenUrl, outcome))
            return refuse(problem, u"The server's settings cannot be fetched now."_s);
        return true;
    }
    Configuration::Context ctx;
    ctx.directory = m_ctx.directory;
    ctx.port = m_proven;
    ctx.keepAwake = m_ctx.keepAwake;
    ctx.timers = m_ctx.timers;
    ctx.deadlineMs = m_ctx.deadlineMs;
    ctx.server = m_provenUrl;
    // Replacing m_fetch destroys the Configuration of an earlier fetch, so this object holds one
    // fetch at a time.
    m_fetch = std::make_unique<Configuration>(ctx);
    // A plain pointer for the listener below, which is registered on this same object; m_fetch
    // remains the sole owner.
    Configuration *fetch = m_fetch.get();
    // LOADED alone is not success: saveError may be set as well, and then the outcome is a
    // failure. Both listeners are added before the fetch starts, so neither event can be missed.
    m_fetch->addEventListener(Configuration::LOADED, [fetch, outcome](const valueObjects::Event &) {
        outcome(fetch->saveError().isEmpty(), fetch->saveError());
    });
    m_fetch->addEventListener(Configuration::FETCH_FAILED, [outcome](const valueObjects::Event &) { outcome(false, {}); });
    if (!m_fetch->fetchConfigurationFromServer()) {
        // Nothing was started, so the object is dropped and the caller gets the refusal alone.
        m_fetch.reset();
        return refuse(problem, u"The server's settings cannot be fetched now."_s);
    }
    return true;
}

QString DeviceSetup::clearProblem(const QString &name) const
{
    // Judged by the stored server, not the proven one: permission can be asked without a ping in
    // this run.
    const Stored s = stored();
    if (!LocalConfigDB::serverUrl(s.address, s.port).isValid())
        return u"No server is stored: enter its address and port and Ping first."_s;
    return deviceNameProblem(name);
}

bool DeviceSetup::askToClear(const QString &name, ClearDone done, QString *problem)
{
    if (const QString why = clearProblem(name); !why.isEmpty())
        return refuse(problem, why);
    const Stored s = stored();
    const QUrl url = LocalConfigDB::serverUrl(s.address, s.port);
    m_clearSlot.cancel();
    // The proven port is reused only when its URL equals the stored one; otherwise a new port is
    // opened. The member keeps it alive while the call is out.
    m_clearing = m_proven && m_provenUrl == url ? m_proven : m_ctx.portAt(url);
    m_clearSlot.send(
        *m_clearing, u"verifyCanClearDatabase"_s, {amf::Value(name.trimmed())},
        [done](const amf::Value &answer) {
            // Only the Boolean true is a permission.
            const bool allowed = answer.isBool() && answer.boolValue();
            // A text "true", a number 1 or a null comes out as Refused; Fault is kept for calls
            // that brought no answer.
            done(ClearResult{allowed ? ClearResult::Outcome::Allowed : ClearResult::Outcome::Refused, {}});
        },
        [done](const CallFault &fault) { done(ClearResult{ClearResult::Outcome::Fault, fault.toString()}); });
    return true;
}

} // namespace components
