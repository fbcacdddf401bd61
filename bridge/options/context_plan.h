#pragma once
// The record of a volatility/earnings context from what the broker answered, apart from the
// requests that got the answers. Pure functions.

#include <optional>
#include <string>
#include <vector>

#include "bridge/core/records.h"
#include "bridge/options/dates.h"

namespace orvane {

// How the year of daily implied-volatility closes came back: the closes, or the failure's text
// (empty when the time limit passed first).
struct IvHistory {
    std::vector<double> closes;
    std::optional<std::string> failure;
};

// How the earnings calendar came back: a fund (which has none, so it is not asked for), the
// calendar report, or the failure's text (empty when the time limit passed first).
struct CalendarAnswer {
    bool fund = false;
    std::string calendar;
    std::optional<std::string> failure;
    bool wsh = false;  // `calendar` is Wall Street Horizon's event JSON, not a report
    // The failure is a refusal already told (and remembered): no WARNING again.
    bool toldBefore = false;
};

// Whether the broker's stock type is of a fund.
bool is_fund(const std::string& stockType);

// The record; `at` is the stamp of when its requests began.
ContextRecord context_record(std::string symbol, std::string at, const IvHistory& iv,
                             const CalendarAnswer& calendar, Date today);

// The INFO line that names what a new record says.
std::string context_summary(const ContextRecord& record);

}  // namespace orvane
