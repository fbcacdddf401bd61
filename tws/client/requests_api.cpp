// The requests the engine makes: each sends its message and, where an answer is due, waits
// for it.

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "tws/client/client.h"
#include "tws/client/log.h"
#include "tws/client/session.h"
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

// Builds the short contract text used in errors and logs, leaving out what is empty or zero.
// Symbol ABC, type OPT, strike 4512.5, right C and exchange SMART give "ABC OPT 4512.5 C @SMART";
// a localSymbol, when set, takes the place of the symbol.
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

asio::awaitable<std::vector<ContractDetails>> Client::reqContractDetails(Contract contract) {
    require_connected();
    const int reqId = state_.next_order_id();
    // The entry is opened before the send so that an answer always has a place to go. A send that
    // throws takes it out again, as no answer will come for it.
    auto p = requests_.open(RequestKind::contract_details, reqId);
    try {
        send(ReqContractData{reqId, std::move(contract)});
    } catch (...) {
        requests_.erase(reqId);
        throw;
    }
    co_await await_answer(p);
    // The table has dropped the entry by now, but p still owns it, so the details can be moved out
    // instead of copied.
    co_return std::move(p->details);
}

// Returns the contract of the first match, however many came back, so a loosely described contract
// resolves to whichever the gateway lists first. The request is given a copy because the error
// text still needs the original.
asio::awaitable<Contract> Client::qualifyContract(Contract contract) {
    auto details = co_await reqContractDetails(contract);
    if (details.empty()) {
        throw Error(
            "No security definition has been found for the request (" + describe(contract) + ")",
            200);
    }
    co_return std::move(details.front().contract);
}

// Admits the request by returning and refuses it by throwing. The fields of bars must be filled in
// beforehand, since both pacing keys are built from them.
void Client::admit_historical(const BarList& bars) {
    // Only what IB paces is counted; a request held back fails at once rather than waiting, so
    // no caller (the engine's one loop above all) is ever held for minutes by the pacing.
    if (!paced_bar_size(bars.barSizeSetting)) return;
    const std::string request = historical_request_key(
        bars.contract, bars.endDateTime, bars.durationStr, bars.barSizeSetting, bars.whatToShow,
        bars.useRTH, bars.formatDate, bars.keepUpToDate);
    const std::string contract = historical_contract_key(bars.contract, bars.whatToShow);
    const int weight = historical_weight(bars.whatToShow);
    // One reading of the clock serves both the check and the record, and nothing suspends between
    // them, so no other coroutine can take the slot that was just found free.
    const auto now = SteadyClock::now();
    const auto wait = historicalPacer_.delay(request, contract, now, weight);
    if (wait > SteadyDuration::zero()) {
        // Rounded up so that the advice is never too early: a wait of 300 ms is reported as 1 s,
        // not 0, and 2.1 s as 3 s.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
        throw Error(fmt::format("Historical data request pacing violation avoided: held back "
                                "here, try again in {} s",
                                seconds),
                    CODE_PACING_HELD);
    }
    // Counted on admission, before the message is sent, so callers should send straight after this
    // returns.
    historicalPacer_.record(request, contract, now, weight);
}

