#pragma once
// The engine's real main loop against the in-process paper gateway and a recording service, on
// a simulated clock the test moves: the harness of the trading week and the trading month.
//
// Pace: the clock moves one simulated second per step, and only once the engine and the gateway
// have gone quiet, so an answer on its way costs no simulated time and a stalled machine stops the
// clock with the engine. A step takes at least 1/RATE s of real time, and the timing seam shortens
// every wait of the engine RATE times, so a wait spans no more simulated time than it stands for;
// nor does it span more: the clock waits for a wait that overran its length (see
// end_overdue_waits). Nights and weekends are jumps: the engine never lives through them, and
// lived time leaves them out.

#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <psapi.h>
#endif
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/core/bridge.h"
#include "bridge/feeds/subscriptions.h"
#include "paper/gateway.h"
#include "tests/bridge/support/http_server.h"

namespace orvane::simulated {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr double RATE = 800;  // simulated seconds per real second of the engine's own waits
// The market steps (and the gateway sends the open bars) every five simulated seconds, as IB's
// streams do; a whole tick of every option line each second would cost more than the engine.
constexpr int MARKET_STEP_SECONDS = 5;
constexpr std::int64_t MINUTE_MS = 60000;
constexpr int SETTLE_ROUNDS = 200;  // at most, in one simulated second; see settle()

// The simulated clock: moved only by the test, a step at a time or over a night.
class SimClock final : public paper::Clock {
  public:
    explicit SimClock(paper::SysTime start) : start_(start), now_(start) {}

    paper::SysTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    double seconds() const {
        return std::chrono::duration<double>(now().time_since_epoch()).count();
    }
    double lived() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double>(now_ - start_ - jumped_).count();
    }
    void step(std::chrono::seconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    void jump_to(paper::SysTime t) {
        std::lock_guard lock(mutex_);
        jumped_ += t - now_;
        now_ = t;
    }

  private:
    mutable std::mutex mutex_;
    paper::SysTime start_;
    paper::SysTime now_;
    paper::SysTime::duration jumped_{};
};

struct Row {
    double o, h, l, c, v;
    bool operator==(const Row&) const = default;
};

// The trading service: serves the watch list the test sets, keeps the lived time of every
// heartbeat and the last row received for each symbol and minute, and takes everything else.
// It can be slow (every answer a number of simulated seconds late) and can refuse bar uploads
// (503) for a stretch.
class RecordingService {
  public:
    explicit RecordingService(std::shared_ptr<const SimClock> clock) : clock_(std::move(clock)) {
        server.Get("/ib/bridge/watch", [this](const httplib::Request&, httplib::Response& res) {
            late();
            std::lock_guard lock(mutex_);
            res.set_content(watch_.dump(), "application/json");
        });
        server.Post("/ib/bridge/heartbeat",
                    [this](const httplib::Request&, httplib::Response& res) {
                        {
                            std::lock_guard lock(mutex_);
                            heartbeats_.push_back(clock_->lived());
                        }
                        late();
                        res.set_content(R"({"ok": true})", "application/json");
                    });
        server.Post("/ib/bridge/bars", [this](const httplib::Request& req, httplib::Response& res) {
            late();
            if (refusing_bars_) {
                ++refusedUploads;
                res.status = 503;
                res.set_content(R"({"error": "unavailable"})", "application/json");
                return;
            }
            const Json body = Json::parse(req.body);
            std::lock_guard lock(mutex_);
            for (const auto& r : body["bars"]) {
                rows_[r["symbol"].get<std::string>()][r["t"].get<std::int64_t>()] =
                    Row{r["o"], r["h"], r["l"], r["c"], r["v"]};
            }
            res.set_content(R"({"ok": true})", "application/json");
        });
        server.Post(R"(/ib/bridge/(\w[\w-]*))",
                    [this](const httplib::Request&, httplib::Response& res) {
                        late();
                        res.set_content(R"({"ok": true})", "application/json");
                    });
    }

