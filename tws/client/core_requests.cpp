// The requests the engine makes, as the core decides them: each checks that the session is in
// use, draws its id, opens the entry its caller waits on and lists its frame.

#include "tws/client/connection_core.h"
#include "tws/client/error_codes.h"
#include "tws/client/log.h"
#include "tws/codec/text_codec.h"

namespace tws {

namespace {

// Tags of the account summary: the standard set plus the ledger, which carries "Currency".
constexpr const char* ACCOUNT_SUMMARY_TAGS =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,"
    "EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,"
    "SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,"
    "FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,"
    "LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,"
    "LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER";

// Builds the short label used in the "no security definition" error and in the placed-order log
// line. Empty fields and a zero strike are left out, so symbol SPX, type OPT, date 20240119,
// strike 4500, right C and exchange SMART give "SPX OPT 20240119 4500 C @SMART".
std::string describe(const Contract& c) {
    std::string text = !c.localSymbol.empty() ? c.localSymbol : c.symbol;
    if (!c.secType.empty()) text += " " + c.secType;
    if (!c.lastTradeDateOrContractMonth.empty()) text += " " + c.lastTradeDateOrContractMonth;
    if (c.strike != 0.0) text += fmt::format(" {:g}", c.strike);
    if (!c.right.empty()) text += " " + c.right;
    if (!c.exchange.empty()) text += " @" + c.exchange;
    return text;
}

}  // namespace

// The shared path for requests with one waiting entry, also used by the session start with its
// fixed keys. The entry is opened before the frame is listed, so an answer cannot come before
// there is something to match it. The caller gets the entry back to wait on; on_message wakes it
// through the action list.
std::shared_ptr<PendingRequest> ConnectionCore::open_and_send(RequestKind kind, int reqId,
                                                              const Request& request,
                                                              Actions& out) {
    auto p = requests_.open(kind, reqId);
    try {
        send(request, out);
    } catch (...) {
        // send throws when the session is down or the request cannot be encoded, in both cases
        // before listing a frame. Without this the entry would stay open for an answer that cannot
        // come.
        requests_.erase(reqId);
        throw;
    }
    return p;
}

std::shared_ptr<PendingRequest> ConnectionCore::contract_details(Contract contract, Actions& out) {
    require_connected();
    // Request ids come from the same sequence as order ids, because route_by_id has only the id of
    // an error to tell a request from an order, a line or a bar stream.
    const int reqId = state_.next_order_id();
    return open_and_send(RequestKind::contract_details, reqId,
                         ReqContractData{reqId, std::move(contract)}, out);
}

// Moves the contract out of the first element, so the caller must not read that element's contract
// afterwards. Further matches are ignored, and an empty list throws.
Contract ConnectionCore::first_match(std::vector<ContractDetails>& details, const Contract& asked) {
    if (details.empty()) {
        throw Error(
            "No security definition has been found for the request (" + describe(asked) + ")",
            CODE_NO_SECURITY_DEFINITION);
    }
    return std::move(details.front().contract);
}

std::shared_ptr<PendingRequest> ConnectionCore::option_params(std::string underlyingSymbol,
                                                              std::string futFopExchange,
                                                              std::string underlyingSecType,
                                                              int underlyingConId, Actions& out) {
    require_connected();
    const int reqId = state_.next_order_id();
    return open_and_send(
        RequestKind::option_params, reqId,
        ReqSecDefOptParams{reqId, std::move(underlyingSymbol), std::move(futFopExchange),
                           std::move(underlyingSecType), underlyingConId},
        out);
}

std::shared_ptr<PendingRequest> ConnectionCore::fundamental_data(Contract contract,
                                                                 std::string reportType,
                                                                 Actions& out) {
    require_connected();
    const int reqId = state_.next_order_id();
    return open_and_send(RequestKind::fundamental_data, reqId,
                         ReqFundamentalData{reqId, std::move(contract), std::move(reportType), {}},
                         out);
}

std::shared_ptr<PendingRequest> ConnectionCore::wsh_meta_data(Actions& out) {
    require_connected();
    const int reqId = state_.next_order_id();
    return open_and_send(RequestKind::wsh_meta_data, reqId, ReqWshMetaData{reqId}, out);
}

std::shared_ptr<PendingRequest> ConnectionCore::wsh_event_data(ReqWshEventData query,
                                                               Actions& out) {
    require_connected();
    // Overwrites whatever id the caller left in the query.
    query.reqId = state_.next_order_id();
    const int reqId = query.reqId;
    return open_and_send(RequestKind::wsh_event_data, reqId, std::move(query), out);
}

std::shared_ptr<PendingRequest> ConnectionCore::account_summary(Actions& out) {
    require_connected();
    // The gateway allows only a couple of summary subscriptions per client: keep one.
    if (accountSummaryId_ != 0) {
        requests_.erase(accountSummaryId_);
        send(CancelAccountSummary{accountSummaryId_}, out);
        // Cleared before the new request is made: if that one throws, the next call does not
        // cancel the same subscription twice.
        accountSummaryId_ = 0;
    }
    const int reqId = state_.next_order_id();
    auto p = open_and_send(RequestKind::account_summary, reqId,
                           ReqAccountSummary{reqId, "All", ACCOUNT_SUMMARY_TAGS}, out);
    // Kept only once the request has been listed, so a nonzero value names a subscription that was
    // really asked for.
    accountSummaryId_ = reqId;
    return p;
}

// Drops the entry without telling the gateway. A late answer then matches no request, and
// accountSummaryId_ is untouched, so a forgotten summary is still cancelled by the next
// account_summary.
void ConnectionCore::forget(int reqId) {
    requests_.erase(reqId);
}

// --- bars ---

std::shared_ptr<PendingRequest> ConnectionCore::historical_data(
    const std::shared_ptr<BarList>& bars, SteadyTime now, Actions& out) {
    require_connected();
    // Comes before an id is drawn or anything is registered, so a throw here leaves nothing to
    // undo.
    admit_historical(*bars, now);
    const int reqId = state_.next_order_id();
    // The list must be known under its id before the answer arrives: apply_direct has the state
    // fill it straight from the frame and only then completes the request.
    state_.add_bars(reqId, bars);
    auto p = requests_.open(RequestKind::historical_data, reqId);
    try {
        send(history_request(reqId, *bars), out);
    } catch (...) {
        history_abandoned(reqId);
        throw;
    }
    return p;
}

// A stream that keeps up to date stays registered, since its later updates are matched by id. The
// active flag also lets route_to_bars ask for it again after its live updates fail.
void ConnectionCore::history_answered(const std::shared_ptr<BarList>& bars, int reqId) {
    if (bars->keepUpToDate) {
        bars->active = true;
    } else {
        state_.remove_bars(reqId);  // a plain answer is complete: nothing more will come
    }
}

// Undoes both registrations made by historical_data, the waiting entry and the bar list. No cancel
// is sent.
void ConnectionCore::history_abandoned(int reqId) {
    requests_.erase(reqId);
    state_.remove_bars(reqId);
}

void ConnectionCore::cancel_history(const std::shared_ptr<BarList>& bars, Actions& out) {
    if (!bars) return;
    const int reqId = bars->reqId;
    // Cleared even when there is no id to cancel, so that route_to_bars does not revive the
    // stream.
    bars->active = false;
    if (reqId == 0) return;
    state_.remove_bars(reqId);
    // Outside a session in use only the local side is cleaned up; cancelling then is not an error,
    // unlike making a request.
    if (up()) send(CancelHistoricalData{reqId}, out);
}

// --- market data ---

std::shared_ptr<Ticker> ConnectionCore::market_data(Contract contract, std::string genericTickList,
                                                    bool snapshot, Actions& out) {
    require_connected();
    auto ticker = std::make_shared<Ticker>();
    ticker->contract = std::move(contract);
    ticker->genericTickList = std::move(genericTickList);
    ticker->snapshot = snapshot;
    ticker->active = true;
    try {
        send_mkt_data(ticker, out);
    } catch (...) {
        state_.remove_ticker(ticker->tickerId);
        throw;
    }
    return ticker;
}

void ConnectionCore::cancel_market_data(const std::shared_ptr<Ticker>& ticker, Actions& out) {
    if (!ticker) return;
    const int tickerId = ticker->tickerId;
    ticker->active = false;
    // An id of zero means there is no line to remove or cancel.
    if (tickerId == 0) return;
    state_.remove_ticker(tickerId);
    if (up()) send(CancelMktData{tickerId}, out);
}

void ConnectionCore::market_data_type(int marketDataType, Actions& out) {
    require_connected();
    send(ReqMarketDataType{marketDataType}, out);
    // Remembered only after the send succeeded. session_up sends a nonzero type again before it
    // resubscribes, so the choice outlives a reconnect.
    marketDataType_ = marketDataType;
}

// --- orders ---

std::shared_ptr<Trade> ConnectionCore::place_order(const Contract& contract, Order order,
                                                   WallTime now, Actions& out) {
    require_connected();
    // Only a zero id is replaced; an id set by the caller is kept. The order is a copy, so the
    // caller finds the drawn id through the returned trade, not in its own object.
    if (order.orderId == 0) order.orderId = state_.next_order_id();
    order.clientId = state_.clientId();
    // Encoded before the state hears of it: an order that cannot be sent leaves no trade.
    Encoded encoded = encode(PlaceOrder{contract, order}, serverVersion_);
    if (!encoded.ok()) throw Error(encoded.error);
    auto trade = state_.place_order(contract, order, now);
    // Uses write rather than send because the frame is already encoded. The trade exists by now,
    // so replies to this id can find it.
    write(std::move(encoded.frame), out);
    log()->debug("placed order {}: {} {} {} {}", order.orderId, order.action,
                 is_unset(order.totalQuantity) ? 0.0 : order.totalQuantity, order.orderType,
                 describe(contract));
    out.push_back(OrderStatusChanged{trade});
    return trade;
}

void ConnectionCore::cancel_order(const Order& order, WallTime now, Actions& out) {
    require_connected();
    // Sent first, so a failed send leaves the trade as it was. The cancel goes out even for an
    // order the state does not know; only the event depends on a trade being found.
    send(CancelOrder{order.orderId, {}}, out);
    if (auto trade = state_.cancel_order(order.orderId, now)) {
        out.push_back(OrderStatusChanged{trade});
    }
}

void ConnectionCore::global_cancel(Actions& out) {
    require_connected();
    send(ReqGlobalCancel{}, out);
    // Orders of other clients end too, so the trades here are left for the gateway to settle.
    log()->info("asked the gateway to cancel every open order of the account");
}

}  // namespace tws
