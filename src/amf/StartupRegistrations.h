#pragma once
// What the application registers before its application object exists: the
// 16 class aliases under which messages, collections and the settings-file
// entries cross the wire, and, kept as plain data for the shell, the effect
// triggers and the inheriting style names.
//
// HashMap and HashMapEntry live above this library, so the caller passes
// their class infos in.

#include "ClassRegistry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace amf {

struct AliasRow {
    QString alias;
    ClassInfo cls;
};

// The 16 rows in registration order.
QList<AliasRow> startupAliasRows(const ClassInfo &hashMap, const ClassInfo &hashMapEntry);

// Registers each row independently: when the alias is unknown or held by a
// different class, the row's class takes it; when it already names the row's
// class, nothing happens. Answers the aliases it registered, in order.
QStringList registerStartupAliases(const ClassInfo &hashMap, const ClassInfo &hashMapEntry,
                                   ClassRegistry &registry = ClassRegistry::instance());

// The 13 effect triggers (effect style name, triggering event), in order.
const QList<std::pair<QString, QString>> &effectTriggers();

// The 83 style names children inherit from their parents, in order.
const QStringList &inheritingStyles();

} // namespace amf