asio::awaitable<std::shared_ptr<BarList>> Client::reqHistoricalData(
    Contract contract, std::string endDateTime, std::string durationStr, std::string barSizeSetting,
    std::string whatToShow, bool useRTH, int formatDate, bool keepUpToDate) {
    require_connected();
    auto bars = std::make_shared<BarList>();
    bars->contract = std::move(contract);
    bars->endDateTime = std::move(endDateTime);
    bars->durationStr = std::move(durationStr);
    bars->barSizeSetting = std::move(barSizeSetting);
    bars->whatToShow = std::move(whatToShow);
    bars->useRTH = useRTH;
    bars->formatDate = formatDate;
    bars->keepUpToDate = keepUpToDate;

    // Comes before an id is taken or anything is registered, so a request held back by the pacing
    // leaves nothing to undo.
    admit_historical(*bars);

    const int reqId = state_.next_order_id();
    // The list is registered with the state and the wait with the request table, both under the
    // same id. The table only signals that the answer has come; the bars themselves go by way of
    // the state.
    state_.add_bars(reqId, bars);
    auto p = requests_.open(RequestKind::historical_data, reqId);
    try {
        // The message takes the bar size before the duration, the reverse of this method's
        // parameters. Both are strings, so the compiler would not notice a swap.
        send(ReqHistoricalData{reqId,
                               bars->contract,
                               bars->endDateTime,
                               bars->barSizeSetting,
                               bars->durationStr,
                               useRTH ? 1 : 0,
                               bars->whatToShow,
                               formatDate,
                               keepUpToDate,
                               {}});
        // Waiting inside the try means that an error answer or an abandoned wait also clears both
        // registrations. Erasing an id the table has already dropped does nothing.
        co_await await_answer(p);
    } catch (...) {
        requests_.erase(reqId);
        state_.remove_bars(reqId);
        throw;
    }
    // A list kept up to date stays registered so that later bars still reach it, and it counts as
    // active only once the first answer is in.
    if (keepUpToDate) {
        bars->active = true;
    } else {
        state_.remove_bars(reqId);  // a plain answer is complete: nothing more will come
    }
    co_return bars;
}

void Client::request_bars_again(const std::shared_ptr<Session>& s,
                                const std::shared_ptr<BarList>& bars) {
    // Sent at once, never from a task of its own: two re-requests close together (two 1101s)
    // then follow each other strictly, each cancelling the id before it, and no superseded id
    // is left feeding the gateway's count of open requests.
    try {
        // May throw, and does so before a new id is taken. The same BarList is then registered
        // again under the new id, so holders of the pointer keep their list.
        admit_historical(*bars);
        const int reqId = state_.next_order_id();
        state_.add_bars(reqId, bars);
        send_on(s, ReqHistoricalData{reqId,
                                     bars->contract,
                                     bars->endDateTime,
                                     bars->barSizeSetting,
                                     bars->durationStr,
                                     bars->useRTH ? 1 : 0,
                                     bars->whatToShow,
                                     bars->formatDate,
                                     bars->keepUpToDate,
                                     {}});
    } catch (const std::exception& e) {
        // Failures end here instead of reaching the caller, a pacing refusal included. Once the
        // session has closed they are expected and not worth a warning.
        if (s->open) log()->warn("requesting bars again failed: {}", e.what());
    }
}

// Can be called with null, for a list that never got an id, or while disconnected. The local
// bookkeeping is cleared either way, and the gateway is told only when there is a connection to
// tell it on.
void Client::cancelHistoricalData(const std::shared_ptr<BarList>& bars) {
    if (!bars) return;
    const int reqId = bars->reqId;
    bars->active = false;
    if (reqId == 0) return;
    state_.remove_bars(reqId);
    if (isConnected()) send(CancelHistoricalData{reqId});
}

// Takes a fresh id on each call, so one ticker can be requested again while its holders keep the
// same object. It is registered before the send so that the first ticks find it.
void Client::send_mkt_data(const std::shared_ptr<Ticker>& ticker) {
    const int tickerId = state_.next_order_id();
    ticker->dataStopped = false;  // a refusal of an earlier request says nothing of this one
    state_.add_ticker(tickerId, ticker);
    send_on(session_,
            ReqMktData{
                tickerId, ticker->contract, ticker->genericTickList, ticker->snapshot, false, {}});
}

// Returns as soon as the request is sent, without waiting for data, so the ticker carries no
// prices from the gateway yet.
std::shared_ptr<Ticker> Client::reqMktData(Contract contract, std::string genericTickList,
                                           bool snapshot) {
    require_connected();
    auto ticker = std::make_shared<Ticker>();
    ticker->contract = std::move(contract);
    ticker->genericTickList = std::move(genericTickList);
    ticker->snapshot = snapshot;
    ticker->active = true;
    try {
        send_mkt_data(ticker);
    } catch (...) {
        state_.remove_ticker(ticker->tickerId);
        throw;
    }
    return ticker;
}