    void set_watch(Json answer) {
        std::lock_guard lock(mutex_);
        watch_ = std::move(answer);
    }
    // Every answer this many simulated seconds late; 0 ends it.
    void set_late(double seconds) { late_ = seconds; }
    void refuse_bars(bool on) { refusing_bars_ = on; }
    // Answers held back on purpose right now: the clock must move for them to come.
    bool holding() const { return holding_ > 0; }

    std::vector<double> heartbeats() {
        std::lock_guard lock(mutex_);
        return heartbeats_;
    }
    std::map<std::int64_t, Row> rows(const std::string& symbol) {
        std::lock_guard lock(mutex_);
        return rows_[symbol];
    }
    std::string base() const { return server.base(); }

    std::atomic<int> refusedUploads{0};

  private:
    // Holds the answer until the clock has moved on by the lateness (or the real second a
    // stopped test allows).
    void late() {
        const double by = late_;
        if (by <= 0) return;
        ++holding_;
        const double until = clock_->lived() + by;
        const auto limit = std::chrono::steady_clock::now() + 2s;
        while (clock_->lived() < until && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(100us);
        --holding_;
    }

    std::shared_ptr<const SimClock> clock_;
    test_support::HttpServer server;
    std::mutex mutex_;
    Json watch_ = Json::object();
    std::vector<double> heartbeats_;
    std::map<std::string, std::map<std::int64_t, Row>> rows_;
    std::atomic<double> late_{0};
    std::atomic<bool> refusing_bars_{false};
    std::atomic<int> holding_{0};
};

// The engine's waits RATE times shorter. The main loop's cadences and the other ages stay as
// they are: they are compared with the engine's clock, which is the simulated one.
inline Timing simulated_timing(std::shared_ptr<const SimClock> clock) {
    Timing t;
    const auto fast = [](Seconds s) { return s / RATE; };
    // Limits on answers from the gateway and the service, both on this machine. Cut all the way
    // down, a busy machine would miss them where the real ones never are; the clock stands still
    // while an answer is on its way, so a longer limit costs no simulated time.
    const auto answer = [](Seconds s) { return std::max(s / RATE, Seconds{0.5}); };
    t.poll_every = fast(t.poll_every);
    t.http_timeout = answer(t.http_timeout);
    t.connect_timeout = answer(t.connect_timeout);
    t.broker.requestTimeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(answer(t.broker.requestTimeout));
    auto& pacing = t.broker.pacing;
    const auto fast_steady = [](tws::SteadyDuration d) {
        return std::chrono::duration_cast<tws::SteadyDuration>(d / RATE);
    };
    pacing.messageWindow = fast_steady(pacing.messageWindow);
    pacing.historicalWindow = fast_steady(pacing.historicalWindow);
    pacing.identicalGap = fast_steady(pacing.identicalGap);
    pacing.sameContractWindow = fast_steady(pacing.sameContractWindow);
    t.fill_wait = fast(t.fill_wait);
    t.fill_check_every = fast(t.fill_check_every);
    t.after_fill_pause = fast(t.after_fill_pause);
    t.exits_cancel_pause = fast(t.exits_cancel_pause);
    t.exits_check_pause = fast(t.exits_check_pause);
    t.close_report_delay = fast(t.close_report_delay);
    t.new_stock_line_wait = fast(t.new_stock_line_wait);
    t.quote_wait_step = fast(t.quote_wait_step);
    t.quote_wait_limit = fast(t.quote_wait_limit);
    t.iv_history_limit = answer(t.iv_history_limit);
    t.calendar_limit = answer(t.calendar_limit);
    t.stop_wait = fast(t.stop_wait);
    // The broker layer stamps a line's ticks with the system clock, not the engine's, so the
    // stale test cannot judge a line on the simulated clock; it has a test of its own
    // (Feeds.FrozenStreamIsFoundStaleAndAskedForAgain).
    t.stale_bars_age = Seconds{1e12};
    t.clock = [clock] { return clock->seconds(); };
    return t;
}

inline paper::Timing gateway_timing() {
    paper::Timing t;
    // The test steps the market and sends the open bars itself (see SimulatedTrading::second),
    // so that the last update of every minute leaves before the clock leaves the minute.
    t.tick = std::chrono::hours(24);
    t.barUpdateInterval = std::chrono::hours(24);
    t.commissionDelay =
        std::chrono::milliseconds(static_cast<long>(t.commissionDelay.count() / RATE));
    t.partialFillInterval =
        std::chrono::milliseconds(static_cast<long>(t.partialFillInterval.count() / RATE));
    t.accountUpdateInterval =
        std::chrono::milliseconds(static_cast<long>(t.accountUpdateInterval.count() / RATE));
    return t;
}

// The gateway's final one-minute TRADES bars of a contract, by start in milliseconds.
inline std::map<std::int64_t, Row> gateway_minutes(paper::Gateway& gw, const std::string& symbol,
                                                   std::int64_t fromSeconds,
                                                   std::int64_t toSeconds) {
    return gw.call([&](paper::Core& c) {
        paper::BarQuery q;
        q.end = toSeconds;
        q.span = toSeconds - fromSeconds;
        std::map<std::int64_t, Row> out;
        for (const paper::Bar& b : c.market.bars(*c.market.by_symbol(symbol), q)) {
            out[b.time * 1000] = Row{b.open, b.high, b.low, b.close, b.volume};
        }
        return out;
    });
}

// The engine's tables that could grow with time, by name.
inline std::map<std::string, std::size_t> table_sizes(const Bridge& b) {
    std::map<std::string, std::size_t> n{
        {"tickers", b.tickers.size()},
        {"stockTickers", b.stockTickers.size()},
        {"bars", b.bars.size()},
        {"barsSent", b.barsSent.size()},
        {"_barSeen", b._barSeen.size()},
        {"_absentAnswers", b._absentAnswers.size()},
        {"_barFailures", b._barFailures.size()},
        {"specs", b.specs.size()},
        {"stocks", b.stocks.size()},
        {"stockSpecs", b.stockSpecs.size()},
        {"chains", b.chains.size()},
        {"_lastChain", b._lastChain.size()},
        {"context", b.context.size()},
        {"_lastContext", b._lastContext.size()},
        {"broker lines", b.ib.state().streaming_tickers().size()},
        {"broker streams", b.ib.state().streaming_bars().size()},
        {"contracts", b.contracts.size()},
        {"optSpecs", b.optSpecs.size()},
    };
    for (const auto& [symbol, stream] : b.bars)
        n["bars of " + symbol] = stream ? stream->bars.size() : 0;
    return n;
}

inline long rss_kib() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.WorkingSetSize / 1024);
#else
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// The longest gap between heartbeats, and the lived time it starts at.
struct Gap {
    double longest = 0;
    double at = 0;
};
inline Gap longest_gap(const std::vector<double>& beats) {
    Gap g;
    for (std::size_t i = 1; i < beats.size(); ++i) {
        if (beats[i] - beats[i - 1] > g.longest) g = Gap{beats[i] - beats[i - 1], beats[i - 1]};
    }
    return g;
}

// The minutes the service holds against the gateway's final bars, of one symbol.
struct MinuteCheck {
    std::vector<std::int64_t> wrong, unknown, missing;
};
// Every minute received from `from` on is the gateway's final bar, and every minute the gateway
// has from the first one received (or `from`, if later) reached the service. Minutes whose close
// lies after `closedBy` are left out: they may still be on their way.
inline MinuteCheck check_minutes(paper::Gateway& gw, const std::map<std::int64_t, Row>& received,
                                 const std::string& symbol, std::int64_t fromMs,
                                 std::int64_t closedBy) {
    MinuteCheck out;
    if (received.empty()) return out;
    const std::int64_t first = std::max(received.begin()->first, fromMs);
    const auto final = gateway_minutes(gw, symbol, first / 1000, closedBy / 1000);
    for (const auto& [t, row] : received) {
        if (t < first || t + MINUTE_MS > closedBy) continue;
        const auto it = final.find(t);
        if (it == final.end()) {
            out.unknown.push_back(t);
        } else if (!(it->second == row)) {
            out.wrong.push_back(t);
        }
    }
    for (const auto& [t, bar] : final) {
        if (t + MINUTE_MS <= closedBy && !received.count(t)) out.missing.push_back(t);
    }
    return out;
}

// The fixture: a gateway on the simulated clock, the recording service, the engine's loop, and
// the steps that move them on together.
class SimulatedTrading : public ::testing::Test {
  protected:
    explicit SimulatedTrading(paper::SysTime start) : start(start) {}

