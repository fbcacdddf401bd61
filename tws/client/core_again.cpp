// Asking again: the lines and streams of a new session, what 1101 lost, a stream whose id died
// (10182), the streams after a competing session; and the pacing every bar request passes.

#include "tws/client/connection_core.h"
#include "tws/client/error_codes.h"
#include "tws/client/log.h"

namespace tws {

ReqHistoricalData ConnectionCore::history_request(int reqId, const BarList& bars) {
    return ReqHistoricalData{reqId,
                             bars.contract,
                             bars.endDateTime,
                             bars.barSizeSetting,
                             bars.durationStr,
                             bars.useRTH ? 1 : 0,
                             bars.whatToShow,
                             bars.formatDate,
                             bars.keepUpToDate,
                             {}};
}

void ConnectionCore::admit_historical(const BarList& bars, SteadyTime now) {
    // Only what IB paces is counted; a request held back fails at once rather than waiting, so
    // no caller (the engine's one loop above all) is ever held for minutes by the pacing.
    if (!paced_bar_size(bars.barSizeSetting)) return;
    const std::string request = historical_request_key(
        bars.contract, bars.endDateTime, bars.durationStr, bars.barSizeSetting, bars.whatToShow,
        bars.useRTH, bars.formatDate, bars.keepUpToDate);
    const std::string contract = historical_contract_key(bars.contract, bars.whatToShow);
    const int weight = historical_weight(bars.whatToShow);
    const auto wait = historicalPacer_.delay(request, contract, now, weight);
    if (wait > SteadyDuration::zero()) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
        throw Error(fmt::format("Historical data request pacing violation avoided: held back "
                                "here, try again in {} s",
                                seconds),
                    CODE_PACING_HELD);
    }
    historicalPacer_.record(request, contract, now, weight);
}

void ConnectionCore::send_mkt_data(const std::shared_ptr<Ticker>& ticker, Actions& out) {
    const int tickerId = state_.next_order_id();
    ticker->dataStopped = false;  // a refusal of an earlier request says nothing of this one
    state_.add_ticker(tickerId, ticker);
    send(
        ReqMktData{
            tickerId, ticker->contract, ticker->genericTickList, ticker->snapshot, false, {}},
        out);
}

void ConnectionCore::request_bars_again(const std::shared_ptr<BarList>& bars, SteadyTime now,
                                        Actions& out) {
    // Listed at once, never left to a task of its own: two re-requests close together (two
    // 1101s) then follow each other strictly, each cancelling the id before it, and no
    // superseded id is left feeding the gateway's count of open requests.
    try {
        admit_historical(*bars, now);
        const int reqId = state_.next_order_id();
        state_.add_bars(reqId, bars);
        send(history_request(reqId, *bars), out);
    } catch (const std::exception& e) {
        if (phase_ != Phase::down) log()->warn("requesting bars again failed: {}", e.what());
    }
}

void ConnectionCore::resubscribe(SteadyTime now, Actions& out) {
    if (phase_ == Phase::down) return;
    for (const auto& ticker : state_.streaming_tickers()) {
        try {
            send_mkt_data(ticker, out);
        } catch (const std::exception& e) {
            log()->warn("requesting market data again failed: {}", e.what());
        }
    }
    for (const auto& bars : state_.streaming_bars()) request_bars_again(bars, now, out);
}

// After 1101 IB Gateway has dropped this session's market-data and account subscriptions ("data
// lost"): each is asked for again, as IB says to. The old ids are cancelled first, so that a
// subscription the gateway did keep cannot go on feeding an id nothing reads any more.
void ConnectionCore::request_again_after_data_loss(SteadyTime now, Actions& out) {
    try {
        for (const auto& ticker : state_.streaming_tickers()) {
            if (ticker->tickerId != 0) send(CancelMktData{ticker->tickerId}, out);
        }
        for (const auto& bars : state_.streaming_bars()) {
            if (bars->reqId != 0) send(CancelHistoricalData{bars->reqId}, out);
        }
        request_account_again(out);
    } catch (const std::exception& e) {
        log()->warn("requesting account data again failed: {}", e.what());
    }
    resubscribe(now, out);
}

void ConnectionCore::request_account_again(Actions& out) {
    // The account's values and positions come again as a whole; the summary is asked for
    // again by whoever reads it next (it reads empty until then).
    const auto& accounts = state_.managedAccounts();
    if (!accounts.empty()) send(ReqAccountData{true, accounts.front()}, out);
    send(ReqPositions{}, out);
    if (accountSummaryId_ != 0) {
        // A caller still waiting for the first set would otherwise wait out the whole
        // request limit: the set it waits for is gone with the link.
        wake(requests_.fail(accountSummaryId_,
                            Error("account summary lost with the gateway's link to IB (1101)",
                                  CODE_LINK_RESTORED_DATA_LOST, accountSummaryId_)),
             out);
        requests_.erase(accountSummaryId_);
        send(CancelAccountSummary{accountSummaryId_}, out);
        accountSummaryId_ = 0;
    }
    state_.clear_account_summary();
}

void ConnectionCore::request_streams_again(SteadyTime now, Actions& out) {
    for (const auto& bars : state_.streaming_bars()) {
        try {
            if (bars->reqId != 0) send(CancelHistoricalData{bars->reqId}, out);
        } catch (const std::exception& e) {
            log()->warn("cancelling a bar stream failed: {}", e.what());
        }
        request_bars_again(bars, now, out);
    }
}

}  // namespace tws
