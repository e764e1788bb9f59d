#pragma once
// What each benchmark program's main does around its registrations: its own
// whole-number flags ("--jobs=N") are taken out of the arguments, and the
// rest go to Google Benchmark.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace bench {

// Takes every argument that starts with one of the prefixes (such as
// "--jobs=") out of argv, reading the number after it into its int.
inline void takeIntFlags(int &argc, char **argv, std::initializer_list<std::pair<const char *, int *>> flags)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const auto &[prefix, value] : flags) {
            const size_t length = std::strlen(prefix);
            if (std::strncmp(argv[i], prefix, length) == 0) {
                *value = std::atoi(argv[i] + length);
                taken = true;
                break;
            }
        }
        if (!taken)
            argv[kept++] = argv[i];
    }
    argc = kept;
}

// Runs what is registered; 1 when an argument is neither ours nor Google
// Benchmark's.
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
