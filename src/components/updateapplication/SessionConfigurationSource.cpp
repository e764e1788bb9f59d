#include "SessionConfigurationSource.h"

#include "components/Configuration.h"
#include "components/Session.h"

#include <QDebug>

namespace components {

SessionConfigurationSource::SessionConfigurationSource(Session &session, QObject *parent)
    : ConfigurationSource(parent), m_session(session)
{
}

SessionConfigurationSource::~SessionConfigurationSource()
{
    detach();
}

void SessionConfigurationSource::detach()
{
    if (!m_listening)
        return;
    m_listening->removeEventListener(Configuration::LOADED, m_loaded);
    m_listening->removeEventListener(Configuration::FETCH_FAILED, m_failed);
    m_listening = nullptr;
}

void SessionConfigurationSource::fetchConfigurationFromServer()
{
    detach();
    Configuration &configuration = m_session.configuration();
    m_listening = &configuration;
    m_loaded = configuration.addEventListener(Configuration::LOADED, [this](const valueObjects::Event &) {
        detach();
        Q_EMIT loadedProperties();
    });
    // The settings in force still answer the check when the fetch fails.
    m_failed = configuration.addEventListener(Configuration::FETCH_FAILED, [this](const valueObjects::Event &) {
        qInfo() << "Update check: the server's settings could not be fetched; using the settings in force";
        detach();
        Q_EMIT loadedProperties();
    });
    if (!configuration.fetchConfigurationFromServer()) {
        detach();
        Q_EMIT loadedProperties();
    }
}

QString SessionConfigurationSource::settingText(const QString &key) const
{
    return m_session.setting(key);
}

} // namespace components
