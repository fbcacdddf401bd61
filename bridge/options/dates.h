#pragma once
// Calendar dates as the options code reads them: expirations and earnings dates are local
// calendar days, record stamps are UTC instants.

#include <chrono>
#include <optional>
#include <string>

namespace orvane {

using Date = std::chrono::year_month_day;

// The local calendar date at `epochSeconds`.
Date local_date(double epochSeconds);

// The date of year, month and day; absent when there is no such day (30 February).
std::optional<Date> valid_date(int year, unsigned month, unsigned day);

// The date of a text whose first 8 characters are YYYYMMDD digits; absent otherwise.
std::optional<Date> date_of_digits(std::string_view yyyymmdd);

// YYYY-MM-DD.
std::string iso_date(Date date);

// Whole days from `from` to `to` (negative when `to` is earlier).
long long days_between(Date from, Date to);

// ISO 8601 text of a UTC instant: date, "T", time to the microsecond (the fraction left out
// when it is zero), "+00:00".
std::string utc_stamp(double epochSeconds);

}  // namespace orvane
