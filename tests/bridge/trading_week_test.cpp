// A trading week of the engine against the paper gateway, compressed: five sessions of
// SESSION_MINUTES simulated minutes, each night the gateway's daily restart and a jump to the next
// morning. The engine runs its real main loop, so heartbeats, bar uploads and watch refreshes come
// at their production cadences on the week's clock. The week brings a lost-data restore (1101), a
// link blip (1100, then 1102 with the 10182 that ends every bar stream), a competing session
// (10197) of ten minutes, a watch list rotating through 150 options that for ten minutes wants
// more lines than the bridge's budget, and eight futures whose history the gateway refuses.
//
// The pace is the harness's (support/simulated_trading.h), RATE 800. The week is 5.2 lived
// simulated hours: about 35 s of real time on a 2-core machine shared with other work, about
// 50 s with both cores kept busy besides.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/options/chain_rules.h"
#include "support/log_capture.h"
#include "support/simulated_trading.h"
#include "support/trading.h"

namespace orvane::trading_week {
namespace {

using namespace simulated;

constexpr int DAYS = 5;
constexpr int SESSION_MINUTES = 60;
constexpr int RESTART_MINUTES = 3;
constexpr int OPTIONS = 150;
constexpr int WATCHED_OPTIONS = 30;
constexpr int BURST_OPTIONS = 100;
const std::vector<std::string> STREAMED = {"ESZ6", "MESZ6", "SPY"};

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

// Monday 2026-12-07, 10:00 New York: ESZ6 and MESZ6 stay the front month through Friday
// (their last trade is 2026-12-18), and what the gateway lists that morning serves the week.
class TradingWeek : public SimulatedTrading {
  protected:
    TradingWeek() : SimulatedTrading(test_support::trading_day() - std::chrono::days(7)) {}

    void SetUp() override {
        start_gateway();
        options_ = listed_options(*gw, start);
        ASSERT_EQ(options_.size(), static_cast<std::size_t>(OPTIONS));
        refused_ = refused_futures(*gw);
        for (std::size_t i = 0; i < refused_.size(); ++i) {
            ASSERT_TRUE(gw->refuse_history(refused_[i], i % 2 ? paper::HistoryRefusal::NoPermission
                                                              : paper::HistoryRefusal::NoData));
        }
        start_engine();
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
    // day begun at `dayStart`: the span it asks for (in sessions, as the gateway counts days),
    // reaching back from that morning's request at the earliest, up to the open minute now.
    std::map<std::string, std::size_t> stream_windows(paper::SysTime dayStart) {
        std::map<std::string, std::size_t> out;
        const auto morning =
            std::chrono::floor<std::chrono::seconds>(dayStart).time_since_epoch().count();
        const auto now = static_cast<std::int64_t>(clock->seconds());
        for (const auto& [symbol, stream] : bridge->bars) {
            const std::int64_t span = std::stoll(stream->durationStr) * 86400;  // "2 D"
            const std::int64_t from = gw->call([&](paper::Core& c) {
                return c.market.intraday_from(*c.market.by_symbol(symbol), morning, span);
            });
            out["bars of " + symbol] = gateway_minutes(*gw, symbol, from - 60, now + 1).size();
        }
        return out;
    }

    std::vector<std::string> options_;
    std::vector<std::string> refused_;
    std::set<std::string> named_;  // options the watch list has named so far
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
        finish_lanes();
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