    void start_gateway(paper::Scenario scenario = {}) {
        paper::GatewayOptions options;
        options.clock = clock;
        options.scenario = std::move(scenario);
        gw = std::make_unique<paper::Gateway>(std::move(options), gateway_timing());
        gw->start();
    }

    void start_engine() {
        Config cfg(service.base(), "tok");
        cfg.port = gw->port();
        // Watches the passes, so that a late heartbeat can be told what held it up, and the
        // engine's waits, which the clock must not outrun.
        auto probe = std::make_shared<Probe>();
        probe->on_step = [this](const StepEvent& e) { steps_.push_back({e.step, clock->lived()}); };
        probe->on_wait_begin = [this](const void* wait, double seconds) {
            waits_[wait] = clock->lived() + seconds * RATE;
        };
        probe->on_wait_end = [this](const void* wait) { waits_.erase(wait); };
        bridge = std::make_unique<Bridge>(cfg, simulated_timing(clock), probe);
        asio::co_spawn(bridge->io(), bridge->run(), [this](std::exception_ptr e) {
            failure_ = e;
            stopped_ = true;
        });
    }

    void TearDown() override {
        if (bridge && !stopped_) stop_engine();
        bridge.reset();
        if (gw) gw->stop();
    }

    // Runs the engine's loop until neither it nor the gateway has anything left to do now: what
    // the engine sent has been answered and the answer handled. A watch refresh asks for one
    // thing after another (a contract, its line, its stream, for each new symbol), a round trip
    // a round: with too few rounds the rest of it spilled into the next simulated seconds, and a
    // loaded machine saw a 21 s heartbeat gap.
    // Holds the clock until the steps the loop handed out have ended: on a slow machine (a
    // sanitizer's build) a watch refresh, paced in real time, may still be under way, its new
    // lines open and the old not yet let go. For reading the engine's tables at a day's end.
    void finish_lanes() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (bridge->lanes_.running > 0 && std::chrono::steady_clock::now() < until) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void settle() {
        for (int round = 0; round < SETTLE_ROUNDS; ++round) {
            std::size_t ran = bridge->io().poll();
            // Three turns of the gateway's loop: read the request, answer it, write the answer.
            for (int turn = 0; turn < 3; ++turn) gw->call([](paper::Core&) { return 0; });
            ran += bridge->io().poll();
            if (ran == 0) return;
        }
    }

