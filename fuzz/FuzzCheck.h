#pragma once
// Shared checks of the fuzz targets: a failed decode must say what and
// where; a successful one must survive encode -> decode unchanged.

#include "amf/DecodeError.h"
#include "amf/Messages.h"
#include "amf/ValueCompare.h"

#include <cstdio>
#include <cstdlib>

inline void fuzzInit()
{
    static const bool done = [] {
        amf::registerMessagingAliases();
        return true;
    }();
    (void)done;
}

[[noreturn]] inline void fuzzFail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qPrintable(detail));
    std::abort();
}

inline void checkError(const amf::DecodeError &err, size_t size)
{
    if (err.what.isEmpty() || err.offset < 0 || size_t(err.offset) > size)
        fuzzFail("decode error without what and where", err.message());
}

inline void checkSame(const amf::Value &a, const amf::Value &b)
{
    QString where;
    if (!amf::deepEquals(a, b, &where))
        fuzzFail("round trip changed the value:", where);
}
