#pragma once
// Wall-clock instants the state stamps on what it records (tick times, trade log entries).

#include <chrono>
#include <cmath>
#include <limits>

namespace tws {

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Seconds since the Unix epoch as a floating-point number, the engine's time unit.
inline double to_epoch_seconds(WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace tws
