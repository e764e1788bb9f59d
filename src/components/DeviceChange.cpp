#include "DeviceChange.h"

#include "JobSender.h"
#include "LocalConfigDB.h"
#include "Session.h"

#include <QDebug>
#include <QObject>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>

namespace components {

namespace {

// The identity could not be saved: the transaction is rolled back.
struct NotSaved : std::runtime_error {
    explicit NotSaved(const QString &why) : std::runtime_error(why.toStdString()) {}
};

std::function<void()> &committingHook()
{
    static std::function<void()> hook;
    return hook;
}

// The owner as a message names it: the name, and the office when the
// office is what changes.
QString ownerText(const QString &name, const QString &office, bool withOffice)
{
    return withOffice && !office.isEmpty() ? QStringLiteral("%1 at %2").arg(name, office) : name;
}

} // namespace

void DeviceChange::setCommittingHook(std::function<void()> hook)
{
    committingHook() = std::move(hook);
}

QString DeviceChange::officeOf(const QString &address, const QString &port)
{
    const QUrl url = LocalConfigDB::serverUrl(address.trimmed(), port.trimmed());
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        return {};
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port());
}

DeviceChange::DeviceChange(QString directory, std::shared_ptr<LocalDB> db, std::function<void()> follow)
    : m_directory(std::move(directory)), m_db(std::move(db)), m_follow(std::move(follow))
{
}

