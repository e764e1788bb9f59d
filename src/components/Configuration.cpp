#include "Configuration.h"

#include "FacadeServerPort.h"
#include "LocalConfigDB.h"

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/ClassRegistry.h"
#include "platform/KeepAwake.h"
#include "platform/PlatformServices.h"
#include "services/EJBFacade.h"
#include "valueObjects/ValuePairVO.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace components {

namespace {
// Reads the settings file's bytes into a new map; false with *error set
// when they do not hold an array of entries.
bool readSettingsBytes(const QByteArray &bytes, std::shared_ptr<HashMap> *out, bool *empty, QString *error)
{
    amf::Value value;
    amf::DecodeError decodeError;
    if (!amf::decodeAmf3(bytes, value, &decodeError)) {
        *error = QStringLiteral("not AMF3: ") + decodeError.message();
        return false;
    }
    if (!value.isArray() || !value.arrayValue() || !value.arrayValue()->associative.isEmpty()) {
        *error = QStringLiteral("not an array of settings entries");
        return false;
    }
    auto map = HashMap::make(true);
    QString putError;
    if (!map->putAllEntries(value.arrayValue(), &putError)) {
        *error = putError;
        return false;
    }
    *empty = value.arrayValue()->dense.isEmpty();
    *out = map;
    return true;
}

// Reads the settings file into a new map; false with *error set when the
// file cannot be read or does not hold an array of entries.
bool readSettingsFile(const QString &path, std::shared_ptr<HashMap> *out, bool *empty, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return readSettingsBytes(bytes, out, empty, error);
}
} // namespace

Configuration::Context Configuration::sessionContext(platform::PlatformServices &platform)
{
    Context ctx;
    ctx.directory = platform.storage().applicationStorageDirectory();
    auto facade = std::make_shared<services::EJBFacade>();
    LocalConfigDB configDB(ctx.directory);
    configDB.clearServiceConfig(*facade);
    configDB.configureService(*facade);
    ctx.port = std::make_shared<FacadeServerPort>(facade);
    ctx.server = configDB.serverUrl();
    ctx.keepAwake = &platform.keepAwake();
    ctx.timers = &platform.timers();
    return ctx;
}

Configuration::Configuration(Context context)
    : m_props(HashMap::make(true)), m_ctx(std::move(context)), m_slot(m_ctx.timers, m_ctx.deadlineMs), m_events(this)
{
    loadConfigurationFromFileIntoProps();
}

QList<std::pair<QString, QString>> Configuration::defaults()
{
    return {
        {QStringLiteral("mobile.buttons.btnReturn"), QStringLiteral("true")},
        {QStringLiteral("mobile.buttons.btnMorePics"), QStringLiteral("true")},
        {QStringLiteral("mobile.buttons.btnNote"), QStringLiteral("true")},
        {QStringLiteral("mobile.keepalive"), QStringLiteral("false")},
        {QStringLiteral("mobile.tracking"), QStringLiteral("false")},
        {QStringLiteral("mobile.tracking.syncinterval"), QStringLiteral("30")},
        {QStringLiteral("mobile.tracking.refreshinterval"), QStringLiteral("60")},
    };
}

QString Configuration::filePath() const
{
    return QDir(m_ctx.directory).filePath(FileName);
}

void Configuration::registerEntryAlias()
{
    // The file's elements must come back as entries, not as unknown objects.
    amf::ClassRegistry::instance().registerIfAbsent(QString::fromLatin1(HashMapEntry::Alias), HashMapEntry::classInfo());
}

void Configuration::dispatch(const QString &type)
{
    valueObjects::Event e(type);
    m_events.dispatchEvent(e);
}

void Configuration::goWithDefaultConfiguration()
{
    for (const auto &[key, value] : defaults())
        m_props->put(amf::Value(key), amf::Value(value));
}

void Configuration::applyKeepAlive()
{
    if (!m_ctx.keepAwake)
        return;
    const amf::Value v = m_props->getValue(amf::Value(QStringLiteral("mobile.keepalive")));
    m_ctx.keepAwake->setKeepAwake(v.isString() && v.stringValue() == QLatin1String("true"));
}

