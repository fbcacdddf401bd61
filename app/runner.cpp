#include "app/runner.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "app/settings.h"
#include "bridge/core/file_guard.h"
#include "bridge/core/logging.h"

namespace orvane::app {
namespace {

std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void name_this_thread() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "bridge");
#elif defined(__APPLE__)
    pthread_setname_np("bridge");
#endif
}

}  // namespace

void Runner::ThreadEnd::mark() {
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    cv.notify_all();
}

bool Runner::ThreadEnd::wait_for(Seconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, to_steady(limit), [this] { return ended; });
}

void Runner::ThreadEnd::wait_until_or(const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex);
    while (!ended && !give_up()) cv.wait_for(lock, std::chrono::milliseconds(50));
}

Runner::Runner(std::shared_ptr<RingHandler> ring, Timing timing, BridgeFactory make_bridge)
    : ring_(std::move(ring)), timing_(std::move(timing)), make_bridge_(std::move(make_bridge)) {
    if (!make_bridge_) {
        make_bridge_ = [](Config config) { return std::make_shared<Bridge>(std::move(config)); };
    }
}

Runner::~Runner() {
    stop();
}

void Runner::start(Config config, const std::function<void()>& before) {
    std::lock_guard lock(lock_);
    if (before) before();
    stop_locked();

    // Made here, on the caller's thread: this also reads the tracked-orders state file.
    auto bridge = make_bridge_(std::move(config));
    if (trade_listener_) bridge->on_trade_note(trade_listener_);
    auto end = std::make_shared<ThreadEnd>();
    std::thread(&Runner::thread_main, bridge, end, last_thread_).detach();
    thread_ = end;
    last_thread_ = end;
    current_.store(
        std::make_shared<const Current>(Current{std::move(bridge), end, system_epoch_seconds()}),
        std::memory_order_release);
}

void Runner::set_trade_listener(std::function<void(const TradeNote&)> listener) {
    std::lock_guard lock(lock_);
    trade_listener_ = std::move(listener);
}

void Runner::stop() {
    std::lock_guard lock(lock_);
    stop_locked();
}

bool Runner::stop_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + to_steady(timing_.stop_wait);
    std::unique_lock lock(lock_, std::defer_lock);
    if (!lock.try_lock_until(deadline)) {
        // A Connect holds the runner (it waits for an old thread, or is making its bridge).
        // Telling the bridge held now to stop is all there is time for; the one that Connect
        // is about to start dies with the process before it reaches the gateway.
        if (auto held = current_.load(std::memory_order_acquire)) {
            held->bridge->stopping.store(true, std::memory_order_release);
        }
        return false;
    }
    if (auto held = current_.load(std::memory_order_acquire)) {
        held->bridge->stopping.store(true, std::memory_order_release);
    }
    bool ended = true;
    if (thread_) {
        const auto left = std::chrono::duration_cast<std::chrono::duration<double>>(
            deadline - std::chrono::steady_clock::now());
        ended = thread_->wait_for(Seconds(std::max(0.0, left.count())));
    }
    current_.store(nullptr, std::memory_order_release);
    thread_.reset();
    return ended;
}

void Runner::stop_locked() {
    if (auto held = current_.load(std::memory_order_acquire)) {
        held->bridge->stopping.store(true, std::memory_order_release);
    }
    // A pass that runs long (a connect attempt, a service call, an order's fill wait) finishes
    // by itself after the wait runs out; the thread then ends with nobody waiting for it.
    if (thread_) thread_->wait_for(timing_.stop_wait);
    current_.store(nullptr, std::memory_order_release);
    thread_.reset();
}

std::shared_ptr<Bridge> Runner::current() const {
    auto held = current_.load(std::memory_order_acquire);
    return held ? held->bridge : nullptr;
}

Runner::RunInfo Runner::info() const {
    auto held = current_.load(std::memory_order_acquire);
    if (!held) return {};
    RunInfo out{held->bridge, held->started_at, false, {}};
    std::lock_guard lock(held->end->mutex);
    out.ended = held->end->run_over;
    out.failure = held->end->failure;
    return out;
}

bool Runner::thread_running() const {
    std::shared_ptr<ThreadEnd> last;
    {
        std::lock_guard lock(lock_);
        last = last_thread_;
    }
    if (!last) return false;
    // Each thread ends after the one before it, so the newest one's end is the end of all.
    std::lock_guard lock(last->mutex);
    return !last->ended;
}

void Runner::thread_main(std::shared_ptr<Bridge> bridge, std::shared_ptr<ThreadEnd> end,
                         std::shared_ptr<ThreadEnd> previous) {
    name_this_thread();
    auto stopping = [&] { return bridge->stopping.load(std::memory_order_acquire); };

    // A thread that a stop let go may still be in its last pass. The new bridge would meet it
    // at the gateway with the same client id and at the tracked-orders state file, so it waits
    // for that thread to end before its first pass. A stop that comes meanwhile ends the wait,
    // and the bridge then never runs.
    if (previous && !previous->wait_for(Seconds(0))) {
        bridge_log()->info(
            "Waiting for the previous connection to finish its last step before connecting");
        previous->wait_until_or(stopping);
        if (!stopping()) bridge_log()->info("Previous connection finished; connecting");
    }
    std::string failure;
    if (!stopping()) failure = run_to_end(*bridge);
    {
        std::lock_guard lock(end->mutex);
        end->run_over = true;
        end->failure = std::move(failure);
    }

    // Threads end in the order they started, so waiting for the newest one's end is waiting
    // for all of them.
    if (previous) previous->wait_until_or([] { return false; });
    bridge.reset();
    end->mark();
}

std::string Runner::run_to_end(Bridge& bridge) {
    // Before the engine reads or writes a file: the window shows why it never connected.
    if (const auto refusal = file_guard_refusal(bridge.cfg, settings_folder() / "bridge.json")) {
        bridge_log()->error("Bridge stopped: {}", *refusal);
        return *refusal;
    }
    asio::io_context& loop = bridge.io();
    std::exception_ptr failure;
    asio::co_spawn(loop, bridge.run(), [&](std::exception_ptr e) {
        failure = e;
        // Whatever the bridge left scheduled (a close report still in its delay) is dropped.
        loop.stop();
    });
    try {
        loop.run();
    } catch (...) {
        failure = std::current_exception();
    }
    std::string text;
    if (failure) {
        text = failure_text(failure);
        bridge_log()->error("Bridge stopped: {}", text);
    }
    try {
        if (bridge.ib.isConnected()) bridge.ib.disconnect();
    } catch (...) {
        // The connection is going away either way.
    }
    return text;
}

}  // namespace orvane::app
