/*
 * Drives a Runner through starts, stops and failed runs and checks which bridge it holds, which
 * thread works and what the Activity log and the page's status say. Engines supplies the factory
 * the runner makes its engines with, and records each step with its bridge number and thread name,
 * so a test can wait for progress and compare orders. A test that needs a stuck pass sets the
 * on_step hook before the first start and blocks in it on a shared future until it releases the
 * promise. Thread progress is awaited through eventually or a future with a time limit, and the
 * page's view is read through a JsApi built on the same runner.
 */
#include "app/runner.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/js_api.h"
#include "app/log_setup.h"
#include "tests/app/app_test_support.h"

namespace {

using namespace orvane;
using namespace orvane::app;
using orvane::app::test::Engines;
using orvane::app::test::eventually;
using orvane::app::test::kTestProd;
using orvane::app::test::kTestStaging;
using orvane::app::test::TempDir;

// Port 1 on this machine normally has no listener, so calls to the service from these runs end
// without an answer.
Config config() {
    return Config("http://127.0.0.1:1", "ovb_0123456789abcdefgh");
}

// The members outlive the Runner, which each test makes as a local: the hooks and the ring are
// still there while its destructor runs. home_ is declared first because the constructor body
// needs its path.
class RunnerTest : public ::testing::Test {
  protected:
    RunnerTest() {
        ::setenv("HOME", home_.path().c_str(), 1);
        // Logging is tied to ring_ before a runner exists, so ring_has also sees the first lines
        // of a run.
        setup_app_logging(ring_, home_.path() / "bridge.log");
        // Used just by the tests that want a stop to give up on a blocked pass; 0.2 seconds keeps
        // that wait short.
        stop_timing_.stop_wait = Seconds(0.2);
    }

    // Compares all of a line after its first ten characters with the message, so a partial match
    // is not enough. The length test comes first because substr(10) throws on a shorter string.
    bool ring_has(const std::string& message) {
        for (const auto& line : ring_->newest(RingHandler::CAPACITY))
            if (line.size() > 10 && line.substr(10) == message) return true;
        return false;
    }

