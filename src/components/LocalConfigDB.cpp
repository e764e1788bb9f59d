/*
 * Keeps one row of device and server settings in a SQLite file and turns the stored address and
 * port into the channel of a service facade. The constructor opens the file and loads the row into
 * the members, saveConfig() writes the members back, and both work through a connection looked up
 * by name. The same address and port checks guard saving and URL building, so an entry that cannot
 * be saved yields no URL either.
 */
#include "LocalConfigDB.h"

#include "remoting/ChannelSet.h"
#include "remoting/ServerConfig.h"
#include "services/EJBFacade.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <QtDebug>

#include <atomic>

namespace components {

namespace {
// Qt's connection names are process-wide, and adding a name again replaces the earlier connection,
// so each instance takes a new number: the first is LocalConfigDB-1, the next LocalConfigDB-2.
std::atomic<int> connectionCounter{0};

// Binds a null string as SQL NULL and an empty one as text, so readConfig() can tell a value that
// was not set from one stored empty.
QVariant textOrNull(const QString &s)
{
    return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}
} // namespace

LocalConfigDB::LocalConfigDB(const QString &directory)
{
    QString dir = directory;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    m_connectionName = QStringLiteral("LocalConfigDB-%1").arg(++connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(QDir(dir).filePath(QString::fromLatin1(FileName)));
    // After a failed open the object still exists; m_lastError keeps the reason, which
    // saveConfig() leaves in place when it declines to write.
    if (!db.open()) {
        m_lastError = db.lastError().text();
        qWarning().noquote() << "LocalConfigDB: cannot open" << db.databaseName() << "-" << m_lastError;
        return;
    }
    // The device's identity and its server: the owner's business only.
    QFile::setPermissions(db.databaseName(), QFile::ReadOwner | QFile::WriteOwner);
    // SQLite applies a page size only to a database without content, so this has to run before
    // readConfig() creates the table; on an existing file it changes nothing.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA page_size = 1024"));
    m_open = readConfig();
}

LocalConfigDB::~LocalConfigDB()
{
    {
        // The inner scope destroys this handle before removeDatabase(), which would otherwise warn
        // that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Creates the table on first use and loads its first row. An empty table counts as success and
// leaves the members as they were; false means a statement failed.
bool LocalConfigDB::readConfig()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS new_config (ip TEXT, port TEXT, deviceName TEXT , deviceDepot int , deviceId int , deviceMobile int)"))) {
        m_lastError = q.lastError().text();
        qWarning().noquote() << "LocalConfigDB:" << m_lastError;
        return false;
    }
    if (!q.exec(QStringLiteral("SELECT * FROM new_config"))) {
        m_lastError = q.lastError().text();
        qWarning().noquote() << "LocalConfigDB:" << m_lastError;
        return false;
    }
    if (!q.next())
        return true;
    auto text = [&q](const char *column) {
        const QVariant v = q.value(QString::fromLatin1(column));
        return v.isNull() ? QString() : v.toString();
    };
    m_appserverAddress = text("ip");
    m_appserverPort = text("port");
    m_deviceName = text("deviceName");
    m_deviceDepot = q.value(QStringLiteral("deviceDepot")).toInt();
    m_deviceId = q.value(QStringLiteral("deviceId")).toInt();
    m_deviceMobile = q.value(QStringLiteral("deviceMobile")).toInt();
    return true;
}

// Checks the members, then updates the row or inserts the first one. An empty address or port may
// be stored; a non-empty one must be valid. On false, m_lastError says why.
bool LocalConfigDB::saveConfig()
{
    if (!m_open) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("the settings store is not open");
        return false;
    }
    m_lastError.clear();
    if (!m_appserverAddress.isEmpty() && !isValidAddress(m_appserverAddress)) {
        m_lastError = QStringLiteral("\"%1\" is not a valid server address").arg(m_appserverAddress);
        return false;
    }
    if (!m_appserverPort.isEmpty() && !isValidPort(m_appserverPort)) {
        m_lastError = QStringLiteral("\"%1\" is not a valid port").arg(m_appserverPort);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) as cnt from new_config")) || !q.next()) {
        m_lastError = q.lastError().text();
        return false;
    }
    const int count = q.value(QStringLiteral("cnt")).toInt();
    // Closes the counting statement before the same query object prepares the write.
    q.finish();
    // The update needs no WHERE because a row is inserted only into an empty table. The insert
    // names no columns, so its values must keep the order of the CREATE TABLE in readConfig().
    const QString sql = count != 0
        ? QStringLiteral("update new_config set ip = :ip, port = :port, deviceName = :deviceName , deviceDepot = :deviceDepot, deviceId = :deviceId , deviceMobile = :deviceMobile ")
        : QStringLiteral("insert into new_config values (:ip, :port, :deviceName , :deviceDepot, :deviceId , :deviceMobile)");
    if (!q.prepare(sql)) {
        m_lastError = q.lastError().text();
        return false;
    }
    q.bindValue(QStringLiteral(":ip"), textOrNull(m_appserverAddress));
    q.bindValue(QStringLiteral(":port"), textOrNull(m_appserverPort));
    q.bindValue(QStringLiteral(":deviceName"), textOrNull(m_deviceName));
    q.bindValue(QStringLiteral(":deviceDepot"), m_deviceDepot);
    q.bindValue(QStringLiteral(":deviceId"), m_deviceId);
    q.bindValue(QStringLiteral(":deviceMobile"), m_deviceMobile);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    return true;
}

