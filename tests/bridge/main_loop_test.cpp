#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "bridge/core/bridge.h"
#include "tests/bridge/support/http_server.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/ports.h"

namespace {

using namespace orvane;
using S = LoopStep;

// Drives the real main loop with a hand-moved clock: each pass's sleep moves the clock on by
// `pass_seconds`, and the probe stands in for every step and records it.
class MainLoop : public ::testing::Test {
  protected:
    // The bridge is not built here, so a test can still change timing_ and the counters before
    // run() calls make(). The callbacks hold `this` and read the fields when called, so a change
    // made during a run takes effect at once.
    MainLoop() {
        probe_->replace_steps = true;
        probe_->connected = [this] {
            ++connected_calls_;
            return connected_;
        };
        probe_->on_step = [this](const StepEvent& e) {
            events_.push_back(e);
            // The pass that reaches max_passes_ sets `stopping` during its own Sleep, so exactly
            // that many passes run. With 20 passes of 2 seconds the last reading is 1038, as the
            // clock moves on after the reading was taken.
            if (e.step == S::Sleep) {
                if (++passes_ >= max_passes_) bridge_->stopping = true;
                now_ += pass_seconds_;
            }
            // Runs last, so a test's hook sees passes_ and now_ already updated at a Sleep, while
            // e.now is still the reading of the pass. The event is already recorded, even if the
            // hook throws.
            if (on_step_) on_step_(e);
        };
        // Real time slept per pass, kept tiny; the cadences follow now_ alone.
        timing_.poll_every = Seconds(0.001);
        timing_.clock = [this] {
            ++clock_reads_;
            return now_;
        };
    }

    void make() {
        bridge_ = std::make_unique<Bridge>(Config("http://127.0.0.1:1", "tok"), timing_, probe_);
    }

    // Runs `run()` to its end; gives the failure that ended it, if any.
    std::exception_ptr run() {
        if (!bridge_) make();
        std::exception_ptr failure;
        done_ = false;
        asio::co_spawn(bridge_->io(), bridge_->run(), [&](std::exception_ptr e) {
            failure = e;
            done_ = true;
        });
        // The limit keeps a loop that fails to stop from hanging the suite; done_ then stays false
        // and the check below reports it.
        bridge_->io().run_for(std::chrono::seconds(20));
        EXPECT_TRUE(done_) << "run() did not return";
        return failure;
    }

    // The clock readings of the passes that ran `step`.
    std::vector<double> times_of(S step) const {
        std::vector<double> out;
        for (const auto& e : events_) {
            if (e.step == step) out.push_back(e.now);
        }
        return out;
    }

    std::vector<S> steps() const {
        std::vector<S> out;
        for (const auto& e : events_) out.push_back(e.step);
        return out;
    }

    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    Timing timing_;
    std::unique_ptr<Bridge> bridge_;
    std::vector<StepEvent> events_;
    std::function<void(const StepEvent&)> on_step_;
    // Pass k, counted from 0, reads 1000 + k * pass_seconds_; the expected times in the tests
    // follow from this.
    double now_ = 1000.0;
    double pass_seconds_ = 2.0;
    int passes_ = 0;
    int max_passes_ = 1;
    int clock_reads_ = 0;
    int connected_calls_ = 0;
    bool connected_ = true;
    bool done_ = false;
};

TEST_F(MainLoop, FirstConnectedPassRunsEveryStepInOrder) {
    const std::vector<S> expected{S::Connect, S::Watch, S::Heartbeat, S::Bars,
                                  S::Poll,    S::Chain, S::Context,   S::Sleep};
    run();
    EXPECT_EQ(steps(), expected);
    // Index 3 is the Bars step, forced because no bar has been sent yet.
    EXPECT_TRUE(events_[3].force);
}

TEST_F(MainLoop, StartLineNamesVersionAndApi) {
    test_support::LogCapture log;
    run();
    const auto info = log.messages(spdlog::level::info);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[0], "Orvane Bridge 1.3.8 starting; API http://127.0.0.1:1");
}

