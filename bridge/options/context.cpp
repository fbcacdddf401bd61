// What options bots weigh beside the chain: how expensive volatility is against the past year,
// and whether an earnings report is near. Built for each watched underlying every 6 hours; what
// the broker does not give is reported missing with its reason, never guessed.

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "bridge/options/dates.h"
#include "bridge/options/earnings.h"
#include "bridge/options/iv_stats.h"
#include "bridge/options/time_limit.h"

namespace orvane {

using Json = nlohmann::ordered_json;

namespace {

// Reasons are cut whole, fixed words included.
constexpr std::size_t REASON_CHARS = 160;

// Both keys are written every time, null where there is nothing to say, so a reader need not test
// for their presence.
Json earnings_of(std::optional<std::string> next, std::optional<std::string> reason) {
    Json earnings;
    earnings["next"] = next ? Json(*next) : Json();
    earnings["reason"] = reason ? Json(*reason) : Json();
    return earnings;
}

// An empty type is not a fund, so an underlying whose type is unknown still has its calendar
// requested.
bool is_fund(const std::string& stockType) {
    const std::string type = ascii_upper(stockType);
    return type == "ETF" || type == "ETN" || type == "FUND";
}

}  // namespace

// Builds at most one record per call, for the first due underlying whose stock resolves, and
// stores it in `context`. The time stamped in _lastContext makes the next call pass over that one,
// so three due underlyings take three calls. The volatility and earnings halves fail separately:
// either can end in a reason while the other holds data.
asio::awaitable<void> Bridge::refresh_context() {
    if (!gateway_connected()) co_return;
    const double now = timing_.now();
    // The list may be replaced while a record is built; walk the one this pass started with.
    const std::vector<Underlying> wanted = underlyings;
    for (const Underlying& underlying : wanted) {
        const std::string sym = underlying_symbol(underlying);
        if (sym.empty()) continue;
        const auto last = _lastContext.find(sym);
        // An underlying never tried counts as last done at 0, the start of the epoch, so it is due
        // at once.
        if (now - (last == _lastContext.end() ? 0.0 : last->second) <
            timing_.context_every.count()) {
            continue;
        }
        // Set first, so a failed attempt waits its 6 hours too.
        _lastContext[sym] = now;

        const auto stock = co_await _stock(sym);
        if (!stock) continue;  // the next due underlying gets this call

        Json record;
        record["symbol"] = sym;
        // Placing the keys now fixes their order in the ordered record and leaves `iv` null if no
        // statistics come.
        record["iv"] = nullptr;
        record["earnings"] = nullptr;
        record["at"] = utc_stamp(timing_.now());

        std::optional<std::string> ivFailure;
        try {
            auto history =
                ib.reqHistoricalData(*stock, "", "1 Y", "1 day", "OPTION_IMPLIED_VOLATILITY", true);
            const auto bars = co_await within(timing_.iv_history_limit, std::move(history));
            if (!bars) {
                // Set rather than left absent, because it is the presence of a text, not its
                // content, that sends control into the failure branch below.
                ivFailure = "";
            } else {
                std::vector<double> closes;
                // The bars were requested as implied volatility, so each close is a day's IV
                // reading, not a price.
                for (const auto& bar : (*bars)->bars) closes.push_back(bar.close);
                if (auto stats = _iv_stats(closes)) {
                    record["iv"] = std::move(*stats);
                } else {
                    // Too few readings is not treated as a failure: the reason gives the usable
                    // count, and no warning is logged.
                    record["ivReason"] = "only " +
                                         std::to_string(usable_iv_readings(closes).size()) +
                                         " daily IV readings from IBKR";
                }
            }
        } catch (const std::exception& e) {
            // Copied into a string because the exception and its message end with the handler.
            ivFailure = e.what();
        }
        if (ivFailure) {
            record["ivReason"] = cut_text("IBKR gave no IV history: " + *ivFailure, REASON_CHARS);
            bridge_log()->warn("IV history for {} failed: {}", sym, *ivFailure);
        }

        std::optional<std::string> calendarFailure;
        try {
            auto detailsRequest = ib.reqContractDetails(*stock);
            const auto details = co_await std::move(detailsRequest);
            // No details leaves the type empty, which leads on to the calendar request.
            const std::string stockType =
                details.empty() ? std::string() : details.front().stockType;
            // Funds are settled here without spending a calendar request.
            if (is_fund(stockType)) {
                record["earnings"] = earnings_of(std::nullopt, "an ETF has no earnings");
            } else {
                auto calendarRequest = ib.reqFundamentalData(*stock, "CalendarReport");
                const auto calendar =
                    co_await within(timing_.calendar_limit, std::move(calendarRequest));
                if (!calendar) {
                    calendarFailure = "";
                } else if (auto next = _next_earnings(*calendar, today())) {
                    record["earnings"] = earnings_of(std::move(next), std::nullopt);
                } else {
                    record["earnings"] =
                        earnings_of(std::nullopt, "no upcoming earnings date in IBKR's calendar");
                }
            }
        } catch (const std::exception& e) {
            calendarFailure = e.what();
        }
        if (calendarFailure) {
            // Only the record gets the shortened text; the log line below keeps the full one.
            record["earnings"] = earnings_of(
                std::nullopt,
                cut_text("no earnings calendar on this account (" + *calendarFailure + ")",
                         REASON_CHARS));
            bridge_log()->warn("earnings for {} failed: {}", sym, *calendarFailure);
        }

        // These references look into `record`, so they must be used before it is moved into
        // `context`. By now `earnings` is an object on every path: fund, date found, no date, or
        // failure.
        const Json& iv = record["iv"];
        const Json& next = record["earnings"]["next"];
        bridge_log()->info("context {}: IV rank {}, earnings {}", sym,
                           iv.is_object() ? iv["rank"].dump() : std::string("none"),
                           next.is_string() ? next.get<std::string>() : std::string("none"));
        // Stored only once complete, so readers never see a half-built record during the awaits. A
        // record with failed halves still replaces the earlier one.
        context[sym] = std::move(record);
        co_return;
    }
}

}  // namespace orvane
