#pragma once
// The update check's view of the run's server-provided settings: a fetch
// goes to the session's current Configuration, and its load (or its failure,
// so a check is never left waiting) is passed on as loadedProperties().

#include "ConfigurationSource.h"

#include "valueObjects/EventDispatcher.h"

namespace components {

class Session;
class Configuration;

class SessionConfigurationSource : public ConfigurationSource {
    Q_OBJECT
public:
    explicit SessionConfigurationSource(Session &session, QObject *parent = nullptr);
    ~SessionConfigurationSource() override;

    void fetchConfigurationFromServer() override;
    QString settingText(const QString &key) const override;

private:
    void detach();

    Session &m_session;
    Configuration *m_listening = nullptr;
    valueObjects::EventDispatcher::ListenerId m_loaded = 0;
    valueObjects::EventDispatcher::ListenerId m_failed = 0;
};

} // namespace components