    TempDir home_;
    std::shared_ptr<RingHandler> ring_ = std::make_shared<RingHandler>();
    Engines engines_;
    Timing stop_timing_;
};

// Each bridge the runner starts tells the window's listener of its trades, once each, and the
// Activity shows the same words.
TEST_F(RunnerTest, EveryStartedBridgeTellsTheListenerOfItsTradesOnce) {
    Runner runner(ring_, Timing{}, engines_.factory());
    // The listener is called from the engine's thread while the vector belongs to the test's
    // thread, hence the lock on both sides.
    std::mutex mutex;
    std::vector<std::string> heard;
    // Set once, before the first start, to show that the bridge made by the second start gets the
    // listener too.
    runner.set_trade_listener([&](const TradeNote& note) {
        std::lock_guard lock(mutex);
        heard.push_back(note.title);
    });
    Tracked entry;
    entry.symbol = "MESZ6";
    tws::Execution fill;
    fill.side = "BOT";
    fill.cumQty = 1;
    fill.avgPrice = 6012.25;
    // Four calls in all, two for each bridge, must give two notes. The second bridge does not
    // inherit what the first has already told, so the same trade is heard again there.
    for (int run = 0; run < 2; ++run) {
        runner.start(config());
        const auto bridge = runner.current();
        ASSERT_NE(bridge, nullptr);
        std::promise<void> told;
        // On the engine's thread, as the reports call it; the second time is a repeat.
        asio::post(bridge->io(), [&] {
            // The 62 given to fill_note comes out as "commission 0.62" in the Activity line
            // checked below, while the title that the listener hears leaves it out.
            bridge->tell_trade(fill_note(entry, fill, 62), 5, 1);
            bridge->tell_trade(fill_note(entry, fill, 62), 5, 1);
            told.set_value();
        });
        // Waiting here keeps the locals that the posted handler refers to alive until it has run,
        // and makes sure both calls are over before the next start replaces this bridge.
        ASSERT_EQ(told.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    runner.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard,
              (std::vector<std::string>{"Bought 1 MESZ6 at 6012.25", "Bought 1 MESZ6 at 6012.25"}));
    EXPECT_TRUE(ring_has("Bought 1 MESZ6 at 6012.25 (entry; commission 0.62)"));
}

TEST_F(RunnerTest, RunsTheMainLoopOnAThreadNamedBridgeUntilStopped) {
    Runner runner(ring_, Timing{}, engines_.factory());
    EXPECT_EQ(runner.current(), nullptr);
    runner.start(config());
    // Taken before the stop, because current() gives null afterwards and the stopping flag could
    // no longer be looked at.
    const auto bridge = runner.current();
    ASSERT_NE(bridge, nullptr);
    // Several steps are awaited so that the thread name is checked on more than the first one.
    ASSERT_TRUE(eventually([&] { return engines_.steps().size() >= 4; }));
    for (const auto& step : engines_.steps()) EXPECT_EQ(step.thread_name, "bridge");
    EXPECT_TRUE(runner.thread_running());

    runner.stop();
    EXPECT_TRUE(bridge->stopping);
    EXPECT_EQ(runner.current(), nullptr);
    EXPECT_FALSE(runner.thread_running());  // a short pass ends within the stop's wait
    runner.stop();                          // stopping again is harmless
}

TEST_F(RunnerTest, StartStopsThePreviousBridgeFirst) {
    Runner runner(ring_, Timing{}, engines_.factory());
    runner.start(config());
    const auto first = runner.current();
    runner.start(config());
    EXPECT_TRUE(first->stopping);
    EXPECT_NE(runner.current(), first);
    EXPECT_FALSE(runner.current()->stopping);
    // A start makes an engine of its own and does not revive the stopped one.
    EXPECT_EQ(engines_.made(), 2);
}

TEST_F(RunnerTest, AFailedRunIsLoggedAndTheBridgeIsStillHeld) {
    engines_.on_step = [](int, LoopStep step) {
        // The exception leaves the step on the runner's thread; its text must turn up both in the
        // log line and in the page's failure field.
        if (step == LoopStep::Connect) throw std::runtime_error("broker layer exploded");
    };
    Runner runner(ring_, Timing{}, engines_.factory());
    JsApi api(runner, AppSettings::in_folder(home_.path(), kTestProd, kTestStaging));
    runner.start(config());
    ASSERT_TRUE(eventually([&] { return !runner.thread_running(); }));
    EXPECT_TRUE(ring_has("Bridge stopped: broker layer exploded"));
    // Ended, not idle: the page goes on seeing the stopped bridge until Disconnect, and
    // learns that its run is over and why, to offer Connect again.
    EXPECT_NE(runner.current(), nullptr);
    const auto ended = api.status();
    EXPECT_EQ(ended["running"], true);
    EXPECT_EQ(ended["ended"], true);
    EXPECT_EQ(ended["failure"], "broker layer exploded");
    // The stop drops the ended bridge, and with it the failure text and the start time, so the
    // page is back to idle.
    runner.stop();
    const auto idle = api.status();
    EXPECT_EQ(idle["running"], false);
    EXPECT_EQ(idle["ended"], false);
    EXPECT_EQ(idle["failure"], "");
    EXPECT_TRUE(idle["startedAt"].is_null());
}

TEST_F(RunnerTest, ARunningBridgeIsNotEndedAndCarriesItsStartTime) {
    Runner runner(ring_, Timing{}, engines_.factory());
    JsApi api(runner, AppSettings::in_folder(home_.path(), kTestProd, kTestStaging));
    // Read before the start as the lower bound for startedAt; the upper bound is the "now" of the
    // same status answer, so the two come from one reading.
    const double before = system_epoch_seconds();
    runner.start(config());
    ASSERT_TRUE(eventually([&] { return engines_.steps().size() >= 4; }));
    const auto status = api.status();
    EXPECT_EQ(status["ended"], false);
    EXPECT_EQ(status["failure"], "");
    EXPECT_GE(status["startedAt"].get<double>(), before);
    EXPECT_LE(status["startedAt"].get<double>(), status["now"].get<double>());
    // Arrays compare element by element, so the order of the ports is fixed here as well.
    EXPECT_EQ(status["gatewayPorts"], nlohmann::json::array({4002, 4001, 7497, 7496}));
    runner.stop();
}

// Closing the window: the stop as a whole keeps to the stop wait, whether or not a Connect
// holds the runner (it waits there for a thread busy in a long pass).
TEST_F(RunnerTest, StopForExitKeepsToTheStopWait) {
    struct Case {
        const char* name;
        // Whether a second start is left waiting for bridge 1 when the close begins.
        bool connect_holds_runner;
        // The value stop_for_exit must return: false when it gave up before the stop was complete.
        bool expect_completed;
    };
    for (const Case c : {Case{"nothing holds the runner, the pass ends", false, true},
                         Case{"a Connect holds the runner", true, false}}) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so bridge numbers begin at 1 again and the hook's test for bridge 1
        // holds.
        Engines engines;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        engines.on_step = [released, c](int bridge, LoopStep step) {
            if (c.connect_holds_runner && bridge == 1 && step == LoopStep::Connect) {
                released.wait();
            }
        };
        Timing timing;
        timing.stop_wait = Seconds(1.0);
        Runner runner(ring_, timing, engines.factory());
        runner.start(config());
        ASSERT_TRUE(eventually([&] { return engines.saw_step_of(1); }));
        std::future<void> connect;
        if (c.connect_holds_runner) {
            // This start runs on another thread and waits up to the stop wait for bridge 1, whose
            // pass is blocked. The stopping flag on bridge 1 shows that it has got that far.
            connect = std::async(std::launch::async, [&] { runner.start(config()); });
            ASSERT_TRUE(eventually([&] { return runner.current()->stopping.load(); }));
        }
        const auto t0 = std::chrono::steady_clock::now();
        const bool completed = runner.stop_for_exit();
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(completed, c.expect_completed);
        // The budget is the 1.0 second stop wait plus 0.3 for scheduling. Waiting a full second
        // for the Connect and then another for the thread would take about 2 seconds and fail
        // here.
        EXPECT_LT(took, std::chrono::milliseconds(1300)) << "the close waited past its budget";
        // Frees the blocked pass before the joins below; otherwise bridge 1's thread could not
        // end. With nothing blocked it has no effect.
        release.set_value();
        if (connect.valid()) connect.get();
        runner.stop();
        EXPECT_TRUE(eventually([&] { return !runner.thread_running(); }));
    }
}

TEST_F(RunnerTest, StopLetsGoOfALongPassAndTheNextBridgeWaitsForIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engines_.on_step = [released](int bridge, LoopStep step) {
        if (bridge == 1 && step == LoopStep::Connect) released.wait();
    };
    // With the 0.2 second stop wait the second start returns although bridge 1 is still blocked in
    // Connect.
    Runner runner(ring_, stop_timing_, engines_.factory());
    runner.start(config());
    ASSERT_TRUE(eventually([&] { return engines_.saw_step_of(1); }));

    // The stop's wait runs out; the new bridge is made and held, but its thread waits.
    runner.start(config());
    const auto second = runner.current();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(engines_.made(), 2);
    // Gives the second thread time to take a step if it wrongly could; the check below would mean
    // little right after the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(engines_.saw_step_of(2)) << "the new bridge ran beside the old thread";
    EXPECT_TRUE(runner.thread_running());
    EXPECT_TRUE(
        ring_has("Waiting for the previous connection to finish its last step before connecting"))
        << "the wait is silent";

    // The old pass ends, its bridge sees `stopping`, and only then the new one starts.
    release.set_value();
    ASSERT_TRUE(eventually([&] { return engines_.saw_step_of(2); }));
    EXPECT_TRUE(ring_has("Previous connection finished; connecting"));
    const auto steps = engines_.steps();
    // Finds the last step of bridge 1 and the first of bridge 2; steps.size() stands for "not
    // found yet". Bridges 1, 1, 1, 2, 2 give 2 and 3, while any step of bridge 1 after one of
    // bridge 2 turns the comparison round.
    std::size_t last_of_first = 0;
    std::size_t first_of_second = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].bridge == 1) last_of_first = i;
        if (steps[i].bridge == 2 && first_of_second == steps.size()) first_of_second = i;
    }
    EXPECT_LT(last_of_first, first_of_second);
    runner.stop();
}

