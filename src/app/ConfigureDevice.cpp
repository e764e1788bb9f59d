#include "ConfigureDevice.h"

#include "components/DeviceChange.h"
#include "components/DeviceSetup.h"
#include "components/FacadeServerPort.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"

#include <QDir>
#include <QEventLoop>
#include <QTextStream>

using namespace Qt::StringLiterals;
using components::DeviceSetup;

namespace app {

int configureDevice(const QString &directory, const QString &address, const QString &port, const QString &device,
                    platform::TimerSource &timers, QTextStream &out, QTextStream &err)
{
    if (const QString problem = DeviceSetup::serverProblem(address, port); !problem.isEmpty()) {
        err << problem << Qt::endl;
        return 1;
    }
    if (const QString problem = DeviceSetup::deviceNameProblem(device); !problem.isEmpty()) {
        err << problem << Qt::endl;
        return 1;
    }
    if (!QDir().mkpath(directory)) {
        err << "Cannot create the data directory " << directory << Qt::endl;
        return 1;
    }
    // Jobs belong to the name that downloaded them, as on the settings
    // screen: signed jobs not yet sent go to the office under that name
    // first, which only the app can do; the other jobs of that name are
    // kept for it with the new name's identity, both or neither.
    // The same holds for the office: the jobs held belong to the office they
    // came from. A change a crash cut short is finished first.
    std::shared_ptr<components::LocalDB> jobs;
    components::DeviceChange::Plan plan, serverPlan;
    try {
        if (QDir(directory).exists(QString::fromLatin1(components::LocalDB::FileName))) {
            jobs = std::make_shared<components::LocalDB>(directory);
        }
        components::DeviceChange settling(directory, jobs);
        if (settling.settle())
            for (const QString &line : settling.doneText())
                out << line << Qt::endl;
        // As the app's start does: a signing the app did not live to park
        // is a signed job waiting to be sent. Counted with them whether or
        // not this park could be written.
        if (jobs) {
            try {
                jobs->parkSignedToDo();
            } catch (const std::exception &e) {
                err << "Signed jobs could not be parked: " << e.what() << Qt::endl;
            }
        }
        serverPlan = settling.planServer(address, port);
        plan = settling.plan(device);  // what the change would keep
    } catch (const std::exception &e) {
        err << "The job database cannot be read: " << e.what() << Qt::endl;
        return 1;
    }
    if (serverPlan.changesOffice() && serverPlan.parked > 0) {
        err << serverPlan.parked << (serverPlan.parked == 1 ? " job" : " jobs") << " signed as " << serverPlan.from
            << " not yet sent to " << serverPlan.fromOffice << ": send them from the app before changing the server." << Qt::endl;
        return 1;
    }
    if (plan.renaming() && plan.parked > 0) {
        err << plan.parked << (plan.parked == 1 ? " job" : " jobs") << " signed as " << plan.from
            << " not yet sent: send them from the app before changing the device name." << Qt::endl;
        return 1;
    }
    components::DeviceChange change(directory, jobs);

    DeviceSetup::Context ctx;
    ctx.directory = directory;
    ctx.portAt = [](const QUrl &endpoint) { return components::FacadeServerPort::at(endpoint); };
    ctx.timers = &timers;
    ctx.deadlineMs = ConfigureDeadlineMs;
    DeviceSetup setup(ctx);
    QEventLoop loop;
    bool answered = false;
    // Runs the loop until the step's answer, which may already be in.
    const auto wait = [&] {
        if (!answered)
            loop.exec();
        answered = false;
    };
    const auto done = [&] {
        answered = true;
        loop.quit();
    };

    bool ok = false;
    setup.ping(address, port, [&](const DeviceSetup::PingResult &r) {
        ok = r.outcome == DeviceSetup::PingResult::Outcome::Connected;
        if (ok)
            out << "Connected to " << address.trimmed() << ':' << port.trimmed() << "; server stored." << Qt::endl;
        else
            err << "Connection Failed: " << r.message << Qt::endl;
        done();
    }, nullptr, [&](const QString &answered, const QString &answeredPort, const DeviceSetup::SaveIdentity &saveServer,
                    QString *error) {
        if (!change.commitServer(answered, answeredPort, saveServer, error))
            return false;
        for (const QString &line : change.doneText())
            out << line << Qt::endl;
        return true;
    });
    wait();
    if (!ok)
        return 1;

    const auto commit = [&](const QString &checked, const DeviceSetup::SaveIdentity &saveIdentity, QString *error) {
        return change.commit(checked, saveIdentity, error);
    };
    setup.verify(device, [&](const DeviceSetup::VerifyResult &r) {
        using Outcome = DeviceSetup::VerifyResult::Outcome;
        ok = r.outcome == Outcome::Mobile || r.outcome == Outcome::Counter;
        if (ok) {
            out << "Device " << device.trimmed() << " verified as a "
                << (r.outcome == Outcome::Mobile ? "mobile" : "counter (static)") << " device; stored." << Qt::endl;
            for (const QString &line : change.doneText())
                out << line << Qt::endl;
        } else {
            err << "Device " << device.trimmed() << " not verified: " << r.message << Qt::endl;
        }
        done();
    }, nullptr, commit);
    wait();
    if (!ok)
        return 1;

    QString problem;
    const auto fetched = [&](bool fetchedOk, const QString &message) {
        ok = fetchedOk;
        if (fetchedOk)
            out << "The server's settings were fetched." << Qt::endl;
        else
            err << message << Qt::endl;
        done();
    };
    if (setup.fetchSettings(fetched, &problem)) {
        wait();
    } else {
        ok = false;
        err << problem << Qt::endl;
    }
    // The device is stored either way; the settings in force are not the
    // server's, which the caller must hear.
    return ok ? 0 : 2;
}

int printStoredDevice(const QString &directory, QTextStream &out)
{
    if (!QDir(directory).exists(QString::fromLatin1(components::LocalConfigDB::FileName)))
        return 1;
    const components::LocalConfigDB db(directory);
    if (db.deviceName().trimmed().isEmpty() || !db.serverUrl().isValid())
        return 1;
    out << db.deviceName() << " on " << db.appserverAddress() << ':' << db.appserverPort() << Qt::endl;
    return 0;
}

} // namespace app
