#pragma once
// The bytes the process holds on its heap now, for tests that bound what a
// piece of work keeps. Under AddressSanitizer its allocator answers;
// otherwise the C library's.

#include "support/MemoryCap.h"

#include <QtGlobal>

#ifdef WF_TEST_UNDER_ASAN
#include <cstddef>
extern "C" size_t __sanitizer_get_current_allocated_bytes();
inline qint64 heldHeapBytes()
{
    return qint64(__sanitizer_get_current_allocated_bytes());
}
#else
#include <malloc.h>
inline qint64 heldHeapBytes()
{
    return qint64(mallinfo2().uordblks);
}
#endif
