#pragma once
// Which record class of this program a wire alias names, whether or not
// anybody registered the alias yet. The wire bridge uses it to give a nested
// object that arrived untyped (its alias unregistered when it was decoded)
// the record class it is meant to have. Looking up registers nothing.

#include <QString>

namespace amf {
class ClassRegistry;
}

namespace valueObjects {

struct RecordDescriptor;

// The record of the generated catalog whose alias is `alias`, or nullptr.
const RecordDescriptor *catalogRecordForAlias(const QString &alias);

// Lets the readers of `registry` create every record of the catalog, also
// before its alias is registered: the server's entity graphs are cyclic and
// arrive nested in answers, and a cycle can only be read into records
// (their cycles are collected), never into generic objects. Creating the
// first record of a class registers its alias, as its first use does
// anywhere; the lookup itself registers nothing. With `aliasPrefix`, only
// the records whose alias starts with it.
void readCatalogRecordsTyped(amf::ClassRegistry &registry, const QString &aliasPrefix = QString());

// Whether member `name` of objects under `alias` holds a password that must
// never be printed, dumped or logged.
bool isSecretMember(const QString &alias, const QString &name);

} // namespace valueObjects
