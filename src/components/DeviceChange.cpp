#include "DeviceChange.h"

#include "LocalConfigDB.h"

#include <QDebug>
#include <QStringList>

namespace components {

namespace {

// The identity could not be saved: the transaction is rolled back.
struct NotSaved : std::runtime_error {
    explicit NotSaved(const QString &why) : std::runtime_error(why.toStdString()) {}
};

} // namespace

DeviceChange::DeviceChange(QString directory, std::shared_ptr<LocalDB> db)
    : m_directory(std::move(directory)), m_db(std::move(db))
{
}

QString DeviceChange::counted(int n, const QString &one, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

DeviceChange::Plan DeviceChange::plan(const QString &to) const
{
    Plan p;
    p.from = LocalConfigDB(m_directory).deviceName().trimmed();
    p.to = to.trimmed();
    if (p.renaming() && m_db) {
        // A signing goes with the signed jobs: parked and sent first.
        p.toDo = m_db->unsignedToDoCount();
        p.parked = m_db->unsentSignedCount();
        p.returns = m_db->toreturnCount();
    }
    return p;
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
    Done done;
    done.from = before.deviceName().trimmed();
    done.to = to.trimmed();
    m_done = Done{};
    if (!m_db) {
        if (!saveIdentity(error))
            return false;
        m_done = done;
        return true;
    }
    bool saved = false;
    try {
        m_db->inTransaction([&] {
            if (!done.from.isEmpty() && done.from != done.to) {
                done.kept = m_db->keepFor(done.from);
                if (before.deviceId() != 0)
                    m_db->stampTracking(before.deviceId());
            }
            done.restored = m_db->restoreFor(done.to);
            QString why;
            if (!saveIdentity(&why))
                throw NotSaved(why);
            saved = true;
        });
    } catch (const NotSaved &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    } catch (const std::exception &e) {
        if (saved) {
            // The jobs stayed where they were: so must the name.
            LocalConfigDB back(m_directory);
            back.setDeviceName(before.deviceName());
            back.setDeviceId(before.deviceId());
            back.setDeviceDepot(before.deviceDepot());
            back.setDeviceMobile(before.deviceMobile());
            if (!back.saveConfig())
                qWarning() << "DeviceChange: the earlier device identity could not be put back";
        }
        if (error)
            *error = QStringLiteral("the jobs of %1 could not be kept for it: %2").arg(done.from, QString::fromUtf8(e.what()));
        return false;
    }
    m_done = done;
    return true;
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
