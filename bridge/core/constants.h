#pragma once
// The engine's fixed tunables. They are constants on purpose: cadences, waits and ports are not
// settings. Durations are in seconds.

#include <array>
#include <cstddef>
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

// The engine's pauses and limits (the Timing record's defaults).
inline constexpr double FILL_CHECK_EVERY = 0.5;    // step of the fill wait
inline constexpr double AFTER_FILL_PAUSE = 1.0;    // before OPEN answers a fill: its commission
inline constexpr double EXITS_CANCEL_PAUSE = 0.8;  // PLACE_EXITS: after cancelling the old exits
inline constexpr double EXITS_CHECK_PAUSE = 1.5;   // PLACE_EXITS: before checking the new ones
inline constexpr double CLOSE_REPORT_DELAY = 1.5;  // an exit's execution to its close report
// The longest a fill or close report waits for the commissions of its executions and for the
// rest of a partly filled order; after it, the report goes with what is in.
inline constexpr double REPORT_COMPLETE_LIMIT = 30.0;
inline constexpr double REPORT_COMPLETE_STEP = 0.25;
// After a change of positions, executions or order states, the moment the gateway's own
// follow-ups (an OCA cancel, the position message) get to arrive before exits are fitted.
inline constexpr double RECONCILE_SETTLE = 0.2;
// How long an execution the order's status already counts may be awaited before exits are
// fitted to the position anyway (a fill of an earlier day is never listed).
inline constexpr double RECONCILE_STALE_LIMIT = 3.0;
// CLOSE and FLATTEN_ALL: the longest wait for cancelled entries to end before sizing the close.
inline constexpr double CANCEL_CONFIRM_LIMIT = 5.0;
inline constexpr double STALE_BARS_AGE = 300.0;     // a stream still while its line ticks
inline constexpr double NEW_STOCK_LINE_WAIT = 1.5;  // first quotes of a chain's new stock line
inline constexpr double QUOTE_WAIT_STEP = 0.5;      // chains: step of the quote wait
inline constexpr double QUOTE_WAIT_LIMIT = 8.0;     // chains: the longest quote wait
inline constexpr double IV_HISTORY_LIMIT = 60.0;    // the implied-volatility history request
inline constexpr double CALENDAR_LIMIT = 30.0;      // the earnings calendar request
// A refused Wall Street Horizon calendar (no subscription) is asked again after this long.
inline constexpr double WSH_RETRY_EVERY = 86400.0 * 7;
inline constexpr double APP_STOP_WAIT = 5.0;  // the window's stop waits for the engine

// The watch list's caps: symbols beyond them are left out with one WARNING naming them. IB's
// own limits keep far fewer subscribed (feeds/subscriptions.h); an OCC option symbol is 21.
inline constexpr std::size_t MAX_WATCH_SYMBOLS = 500;
inline constexpr std::size_t MAX_WATCH_UNDERLYINGS = 50;
inline constexpr std::size_t MAX_WATCH_SYMBOL_CHARS = 32;
// Contract look-ups one watch step sends at most; a longer list is worked through over the
// steps that follow, WATCH_SLICE_EVERY apart, so no step holds the loop for long.
inline constexpr std::size_t WATCH_LOOKUPS_PER_PASS = 50;
inline constexpr double WATCH_SLICE_EVERY = 5.0;

// Tried in this order when the configuration names no port: IB Gateway paper, IB Gateway live,
// TWS paper, TWS live.
inline constexpr std::array<int, 4> GATEWAY_PORTS{4002, 4001, 7497, 7496};
// Between connection rounds while the gateway waits at its login screen: a login takes the
// trader a while, and each silent round costs the whole connect time-out.
inline constexpr double LOGIN_RETRY_EVERY = 30.0;

}  // namespace orvane
