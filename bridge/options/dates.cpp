/*
 * Converts between epoch seconds, broker date text and calendar dates for the options code. Text
 * and loose numbers become a date only through one validity check, and the printed forms are
 * zero-padded so that they sort as text in date order. No state is kept; only the local date
 * depends on the machine's time zone.
 */
#include "bridge/options/dates.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "bridge/platform/local_time.h"

namespace orvane {

using namespace std::chrono;

Date local_date(double epochSeconds) {
    // Floor, not a bare cast: a cast cuts toward zero, so -0.5 would land in second 0 instead of
    // second -1.
    const std::time_t t = static_cast<std::time_t>(std::floor(epochSeconds));
    const std::tm local = platform::local_time(t);
    return Date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                day{static_cast<unsigned>(local.tm_mday)}};
}

std::optional<Date> valid_date(int y, unsigned m, unsigned d) {
    const Date date{year{y}, month{m}, day{d}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<Date> date_of_digits(std::string_view text) {
    // Only the first 8 characters count: "20250117 16:00" gives 17 January 2025, while
    // "2025-01-17" fails at its first hyphen.
    if (text.size() < 8) return std::nullopt;
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        digits[i] = c - '0';
    }
    const int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const unsigned m = static_cast<unsigned>(digits[4] * 10 + digits[5]);
    const unsigned d = static_cast<unsigned>(digits[6] * 10 + digits[7]);
    return valid_date(y, m, d);
}

std::string iso_date(Date date) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

long long days_between(Date from, Date to) {
    return (sys_days{to} - sys_days{from}).count();
}

std::string utc_stamp(double epochSeconds) {
    // Rounding to whole microseconds comes before the split, so a carry reaches the seconds:
    // 1.9999996 prints as 00:00:02 with no fraction.
    const auto micros = static_cast<long long>(std::llround(epochSeconds * 1e6));
    const sys_time<microseconds> instant{microseconds{micros}};
    // Flooring keeps the time of day non-negative before 1970: -1 second is 23:59:59 on
    // 1969-12-31.
    const auto day = floor<days>(instant);
    const Date date{day};
    const hh_mm_ss<microseconds> time{instant - day};
    std::string text = fmt::format("{}T{:02d}:{:02d}:{:02d}", iso_date(date), time.hours().count(),
                                   time.minutes().count(), time.seconds().count());
    if (time.subseconds().count() != 0) text += fmt::format(".{:06d}", time.subseconds().count());
    return text + "+00:00";
}

}  // namespace orvane