// Accepts an IP literal, with or without square brackets, or a host name of dot-separated labels.
bool LocalConfigDB::isValidAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 253)
        return false;
    QString literal = address;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    QHostAddress ip;
    // Qt also parses shortened IPv4 forms, so three dots are required: "10.1" parses but is turned
    // down.
    if (ip.setAddress(literal))
        return ip.protocol() == QAbstractSocket::IPv4Protocol ? literal.count(QLatin1Char('.')) == 3 : true;
    // All-numeric dotted text that is not a full IPv4 address is a typo, not a host name.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    if (numeric.match(address).hasMatch())
        return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = address;
    // One closing dot is legal in a full host name; left in, it would split off an empty last
    // label and fail the match.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &l : labels)
        if (!label.match(l).hasMatch())
            return false;
    return true;
}

bool LocalConfigDB::isValidPort(const QString &port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch())
        return false;
    // Five digits can still exceed the range: "70000" matches the pattern and fails here, as does
    // "0".
    const int p = port.toInt();
    return p >= 1 && p <= 65535;
}

// Answers an empty, invalid QUrl when either part fails its check, which configureService() takes
// as no server.
QUrl LocalConfigDB::serverUrl(const QString &address, const QString &port)
{
    if (!isValidAddress(address) || !isValidPort(port))
        return QUrl();
    QString host = address;
    // QUrl adds the brackets of an IPv6 host itself, so "[::1]" is passed as "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port.toInt());
    url.setPath(remoting::amfEndpointPath());
    return url.isValid() ? url : QUrl();
}

void LocalConfigDB::configureService(services::EJBFacade &svc) const
{
    configureService(svc, serverUrl());
}

// Replaces the facade's channel set in every case: an invalid URL leaves it with an empty set and
// endpoint, so no earlier server stays configured.
void LocalConfigDB::configureService(services::EJBFacade &svc, const QUrl &url)
{
    auto set = remoting::ChannelSet::make();
    if (!url.isValid()) {
        qWarning().noquote() << "LocalConfigDB: no valid server address and port are stored; the facade gets no channel";
        svc.setChannelSet(set);
        svc.setEndpoint(QString());
        return;
    }
    set->addChannel(remoting::AMFChannel::create(QString::fromLatin1(ChannelId), url));
    svc.setChannelSet(set);
    svc.setEndpoint(url.toString());
}

void LocalConfigDB::clearServiceConfig(services::EJBFacade &svc) const
{
    svc.setChannelSet(remoting::ChannelSet::make());
    svc.setEndpoint(QString());
}

} // namespace components
