/*
 * Fetches the server's settings through a fresh Configuration each time and serves values from the
 * last one that loaded. A fetch waits in m_fetching and moves to m_loaded on success, so a failed
 * fetch leaves the earlier values readable. The move comes before loadedProperties() is sent,
 * because listeners read the new settings at once.
 */
#include "SessionConfigurationSource.h"

#include "components/Configuration.h"
#include "components/LocalConfigDB.h"
#include "components/Session.h"

#include "platform/PlatformServices.h"

#include <QDebug>

namespace components {

SessionConfigurationSource::SessionConfigurationSource(Session &session, QObject *parent)
    : ConfigurationSource(parent), m_session(session)
{
}

// Defined here, where Configuration is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
SessionConfigurationSource::~SessionConfigurationSource() = default;

void SessionConfigurationSource::fetchConfigurationFromServer()
{
    const QUrl server = LocalConfigDB(m_session.dataDirectory()).serverUrl();
    if (!server.isValid()) {
        qInfo() << "Update check: no server is stored; nothing to ask";
        m_fetching.reset();
        return;
    }
    Configuration::Context ctx;
    ctx.directory = m_session.dataDirectory();
    ctx.port = m_session.serverPortAt(server);
    ctx.server = server;
    ctx.keepAwake = &m_session.platform().keepAwake();
    ctx.timers = &m_session.timers();
    auto fetch = std::make_unique<Configuration>(ctx);
    Configuration *raw = fetch.get();
    // Both listeners die with the fetch that holds them.
    raw->addEventListener(Configuration::LOADED, [this, raw](const valueObjects::Event &) {
        // Only the fetch still held in m_fetching counts. Once moved to m_loaded, a repeated
        // LOADED from it is ignored too.
        if (m_fetching.get() != raw)
            return;
        m_loaded = std::move(m_fetching);
        Q_EMIT loadedProperties();
    });
    raw->addEventListener(Configuration::FETCH_FAILED, [server](const valueObjects::Event &) {
        qInfo().noquote() << "Update check: the settings of" << server.toString()
                          << "could not be fetched; no decision this time";
    });
    // Stored before it starts, so that an answer arriving during the call already passes the
    // listener's check.
    m_fetching = std::move(fetch);
    if (!raw->fetchConfigurationFromServer()) {
        qInfo() << "Update check: the settings fetch could not start";
        m_fetching.reset();
    }
}

QString SessionConfigurationSource::settingText(const QString &key) const
{
    if (!m_loaded || !m_loaded->props())
        return QString();
    return m_loaded->props()->text(key);
}

} // namespace components
