// Which bars an upload carries and how its bodies read.

#include "bridge/feeds/bar_upload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bridge/core/json_text.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// 2026-12-14 15:00:00 UTC, a minute boundary.
constexpr std::int64_t NOW_S = 1797260400;
constexpr std::int64_t NOW_MS = NOW_S * 1000;

tws::BarData bar_at(std::int64_t startSeconds, double close = 100.0) {
    tws::BarData b;
    b.date = std::to_string(startSeconds);
    b.open = close - 1;
    b.high = close + 1;
    b.low = close - 2;
    b.close = close;
    b.volume = 10;
    return b;
}

// `count` one-minute bars, the newest starting at `newestStart` (seconds).
std::vector<tws::BarData> minute_bars(std::size_t count, std::int64_t newestStart) {
    std::vector<tws::BarData> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(bar_at(newestStart - static_cast<std::int64_t>(count - 1 - i) * 60));
    }
    return out;
}

struct OneBarCase {
    const char* name;
    std::int64_t startMs;  // whole seconds, as the gateway sends them
    std::int64_t nowMs;
    std::int64_t mark;
    bool sent;
};

// Failures name the case, not its bytes.
void PrintTo(const OneBarCase& c, std::ostream* os) {
    *os << c.name;
}

class OneBar : public ::testing::TestWithParam<OneBarCase> {};

