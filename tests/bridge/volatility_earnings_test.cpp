// IV rank and percentile over a year of readings, and the next earnings date wherever a
// calendar report puts it (including the paper gateway's three layouts).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "bridge/options/earnings.h"
#include "bridge/options/iv_stats.h"
#include "paper/fundamentals.h"
#include "paper/gateway_build.h"
#include "tests/case_names.h"

namespace orvane {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// Both calendar readers are measured against this fixed day, so the results do not depend on when
// the tests run. It is the first day that still counts: 2026-12-14 is accepted as a next date,
// while 2026-12-01 is passed over.
constexpr Date EARNINGS_TODAY{year{2026}, month{12}, day{14}};

std::vector<double> repeated(std::size_t n, double value) {
    return std::vector<double>(n, value);
}

// Takes the base list by value, so the caller's list stays as it was and can be extended again.
// The additions go at the end, which matters because the last reading is taken as the newest:
// RankHalfDown ends in 0.45 and expects 0.45 as its current value.
std::vector<double> with(std::vector<double> values, const std::vector<double>& more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

// Pins the minimum of 20 usable readings from both sides, counting only those that pass the filter
// and not the length of the list.
TEST(IvStats, TooFewUsableReadingsGiveNothing) {
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // 19 usable among zeros, negatives and gaps.
    const auto readings = with(repeated(19, 0.3), {0.0, -0.2, NaN, 0.0});
    // The list has 23 entries, but zeros, the negative and NaN fall away and leave 19, one short.
    // Adding 0.31 makes 20 and gives a result, although the four unusable entries are still among
    // them.
    EXPECT_EQ(usable_iv_readings(readings).size(), 19u);
    EXPECT_FALSE(_iv_stats(readings).has_value());
    EXPECT_TRUE(_iv_stats(with(readings, {0.31})).has_value());
}

// The expected stats are listed as newest reading, lowest, highest, rank in percent, percentile in
// percent and number of readings, as the worked cases below show.
struct StatsCase {
    const char* name;
    std::vector<double> readings;
    IvStats stats;
};

class IvStatsOf : public ::testing::TestWithParam<StatsCase> {};

TEST_P(IvStatsOf, RankAndPercentileRoundedHalfToEven) {
    const auto stats = _iv_stats(GetParam().readings);
    ASSERT_TRUE(stats.has_value());
    // Compares all the stats at once and without tolerance, so the expected values must be the
    // rounded ones.
    EXPECT_EQ(*stats, GetParam().stats);
}

// AllEqual has no range to divide by (high equals low) and expects rank 50; its percentile is 0
// because equal readings do not count as below. The halves go to the even neighbour: 62.5 gives 62
// and 67.5 gives 68. In FourDecimals the newest reading is the highest, so its rank is 100, and 19
// of 20 lie below it, which is 95 %.
INSTANTIATE_TEST_SUITE_P(
    Cases, IvStatsOf,
    ::testing::Values(
        StatsCase{"AllEqual", repeated(20, 0.25), {0.25, 0.25, 0.25, 50, 0, 20}},
        // (0.45 - 0.2) / (0.6 - 0.2) = 62.5 %; 18 of 20 readings lie below 0.45.
        StatsCase{
            "RankHalfDown",
            with(with(repeated(1, 0.2), {0.6}), {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3,
                                                 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.45}),
            {0.45, 0.2, 0.6, 62, 90, 20}},
        // (0.37 - 0.1) / (0.5 - 0.1) = 67.5 %.
        StatsCase{"RankHalfUp", with(repeated(18, 0.5), {0.1, 0.37}), {0.37, 0.1, 0.5, 68, 5, 20}},
        // 25 of 40 readings below the newest: 62.5 %.
        StatsCase{"PercentileHalfDown",
                  with(with(repeated(25, 0.2), repeated(14, 0.4)), {0.3}),
                  {0.3, 0.2, 0.4, 50, 62, 40}},
        StatsCase{"FourDecimals",
                  with(repeated(19, 0.123456), {0.876549}),
                  {0.8765, 0.1235, 0.8765, 100, 95, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// Serves both the XML and the JSON suites. An empty optional means the calendar yields no date
// ahead; otherwise the date is expected as YYYY-MM-DD, however the calendar writes it.
struct EarningsCase {
    const char* name;
    const char* calendar;
    std::optional<std::string> next;
};

class NextEarnings : public ::testing::TestWithParam<EarningsCase> {};

TEST_P(NextEarnings, EarliestDateTodayOrLaterWhereEarningsAreNamed) {
    EXPECT_EQ(_next_earnings(GetParam().calendar, EARNINGS_TODAY), GetParam().next);
}

// An element counts when its name or an attribute value names earnings, in either case of letters.
// This does not pass down to children: the Dividend inside EarningsCalendar is skipped although
// its date is earlier. Text that does not parse as XML loses this distinction, so the earliest
// date ahead wins whatever it belongs to: BrokenXml gives the dividend's 2027-01-03, not the
// earnings date 2027-01-20.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextEarnings,
    ::testing::Values(
        EarningsCase{"Empty", "", std::nullopt},
        EarningsCase{
            "LaterElementHoldsTheEarlierDate",
            R"(<Cal><Earnings date="2027-03-01"/><EarningsDate>20270210</EarningsDate></Cal>)",
            "2027-02-10"},
        EarningsCase{"PastDatesIgnoredTodayCounts",
                     R"(<Cal><Earnings>2026-12-01</Earnings><Earnings>2026-12-14</Earnings></Cal>)",
                     "2026-12-14"},
        EarningsCase{
            "ThirtiethOfFebruaryPassedOver",
            R"(<Cal><EarningsDate>20270230</EarningsDate><EarningsDate>20270305</EarningsDate></Cal>)",
            "2027-03-05"},
        EarningsCase{
            "AttributeValueNamesEarnings",
            R"(<Cal><Event type="Earnings" date="2027-01-28"/><Event type="Dividend" date="2027-01-02"/></Cal>)",
            "2027-01-28"},
        EarningsCase{
            "NestedElementWithoutEarningsNotRead",
            R"(<EarningsCalendar><Dividend date="2027-01-02"/><Event kind="earnings">2027-02-01</Event></EarningsCalendar>)",
            "2027-02-01"},
        EarningsCase{"TextAfterAChildIsNotOwnText",
                     R"(<Cal><Earnings><Note/>2027-01-02</Earnings></Cal>)", std::nullopt},
        EarningsCase{"NoEarningsEntry", R"(<Cal><ExDate>2027-01-02</ExDate></Cal>)", std::nullopt},
        EarningsCase{"NotXmlReadsTheWholeText",
                     "next earnings 2027-01-20, ex-dividend 20270105, last 2026-11-02",
                     "2027-01-05"},
        EarningsCase{"BrokenXmlReadsTheWholeText",
                     "<Cal><Dividend>2027-01-03</Dividend><Earnings>2027-01-20</Cal>",
                     "2027-01-03"}),
    [](const auto& info) { return std::string(info.param.name); });

class NextWshEarnings : public ::testing::TestWithParam<EarningsCase> {};

TEST_P(NextWshEarnings, EarliestDateAheadOfAnEarningsEvent) {
    EXPECT_EQ(_next_wsh_earnings(GetParam().calendar, EARNINGS_TODAY), GetParam().next);
}

// Unlike the XML reader, this one does not fall back to scanning text: NotJson holds a date ahead
// and still gives nothing. In ReportedQuarterFirst 20260914 is past, so the earlier of the two
// remaining dates wins. KeyNamesEarnings shows that a key naming earnings is enough, without an
// event type and with the list nested in an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextWshEarnings,
    ::testing::Values(
        EarningsCase{"NotJson", "<Cal><Earnings>2027-01-20</Earnings></Cal>", std::nullopt},
        EarningsCase{"NoEvents", "[]", std::nullopt},
        EarningsCase{"ReportedQuarterFirst",
                     R"([{"event_type":"wshe_ed","data":{"earnings_date":"20260914"}},
                {"event_type":"wshe_ed","data":{"earnings_date":"20270128"}},
                {"event_type":"wshe_ed","data":{"earnings_date":"20270429"}}])",
                     "2027-01-28"},
        EarningsCase{"OtherEventTypesNotRead",
                     R"([{"event_type":"wshe_dividend","data":{"ex_date":"20261220"}},
                {"event_type":"wshe_ed","data":{"earnings_date":"2027-02-03"}}])",
                     "2027-02-03"},
        EarningsCase{"KeyNamesEarnings", R"({"events":[{"next_earnings":"20270105"}]})",
                     "2027-01-05"},
        EarningsCase{"OnlyPastDates",
                     R"([{"event_type":"wshe_ed","data":{"earnings_date":"20261101"}}])",
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test may share the name of the parameterised suite, because the instantiated cases run
// under the prefix Cases/. It ties the reader to what the paper gateway really writes, so a change
// of format on either side shows up here.
TEST(NextWshEarnings, ReadsThePaperGatewaysCalendar) {
    paper::Instrument s;
    s.details.contract.conId = 265598;
    paper::CalendarSetup setup;
    setup.earnings = paper::Date{2027, 1, 28};
    const std::string events =
        paper::wsh_earnings_json(s, paper::Date{2026, 12, 14}, setup, std::nullopt, std::nullopt);
    EXPECT_EQ(_next_wsh_earnings(events, EARNINGS_TODAY), std::optional<std::string>("2027-01-28"));
}

paper::Instrument stock(const char* stockType) {
    paper::Instrument s;
    s.details.contract.symbol = "AAPL";
    s.details.contract.secType = "STK";
    s.details.longName = "APPLE INC";
    s.details.stockType = stockType;
    return s;
}

TEST(NextEarnings, ReadsEveryLayoutOfThePaperGateway) {
    const paper::Date today{2026, 12, 14};
    // Both layouts carry the same date and must read alike; the layout is appended to the failure
    // message to tell which one broke.
    for (const char* layout : {"events", "compact"}) {
        paper::CalendarSetup setup;
        setup.layout = layout;
        setup.earnings = paper::Date{2027, 1, 28};
        const auto text = paper::calendar_report(stock("COMMON"), today, setup);
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(_next_earnings(*text, EARNINGS_TODAY), "2027-01-28") << layout;
    }
    // The date is set here too, so only the layout can keep it out of the report. The report
    // itself must still exist, which makes the empty answer the reader's own and not the result of
    // a missing text.
    paper::CalendarSetup none;
    none.layout = "none";
    none.earnings = paper::Date{2027, 1, 28};
    const auto text = paper::calendar_report(stock("COMMON"), today, none);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(_next_earnings(*text, EARNINGS_TODAY), std::nullopt);
}

}  // namespace
}  // namespace orvane
