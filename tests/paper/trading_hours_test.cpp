// The session calendar, instant by instant, in New York time across the DST changes of 2026
// (8 March and 1 November) and a scenario's holiday and early close.

#include "paper/trading_hours.h"

#include <gtest/gtest.h>

#include <string>

#include "paper/market.h"
#include "paper/scenario.h"

namespace paper {
namespace {

std::int64_t eastern(Date d, int hour, int minute, int second = 0) {
    return from_eastern(LocalTime{d, hour, minute, second}).time_since_epoch().count();
}

struct Instant {
    const char* what;
    Date date;
    int hour, minute, second;
    bool globex, stocks;
};

TEST(TradingHours, TableOfInstants) {
    TradingHours hours;
    hours.add_holiday(Date{2026, 12, 25});               // a Friday
    hours.add_holiday(Date{2027, 1, 18});                // a Monday
    hours.add_early_close(Date{2026, 11, 27}, 13 * 60);  // the day after Thanksgiving
    const Instant table[] = {
        {"Saturday noon", {2026, 12, 12}, 12, 0, 0, false, false},
        {"Sunday 17:59:59", {2026, 12, 13}, 17, 59, 59, false, false},
        {"Sunday 18:00", {2026, 12, 13}, 18, 0, 0, true, false},
        {"Monday 03:00", {2026, 12, 14}, 3, 0, 0, true, false},
        {"Monday 09:29:59", {2026, 12, 14}, 9, 29, 59, true, false},
        {"Monday 09:30", {2026, 12, 14}, 9, 30, 0, true, true},
        {"Monday 15:59:59", {2026, 12, 14}, 15, 59, 59, true, true},
        {"Monday 16:00", {2026, 12, 14}, 16, 0, 0, true, false},
        {"Monday 16:59:59", {2026, 12, 14}, 16, 59, 59, true, false},
        {"Monday 17:00, the break", {2026, 12, 14}, 17, 0, 0, false, false},
        {"Monday 17:59, the break", {2026, 12, 14}, 17, 59, 0, false, false},
        {"Monday 18:00", {2026, 12, 14}, 18, 0, 0, true, false},
        {"Thursday 17:30, the break", {2026, 12, 17}, 17, 30, 0, false, false},
        {"Friday 16:59", {2026, 12, 18}, 16, 59, 0, true, false},
        {"Friday 17:00", {2026, 12, 18}, 17, 0, 0, false, false},
        {"Friday 18:00, no reopen", {2026, 12, 18}, 18, 0, 0, false, false},
        {"Friday 23:00", {2026, 12, 18}, 23, 0, 0, false, false},
        // The holiday Friday: Globex closes from Thursday's break, stocks the whole day.
        {"Thursday before the holiday 16:59", {2026, 12, 24}, 16, 59, 0, true, false},
        {"Thursday before the holiday 18:00", {2026, 12, 24}, 18, 0, 0, false, false},
        {"the holiday 10:00", {2026, 12, 25}, 10, 0, 0, false, false},
        // The holiday Monday: no Sunday evening, back at Monday 18:00 for Tuesday.
        {"Sunday before the Monday holiday 18:30", {2027, 1, 17}, 18, 30, 0, false, false},
        {"the Monday holiday 10:00", {2027, 1, 18}, 10, 0, 0, false, false},
        {"the Monday holiday 18:00", {2027, 1, 18}, 18, 0, 0, true, false},
        // The early close: both venues end at 13:00, Globex is back at 18:00 for Monday.
        {"early close 12:59", {2026, 11, 27}, 12, 59, 0, true, true},
        {"early close 13:00", {2026, 11, 27}, 13, 0, 0, false, false},
        // DST begins 8 March 2026 at 02:00 New York: 09:30 is 13:30 UTC, not 14:30.
        {"Friday before DST 09:30", {2026, 3, 6}, 9, 30, 0, true, true},
        {"Sunday of DST 17:59", {2026, 3, 8}, 17, 59, 0, false, false},
        {"Sunday of DST 18:00", {2026, 3, 8}, 18, 0, 0, true, false},
        {"Monday after DST 09:30", {2026, 3, 9}, 9, 30, 0, true, true},
        // DST ends 1 November 2026.
        {"Sunday DST ends 17:59", {2026, 11, 1}, 17, 59, 0, false, false},
        {"Sunday DST ends 18:00", {2026, 11, 1}, 18, 0, 0, true, false},
        {"Monday after DST ends 09:29", {2026, 11, 2}, 9, 29, 0, true, false},
        {"Monday after DST ends 09:30", {2026, 11, 2}, 9, 30, 0, true, true},
    };
    for (const Instant& i : table) {
        const std::int64_t t = eastern(i.date, i.hour, i.minute, i.second);
        EXPECT_EQ(hours.open(Venue::Globex, t), i.globex) << i.what;
        EXPECT_EQ(hours.open(Venue::Stocks, t), i.stocks) << i.what;
    }
}

// "N D" of history counts sessions: from a Sunday evening or a Monday morning it reaches into
// the week before, past a holiday, and the session under way counts once it has opened.
TEST(TradingHours, DaysOfHistoryCountSessions) {
    TradingHours hours;
    hours.add_holiday(Date{2026, 12, 25});
    struct Case {
        const char* what;
        std::int64_t end;
        int days;
        Venue venue;
        std::int64_t start;
    };
    const Case table[] = {
        {"Sunday 17:50, futures", eastern(Date{2026, 12, 13}, 17, 50), 2, Venue::Globex,
         eastern(Date{2026, 12, 9}, 18, 0)},
        {"Sunday 18:30, futures", eastern(Date{2026, 12, 13}, 18, 30), 2, Venue::Globex,
         eastern(Date{2026, 12, 10}, 18, 0)},
        {"Sunday 17:50, stocks", eastern(Date{2026, 12, 13}, 17, 50), 2, Venue::Stocks,
         eastern(Date{2026, 12, 10}, 9, 30)},
        {"Monday 10:00, futures", eastern(Date{2026, 12, 14}, 10, 0), 2, Venue::Globex,
         eastern(Date{2026, 12, 10}, 18, 0)},
        {"Monday 09:00, stocks", eastern(Date{2026, 12, 14}, 9, 0), 1, Venue::Stocks,
         eastern(Date{2026, 12, 11}, 9, 30)},
        {"Tuesday 10:00, futures", eastern(Date{2026, 12, 15}, 10, 0), 2, Venue::Globex,
         eastern(Date{2026, 12, 13}, 18, 0)},
        {"after the holiday, futures", eastern(Date{2026, 12, 28}, 10, 0), 2, Venue::Globex,
         eastern(Date{2026, 12, 23}, 18, 0)},
        {"after the holiday, stocks", eastern(Date{2026, 12, 28}, 10, 0), 2, Venue::Stocks,
         eastern(Date{2026, 12, 24}, 9, 30)},
    };
    for (const Case& c : table)
        EXPECT_EQ(hours.sessions_start(c.venue, c.end, c.days), c.start) << c.what;
}

// The calendar's instants are New York's, not a fixed offset's: the UTC hour of the stock open
// moves with DST.
TEST(TradingHours, StockOpenFollowsDaylightSaving) {
    TradingHours hours;
    constexpr std::int64_t kSummerOpen = 1781098200;  // 2026-06-10 13:30 UTC
    constexpr std::int64_t kWinterOpen = 1797258600;  // 2026-12-14 14:30 UTC
    EXPECT_TRUE(hours.open(Venue::Stocks, kSummerOpen));
    EXPECT_FALSE(hours.open(Venue::Stocks, kSummerOpen - 1));
    EXPECT_TRUE(hours.open(Venue::Stocks, kWinterOpen));
    EXPECT_FALSE(hours.open(Venue::Stocks, kWinterOpen - 1));
    EXPECT_FALSE(hours.open(Venue::Stocks, kWinterOpen - 3600)) << "13:30 UTC in December";
}

TEST(TradingHours, ScenarioNamesHolidaysAndEarlyCloses) {
    const Scenario s = parse_scenario(nlohmann::json::parse(
        R"({"holidays": ["2026-12-25", "20270101"], "earlyCloses": {"2026-12-24": "13:00"}})"));
    EXPECT_EQ(s.hours.holidays(), (std::set<Date>{{2026, 12, 25}, {2027, 1, 1}}));
    EXPECT_EQ(s.hours.early_closes(), (std::map<Date, int>{{{2026, 12, 24}, 780}}));
    EXPECT_TRUE(parse_scenario(nlohmann::json::object()).hours.holidays().empty());
    for (const char* bad : {R"({"holidays": "2026-12-25"})", R"({"holidays": ["2026-13-01"]})",
                            R"({"holidays": [20261225]})", R"({"earlyCloses": ["2026-12-24"]})",
                            R"({"earlyCloses": {"2026-12-24": "1300"}})",
                            R"({"earlyCloses": {"2026-12-24": "25:00"}})",
                            R"({"earlyCloses": {"someday": "13:00"}})"}) {
        EXPECT_THROW(parse_scenario(nlohmann::json::parse(bad)), ScenarioError) << bad;
    }
}

// The market on the calendar: Friday's close to Sunday's open, a futures group and a stock.
class MarketHours : public ::testing::Test {
  protected:
    // Friday 2026-12-11 16:58 New York.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(
        SysTime{std::chrono::seconds{eastern(Date{2026, 12, 11}, 16, 58)}});
    Market market{builtin_listing(Date{2026, 12, 11}), 7, clock};

