#pragma once
// Reading a list row's values for its texts and icon: rows are plain
// objects (job list items with their `workdoc`), read by member name.

#include "amf/Value.h"

#include <QString>

namespace views {

// The member of an object; undefined for anything else.
amf::Value memberOf(const amf::Value &v, const QString &name);
// The member of a job list item's job (`workdoc`).
amf::Value jobMember(const amf::Value &row, const QString &name);
// A text or number as the row shows it; `missing` for anything else.
QString rowText(const amf::Value &v, const QString &missing = {});
// The delivery image for document type 1, the collection image otherwise.
QString jobTypeIcon(const amf::Value &row);

} // namespace views
