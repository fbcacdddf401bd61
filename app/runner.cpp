#include "app/runner.h"

#include <asio/co_spawn.hpp>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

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
    auto end = std::make_shared<ThreadEnd>();
    std::thread(&Runner::thread_main, bridge, end, last_thread_).detach();
    thread_ = end;
    last_thread_ = end;
    bridge_.store(std::move(bridge), std::memory_order_release);
}

void Runner::stop() {
    std::lock_guard lock(lock_);
    stop_locked();
}

void Runner::stop_locked() {
    if (auto bridge = bridge_.load(std::memory_order_acquire)) {
        bridge->stopping.store(true, std::memory_order_release);
    }
    // A pass that runs long (a connect attempt, a service call, an order's fill wait) finishes
    // by itself after the wait runs out; the thread then ends with nobody waiting for it.
    if (thread_) thread_->wait_for(timing_.stop_wait);
    bridge_.store(nullptr, std::memory_order_release);
    thread_.reset();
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
    if (previous) previous->wait_until_or(stopping);
    if (!stopping()) run_to_end(*bridge);

    // Threads end in the order they started, so waiting for the newest one's end is waiting
    // for all of them.
    if (previous) previous->wait_until_or([] { return false; });
    bridge.reset();
    end->mark();
}

void Runner::run_to_end(Bridge& bridge) {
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
    if (failure) bridge_log()->error("Bridge stopped: {}", failure_text(failure));
    try {
        if (bridge.ib.isConnected()) bridge.ib.disconnect();
    } catch (...) {
        // The connection is going away either way.
    }
}

}  // namespace orvane::app