TEST_F(MainLoop, HeartbeatEverySixteenSecondsWithTwoSecondPasses) {
    max_passes_ = 20;
    run();
    // The heartbeat is due once more than 15 seconds have passed: 1014 is a gap of 14, 1016 one of
    // 16. Bars need more than 20, so 1020 is too early and 1022 runs them. Watch needs more than
    // 60, beyond the last reading of 1038.
    EXPECT_EQ(times_of(S::Heartbeat), (std::vector<double>{1000, 1016, 1032}));
    EXPECT_EQ(times_of(S::Bars), (std::vector<double>{1000, 1022}));
    EXPECT_EQ(times_of(S::Watch), (std::vector<double>{1000}));
    EXPECT_EQ(times_of(S::Poll).size(), 20u);
}

// A gap of exactly the cadence is not enough: the next pass runs the step.
TEST_F(MainLoop, CadencesCompareStrictlyGreater) {
    pass_seconds_ = 2.5;
    max_passes_ = 26;  // clock readings 1000 .. 1062.5
    run();
    // 1015 is a gap of exactly 15 and is passed over, so 1017.5 runs the heartbeat. In the same
    // way bars skip 1020 and watch skips 1060.
    EXPECT_EQ(times_of(S::Heartbeat), (std::vector<double>{1000, 1017.5, 1035, 1052.5}));
    EXPECT_EQ(times_of(S::Bars), (std::vector<double>{1000, 1022.5, 1045}));
    EXPECT_EQ(times_of(S::Watch), (std::vector<double>{1000, 1062.5}));

    events_.clear();
    pass_seconds_ = 5.0;  // readings fall exactly on 1015, 1020, 1060
    now_ = 1000.0;
    passes_ = 0;
    max_passes_ = 14;
    // run() reuses an existing bridge, which would still carry `stopping` and the old stamps;
    // dropping it makes run() build a fresh one.
    bridge_.reset();
    run();
    EXPECT_EQ(times_of(S::Heartbeat), (std::vector<double>{1000, 1020, 1040, 1060}));
    EXPECT_EQ(times_of(S::Bars), (std::vector<double>{1000, 1025, 1050}));
    EXPECT_EQ(times_of(S::Watch), (std::vector<double>{1000, 1065}));
}

TEST_F(MainLoop, DisconnectedPassesSendOnlyHeartbeats) {
    connected_ = false;
    max_passes_ = 10;
    run();
    for (const auto& e : events_) {
        EXPECT_TRUE(e.step == S::Connect || e.step == S::Heartbeat || e.step == S::Sleep)
            << step_name(e.step);
    }
    // Ten passes read 1000 to 1018. The heartbeat keeps its cadence without a connection, and
    // connecting is tried again on every pass.
    EXPECT_EQ(times_of(S::Heartbeat), (std::vector<double>{1000, 1016}));
    EXPECT_EQ(times_of(S::Connect).size(), 10u);
}

TEST_F(MainLoop, WatchAndBarsWaitForFirstConnectedPass) {
    max_passes_ = 6;
    on_step_ = [this](const StepEvent& e) {
        // The third Sleep belongs to the pass at 1004, so the pass at 1006 is the first to find a
        // connection.
        if (e.step == S::Sleep && passes_ == 3) connected_ = true;
    };
    connected_ = false;
    run();
    EXPECT_EQ(times_of(S::Watch), (std::vector<double>{1006}));
    EXPECT_EQ(times_of(S::Bars), (std::vector<double>{1006}));
    EXPECT_EQ(times_of(S::Poll), (std::vector<double>{1006, 1008, 1010}));
    EXPECT_EQ(times_of(S::Heartbeat), (std::vector<double>{1000}));
}

TEST_F(MainLoop, OneClockReadAndOneConnectedAnswerPerPass) {
    max_passes_ = 7;
    run();
    // A single reading per pass gives all its steps the same time, and a single connection answer
    // keeps them from disagreeing about it halfway through.
    EXPECT_EQ(clock_reads_, 7);
    EXPECT_EQ(connected_calls_, 7);
}

