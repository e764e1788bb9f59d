#pragma once
// What went wrong while reading outside bytes, and where.

#include <QString>

namespace amf {

struct DecodeError {
    QString what;          // e.g. "string length 70000 exceeds the 12 bytes left"
    qsizetype offset = -1; // byte offset from the start of the input

    bool isSet() const { return offset >= 0 || !what.isEmpty(); }
    // "<what> at byte <offset>": the one-line form tools and faults show.
    QString message() const
    {
        return offset >= 0 ? QStringLiteral("%1 at byte %2").arg(what).arg(offset) : what;
    }
};

// Composite values may nest this deep (arrays, objects, externalised bodies);
// anything deeper is refused rather than risking the stack.
constexpr int MaxNestingDepth = 128;

} // namespace amf
