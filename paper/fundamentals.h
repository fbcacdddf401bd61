#pragma once
// Fundamental data reports. Only "CalendarReport" is served: an XML calendar of company
// events with the next earnings date. Data vendors lay the calendar out differently, so the
// layout is a setting: the bridge must find the earnings date wherever it stands.

#include <optional>
#include <string>

#include "paper/contract.h"
#include "paper/dates.h"

namespace paper {

struct CalendarSetup {
    // "events": <EarningsCalendar><Event type="Earnings" date="YYYY-MM-DD"/>...
    // "compact": <Events><EarningsRelease>YYYYMMDD</EarningsRelease>...
    // "none": a calendar without any earnings entry.
    std::string layout = "events";
    std::optional<Date> earnings;  // absent: today + the stock's earnings offset
    std::string xml;               // when set, served as it stands
};

// The stock's next earnings date: the setup's, else today + its offset on a business day;
// nothing for a stock without one.
std::optional<Date> next_earnings(const Instrument& stock, Date today, const CalendarSetup& setup);

// The report text, or nothing when the stock has no calendar (funds, ETNs).
std::optional<std::string> calendar_report(const Instrument& stock, Date today,
                                           const CalendarSetup& setup);

}  // namespace paper