TEST_F(MainLoop, BarsForcedExactlyWhileNothingSent) {
    max_passes_ = 40;
    on_step_ = [this](const StepEvent& e) {
        // The second upload sends the first bar.
        if (e.step == S::Bars && e.now == 1022) bridge_->barsSent["MESZ6"] = 1'700'000'000'000;
    };
    run();
    std::vector<bool> forced;
    for (const auto& e : events_) {
        if (e.step == S::Bars) forced.push_back(e.force);
    }
    // Bars run at 1000, 1022, 1044 and 1066. The event at 1022 was recorded as forced before the
    // hook stored the first sent bar, so forcing ends with the third upload.
    EXPECT_EQ(forced, (std::vector<bool>{true, true, false, false}));
}

TEST_F(MainLoop, StampsSetBeforeEachStep) {
    // The hook runs inside the step, so it sees whether the loop wrote the stamp before starting
    // it.
    on_step_ = [this](const StepEvent& e) {
        if (e.step == S::Watch) {
            EXPECT_EQ(bridge_->_lastWatch, e.now);
        } else if (e.step == S::Heartbeat) {
            EXPECT_EQ(bridge_->_lastHeartbeat, e.now);
        } else if (e.step == S::Bars) {
            EXPECT_EQ(bridge_->_lastBars, e.now);
        }
    };
    run();
    EXPECT_EQ(bridge_->_lastWatch, 1000);
    EXPECT_EQ(bridge_->_lastHeartbeat, 1000);
    EXPECT_EQ(bridge_->_lastBars, 1000);
}

TEST_F(MainLoop, FailureEscapingAStepEndsRunWithStampKept) {
    max_passes_ = 100;
    on_step_ = [this](const StepEvent& e) {
        if (e.step == S::Heartbeat && e.now == 1016) throw std::runtime_error("heartbeat broke");
    };
    const auto failure = run();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "heartbeat broke");
    }
    // The stamp was written before the step threw and is not rolled back. No Sleep follows: the
    // exception leaves run() at once and reaches the completion handler.
    EXPECT_EQ(bridge_->_lastHeartbeat, 1016);
    EXPECT_EQ(events_.back().step, S::Heartbeat);
    EXPECT_EQ(events_.back().now, 1016);
}

TEST_F(MainLoop, StoppingMidPassFinishesPassAndItsSleep) {
    max_passes_ = 100;
    // A real sleep of 200 ms leaves room for the 20 ms timer to fire inside it. Had the loop
    // skipped the sleep, done_ would already be true when the timer fired, and the flag would stay
    // false.
    timing_.poll_every = Seconds(0.2);
    bool timer_fired_during_sleep = false;
    std::unique_ptr<asio::steady_timer> timer;
    on_step_ = [&](const StepEvent& e) {
        if (e.step == S::Poll && e.now == 1004) {
            bridge_->stopping = true;
            // Work scheduled on the loop runs during the pass's closing sleep.
            timer =
                std::make_unique<asio::steady_timer>(bridge_->io(), std::chrono::milliseconds(20));
            timer->async_wait(
                [&](std::error_code ec) { timer_fired_during_sleep = !ec && !done_; });
        }
    };
    run();
    // 1004 is the third pass, where watch, heartbeat and bars are not yet due again.
    const std::vector<S> last_pass{S::Connect, S::Poll, S::Chain, S::Context, S::Sleep};
    const auto all = steps();
    ASSERT_GE(all.size(), last_pass.size());
    EXPECT_EQ(std::vector<S>(all.end() - 5, all.end()), last_pass);
    EXPECT_EQ(times_of(S::Connect).back(), 1004);
    EXPECT_TRUE(timer_fired_during_sleep);
}

TEST_F(MainLoop, StoppingBeforeStartRunsNoPass) {
    // The flag lives in the bridge, so the bridge has to exist before run() would build it.
    make();
    bridge_->stopping = true;
    run();
    EXPECT_TRUE(events_.empty());
}