TEST_F(RunnerTest, AStopWhileWaitingForTheOldThreadMeansTheNewBridgeNeverRuns) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engines_.on_step = [released](int bridge, LoopStep step) {
        if (bridge == 1 && step == LoopStep::Connect) released.wait();
    };
    Runner runner(ring_, stop_timing_, engines_.factory());
    runner.start(config());
    ASSERT_TRUE(eventually([&] { return engines_.saw_step_of(1); }));
    runner.start(config());
    // At this point the second bridge has not run a step: its thread still waits for the first,
    // and the stop must reach it there.
    runner.stop();
    EXPECT_EQ(runner.current(), nullptr);
    EXPECT_TRUE(runner.thread_running());  // the first bridge's pass goes on

    release.set_value();
    ASSERT_TRUE(eventually([&] { return !runner.thread_running(); }));
    // Looked at once no thread is running any more, so a late step cannot slip in after the check.
    EXPECT_FALSE(engines_.saw_step_of(2));
}

TEST_F(RunnerTest, StatusDoesNotWaitForAStopInProgress) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engines_.on_step = [released](int, LoopStep step) {
        if (step == LoopStep::Connect) released.wait();
    };
    Timing long_stop;
    // Far longer than the 5 seconds allowed for the status, so the Disconnect cannot end by
    // running out of its own wait.
    long_stop.stop_wait = Seconds(30);
    Runner runner(ring_, long_stop, engines_.factory());
    JsApi api(runner, AppSettings::in_folder(home_.path(), kTestProd, kTestStaging));
    runner.start(config());
    ASSERT_TRUE(eventually([&] { return engines_.saw_step_of(1); }));

    // A Disconnect that waits for the thread holds the runner's lock meanwhile.
    auto disconnect = std::async(std::launch::async, [&] { return api.disconnect(); });
    // The flag shows that the Disconnect is inside its stop; asking for the status earlier could
    // pass without any overlap.
    ASSERT_TRUE(eventually([&] { return runner.current() && runner.current()->stopping; }));
    auto status = std::async(std::launch::async, [&] { return api.status(); });
    ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "status waited for the stop";
    EXPECT_EQ(status.get()["running"], true);
    // Proves that the status was answered while the Disconnect was still waiting.
    EXPECT_EQ(disconnect.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    release.set_value();
    EXPECT_EQ(disconnect.get()["ok"], true);
}

}  // namespace
