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
#include "tws/client/error.h"

namespace orvane {

namespace {

// The answer is either closes or a failure. No bars from the timed wait and a thrown error both
// set `failure`, and its presence, not its text, is what context_record tests.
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

constexpr int WSH_HORIZON_DAYS = 366;  // how far ahead the calendar is asked

// Zero padding keeps the text at eight digits: month 3 is written as 03.
std::string yyyymmdd(std::chrono::year_month_day d) {
    return fmt::format("{:04d}{:02d}{:02d}", static_cast<int>(d.year()),
                       static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

tws::ReqWshEventData wsh_query(const tws::Contract& stock, std::chrono::year_month_day today) {
    tws::ReqWshEventData query;
    query.conId = static_cast<int>(stock.conId);
    query.startDate = yyyymmdd(today);
    // Adding to sys_days counts real calendar days, so the end date rolls over months and leap
    // years correctly.
    query.endDate = yyyymmdd(std::chrono::sys_days(today) + std::chrono::days(WSH_HORIZON_DAYS));
    return query;
}

// What the refusal of fundamental data means, said once for the run.
void fundamentals_refused(EarningsSources& sources, const std::string& text) {
    // earnings_calendar tests this flag before it asks for fundamental data, so after one refusal
    // the later underlyings go straight to the other calendar.
    sources.fundamentalsRefused = true;
    bridge_log()->warn(
        "this IB Gateway/TWS build no longer gives fundamental data ({}): earnings dates come "
        "from Wall Street Horizon's calendar where the account has it",
        text);
}

// Wall Street Horizon's calendar, remembered when refused.
asio::awaitable<void> wsh_calendar(Bridge& bridge, EarningsSources& sources,
                                   const tws::Contract& stock, CalendarAnswer& answer) {
    const double now = bridge.timing().now();
    // While the retry is not yet due, no request is made. toldBefore keeps refresh_context from
    // logging the same refusal for each underlying.
    if (!sources.wsh_due(now, bridge.timing().wsh_retry_every.count())) {
        answer.failure = "fundamental data removed; Wall Street Horizon calendar refused";
        answer.toldBefore = true;
        co_return;
    }
    const std::string day = iso_date(bridge.today());
    try {
        // The TWS API wants the metadata requested before any event data. One answer serves the
        // whole day, and the day is noted only after it arrives, so a request that ran out of time
        // is made again for the next underlying.
        if (sources.wshMetaDay != day) {
            auto metaRequest = bridge.ib.reqWshMetaData();
            const auto meta =
                co_await within(bridge.timing().calendar_limit, std::move(metaRequest));
            if (!meta) {
                answer.failure = "";
                co_return;
            }
            sources.wshMetaDay = day;
        }
        auto eventsRequest = bridge.ib.reqWshEventData(wsh_query(stock, bridge.today()));
        auto events = co_await within(bridge.timing().calendar_limit, std::move(eventsRequest));
        // Running out of time is not a refusal: wshRefusedAt stays as it was, and the next call
        // may ask at once.
        if (!events) {
            answer.failure = "";
            co_return;
        }
        answer.calendar = std::move(*events);
        // Tells earnings_of which of its two parsers fits this calendar's text.
        answer.wsh = true;
        // Clearing both marks lets a later refusal be warned about again.
        if (sources.wshRefusedAt) {
            bridge_log()->info("Wall Street Horizon's calendar answers again");
            sources.wshRefusedAt.reset();
            sources.wshRefusalSaid = false;
        }
    } catch (const tws::Error& e) {
        // Refused (no subscription): asked again rarely, said once.
        sources.wshRefusedAt = now;
        // Forgetting the day makes the next try begin with the metadata request again.
        sources.wshMetaDay.clear();
        answer.failure = e.what();
        answer.toldBefore = true;
        if (!sources.wshRefusalSaid) {
            sources.wshRefusalSaid = true;
            bridge_log()->warn(
                "Wall Street Horizon's calendar refused ({}): nextEarnings stays null until the "
                "account has the subscription",
                e.what());
        }
    }
}

// Finds the calendar in steps: contract details show whether the stock is a fund, then fundamental
// data is tried, then Wall Street Horizon if fundamental data is refused now or was before. An
// error caught here ends up in `failure`, so the IV part of the record is still written.
asio::awaitable<CalendarAnswer> earnings_calendar(Bridge& bridge, EarningsSources& sources,
                                                  const tws::Contract& stock) {
    CalendarAnswer answer;
    try {
        auto detailsRequest = bridge.ib.reqContractDetails(stock);
        const auto details = co_await std::move(detailsRequest);
        // With no details the type is empty, which is_fund does not match, so the contract is
        // treated as an ordinary stock.
        answer.fund = is_fund(details.empty() ? std::string() : details.front().stockType);
        if (answer.fund) co_return answer;
        if (!sources.fundamentalsRefused) {
            // co_await is not allowed inside a catch handler, so the handler only notes the
            // refusal and the next request is made after it.
            bool refused = false;
            std::string refusal;
            try {
                auto calendarRequest = bridge.ib.reqFundamentalData(stock, "CalendarReport");
                auto calendar =
                    co_await within(bridge.timing().calendar_limit, std::move(calendarRequest));
                if (!calendar) {
                    answer.failure = "";
                } else {
                    answer.calendar = std::move(*calendar);
                }
            } catch (const tws::Error& e) {
                // Only this code means the data is refused for good. Another error is thrown on
                // and leaves the flag unset, so the next underlying tries fundamental data again.
                if (e.code() != FUNDAMENTALS_NOT_ALLOWED) throw;
                refused = true;
                refusal = e.what();
            }
            // A calendar that arrived and a wait that ran out both end here; neither moves on to
            // the other calendar.
            if (!refused) co_return answer;
            fundamentals_refused(sources, refusal);
        }
        co_await wsh_calendar(bridge, sources, stock, answer);
    } catch (const std::exception& e) {
        answer.failure = e.what();
    }
    co_return answer;
}

}  // namespace

// Builds at most one record per call. The loop moves on only when _stock finds nothing, and it
// searches from the next index, so a pass ends even when no stock is found.
asio::awaitable<void> Bridge::refresh_context() {
    if (!gateway_connected()) co_return;
    const double now = timing_.now();
    // The list may be replaced while a record is built; walk the one this pass started with.
    const std::vector<Underlying> wanted = underlyings;
    const double every = timing_.context_every.count();
    for (auto due = first_due(wanted, _lastContext, now, every); due;
         due = first_due(wanted, _lastContext, now, every, *due + 1)) {
        // The reference points into the local copy, so it stays valid across the awaits below even
        // if `underlyings` is replaced.
        const std::string& sym = wanted[*due].symbol;
        // Set first, so a failed attempt waits its 6 hours too.
        _lastContext[sym] = now;

        const auto stock = co_await _stock(sym);
        if (!stock) continue;  // the next due underlying gets this call

        // Stamped before the requests, so the record carries the time its build began, not when
        // the last answer came.
        std::string at = utc_stamp(timing_.now());
        const IvHistory iv = co_await iv_history(*this, *stock);
        if (iv.failure) bridge_log()->warn("IV history for {} failed: {}", sym, *iv.failure);
        const CalendarAnswer calendar = co_await earnings_calendar(*this, earningsSources_, *stock);
        if (calendar.failure && !calendar.toldBefore) {
            bridge_log()->warn("earnings for {} failed: {}", sym, *calendar.failure);
        }
        ContextRecord record = context_record(sym, std::move(at), iv, calendar, today());
        bridge_log()->info("{}", context_summary(record));
        // The new record replaces the old one even when a request failed; the failed part then
        // carries its reason in place of figures.
        context[sym] = std::move(record);
        co_return;
    }
}

}  // namespace orvane
