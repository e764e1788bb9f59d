#pragma once
// The class-alias registry of the AMF serialiser: which class a wire alias
// is created as. One registry for the whole run; it only grows.

#include "Value.h"

#include <QHash>
#include <functional>
#include <optional>

namespace amf {

struct ClassInfo {
    // Stable name of the C++ class ("valueObjects.HmheadVO"); two infos with
    // the same name are the same class.
    QString className;
    std::function<ObjectPtr()> create;

    bool operator==(const ClassInfo &o) const { return className == o.className; }
};

class ClassRegistry {
public:
    static ClassRegistry &instance();

    // Binds alias to cls, replacing whatever class held it before.
    void registerClassAlias(const QString &alias, const ClassInfo &cls);
    // Binds alias to cls only when nobody holds it yet; true if it registered.
    bool registerIfAbsent(const QString &alias, const ClassInfo &cls);

    // The class registered under alias; nullopt, with *error set, for an alias
    // nobody registered (the lookup "fails").
    std::optional<ClassInfo> getClassByAlias(const QString &alias, QString *error = nullptr) const;
    bool contains(const QString &alias) const { return m_classes.contains(alias); }

    // A new instance of the class registered under alias, or nullptr.
    ObjectPtr create(const QString &alias) const;

    // What a reader creates for an alias nobody registered: another layer
    // may know classes that register themselves only when first used, and
    // whose objects must still arrive typed (objects of a cyclic graph can
    // only be read as classes whose cycles are collected). Answers the
    // creator, or an empty function for an alias it does not know. Consulted by readers
    // only: lookups and registrations never see it.
    using UnregisteredLookup = std::function<std::function<ObjectPtr()>(const QString &alias)>;
    void setUnregisteredLookup(UnregisteredLookup lookup) { m_unregistered = std::move(lookup); }
    bool hasUnregisteredLookup() const { return bool(m_unregistered); }
    // How a reader creates an object of alias: the registered class, else
    // the unregistered lookup's answer; empty when neither knows it.
    std::function<ObjectPtr()> creatorForReading(const QString &alias) const;

    // Tests only: forget every registration.
    void clearForTests() { m_classes.clear(); }

private:
    QHash<QString, ClassInfo> m_classes;
    UnregisteredLookup m_unregistered;
};

} // namespace amf
