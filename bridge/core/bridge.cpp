#include "bridge/core/bridge.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "bridge/platform/user_folders.h"

namespace orvane {

std::filesystem::path state_file_path(const Config& cfg) {
    const std::filesystem::path dir =
        cfg.stateDir.empty() ? platform::home_directory() : std::filesystem::path(cfg.stateDir);
    return dir / STATE_FILE_NAME;
}

std::string_view step_name(LoopStep step) {
    switch (step) {
        case LoopStep::Connect:
            return "connect";
        case LoopStep::Watch:
            return "watch";
        case LoopStep::Heartbeat:
            return "heartbeat";
        case LoopStep::Bars:
            return "bars";
        case LoopStep::Poll:
            return "poll";
        case LoopStep::Chain:
            return "chain";
        case LoopStep::Context:
            return "context";
        case LoopStep::Sleep:
            return "sleep";
    }
    return "?";
}

Bridge::Bridge(Config config, Timing timing, std::shared_ptr<Probe> probe)
    : timing_(std::move(timing)),
      probe_(std::move(probe)),
      cfg(std::move(config)),
      api(cfg, timing_, loop_.get_executor()),
      ib(loop_.get_executor(), timing_.broker),
      stateFile(state_file_path(cfg)),
      port(cfg.port) {
    // Before the first connection: the broker layer raises the commission events of the day's
    // earlier executions while it connects, and those belong to the records of the state file.
    attach_broker_handlers();
    api.observe_calls(probe_.get());
    publish_status();
}

Bridge::~Bridge() {
    // Drop coroutines still waiting on the loop (a close report in its delay, a run cut off by a
    // stop that ran out) while the fields they refer to are still alive.
    loop_.shutdown();
}

void Bridge::add_tracked(Tracked record) {
    const OrderId id = record.orderId;
    tracked[id] = std::move(record);
}

void Bridge::remove_tracked(OrderId orderId) {
    tracked.erase(orderId);
    commissions_.erase(orderId);
}

asio::awaitable<void> Bridge::sleep_for(Seconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, to_steady(duration));
    const WaitReport report(probe_.get(), &timer, duration.count());
    co_await timer.async_wait(asio::use_awaitable);
}

bool Bridge::gateway_connected() const {
    if (probe_ && probe_->connected) return probe_->connected();
    return ib.isConnected();
}

bool Bridge::begin_step(LoopStep step, const Timing::Reading& at, bool force) {
    if (!probe_) return true;
    if (probe_->on_step) probe_->on_step(StepEvent{step, at.wall, force, at.steady});
    return !probe_->replace_steps;
}

}  // namespace orvane