TEST_P(OneBar, ClosedMinuteAndResendWindow) {
    const auto& c = GetParam();
    ASSERT_EQ(c.startMs % 1000, 0) << "bar times are whole seconds";
    BarUpload upload;
    const auto h = upload.add_symbol(1, "ESZ6", "ES");
    const std::vector<tws::BarData> bars = {bar_at(c.startMs / 1000)};
    const auto newest = upload.collect(h, bars, RECENT_BARS, c.mark, c.nowMs);
    EXPECT_EQ(upload.rows(), c.sent ? 1u : 0u);
    EXPECT_EQ(newest.has_value(), c.sent);
    if (c.sent) {
        EXPECT_EQ(*newest, c.startMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OneBar,
    ::testing::Values(
        // The minute closes 60000 ms after the bar's start, not a millisecond earlier.
        OneBarCase{"ClosedExactlyNow", NOW_MS - 60000, NOW_MS, 0, true},
        OneBarCase{"OneMillisecondShortOfClosing", NOW_MS - 60000, NOW_MS - 1, 0, false},
        OneBarCase{"OpenMinute", NOW_MS, NOW_MS + 30000, 0, false},
        OneBarCase{"StartsInTheFuture", NOW_MS + 60000, NOW_MS, 0, false},
        OneBarCase{"LongClosedWithoutMark", NOW_MS - 86400000, NOW_MS, 0, true},
        // Below the mark: sent again down to 120000 ms under it.
        OneBarCase{"AtTheWindowEdge", NOW_MS - 300000, NOW_MS, NOW_MS - 180000, true},
        OneBarCase{"OneMillisecondBelowTheWindow", NOW_MS - 300000, NOW_MS, NOW_MS - 179999, false},
        OneBarCase{"AtTheMarkSentAgain", NOW_MS - 180000, NOW_MS, NOW_MS - 180000, true},
        OneBarCase{"AboveTheMark", NOW_MS - 120000, NOW_MS, NOW_MS - 180000, true},
        OneBarCase{"AboveTheMarkButOpen", NOW_MS - 1000, NOW_MS, NOW_MS - 180000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A bar a later one follows is closed, whatever this machine's clock says: stepped back an
// hour, it still lets every bar but the open one go.
TEST(ClosedBars, AFollowedBarIsClosedWhateverTheWallClock) {
    const auto bars = minute_bars(10, NOW_S);
    BarUpload upload;
    const auto h = upload.add_symbol(1, "ESZ6", "ES");
    const auto newest = upload.collect(h, bars, RECENT_BARS, 0, NOW_MS - 3600000);
    EXPECT_EQ(upload.rows(), RECENT_BARS - 1);
    EXPECT_EQ(newest, NOW_MS - 60000);
}

// What lies from the mark on beyond the limit is counted as given up, per symbol.
TEST(OwedBars, BeyondTheLimitCountedPerSymbol) {
    BarUpload upload;
    const auto owing = upload.add_symbol(1, "ESZ6", "ES");
    const auto current = upload.add_symbol(2, "MESZ6", "MES");
    const auto bars = minute_bars(2880, NOW_S);
    upload.collect(owing, bars, RECENT_BARS, NOW_MS - 2000 * 60000, NOW_MS);
    upload.collect(current, bars, RECENT_BARS, NOW_MS - 60000, NOW_MS);
    EXPECT_EQ(upload.given_up(owing), 2000 - OWED_BARS_LIMIT + 1);
    EXPECT_EQ(upload.given_up(current), 0u);
}

// The marks an upload may move: per symbol, the newest row of the batches the service took.
TEST(OwedBars, NewestOfTheBatchesTaken) {
    BarUpload upload;
    const auto first = upload.add_symbol(1, "ESZ6", "ES");
    const auto second = upload.add_symbol(2, "SPY", "SPY");
    // 1439 closed rows, then 3000: the first batch ends within the second symbol's rows.
    upload.collect(first, minute_bars(1440, NOW_S), 1440, 0, NOW_MS);
    upload.collect(second, minute_bars(3001, NOW_S), 3001, 0, NOW_MS);
    ASSERT_EQ(upload.batches(), 3u);
    const auto none = upload.newest_in(0);
    EXPECT_FALSE(none[first] || none[second]);
    const auto one = upload.newest_in(1);
    EXPECT_EQ(one[first], NOW_MS - 60000);
    EXPECT_EQ(one[second],
              NOW_MS - static_cast<std::int64_t>(3001 - (BARS_PER_POST - 1439)) * 60000);
    const auto all = upload.newest_in(3);
    EXPECT_EQ(all[second], NOW_MS - 60000);
}

struct SelectionCase {
    const char* name;
    bool force;
    bool stock;
    std::size_t streamBars;  // the newest one is the open minute
    // High-water mark as a count of minutes before the open bar; 0: no mark.
    std::int64_t markMinutesBack;
    std::size_t rows;
    std::int64_t firstMinutesBack;  // start of the first row, minutes before the open bar
};

// Failures name the case, not its bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, LooksAtTheRightBarsInOrder) {
    const auto& c = GetParam();
    const auto bars = minute_bars(c.streamBars, NOW_S);
    const std::int64_t mark = c.markMinutesBack ? NOW_MS - c.markMinutesBack * 60000 : 0;
    BarUpload upload;
    const auto h = upload.add_symbol(1, "X", "X");
    const auto newest = upload.collect(h, bars, bars_looked_at(c.force, c.stock), mark, NOW_MS);

    const auto starts = upload.starts();
    ASSERT_EQ(starts.size(), c.rows);
    if (c.rows == 0) {
        EXPECT_FALSE(newest);
        return;
    }
    EXPECT_EQ(starts.front(), NOW_MS - c.firstMinutesBack * 60000);
    // Consecutive closed minutes up to the last closed one, each once.
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 60000);
    EXPECT_EQ(starts.back(), NOW_MS - 60000);
    EXPECT_EQ(newest, starts.back());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Selection,
    ::testing::Values(
        // Steady state without a mark: the closed bars among the last five.
        SelectionCase{"LastFiveWithoutMark", false, false, 50, 0, 4, 4},
        SelectionCase{"ShortStream", false, false, 3, 0, 2, 2},
        SelectionCase{"OnlyTheOpenBar", false, false, 1, 0, 0, 0},
        // A mark at the newest closed bar: that bar and the one or two under it again.
        SelectionCase{"SteadyStateResends", false, false, 50, 1, 3, 3},
        // Backfill: the last 400 of a futures stream, 6000 of a stock stream.
        SelectionCase{"ForcedFuture", true, false, 2880, 0, 399, 399},
        SelectionCase{"ForcedStock", true, true, 7200, 0, 5999, 5999},
        SelectionCase{"ForcedShortStream", true, true, 30, 0, 29, 29},
        // The gateway was away for 20 minutes: every bar from the mark on goes out, not just
        // the last five; the mark bar goes again (it may have left with the partial values of
        // a stream stopped mid-minute); bars under it behind the last five are not looked at.
        SelectionCase{"AwayBeyondTheLastFive", false, false, 2880, 20, 20, 20},
        // A stream stopped mid-minute eight minutes ago and refilled since.
        SelectionCase{"RefilledAfterEightMinutes", false, false, 2880, 8, 8, 8},
        SelectionCase{"AwayLongerThanTheStream", false, false, 100, 500, 99, 99},
        // The service refused posts for a day and a half: a day of minutes still goes.
        SelectionCase{"OwedLongerThanTheLimit", false, false, 2880, 2000, OWED_BARS_LIMIT - 1,
                      OWED_BARS_LIMIT - 1},
        SelectionCase{"OwedWithinTheLimit", false, true, 7200, 1000, 1000, 1000},
        // A symbol that never had a row gets no backfill outside the forced upload.
        SelectionCase{"NewSymbolNoBackfill", false, true, 7200, 0, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BarStart, EpochSecondsAndDateTimeTextReadTheSame) {
    tws::BarData b;
    b.date = "1797260400";
    EXPECT_EQ(bar_start_ms(b), NOW_MS);
    b.date = "20261214 15:00:00 UTC";
    EXPECT_EQ(bar_start_ms(b), NOW_MS);
    b.date = "not a time";
    EXPECT_FALSE(bar_start_ms(b));

    // A bar whose time cannot be read is passed over; the rest go out.
    BarUpload upload;
    const auto h = upload.add_symbol(1, "X", "X");
    std::vector<tws::BarData> bars = minute_bars(4, NOW_S - 60);
    bars[1].date = "garbage";
    upload.collect(h, bars, RECENT_BARS, 0, NOW_MS);
    EXPECT_EQ(upload.rows(), 3u);
}

// The rows as plain JSON values, written the one ordinary way.
Json plain_row(const Json& conId, const std::string& symbol, const Json& product,
               const tws::BarData& b) {
    Json row;
    row["conId"] = conId;
    row["symbol"] = symbol;
    row["product"] = product;
    row["t"] = *bar_start_ms(b);
    row["o"] = b.open;
    row["h"] = b.high;
    row["l"] = b.low;
    row["c"] = b.close;
    row["v"] = std::isnan(b.volume) ? 0.0 : b.volume;
    return row;
}

TEST(BarBody, ReadsExactlyAsTheJsonTextWriter) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Values {
        double o, h, l, c, v;
    };
    const std::vector<Values> values = {
        {6901.25, 6902.0, 6900.5, 6901.75, 1234},
        {578.37, 578.4, 578.1, 578.2, nan},  // no volume: sent as 0
        {100.0, 1e22, 1e-07, 0.1, 0},
        {-3.5, 123456789012.125, 0.0001, 1e16, 2.5},
        {nan, std::numeric_limits<double>::infinity(), 5e-324, 1.7976931348623157e308, 0.3},
    };
    std::vector<tws::BarData> bars;
    for (std::size_t i = 0; i < values.size(); ++i) {
        tws::BarData b = bar_at(NOW_S - 600 + static_cast<std::int64_t>(i) * 60);
        b.open = values[i].o;
        b.high = values[i].h;
        b.low = values[i].l;
        b.close = values[i].c;
        b.volume = values[i].v;
        bars.push_back(b);
    }

    BarUpload upload;
    const auto future = upload.add_symbol(495512569, "MESZ6", "MES");
    const auto odd = upload.add_symbol(Json(), "Sym\"bol \xc3\xa9\xf0\x9f\x93\x88", 7);
    upload.collect(future, bars, bars.size(), 0, NOW_MS);
    upload.collect(odd, bars, 2, 0, NOW_MS);

    Json expected = Json::array();
    for (const auto& b : bars) expected.push_back(plain_row(495512569, "MESZ6", "MES", b));
    for (std::size_t i = bars.size() - 2; i < bars.size(); ++i) {
        expected.push_back(plain_row(Json(), "Sym\"bol \xc3\xa9\xf0\x9f\x93\x88", 7, bars[i]));
    }
    ASSERT_EQ(upload.batches(), 1u);
    EXPECT_EQ(upload.batch(0), to_json_text(Json{{"bars", expected}}));
}

// Every kind of value a bar may hold, written the fast way for tick-sized prices and the
// general way for the rest, reads exactly as the one JSON text writer writes it.
TEST(BarBody, ValuesOfEveryKindReadExactlyAsTheJsonTextWriter) {
    std::mt19937_64 random(20261214);
    std::vector<double> values = {1e-4,
                                  std::nextafter(1e-4, 0.0),
                                  std::nextafter(1e-4, 1.0),
                                  1e11,
                                  std::nextafter(1e11, 0.0),
                                  0.1 + 0.2,
                                  99.99999999999999,
                                  0.5,
                                  -0.0,
                                  0.0,
                                  -6901.25,
                                  1.0 / 3.0,
                                  123456.7891,
                                  9999.99995};
    const double ticks[] = {0.25, 0.01, 1.0 / 64, 1.0 / 32, 0.1, 0.005, 0.0001, 1.0, 0.05};
    std::uniform_int_distribution<std::int64_t> steps(-20000000, 20000000);
    std::uniform_real_distribution<double> exponent(-7.0, 13.0);
    for (int i = 0; i < 900; ++i) {
        for (double tick : ticks) values.push_back(static_cast<double>(steps(random)) * tick);
        values.push_back(std::pow(10.0, exponent(random)));
        values.push_back(-std::pow(10.0, exponent(random)));
    }

    std::vector<tws::BarData> bars;
    for (std::size_t i = 0; i + 5 <= values.size(); i += 5) {
        tws::BarData b = bar_at(NOW_S - 200000 + static_cast<std::int64_t>(bars.size()) * 60);
        b.open = values[i];
        b.high = values[i + 1];
        b.low = values[i + 2];
        b.close = values[i + 3];
        b.volume = values[i + 4];
        bars.push_back(b);
    }
    ASSERT_LE(bars.size(), BARS_PER_POST);
    BarUpload upload;
    const auto h = upload.add_symbol(1, "ZNH7", "ZN");
    upload.collect(h, bars, bars.size(), 0, NOW_MS);
    ASSERT_EQ(upload.rows(), bars.size());

    Json expected = Json::array();
    for (const auto& b : bars) expected.push_back(plain_row(1, "ZNH7", "ZN", b));
    const std::string want = to_json_text(Json{{"bars", expected}});
    const std::string got = upload.batch(0);
    if (got != want) {
        // Point at the first differing row rather than two megabytes of text.
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        const std::size_t from = want.rfind('{', at);
        FAIL() << "first difference in row: " << want.substr(from, want.find('}', at) - from + 1)
               << "\nwritten as: " << got.substr(from, got.find('}', at) - from + 1);
    }
}

struct BatchCase {
    const char* name;
    std::size_t rows;
    std::vector<std::size_t> sizes;
};

// Failures name the case, not its bytes.
void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Batches : public ::testing::TestWithParam<BatchCase> {};

TEST_P(Batches, OfTwoThousandInTheOrderCollected) {
    const auto& c = GetParam();
    BarUpload upload;
    // Rows of two symbols, so a batch boundary can fall inside either.
    const auto a = upload.add_symbol(1, "A", "A");
    const auto b = upload.add_symbol(2, "B", "B");
    const std::size_t half = c.rows / 2;
    upload.collect(a, minute_bars(half + 1, NOW_S), half + 1, 0, NOW_MS);
    upload.collect(b, minute_bars(c.rows - half + 1, NOW_S), c.rows - half + 1, 0, NOW_MS);
    ASSERT_EQ(upload.rows(), c.rows);

    std::vector<std::size_t> sizes;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < upload.batches(); ++i) {
        const Json body = Json::parse(upload.batch(i));
        ASSERT_EQ(body.size(), 1u);
        sizes.push_back(body["bars"].size());
        for (const auto& row : body["bars"]) {
            order.push_back(row["symbol"].get<std::string>() +
                            std::to_string(row["t"].get<long long>()));
        }
    }
    EXPECT_EQ(sizes, c.sizes);

    std::vector<std::string> collected;
    const auto starts = upload.starts();
    for (std::size_t i = 0; i < starts.size(); ++i) {
        collected.push_back((i < half ? "A" : "B") + std::to_string(starts[i]));
    }
    EXPECT_EQ(order, collected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Batches,
    ::testing::Values(BatchCase{"NothingCollectedNothingToPost", 0, {}}, BatchCase{"One", 1, {1}},
                      BatchCase{"ExactlyOneBatch", 2000, {2000}},
                      BatchCase{"OneOver", 2001, {2000, 1}},
                      BatchCase{"FirstUploadOfTwoFuturesAndAStock", 6797, {2000, 2000, 2000, 797}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