QString DeviceChange::counted(int n, const QString &one, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

DeviceChange::Plan DeviceChange::planOwner(const QString &toName, const QString &toOffice) const
{
    Plan p;
    const LocalConfigDB stored(m_directory);
    p.from = stored.deviceName().trimmed();
    p.to = toName.trimmed();
    p.fromOffice = officeOf(stored.appserverAddress(), stored.appserverPort());
    p.toOffice = toOffice;
    if ((p.renaming() || p.changesOffice()) && m_db) {
        // A signing goes with the signed jobs: parked and sent first.
        p.toDo = m_db->unsignedToDoCount();
        p.parked = m_db->unsentSignedCount();
        p.returns = m_db->toreturnCount();
    }
    return p;
}

DeviceChange::Plan DeviceChange::plan(const QString &to) const
{
    const LocalConfigDB stored(m_directory);
    return planOwner(to, officeOf(stored.appserverAddress(), stored.appserverPort()));
}

DeviceChange::Plan DeviceChange::planServer(const QString &address, const QString &port) const
{
    return planOwner(LocalConfigDB(m_directory).deviceName(), officeOf(address, port));
}

void DeviceChange::sendFirst(Session &session, const QString &signedAs, QObject *context,
                             std::function<void(const SentFirst &)> done)
{
    using Outcome = SentFirst::Outcome;
    // They may have gone out while the question was open. A signing is
    // parked first, to go with them; one that cannot be parked keeps the
    // owner, as one that cannot be sent does.
    try {
        const auto db = session.localDB();
        db->parkSignedToDo();
        if (db->unsentSignedCount() == 0)
            return done(SentFirst{Outcome::NoneToSend, {}, {}});
    } catch (const std::exception &e) {
        return done(SentFirst{Outcome::NotStored, {}, QString::fromUtf8(e.what())});
    }
    auto &sender = session.work<JobSender>();
    if (sender.busy())
        return done(SentFirst{Outcome::Busy, {}, {}});
    // The batch ends with every parked job answered, or at the first that
    // could not be sent. Once each has its answer the owner may change: a
    // job the office refused is kept for the owner that signed it. One that
    // could not be sent at all keeps the owner, since it may go soon. The
    // batch's closing words name the refused and the unrecorded.
    auto *watch = new QObject(context);
    auto closing = std::make_shared<QString>();
    QObject::connect(&sender, &JobSender::progress, watch, [closing](const QString &text) { *closing = text; });
    QObject::connect(&sender, &JobSender::finished, watch, [watch, closing, done](JobSender::Outcome outcome) {
        watch->deleteLater();
        const bool answered = outcome == JobSender::Outcome::Sent || outcome == JobSender::Outcome::Refused;
        done(SentFirst{answered ? Outcome::Answered : Outcome::NotSent, *closing, {}});
    });
    // A job that cannot be sent at all ends the batch before sendParked
    // returns.
    if (!sender.sendParked(signedAs, {})) {
        delete watch;
        done(SentFirst{Outcome::NotSent, {}, {}});
    }
}

QString DeviceChange::serverQuestion(const Plan &plan)
{
    const QString owner = ownerText(plan.from, plan.fromOffice, true);
    QStringList parts;
    if (plan.parked > 0)
        parts << QStringLiteral("%1 signed as %2 will be sent first to %3; any that office refuses will be kept for %4.")
                     .arg(counted(plan.parked, QStringLiteral("job"), QStringLiteral("jobs")), plan.from, plan.fromOffice, owner);
    if (plan.toDo > 0)
        parts << QStringLiteral("%1 not yet signed will be kept for %2.")
                     .arg(counted(plan.toDo, QStringLiteral("job"), QStringLiteral("jobs")), owner);
    if (plan.returns > 0)
        parts << QStringLiteral("%1 will be kept for the returns report of %2.")
                     .arg(counted(plan.returns, QStringLiteral("return"), QStringLiteral("returns")), owner);
    parts << QStringLiteral("Change the server to %1?").arg(plan.toOffice);
    return parts.join(QLatin1Char(' '));
}

QString DeviceChange::question(const Plan &plan)
{
    QStringList parts;
    if (plan.parked > 0)
        parts << QStringLiteral("%1 signed as %2 will be sent first; any the office refuses will be kept for %2.")
                     .arg(counted(plan.parked, QStringLiteral("job"), QStringLiteral("jobs")), plan.from);
    if (plan.toDo > 0)
        parts << QStringLiteral("%1 not yet signed will be kept for %2.")
                     .arg(counted(plan.toDo, QStringLiteral("job"), QStringLiteral("jobs")), plan.from);
    if (plan.returns > 0)
        parts << QStringLiteral("%1 will be kept for the returns report of %2.")
                     .arg(counted(plan.returns, QStringLiteral("return"), QStringLiteral("returns")), plan.from);
    parts << QStringLiteral("Change to %1?").arg(plan.to);
    return parts.join(QLatin1Char(' '));
}

bool DeviceChange::commit(const QString &to, const SaveIdentity &saveIdentity, QString *error)
{
    const LocalConfigDB before(m_directory);
    const QString office = officeOf(before.appserverAddress(), before.appserverPort());
    if (office.isEmpty()) {
        if (error)
            *error = QStringLiteral("no server is stored: Ping the server first");
        return false;
    }
    const LocalDB::Owner from{before.deviceName().trimmed(), office};
    const LocalDB::Owner next{to.trimmed(), office};
    const auto putBack = [&] {
        LocalConfigDB back(m_directory);
        back.setDeviceName(before.deviceName());
        back.setDeviceId(before.deviceId());
        back.setDeviceDepot(before.deviceDepot());
        back.setDeviceMobile(before.deviceMobile());
        return back.saveConfig();
    };
    return commitOwner(from, next, saveIdentity, putBack, before.deviceId(), error);
}

bool DeviceChange::commitServer(const QString &address, const QString &port, const SaveIdentity &saveServer, QString *error)
{
    const QString office = officeOf(address, port);
    if (office.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1:%2 names no office: nothing was changed").arg(address.trimmed(), port.trimmed());
        return false;
    }
    const LocalConfigDB before(m_directory);
    const QString name = before.deviceName().trimmed();
    const LocalDB::Owner from{name, officeOf(before.appserverAddress(), before.appserverPort())};
    const LocalDB::Owner next{name, office};
    const auto putBack = [&] {
        LocalConfigDB back(m_directory);
        back.setAppserverAddress(before.appserverAddress());
        back.setAppserverPort(before.appserverPort());
        back.setDeviceId(before.deviceId());
        return back.saveConfig();
    };
    return commitOwner(from, next, saveServer, putBack, before.deviceId(), error);
}

bool DeviceChange::commitOwner(const LocalDB::Owner &from, const LocalDB::Owner &to, const SaveIdentity &save,
                               const std::function<bool()> &putBack, qint32 stampDevice, QString *error)
{
    const bool officeChanges = from.office != to.office;
    Done done;
    done.from = ownerText(from.name, from.office, officeChanges);
    done.to = ownerText(to.name, to.office, officeChanges);
    m_done = Done{};
    m_leftStored = false;
    // The connection is part of the owner: it follows whatever identity is
    // stored once this returns.
    bool stored = false;
    const auto follow = qScopeGuard([&] {
        if (m_follow && (stored || m_leftStored))
            m_follow();
    });
    if (!m_db) {
        if (!save(error))
            return false;
        m_done = done;
        stored = true;
        return true;
    }
    const bool changes = !from.name.isEmpty() && !(from == to);
    if (changes) {
        // The points held now were taken under the device id in force: they
        // keep it however the change ends (a crash, a put-back that fails
        // and the next start's settle), so it is written before anything
        // changes, on its own. Points taken before the office gave the
        // device an id keep the office and the name: they take that name's
        // id there once both are back, never another name's.
        try {
            m_db->stampTracking(stampDevice, from.office, from.name);
        } catch (const std::exception &e) {
            if (error)
                *error = QStringLiteral("the GPS points of %1 could not be kept for it: %2").arg(done.from, QString::fromUtf8(e.what()));
            return false;
        }
    }
    bool saved = false;
    try {
        m_db->inTransaction([&] {
            if (changes)
                done.kept = m_db->keepFor(from.name, from.office);
            done.restored = to.name.isEmpty() ? 0 : m_db->restoreFor(to.name, to.office);
            if (!to.name.isEmpty())
                m_db->setListsOwner(to);
            QString why;
            if (!save(&why))
                throw NotSaved(why);
            saved = true;
            if (committingHook())
                committingHook()();
        });
    } catch (const NotSaved &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        // The jobs stayed where they were: so must the identity.
        if (saved && !putBack()) {
            // The new identity is in force with the lists of the old: the
            // next open of the job database finishes the change (settle).
            qWarning() << "DeviceChange: the earlier device identity could not be put back";
            m_leftStored = true;
            if (error)
                *error = QStringLiteral("%1 is stored now, but the jobs of %2 could not be kept for it (%3) and %2 could not be "
                                        "stored again: they are kept for %2 on the way back to Home, or at the next start.")
                             .arg(done.to, done.from, why);
            return false;
        }
        if (error)
            *error = QStringLiteral("the jobs of %1 could not be kept for it: %2").arg(done.from, why);
        return false;
    }
    m_done = done;
    stored = true;
    return true;
}

bool DeviceChange::settle()
{
    m_done = Done{};
    if (!m_db)
        return false;
    const LocalConfigDB stored(m_directory);
    const LocalDB::Owner now{stored.deviceName().trimmed(), officeOf(stored.appserverAddress(), stored.appserverPort())};
    // No office is not "any office": the lists stay whose they are until
    // one is stored.
    if (now.name.isEmpty() || now.office.isEmpty())
        return false;
    Done done;
    bool moved = false;
    m_db->inTransaction([&] {
        const auto recorded = m_db->listsOwner();
        if (recorded && *recorded == now)
            return;
        if (recorded && !recorded->name.isEmpty()) {
            const bool officeChanges = recorded->office != now.office;
            done.from = ownerText(recorded->name, recorded->office, officeChanges);
            done.to = ownerText(now.name, now.office, officeChanges);
            done.kept = m_db->keepFor(recorded->name, recorded->office);
            done.restored = m_db->restoreFor(now.name, now.office);
            moved = true;
        }
        m_db->setListsOwner(now);
    });
    if (moved)
        m_done = done;
    return moved;
}

QString DeviceChange::unsettledText(const QString &directory, LocalDB &db)
{
    const LocalConfigDB stored(directory);
    const LocalDB::Owner now{stored.deviceName().trimmed(), officeOf(stored.appserverAddress(), stored.appserverPort())};
    if (now.name.isEmpty() || now.office.isEmpty())
        return {};
    const auto lists = db.listsOwner();
    if (lists && *lists == now)
        return {};
    if (!lists || lists->name.isEmpty())
        return QStringLiteral("The jobs on this device are not yet recorded as %1's: nothing is signed, sent or downloaded until "
                              "they are. Back on Home it is tried again.")
            .arg(now.name);
    const bool officeChanges = lists->office != now.office;
    const QString from = ownerText(lists->name, lists->office, officeChanges);
    return QStringLiteral("The change to %1 is not finished: the lists still hold the jobs of %2. Nothing is signed, "
                          "sent or downloaded until they are kept for %2; back on Home it is tried again.")
        .arg(ownerText(now.name, now.office, officeChanges), from);
}

QStringList DeviceChange::doneText() const
{
    QStringList lines;
    const auto &k = m_done.kept;
    const QString until = QStringLiteral("until %1 is verified again.").arg(m_done.from);
    if (k.toDo > 0)
        lines << QStringLiteral("%1 of %2 set aside ").arg(counted(k.toDo, QStringLiteral("job"), QStringLiteral("jobs")), m_done.from) + until;
    if (k.parked > 0)
        lines << QStringLiteral("%1 signed as %2 kept ").arg(counted(k.parked, QStringLiteral("job"), QStringLiteral("jobs")), m_done.from) + until;
    if (k.returns > 0)
        lines << QStringLiteral("%1 of %2 kept ").arg(counted(k.returns, QStringLiteral("return"), QStringLiteral("returns")), m_done.from) + until;
    if (m_done.restored > 0)
        lines << QStringLiteral("%1 of %2 back on its lists.").arg(counted(m_done.restored, QStringLiteral("job"), QStringLiteral("jobs")), m_done.to);
    return lines;
}

} // namespace components
