#pragma once
// The engine's fixed tunables. They are constants on purpose: cadences, waits and ports are not
// settings. Durations are in seconds.

#include <array>
#include <string_view>

#include "orvane/version.h"

namespace orvane {

inline constexpr std::string_view VERSION = ORVANE_VERSION;

inline constexpr double POLL_EVERY = 2.0;         // pause at the end of every main-loop pass
inline constexpr double HEARTBEAT_EVERY = 15.0;   // heartbeat cadence
inline constexpr double WATCH_EVERY = 60.0;       // watch-list fetch cadence
inline constexpr double BARS_EVERY = 20.0;        // bar upload cadence
inline constexpr double FILL_WAIT_SEC = 20.0;     // how long OPEN and CLOSE wait for their order
inline constexpr double CHAIN_EVERY = 60.0;       // least age of a chain before it is rebuilt
inline constexpr double CONTEXT_EVERY = 21600.0;  // least age of a volatility/earnings context
inline constexpr double HTTP_TIMEOUT_SEC = 15.0;  // the most any one service call may take

// Tried in this order when the configuration names no port: IB Gateway paper, IB Gateway live,
// TWS paper, TWS live.
inline constexpr std::array<int, 4> GATEWAY_PORTS{4002, 4001, 7497, 7496};

}  // namespace orvane
