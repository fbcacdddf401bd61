#pragma once
// The next earnings date in the broker's calendar report. Data vendors lay the calendar out
// differently, so the date is read wherever the calendar mentions earnings rather than from a
// fixed schema. Pure, no state.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/options/dates.h"

namespace orvane {

// The earliest date, today or later, written YYYYMMDD or YYYY-MM-DD in the attribute values
// or own text of an element whose name or attributes mention "earn"; in the whole text when it
// is not XML. Absent when there is none. Answers YYYY-MM-DD.
std::optional<std::string> _next_earnings(std::string_view calendar, Date today);

}  // namespace orvane
