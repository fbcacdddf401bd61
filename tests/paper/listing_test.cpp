/*
 * Checks the instruments and option chains that builtin_listing() produces for a given day,
 * together with the expiry, strike, option-symbol and calendar helpers. Each test works from fixed
 * dates, so results don't depend on the day of the run and no state passes between tests. Two
 * helpers search the flat instrument list, one for a single local symbol and one for a product's
 * symbols in listing order, and the tables of futures run through them. The other tests compare
 * values for days chosen around holidays and expiries.
 */
#include "paper/listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/case_names.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

const Instrument* find_local(const Listing& l, const std::string& local) {
    // The pointer returned leads into `l`, so the caller has to keep the listing alive in a
    // variable of its own.
    for (const auto& i : l.instruments)
        if (i.details.contract.localSymbol == local) return &i;
    return nullptr;
}

// Keeps the listing's order, which FrontMonth depends on: it takes the first entry as the front
// month.
std::vector<std::string> locals_of(const Listing& l, const std::string& symbol) {
    std::vector<std::string> out;
    for (const auto& i : l.instruments)
        if (i.details.contract.symbol == symbol) out.push_back(i.details.contract.localSymbol);
    return out;
}

struct FrontMonthCase {
    const char* name;
    Date today;
    const char* product;
    const char* front;
    const char* second;
};

class FrontMonth : public ::testing::TestWithParam<FrontMonthCase> {};

TEST_P(FrontMonth, ListsQuarterliesFromTheDayOn) {
    const auto& c = GetParam();
    const Listing l = builtin_listing(c.today);
    const auto locals = locals_of(l, c.product);
    ASSERT_GE(locals.size(), 2u);
    EXPECT_EQ(locals[0], c.front);
    EXPECT_EQ(locals[1], c.second);
}