// Follows cancelHistoricalData: null, an id of 0 and a missing connection are all accepted, and
// the ticker is marked inactive before anything else is decided.
void Client::cancelMktData(const std::shared_ptr<Ticker>& ticker) {
    if (!ticker) return;
    const int tickerId = ticker->tickerId;
    ticker->active = false;
    if (tickerId == 0) return;
    state_.remove_ticker(tickerId);
    if (isConnected()) send(CancelMktData{tickerId});
}

void Client::reqMarketDataType(int marketDataType) {
    require_connected();
    send(ReqMarketDataType{marketDataType});
    // Remembered after the send, so a send that throws leaves the earlier type in place.
    marketDataType_ = marketDataType;
}

asio::awaitable<std::vector<OptionChain>> Client::reqSecDefOptParams(std::string underlyingSymbol,
                                                                     std::string futFopExchange,
                                                                     std::string underlyingSecType,
                                                                     int underlyingConId) {
    require_connected();
    const int reqId = state_.next_order_id();
    auto p = requests_.open(RequestKind::option_params, reqId);
    try {
        send(ReqSecDefOptParams{reqId, std::move(underlyingSymbol), std::move(futFopExchange),
                                std::move(underlyingSecType), underlyingConId});
    } catch (...) {
        requests_.erase(reqId);
        throw;
    }
    co_await await_answer(p);
    // One request can bring several chains; deliver collects them in the order they arrive until
    // the end message completes the wait.
    co_return std::move(p->chains);
}

asio::awaitable<std::string> Client::reqFundamentalData(Contract contract, std::string reportType) {
    require_connected();
    const int reqId = state_.next_order_id();
    auto p = requests_.open(RequestKind::fundamental_data, reqId);
    try {
        send(ReqFundamentalData{reqId, std::move(contract), std::move(reportType), {}});
        // A caller that stops waiting (its own time limit) leaves no request behind.
        co_await await_answer(p);
    } catch (...) {
        requests_.erase(reqId);
        throw;
    }
    co_return std::move(p->text);
}

asio::awaitable<void> Client::reqAccountSummary() {
    require_connected();
    // The gateway allows only a couple of summary subscriptions per client: keep one.
    if (accountSummaryId_ != 0) {
        requests_.erase(accountSummaryId_);
        send(CancelAccountSummary{accountSummaryId_});
        // Zeroed before the new request goes out, so if that send fails the next call does not
        // cancel the old subscription a second time.
        accountSummaryId_ = 0;
    }
    const int reqId = state_.next_order_id();
    auto p = requests_.open(RequestKind::account_summary, reqId);
    try {
        send(ReqAccountSummary{reqId, "All", ACCOUNT_SUMMARY_TAGS});
    } catch (...) {
        requests_.erase(reqId);
        throw;
    }
    // Set before the wait, so even if the wait fails the next call knows which subscription to
    // cancel.
    accountSummaryId_ = reqId;
    co_await await_answer(p);
}

std::shared_ptr<Trade> Client::placeOrder(const Contract& contract, Order order) {
    require_connected();
    // An id the caller has set is kept; 0 means that none has been given. The client id, by
    // contrast, is always overwritten with our own.
    if (order.orderId == 0) order.orderId = state_.next_order_id();
    order.clientId = state_.clientId();
    // Encoded before the state hears of it: an order that cannot be sent leaves no trade.
    Encoded encoded = encode(PlaceOrder{contract, order}, serverVersion_);
    if (!encoded.ok()) throw Error(encoded.error);
    auto trade = state_.place_order(contract, order, WallClock::now());
    // The encoding above served as a check; the message itself is handed over here, after the
    // trade exists, so a status that comes back can find it.
    send(PlaceOrder{contract, order});
    log()->debug("placed order {}: {} {} {} {}", order.orderId, order.action,
                 is_unset(order.totalQuantity) ? 0.0 : order.totalQuantity, order.orderType,
                 describe(contract));
    orderStatusEvent.emit(trade);
    return trade;
}

// The request goes out first, so if it cannot be sent the state is not told of a cancel. Handlers
// hear of it only when the state returns a trade for the id.
void Client::cancelOrder(const Order& order) {
    require_connected();
    send(CancelOrder{order.orderId, {}});
    if (auto trade = state_.cancel_order(order.orderId, WallClock::now())) {
        orderStatusEvent.emit(trade);
    }
}

}  // namespace tws
