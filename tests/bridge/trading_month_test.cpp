// A trading month of the engine against the paper gateway, compressed: the twenty weekdays from
// Monday 2026-12-07 to Friday 2027-01-01, a slice of each session lived, the nights and weekends
// jumped. The gateway keeps its session calendar (Christmas and New Year's Day closed, an early
// close at 13:00 on Christmas Eve), so the engine sees closes, the daily break's silence, closed
// days and reopens. The month brings:
//  - the roll: on Monday of the second week the watch list moves from the December futures to
//    the March ones, and on the 19th the gateway's date passes the December expiry;
//  - two weekends with the weekly re-login: after Friday's close the gateway restarts and sits at
//    its login screen (it accepts and never greets) until the trader logs in on Sunday evening,
//    minutes before the 18:00 reopen;
//  - a slow hour of the service (every endpoint 20 s late), on the second Wednesday;
//  - a refused backfill: the service answers 503 to every bar upload for a stretch of the third
//    Tuesday;
//  - the holidays and the early close.
// The pace is the harness's (support/simulated_trading.h). The month is 8.9 lived hours: about
// 105 s of real time on two cores shared with other work (taskset -c 0,1), a third of it at the
// two login screens, where each connection attempt lasts its time-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/core/log_sinks.h"
#include "bridge/options/chain_rules.h"
#include "support/log_capture.h"
#include "support/simulated_trading.h"
#include "support/trading.h"

namespace orvane::trading_month {
namespace {

using namespace simulated;

constexpr int SESSION_MINUTES = 20;  // of an ordinary day
constexpr int HOLIDAY_MINUTES = 10;
constexpr int SLOW_DAY_MINUTES = 70;  // of which 60 slow
constexpr int RESTART_MINUTES = 3;
constexpr int LOGIN_SCREEN_MINUTES = 3;  // Sunday evening, before the trader logs in
constexpr int SUNDAY_OPEN_MINUTES = 20;  // after the login: the 18:00 reopen and on
constexpr double LATE_SECONDS = 20;
constexpr int OPTIONS = 20;
constexpr int WARNINGS_A_DAY = 100;
const std::vector<std::string> DECEMBER = {"ESZ6", "MESZ6"};
const std::vector<std::string> MARCH = {"ESH7", "MESH7"};

paper::SysTime eastern(paper::Date d, int hour, int minute) {
    return paper::SysTime{
        paper::from_eastern(paper::LocalTime{d, hour, minute, 0}).time_since_epoch()};
}

// What a day of the month is, and where its lived slice begins.
enum class Day { Ordinary, Holiday, EarlyClose, SlowService, RefusedUploads, FridayBeforeLogin };

struct MonthDay {
    paper::Date date;
    Day kind = Day::Ordinary;
};

std::vector<MonthDay> month_days() {
    std::vector<MonthDay> out;
    for (paper::Date d{2026, 12, 7}; d <= paper::Date{2027, 1, 1}; d = paper::add_days(d, 1)) {
        const int wd = paper::weekday(d);
        if (wd == 0 || wd == 6) continue;
        MonthDay m{d};
        if (d == paper::Date{2026, 12, 25} || d == paper::Date{2027, 1, 1}) m.kind = Day::Holiday;
        if (d == paper::Date{2026, 12, 24}) m.kind = Day::EarlyClose;
        if (d == paper::Date{2026, 12, 16}) m.kind = Day::SlowService;
        if (d == paper::Date{2026, 12, 22}) m.kind = Day::RefusedUploads;
        if (d == paper::Date{2026, 12, 11} || d == paper::Date{2026, 12, 18})
            m.kind = Day::FridayBeforeLogin;
        out.push_back(m);
    }
    return out;
}

paper::Scenario month_scenario() {
    return paper::parse_scenario(nlohmann::json::parse(
        R"({"holidays": ["2026-12-25", "2027-01-01"], "earlyCloses": {"2026-12-24": "13:00"}})"));
}

// OCC symbols of SPY options: calls and puts at the strikes nearest the price, of the first
// expiry at least six weeks out, so none expires during the month.
std::vector<std::string> spy_options(paper::Gateway& gw, paper::SysTime start) {
    const auto firstExpiry = paper::yyyymmdd(paper::eastern_date(
        std::chrono::floor<std::chrono::seconds>(start + std::chrono::days(42))));
    return gw.call([&](paper::Core& c) {
        std::vector<std::string> out;
        const paper::OptionChain* chain = c.market.chain("SPY");
        const double spot = c.market.quote(*c.market.by_symbol("SPY")).last;
        const auto expiry =
            std::lower_bound(chain->expirations.begin(), chain->expirations.end(), firstExpiry);
        std::vector<double> strikes = chain->strikes;
        std::sort(strikes.begin(), strikes.end(),
                  [&](double a, double b) { return std::abs(a - spot) < std::abs(b - spot); });
        strikes.resize(OPTIONS / 2);
        for (double strike : strikes) {
            for (char right : {'C', 'P'})
                out.push_back(paper::occ_symbol("SPY", *expiry, right, strike));
        }
        return out;
    });
}

// The engine's lines as the trader's log holds them: through the sink that folds repeated lines
// (on the simulated clock), into memory.
class WrittenLog {
  public:
    explicit WrittenLog(std::shared_ptr<const SimClock> clock)
        : sink_(std::make_shared<test_support::CaptureSink>()) {
        sink_->set_formatter(logging::line_formatter());
        auto folded =
            std::make_shared<logging::BoundedSink>(std::vector<spdlog::sink_ptr>{sink_}, [clock] {
                return logging::BoundedSink::Clock::time_point{} +
                       std::chrono::duration_cast<logging::BoundedSink::Clock::duration>(
                           Seconds{clock->seconds()});
            });
        logging::setup({folded}, spdlog::level::debug);
    }
    ~WrittenLog() { logging::setup({}, spdlog::level::info); }
    WrittenLog(const WrittenLog&) = delete;
    WrittenLog& operator=(const WrittenLog&) = delete;

    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& l : sink_->lines())
            if (l.level == spdlog::level::warn) out.push_back(l.message);
        return out;
    }

