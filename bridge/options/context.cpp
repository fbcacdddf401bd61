// What options bots weigh beside the chain: how expensive volatility is against the past year,
// and whether an earnings report is near. Built for each watched underlying every 6 hours; what
// the broker does not give is reported missing with its reason, never guessed. The record is
// made from the answers in context_plan; here are the requests.

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/options/context_plan.h"
#include "bridge/options/dates.h"
#include "bridge/options/refresh_rules.h"
#include "bridge/options/time_limit.h"

namespace orvane {

namespace {

asio::awaitable<IvHistory> iv_history(Bridge& bridge, const tws::Contract& stock) {
    IvHistory history;
    try {
        auto request = bridge.ib.reqHistoricalData(stock, "", "1 Y", "1 day",
                                                   "OPTION_IMPLIED_VOLATILITY", true);
        const auto bars = co_await within(bridge.timing().iv_history_limit, std::move(request));
        if (!bars) {
            history.failure = "";
        } else {
            for (const auto& bar : (*bars)->bars) history.closes.push_back(bar.close);
        }
    } catch (const std::exception& e) {
        history.failure = e.what();
    }
    co_return history;
}

asio::awaitable<CalendarAnswer> earnings_calendar(Bridge& bridge, const tws::Contract& stock) {
    CalendarAnswer answer;
    try {
        auto detailsRequest = bridge.ib.reqContractDetails(stock);
        const auto details = co_await std::move(detailsRequest);
        answer.fund = is_fund(details.empty() ? std::string() : details.front().stockType);
        if (!answer.fund) {
            auto calendarRequest = bridge.ib.reqFundamentalData(stock, "CalendarReport");
            auto calendar =
                co_await within(bridge.timing().calendar_limit, std::move(calendarRequest));
            if (!calendar) {
                answer.failure = "";
            } else {
                answer.calendar = std::move(*calendar);
            }
        }
    } catch (const std::exception& e) {
        answer.failure = e.what();
    }
    co_return answer;
}

}  // namespace

asio::awaitable<void> Bridge::refresh_context() {
    if (!gateway_connected()) co_return;
    const double now = timing_.now();
    // The list may be replaced while a record is built; walk the one this pass started with.
    const std::vector<Underlying> wanted = underlyings;
    const double every = timing_.context_every.count();
    for (auto due = first_due(wanted, _lastContext, now, every); due;
         due = first_due(wanted, _lastContext, now, every, *due + 1)) {
        const std::string& sym = wanted[*due].symbol;
        // Set first, so a failed attempt waits its 6 hours too.
        _lastContext[sym] = now;

        const auto stock = co_await _stock(sym);
        if (!stock) continue;  // the next due underlying gets this call

        std::string at = utc_stamp(timing_.now());
        const IvHistory iv = co_await iv_history(*this, *stock);
        if (iv.failure) bridge_log()->warn("IV history for {} failed: {}", sym, *iv.failure);
        const CalendarAnswer calendar = co_await earnings_calendar(*this, *stock);
        if (calendar.failure) {
            bridge_log()->warn("earnings for {} failed: {}", sym, *calendar.failure);
        }
        ContextRecord record = context_record(sym, std::move(at), iv, calendar, today());
        bridge_log()->info("{}", context_summary(record));
        context[sym] = std::move(record);
        co_return;
    }
}

}  // namespace orvane
