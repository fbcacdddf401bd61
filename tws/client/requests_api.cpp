// The requests the engine makes: the core lists each one's frame and the entry to wait on; the
// client writes the frame and waits.

#include "tws/client/client.h"

namespace tws {

// The matches gather in the entry while this coroutine is suspended, so `p` is held here until the
// wait ends. A request that fails leaves through the wait, and the co_return is then not reached.
asio::awaitable<std::vector<ContractDetails>> Client::reqContractDetails(Contract contract) {
    Actions actions;
    auto p = core_.contract_details(std::move(contract), actions);
    run(actions);
    co_await await_answer(p);
    // A member of the entry is not moved implicitly by co_return; without std::move the whole
    // vector would be copied.
    co_return std::move(p->details);
}

asio::awaitable<Contract> Client::qualifyContract(Contract contract) {
    // Passed as a copy, because the same contract is needed again to choose among the answers.
    auto details = co_await reqContractDetails(contract);
    co_return ConnectionCore::first_match(details, contract);
}

asio::awaitable<std::shared_ptr<BarList>> Client::reqHistoricalData(
    Contract contract, std::string endDateTime, std::string durationStr, std::string barSizeSetting,
    std::string whatToShow, bool useRTH, int formatDate, bool keepUpToDate) {
    // The list carries the request's own parameters, and the core gets nothing else but the time,
    // so they must all be set before historical_data is called.
    auto bars = std::make_shared<BarList>();
    bars->contract = std::move(contract);
    bars->endDateTime = std::move(endDateTime);
    bars->durationStr = std::move(durationStr);
    bars->barSizeSetting = std::move(barSizeSetting);
    bars->whatToShow = std::move(whatToShow);
    bars->useRTH = useRTH;
    bars->formatDate = formatDate;
    bars->keepUpToDate = keepUpToDate;

    Actions actions;
    auto p = core_.historical_data(bars, SteadyClock::now(), actions);
    // The send is inside the try as well as the wait: whichever of them throws, the core is told
    // that this history request was given up.
    try {
        run(actions);
        co_await await_answer(p);
    } catch (...) {
        core_.history_abandoned(p->reqId);
        // Rethrown as it came, so the caller sees the first error and gets no half-filled list.
        throw;
    }
    // Reached only when the wait ended without an exception, so a request is reported either as
    // answered or as abandoned, not as both.
    core_.history_answered(bars, p->reqId);
    co_return bars;
}

void Client::cancelHistoricalData(const std::shared_ptr<BarList>& bars) {
    Actions actions;
    core_.cancel_history(bars, actions);
    run(actions);
}

// Not a coroutine: the ticker is returned as soon as the actions have run, without waiting for a
// first price.
std::shared_ptr<Ticker> Client::reqMktData(Contract contract, std::string genericTickList,
                                           bool snapshot) {
    Actions actions;
    auto ticker =
        core_.market_data(std::move(contract), std::move(genericTickList), snapshot, actions);
    run(actions);
    return ticker;
}

void Client::cancelMktData(const std::shared_ptr<Ticker>& ticker) {
    Actions actions;
    core_.cancel_market_data(ticker, actions);
    run(actions);
}

void Client::reqMarketDataType(int marketDataType) {
    Actions actions;
    core_.market_data_type(marketDataType, actions);
    run(actions);
}

// Works like reqContractDetails, but the answers gather in the entry's `chains`, one element per
// answer set.
asio::awaitable<std::vector<OptionChain>> Client::reqSecDefOptParams(std::string underlyingSymbol,
                                                                     std::string futFopExchange,
                                                                     std::string underlyingSecType,
                                                                     int underlyingConId) {
    Actions actions;
    auto p = core_.option_params(std::move(underlyingSymbol), std::move(futFopExchange),
                                 std::move(underlyingSecType), underlyingConId, actions);
    run(actions);
    co_await await_answer(p);
    co_return std::move(p->chains);
}

// Shared end of the requests whose answer is a single text. The entry is taken by value, so the
// coroutine's frame holds its own share of it while suspended. The caller must have run the
// request's actions first, as nothing is sent here.
asio::awaitable<std::string> Client::text_answer(std::shared_ptr<PendingRequest> p) {
    try {
        // A caller that stops waiting (its own time limit) leaves no request behind.
        co_await await_answer(p);
    } catch (...) {
        // The id is read from the entry, which outlives the failed wait because `p` still holds
        // it.
        core_.forget(p->reqId);
        throw;
    }
    co_return std::move(p->text);
}

asio::awaitable<std::string> Client::reqFundamentalData(Contract contract, std::string reportType) {
    Actions actions;
    auto p = core_.fundamental_data(std::move(contract), std::move(reportType), actions);
    run(actions);
    co_return co_await text_answer(std::move(p));
}

asio::awaitable<std::string> Client::reqWshMetaData() {
    Actions actions;
    auto p = core_.wsh_meta_data(actions);
    run(actions);
    co_return co_await text_answer(std::move(p));
}

asio::awaitable<std::string> Client::reqWshEventData(ReqWshEventData query) {
    Actions actions;
    auto p = core_.wsh_event_data(std::move(query), actions);
    run(actions);
    co_return co_await text_answer(std::move(p));
}

// Nothing is handed back: the wait only tells the caller that the summary has come to its end, or
// throws if it failed.
asio::awaitable<void> Client::reqAccountSummary() {
    Actions actions;
    auto p = core_.account_summary(actions);
    run(actions);
    co_await await_answer(p);
}

// The order is taken by value and moved into the core, so the caller's own order object is left as
// it was. The trade comes back before the gateway has answered.
std::shared_ptr<Trade> Client::placeOrder(const Contract& contract, Order order) {
    Actions actions;
    auto trade = core_.place_order(contract, std::move(order), WallClock::now(), actions);
    run(actions);
    return trade;
}

void Client::cancelOrder(const Order& order) {
    Actions actions;
    core_.cancel_order(order, WallClock::now(), actions);
    run(actions);
}

void Client::reqGlobalCancel() {
    Actions actions;
    core_.global_cancel(actions);
    run(actions);
}

}  // namespace tws
