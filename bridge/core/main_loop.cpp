// The main loop: a pass every poll_every hands each step that is due to its lane, until
// `stopping` is set. The lanes run beside one another on the engine's one thread, so a slow
// service or gateway holds up only its own lane: the heartbeat never waits behind a watch fetch,
// a bar upload or a chain, nor the command poll behind any of them.

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <limits>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"

namespace orvane {

namespace {

using LaneSteps = std::vector<std::pair<LoopStep, bool>>;

}  // namespace

bool& Bridge::lane_busy(Lane lane) {
    switch (lane) {
        case Lane::Heartbeat:
            return lanes_.heartbeat;
        case Lane::Commands:
            return lanes_.commands;
        case Lane::Connect:
            return lanes_.connect;
        case Lane::Data:
            break;
    }
    return lanes_.data;
}

asio::awaitable<void> Bridge::run_step(LoopStep step, bool force) {
    switch (step) {
        case LoopStep::Watch:
            co_await refresh_watch();
            break;
        case LoopStep::Heartbeat:
            co_await heartbeat();
            break;
        case LoopStep::Bars:
            co_await send_bars(force);
            break;
        case LoopStep::Poll:
            co_await poll();
            break;
        case LoopStep::Chain:
            co_await refresh_chains();
            break;
        case LoopStep::Context:
            co_await refresh_context();
            break;
        case LoopStep::Connect:
            co_await ensure_connected();
            break;
        case LoopStep::Sleep:
            break;
    }
}

asio::awaitable<void> Bridge::run_lane(LaneSteps steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The gateway lost on the way: the later steps would each only fail at it.
        if (i > 0 && !gateway_connected()) break;
        co_await run_step(steps[i].first, steps[i].second);
    }
}

void Bridge::heartbeat_if_due(const Timing::Reading& at) {
    if (lanes_.heartbeat || at.steady - _lastHeartbeat <= timing_.heartbeat_every.count()) return;
    _lastHeartbeat = at.steady;
    if (begin_step(LoopStep::Heartbeat, at)) {
        start_lane(Lane::Heartbeat, {{LoopStep::Heartbeat, false}});
    }
}

void Bridge::start_lane(Lane lane, LaneSteps steps) {
    if (steps.empty()) return;
    lane_busy(lane) = true;
    ++lanes_.running;
    asio::co_spawn(loop_, run_lane(std::move(steps)), [this, lane](std::exception_ptr failure) {
        lane_busy(lane) = false;
        --lanes_.running;
        if (failure && !lanes_.failure) lanes_.failure = failure;
        // What the step changed shows on the status screen without waiting for the next pass.
        publish_status();
        laneEnded_.cancel();
        // A heartbeat that took longer than its cadence (a slow service) is followed at once,
        // not at the next pass: the service hears from the bridge at least every cadence plus
        // what one call takes.
        if (stopping.load(std::memory_order_acquire) || lanes_.failure) return;
        if (lane == Lane::Heartbeat) heartbeat_if_due(timing_.read());
        // A new connection is told to the service at once, and the heartbeat's sweep reports
        // what filled while the bridge was away.
        if (lane == Lane::Connect && gateway_connected()) {
            _lastHeartbeat = -std::numeric_limits<double>::infinity();
            heartbeat_if_due(timing_.read());
        }
    });
}

asio::awaitable<void> Bridge::lanes_ended() {
    while (lanes_.running > 0) {
        laneEnded_.expires_at(asio::steady_timer::time_point::max());
        std::error_code ignored;
        co_await laneEnded_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

asio::awaitable<void> Bridge::run() {
    bridge_log()->info("Orvane Bridge {} starting; API {}", VERSION, cfg.apiBase);
    load_state_once();

    std::exception_ptr failure;
    try {
        while (!stopping.load(std::memory_order_acquire) && !lanes_.failure) {
            // One reading serves every test and stamp of the pass; the cadences are least gaps,
            // on the steady clock, between the starts of the passes that began a step, compared
            // strictly. A step whose lane is still busy waits for a later pass.
            const Timing::Reading at = timing_.read();
            const double now = at.steady;

            // A new connection resubscribes the streams the data steps work on and raises the
            // order ids a command may be placing: it is set up only while neither is under way,
            // in a lane of its own, so that an attempt that waits out its time-out (a gateway at
            // its login screen) never holds the heartbeat. Until it is over no data step and no
            // poll begins.
            bool connected = false;
            if (lanes_.connect) {
                connected = false;
            } else if (!lanes_.data && !lanes_.commands) {
                if (begin_step(LoopStep::Connect, at)) {
                    connected = gateway_connected();
                    if (!connected) start_lane(Lane::Connect, {{LoopStep::Connect, false}});
                } else {
                    connected = probe_->connected && probe_->connected();
                }
            } else {
                connected = gateway_connected();
            }

            // Stamps are set as each step is handed out, so a step that fails waits out its
            // whole cadence.
            LaneSteps data;
            if (connected && !lanes_.data && now - _lastWatch > timing_.watch_every.count()) {
                _lastWatch = now;
                if (begin_step(LoopStep::Watch, at)) data.emplace_back(LoopStep::Watch, false);
            }
            heartbeat_if_due(at);
            if (connected && !lanes_.data && now - _lastBars > timing_.bars_every.count()) {
                _lastBars = now;
                // Backfill until the first bar of any symbol has gone out.
                const bool force = barsSent.empty();
                if (begin_step(LoopStep::Bars, at, force)) data.emplace_back(LoopStep::Bars, force);
            }
            if (connected) {
                // One poll at a time, and the commands it hands out one after another in it.
                if (!lanes_.commands && begin_step(LoopStep::Poll, at)) {
                    start_lane(Lane::Commands, {{LoopStep::Poll, false}});
                }
                if (!lanes_.data && begin_step(LoopStep::Chain, at)) {
                    data.emplace_back(LoopStep::Chain, false);
                }
                if (!lanes_.data && begin_step(LoopStep::Context, at)) {
                    data.emplace_back(LoopStep::Context, false);
                }
            }
            // The data steps share the watch list's tables, which a watch refresh holds half
            // changed across its requests: they run one after another, in the pass's order.
            start_lane(Lane::Data, std::move(data));

            // Market-data types and tables change during the steps; the status screen reads a
            // copy.
            publish_status();
            begin_step(LoopStep::Sleep, at);
            co_await sleep_for(timing_.poll_every);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Every lane refers to the engine: run() ends, and the engine may go, only after them.
    co_await lanes_ended();
    if (!failure) failure = lanes_.failure;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orvane
