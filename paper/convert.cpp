/*
 * Copies records field by field between the engine's types and the codec's message structs.
 * Contracts and orders come in through from_wire, and the message builders turn engine records
 * into outgoing messages, using to_wire wherever a message holds a contract. The functions keep no
 * state and refuse nothing. They settle how an absent value looks on either side and leave it to
 * the engine to judge whether an order is acceptable.
 */
#include "paper/convert.h"

namespace paper {

Contract from_wire(const tws::Contract& c) {
    Contract out;
    out.conId = c.conId;
    out.symbol = c.symbol;
    out.secType = c.secType;
    out.lastTradeDateOrContractMonth = c.lastTradeDateOrContractMonth;
    // An unset strike becomes 0, so the engine's arithmetic on strikes does not meet the codec's
    // unset marker.
    out.strike = tws::is_unset(c.strike) ? 0.0 : c.strike;
    out.right = c.right;
    out.multiplier = c.multiplier;
    out.exchange = c.exchange;
    out.primaryExchange = c.primaryExchange;
    out.currency = c.currency;
    out.localSymbol = c.localSymbol;
    out.tradingClass = c.tradingClass;
    return out;
}

tws::Contract to_wire(const Contract& c) {
    tws::Contract out;
    // The engine's id is narrowed to the codec's int, so contract ids must stay within int range.
    out.conId = static_cast<int>(c.conId);
    out.symbol = c.symbol;
    out.secType = c.secType;
    out.lastTradeDateOrContractMonth = c.lastTradeDateOrContractMonth;
    out.strike = c.strike;
    out.right = c.right;
    out.multiplier = c.multiplier;
    out.exchange = c.exchange;
    out.primaryExchange = c.primaryExchange;
    out.currency = c.currency;
    out.localSymbol = c.localSymbol;
    out.tradingClass = c.tradingClass;
    return out;
}

tws::ContractDetails to_wire(const ContractDetails& d) {
    tws::ContractDetails out;
    out.contract = to_wire(d.contract);
    out.marketName = d.marketName;
    out.minTick = d.minTick;
    out.orderTypes = d.orderTypes;
    out.validExchanges = d.validExchanges;
    out.priceMagnifier = d.priceMagnifier;
    out.underConId = static_cast<int>(d.underConId);
    out.longName = d.longName;
    out.contractMonth = d.contractMonth;
    out.industry = d.industry;
    out.category = d.category;
    out.subcategory = d.subcategory;
    out.timeZoneId = d.timeZoneId;
    out.tradingHours = d.tradingHours;
    out.liquidHours = d.liquidHours;
    out.aggGroup = d.contract.secType == "FUT" ? 2147483647 : 1;
    out.underSymbol = d.underSymbol;
    out.underSecType = d.underSecType;
    out.marketRuleIds = d.marketRuleIds;
    out.realExpirationDate = d.realExpirationDate;
    // The last trade time goes out for futures. Other security types get an empty string even when
    // the details hold a time.
    out.lastTradeTime = d.contract.secType == "FUT" ? d.lastTradeTime : "";
    out.stockType = d.stockType;
    out.minSize = d.minSize;
    out.sizeIncrement = d.sizeIncrement;
    out.suggestedSizeIncrement = d.suggestedSizeIncrement;
    return out;
}

// The permanent id is not copied, because Engine::place assigns its own. Prices pass through even
// when unset: a limit order without a price must still look unset when the engine checks it,
// whereas a 0 put in here would pass as a price.
Order from_wire(const tws::Order& o) {
    Order out;
    out.orderId = o.orderId;
    out.clientId = o.clientId;
    out.account = o.account;
    out.action = o.action;
    // An unset quantity becomes 0. The engine refuses that for a new order, and for a change to an
    // existing order it takes 0 to mean that the old quantity stays.
    out.totalQuantity = tws::is_unset(o.totalQuantity) ? 0.0 : o.totalQuantity;
    out.orderType = o.orderType;
    out.lmtPrice = o.lmtPrice;
    out.auxPrice = o.auxPrice;
    out.tif = o.tif;
    out.ocaGroup = o.ocaGroup;
    out.ocaType = o.ocaType;
    out.orderRef = o.orderRef;
    out.transmit = o.transmit;
    out.parentId = o.parentId;
    out.outsideRth = o.outsideRth;
    out.openClose = o.openClose;
    out.origin = o.origin;
    return out;
}

tws::OpenOrder open_order_message(const OrderRecord& rec) {
    tws::OpenOrder m;
    m.contract = to_wire(rec.contract);
    tws::Order& o = m.order;
    const Order& src = rec.order;
    o.orderId = src.orderId;
    o.clientId = src.clientId;
    o.permId = src.permId;
    o.action = src.action;
    o.totalQuantity = src.totalQuantity;
    o.orderType = src.orderType;
    o.lmtPrice = src.lmtPrice;
    o.auxPrice = src.auxPrice;
    // A client may leave the time in force empty. The record keeps it empty, and the default is
    // filled in here, on the way out.
    o.tif = src.tif.empty() ? "DAY" : src.tif;
    o.ocaGroup = src.ocaGroup;
    // The type matters only together with a group, so an order outside any group reports 0
    // whatever type its client sent.
    o.ocaType = src.ocaGroup.empty() ? 0 : src.ocaType;
    o.account = src.account;
    o.openClose = src.openClose;
    o.origin = src.origin;
    o.orderRef = src.orderRef;
    o.transmit = src.transmit;
    o.parentId = src.parentId;
    o.outsideRth = src.outsideRth;
    o.exemptCode = -1;
    m.orderState.status = rec.status;
    // Until something has traded, commission and currency keep the defaults of the message struct.
    if (rec.filled > 0) {
        m.orderState.commission = rec.commissionPaid;
        m.orderState.commissionCurrency = "USD";
    }
    return m;
}

tws::OrderStatus order_status_message(const OrderRecord& rec) {
    tws::OrderStatus m;
    m.orderId = rec.order.orderId;
    m.status = rec.status;
    m.filled = rec.filled;
    m.remaining = rec.done() ? 0.0 : rec.remaining();
    // Must follow the line above, which reports nothing left for a finished order. One that ended
    // as Cancelled or Inactive still shows its unfilled part.
    if (rec.status == "Cancelled" || rec.status == "Inactive") m.remaining = rec.remaining();
    m.avgFillPrice = rec.avgFillPrice;
    m.permId = rec.order.permId;
    m.parentId = rec.order.parentId;
    m.lastFillPrice = rec.lastFillPrice;
    m.clientId = rec.order.clientId;
    m.whyHeld = rec.whyHeld;
    m.mktCapPrice = 0.0;
    return m;
}

tws::ExecutionData execution_message(const Execution& e, int reqId, const std::string& time) {
    tws::ExecutionData m;
    m.reqId = reqId;
    m.contract = to_wire(e.contract);
    tws::Execution& x = m.execution;
    x.execId = e.execId;
    x.time = time;
    x.acctNumber = e.account;
    x.exchange = e.exchange;
    x.side = e.side;
    x.shares = e.shares;
    x.price = e.price;
    x.permId = e.permId;
    x.clientId = e.clientId;
    x.orderId = e.orderId;
    x.cumQty = e.cumQty;
    x.avgPrice = e.avgPrice;
    x.orderRef = e.orderRef;
    x.lastLiquidity = e.lastLiquidity;
    return m;
}

tws::CommissionReport commission_message(const CommissionReport& r) {
    tws::CommissionReport m;
    m.execId = r.execId;
    m.commission = r.commission;
    m.currency = r.currency;
    // For a fill that only opens or adds to a position the engine leaves kUnsetDouble here, and it
    // is passed on unchanged.
    m.realizedPNL = r.realizedPNL;
    m.yield = tws::UNSET_DOUBLE;
    m.yieldRedemptionDate = 0;
    return m;
}

tws::Position position_message(const Position& p) {
    tws::Position m;
    m.account = p.account;
    m.contract = to_wire(p.contract);
    m.position = p.position;
    // The average cost already includes the multiplier and the commission paid on opening, so it
    // is not a plain price.
    m.avgCost = p.avgCost;
    return m;
}

tws::PortfolioValue portfolio_message(const PortfolioItem& item) {
    tws::PortfolioValue m;
    m.contract = to_wire(item.position.contract);
    m.position = item.position.position;
    m.marketPrice = item.marketPrice;
    m.marketValue = item.marketValue;
    m.averageCost = item.position.avgCost;
    m.unrealizedPNL = item.unrealizedPnl;
    m.realizedPNL = item.position.realizedPnl;
    m.accountName = item.position.account;
    return m;
}

}  // namespace paper
