/*
 * Helpers that every benchmark shares: timing the longest stall of the event loop while an action
 * runs, reading the load average and fields of /proc/self/status, taking medians, and printing one
 * verdict line per figure. report takes the medians of a Figure's runs, judges them against the
 * ratio or absolute target and the optional second bound, and ends the line with the current load
 * average. longestGapDuring can only see ticks of its timer while something runs the event loop,
 * so an action that never yields shows as one gap as long as the whole action.
 */
#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// Read straight from CLOCK_MONOTONIC as one nanosecond count, seconds times 1e9 plus nanoseconds,
// so that the printed times line up with that clock.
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
    // last starts at the call, so the stretch before the first tick counts as a gap too.
    qint64 last = monotonicNs(), longest = 0, longestFrom = last;
    QTimer tick;
    // Each call measures the time since the previous one; ticks are only delivered while the event
    // loop runs, so a blocked loop shows up as one long interval.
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
    // Serves ticks and events still queued, then the final call closes the stretch from the last
    // tick to the end.
    QCoreApplication::processEvents();
    seen();
    if (trace)
        std::fprintf(stderr, "# longest gap: %.6f-%.6f s on the monotonic clock\n",
                     double(longestFrom) / 1e9, double(longestFrom + longest) / 1e9);
    // Nanoseconds to milliseconds.
    return double(longest) / 1e6;
}

double loadAverage()
{
    // -1 stands for no figure, both when the file cannot be opened and when its first number
    // cannot be parsed.
    double load = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// Taken by value so sorting leaves the caller's vector alone; for an even count the upper middle
// is taken, e.g. {1, 2, 3, 4} gives index 2, i.e. 3. Empty gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const Figure &f)
{
    const double ours = median(f.ours);
    const bool hasBase = !f.baseline.empty();
    const double base = hasBase ? median(f.baseline) : 0;
    // The ratio stays 0 without a baseline or with a zero baseline median, which also keeps the
    // division from running on 0.
    const double ratio = hasBase && base > 0 ? ours / base : 0;
    // Without a baseline a ratio target cannot be judged: only its bound.
    bool met;
    bool judged = true;
    if (f.kind == Figure::Target::Ratio) {
        met = hasBase && base > 0 && ratio <= f.target;
        judged = hasBase && base > 0;
    } else {
        met = ours <= f.target;
    }
    // With an unjudged ratio the second bound alone decides: a Ratio figure with no baseline,
    // under 200 and ours 150 is met, and the line reads "unknown". Otherwise both must hold.
    if (f.under > 0) {
        if (!judged && ours <= f.under)
            met = true;
        else
            met = met && ours <= f.under;
    }
    // Spread: each run's ratio where a ratio is the target, else ours' values.
    std::vector<double> spread;
    // Pairs ours[i] with baseline[i] up to the shorter vector and skips runs whose baseline is 0.
    if (f.kind == Figure::Target::Ratio && hasBase) {
        for (size_t i = 0; i < f.ours.size() && i < f.baseline.size(); ++i)
            if (f.baseline[i] > 0)
                spread.push_back(f.ours[i] / f.baseline[i]);
    } else {
        spread = f.ours;
    }
    std::sort(spread.begin(), spread.end());

    QString line = QStringLiteral("bench %1: ours=%2%3").arg(QLatin1String(f.name)).arg(ours, 0, 'f', 3).arg(QLatin1String(f.unit));
    if (hasBase)
        line += QStringLiteral(" baseline=%1%2 ratio=%3")
                    .arg(base, 0, 'f', 3)
                    .arg(QLatin1String(f.unit))
                    .arg(ratio, 0, 'f', 2);
    else
        line += QStringLiteral(" baseline=none ratio=none");
    if (f.kind == Figure::Target::Ratio)
        line += QStringLiteral(" target=%1").arg(f.target);
    else
        line += QStringLiteral(" target=%1%2").arg(f.target).arg(QLatin1String(f.unit));
    if (f.under > 0)
        line += QStringLiteral(" and under %1%2").arg(f.under).arg(QLatin1String(f.unit));
    if (!judged && met)
        line += QStringLiteral(" unknown"); // the bound kept, the ratio not measured
    else
        line += met ? QStringLiteral(" met") : QStringLiteral(" MISSED");
    // Ratios are printed with two decimals and no unit, plain values with one decimal and the
    // unit.
    if (!spread.empty())
        line += QStringLiteral(" spread=%1-%2%3 over %4 runs")
                    .arg(spread.front(), 0, 'f', f.kind == Figure::Target::Ratio && hasBase ? 2 : 1)
                    .arg(spread.back(), 0, 'f', f.kind == Figure::Target::Ratio && hasBase ? 2 : 1)
                    .arg(f.kind == Figure::Target::Ratio && hasBase ? QString() : QLatin1String(f.unit))
                    .arg(spread.size());
    line += QStringLiteral(" load=%1").arg(loadAverage(), 0, 'f', 1);
    std::printf("%s\n", qPrintable(line));
    // Flushed so that each line appears at once when stdout is a pipe or a file.
    std::fflush(stdout);
}

long statusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // Matches only the field name followed directly by a colon, so a name that is a prefix of
        // a longer one does not match it; atol skips the spaces and stops at " kB". A field that
        // is not found gives 0.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::atol(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    return kb;
}
