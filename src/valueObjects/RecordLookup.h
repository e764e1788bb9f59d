#pragma once
// Which record class of this program a wire alias names, whether or not
// anybody registered the alias yet. The wire bridge uses it to give a nested
// object that arrived untyped (its alias unregistered when it was decoded)
// the record class it is meant to have. Looking up registers nothing.

#include <QString>

namespace valueObjects {

struct RecordDescriptor;

// The record of the generated catalog whose alias is `alias`, or nullptr.
const RecordDescriptor *catalogRecordForAlias(const QString &alias);

} // namespace valueObjects
