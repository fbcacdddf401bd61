/*
 * Builds a company-event calendar as XML from a stock's details, today's date and the setup. The
 * next earnings date is worked out first, and the earlier and later ones are set around it, or
 * around today when there is none. The setup picks between a compact layout, one without earnings
 * and the full one, which any other layout name also gets.
 */
#include "paper/fundamentals.h"

#include <cstdio>

namespace paper {

namespace {

std::string iso(Date d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A date that is already a business day comes back unchanged; any other moves forward, never back,
// so a date ahead of today stays ahead.
Date next_business_day(Date d) {
    while (!is_business_day(d)) d = add_days(d, 1);
    return d;
}

}  // namespace

std::optional<Date> next_earnings(const Instrument& stock, Date today, const CalendarSetup& setup) {
    // A date from the setup is used as it stands, even on a weekend or in the past.
    if (setup.earnings) return setup.earnings;
    if (stock.earningsOffsetDays < 0) return std::nullopt;
    return next_business_day(add_days(today, static_cast<int>(stock.earningsOffsetDays)));
}

std::optional<std::string> calendar_report(const Instrument& stock, Date today,
                                           const CalendarSetup& setup) {
    // Ready-made XML wins over the fund check below, so even an ETF can be given a report.
    if (!setup.xml.empty()) return setup.xml;
    const std::string& type = stock.details.stockType;
    if (type == "ETF" || type == "ETN" || type == "FUND") return std::nullopt;

    std::optional<Date> next = next_earnings(stock, today, setup);
    // The quarter before, already reported, and the one after: a reader must pick the
    // earliest date that is still ahead.
    const Date last = next ? add_days(*next, -91) : add_days(today, -45);
    // 91 days are thirteen whole weeks, so both neighbours share the next date's weekday before
    // this one is moved off a closed day.
    const Date after = next ? next_business_day(add_days(*next, 91)) : add_days(today, 140);
    const Date dividend = next_business_day(add_days(today, 9));

    const std::string sym = xml_escape(stock.details.contract.symbol);
    const std::string name = xml_escape(stock.details.longName);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (setup.layout == "compact") {
        out += "<CalendarReport>\n  <Company Symbol=\"" + sym + "\" Name=\"" + name + "\"/>\n";
        out += "  <Events>\n";
        out += "    <EarningsRelease>" + yyyymmdd(last) + "</EarningsRelease>\n";
        out += "    <ExDividend>" + yyyymmdd(dividend) + "</ExDividend>\n";
        // The next date stands last, after the reported one and the dividend, and no projected
        // date follows.
        if (next) out += "    <EarningsRelease>" + yyyymmdd(*next) + "</EarningsRelease>\n";
        out += "  </Events>\n</CalendarReport>\n";
        return out;
    }
    out += "<CalendarReport>\n  <Company>\n    <Ticker>" + sym + "</Ticker>\n    <Name>" + name +
           "</Name>\n  </Company>\n";
    out += "  <Dividends>\n    <ExDate>" + iso(dividend) + "</ExDate>\n  </Dividends>\n";
    if (setup.layout != "none") {
        out += "  <EarningsCalendar>\n";
        out += "    <Event type=\"Earnings\" date=\"" + iso(last) + "\" status=\"Reported\"/>\n";
        if (next) {
            out += "    <Event type=\"Earnings\" date=\"" + iso(*next) +
                   "\" time=\"AMC\" status=\"Confirmed\"/>\n";
            out +=
                "    <Event type=\"Earnings\" date=\"" + iso(after) + "\" status=\"Projected\"/>\n";
        }
        out += "  </EarningsCalendar>\n";
    }
    out += "</CalendarReport>\n";
    return out;
}

}  // namespace paper