    // One simulated second: the clock moves once the engine and the gateway are quiet, the
    // market steps, and the engine's timers get what is left of 1/RATE s of real time. A step
    // never takes less real time than that, so no wait of the engine spans more simulated time
    // than it stands for (give or take the step it ends in); a busy machine only makes it less.
    void second() {
        const auto begun = std::chrono::steady_clock::now();
        settle();
        end_overdue_waits();
        clock->step(1s);
        if (++seconds_ % MARKET_STEP_SECONDS == 0) {
            gw->call([](paper::Core& c) {
                c.tick(MARKET_STEP_SECONDS);
                c.bar_updates();
            });
        }
        const auto left = begun + to_steady(Seconds{1.0 / RATE}) - std::chrono::steady_clock::now();
        if (left > left.zero()) {
            bridge->io().run_for(left);
        } else {
            bridge->io().poll();
        }
        if (seconds_ % 60 == 0) note_load();
    }

    // The engine's waits last their length give or take a millisecond; here a millisecond is
    // most of a simulated second. A wake-up a few milliseconds late, common on a busy machine,
    // would stretch a wait by seconds (the pause at the end of each pass, and with it the
    // heartbeat's gap), so the clock stays still while a wait has overrun its length, for up to
    // a real second. An answer held back on purpose is the exception: the slow service's comes
    // only once the clock has moved; a gateway at its login screen never answers, and the
    // attempt ends at its time-out, so the clock goes on at a pace that spans the real time-out
    // in the simulated seconds it stands for (see unanswered_steps).
    void end_overdue_waits() {
        const auto limit = std::chrono::steady_clock::now() +
                           (unanswered_ ? unanswered_step() : std::chrono::microseconds(1s));
        auto overdue = [this] {
            if (service.holding()) return false;
            const double now = clock->lived();
            return std::any_of(waits_.begin(), waits_.end(),
                               [now](const auto& wait) { return wait.second <= now; });
        };
        while (overdue() && std::chrono::steady_clock::now() < limit) {
            bridge->io().run_for(100us);
        }
    }

