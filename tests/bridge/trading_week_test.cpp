// A trading week of the engine against the paper gateway, compressed: five sessions of
// SESSION_MINUTES simulated minutes, each night the gateway's daily restart and a jump to the next
// morning. The engine runs its real main loop, so heartbeats, bar uploads and watch refreshes come
// at their production cadences on the week's clock. The week brings a lost-data restore (1101), a
// link blip (1100, then 1102 with the 10182 that ends every bar stream), a competing session
// (10197) of ten minutes, a watch list rotating through 150 options that for ten minutes wants
// more lines than the bridge's budget, and eight futures whose history the gateway refuses.
//
// Pace: the clock moves one simulated second per step, and only once the engine and the gateway
// have gone quiet, so an answer on its way costs no simulated time and a stalled machine stops the
// clock with the engine. A step takes at least 1/RATE s of real time (RATE 800), and the timing
// seam shortens every wait of the engine RATE times, so a wait spans no more simulated time than
// it stands for; nor does it span more: the clock waits for a wait that overran its length (see
// end_overdue_waits). The week is 5.2 lived simulated hours: about 35 s of real time on a 2-core
// machine shared with other work, about 50 s with both cores kept busy besides.

#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <psapi.h>
#endif
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/core/bridge.h"
#include "bridge/feeds/subscriptions.h"
#include "bridge/options/chain_rules.h"
#include "paper/gateway.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/trading.h"

namespace orvane::trading_week {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr double RATE = 800;  // simulated seconds per real second of the engine's own waits
constexpr int DAYS = 5;
constexpr int SESSION_MINUTES = 60;
constexpr int RESTART_MINUTES = 3;
// The market steps (and the gateway sends the open bars) every five simulated seconds, as IB's
// streams do; a whole tick of every option line each second would cost more than the engine.
constexpr int MARKET_STEP_SECONDS = 5;
constexpr int OPTIONS = 150;
constexpr int WATCHED_OPTIONS = 30;
constexpr int BURST_OPTIONS = 100;
constexpr std::int64_t MINUTE_MS = 60000;
constexpr int SETTLE_ROUNDS = 200;  // at most, in one simulated second; see settle()
const std::vector<std::string> STREAMED = {"ESZ6", "MESZ6", "SPY"};

// The week's clock: moved only by the test, a step at a time or overnight. Lived time leaves the
// overnight jumps out: the engine never lived through them.
class WeekClock final : public paper::Clock {
  public:
    explicit WeekClock(paper::SysTime start) : start_(start), now_(start) {}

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
class RecordingService {
  public:
    explicit RecordingService(std::shared_ptr<const WeekClock> clock) : clock_(std::move(clock)) {
        server.Get("/ib/bridge/watch", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(watch_.dump(), "application/json");
        });
        server.Post("/ib/bridge/heartbeat",
                    [this](const httplib::Request&, httplib::Response& res) {
                        std::lock_guard lock(mutex_);
                        heartbeats_.push_back(clock_->lived());
                        res.set_content(R"({"ok": true})", "application/json");
                    });
        server.Post("/ib/bridge/bars", [this](const httplib::Request& req, httplib::Response& res) {
            const Json body = Json::parse(req.body);
            std::lock_guard lock(mutex_);
            for (const auto& r : body["bars"]) {
                rows_[r["symbol"].get<std::string>()][r["t"].get<std::int64_t>()] =
                    Row{r["o"], r["h"], r["l"], r["c"], r["v"]};
            }
            res.set_content(R"({"ok": true})", "application/json");
        });
        server.Post(R"(/ib/bridge/(\w[\w-]*))",
                    [](const httplib::Request&, httplib::Response& res) {
                        res.set_content(R"({"ok": true})", "application/json");
                    });
    }

    void set_watch(Json answer) {
        std::lock_guard lock(mutex_);
        watch_ = std::move(answer);
    }
    std::vector<double> heartbeats() {
        std::lock_guard lock(mutex_);
        return heartbeats_;
    }
    std::map<std::int64_t, Row> rows(const std::string& symbol) {
        std::lock_guard lock(mutex_);
        return rows_[symbol];
    }
    std::string base() const { return server.base(); }

