#pragma once
// Structural comparison of two value graphs, for round-trip checks (tests,
// fuzzing, tools): same kinds, same content, objects by alias and members in
// order, NaN equal to NaN. Externalizable objects compare by their encoded
// bodies, since their state is private to them.

#include "Value.h"

namespace amf {

// True when a and b have the same structure and content. On a difference,
// *where (if given) names the path to it, e.g. "[2].body.operation".
bool deepEquals(const Value &a, const Value &b, QString *where = nullptr);

} // namespace amf