  private:
    std::shared_ptr<test_support::CaptureSink> sink_;
};

class TradingMonth : public SimulatedTrading {
  protected:
    // Monday 2026-12-07, 10:00 New York.
    TradingMonth() : SimulatedTrading(test_support::trading_day() - std::chrono::days(7)) {}

    void SetUp() override {
        start_gateway(month_scenario());
        options_ = spy_options(*gw, start);
        start_engine();
    }

    // The watch list: the front futures (December, then March from the roll on), SPY's options
    // and SPY for the options bot.
    Json watch_answer(bool rolled) const {
        Json symbols = Json::array();
        for (const auto& s : rolled ? MARCH : DECEMBER) symbols.push_back(s);
        for (const auto& s : options_) symbols.push_back(s);
        return Json{{"symbols", symbols},
                    {"products", {"ES", "MES"}},
                    {"underlyings", {{{"symbol", "SPY"}, {"minDays", 20}}}}};
    }

    // IB Gateway at its login (or two-factor) screen: the port accepts, the API never greets,
    // until the trader logs in. The paper gateway's mute-greeting fault is that screen.
    void gateway_at_login_screen(bool on) {
        unanswered_ = on;
        gw->mute_greeting(on ? std::chrono::milliseconds(std::chrono::hours(24))
                             : std::chrono::milliseconds(0));
    }

    // The gateway's nightly restart: connections dropped and refused for a few minutes.
    void nightly_restart() {
        note_load();
        gw->refuse_connections(std::chrono::hours(24));
        gw->drop_connections();
        minutes(RESTART_MINUTES);
        gw->refuse_connections(0ms);
    }