    void run(std::chrono::seconds span) {
        for (std::chrono::seconds s{0}; s < span; s += std::chrono::seconds{5}) {
            clock->advance(std::chrono::seconds{5});
            market.step(5);
        }
    }
    std::vector<Bar> minutes(const char* symbol, std::int64_t from, std::int64_t to) {
        BarQuery q;
        q.end = to;
        q.span = to - from;
        return market.bars(*market.by_symbol(symbol), q);
    }
};

TEST_F(MarketHours, NoBarsNoMovesAndFrozenQuotesWhileClosed) {
    const Instrument& es = *market.by_symbol("ESZ6");
    const Instrument& spy = *market.by_symbol("SPY");
    EXPECT_TRUE(market.trading(es));
    EXPECT_FALSE(market.trading(spy)) << "16:58 is after the stock close";
    run(std::chrono::minutes(3));  // to 17:01: the futures close at 17:00
    EXPECT_FALSE(market.trading(es));
    const Quote frozen = market.quote(es);
    const Quote frozenStock = market.quote(spy);
    run(std::chrono::hours(2));
    EXPECT_EQ(market.quote(es).last, frozen.last);
    EXPECT_EQ(market.quote(es).bidSize, frozen.bidSize);
    EXPECT_EQ(market.quote(spy).last, frozenStock.last);

    // Jump to Sunday 17:55 and walk past the reopen.
    clock->set(SysTime{std::chrono::seconds{eastern(Date{2026, 12, 13}, 17, 55)}});
    run(std::chrono::minutes(10));
    EXPECT_TRUE(market.trading(es));
    EXPECT_NE(market.quote(es).last, frozen.last) << "the walk goes on after the reopen";

    // Friday afternoon to Sunday night in one answer: the live minutes before the close and
    // after the reopen, the generated past before the gateway's start, nothing in between.
    const auto bars =
        minutes("ESZ6", eastern(Date{2026, 12, 11}, 12, 0), eastern(Date{2026, 12, 13}, 18, 5));
    ASSERT_FALSE(bars.empty());
    for (const Bar& b : bars) {
        EXPECT_TRUE(market.hours().open(Venue::Globex, b.time)) << "a bar at " << b.time;
    }
    const auto closeMinute = eastern(Date{2026, 12, 11}, 16, 59);
    const auto reopen = eastern(Date{2026, 12, 13}, 18, 0);
    EXPECT_EQ(bars.front().time, eastern(Date{2026, 12, 11}, 12, 0));
    auto at = [&](std::int64_t t) {
        return std::find_if(bars.begin(), bars.end(), [t](const Bar& b) { return b.time == t; });
    };
    ASSERT_NE(at(closeMinute), bars.end());
    ASSERT_NE(at(reopen), bars.end());
    EXPECT_EQ(std::next(at(closeMinute)), at(reopen)) << "no minute between the close and reopen";

    // A stock's generated past: only 09:30-16:00 minutes of the days before.
    const auto stock =
        minutes("SPY", eastern(Date{2026, 12, 9}, 0, 0), eastern(Date{2026, 12, 11}, 0, 0));
    EXPECT_EQ(stock.size(), 2u * 390u);
    for (const Bar& b : stock) EXPECT_TRUE(market.hours().open(Venue::Stocks, b.time));
}

// The generated past stands still through a closed stretch: Monday's first minute opens at
// Friday's last close, so a weekend is no jump.
TEST_F(MarketHours, GeneratedPastJoinsAcrossTheWeekend) {
    const auto bars =
        minutes("SPY", eastern(Date{2026, 12, 4}, 15, 59), eastern(Date{2026, 12, 7}, 9, 31));
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].time, eastern(Date{2026, 12, 4}, 15, 59));
    EXPECT_EQ(bars[1].time, eastern(Date{2026, 12, 7}, 9, 30));
    EXPECT_DOUBLE_EQ(bars[1].open, bars[0].close);
}

