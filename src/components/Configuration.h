#pragma once
// The key/value settings the back office keeps for mobile devices (keys
// "mobile.*"), cached in "wrenfold.properties" in the app's private data
// directory and backed by a few built-in defaults.
//
// The file holds one AMF3 array of "components.hashmap.HashMapEntry" objects
// and is replaced atomically on every save. A file that cannot be read or is
// not such an array counts as no file: the defaults, with a trace line.
// A server answer is checked before it replaces anything; a failed or
// malformed fetch leaves the settings in force and is announced with
// "Configuration.FetchFailed", so a waiting listener is never left hanging.

#include "CallSlot.h"
#include "ServerPort.h"
#include "amf/ArrayCollection.h"
#include "components/hashmap/HashMap.h"
#include "valueObjects/EventDispatcher.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace platform {
class KeepAwake;
class PlatformServices;
class TimerSource;
}

namespace components {

class Configuration {
public:
    static inline const QString LOADED = QStringLiteral("Configuration.LoadedProperties");
    static inline const QString FETCH_FAILED = QStringLiteral("Configuration.FetchFailed");
    static inline const QString FileName = QStringLiteral("wrenfold.properties");

    struct Context {
        QString directory;                          // the app's private data directory
        std::shared_ptr<ServerPort> port;           // this instance's own facade
        platform::KeepAwake *keepAwake = nullptr;   // the system idle mode
        platform::TimerSource *timers = nullptr;    // deadlines of fetches
        int deadlineMs = CallSlot::DefaultDeadlineMs;
        // The server `port` talks to. When set, an answer is taken only while
        // it is still the stored server: settings fetched from a server the
        // device has since left never reach the file.
        QUrl server;
    };

    // What an instance in the application uses: a facade of its own pointed
    // at the stored server, the private data directory, keep-awake, timers.
    static Context sessionContext(platform::PlatformServices &platform);

    // Loads the settings file (or the defaults) at once; the load's event goes
    // out before anyone can listen.
    explicit Configuration(Context context);
    Configuration(const Configuration &) = delete;
    Configuration &operator=(const Configuration &) = delete;

    const std::shared_ptr<HashMap> &props() const { return m_props; }
    void setProps(std::shared_ptr<HashMap> props) { m_props = std::move(props); }

    // Asks the server for this device's settings and returns at once. False,
    // asking nothing, while a fetch is already out or there is no server.
    bool fetchConfigurationFromServer();
    // Replaces the map's content with the settings file, or the defaults when
    // there is none or it is unusable; a file that was read applies
    // "mobile.keepalive" and announces LOADED.
    void loadConfigurationFromFileIntoProps();

    QString filePath() const;
    // Why the settings of the latest fetch are in force but not in the file
    // (it kept what it had); empty when they were saved or none were fetched.
    QString saveError() const { return m_saveError; }
    // Why the settings file could not be used at the latest load (damaged,
    // empty, not a file): the built-in defaults are in force. Empty when it
    // was read, or there is none.
    QString loadProblem() const { return m_loadProblem; }

    // The built-in defaults, in the order they are put.
    static QList<std::pair<QString, QString>> defaults();

    valueObjects::EventDispatcher::ListenerId addEventListener(const QString &type,
                                                               valueObjects::EventDispatcher::Listener l)
    {
        return m_events.addEventListener(type, std::move(l));
    }
    void removeEventListener(const QString &type, valueObjects::EventDispatcher::ListenerId id)
    {
        m_events.removeEventListener(type, id);
    }

private:
    static void registerEntryAlias();
    void processConfiguration(const amf::Value &answer);
    void fetchFailed(const QString &why);
    void goWithDefaultConfiguration();
    bool saveConfigurationToFile(QString *error);
    void applyKeepAlive();
    void dispatch(const QString &type);

    std::shared_ptr<HashMap> m_props;
    std::shared_ptr<amf::ArrayCollection> m_propsCollection;
    Context m_ctx;
    CallSlot m_slot;
    valueObjects::EventDispatcher m_events;
    QString m_saveError;
    QString m_loadProblem;
};

} // namespace components
