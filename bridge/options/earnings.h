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

// The earliest earnings date, today or later, in Wall Street Horizon's event JSON: dates
// (YYYYMMDD or YYYY-MM-DD) in the string values of an event whose type is an earnings date
// ("wshe_ed") or whose keys name earnings. Absent when there is none or the text is not JSON.
std::optional<std::string> _next_wsh_earnings(std::string_view events, Date today);

// What the broker's calendars are known to refuse, kept for the run: a refusal is said once,
// and a refused source is asked rarely, not at every context refresh.
struct EarningsSources {
    // Fundamental data refused (IB removed it from today's gateways): never asked again.
    bool fundamentalsRefused = false;
    // Wall Street Horizon's calendar refused (no subscription): when, and whether it was said.
    std::optional<double> wshRefusedAt;
    bool wshRefusalSaid = false;
    // The day (YYYY-MM-DD) the calendar's metadata was last loaded; the gateway wants it
    // once a day before event requests.
    std::string wshMetaDay;

    bool wsh_due(double now, double retryEvery) const {
        return !wshRefusedAt || now - *wshRefusedAt >= retryEvery;
    }
};

// IB's refusal of fundamental data at builds that no longer have it.
inline constexpr int FUNDAMENTALS_NOT_ALLOWED = 10358;

}  // namespace orvane
