#pragma once
// Every duration the engine waits for or compares against, gathered in one record so that tests
// can shorten them. Production code only ever uses the defaults, which are the named constants;
// no setting, flag or environment variable reaches this record.

#include <chrono>
#include <functional>

#include "bridge/core/constants.h"
#include "tws/client/client.h"

namespace orvane {

using Seconds = std::chrono::duration<double>;

// Seconds since the Unix epoch, from the system clock.
inline double system_epoch_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Timing {
    // Main-loop cadences.
    Seconds poll_every{POLL_EVERY};
    Seconds heartbeat_every{HEARTBEAT_EVERY};
    Seconds watch_every{WATCH_EVERY};
    Seconds bars_every{BARS_EVERY};

    // Service client: one request never holds the engine longer than this.
    Seconds http_timeout{HTTP_TIMEOUT_SEC};

    // Gateway connection attempt, per port.
    Seconds connect_timeout{6.0};
    // The broker connection's own limits: request time-out and the gateway's pacing rules.
    tws::ClientTiming broker;

    // OPEN and CLOSE: the fill wait, its step, and the pause after a fill before answering.
    Seconds fill_wait{FILL_WAIT_SEC};
    Seconds fill_check_every{0.5};
    Seconds after_fill_pause{1.0};

    // PLACE_EXITS: pause after cancelling old exits, and the check for rejected new ones.
    Seconds exits_cancel_pause{0.8};
    Seconds exits_check_pause{1.5};

    // Close reports go out this long after the execution, so its commission can arrive first.
    Seconds close_report_delay{1.5};

    // A bar stream counts as stale once its newest bar and its line disagree for this long.
    Seconds stale_bars_age{300.0};

    // Option chains: first quotes of a new stock line, then the quote/Greeks wait.
    Seconds new_stock_line_wait{1.5};
    Seconds quote_wait_step{0.5};
    Seconds quote_wait_limit{8.0};
    Seconds chain_every{CHAIN_EVERY};

    // Volatility and earnings context.
    Seconds context_every{CONTEXT_EVERY};
    Seconds iv_history_limit{60.0};
    Seconds calendar_limit{30.0};

    // Desktop app: how long a stop waits for the engine's thread.
    Seconds stop_wait{5.0};

    // Wall clock in seconds since the Unix epoch; empty means the system clock. Tests put a
    // hand-driven clock here to walk the main loop through time.
    std::function<double()> clock;

    double now() const { return clock ? clock() : system_epoch_seconds(); }
};

// The form an asio timer takes.
inline std::chrono::steady_clock::duration to_steady(Seconds s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(s);
}

}  // namespace orvane
