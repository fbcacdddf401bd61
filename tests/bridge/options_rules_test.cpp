// The choices a chain makes before and after it asks the broker: which parameter set, which
// expiries, which strikes; and how its rows, its stamp and its compact form are written.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "bridge/core/record_text.h"
#include "bridge/options/chain_rules.h"
#include "tests/case_names.h"

namespace orvane {
namespace {

// Tables of inputs and expected results check the functions that shape an option chain: which
// parameter set, expiries and strikes it takes, how it fits the free lines, and how rows and
// stamps are written. No broker is called: contracts and tickers are built by hand, and small
// builders keep the tables short. In the parameterised suites a table row reaches its test through
// GetParam and lends the case its name. Expiry texts become dated expirations first and a window
// second, both counted from one fixed day. A row made by chain_row is also what the contract spec
// is written from.
ORVANE_PRINT_CASES_BY_NAME

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// Marks a price that is missing from a ticker. NaN compares unequal even to itself, so the
// expected side of a test has to use an empty optional or another price instead.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Both ends are included. The slack of 1e-9 keeps the last strike when repeated adding lands a
// hair above it, and rounding to three decimals lets the tests compare strikes with exact
// equality.
std::vector<double> ladder(double from, double to, double step) {
    std::vector<double> out;
    for (double k = from; k <= to + 1e-9; k += step) out.push_back(std::round(k * 1000) / 1000);
    return out;
}

// The first list comes in by value, so it can be extended and returned without touching the
// caller's. Joining two ladders gives a list whose spacing changes, as with 1 up to 650 and 5 from
// 655.
std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct StrikeCase {
    const char* name;
    double price;
    std::vector<double> strikes;
    // Strikes wanted on each side of the price, so at most 2 * n are chosen.
    long long n;
    std::vector<double> chosen;
};

class ChooseStrikes : public ::testing::TestWithParam<StrikeCase> {};

// The vectors are compared whole, so the ascending order of the result is part of the rule, even
// for a list that came in unsorted.
TEST_P(ChooseStrikes, PicksTheStepNearTheMoney) {
    const auto& c = GetParam();
    EXPECT_EQ(choose_strikes(c.strikes, c.price, c.n), c.chosen);
}

// A strike equal to the price counts on the lower side: at 500 with n 4 the lower four are 494 to
// 500, the upper four 502 to 508. Chosen strikes are multiples of the step, as 561 = 187 * 3. On a
// step of 2, the list 395 to 405 has just 402 and 404 above 400, too few for four, so the
// neighbouring strikes 397 to 404 are taken. A side that runs short is not made up from the other:
// above 404.20 there is 405 alone, and the result has five strikes.
INSTANTIATE_TEST_SUITE_P(
    Examples, ChooseStrikes,
    ::testing::Values(
        StrikeCase{"StepOfThreeAt572",
                   572.37,
                   joined(ladder(500, 650, 1), ladder(655, 800, 5)),
                   4,
                   {561, 564, 567, 570, 573, 576, 579, 582}},
        StrikeCase{"MultipleZeroKeepsTheIncrement",
                   187.50,
                   joined(ladder(150, 250, 2.5), ladder(255, 300, 5)),
                   4,
                   {180, 182.5, 185, 187.5, 190, 192.5, 195, 197.5}},
        StrikeCase{"ExactHalfGoesToEven",
                   500.00,
                   ladder(400, 600, 1),
                   4,
                   {494, 496, 498, 500, 502, 504, 506, 508}},
        StrikeCase{"TooFewOnTheStepUsesAll",
                   400.00,
                   ladder(395, 405, 1),
                   4,
                   {397, 398, 399, 400, 401, 402, 403, 404}},
        StrikeCase{"FewerAboveThePrice", 404.20, ladder(395, 405, 1), 4, {401, 402, 403, 404, 405}},
        StrikeCase{"UnsortedListAndOneEachSide", 101.0, {105, 95, 100, 110, 90}, 1, {100, 105}},
        StrikeCase{"NoneBelow", 80.0, ladder(90, 120, 5), 2, {90, 95}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrikeIncrement, NearestPairWithinFivePercentElseOne) {
    // Five percent of 100 reaches from 95 to 105. No strike here lies inside, so the fallback of
    // 1.0 is returned and not the gap of 10.
    EXPECT_EQ(strike_increment({50, 60, 150, 160}, 100.0), 1.0);  // no pair near 100
    // Gaps of 5 also start near the price, at 100 and at 105, yet the finer 2.5 is the answer.
    EXPECT_EQ(strike_increment({95, 97.5, 100, 105, 110}, 100.0), 2.5);
    // The lower strike of a pair is what must be near: at 100 only 104 is, so its gap up to
    // 200 counts and 94 -> 104 does not.
    EXPECT_EQ(strike_increment({90, 94, 104, 200}, 100.0), 96.0);
    // Counting the gap of 0 between the equal strikes would give a step of nothing.
    EXPECT_EQ(strike_increment({100, 100, 101}, 100.0), 1.0);  // a repeated strike is no gap
}

tws::OptionChain parameter_set(std::string tradingClass, std::string exchange, int expirations) {
    tws::OptionChain set;
    set.tradingClass = std::move(tradingClass);
    set.exchange = std::move(exchange);
    // The tests use these texts for their count alone; the first, 20270100, is not even a calendar
    // date. One digit is appended, so up to ten expirations keep the eight-character form.
    for (int i = 0; i < expirations; ++i) set.expirations.push_back("2027010" + std::to_string(i));
    return set;
}

struct SetCase {
    const char* name;
    std::vector<tws::OptionChain> sets;
    int chosen;  // index, -1: none
};

class ChooseParameterSet : public ::testing::TestWithParam<SetCase> {};

// The result points into the vector passed in, so the test compares addresses. Equal contents
// would not be enough, and the pointer is good only as long as that vector lives unchanged.
TEST_P(ChooseParameterSet, StandardThenMostExpirationsThenSmartThenFirst) {
    const auto& c = GetParam();
    const tws::OptionChain* set = choose_parameter_set(c.sets, "spy");
    if (c.chosen < 0) {
        EXPECT_EQ(set, nullptr);
    } else {
        EXPECT_EQ(set, &c.sets[static_cast<std::size_t>(c.chosen)]);
    }
}

// The cases set two rules against each other to show which goes first. Three expirations of the
// class spy beat nine of 2SPY, so the class outranks the count; six on ISE beat four on SMART, so
// the count outranks the exchange. SMART decides only between equal counts, and position in the
// list only after that.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseParameterSet,
    ::testing::Values(SetCase{"NoSets", {}, -1},
                      SetCase{"StandardClassBeatsMoreExpirations",
                              {parameter_set("2SPY", "SMART", 9), parameter_set("spy", "CBOE", 3)},
                              1},
                      SetCase{"NoStandardClassAllCount",
                              {parameter_set("X", "CBOE", 3), parameter_set("Y", "ISE", 5)},
                              1},
                      SetCase{"TieGoesToSmart",
                              {parameter_set("SPY", "CBOE", 4), parameter_set("SPY", "SMART", 4)},
                              1},
                      SetCase{"TieWithoutSmartGoesToFirst",
                              {parameter_set("SPY", "CBOE", 4), parameter_set("SPY", "ISE", 4)},
                              0},
                      SetCase{"MostExpirationsBeatsSmart",
                              {parameter_set("SPY", "SMART", 4), parameter_set("SPY", "ISE", 6)},
                              1}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixed day, so that the expected day counts do not move with the clock.
constexpr Date CHAIN_TODAY{year{2026}, month{12}, day{14}};

// Reduces dated expirations to their texts, in the order given, so a window can be compared with a
// plain list of strings.
std::vector<std::string> texts_of(const std::vector<DatedExpiration>& expirations) {
    std::vector<std::string> out;
    for (const auto& e : expirations) out.push_back(e.text);
    return out;
}

struct WindowCase {
    const char* name;
    std::vector<std::string> expirations;
    long long minDays;
    long long maxDays;
    std::vector<std::string> window;
};

class ExpiryWindow : public ::testing::TestWithParam<WindowCase> {};

// Takes the two steps in the order they need: dated_expirations drops what is no date and counts
// the days, then expiry_window picks by those days. The result is ascending by date whatever the
// order of the input.
TEST_P(ExpiryWindow, InsideTheDaysElseTheNearestFurtherOut) {
    const auto& c = GetParam();
    EXPECT_EQ(texts_of(expiry_window(dated_expirations(c.expirations, CHAIN_TODAY), c.minDays,
                                     c.maxDays)),
              c.window);
}

// The fallback looks further out, never nearer, and takes one expiry. For 30 to 60 days the
// candidates at 4, 95 and 123 days give the one at 95; with just 4 and 10 days on offer the window
// is empty. The texts passed over are a 30th of February, one of seven characters and one with a
// letter O among the digits; none of them throws.
INSTANTIATE_TEST_SUITE_P(Cases, ExpiryWindow,
                         ::testing::Values(
                             // 25, 32, 39 and 67 days out.
                             WindowCase{"BothBoundsIncluded",
                                        {"20270219", "20270108", "20270122", "20270115"},
                                        32,
                                        39,
                                        {"20270115", "20270122"}},
                             WindowCase{"NoneInsideTakesTheNearestFurther",
                                        {"20261218", "20270416", "20270319"},
                                        30,
                                        60,
                                        {"20270319"}},
                             WindowCase{"NoneFarEnough", {"20261218", "20261224"}, 30, 60, {}},
                             WindowCase{"InvalidTextsPassedOver",
                                        {"20270230", "2027011", "2027O115", "20270125"},
                                        30,
                                        60,
                                        {"20270125"}},
                             WindowCase{
                                 "TodayIsDayZero", {"20261214", "20261215"}, 0, 0, {"20261214"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DatedExpirations, CountsWholeDaysFromToday) {
    // From 14 December to 15 January is 17 + 15 = 32 days, and to 14 January 2028 it is 31 + 365 =
    // 396. The earliest date comes second in the input and first in the result.
    const auto dated = dated_expirations({"20270115", "20261214", "20280114"}, CHAIN_TODAY);
    ASSERT_EQ(dated.size(), 3u);
    EXPECT_EQ(dated[0].days, 0);
    EXPECT_EQ(dated[1].days, 32);
    EXPECT_EQ(dated[2].days, 396);
}

tws::Contract option(std::string expiry, double strike, std::string right,
                     std::string multiplier = "100") {
    tws::Contract c;
    c.conId = 4711;
    c.symbol = "SPY";
    // Fixed text: it does not follow the expiry, strike or right passed in, so a test that finds
    // it in a row sees a copied field and not one built from the others.
    c.localSymbol = "SPY   270115C00600000";
    c.lastTradeDateOrContractMonth = std::move(expiry);
    c.strike = strike;
    c.right = std::move(right);
    c.multiplier = std::move(multiplier);
    return c;
}

TEST(ChainRow, ValuesOfTheLineAndNullWhereMissing) {
    tws::Ticker line;
    line.bid = 1.25;
    line.ask = NaN;
    line.last = 0.0;  // zero stays
    tws::OptionComputation greeks;
    greeks.impliedVol = 0.21;
    greeks.delta = 0.5;
    greeks.gamma = 0.03;  // theta not computed
    line.modelGreeks = greeks;
    // The row takes its days from this list, by the contract's own expiry text. A text that
    // differs from the listed one, even by an added time, finds no entry.
    const std::vector<DatedExpiration> chosen{
        {"20270115", Date{year{2027}, month{1}, day{15}}, 32}};

    // The empty multiplier becomes 100, and the long word CALL is read like the C used further
    // down. The NaN ask and the theta that was never set both end as null.
    const ChainRow row = chain_row(option("20270115", 600, "CALL", ""), line, chosen);
    EXPECT_EQ(row, (ChainRow{.conId = 4711,
                             .localSymbol = "SPY   270115C00600000",
                             .expiry = "2027-01-15",
                             .days = 32,
                             .strike = 600.0,
                             .right = OptionRight::Call,
                             .bid = 1.25,
                             .ask = std::nullopt,
                             .last = 0.0,
                             .iv = 0.21,
                             .delta = 0.5,
                             .theta = std::nullopt,
                             .gamma = 0.03,
                             .multiplier = 100.0}));

    // The broker named the expiry in a longer form: the row keeps it but has no days.
    tws::Ticker silent;
    const ChainRow other = chain_row(option("20270115 16:00", 600, "P"), silent, chosen);
    EXPECT_FALSE(other.days);
    EXPECT_EQ(other.expiry, "2027-01-15");
    EXPECT_EQ(other.right, OptionRight::Put);
    // A ticker that received nothing must give null in each of these fields. A zero would read as
    // a real price, as the last of 0.0 in the row above does.
    for (const auto& value :
         {other.bid, other.ask, other.last, other.iv, other.delta, other.theta, other.gamma}) {
        EXPECT_FALSE(value);
    }
}

TEST(ChainRows, SortedByExpiryTextStrikeThenRight) {
    std::vector<ChainRow> rows;
    // The order of the input is mixed so that each sort key has to work. Strikes compare as
    // numbers, 9.5 before 10.0, where text would put 10.0 first; the strike of 5 still comes last
    // because its expiry is later.
    for (auto [expiry, strike, right] : {std::tuple{"2027-01-22", 5.0, OptionRight::Call},
                                         {"2027-01-15", 10.0, OptionRight::Put},
                                         {"2027-01-15", 9.5, OptionRight::Put},
                                         {"2027-01-15", 10.0, OptionRight::Call}}) {
        rows.push_back(ChainRow{.expiry = expiry, .strike = strike, .right = right});
    }
    sort_chain_rows(rows);
    std::vector<std::tuple<std::string, double, OptionRight>> order;
    for (const auto& r : rows) order.emplace_back(r.expiry, r.strike, r.right);
    EXPECT_EQ(order, (std::vector<std::tuple<std::string, double, OptionRight>>{
                         {"2027-01-15", 9.5, OptionRight::Put},
                         {"2027-01-15", 10.0, OptionRight::Call},
                         {"2027-01-15", 10.0, OptionRight::Put},
                         {"2027-01-22", 5.0, OptionRight::Call}}));
}

TEST(ChainOptionSpec, FixedExchangeCurrencyAndTick) {
    tws::Ticker line;
    // The list of chosen expiries is empty, so the row has no days; the spec does not need them.
    // option() sets no exchange, currency or tick, so those three values come from
    // chain_option_spec itself.
    const ChainRow row = chain_row(option("20270115", 600, "C", "10"), line, {});
    EXPECT_EQ(spec_text(chain_option_spec(row, "SPY")),
              R"({"conId": 4711, "secType": "OPT", "product": "SPY", )"
              R"("symbol": "SPY   270115C00600000", "exchange": "SMART", "currency": "USD", )"
              R"("expiry": "2027-01-15", "strike": 600.0, "right": "C", "multiplier": 10.0, )"
              R"("tickSize": 0.01})");
}

TEST(ChainText, TheHeartbeatsCutKeepsTheFirstFortyRowsAndAllElse) {
    ChainRecord chain{.symbol = "SPY", .at = "x"};
    // The conId doubles as the row's index, so the last row kept out of 55 must carry 39.
    for (int i = 0; i < 55; ++i) chain.rows.push_back(ChainRow{.conId = i});
    const Json whole = Json::parse(chain_text(chain));
    const Json compact = Json::parse(chain_text(chain, COMPACT_CHAIN_ROWS));
    ASSERT_EQ(compact["rows"].size(), 40u);
    EXPECT_EQ(compact["rows"].back()["conId"], 39);
    Json rest = compact;
    // With the full rows put back, any difference left would be something else the cut had
    // changed. Assigning to an existing key keeps its place, which matters because ordered_json
    // compares keys in their order.
    rest["rows"] = whole["rows"];
    EXPECT_EQ(rest, whole);

    // A chain without rows still writes an empty array, so a reader can loop over it without
    // testing for null.
    chain.rows.clear();
    EXPECT_EQ(Json::parse(chain_text(chain, COMPACT_CHAIN_ROWS))["rows"], Json::array());
}

TEST(LinePrice, LastThenMidThenClose) {
    struct Case {
        double last, bid, ask, close;
        std::optional<double> price;
    };
    // Prices of zero, below zero or NaN count as missing. A last of 0 with 99 bid and 101 asked
    // gives the middle, 100, and not the close of 90. The middle needs both sides: a bid of 0 with
    // an ask of 5 gives no price, not 2.5.
    for (const Case& c : {Case{0.0, 99, 101, 90, 100.0}, Case{NaN, NaN, NaN, 98, 98.0},
                          Case{101.5, 99, 101, 90, 101.5}, Case{NaN, 0.0, 5, NaN, std::nullopt},
                          Case{-1, NaN, 101, 0.0, std::nullopt}}) {
        tws::Ticker line;
        line.last = c.last;
        line.bid = c.bid;
        line.ask = c.ask;
        line.close = c.close;
        EXPECT_EQ(line_price(line), c.price) << c.last << " " << c.bid << " " << c.ask;
    }
}

TEST(QuoteWait, QuotedByBidOrLastAndGreeksNeedADelta) {
    tws::Ticker line;
    EXPECT_FALSE(line_quoted(line));
    line.last = 2.0;
    EXPECT_TRUE(line_quoted(line));
    EXPECT_FALSE(line_has_greeks(line));
    tws::OptionComputation greeks;
    greeks.impliedVol = 0.2;
    // The line holds its own copy of the greeks from here on, so the delta is set through the line
    // below. An implied volatility alone does not count as greeks.
    line.modelGreeks = greeks;
    EXPECT_FALSE(line_has_greeks(line));
    line.modelGreeks->delta = -0.4;
    EXPECT_TRUE(line_has_greeks(line));
}

TEST(UtcStamp, MicrosecondsWhenThereAreAny) {
    EXPECT_EQ(utc_stamp(1797260400.0), "2026-12-14T15:00:00+00:00");
    EXPECT_EQ(utc_stamp(1797260400.25), "2026-12-14T15:00:00.250000+00:00");
    // Doubles of this size lie about 0.00000024 apart, so the fraction is really held as about
    // 0.00000095. Cutting it would give zero microseconds; it has to be rounded to the nearest
    // one.
    EXPECT_EQ(utc_stamp(1797260459.000001), "2026-12-14T15:00:59.000001+00:00");
}

TEST(ChainBound, DefaultsCutsAndRefusals) {
    // A JSON number may carry a fraction, which is cut toward zero: 45.9 gives 45 and -3.7 gives
    // -3. A text must be a whole number once its spaces are trimmed, so "4.5" is refused. 1e300 is
    // refused because it does not fit the integer type.
    const Json params = Json::parse(R"({"zero": 0, "null": null, "empty": "", "cut": 45.9,
        "negative": -3.7, "text": " 45 ", "fraction": "4.5", "word": "abc", "list": [1],
        "huge": 1e300})");
    EXPECT_EQ(chain_bound(params, "absent", 30), 30);
    EXPECT_EQ(chain_bound(params, "zero", 30), 30);
    EXPECT_EQ(chain_bound(params, "null", 30), 30);
    EXPECT_EQ(chain_bound(params, "empty", 30), 30);
    EXPECT_EQ(chain_bound(params, "cut", 30), 45);
    EXPECT_EQ(chain_bound(params, "negative", 30), -3);
    EXPECT_EQ(chain_bound(params, "text", 30), 45);
    for (const char* key : {"fraction", "word", "list", "huge"}) {
        EXPECT_THROW(chain_bound(params, key, 30), std::invalid_argument) << key;
    }
    // The loop above has already shown that this key throws; here the wording matters, with the
    // key first and the refused value in quotes.
    try {
        chain_bound(params, "word", 60);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "word: not a whole number: 'abc'");
    }
}

struct ChainCase {
    long long strikes, expiries;
    std::size_t lines;
    long long wantStrikes, wantExpiries;
};

// One strike on each side of the price costs four lines per expiry: two strikes, each with a call
// and a put. Strikes are settled first, as if for one expiry, and expiries share what is left.
// With 60 lines, 4 strikes use 16 per expiry, so 60 / 16 leaves 3 expiries; 20 strikes are cut to
// 60 / 4 = 15, which leaves room for 1.
TEST(ChainFit, AtMostTheLinesGivenStrikesBeforeExpiries) {
    const ChainCase cases[] = {
        {4, 1, 60, 4, 1},    // the usual chain: 16 lines
        {4, 3, 60, 4, 3},    // 48 lines
        {4, 5, 60, 4, 3},    // 80 would be too many: expiries give way
        {20, 2, 60, 15, 1},  // 15 strikes each side fill 60 lines alone
        {8, 2, 20, 5, 1},    // 20 lines free
        {0, 0, 60, 1, 1},    // at least one of each
        {4, 1, 3, 1, 1},     // the caller refuses fewer than 4 lines
    };
    for (const auto& c : cases) {
        const ChainShape shape = fit_chain(c.strikes, c.expiries, c.lines);
        EXPECT_EQ(shape.strikesEachSide, c.wantStrikes) << c.strikes << "/" << c.expiries;
        EXPECT_EQ(shape.expiries, c.wantExpiries) << c.strikes << "/" << c.expiries;
        // The smallest shape, one strike each side and one expiry, already needs 4 lines, so with
        // 3 the limit cannot hold.
        if (c.lines >= 4) {
            EXPECT_LE(static_cast<std::size_t>(4 * shape.strikesEachSide * shape.expiries),
                      c.lines);
        }
    }
}

}  // namespace
}  // namespace orvane
