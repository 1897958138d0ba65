#pragma once

#include <QString>

#include <functional>
#include <vector>

// The longest the event loop went unserved, in ms, while action ran: the
// longest interval between the ticks of a 5 ms timer, the stretch after the
// last tick included (events still queued are served before it ends). What a
// user meets as a frozen window; against 200 ms, the most one may wait
// without the progress window.
double longestGapDuring(const std::function<void()> &action);

// The machine's load average over the last minute: figures taken on a
// shared machine are read with it.
double loadAverage();

// One figure over several runs. ours and baseline hold one value per run,
// the baseline's measured in the same run (empty: none measured, and no
// ratio is printed). The target is a ratio of the medians (Ratio) or the
// most ours may take in the figure's unit (Absolute). Prints
//   bench <name>: ours=.. baseline=.. ratio=.. target=.. met|MISSED spread=.. load=..
// where the spread is the lowest and highest per-run ratio (Ratio) or value
// of ours (Absolute).
struct Figure
{
    enum class Target { Ratio, Absolute };
    const char *name;
    const char *unit;
    std::vector<double> ours;
    std::vector<double> baseline;
    double target;
    Target kind = Target::Ratio;
    // A second absolute bound the median must keep too (0: none), in the unit.
    double under = 0;
};
void report(const Figure &figure);

double median(std::vector<double> values);

// A figure of this process's /proc/self/status in kB ("VmRSS", "VmHWM"); 0
// when it cannot be read.
long statusKb(const char *field);
