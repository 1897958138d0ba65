#pragma once

#include <functional>

// The longest the event loop went unserved, in ms, while action ran: the
// longest interval between the ticks of a 5 ms timer, the stretch after the
// last tick included (events still queued are served before it ends). What a
// user meets as a frozen window; against 200 ms, the most one may wait
// without the progress window.
double longestGapDuring(const std::function<void()> &action);
