#pragma once
// The update check's view of the server-provided settings in the app: every
// fetch asks the server stored at that moment, through a Configuration of
// this source's own, so a server proven on the settings screen is the one
// asked, and no settings object of the run's is ever reached from here.
// Only a load from the server is announced; a fetch that fails or cannot
// start ends the check silently (the settings file keeps what it had).

#include "ConfigurationSource.h"

#include <memory>

namespace components {

class Configuration;
class Session;

class SessionConfigurationSource : public ConfigurationSource {
    Q_OBJECT
public:
    // `session` must outlive the source: the session's screens and its own
    // update check own their sources.
    explicit SessionConfigurationSource(Session &session, QObject *parent = nullptr);
    ~SessionConfigurationSource() override;

    void fetchConfigurationFromServer() override;
    // The settings of the latest fetch that loaded; null before one has.
    QString settingText(const QString &key) const override;

private:
    Session &m_session;
    // The fetch still out, then the settings it loaded. A new fetch
    // replaces it, dropping an answer that has not come yet.
    std::unique_ptr<Configuration> m_fetching;
    std::unique_ptr<Configuration> m_loaded;
};

} // namespace components
