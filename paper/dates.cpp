/*
 * Does the calendar arithmetic on day numbers: a date becomes a count of days from 1970-01-01, is
 * shifted or compared, and is turned back. Weekdays, holidays and business days are built on that
 * pair of conversions. The Eastern clock adds seconds, using the same weekday rules to find the
 * two daylight-saving changes of a year. Nothing is cached or shared, so each result depends on
 * the arguments alone.
 */
#include "paper/dates.h"

#include <cstdio>

namespace paper {

// Howard Hinnant's civil calendar algorithms.
std::int64_t days_from_civil(Date d) {
    std::int64_t y = d.year;
    const int m = d.month;
    // Years are counted from March, so that a leap day comes last and the month lengths follow one
    // formula. January and February belong to the year before: 1970-01-01 gives y 1969, era 4, yoe
    // 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d.day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reverses days_from_civil step by step. Day 0 becomes 719468, which gives era 4, doe 135080, yoe
// 369 and doy 306; then mp is 10, so the month is 1, the day is 1 and the year moves on from 1969
// to 1970.
Date civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned dd = doy - (153 * mp + 2) / 5 + 1;
    const unsigned mm = mp < 10 ? mp + 3 : mp - 9;
    return Date{static_cast<int>(y + (mm <= 2)), static_cast<int>(mm), static_cast<int>(dd)};
}

Date add_days(Date d, int n) {
    return civil_from_days(days_from_civil(d) + n);
}

int days_between(Date from, Date to) {
    return static_cast<int>(days_from_civil(to) - days_from_civil(from));
}

int weekday(Date d) {
    const std::int64_t z = days_from_civil(d);
    // Day 0 was a Thursday, hence the 4. The second branch is needed because % keeps the sign of a
    // negative number: day -5 gives 0 + 6, a Saturday.
    return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

bool valid_date(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Finds the first such weekday and adds whole weeks. For the third Friday of December 2026 the 1st
// is a Tuesday, so shift is 3 and the day is 1 + 3 + 14 = 18. The day is not checked against the
// month's length, so n must name a weekday that exists.
Date nth_weekday(int year, int month, int weekday_index, int n) {
    Date first{year, month, 1};
    const int shift = (weekday_index - weekday(first) + 7) % 7;
    return Date{year, month, 1 + shift + 7 * (n - 1)};
}

Date last_weekday_of_month(int year, int month, int weekday_index) {
    Date last{year, month, days_in_month(year, month)};
    // May 2026 ends on a Sunday, so for Monday back is 6 and the result is the 25th.
    const int back = (weekday(last) - weekday_index + 7) % 7;
    return Date{year, month, last.day - back};
}

Date third_friday(int year, int month) {
    return nth_weekday(year, month, 5, 3);
}

namespace {

Date easter_sunday(int y) {
    // Anonymous Gregorian algorithm.
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    // For 2026 h is 12, l is 2 and m is 0, so the sum is 128: month 4, day 4 + 1 = 5.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return Date{y, month, day};
}

// A fixed-date holiday falling on a weekend is observed on the nearest weekday.
Date observed(Date d) {
    const int wd = weekday(d);
    // 4 July 2026 is a Saturday, so the closure falls on Friday the 3rd.
    if (wd == 6) return add_days(d, -1);
    if (wd == 0) return add_days(d, 1);
    return d;
}

}  // namespace

bool is_us_holiday(Date d) {
    const int y = d.year;
    // New Year's Day on a Saturday is not moved back into December by the exchanges.
    if (d.month == 1 && d.day == 1 && weekday(d) != 0 && weekday(d) != 6) return true;
    // When New Year's Day is a Sunday, the Monday after it is the closure.
    if (d.month == 1 && d.day == 2 && weekday(d) == 1) return true;
    if (d == nth_weekday(y, 1, 1, 3)) return true;                // Martin Luther King Jr. Day
    if (d == nth_weekday(y, 2, 1, 3)) return true;                // Washington's Birthday
    if (d == add_days(easter_sunday(y), -2)) return true;         // Good Friday
    if (d == last_weekday_of_month(y, 5, 1)) return true;         // Memorial Day
    if (y >= 2022 && d == observed(Date{y, 6, 19})) return true;  // Juneteenth
    if (d == observed(Date{y, 7, 4})) return true;                // Independence Day
    if (d == nth_weekday(y, 9, 1, 1)) return true;                // Labor Day
    if (d == nth_weekday(y, 11, 4, 4)) return true;               // Thanksgiving
    if (d == observed(Date{y, 12, 25})) return true;              // Christmas
    return false;
}

bool is_business_day(Date d) {
    const int wd = weekday(d);
    return wd != 0 && wd != 6 && !is_us_holiday(d);
}

Date business_day_on_or_before(Date d) {
    while (!is_business_day(d)) d = add_days(d, -1);
    return d;
}

Date last_business_day(int year, int month) {
    return business_day_on_or_before(Date{year, month, days_in_month(year, month)});
}

// Counts only the business days it lands on, so d itself is not counted. With n of 0 or less d
// comes back unchanged, even if it is a holiday.
Date business_days_before(Date d, int n) {
    while (n > 0) {
        d = add_days(d, -1);
        if (is_business_day(d)) --n;
    }
    return d;
}

std::string yyyymmdd(Date d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    return buf;
}

std::optional<Date> parse_yyyymmdd(std::string_view text) {
    // The length is checked first because num reads fixed positions up to the eighth character.
    if (text.size() != 8) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    auto num = [&](std::size_t pos, std::size_t len) {
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    const int y = num(0, 4), m = num(4, 2), d = num(6, 2);
    if (!valid_date(y, m, d)) return std::nullopt;
    return Date{y, m, d};
}

namespace {

LocalTime split(std::int64_t secs) {
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Division rounds toward zero, so times before 1970 need a step back. Second -1 gives rem
    // 86399 and day -1, which is 1969-12-31 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    LocalTime t;
    t.date = civil_from_days(days);
    t.hour = static_cast<int>(rem / 3600);
    t.minute = static_cast<int>(rem / 60 % 60);
    t.second = static_cast<int>(rem % 60);
    return t;
}

std::int64_t join(const LocalTime& t) {
    return days_from_civil(t.date) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

int eastern_offset_seconds(SysSeconds utc) {
    const std::int64_t s = utc.time_since_epoch().count();
    const int year = split(s).date.year;
    // 02:00 EST (07:00 UTC) on the second Sunday of March; 02:00 EDT (06:00 UTC) on the first
    // Sunday of November.
    const std::int64_t start = days_from_civil(nth_weekday(year, 3, 0, 2)) * 86400 + 7 * 3600;
    // The start belongs to daylight time and the end does not. Taking the year from UTC does no
    // harm, because both changes lie months away from New Year.
    const std::int64_t end = days_from_civil(nth_weekday(year, 11, 0, 1)) * 86400 + 6 * 3600;
    return (s >= start && s < end) ? -4 * 3600 : -5 * 3600;
}

LocalTime to_eastern(SysSeconds utc) {
    return split(utc.time_since_epoch().count() + eastern_offset_seconds(utc));
}

LocalTime to_utc_fields(SysSeconds utc) {
    return split(utc.time_since_epoch().count());
}

// In the repeated hour of November the later, standard-time instant is chosen: 01:30 on 1 November
// 2026 becomes 06:30 UTC. A time in the hour skipped in March, such as 02:30, takes the daylight
// offset and becomes 06:30 UTC, which reads back as 01:30.
SysSeconds from_eastern(const LocalTime& local) {
    const std::int64_t naive = join(local);
    // Try standard time first; if that instant is in daylight time, use the daylight offset.
    SysSeconds guess{std::chrono::seconds{naive + 5 * 3600}};
    if (eastern_offset_seconds(guess) == -4 * 3600)
        guess = SysSeconds{std::chrono::seconds{naive + 4 * 3600}};
    return guess;
}

Date eastern_date(SysSeconds utc) {
    return to_eastern(utc).date;
}

}  // namespace paper
