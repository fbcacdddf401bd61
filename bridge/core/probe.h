#pragma once
// A test-only window on the engine. Tests hand a Probe to the Bridge constructor to watch the
// main loop's steps, to stand in for them, and to answer the gateway's connected test.
// Production code never makes one.

#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvane {

class Bridge;

enum class LoopStep { Connect, Watch, Heartbeat, Bars, Poll, Chain, Context, Sleep };

std::string_view step_name(LoopStep step);

struct StepEvent {
    LoopStep step;
    double now;          // the pass's clock reading
    bool force = false;  // Bars: whether the upload is forced
    double steady = 0;   // the pass's reading of the cadences' monotonic clock
};

struct Probe {
    // Called as each step of a pass begins, after its stamp is set: in the pass's order, as the
    // pass hands the step to its lane. Throwing here stands for a failure escaping the step.
    std::function<void(const StepEvent&)> on_step;

    // The engine's own steps do not run; the Connect step answers `connected()` (false when
    // unset). The sleep at the end of a pass still runs.
    bool replace_steps = false;

    // Answers the broker layer's connected test, for the loop and for each command.
    std::function<bool()> connected;

    // Handlers for command names the dispatch table does not serve.
    using Command = std::function<asio::awaitable<void>(Bridge&, std::string commandId,
                                                        nlohmann::ordered_json params)>;
    std::map<std::string, Command, std::less<>> commands;

    // Told as each timed wait of the engine begins, with its length in seconds, and as it ends,
    // whether it ran out or was abandoned, by the same key; each call to the service comes as a
    // wait of no length, its answer on the way, and so does each connection attempt. A test that
    // runs the engine on a clock of its own keeps that clock still while a wait has overrun its
    // length.
    std::function<void(const void* wait, double seconds)> on_wait_begin;
    std::function<void(const void* wait)> on_wait_end;

    // Told of each broker event that reaches the engine's handlers: "exec" or "commission",
    // with the execution's order id.
    std::function<void(std::string_view event, long long orderId)> on_broker_event;
};

// Tells a probe that asks when a wait begins and when it ends; the end comes also when the
// waiting coroutine is destroyed before its wait is over.
class WaitReport {
  public:
    WaitReport(const Probe* probe, const void* wait, double seconds)
        : probe_(probe && probe->on_wait_begin && probe->on_wait_end ? probe : nullptr),
          wait_(wait) {
        if (probe_) probe_->on_wait_begin(wait_, seconds);
    }
    ~WaitReport() {
        if (probe_) probe_->on_wait_end(wait_);
    }
    WaitReport(const WaitReport&) = delete;
    WaitReport& operator=(const WaitReport&) = delete;

  private:
    const Probe* probe_;
    const void* wait_;
};

}  // namespace orvane