TEST(MarketHoursScenario, HolidayFromTheScenarioClosesTheMarket) {
    auto clock = std::make_shared<ManualClock>(
        SysTime{std::chrono::seconds{eastern(Date{2026, 12, 24}, 16, 50)}});
    Market market{builtin_listing(Date{2026, 12, 24}), 7, clock};
    market.hours().add_holiday(Date{2026, 12, 25});
    const Instrument& es = *market.by_symbol("ESH7");
    EXPECT_TRUE(market.trading(es));
    clock->set(SysTime{std::chrono::seconds{eastern(Date{2026, 12, 25}, 11, 0)}});
    EXPECT_FALSE(market.trading(es));
    clock->set(SysTime{std::chrono::seconds{eastern(Date{2026, 12, 27}, 18, 0)}});
    EXPECT_TRUE(market.trading(es));
}

// The clock carries the market past ESZ6's last trading day (Friday 2026-12-18): from the next
// day on it is not listed, and the next month is the front.
TEST(MarketHoursScenario, FutureLeavesTheListingAfterItsLastTradingDay) {
    auto clock = std::make_shared<ManualClock>(
        SysTime{std::chrono::seconds{eastern(Date{2026, 12, 18}, 16, 0)}});
    Market market{builtin_listing(Date{2026, 12, 14}), 7, clock};
    Contract byLocal;
    byLocal.secType = "FUT";
    byLocal.localSymbol = "ESZ6";
    Contract front;
    front.secType = "FUT";
    front.symbol = "ES";
    ASSERT_EQ(market.match(byLocal).size(), 1u) << "listed on its last day";
    EXPECT_EQ(market.match(front).front()->details.contract.localSymbol, "ESZ6");
    clock->set(SysTime{std::chrono::seconds{eastern(Date{2026, 12, 20}, 18, 0)}});
    EXPECT_TRUE(market.match(byLocal).empty());
    EXPECT_EQ(market.match(front).front()->details.contract.localSymbol, "ESH7");
}

}  // namespace
}  // namespace paper

