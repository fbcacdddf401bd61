#pragma once
// Runs one Bridge at a time on a background thread named "bridge".

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/ring_handler.h"
#include "bridge/core/bridge.h"
#include "bridge/core/config.h"
#include "bridge/core/timing.h"

namespace orvane::app {

class Runner {
  public:
    // Makes the engine for a Config. Production makes a plain Bridge; tests hand the Bridge
    // their timing and probe.
    using BridgeFactory = std::function<std::shared_ptr<Bridge>(Config)>;

    // `timing` (its stop_wait) and `make_bridge` are for tests only; production passes neither.
    explicit Runner(std::shared_ptr<RingHandler> ring, Timing timing = Timing{},
                    BridgeFactory make_bridge = {});
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Stops any current bridge, makes a new one from `config` on this thread and starts its
    // thread. `before`, when given, runs first under the same lock; if it throws, nothing is
    // stopped or started and the exception goes to the caller.
    void start(Config config, const std::function<void()>& before = {});

    // Sets the current bridge's stopping flag, waits at most the stop wait (5 s) for its thread
    // to end, and lets go of both either way.
    void stop();

    // The current bridge, or null. Never waits for start or stop.
    std::shared_ptr<Bridge> current() const;

    // What the window tells the trader about the current bridge's run, read without waiting
    // for start or stop.
    struct RunInfo {
        std::shared_ptr<Bridge> bridge;  // null when no bridge is held
        double started_at = 0;           // epoch seconds of the Connect that made it
        bool ended = false;              // its thread has ended (after a failure, or stopped)
        std::string failure;             // what ended the run, when a failure did
    };
    RunInfo info() const;

    // The stop for the window's close: the whole of it, the wait for a Connect that holds the
    // runner included, takes at most the stop wait. When the time runs out the current bridge
    // is only told to stop, and the process ends without it. True when the stop completed.
    bool stop_for_exit();

    const std::shared_ptr<RingHandler>& ring() const noexcept { return ring_; }

    // Every bridge started from now on tells `listener` of its fills, closes and refused
    // orders (on its own thread). Set before the first start.
    void set_trade_listener(std::function<void(const TradeNote&)> listener);

    // Whether some bridge thread (the current one, or one a stop let go) is still running.
    bool thread_running() const;

  private:
    // The end of one bridge thread, which the next thread waits for before its first pass.
    struct ThreadEnd {
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
        bool run_over = false;  // the bridge's run is over (the thread may still be closing)
        std::string failure;    // guarded by mutex

        void mark();
        // True when the thread has ended within `limit`.
        bool wait_for(Seconds limit);
        // Waits until the thread ends or `give_up()` holds (checked every 50 ms).
        void wait_until_or(const std::function<bool()>& give_up);
    };

    static void thread_main(std::shared_ptr<Bridge> bridge, std::shared_ptr<ThreadEnd> end,
                            std::shared_ptr<ThreadEnd> previous);
    // Runs the bridge to its end; answers the failure that ended it, or "".
    static std::string run_to_end(Bridge& bridge);
    void stop_locked();

    std::shared_ptr<RingHandler> ring_;
    Timing timing_;
    BridgeFactory make_bridge_;
    std::function<void(const TradeNote&)> trade_listener_;  // guarded by lock_

    // The bridge held and its thread's end, published together for readers that never wait.
    struct Current {
        std::shared_ptr<Bridge> bridge;
        std::shared_ptr<ThreadEnd> end;
        double started_at = 0;
    };

    // start and stop, each for its whole run; timed, so the window's close can give up on it.
    mutable std::timed_mutex lock_;
    std::atomic<std::shared_ptr<const Current>> current_;
    std::shared_ptr<ThreadEnd> thread_;       // the current bridge's thread; guarded by lock_
    std::shared_ptr<ThreadEnd> last_thread_;  // the newest thread started; guarded by lock_
};

}  // namespace orvane::app
