#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
qint64 monotonicNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

double longestGapDuring(const std::function<void()> &action)
{
    // For profiling: VARNOK_BENCH_GAP_TRACE prints where the longest gap lay
    // on the monotonic clock, to pick its samples out of
    // `perf record -k CLOCK_MONOTONIC`.
    static const bool trace = qEnvironmentVariableIsSet("VARNOK_BENCH_GAP_TRACE");
    qint64 last = monotonicNs(), longest = 0, longestFrom = last;
    QTimer tick;
    auto seen = [&] {
        const qint64 now = monotonicNs();
        if (now - last > longest) {
            longest = now - last;
            longestFrom = last;
        }
        last = now;
    };
    QObject::connect(&tick, &QTimer::timeout, seen);
    tick.start(5);
    action();
    QCoreApplication::processEvents();
    seen();
    if (trace)
        std::fprintf(stderr, "# longest gap: %.6f-%.6f s on the monotonic clock\n",
                     double(longestFrom) / 1e9, double(longestFrom + longest) / 1e9);
    return double(longest) / 1e6;
}