#include "control_fixture.h"

namespace paper::testing {
namespace {

using ClockControl = ControlApi;

// From Tuesday 10:00 to Friday's close and over it by the control call: the futures stop, and a
// clock that would go back is refused.
TEST_F(ClockControl, MovesForwardAndTheMarketFollowsTheCalendar) {
    auto last = [this] {
        return gateway_->call(
            [](Core& c) { return c.market.quote(*c.market.by_symbol("ESZ6")).last; });
    };
    const auto friday = post("/clock", {{"to", "20261204 16:59:00 US/Eastern"}});
    EXPECT_EQ(friday["now"], "20261204-21:59:00");
    EXPECT_EQ(friday["open"], (nlohmann::json{{"futures", true}, {"stocks", false}}));

    const auto after = post("/clock", {{"seconds", 120}});
    EXPECT_EQ(after["epoch"].get<std::int64_t>(), friday["epoch"].get<std::int64_t>() + 120);
    EXPECT_EQ(after["open"]["futures"], false);
    const double frozen = last();
    gateway_->call([](Core& c) {
        for (int i = 0; i < 20; ++i) c.tick(5);
        return 0;
    });
    EXPECT_EQ(last(), frozen) << "the walk stands still after the close";

    const auto sunday = post("/clock", {{"to", after["epoch"].get<std::int64_t>() + 49 * 3600}});
    EXPECT_EQ(sunday["open"]["futures"], true) << "Sunday 18:01";
    gateway_->call([](Core& c) {
        for (int i = 0; i < 20; ++i) c.tick(5);
        return 0;
    });
    EXPECT_NE(last(), frozen);

    post("/clock", {{"to", friday["epoch"]}}, 409);
    post("/clock", {{"seconds", -1}}, 400);
    post("/clock", {{"seconds", 1}, {"to", "20261204 16:59:00 US/Eastern"}}, 400);
    post("/clock", nlohmann::json::object(), 400);
    post("/clock", {{"to", "next Friday"}}, 400);
    EXPECT_EQ(post("/clock", {{"seconds", 0}})["epoch"].get<std::int64_t>(),
              sunday["epoch"].get<std::int64_t>());
}

}  // namespace
}  // namespace paper::testing