    void minutes(int n) {
        for (int i = 0; i < n * 60; ++i) second();
    }

    // The gateway forgets a client's figures with its connection: they are read every minute
    // and before every drop.
    void note_load() {
        for (const paper::SessionLoad& load : gw->load()) {
            if (load.clientId != bridge->cfg.clientId) continue;
            peakLines = std::max(peakLines, load.peakLines);
            peakStreams = std::max(peakStreams, load.peakStreams);
            refusedLines = std::max(refusedLines, load.refusedLines);
        }
    }

    void stop_engine() {
        bridge->stopping = true;
        for (int i = 0; i < 10000 && !stopped_; ++i) {
            bridge->io().restart();
            bridge->io().run_for(1ms);
        }
    }

    // The steps of the main loop in a stretch of lived time, for a failure's text.
    std::string steps_between(double from, double to) const {
        std::string held;
        for (const auto& [step, at] : steps_) {
            if (at >= from && at <= to) held += fmt::format(" {}@{:.0f}", step_name(step), at);
        }
        return held;
    }

    // Minutes since the start, the first few, for a failure's text.
    std::string named_minutes(const std::vector<std::int64_t>& ts) const {
        const std::int64_t startSeconds =
            std::chrono::floor<std::chrono::seconds>(start).time_since_epoch().count();
        std::string out;
        for (std::size_t i = 0; i < ts.size() && i < 12; ++i) {
            out += " " + std::to_string((ts[i] / 1000 - startSeconds) / 60);
        }
        return out;
    }

    const paper::SysTime start;
    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>(start);
    RecordingService service{clock};
    std::unique_ptr<paper::Gateway> gw;
    std::unique_ptr<Bridge> bridge;
    std::size_t peakLines = 0, peakStreams = 0;
    int refusedLines = 0;
    long seconds_ = 0;
    std::vector<std::pair<LoopStep, double>> steps_;  // each step of the main loop, lived time
    // The engine's waits under way, each with the lived time it stands for ending at (their
    // lengths are RATE times shorter than what they stand for).
    std::map<const void*, double> waits_;
    // The real time a simulated second of a connection attempt lasts while the gateway accepts
    // and never greets: the attempt's time-out (a real one, see simulated_timing) over the
    // simulated seconds it stands for.
    static std::chrono::microseconds unanswered_step() {
        const Seconds real = simulated_timing(nullptr).connect_timeout;
        const Seconds simulated = Timing{}.connect_timeout;
        return std::chrono::duration_cast<std::chrono::microseconds>(real / simulated.count());
    }
    // The gateway accepts and never greets.
    bool unanswered_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace orvane::simulated
