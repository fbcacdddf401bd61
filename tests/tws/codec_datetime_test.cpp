/*
 * Checks the conversion between date-time text and UTC instants, in both directions and across
 * daylight saving changes. Expected instants are built directly in UTC, so they do not depend on
 * the zone code under test, while zones are looked up by name through one helper that reports a
 * failed lookup. Parsing is driven by a table of named cases; formatting, zone offsets and bar
 * times have their own tests, and two loops walk through many instants to check that conversions
 * agree with each other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/case_names.h"
#include "tws/codec/datetime.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace std::chrono;

// Instants written in UTC, for readable expectations.
SysSeconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

// Uses EXPECT because ASSERT macros need a function returning void. An unknown name is recorded as
// a failure, and UTC stands in so that the caller can carry on without touching an empty optional.
TimeZone zone(const char* name) {
    auto z = TimeZone::find(name);
    EXPECT_TRUE(z.has_value()) << name;
    return z.value_or(TimeZone::utc());
}

struct ParseCase {
    const char* name;
    std::string text;
    // Applies when the text names no zone. Cases whose text does settle the zone give a different
    // default here, so a parser that preferred the default would get the wrong instant.
    const char* defaultZone;
    SysSeconds expected;
};

class ParseDateTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDateTimeTest, Instant) {
    const auto& c = GetParam();
    const auto t = parse_datetime(c.text, zone(c.defaultZone));
    // Stops the case here on a refusal, because the next line dereferences the optional.
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(*t, c.expected) << c.text;
}

// New York is 5 hours behind UTC in winter and 4 in summer, so 09:30:01 is 14:30:01 UTC in January
// and 13:30:01 in July. A bare date means local midnight: 04:00 UTC in July. On 10 March 02:30
// does not exist; read with the winter offset it gives 07:30 UTC. On 3 November 01:30 happens
// twice, at 05:30 and 06:30 UTC, and the first is taken.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDateTimeTest,
    ::testing::Values(
        ParseCase{"eastern_winter", "20240105 09:30:01 US/Eastern", "UTC",
                  utc(2024, 1, 5, 14, 30, 1)},
        ParseCase{"eastern_summer", "20240705 09:30:01 US/Eastern", "UTC",
                  utc(2024, 7, 5, 13, 30, 1)},
        ParseCase{"iana_new_york", "20240705 09:30:01 America/New_York", "UTC",
                  utc(2024, 7, 5, 13, 30, 1)},
        ParseCase{"central", "20240105 08:30:00 US/Central", "UTC", utc(2024, 1, 5, 14, 30, 0)},
        ParseCase{"chicago_summer", "20240705 08:30:00 America/Chicago", "UTC",
                  utc(2024, 7, 5, 13, 30, 0)},
        ParseCase{"pacific", "20240105 06:30:00 US/Pacific", "UTC", utc(2024, 1, 5, 14, 30, 0)},
        ParseCase{"explicit_utc", "20240705 13:30:01 UTC", "US/Eastern",
                  utc(2024, 7, 5, 13, 30, 1)},
        ParseCase{"abbreviation", "20240105 09:30:00 EST", "UTC", utc(2024, 1, 5, 14, 30, 0)},
        ParseCase{"london_summer", "20240705 14:30:00 Europe/London", "UTC",
                  utc(2024, 7, 5, 13, 30, 0)},
        ParseCase{"dash_form_is_utc", "20240705-13:30:01", "US/Eastern",
                  utc(2024, 7, 5, 13, 30, 1)},
        ParseCase{"no_zone_uses_default", "20240705 09:30:01", "US/Eastern",
                  utc(2024, 7, 5, 13, 30, 1)},
        ParseCase{"two_spaces", "20240705  09:30:01", "US/Eastern", utc(2024, 7, 5, 13, 30, 1)},
        ParseCase{"date_only", "20240705", "US/Eastern", utc(2024, 7, 5, 4, 0, 0)},
        // the hours around the US changes (2024: 10 March, 3 November)
        ParseCase{"before_spring_change", "20240310 01:59:59 US/Eastern", "UTC",
                  utc(2024, 3, 10, 6, 59, 59)},
        ParseCase{"after_spring_change", "20240310 03:00:00 US/Eastern", "UTC",
                  utc(2024, 3, 10, 7, 0, 0)},
        ParseCase{"skipped_hour_reads_as_standard", "20240310 02:30:00 US/Eastern", "UTC",
                  utc(2024, 3, 10, 7, 30, 0)},
        ParseCase{"repeated_hour_first_occurrence", "20241103 01:30:00 US/Eastern", "UTC",
                  utc(2024, 11, 3, 5, 30, 0)},
        ParseCase{"after_fall_change", "20241103 02:00:00 US/Eastern", "UTC",
                  utc(2024, 11, 3, 7, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseDateTimeTest, Refusals) {
    // Covers impossible values (month 13, 30 February, hour 25), an unknown zone, and shapes close
    // to accepted ones: a seven-digit date, a T separator, the dash form without seconds and a
    // date with dashes inside.
    for (const std::string bad : {"", "2024010", "20241305 09:30:00", "20240230",
                                  "20240105 25:00:00", "20240105 09:30:00 Mars/Olympus",
                                  "20240105T09:30:00", "20240105-09:30", "2024-01-05 09:30:00"}) {
        EXPECT_FALSE(parse_datetime(bad).has_value()) << bad;
    }
}

TEST(TimeZoneTest, OffsetsAndAbbreviations) {
    const TimeZone ny = zone("America/New_York");
    EXPECT_EQ(ny.offset(utc(2024, 1, 5, 12, 0, 0)), -5h);
    EXPECT_EQ(ny.offset(utc(2024, 7, 5, 12, 0, 0)), -4h);
    EXPECT_EQ(ny.abbreviation(utc(2024, 1, 5, 12, 0, 0)), "EST");
    EXPECT_EQ(ny.abbreviation(utc(2024, 7, 5, 12, 0, 0)), "EDT");
    // Daylight time starts at 07:00 UTC on 10 March 2024 and ends at 06:00 UTC on 3 November.
    EXPECT_FALSE(ny.is_dst(utc(2024, 3, 10, 6, 59, 59)));
    EXPECT_TRUE(ny.is_dst(utc(2024, 3, 10, 7, 0, 0)));
    EXPECT_TRUE(ny.is_dst(utc(2024, 11, 3, 5, 59, 59)));
    EXPECT_FALSE(ny.is_dst(utc(2024, 11, 3, 6, 0, 0)));
    const TimeZone berlin = zone("Europe/Berlin");
    // Berlin changes at 01:00 UTC on 31 March 2024, three weeks after New York, so one shared
    // change date for all zones would fail here.
    EXPECT_FALSE(berlin.is_dst(utc(2024, 3, 31, 0, 59, 59)));
    EXPECT_TRUE(berlin.is_dst(utc(2024, 3, 31, 1, 0, 0)));
    // Arizona keeps standard time all year, hence -7h even in July.
    EXPECT_EQ(zone("US/Arizona").offset(utc(2024, 7, 5, 12, 0, 0)), -7h);
    EXPECT_FALSE(TimeZone::find("Nowhere/Special").has_value());
}

// UTC -> local -> UTC -> local gives the same local time for every hour of a year (the
// repeated hour maps back to its first occurrence, which shows the same local time).
TEST(TimeZoneTest, LocalRoundTripThroughTheYear) {
    for (const char* name : {"US/Eastern", "US/Central", "Europe/London"}) {
        const TimeZone z = zone(name);
        // Starting at half past puts the hourly steps inside the skipped and repeated hours
        // instead of on their edges.
        for (auto t = utc(2024, 1, 1, 0, 30, 0); t < utc(2025, 1, 1, 0, 0, 0); t += 1h) {
            EXPECT_EQ(z.to_local(z.to_sys(z.to_local(t))), z.to_local(t)) << name;
        }
    }
}

TEST(FormatDateTimeTest, Forms) {
    const auto t = utc(2024, 7, 5, 13, 30, 1);
    // The zone is written under the name it was looked up by, here US/Eastern, whereas
    // format_connection_time writes the abbreviation in force at that instant, EDT or EST.
    EXPECT_EQ(format_datetime(t, zone("US/Eastern")), "20240705 09:30:01 US/Eastern");
    EXPECT_EQ(format_datetime(t, TimeZone::utc()), "20240705 13:30:01 UTC");
    EXPECT_EQ(format_datetime_utc(t), "20240705-13:30:01");
    EXPECT_EQ(format_connection_time(t, zone("America/New_York")), "20240705 09:30:01 EDT");
    EXPECT_EQ(format_connection_time(utc(2024, 1, 5, 14, 0, 0), zone("America/New_York")),
              "20240105 09:00:00 EST");
    EXPECT_EQ(format_epoch_seconds(t), "1720186201");
    EXPECT_EQ(format_date(year{2024} / 7 / 5), "20240705");
}

TEST(FormatDateTimeTest, FormatThenParseIsIdentity) {
    const TimeZone ny = zone("US/Eastern");
    // The range spans the change of 10 March. In spring no local time occurs twice, so each text
    // stands for one instant; in the repeated hour of November the second pass would parse back an
    // hour early. The 17 minute step and the 17 second start vary the minutes and keep the seconds
    // nonzero.
    for (auto t = utc(2024, 3, 9, 0, 0, 17); t < utc(2024, 3, 12, 0, 0, 0); t += 17min) {
        EXPECT_EQ(parse_datetime(format_datetime(t, ny)), t);
        // The dash form is UTC, so passing the New York default must not shift the result.
        EXPECT_EQ(parse_datetime(format_datetime_utc(t), ny), t);
    }
}

TEST(BarTimeTest, Forms) {
    const TimeZone ny = zone("US/Eastern");
    // Digits alone can be epoch seconds or a date. This ten-digit value is 2024-01-05 14:30:00
    // UTC; the eight digits on the next line are a date and give local midnight, 05:00 UTC, where
    // as seconds they would fall in 1970.
    EXPECT_EQ(parse_bar_time("1704465000"), SysSeconds{seconds{1704465000}});
    EXPECT_EQ(parse_bar_time("20240105", ny), utc(2024, 1, 5, 5, 0, 0));
    EXPECT_EQ(parse_bar_time("20240105 09:30:00", ny), utc(2024, 1, 5, 14, 30, 0));
    EXPECT_EQ(parse_bar_time("20240105  09:30:00", ny), utc(2024, 1, 5, 14, 30, 0));
    EXPECT_FALSE(parse_bar_time("").has_value());
    EXPECT_FALSE(parse_bar_time("17044x5000").has_value());
    EXPECT_EQ(parse_epoch_seconds("-5"), SysSeconds{seconds{-5}});
    // Twenty digits exceed a 64-bit integer, and the result is a refusal rather than a wrapped or
    // clamped time.
    EXPECT_FALSE(parse_epoch_seconds("99999999999999999999").has_value());
    // 2024 is a leap year and 2023 is not, so only the first 29 February exists.
    EXPECT_EQ(parse_date("20240229"), year{2024} / 2 / 29);
    EXPECT_FALSE(parse_date("20230229").has_value());
}

}  // namespace
}  // namespace tws