    // The most frequent of a stretch of warnings, with its count, for a failure's text.
    static std::string most_frequent(const std::vector<std::string>& lines, std::size_t from) {
        std::map<std::string, int> n;
        for (std::size_t i = from; i < lines.size(); ++i) ++n[lines[i]];
        const auto top = std::max_element(
            n.begin(), n.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return top == n.end() ? "" : fmt::format("{} x \"{}\"", top->second, top->first);
    }

    std::vector<std::string> options_;
};

TEST_F(TradingMonth, FourWeeksWithARollTwoReLoginsASlowHourARefusedBackfillAndHolidays) {
    const WrittenLog log(clock);  // a month of the engine's lines stays off the console
    const std::vector<MonthDay> days = month_days();
    ASSERT_EQ(days.size(), 20u);
    std::vector<std::map<std::string, std::size_t>> dayEnd;
    std::vector<std::size_t> dayWarnings;
    std::vector<std::string> dayTopWarning;
    std::size_t warningsBefore = 0;
    std::int64_t rollMs = 0;
    bool rolled = false;
    int uploadsRefused = 0;

    const auto realStart = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < days.size(); ++i) {
        const MonthDay& day = days[i];
        int length = SESSION_MINUTES;
        paper::SysTime begin = eastern(day.date, 10, 0);
        if (day.kind == Day::Holiday) length = HOLIDAY_MINUTES;
        if (day.kind == Day::SlowService) length = SLOW_DAY_MINUTES;
        if (day.kind == Day::EarlyClose) begin = eastern(day.date, 12, 50);
        if (day.kind == Day::FridayBeforeLogin) begin = eastern(day.date, 16, 45);
        if (i > 0) clock->jump_to(begin);

        for (int minute = 0; minute < length; ++minute) {
            // The roll, on Monday of the second week.
            if (day.date == paper::Date{2026, 12, 14} && minute == 5 && !rolled) {
                rolled = true;
                rollMs = static_cast<std::int64_t>(clock->seconds() * 1000);
            }
            service.set_watch(watch_answer(rolled));
            if (day.kind == Day::SlowService)
                service.set_late(minute >= 5 && minute < 65 ? LATE_SECONDS : 0);
            if (day.kind == Day::RefusedUploads) service.refuse_bars(minute >= 3 && minute < 13);
            minutes(1);
        }
        service.set_late(0);
        service.refuse_bars(false);

        if (day.kind == Day::FridayBeforeLogin) {
            // The weekly restart: a fresh gateway process that waits at its login screen through
            // the weekend; the trader logs in on Sunday evening, ten minutes before the reopen.
            note_load();
            gateway_at_login_screen(true);
            gw->restart_order_ids(1);
            minutes(RESTART_MINUTES);
            clock->jump_to(
                eastern(paper::add_days(day.date, 2), 17, 60 - LOGIN_SCREEN_MINUTES - 10));
            minutes(LOGIN_SCREEN_MINUTES);
            gateway_at_login_screen(false);
            minutes(SUNDAY_OPEN_MINUTES);
        } else if (i + 1 < days.size()) {
            nightly_restart();
        }
        finish_lanes();
        dayEnd.push_back(table_sizes(*bridge));
        const auto w = log.warnings();
        dayWarnings.push_back(w.size() - warningsBefore);
        dayTopWarning.push_back(most_frequent(w, warningsBefore));
        warningsBefore = w.size();
        std::printf(
            "[ month ] %s ends at %.0f s lived, %.0f s real: %zu warnings, contracts %zu, "
            "tickers %zu\n",
            paper::yyyymmdd(day.date).c_str(), clock->lived(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count(),
            dayWarnings.back(), bridge->contracts.size(), bridge->tickers.size());
    }
    uploadsRefused = service.refusedUploads;
    minutes(3);  // the last minutes close and go out
    note_load();
    const std::int64_t endMs = static_cast<std::int64_t>(clock->seconds() * 1000);
    stop_engine();
    ASSERT_TRUE(stopped_) << "the main loop did not stop";
    if (failure_) std::rethrow_exception(failure_);
    EXPECT_GT(uploadsRefused, 0) << "the refused stretch saw no upload";

    // 1. Every minute the service holds is the gateway's final bar, and every minute the gateway
    // has reached the service: the December futures up to the roll, the March ones and SPY from
    // their first minute received on. Minutes whose close lies within two minutes of the end (or
    // of the roll) may still be on their way.
    const std::int64_t closedBy = endMs - 2 * MINUTE_MS;
    struct Window {
        std::string symbol;
        std::int64_t to;
    };
    std::vector<Window> windows;
    for (const auto& s : DECEMBER) windows.push_back({s, rollMs - 2 * MINUTE_MS});
    for (const auto& s : MARCH) windows.push_back({s, closedBy});
    windows.push_back({"SPY", closedBy});
    for (const Window& w : windows) {
        const auto received = service.rows(w.symbol);
        ASSERT_FALSE(received.empty()) << w.symbol;
        const MinuteCheck c = check_minutes(*gw, received, w.symbol, 0, w.to);
        EXPECT_TRUE(c.wrong.empty()) << w.symbol << ": " << c.wrong.size()
                                     << " minutes differ from the gateway's, minutes into the "
                                        "month:"
                                     << named_minutes(c.wrong);
        EXPECT_TRUE(c.unknown.empty())
            << w.symbol << ": " << c.unknown.size()
            << " minutes the gateway never had:" << named_minutes(c.unknown);
        EXPECT_TRUE(c.missing.empty())
            << w.symbol << ": " << c.missing.size()
            << " minutes never received, minutes into the month:" << named_minutes(c.missing);
    }
    // No minute of a closed market: the holidays have none at the gateway, and none arrived.
    for (const paper::Date holiday : {paper::Date{2026, 12, 25}, paper::Date{2027, 1, 1}}) {
        const std::int64_t from = std::chrono::floor<std::chrono::seconds>(eastern(holiday, 0, 0))
                                      .time_since_epoch()
                                      .count();
        for (const auto& s : {"ESH7", "SPY"}) {
            const auto rows = service.rows(s);
            const auto it = rows.lower_bound(from * 1000);
            EXPECT_TRUE(it == rows.end() || it->first >= (from + 86400) * 1000)
                << s << " has a minute on the holiday " << paper::yyyymmdd(holiday);
        }
    }

    // 2. Heartbeats never more than 20 s apart in lived time: restarts, the login screen and the
    // slow hour included.
    const std::vector<double> beats = service.heartbeats();
    ASSERT_FALSE(beats.empty());
    EXPECT_LE(beats.front(), 20.0);
    const Gap gap = longest_gap(beats);
    EXPECT_LE(gap.longest, 20.0) << "the longest gap starts at " << gap.at << " s lived; steps:"
                                 << steps_between(gap.at, gap.at + gap.longest);
    EXPECT_LE(clock->lived() - beats.back(), 20.0);
    std::printf("[ month ] %zu heartbeats, the longest gap %.0f s at %.0f s lived\n", beats.size(),
                gap.longest, gap.at);

    // 3. Lines and streams within the bridge's budget.
    EXPECT_LE(peakLines, LINE_BUDGET);
    EXPECT_EQ(refusedLines, 0) << "error 101 sent to the bridge";
    EXPECT_LE(peakStreams, STREAM_BUDGET);

    // 4. Memory flat from the second week: after the roll's Monday the list stays the same, so
    // no table holds more at a day's end than it did then, but the caches of resolved contracts,
    // which may gain two chains' worth of the underlying's (its chain follows the date and the
    // price), and the streams' own bars, which hold at most the span they asked for.
    constexpr std::size_t CHAIN_CONTRACTS = 2 * 2 * CHAIN_STRIKES_EACH_SIDE * CHAIN_EXPIRIES;
    constexpr std::size_t SECOND_MONDAY = 5;
    const auto& reference = dayEnd[SECOND_MONDAY];
    for (std::size_t d = SECOND_MONDAY + 1; d < dayEnd.size(); ++d) {
        for (const auto& [table, size] : dayEnd[d]) {
            if (table.rfind("bars of ", 0) == 0) continue;
            const auto before = reference.find(table);
            const std::size_t was = before == reference.end() ? 0 : before->second;
            const bool cache = table == "contracts" || table == "optSpecs";
            EXPECT_LE(size, was + (cache ? 2 * CHAIN_CONTRACTS : 0))
                << table << " grew by " << paper::yyyymmdd(days[d].date) << " from " << was;
        }
    }
    // The expired contracts left the tables and the streams.
    for (const auto& s : DECEMBER) {
        EXPECT_FALSE(bridge->bars.contains(s)) << s << " still streamed after its expiry";
        EXPECT_FALSE(bridge->tickers.contains(s)) << s << " still quoted after its expiry";
    }

    // 5. Fewer than 100 WARNING lines a simulated day.
    for (std::size_t d = 0; d < days.size(); ++d) {
        EXPECT_LT(dayWarnings[d], static_cast<std::size_t>(WARNINGS_A_DAY))
            << "on " << paper::yyyymmdd(days[d].date) << ", most often " << dayTopWarning[d];
    }
}

}  // namespace
}  // namespace orvane::trading_month
