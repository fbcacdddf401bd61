/*
 * Makes a ContextRecord from answers already fetched, with no requests of its own. context_record
 * fills the volatility and earnings halves independently, so a failure in one leaves the other
 * intact, and each half holds either a result or the reason there is none. context_summary then
 * gives the record as one log line.
 */
#include "bridge/options/context_plan.h"

#include "bridge/core/text.h"
#include "bridge/options/earnings.h"
#include "bridge/options/iv_stats.h"

namespace orvane {

namespace {

// Reasons are cut whole, fixed words included.
constexpr std::size_t REASON_CHARS = 160;

// A failure is tested first, so the calendar text is parsed only when an answer came and the stock
// is no fund.
Earnings earnings_of(const CalendarAnswer& answer, Date today) {
    if (answer.failure) {
        return {std::nullopt,
                cut_text("no earnings calendar on this account (" + *answer.failure + ")",
                         REASON_CHARS)};
    }
    if (answer.fund) return {std::nullopt, "an ETF has no earnings"};
    auto next = answer.wsh ? _next_wsh_earnings(answer.calendar, today)
                           : _next_earnings(answer.calendar, today);
    if (next) return {std::move(next), std::nullopt};
    return {std::nullopt, "no upcoming earnings date in IBKR's calendar"};
}

}  // namespace

// The whole type must match, in either case; an empty type is not a fund.
bool is_fund(const std::string& stockType) {
    const std::string type = ascii_upper(stockType);
    return type == "ETF" || type == "ETN" || type == "FUND";
}

ContextRecord context_record(std::string symbol, std::string at, const IvHistory& iv,
                             const CalendarAnswer& calendar, Date today) {
    ContextRecord record;
    record.symbol = std::move(symbol);
    record.at = std::move(at);
    if (iv.failure) {
        record.ivReason = cut_text("IBKR gave no IV history: " + *iv.failure, REASON_CHARS);
    } else if (auto stats = _iv_stats(iv.closes)) {
        record.iv = *stats;
    } else {
        record.ivReason = "only " + std::to_string(usable_iv_readings(iv.closes).size()) +
                          " daily IV readings from IBKR";
    }
    record.earnings = earnings_of(calendar, today);
    return record;
}

std::string context_summary(const ContextRecord& record) {
    return "context " + record.symbol + ": IV rank " +
           (record.iv ? std::to_string(record.iv->rank) : std::string("none")) + ", earnings " +
           record.earnings.next.value_or("none");
}

}  // namespace orvane
