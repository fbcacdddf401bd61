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
    Seconds connect_timeout{tws::CONNECT_TIMEOUT};
    // Connection rounds while the gateway waits for its login.
    Seconds login_retry_every{LOGIN_RETRY_EVERY};
    // The broker connection's own limits: request time-out and the gateway's pacing rules.
    tws::ClientTiming broker;

    // OPEN and CLOSE: the fill wait, its step, and the pause after a fill before answering.
    Seconds fill_wait{FILL_WAIT_SEC};
    Seconds fill_check_every{FILL_CHECK_EVERY};
    Seconds after_fill_pause{AFTER_FILL_PAUSE};

    // PLACE_EXITS: pause after cancelling old exits, and the check for rejected new ones.
    Seconds exits_cancel_pause{EXITS_CANCEL_PAUSE};
    Seconds exits_check_pause{EXITS_CHECK_PAUSE};

    // Close reports go out this long after the execution, so its commission can arrive first.
    Seconds close_report_delay{CLOSE_REPORT_DELAY};
    Seconds report_complete_limit{REPORT_COMPLETE_LIMIT};
    Seconds report_complete_step{REPORT_COMPLETE_STEP};
    // The reconciling step of exits and positions.
    Seconds reconcile_settle{RECONCILE_SETTLE};
    Seconds reconcile_stale_limit{RECONCILE_STALE_LIMIT};
    Seconds cancel_confirm_limit{CANCEL_CONFIRM_LIMIT};

    // A bar stream counts as stale once its newest bar and its line disagree for this long.
    Seconds stale_bars_age{STALE_BARS_AGE};

    // Option chains: first quotes of a new stock line, then the quote/Greeks wait.
    Seconds new_stock_line_wait{NEW_STOCK_LINE_WAIT};
    Seconds quote_wait_step{QUOTE_WAIT_STEP};
    Seconds quote_wait_limit{QUOTE_WAIT_LIMIT};
    Seconds chain_every{CHAIN_EVERY};

    // Volatility and earnings context.
    Seconds context_every{CONTEXT_EVERY};
    Seconds iv_history_limit{IV_HISTORY_LIMIT};
    Seconds calendar_limit{CALENDAR_LIMIT};
    Seconds wsh_retry_every{WSH_RETRY_EVERY};

    // Desktop app: how long a stop waits for the engine's thread.
    Seconds stop_wait{APP_STOP_WAIT};

    // Wall clock in seconds since the Unix epoch; empty means the system clock. Tests put a
    // hand-driven clock here to walk the main loop through time.
    std::function<double()> clock;

    double now() const { return clock ? clock() : system_epoch_seconds(); }

    // Seconds on a monotonic clock: the main loop's cadences, which a wall clock stepped back
    // (a time sync, the trader) must not hold up. Empty means the steady clock; a test that
    // drives `clock` by hand and leaves this empty drives the cadences with that clock too.
    std::function<double()> steady;

    struct Reading {
        double wall;
        double steady;
    };
    // Both clocks at once; a clock shared by both is read once.
    Reading read() const {
        const double wall = now();
        if (steady) return {wall, steady()};
        if (clock) return {wall, wall};
        return {wall, steady_seconds()};
    }

    static double steady_seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// The form an asio timer takes.
inline std::chrono::steady_clock::duration to_steady(Seconds s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(s);
}

}  // namespace orvane
