#pragma once
// Calendar arithmetic for the simulated exchanges: civil dates, the US exchange holidays that
// move expirations, and the US/Eastern wall clock the gateway reports times in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paper {

// A calendar date. Days count from 1970-01-01 (day 0), so differences are plain subtraction.
struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

std::int64_t days_from_civil(Date d);
Date civil_from_days(std::int64_t days);
Date add_days(Date d, int n);
int days_between(Date from, Date to);

// 0 = Sunday ... 6 = Saturday.
int weekday(Date d);
int days_in_month(int year, int month);
bool valid_date(int year, int month, int day);

// The n-th given weekday of a month (n from 1).
Date nth_weekday(int year, int month, int weekday_index, int n);
Date last_weekday_of_month(int year, int month, int weekday_index);
Date third_friday(int year, int month);

// Full-day closures of the US equity and CME equity-index markets (New Year, MLK, Presidents,
// Good Friday, Memorial, Juneteenth, Independence, Labor, Thanksgiving, Christmas) with the
// usual Saturday/Sunday shifts.
bool is_us_holiday(Date d);
bool is_business_day(Date d);
// The business day on or before d.
Date business_day_on_or_before(Date d);
// The last business day of a month, and stepping n business days back from a date.
Date last_business_day(int year, int month);
Date business_days_before(Date d, int n);

// "20261218" form, and back. Parsing rejects anything but eight digits naming a real date.
std::string yyyymmdd(Date d);
std::optional<Date> parse_yyyymmdd(std::string_view text);

// US/Eastern: UTC-5, or UTC-4 from the second Sunday of March 02:00 local to the first Sunday
// of November 02:00 local.
using SysSeconds = std::chrono::sys_seconds;
int eastern_offset_seconds(SysSeconds utc);

struct LocalTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalTime to_eastern(SysSeconds utc);
LocalTime to_utc_fields(SysSeconds utc);
SysSeconds from_eastern(const LocalTime& local);

// The US/Eastern calendar date of an instant: the trading day the exchanges list against.
Date eastern_date(SysSeconds utc);

}  // namespace paper
