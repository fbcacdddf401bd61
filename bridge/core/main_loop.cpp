// The main loop: one pass after another, each step at its own cadence, until `stopping` is set.

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"

namespace orvane {

asio::awaitable<void> Bridge::run() {
    bridge_log()->info("Orvane Bridge {} starting; API {}", VERSION, cfg.apiBase);
    load_state_once();

    while (!stopping.load(std::memory_order_acquire)) {
        // One clock reading serves every test and stamp of the pass; the cadences are least
        // gaps between the starts of the passes that ran a step, compared strictly.
        const double now = timing_.now();

        bool connected = false;
        if (begin_step(LoopStep::Connect, now)) {
            connected = co_await ensure_connected();
        } else {
            connected = probe_->connected && probe_->connected();
        }

        // Stamps are set before each step, so a step that fails waits out its whole cadence.
        if (connected && now - _lastWatch > timing_.watch_every.count()) {
            _lastWatch = now;
            if (begin_step(LoopStep::Watch, now)) co_await refresh_watch();
        }
        if (now - _lastHeartbeat > timing_.heartbeat_every.count()) {
            _lastHeartbeat = now;
            if (begin_step(LoopStep::Heartbeat, now)) co_await heartbeat();
        }
        if (connected && now - _lastBars > timing_.bars_every.count()) {
            _lastBars = now;
            // Backfill until the first bar of any symbol has gone out.
            const bool force = barsSent.empty();
            if (begin_step(LoopStep::Bars, now, force)) co_await send_bars(force);
        }
        if (connected) {
            if (begin_step(LoopStep::Poll, now)) co_await poll();
            if (begin_step(LoopStep::Chain, now)) co_await refresh_chains();
            if (begin_step(LoopStep::Context, now)) co_await refresh_context();
        }

        // Market-data types and tables change during the steps; the status screen reads a copy.
        publish_status();
        begin_step(LoopStep::Sleep, now);
        co_await sleep_for(timing_.poll_every);
    }
}

}  // namespace orvane