void Configuration::loadConfigurationFromFileIntoProps()
{
    m_props->clear();
    m_loadProblem.clear();
    const QString path = filePath();
    if (!QFileInfo::exists(path)) {
        goWithDefaultConfiguration();
        return;
    }
    registerEntryAlias();
    std::shared_ptr<HashMap> loaded;
    bool empty = false;
    QString error;
    if (!readSettingsFile(path, &loaded, &empty, &error)) {
        qWarning().noquote() << "Configuration: ignoring the settings file" << path << "-" << error
                             << "- using the built-in defaults";
        m_loadProblem = error.isEmpty() ? QStringLiteral("unreadable") : error;
        goWithDefaultConfiguration();
        return;
    }
    if (empty) {
        // An empty list from the server: a new, empty map; holders of the
        // old one keep it, emptied.
        m_props = HashMap::make(true);
    } else {
        for (const amf::Value &key : loaded->getKeys())
            m_props->put(key, loaded->getValue(key));
    }
    applyKeepAlive();
    dispatch(LOADED);
}

bool Configuration::fetchConfigurationFromServer()
{
    if (!m_ctx.port) {
        qWarning() << "Configuration: no server to fetch the settings from";
        return false;
    }
    if (m_slot.busy())
        return false;
    return m_slot.send(
        *m_ctx.port, QStringLiteral("getConfigurationForMobileDevice"), {},
        [this](const amf::Value &answer) { processConfiguration(answer); },
        [this](const CallFault &f) { fetchFailed(f.toString()); });
}

void Configuration::fetchFailed(const QString &why)
{
    qWarning().noquote() << "Configuration: the settings could not be fetched:" << why
                         << "- the settings in force stay";
    dispatch(FETCH_FAILED);
}

void Configuration::processConfiguration(const amf::Value &answer)
{
    if (!m_ctx.server.isEmpty()) {
        const QUrl stored = LocalConfigDB(m_ctx.directory).serverUrl();
        if (stored != m_ctx.server)
            return fetchFailed(QStringLiteral("the answer came from %1, which is no longer the stored server")
                                   .arg(m_ctx.server.toString()));
    }
    // Check the whole answer before anything in force is touched.
    std::shared_ptr<amf::ArrayCollection> pairs = answer.objectAs<amf::ArrayCollection>();
    if (!pairs && answer.isArray() && answer.arrayValue())
        pairs = amf::ArrayCollection::make(answer.arrayValue());
    if (!pairs)
        return fetchFailed(QStringLiteral("the answer is not a list of settings"));
    auto fresh = HashMap::make(true);
    for (const amf::Value &item : pairs->source()->dense) {
        auto pair = item.objectAs<valueObjects::ValuePairVO>();
        if (!pair)
            return fetchFailed(QStringLiteral("the answer holds an element that is not a settings pair"));
        if (!pair->label().isString())
            return fetchFailed(QStringLiteral("the answer holds a settings pair without a text key"));
        fresh->put(pair->label(), pair->data());
    }
    m_propsCollection = pairs;

    m_props->clear();
    for (const amf::Value &key : fresh->getKeys())
        m_props->put(key, fresh->getValue(key));
    QString error;
    m_saveError.clear();
    if (saveConfigurationToFile(&error)) {
        loadConfigurationFromFileIntoProps();
        if (m_loadProblem.isEmpty())
            return;
        // Written, but it cannot be read back: the fetch still ends, with
        // the server's settings in force for this run and the reason why
        // the next start would not have them.
        m_props->clear();
        for (const amf::Value &key : fresh->getKeys())
            m_props->put(key, fresh->getValue(key));
        error = QStringLiteral("the settings file was written but cannot be read back: ") + m_loadProblem;
    }
    // The server's settings hold for this run even though the cache could
    // not be written; the file keeps what it had.
    m_saveError = error.isEmpty() ? QStringLiteral("the settings file could not be written") : error;
    qWarning().noquote() << "Configuration: the settings file could not be written:" << m_saveError;
    applyKeepAlive();
    dispatch(LOADED);
}

bool Configuration::saveConfigurationToFile(QString *error)
{
    registerEntryAlias();
    if (!QDir().mkpath(m_ctx.directory)) {
        *error = QStringLiteral("cannot create ") + m_ctx.directory;
        return false;
    }
    const QByteArray bytes = amf::encodeAmf3(amf::Value(m_props->getEntries()));
    // Settings the reader refuses (thousands of short names sharing one text
    // decode to more than their few bytes may) would put the built-in
    // defaults in force at the next load: the file keeps what it had.
    {
        std::shared_ptr<HashMap> back;
        bool empty = false;
        QString readError;
        if (!readSettingsBytes(bytes, &back, &empty, &readError)) {
            *error = QStringLiteral("they would not read back from the settings file: ") + readError;
            return false;
        }
    }
    QSaveFile file(filePath());
    // Owner-only like the databases beside it; set on the new copy before it
    // replaces the old file.
    // The buffer is flushed before commit(): on Qt 6.4 a flush that fails
    // inside commit() (a full disk) goes unreported, and the empty new copy
    // replaces the good file. Given up here, the new copy is discarded and
    // the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace components
