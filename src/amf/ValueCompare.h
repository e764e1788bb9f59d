#pragma once
// Structural comparison of two value graphs, for round-trip checks (tests,
// fuzzing, tools): same kinds, same content, objects by alias and members in
// order, NaN equal to NaN. Externalizable objects compare by their encoded
// bodies, since their state is private to them.

#include "Value.h"

namespace amf {

// AMF0 has a single number kind, so a value that went through an AMF0
// envelope may come back as a double where it was an integer: Merged
// compares integers and doubles by their numeric value.
enum class NumberKinds { Distinct, Merged };

// True when a and b have the same structure and content. On a difference,
// *where (if given) names the path to it, e.g. "[2].body.operation".
bool deepEquals(const Value &a, const Value &b, QString *where = nullptr, NumberKinds kinds = NumberKinds::Distinct);

} // namespace amf