// A contract is listed through its last day and gone the day after: ES on 18 and 19 December 2026,
// ZN on the 21st and 22nd. The 21st is the seventh business day before the 31st, with the weekend
// and Christmas left out.
INSTANTIATE_TEST_SUITE_P(
    PinnedDates, FrontMonth,
    ::testing::Values(
        FrontMonthCase{"EarlyDecember", {2026, 12, 1}, "ES", "ESZ6", "ESH7"},
        FrontMonthCase{"ThirdFridayStillTrades", {2026, 12, 18}, "ES", "ESZ6", "ESH7"},
        FrontMonthCase{"DayAfterRoll", {2026, 12, 19}, "ES", "ESH7", "ESM7"},
        FrontMonthCase{"MicroFollowsSameCalendar", {2026, 12, 21}, "MES", "MESH7", "MESM7"},
        FrontMonthCase{"RussellMicro", {2026, 9, 30}, "M2K", "M2KZ6", "M2KH7"},
        FrontMonthCase{"DowOnCbot", {2027, 3, 19}, "YM", "YMH7", "YMM7"},
        FrontMonthCase{"NotesRollBeforeMonthEnd", {2026, 12, 22}, "ZN", "ZNH7", "ZNM7"},
        FrontMonthCase{"NotesLastDay", {2026, 12, 21}, "ZN", "ZNZ6", "ZNH7"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpecCase {
    const char* local;
    const char* exchange;
    const char* multiplier;
    double minTick;
    const char* lastTrade;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SpecCase.
void PrintTo(const SpecCase& c, std::ostream* os) {
    *os << c.local;
}

class FutureSpec : public ::testing::TestWithParam<SpecCase> {};

TEST_P(FutureSpec, CarriesExchangeMultiplierTickAndExpiry) {
    const auto& c = GetParam();
    const Listing l = builtin_listing({2026, 12, 1});
    const Instrument* inst = find_local(l, c.local);
    // Stops before a null pointer is followed.
    ASSERT_NE(inst, nullptr) << c.local;
    const auto& k = inst->details.contract;
    EXPECT_EQ(k.secType, "FUT");
    EXPECT_EQ(k.exchange, c.exchange);
    EXPECT_EQ(k.multiplier, c.multiplier);
    EXPECT_DOUBLE_EQ(inst->details.minTick, c.minTick);
    EXPECT_EQ(k.lastTradeDateOrContractMonth, c.lastTrade);
    EXPECT_EQ(k.currency, "USD");
    EXPECT_GT(k.conId, 0);
}

// The tick of ZN is 1/64 (0.015625) and that of ZB 1/32 (0.03125), while the equity index
// contracts count in decimals.
INSTANTIATE_TEST_SUITE_P(Products, FutureSpec,
                         ::testing::Values(SpecCase{"ESZ6", "CME", "50", 0.25, "20261218"},
                                           SpecCase{"MESH7", "CME", "5", 0.25, "20270319"},
                                           SpecCase{"NQZ6", "CME", "20", 0.25, "20261218"},
                                           SpecCase{"MNQZ6", "CME", "2", 0.25, "20261218"},
                                           SpecCase{"YMZ6", "CBOT", "5", 1.0, "20261218"},
                                           SpecCase{"M2KZ6", "CME", "5", 0.1, "20261218"},
                                           SpecCase{"ZNZ6", "CBOT", "1000", 0.015625, "20261221"},
                                           SpecCase{"ZBZ6", "CBOT", "1000", 0.03125, "20261221"}),
                         [](const auto& info) { return std::string(info.param.local); });

TEST(Listing, StocksCarryTheirStockType) {
    const Listing l = builtin_listing({2026, 12, 1});
    std::map<std::string, std::string> types;
    for (const auto& i : l.instruments)
        if (i.isStock()) types[i.details.contract.symbol] = i.details.stockType;
    // operator[] adds an empty string for a symbol that isn't there, so a stock absent from the
    // listing shows up as a failed comparison and not as a crash.
    EXPECT_EQ(types["AAPL"], "COMMON");
    EXPECT_EQ(types["SPY"], "ETF");
    EXPECT_EQ(types["QQQ"], "ETF");
    EXPECT_EQ(types["VXX"], "ETN");
}

TEST(Listing, ConIdsAreStableAndDistinct) {
    const Listing a = builtin_listing({2026, 12, 1});
    const Listing b = builtin_listing({2026, 12, 1});
    std::set<ConId> seen;
    for (std::size_t i = 0; i < a.instruments.size(); ++i) {
        EXPECT_EQ(a.instruments[i].details.contract.conId, b.instruments[i].details.contract.conId);
        // insert() reports false for an id already seen, which catches a duplicate between
        // instruments of different types too.
        EXPECT_TRUE(seen.insert(a.instruments[i].details.contract.conId).second);
    }
}

TEST(Expirations, WeeklyMovesOffAHolidayFriday) {
    // Christmas 2026 is a Friday: that week's options expire on Thursday the 24th.
    const auto weeks = weekly_expirations({2026, 12, 1}, 35);
    // Thirty-five days from 1 December run to 5 January, so the Christmas week lies inside the
    // range.
    EXPECT_NE(std::find(weeks.begin(), weeks.end(), "20261224"), weeks.end());
    EXPECT_EQ(std::find(weeks.begin(), weeks.end(), "20261225"), weeks.end());
    // 1 December 2026 is a Tuesday, so the first Friday is the 4th.
    EXPECT_EQ(weeks.front(), "20261204");
}

TEST(Expirations, MonthlyStartsTodayAndSkipsGoodFriday) {
    // The third Friday of April 2025 was Good Friday; the monthly expired on Thursday.
    const auto months = monthly_expirations({2025, 4, 1}, 2);
    EXPECT_EQ(months[0], "20250417");
    EXPECT_EQ(months[1], "20250516");
    // Listed through its last day.
    EXPECT_EQ(monthly_expirations({2026, 12, 18}, 1)[0], "20261218");
    // One day past the December expiry the list starts with the third Friday of January, the 15th.
    EXPECT_EQ(monthly_expirations({2026, 12, 19}, 1)[0], "20270115");
}

TEST(Expirations, ChainsListWeekliesAndMonthliesFromToday) {
    const Listing l = builtin_listing({2026, 12, 1});
    const OptionChain* aapl = nullptr;
    for (const auto& c : l.chains)
        if (c.symbol == "AAPL") aapl = &c;
    ASSERT_NE(aapl, nullptr);
    EXPECT_EQ(aapl->multiplier, "100");
    EXPECT_EQ(aapl->tradingClass, "AAPL");
    EXPECT_EQ(aapl->expirations.front(), "20261204");
    // Expirations are YYYYMMDD strings, so alphabetical order is date order; this check and the
    // comparison with today both rest on that.
    EXPECT_TRUE(std::is_sorted(aapl->expirations.begin(), aapl->expirations.end()));
    for (const auto& e : aapl->expirations) EXPECT_GE(e, "20261201");
    // A monthly 30 to 60 days out exists for the bridge's default window.
    EXPECT_NE(std::find(aapl->expirations.begin(), aapl->expirations.end(), "20270115"),
              aapl->expirations.end());
    // Near the money strikes are 2.5 apart.
    EXPECT_NE(std::find(aapl->strikes.begin(), aapl->strikes.end(), 252.5), aapl->strikes.end());
    EXPECT_NE(std::find(aapl->strikes.begin(), aapl->strikes.end(), 255.0), aapl->strikes.end());
}

TEST(StrikeLadder, FineNearTheMoneyCoarseBeyond) {
    // Each band is a reach, as a share of the price, and a step: 95 to 105 in ones, then out to 80
    // and 120 in fives. The edges 95 and 105 touch both bands but may appear only once.
    const auto s = strike_ladder(100.0, {{0.05, 1.0}, {0.20, 5.0}});
    const std::vector<double> want{80,  85,  90,  95,  96,  97,  98,  99, 100,
                                   101, 102, 103, 104, 105, 110, 115, 120};
    EXPECT_EQ(s, want);
}

TEST(Occ, FormatsAndParsesTheGatewayForm) {
    // The root is padded with blanks to six places, the year loses its century and the strike is
    // written in thousandths over eight digits: 572.5 becomes 00572500.
    EXPECT_EQ(occ_symbol("AAPL", "20261218", 'C', 200), "AAPL  261218C00200000");
    EXPECT_EQ(occ_symbol("SPY", "20251017", 'P', 572.5), "SPY   251017P00572500");
    OccParts p;
    ASSERT_TRUE(parse_occ_symbol("AAPL  261218C00200000", p));
    EXPECT_EQ(p.root, "AAPL");
    EXPECT_EQ(p.expiration, "20261218");
    EXPECT_EQ(p.right, 'C');
    EXPECT_DOUBLE_EQ(p.strike, 200.0);
    // The root is also accepted without its padding.
    ASSERT_TRUE(parse_occ_symbol("SPY251017P00572500", p));
    EXPECT_DOUBLE_EQ(p.strike, 572.5);
    EXPECT_FALSE(parse_occ_symbol("ESZ6", p));
    EXPECT_FALSE(parse_occ_symbol("AAPL  261218X00200000", p));
}

TEST(Dates, HolidaysAndEasternTime) {
    EXPECT_TRUE(is_us_holiday({2026, 4, 3}));    // Good Friday
    // The 4th is a Saturday in 2026, so the holiday falls on the Friday before.
    EXPECT_TRUE(is_us_holiday({2026, 7, 3}));    // Independence Day observed
    EXPECT_TRUE(is_us_holiday({2026, 11, 26}));  // Thanksgiving
    EXPECT_FALSE(is_us_holiday({2026, 11, 27}));
    EXPECT_EQ(weekday({2026, 12, 18}), 5);
    // 2026-07-01 16:00 UTC is noon in New York (daylight time); 2026-12-01 it is 11:00.
    const auto summer = to_eastern(
        SysSeconds{std::chrono::seconds{days_from_civil({2026, 7, 1}) * 86400 + 16 * 3600}});
    EXPECT_EQ(summer.hour, 12);
    const auto winter = to_eastern(
        SysSeconds{std::chrono::seconds{days_from_civil({2026, 12, 1}) * 86400 + 16 * 3600}});
    EXPECT_EQ(winter.hour, 11);
    // The way back has to restore the exact second; an offset with the wrong sign or season would
    // miss it by an hour or more.
    EXPECT_EQ(from_eastern(winter).time_since_epoch().count(),
              days_from_civil({2026, 12, 1}) * 86400 + 16 * 3600);
}

}  // namespace
}  // namespace paper
