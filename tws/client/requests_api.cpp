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
    core_.require_connected();
    const int reqId = core_.state().next_order_id();
    auto p = core_.requests().open(RequestKind::contract_details, reqId);
    try {
        send(ReqContractData{reqId, std::move(contract)});
    } catch (...) {
        core_.requests().erase(reqId);
        throw;
    }
    co_await await_answer(p);
    co_return std::move(p->details);
}

asio::awaitable<Contract> Client::qualifyContract(Contract contract) {
    auto details = co_await reqContractDetails(contract);
    if (details.empty()) {
        throw Error(
            "No security definition has been found for the request (" + describe(contract) + ")",
            200);
    }
    co_return std::move(details.front().contract);
}

asio::awaitable<std::shared_ptr<BarList>> Client::reqHistoricalData(
    Contract contract, std::string endDateTime, std::string durationStr, std::string barSizeSetting,
    std::string whatToShow, bool useRTH, int formatDate, bool keepUpToDate) {
    core_.require_connected();
    auto bars = std::make_shared<BarList>();
    bars->contract = std::move(contract);
    bars->endDateTime = std::move(endDateTime);
    bars->durationStr = std::move(durationStr);
    bars->barSizeSetting = std::move(barSizeSetting);
    bars->whatToShow = std::move(whatToShow);
    bars->useRTH = useRTH;
    bars->formatDate = formatDate;
    bars->keepUpToDate = keepUpToDate;

    core_.admit_historical(*bars, SteadyClock::now());

    const int reqId = core_.state().next_order_id();
    core_.state().add_bars(reqId, bars);
    auto p = core_.requests().open(RequestKind::historical_data, reqId);
    try {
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
        co_await await_answer(p);
    } catch (...) {
        core_.requests().erase(reqId);
        core_.state().remove_bars(reqId);
        throw;
    }
    if (keepUpToDate) {
        bars->active = true;
    } else {
        core_.state().remove_bars(reqId);  // a plain answer is complete: nothing more will come
    }
    co_return bars;
}

void Client::cancelHistoricalData(const std::shared_ptr<BarList>& bars) {
    if (!bars) return;
    const int reqId = bars->reqId;
    bars->active = false;
    if (reqId == 0) return;
    core_.state().remove_bars(reqId);
    if (isConnected()) send(CancelHistoricalData{reqId});
}

std::shared_ptr<Ticker> Client::reqMktData(Contract contract, std::string genericTickList,
                                           bool snapshot) {
    core_.require_connected();
    auto ticker = std::make_shared<Ticker>();
    ticker->contract = std::move(contract);
    ticker->genericTickList = std::move(genericTickList);
    ticker->snapshot = snapshot;
    ticker->active = true;
    try {
        Actions actions;
        core_.send_mkt_data(ticker, actions);
        run(actions);
    } catch (...) {
        core_.state().remove_ticker(ticker->tickerId);
        throw;
    }
    return ticker;
}

void Client::cancelMktData(const std::shared_ptr<Ticker>& ticker) {
    if (!ticker) return;
    const int tickerId = ticker->tickerId;
    ticker->active = false;
    if (tickerId == 0) return;
    core_.state().remove_ticker(tickerId);
    if (isConnected()) send(CancelMktData{tickerId});
}

void Client::reqMarketDataType(int marketDataType) {
    core_.require_connected();
    send(ReqMarketDataType{marketDataType});
    core_.market_data_type() = marketDataType;
}

asio::awaitable<std::vector<OptionChain>> Client::reqSecDefOptParams(std::string underlyingSymbol,
                                                                     std::string futFopExchange,
                                                                     std::string underlyingSecType,
                                                                     int underlyingConId) {
    core_.require_connected();
    const int reqId = core_.state().next_order_id();
    auto p = core_.requests().open(RequestKind::option_params, reqId);
    try {
        send(ReqSecDefOptParams{reqId, std::move(underlyingSymbol), std::move(futFopExchange),
                                std::move(underlyingSecType), underlyingConId});
    } catch (...) {
        core_.requests().erase(reqId);
        throw;
    }
    co_await await_answer(p);
    co_return std::move(p->chains);
}

asio::awaitable<std::string> Client::reqFundamentalData(Contract contract, std::string reportType) {
    core_.require_connected();
    const int reqId = core_.state().next_order_id();
    auto p = core_.requests().open(RequestKind::fundamental_data, reqId);
    try {
        send(ReqFundamentalData{reqId, std::move(contract), std::move(reportType), {}});
        // A caller that stops waiting (its own time limit) leaves no request behind.
        co_await await_answer(p);
    } catch (...) {
        core_.requests().erase(reqId);
        throw;
    }
    co_return std::move(p->text);
}

asio::awaitable<void> Client::reqAccountSummary() {
    core_.require_connected();
    // The gateway allows only a couple of summary subscriptions per client: keep one.
    if (core_.account_summary_id() != 0) {
        core_.requests().erase(core_.account_summary_id());
        send(CancelAccountSummary{core_.account_summary_id()});
        core_.account_summary_id() = 0;
    }
    const int reqId = core_.state().next_order_id();
    auto p = core_.requests().open(RequestKind::account_summary, reqId);
    try {
        send(ReqAccountSummary{reqId, "All", ACCOUNT_SUMMARY_TAGS});
    } catch (...) {
        core_.requests().erase(reqId);
        throw;
    }
    core_.account_summary_id() = reqId;
    co_await await_answer(p);
}

std::shared_ptr<Trade> Client::placeOrder(const Contract& contract, Order order) {
    core_.require_connected();
    if (order.orderId == 0) order.orderId = core_.state().next_order_id();
    order.clientId = core_.state().clientId();
    // Encoded before the state hears of it: an order that cannot be sent leaves no trade.
    Encoded encoded = encode(PlaceOrder{contract, order}, core_.server_version());
    if (!encoded.ok()) throw Error(encoded.error);
    auto trade = core_.state().place_order(contract, order, WallClock::now());
    send(PlaceOrder{contract, order});
    log()->debug("placed order {}: {} {} {} {}", order.orderId, order.action,
                 is_unset(order.totalQuantity) ? 0.0 : order.totalQuantity, order.orderType,
                 describe(contract));
    orderStatusEvent.emit(trade);
    return trade;
}

void Client::cancelOrder(const Order& order) {
    core_.require_connected();
    send(CancelOrder{order.orderId, {}});
    if (auto trade = core_.state().cancel_order(order.orderId, WallClock::now())) {
        orderStatusEvent.emit(trade);
    }
}

}  // namespace tws
