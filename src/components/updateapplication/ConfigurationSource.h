#pragma once
// What the update check needs of the server-provided settings: a fetch from
// the server, announced by loadedProperties() when it has loaded, and the
// settings' values by key. The settings component implements it; tests give
// a fake.

#include <QObject>
#include <QString>

namespace components {

class ConfigurationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void fetchConfigurationFromServer() = 0;
    // The setting as text; a null string when the key is absent.
    virtual QString settingText(const QString &key) const = 0;

Q_SIGNALS:
    // "Configuration.LoadedProperties": the settings have been (re)loaded.
    void loadedProperties();
};

} // namespace components
