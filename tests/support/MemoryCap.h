#pragma once
// Runs a child process under a memory and CPU-time cap, so a test can feed it
// inputs that would make a careless decoder swallow the machine: the child
// dies instead of the run. A plain build caps the address space; a build
// under AddressSanitizer (which reserves terabytes of address space up
// front) caps the resident size through the sanitizer's own limit.

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define WF_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WF_TEST_UNDER_ASAN 1
#endif
#endif

inline void capChild(QProcess &p, int megabytes, int cpuSeconds)
{
#ifdef WF_TEST_UNDER_ASAN
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!options.isEmpty())
        options += QLatin1Char(':');
    // The sanitizer holds freed memory back (up to 256 MB by default) to
    // catch a use after free: how much of it is resident at a moment
    // depends on the timing, not on what the child keeps. A small quarantine
    // keeps the cap a measure of the child's own memory.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               options + QStringLiteral("hard_rss_limit_mb=%1:quarantine_size_mb=16").arg(megabytes));
    p.setProcessEnvironment(env);
    const rlim_t bytes = 0;
#else
    const rlim_t bytes = rlim_t(megabytes) << 20;
#endif
    p.setChildProcessModifier([bytes, cpuSeconds] {
        if (bytes) {
            const rlimit as{bytes, bytes};
            setrlimit(RLIMIT_AS, &as);
        }
        const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
        setrlimit(RLIMIT_CPU, &cpu);
    });
}