// With its own steps (not yet built) and the broker layer never connected, the loop never polls
// the service for commands.
TEST(MainLoopReal, NeverPollsWhileGatewayDown) {
    test_support::HttpServer server;
    auto probe = std::make_shared<Probe>();
    int passes = 0;
    // The hook needs the bridge, but the bridge takes the probe in its constructor; the pointer is
    // filled in between construction and the first step.
    Bridge* self = nullptr;
    probe->on_step = [&](const StepEvent& e) {
        if (e.step == S::Sleep && ++passes == 3) self->stopping = true;
    };
    Timing timing;
    timing.poll_every = Seconds(0.001);
    Config config(server.base(), "tok");
    config.port = test_support::free_port();  // never the search of a trader's gateway ports
    Bridge bridge(config, timing, probe);
    self = &bridge;
    bool done = false;
    asio::co_spawn(bridge.io(), bridge.run(), [&](std::exception_ptr) { done = true; });
    bridge.io().run_for(std::chrono::seconds(10));
    EXPECT_TRUE(done);
    EXPECT_EQ(passes, 3);
    for (const auto& req : server.requests()) EXPECT_NE(req.path, "/ib/bridge/poll");
}

// The real engine (its gateway standing in as connected) against a service that answers every
// request `late` seconds of the test's clock after it came. The clock moves a second at a time,
// and only over a quiet engine: each timed wait has run out when it stands for, and every call
// under way waits at the service for a later second. Timed waits are RATE times shorter than
// what they stand for. The engine gives a call HTTP_TIMEOUT_SEC at most: the service answers
// 504 at that time instead of later, the end a call past its limit comes to.
class LateService : public ::testing::Test {
  protected:
    static constexpr double RATE = 1000;

    LateService() {
        for (const char* path : {"/ib/bridge/watch"}) {
            server_.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
                answer(req, res, "{}");
            });
        }
        server_.Post(
            R"(/ib/bridge/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
                answer(req, res,
                       req.path == "/ib/bridge/poll" ? R"({"commands": []})" : R"({"ok": true})");
            });
        probe_->connected = [] { return true; };
        probe_->on_wait_begin = [this](const void* wait, double seconds) {
            std::lock_guard lock(mutex_);
            if (seconds > 0) {
                timed_[wait] = now_ + seconds * RATE;
            } else {
                calls_.insert(wait);
            }
        };
        probe_->on_wait_end = [this](const void* wait) {
            std::lock_guard lock(mutex_);
            timed_.erase(wait);
            calls_.erase(wait);
        };
        timing_.poll_every = timing_.poll_every / RATE;
        // Real seconds: never reached; the service ends a call at the engine's limit itself.
        timing_.http_timeout = Seconds{60};
        timing_.steady = [this] { return clock(); };
        timing_.clock = [this] { return clock() + wallShift_; };
    }

    ~LateService() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        moved_.notify_all();
    }

    double clock() {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void answer(const httplib::Request& req, httplib::Response& res, const char* body) {
        std::unique_lock lock(mutex_);
        const double arrived = now_;
        arrivals_[req.path].push_back(arrived);
        peak_[req.path] = std::max(peak_[req.path], ++inFlight_[req.path]);
        const double due = arrived + std::min(late_, HTTP_TIMEOUT_SEC);
        const auto held = dues_.insert(due);
        moved_.wait(lock, [&] { return now_ >= due || closing_; });
        dues_.erase(held);
        --inFlight_[req.path];
        if (late_ > HTTP_TIMEOUT_SEC) {
            res.status = 504;
            return;
        }
        res.set_content(body, "application/json");
    }

    // Runs the engine until it is quiet at this second; false when it never was.
    bool settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            const std::size_t ran = bridge_->io().poll();
            bool quiet = ran == 0;
            {
                std::lock_guard lock(mutex_);
                for (const auto& [wait, end] : timed_) quiet = quiet && end > now_;
                const auto waiting = static_cast<std::size_t>(
                    std::count_if(dues_.begin(), dues_.end(), [&](double d) { return d > now_; }));
                quiet = quiet && calls_.size() == waiting;
            }
            if (quiet) return true;
            bridge_->io().run_for(std::chrono::microseconds(200));
        }
        return false;
    }

    // `seconds` of the test's clock; at each, `at(second)` first.
    void run_for(int seconds, const std::function<void(int)>& at = {}) {
        bridge_ = std::make_unique<Bridge>(Config(server_.base(), "tok"), timing_, probe_);
        bool done = false;
        asio::co_spawn(bridge_->io(), bridge_->run(), [&](std::exception_ptr) { done = true; });
        for (int second = 0; second < seconds; ++second) {
            if (at) at(second);
            ASSERT_TRUE(settle()) << "the engine was held at second " << second;
            {
                std::lock_guard lock(mutex_);
                now_ += 1.0;
            }
            moved_.notify_all();
        }
        bridge_->stopping = true;
        for (int i = 0; i < 100 && !done; ++i) {
            {
                std::lock_guard lock(mutex_);
                now_ += 1.0;
            }
            moved_.notify_all();
            bridge_->io().run_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(done) << "run() did not return";
    }

    // The clock's seconds at which `path` came, from `from` on.
    std::vector<double> arrivals(const std::string& path, double from = 0) {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (double t : arrivals_[path]) {
            if (t >= from) out.push_back(t);
        }
        return out;
    }

    static double longest_gap(const std::vector<double>& times) {
        double longest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            longest = std::max(longest, times[i] - times[i - 1]);
        return longest;
    }

    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    Timing timing_;
    std::unique_ptr<Bridge> bridge_;
    double late_ = 20.0;
    double wallShift_ = 0.0;

    std::mutex mutex_;
    std::condition_variable moved_;
    double now_ = 1'800'000'000.0;
    bool closing_ = false;
    std::multiset<double> dues_;
    std::map<std::string, std::vector<double>> arrivals_;
    // Per path, the calls under way at the service now, and at most.
    std::map<std::string, int> inFlight_;
    std::map<std::string, int> peak_;
    std::map<const void*, double> timed_;
    std::set<const void*> calls_;
    // Last: its handlers use everything above, and it stops first.
    test_support::HttpServer server_;
};

