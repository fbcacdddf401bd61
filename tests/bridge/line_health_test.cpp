// Whether a line's data is the market's now: the lines a farm that went down leaves without
// updates, the kind a quote and a chain say they come from, and the stale test of a bar stream
// through a weekend and a daily break.

#include "bridge/feeds/line_health.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/feeds/heartbeat_body.h"

namespace orvane {
namespace {

using tws::FarmService;

tws::Contract farm_contract(const std::string& secType, const std::string& exchange = "SMART") {
    tws::Contract c;
    c.secType = secType;
    c.exchange = exchange;
    return c;
}

struct FarmCase {
    const char* name;
    const char* farm;
    FarmService service;
    const char* secType;
    bool serves;
};

void PrintTo(const FarmCase& c, std::ostream* os) {
    *os << c.name;
}

class FarmLines : public ::testing::TestWithParam<FarmCase> {};

TEST_P(FarmLines, AFarmDownMarksTheLinesItServes) {
    const FarmCase& c = GetParam();
    EXPECT_EQ(farm_serves(tws::FarmDown{c.farm, c.service}, farm_contract(c.secType, "CME")),
              c.serves);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FarmLines,
    ::testing::Values(
        FarmCase{"FuturesFarmServesFutures", "usfuture", FarmService::market_data, "FUT", true},
        FarmCase{"FuturesFarmServesFuturesOptions", "usfuture", FarmService::market_data, "FOP",
                 true},
        FarmCase{"FuturesFarmLeavesStocks", "usfuture", FarmService::market_data, "STK", false},
        FarmCase{"FuturesFarmLeavesOptions", "usfuture", FarmService::market_data, "OPT", false},
        FarmCase{"OptionsFarmServesOptions", "usopt", FarmService::market_data, "OPT", true},
        FarmCase{"OptionsFarmLeavesFutures", "usopt", FarmService::market_data, "FUT", false},
        FarmCase{"UsFarmServesStocks", "usfarm", FarmService::market_data, "STK", true},
        FarmCase{"UsFarmWithItsSiteServesStocks", "usfarm.nj", FarmService::market_data, "STK",
                 true},
        FarmCase{"UsFarmServesOptions", "usfarm", FarmService::market_data, "OPT", true},
        FarmCase{"UsFarmLeavesFutures", "usfarm", FarmService::market_data, "FUT", false},
        FarmCase{"CashFarmServesCurrencies", "cashfarm", FarmService::market_data, "CASH", true},
        FarmCase{"CashFarmLeavesFutures", "cashfarm", FarmService::market_data, "FUT", false},
        FarmCase{"UnknownFarmServesFutures", "eufarm", FarmService::market_data, "FUT", true},
        FarmCase{"UnknownFarmServesStocks", "jfarm", FarmService::market_data, "STK", true},
        FarmCase{"HistoryFarmServesNoLine", "ushmds", FarmService::history, "FUT", false},
        FarmCase{"SecDefFarmServesNoLine", "secdefnj", FarmService::sec_def, "STK", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineLive, RefusedMutedOrOnAFarmThatIsDownIsNotLive) {
    tws::Ticker future;
    future.contract = farm_contract("FUT", "CME");
    EXPECT_TRUE(line_live(future, {}));
    EXPECT_TRUE(line_live(future, {{"usfarm", FarmService::market_data}}));
    EXPECT_FALSE(line_live(
        future, {{"usfarm", FarmService::market_data}, {"usfuture", FarmService::market_data}}));
    future.dataStopped = true;
    EXPECT_FALSE(line_live(future, {}));
}

TEST(QuoteKinds, ByTheLinesMarketDataType) {
    struct Case {
        int type;
        const char* text;
    };
    for (const Case c : {Case{1, "realtime"}, Case{2, "frozen"}, Case{3, "delayed"},
                         Case{4, "delayed"}, Case{0, "unknown"}, Case{7, "unknown"}}) {
        EXPECT_EQ(quote_kind_text(quote_kind(c.type)), c.text) << c.type;
    }
}

// The heartbeat's quote: the first watched line that is live and has a bid and an ask, with its
// kind; a line of a farm that is down is passed over as a muted one is.
TEST(HeartbeatQuote, NamesItsKindAndPassesOverLinesOfAFarmThatIsDown) {
    Table<std::string, MarketDataLine> lines;
    auto line = [&](const std::string& symbol, const std::string& secType, int type) {
        auto t = std::make_shared<tws::Ticker>();
        t->contract = farm_contract(secType, "CME");
        t->bid = 10;
        t->ask = 11;
        t->marketDataType = type;
        lines[symbol] = t;
    };
    line("ESZ6", "FUT", 3);
    line("SPY   270115C00600000", "OPT", 1);
    HeartbeatInputs in;
    in.connected = true;
    in.accountValues = std::vector<tws::AccountValue>{};
    in.watchSymbols = {"ESZ6", "SPY   270115C00600000"};
    in.lines = &lines;

    auto quote_of = [&](std::vector<tws::FarmDown> down) {
        HeartbeatInputs copy = in;
        copy.farmsDown = std::move(down);
        return heartbeat_body(std::move(copy), "v").account->quote;
    };
    const auto delayed = quote_of({});
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->symbol, "ESZ6");
    EXPECT_EQ(delayed->kind, QuoteKind::Delayed);

    const auto next = quote_of({{"usfuture", FarmService::market_data}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->symbol, "SPY   270115C00600000");
    EXPECT_EQ(next->kind, QuoteKind::Realtime);

    EXPECT_FALSE(quote_of({{"eufarm", FarmService::market_data}})) << "an unknown farm: every line";
    EXPECT_TRUE(quote_of({{"ushmds", FarmService::history}})) << "history serves no quote";
}

struct ChainKindCase {
    const char* name;
    int stockType;
    std::vector<int> optionTypes;  // -1: a line that showed nothing
    bool optionMuted;              // the first option line muted
    std::vector<tws::FarmDown> farms;
    MarketDataKind kind;
};

void PrintTo(const ChainKindCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainKinds : public ::testing::TestWithParam<ChainKindCase> {};

TEST_P(ChainKinds, ByTheDataTheChainWasBuiltFrom) {
    const ChainKindCase& c = GetParam();
    tws::Ticker stock;
    stock.contract = farm_contract("STK");
    stock.marketDataType = c.stockType;
    std::vector<std::shared_ptr<tws::Ticker>> options;
    for (int type : c.optionTypes) {
        auto line = std::make_shared<tws::Ticker>();
        line->contract = farm_contract("OPT");
        if (type >= 0) {
            line->marketDataType = type;
            line->bid = 1.5;
            tws::OptionComputation greeks;
            greeks.delta = 0.5;
            line->modelGreeks = greeks;
        }
        options.push_back(line);
    }
    if (c.optionMuted) options.front()->dataStopped = true;
    EXPECT_EQ(chain_data_kind(&stock, options, c.farms), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainKinds,
    ::testing::Values(
        ChainKindCase{"AllLive", 1, {1, 1}, false, {}, MarketDataKind::Realtime},
        ChainKindCase{
            "OptionsWithNoTypeNamedShowLiveTicks", 1, {0, 0}, false, {}, MarketDataKind::Realtime},
        ChainKindCase{"DelayedOptionsOfALiveStock", 1, {1, 3}, false, {}, MarketDataKind::Delayed},
        ChainKindCase{"DelayedStock", 3, {1, 1}, false, {}, MarketDataKind::Delayed},
        ChainKindCase{"FrozenOption", 1, {2, 1}, false, {}, MarketDataKind::None},
        ChainKindCase{"FrozenStock", 2, {1}, false, {}, MarketDataKind::None},
        ChainKindCase{"MutedOptionLine", 1, {1, 1}, true, {}, MarketDataKind::None},
        ChainKindCase{
            "OptionThatShowedNothingAddsNothing", 1, {1, -1}, false, {}, MarketDataKind::Realtime},
        ChainKindCase{"OptionsFarmDown",
                      1,
                      {1, 1},
                      false,
                      {{"usopt", FarmService::market_data}},
                      MarketDataKind::None},
        ChainKindCase{"StockFarmDown",
                      1,
                      {1},
                      false,
                      {{"usfarm", FarmService::market_data}},
                      MarketDataKind::None},
        ChainKindCase{"FuturesFarmDownLeavesIt",
                      1,
                      {1},
                      false,
                      {{"usfuture", FarmService::market_data}},
                      MarketDataKind::Realtime}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChainKind, NoStockLineIsNone) {
    EXPECT_EQ(chain_data_kind(nullptr, {}, {}), MarketDataKind::None);
}

// One stale test after another on a stream whose newest bar never changes: when each runs, when
// the line last ticked, and what the test answers.
struct StaleStep {
    double at;
    double lineAt;
    bool stale;
};

struct StaleSequence {
    const char* name;
    std::vector<StaleStep> tests;
};

void PrintTo(const StaleSequence& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kStaleAge = 300;
constexpr double kDay = 86400;
// Friday 2026-12-11 16:58 New York: the last bar of the week.
constexpr double kFridayClose = 1797026280;
constexpr double kFridayBar = kFridayClose - 60;

class StaleTests : public ::testing::TestWithParam<StaleSequence> {};

TEST_P(StaleTests, ThroughTheirSequence) {
    std::optional<BarSeen> remembered;
    for (const StaleStep& t : GetParam().tests) {
        const StaleVerdict verdict =
            stale_verdict(remembered, kFridayBar, t.lineAt, t.at, kStaleAge);
        EXPECT_EQ(verdict.stale, t.stale) << "the test at +" << t.at - kFridayClose << " s";
        remembered = verdict.remembered;
    }
}

// Tests once a minute while the line ticks, from `from` for `seconds`; the stream is stale
// from `staleFrom` on.
std::vector<StaleStep> ticking_steps(double from, double seconds, double staleFrom) {
    std::vector<StaleStep> out;
    for (double t = from; t <= from + seconds; t += 60) out.push_back({t, t - 2, t >= staleFrom});
    return out;
}

// Tests once a minute while the market is closed (last tick at `lastTick`).
std::vector<StaleStep> quiet_steps(double from, double to, double lastTick) {
    std::vector<StaleStep> out;
    for (double t = from; t <= to; t += 60) out.push_back({t, lastTick, false});
    return out;
}

std::vector<StaleStep> steps_joined(std::vector<std::vector<StaleStep>> parts) {
    std::vector<StaleStep> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The weekend: CME closes Friday 17:00 New York and opens Sunday 18:00 (49 hours). At the
// reopen the stream gets the stale age to bring its first new bar; if it never does, it is
// stale after that age, not at the first tick.
const double kSundayOpen = kFridayClose + 120 + 49 * 3600;
// The daily break: 17:00 to 18:00 on a weekday.
const double kBreakEnd = kFridayClose + 120 + 3600;

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleTests,
    ::testing::Values(
        StaleSequence{"FrozenWhileTheLineTicks",
                      ticking_steps(kFridayClose - 600, 600, kFridayClose - 600 + 360)},
        StaleSequence{"ReopenAfterTwoDays",
                      steps_joined({quiet_steps(kFridayClose + 180, kFridayClose + 180 + 2 * kDay,
                                                kFridayClose + 100),
                                    ticking_steps(kSundayOpen + 30, 600, kSundayOpen + 30 + 360)})},
        StaleSequence{
            "ReopenAfterTheDailyBreak",
            steps_joined({quiet_steps(kFridayClose + 180, kBreakEnd - 30, kFridayClose + 100),
                          ticking_steps(kBreakEnd + 30, 600, kBreakEnd + 30 + 360)})},
        // A first test after the close, then none until the market has reopened (the service
        // did not answer its watch list): no test saw the line quiet, so the wait starts afresh.
        StaleSequence{"ReopenNoTestSaw",
                      steps_joined({{{kFridayClose, kFridayClose - 2, false}},
                                    ticking_steps(kSundayOpen + 30, 600, kSundayOpen + 30 + 360)})},
        // Tests five minutes apart on a line that never stops: within twice the age, the line is
        // taken to have ticked all along.
        StaleSequence{"SparseTestsOfATickingLine",
                      {{kFridayClose, kFridayClose - 2, false},
                       {kFridayClose + 301, kFridayClose + 299, true},
                       {kFridayClose + 601, kFridayClose + 599, true}}},
        // A quiet line that ticks once in the night (a settlement price) and stops again is no
        // reopen that condemns the stream.
        StaleSequence{
            "OneTickInTheNight",
            steps_joined({quiet_steps(kFridayClose + 180, kFridayClose + 3600, kFridayClose + 100),
                          {{kFridayClose + 3660, kFridayClose + 3650, false},
                           {kFridayClose + 3720, kFridayClose + 3650, false},
                           {kFridayClose + 3900, kFridayClose + 3650, false},
                           {kFridayClose + 3960, kFridayClose + 3650, false}},
                          quiet_steps(kFridayClose + 4020, kFridayClose + 5000,
                                      kFridayClose + 3650)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaleMemory, ANewerBarStartsAgainAndKeepsWhatTheLineShowed) {
    const BarSeen old{kFridayBar - 60, kFridayClose - 900, kFridayClose - 60, false, 0.0};
    const StaleVerdict verdict =
        stale_verdict(old, kFridayBar, kFridayClose - 1, kFridayClose, kStaleAge);
    EXPECT_FALSE(verdict.stale);
    EXPECT_EQ(verdict.remembered.barTime, kFridayBar);
    EXPECT_EQ(verdict.remembered.firstSeen, kFridayClose);
    EXPECT_EQ(verdict.remembered.testedAt, kFridayClose);
    EXPECT_FALSE(verdict.remembered.lineQuiet);

    const StaleVerdict quietNow =
        stale_verdict(old, kFridayBar, kFridayClose - 400, kFridayClose, kStaleAge);
    EXPECT_TRUE(quietNow.remembered.lineQuiet) << "a quiet line is remembered with the new bar";
}

}  // namespace
}  // namespace orvane
