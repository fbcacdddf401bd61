// The decisions of the chain and context refreshes, without a gateway: which underlying is due,
// what a chain build asks for or refuses, what a refresh keeps, and a context record from what
// the broker answered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/options/chain_plan.h"
#include "bridge/options/context_plan.h"
#include "bridge/options/refresh_rules.h"

namespace orvane {
namespace {

using namespace std::chrono;

// A fixed day keeps the day counts the same on every run: 20270115 lies 32 days ahead and 20270219
// lies 67.
const Date TODAY{year{2026}, month{12}, day{14}};

TEST(RefreshRules, FirstDueSkipsBlankAndRecentSymbols) {
    const std::vector<Underlying> list{{.symbol = ""}, {.symbol = "SPY"}, {.symbol = "AAPL"}};
    Table<std::string, double> last;
    // Index 1: the blank entry is skipped, and SPY, with no time noted, is due at once.
    EXPECT_EQ(first_due(list, last, 100.0, 60.0), 1u);
    last["SPY"] = 50.0;  // 50 s ago
    EXPECT_EQ(first_due(list, last, 100.0, 60.0), 2u);
    last["AAPL"] = 40.0;  // exactly 60 s ago: due
    EXPECT_EQ(first_due(list, last, 100.0, 60.0), 2u);
    // The last argument is where the search starts; index 3 is past the end of the list, so
    // nothing is found.
    EXPECT_EQ(first_due(list, last, 100.0, 60.0, 3), std::nullopt);
    // Now 59 s ago, one second short, and SPY at 50 s is not due either.
    last["AAPL"] = 41.0;
    EXPECT_EQ(first_due(list, last, 100.0, 60.0), std::nullopt);
}

TEST(RefreshRules, OnlyAChainWithAQuoteReplacesTheLastOne) {
    ChainRecord quiet{.symbol = "SPY"};
    quiet.rows.push_back(ChainRow{.conId = 1});
    ChainRecord quoted = quiet;
    // One quote among the rows is enough: the first row stays without any.
    quoted.rows.push_back(ChainRow{.conId = 2, .last = 0.5});
    struct Case {
        std::optional<std::string> failure;
        ChainBuild build;
        RefreshVerdict verdict;
    };
    // The first case pairs a failure with a good build: the failure wins and the chain is not
    // kept.
    for (const Case& c : std::vector<Case>{
             {"timed out", {quoted, ""}, {false, "chain for SPY failed: timed out"}},
             {std::nullopt,
              {std::nullopt, "IBKR knows no stock SPY"},
              {false, "chain for SPY: IBKR knows no stock SPY"}},
             {std::nullopt,
              {quiet, ""},
              {false, "chain for SPY: no option line got a quote; keeping the last chain"}},
             {std::nullopt, {quoted, ""}, {true, ""}},
         }) {
        const RefreshVerdict v = refresh_verdict("SPY", c.failure, c.build);
        EXPECT_EQ(v.keep, c.verdict.keep) << c.verdict.warning;
        EXPECT_EQ(v.warning, c.verdict.warning);
    }
}

// Only the expirations and the strikes differ between the cases, so exchange and class are fixed
// here.
tws::OptionChain option_set(std::vector<std::string> expirations, std::vector<double> strikes) {
    tws::OptionChain set;
    set.exchange = "SMART";
    set.tradingClass = "SPY";
    set.expirations = std::move(expirations);
    set.strikes = std::move(strikes);
    return set;
}

TEST(ChainPlan, RefusalsInTheOrderTheyAreMet) {
    tws::Contract stock;
    stock.symbol = "SPY";
    // The first expiry satisfies a minimum of 30 days and neither satisfies 100.
    const auto listed = option_set({"20270115", "20270219"}, {570, 575, 580, 585, 590});
    struct Case {
        const char* name;
        std::vector<tws::OptionChain> sets;
        long long minDays;
        std::size_t openLines;
        std::string error;
    };
    // A set without expirations is refused like no set at all, though it names a strike.
    for (const Case& c : std::vector<Case>{
             {"no sets", {}, 30, 0, "IBKR lists no options on SPY"},
             {"no expirations", {option_set({}, {570})}, 30, 0, "IBKR lists no options on SPY"},
             {"too far", {listed}, 100, 0, "no SPY expiry at least 100 days out"},
             {"no lines",
              {listed},
              30,
              87,
              "no market-data lines free for a SPY chain: the watch list holds 87 of the "
              "bridge's 90"},
         }) {
        const PlannedChain p = plan_chain({.symbol = "SPY", .minDays = c.minDays}, stock, 580.0,
                                          c.sets, TODAY, c.openLines, 90);
        EXPECT_FALSE(p.plan) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
    }

    // Three lines free would refuse; four give one strike each side of one expiry.
    const PlannedChain p =
        plan_chain({.symbol = "SPY", .strikesEachSide = 4}, stock, 580.0, {listed}, TODAY, 86, 90);
    ASSERT_TRUE(p.plan) << p.error;
    // 86 of 90 leaves four lines. Four strikes each side would need 4 x 2 x 2 = 16, so the width
    // shrinks to 1 x 2 x 2 = 4.
    EXPECT_EQ(p.plan->strikesEachSide, 1);
    ASSERT_EQ(p.plan->chosen.size(), 1u);
    EXPECT_EQ(p.plan->chosen[0].text, "20270115");
    std::vector<std::string> wanted;
    // std::to_string writes a double with six decimals, hence 580.000000C. The strike equal to the
    // price of 580 counts as the lower side, and 585 is the first above it.
    for (const auto& c : p.plan->wanted) wanted.push_back(std::to_string(c.strike) + c.right);
    EXPECT_EQ(wanted, (std::vector<std::string>{"580.000000C", "580.000000P", "585.000000C",
                                                "585.000000P"}));
}

TEST(ContextRecord, EachAnswerGivesItsFieldOrItsReason) {
    // A reading of 0.0 is not counted, so 0.2, 0.0, 0.3 gives "only 2 daily IV readings", while
    // the 30 of the first case are enough for figures.
    std::vector<double> year(30, 0.2);
    year.back() = 0.3;
    struct Case {
        const char* name;
        IvHistory iv;
        CalendarAnswer calendar;
        bool stats;
        std::optional<std::string> ivReason;
        Earnings earnings;
    };
    // For both answers a failure is an optional text: unset means that the request was answered,
    // and an empty text is still a failure, one without a message.
    for (const Case& c : std::vector<Case>{
             {"all answered",
              {year, {}},
              {false, R"(<Cal><Earnings date="2027-01-28"/></Cal>)", {}},
              true,
              std::nullopt,
              {"2027-01-28", std::nullopt}},
             {"few readings and a fund",
              {{0.2, 0.0, 0.3}, {}},
              {true, "", {}},
              false,
              "only 2 daily IV readings from IBKR",
              {std::nullopt, "an ETF has no earnings"}},
             {"timed out",
              {{}, ""},
              {false, "", ""},
              false,
              "IBKR gave no IV history: ",
              {std::nullopt, "no earnings calendar on this account ()"}},
             {"no date",
              {{}, "no data"},
              {false, "<Cal/>", {}},
              false,
              "IBKR gave no IV history: no data",
              {std::nullopt, "no upcoming earnings date in IBKR's calendar"}},
         }) {
        const ContextRecord r = context_record("AAPL", "stamp", c.iv, c.calendar, TODAY);
        EXPECT_EQ(r.iv.has_value(), c.stats) << c.name;
        EXPECT_EQ(r.ivReason, c.ivReason) << c.name;
        EXPECT_EQ(r.earnings, c.earnings) << c.name;
        EXPECT_EQ(r.at, "stamp");
    }
    const std::string longFailure(300, 'x');
    const ContextRecord cut =
        context_record("AAPL", "", {{}, longFailure}, {false, "", longFailure}, TODAY);
    // The limit covers the whole reason and not just the failure: the 25 characters of "IBKR gave
    // no IV history: " leave room for 135 of the 300.
    EXPECT_EQ(cut.ivReason->size(), 160u);
    EXPECT_EQ(cut.earnings.reason->size(), 160u);
    // The summary says none for both and leaves the long reasons out, so its line stays short.
    EXPECT_EQ(context_summary(cut), "context AAPL: IV rank none, earnings none");
}

}  // namespace
}  // namespace orvane