TEST_F(LateService, HeartbeatAndPollKeepTheirCadenceWhileEveryEndpointIsTwentySecondsLate) {
    const double begun = now_;
    run_for(180);
    const auto beats = arrivals("/ib/bridge/heartbeat");
    const auto polls = arrivals("/ib/bridge/poll");
    ASSERT_GE(beats.size(), 10u);
    EXPECT_EQ(beats.front(), begun);
    EXPECT_LE(longest_gap(beats), 20.0);
    // Each poll waits out its own call (ended at the 15 s limit), then the next pass's pause.
    ASSERT_GE(polls.size(), 9u);
    EXPECT_LE(longest_gap(polls), HTTP_TIMEOUT_SEC + POLL_EVERY + 1);
    // The data steps went on meanwhile, each behind the one before in their own lane.
    EXPECT_GE(arrivals("/ib/bridge/watch").size(), 2u);
    // No step ran beside itself: one call of each kind at a time.
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, peak] : peak_) EXPECT_EQ(peak, 1) << path;
    }
    std::printf(
        "[ late ] %zu heartbeats, the longest gap %.0f s; %zu polls, the longest gap %.0f s\n",
        beats.size(), longest_gap(beats), polls.size(), longest_gap(polls));
}

TEST_F(LateService, CadencesHoldWhileTheWallClockStepsBackAnHour) {
    late_ = 0.0;
    run_for(240, [this](int second) {
        if (second == 60) wallShift_ = -3600.0;
    });
    const double stepped = now_ - 180;
    const auto beats = arrivals("/ib/bridge/heartbeat", stepped);
    ASSERT_GE(beats.size(), 10u);
    EXPECT_LE(beats.front() - stepped, 16.0 + POLL_EVERY);
    EXPECT_LE(longest_gap(arrivals("/ib/bridge/heartbeat")), HEARTBEAT_EVERY + POLL_EVERY);
    EXPECT_LE(longest_gap(arrivals("/ib/bridge/watch")), WATCH_EVERY + POLL_EVERY);
    EXPECT_LE(longest_gap(arrivals("/ib/bridge/poll")), POLL_EVERY + 1);
}

}  // namespace
