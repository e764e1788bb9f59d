#pragma once
// The device's own settings: the server's address and port and the device's
// identity (name, depot, id, kind), one row of the table `new_config` in
// "sigcapconfig.db" in the app's private data directory. Each object reads the
// row once when it is made; only saveConfig writes it.
//
// Address and port come from the user, so they are checked before they are
// saved or used: a host name or an IP literal, a port 1..65535. The server
// URL is built with QUrl, never by pasting text together. A facade pointed at
// a stored server that is missing or not valid gets no channel, so its calls
// fail at once with a clear fault instead of going to "http://null:null".

#include <QSqlDatabase>
#include <QString>
#include <QUrl>

namespace services {
class EJBFacade;
}

namespace components {

class LocalConfigDB {
public:
    static constexpr const char *FileName = "sigcapconfig.db";
    static constexpr const char *ChannelId = "my_amf";

    // Opens (creating when missing, readable by the owner only) sigcapconfig.db
    // in `directory`, by default the app's private data directory, and reads
    // the stored row. isOpen() tells whether that worked; lastError() why not.
    explicit LocalConfigDB(const QString &directory = QString());
    ~LocalConfigDB();
    LocalConfigDB(const LocalConfigDB &) = delete;
    LocalConfigDB &operator=(const LocalConfigDB &) = delete;

    QString appserverAddress() const { return m_appserverAddress; }
    void setAppserverAddress(const QString &v) { m_appserverAddress = v; }
    QString appserverPort() const { return m_appserverPort; }
    void setAppserverPort(const QString &v) { m_appserverPort = v; }
    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &v) { m_deviceName = v; }
    qint32 deviceDepot() const { return m_deviceDepot; }
    void setDeviceDepot(qint32 v) { m_deviceDepot = v; }
    qint32 deviceId() const { return m_deviceId; }
    void setDeviceId(qint32 v) { m_deviceId = v; }
    qint32 deviceMobile() const { return m_deviceMobile; }
    void setDeviceMobile(qint32 v) { m_deviceMobile = v; }

    // Writes the six values to the single row (inserting it the first time).
    // Refuses, writing nothing, an address or port that is set but not valid,
    // and reports SQL failures; false with lastError() set either way.
    bool saveConfig();
    QString lastError() const { return m_lastError; }
    // False when the file could not be opened or its table not read: the
    // values are then empty, and nothing is saved.
    bool isOpen() const { return m_open; }

    // Gives the facade a new channel set with one AMF channel "my_amf" to the
    // stored server and the same endpoint; when the stored address or port is
    // missing or not valid, an empty channel set and no endpoint instead.
    void configureService(services::EJBFacade &svc) const;
    // The same for a server given by its endpoint (an invalid one gives no
    // channel), such as one being tried before it is stored.
    static void configureService(services::EJBFacade &svc, const QUrl &endpoint);
    // An empty channel set and no endpoint.
    void clearServiceConfig(services::EJBFacade &svc) const;

    // The endpoint of the stored server; an invalid QUrl when the stored
    // address or port is missing or not valid.
    QUrl serverUrl() const { return serverUrl(m_appserverAddress, m_appserverPort); }

    static QUrl serverUrl(const QString &address, const QString &port);
    // A DNS host name (letters, digits, hyphens, dots) or an IPv4/IPv6 literal.
    static bool isValidAddress(const QString &address);
    // Decimal digits only, 1..65535.
    static bool isValidPort(const QString &port);

private:
    bool readConfig();

    QString m_connectionName;
    bool m_open = false;
    QString m_appserverAddress;
    QString m_appserverPort;
    QString m_deviceName;
    qint32 m_deviceDepot = 0;
    qint32 m_deviceId = 0;
    qint32 m_deviceMobile = 0;
    QString m_lastError;
};

} // namespace components