  private:
    std::shared_ptr<const WeekClock> clock_;
    test_support::HttpServer server;
    std::mutex mutex_;
    Json watch_ = Json::object();
    std::vector<double> heartbeats_;
    std::map<std::string, std::map<std::int64_t, Row>> rows_;
};

// The engine's waits RATE times shorter. The main loop's cadences and the other ages stay as
// they are: they are compared with the engine's clock, which is the week's.
Timing week_timing(std::shared_ptr<const WeekClock> clock) {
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
    // stale test cannot judge a line on the week's clock; it has a test of its own
    // (Feeds.FrozenStreamIsFoundStaleAndAskedForAgain).
    t.stale_bars_age = Seconds{1e12};
    t.clock = [clock] { return clock->seconds(); };
    return t;
}

paper::Timing gateway_timing() {
    paper::Timing t;
    // The test steps the market and sends the open bars itself (see TradingWeek::second), so that
    // the last update of every minute leaves before the clock leaves the minute.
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

// OCC symbols of listed options: calls and puts at the strikes nearest each stock's price, of
// the first expiry at least five weeks out, so none expires during the week.
std::vector<std::string> listed_options(paper::Gateway& gw, paper::SysTime start) {
    const auto firstExpiry = paper::yyyymmdd(paper::eastern_date(
        std::chrono::floor<std::chrono::seconds>(start + std::chrono::days(35))));
    return gw.call([&](paper::Core& c) {
        std::vector<std::string> out;
        for (const std::string root : {"SPY", "QQQ", "AAPL", "MSFT", "VXX"}) {
            const paper::OptionChain* chain = c.market.chain(root);
            const double spot = c.market.quote(*c.market.by_symbol(root)).last;
            const auto expiry =
                std::lower_bound(chain->expirations.begin(), chain->expirations.end(), firstExpiry);
            std::vector<double> strikes = chain->strikes;
            std::sort(strikes.begin(), strikes.end(),
                      [&](double a, double b) { return std::abs(a - spot) < std::abs(b - spot); });
            strikes.resize(OPTIONS / 10);
            for (double strike : strikes) {
                for (char right : {'C', 'P'}) {
                    const std::string occ = paper::occ_symbol(root, *expiry, right, strike);
                    if (c.market.by_symbol(occ)) out.push_back(occ);
                }
            }
        }
        return out;
    });
}

// Futures of four other products, two months each, for the gateway to refuse history of.
std::vector<std::string> refused_futures(paper::Gateway& gw) {
    return gw.call([](paper::Core& c) {
        std::map<std::string, std::vector<std::string>> byProduct;
        for (const paper::Instrument* inst : c.market.instruments()) {
            const auto& contract = inst->details.contract;
            if (inst->isFuture()) byProduct[contract.symbol].push_back(contract.localSymbol);
        }
        std::vector<std::string> out;
        for (const std::string product : {"NQ", "MNQ", "M2K", "YM"}) {
            auto& months = byProduct[product];
            std::sort(months.begin(), months.end(), [&](const auto& a, const auto& b) {
                return c.market.by_symbol(a)->details.contract.lastTradeDateOrContractMonth <
                       c.market.by_symbol(b)->details.contract.lastTradeDateOrContractMonth;
            });
            out.insert(out.end(), months.begin(), months.begin() + 2);
        }
        return out;
    });
}

// The gateway's final one-minute TRADES bars of a contract, by start in milliseconds.
std::map<std::int64_t, Row> gateway_minutes(paper::Gateway& gw, const std::string& symbol,
                                            std::int64_t fromSeconds, std::int64_t toSeconds) {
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
std::map<std::string, std::size_t> table_sizes(const Bridge& b) {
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

long rss_kib() {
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

class TradingWeek : public ::testing::Test {
  protected:
    void SetUp() override {
        paper::GatewayOptions options;
        options.clock = clock;
        gw = std::make_unique<paper::Gateway>(std::move(options), gateway_timing());
        gw->start();
        options_ = listed_options(*gw, start);
        ASSERT_EQ(options_.size(), static_cast<std::size_t>(OPTIONS));
        refused_ = refused_futures(*gw);
        for (std::size_t i = 0; i < refused_.size(); ++i) {
            ASSERT_TRUE(gw->refuse_history(refused_[i], i % 2 ? paper::HistoryRefusal::NoPermission
                                                              : paper::HistoryRefusal::NoData));
        }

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
        bridge = std::make_unique<Bridge>(cfg, week_timing(clock), probe);
        asio::co_spawn(bridge->io(), bridge->run(), [this](std::exception_ptr e) {
            failure_ = e;
            stopped_ = true;
        });
    }

    void TearDown() override {
        if (bridge && !stopped_) stop_engine();
        bridge.reset();
        gw->stop();
    }

    // Runs the engine's loop until neither it nor the gateway has anything left to do now: what
    // the engine sent has been answered and the answer handled. A watch refresh asks for one
    // thing after another (a contract, its line, its stream, for each new symbol), a round trip
    // a round: with too few rounds the rest of it spilled into the next simulated seconds, and a
    // loaded machine saw a 21 s heartbeat gap.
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
    // a real second.
    void end_overdue_waits() {
        const auto limit = std::chrono::steady_clock::now() + 1s;
        auto overdue = [this] {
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

    // The watch list at a minute of a day: the two front futures, the eight refused ones, a
    // window of the options moving on by one every two minutes or so through all 150 over the
    // week (and standing still for the last minutes of each session, so that every day ends
    // alike, with what left the list let go), and SPY for the options bot.
    Json watch_answer(int day, int minute, bool burst) {
        constexpr int MOVING = SESSION_MINUTES - 6;
        const int progress = day * MOVING + std::min(minute, MOVING - 1);
        const int first = progress * (OPTIONS - WATCHED_OPTIONS) / (DAYS * MOVING - 1);
        const int count = burst ? BURST_OPTIONS : WATCHED_OPTIONS;
        Json symbols = Json::array({"ESZ6", "MESZ6"});
        for (const auto& s : refused_) symbols.push_back(s);
        for (int i = first; i < std::min(first + count, OPTIONS); ++i) {
            symbols.push_back(options_[i]);
            named_.insert(options_[i]);
        }
        return Json{{"symbols", symbols},
                    {"products", {"ES", "MES"}},
                    {"underlyings", {{{"symbol", "SPY"}, {"minDays", 20}}}}};
    }

    // Per stream, the minutes the gateway has in the window the stream may hold at the end of a
    // day begun at `dayStart`: the span it asks for, reaching back from that morning's request at
    // the earliest, up to the open minute now.
    std::map<std::string, std::size_t> stream_windows(paper::SysTime dayStart) {
        std::map<std::string, std::size_t> out;
        const auto morning =
            std::chrono::floor<std::chrono::seconds>(dayStart).time_since_epoch().count();
        const auto now = static_cast<std::int64_t>(clock->seconds());
        for (const auto& [symbol, stream] : bridge->bars) {
            const std::int64_t span = std::stoll(stream->durationStr) * 86400;  // "2 D"
            out["bars of " + symbol] =
                gateway_minutes(*gw, symbol, morning - span - 60, now + 1).size();
        }
        return out;
    }

    void stop_engine() {
        bridge->stopping = true;
        for (int i = 0; i < 10000 && !stopped_; ++i) {
            bridge->io().restart();
            bridge->io().run_for(1ms);
        }
    }

    // Monday 2026-12-07, 10:00 New York: ESZ6 and MESZ6 stay the front month through Friday
    // (their last trade is 2026-12-18), and what the gateway lists that morning serves the week.
    const paper::SysTime start = test_support::trading_day() - std::chrono::days(7);
    std::shared_ptr<WeekClock> clock = std::make_shared<WeekClock>(start);
    RecordingService service{clock};
    std::unique_ptr<paper::Gateway> gw;
    std::unique_ptr<Bridge> bridge;
    std::size_t peakLines = 0, peakStreams = 0;
    int refusedLines = 0;

    std::vector<std::string> options_;
    std::vector<std::string> refused_;
    std::set<std::string> named_;  // options the watch list has named so far
    long seconds_ = 0;
    std::vector<std::pair<LoopStep, double>> steps_;  // each step of the main loop, lived time
    // The engine's waits under way, each with the lived time it stands for ending at (their
    // lengths are RATE times shorter than what they stand for).
    std::map<const void*, double> waits_;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

TEST_F(TradingWeek, HeartbeatsBarsLinesAndMemoryHoldOverFiveSessions) {
    test_support::LogCapture log;  // a week of the engine's lines stays off the console
    std::vector<std::map<std::string, std::size_t>> dayEnd;
    std::vector<std::size_t> newlyNamed;
    std::vector<std::map<std::string, std::size_t>> streamWindows;
    bool budgetReached = false;

    for (int day = 0; day < DAYS; ++day) {
        const std::size_t namedBefore = named_.size();
        for (int minute = 0; minute < SESSION_MINUTES; ++minute) {
            // Wednesday: for ten minutes the list wants more lines than the budget.
            const bool burst = day == 2 && minute >= 10 && minute < 20;
            service.set_watch(watch_answer(day, minute, burst));
            if (day == 0 && minute == 25) gw->connectivity(1101);
            if (day == 1 && minute == 15) gw->connectivity(1100);
            if (day == 1 && minute == 18) gw->connectivity(1102);
            if (day == 3 && minute == 15) gw->competing_session(true);
            if (day == 3 && minute == 25) gw->competing_session(false);
            minutes(1);
            if (burst && !bridge->_leftOut.empty()) budgetReached = true;
        }
        dayEnd.push_back(table_sizes(*bridge));
        streamWindows.push_back(stream_windows(start + std::chrono::days(day)));
        newlyNamed.push_back(named_.size() - namedBefore);
        std::printf(
            "[ week ] day %d ends at %.0f s lived: rss %ld KiB, contracts %zu, tickers %zu\n",
            day + 1, clock->lived(), rss_kib(), bridge->contracts.size(), bridge->tickers.size());
        if (day + 1 == DAYS) break;

        // The daily restart: connections dropped and refused for a few minutes, then the night.
        note_load();
        gw->refuse_connections(std::chrono::hours(24));
        gw->drop_connections();
        minutes(RESTART_MINUTES);
        clock->jump_to(start + std::chrono::days(day + 1));
        gw->refuse_connections(0ms);
    }
    EXPECT_EQ(named_.size(), static_cast<std::size_t>(OPTIONS)) << "the rotation fell short";
    minutes(3);  // the last session's minutes close and go out
    note_load();
    const std::int64_t endMs = static_cast<std::int64_t>(clock->seconds() * 1000);
    stop_engine();
    ASSERT_TRUE(stopped_) << "the main loop did not stop";
    if (failure_) std::rethrow_exception(failure_);

    // 1. Heartbeats never more than 20 s apart in lived time, restarts included (the nights'
    // jumps are not lived). A heartbeat goes on the first pass more than 15 s after the last, so
    // a gap is 15 s and at most the pass that crosses them: its 2 s pause, a chain's two quote
    // waits (a whole step each here) and a step of answers. Any longer hold of the loop fails.
    const std::vector<double> beats = service.heartbeats();
    ASSERT_FALSE(beats.empty());
    EXPECT_LE(beats.front(), 20.0);
    double longest = 0, longestAt = 0;
    for (std::size_t i = 1; i < beats.size(); ++i) {
        if (beats[i] - beats[i - 1] > longest) {
            longest = beats[i] - beats[i - 1];
            longestAt = beats[i - 1];
        }
    }
    std::string held;
    for (const auto& [step, at] : steps_) {
        if (at >= longestAt && at <= longestAt + longest)
            held += fmt::format(" {}@{:.0f}", step_name(step), at);
    }
    EXPECT_LE(longest, 20.0) << "the longest gap starts at " << longestAt
                             << " s lived; steps:" << held;
    EXPECT_LE(clock->lived() - beats.back(), 20.0);
    std::printf("[ week ] %zu heartbeats, the longest gap %.0f s\n", beats.size(), longest);

    // 2. Every minute the service received is the gateway's final bar, and every minute the
    // gateway has from the first one received on reached the service. Minutes whose close lies
    // within two minutes of the end are left out: they may still be on their way. No other
    // minute is excused: while the gateway is away (each night's restart) or has lost IB (the
    // blip) its market goes on, and the streams asked for again afterwards bring those minutes,
    // which the upload sends from its mark on; the nights' jumps have no minutes at all.
    const std::int64_t closedBy = endMs - 2 * MINUTE_MS;
    const std::int64_t startSeconds =
        std::chrono::floor<std::chrono::seconds>(start).time_since_epoch().count();
    for (const std::string& symbol : STREAMED) {
        const auto received = service.rows(symbol);
        ASSERT_FALSE(received.empty()) << symbol;
        const auto final =
            gateway_minutes(*gw, symbol, received.begin()->first / 1000, closedBy / 1000);
        std::vector<std::int64_t> wrong, unknown, missing;
        for (const auto& [t, row] : received) {
            if (t + MINUTE_MS > closedBy) continue;
            const auto it = final.find(t);
            if (it == final.end()) {
                unknown.push_back(t);
            } else if (!(it->second == row)) {
                wrong.push_back(t);
            }
        }
        for (const auto& [t, bar] : final) {
            if (t + MINUTE_MS <= closedBy && !received.count(t)) missing.push_back(t);
        }
        // Named by minutes since the week's start, the first few.
        auto named = [&](const std::vector<std::int64_t>& ts) {
            std::string out;
            for (std::size_t i = 0; i < ts.size() && i < 12; ++i) {
                out += " " + std::to_string((ts[i] / 1000 - startSeconds) / 60);
            }
            return out;
        };
        EXPECT_TRUE(wrong.empty())
            << symbol << ": " << wrong.size()
            << " minutes differ from the gateway's, minutes into the week:" << named(wrong);
        EXPECT_TRUE(unknown.empty()) << symbol << ": " << unknown.size()
                                     << " minutes the gateway never had:" << named(unknown);
        EXPECT_TRUE(missing.empty())
            << symbol << ": " << missing.size()
            << " minutes never received, minutes into the week:" << named(missing);
    }

    // 3. Lines within the bridge's budget, which the Wednesday list wanted more than.
    EXPECT_TRUE(budgetReached) << "the list never wanted more than the budget";
    EXPECT_LE(peakLines, LINE_BUDGET);
    EXPECT_EQ(refusedLines, 0) << "error 101 sent to the bridge";
    EXPECT_LE(peakStreams, STREAM_BUDGET);
    std::printf("[ week ] at most %zu lines and %zu streams at the gateway\n", peakLines,
                peakStreams);

    // 4. From the second day on, nothing grows from one day's end to the next beyond what the
    // week legitimately adds. Every day ends with the list alike, so the tables that follow it
    // hold no more; the caches of resolved contracts gain the options named for the first time
    // that day and at most two chains' worth of the underlying's (its chain follows the date and
    // the price). A stream holds no more than the window it asked for: the gateway's minutes of
    // its span before the morning's reconnection, and the day's own.
    std::set<std::string> failing;
    for (const auto& [symbol, failures] : bridge->_barFailures) failing.insert(symbol);
    EXPECT_EQ(failing, std::set<std::string>(refused_.begin(), refused_.end()));
    constexpr std::size_t CHAIN_CONTRACTS = 2 * 2 * CHAIN_STRIKES_EACH_SIDE * CHAIN_EXPIRIES;
    for (int day = 1; day < DAYS; ++day) {
        for (const auto& [table, size] : dayEnd[day]) {
            if (table.rfind("bars of ", 0) == 0) {
                EXPECT_LE(size, streamWindows[day].at(table)) << table << " on day " << day + 1;
                continue;
            }
            const auto before = dayEnd[day - 1].find(table);
            const std::size_t was = before == dayEnd[day - 1].end() ? 0 : before->second;
            const bool cache = table == "contracts" || table == "optSpecs";
            const std::size_t allowed = cache ? newlyNamed[day] + 2 * CHAIN_CONTRACTS : 0;
            EXPECT_LE(size, was + allowed)
                << table << " grew on day " << day + 1 << " from " << was;
        }
    }
}

}  // namespace
}  // namespace orvane::trading_week
