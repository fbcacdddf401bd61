/*
 * Turns the broker layer's account values, portfolio items, trades and tickers into the JSON rows
 * the heartbeat sends. Nothing is kept between calls, so the order of calls does not matter. A
 * missing result means there is nothing to send, and the heartbeat then leaves out that row or
 * field. Optional numbers inside a row go through one helper, so a row does not carry the broker's
 * marker for an unset value.
 */
#include "bridge/feeds/heartbeat_body.h"

#include <cmath>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/gateway_number.h"
#include "bridge/core/text.h"

namespace orvane {

namespace {

// Zero, absent, unset and not-a-number all read as 0.0 in the rows.
double or_zero(double v) {
    return gateway_number_or(v, 0.0);
}

bool positive(double v) {
    return !std::isnan(v) && v > 0.0;
}

}  // namespace

std::optional<double> _account_value(const std::vector<tws::AccountValue>& values,
                                     std::string_view tag) {
    std::optional<double> first;
    for (const auto& v : values) {
        if (v.tag != tag) continue;
        auto number = parse_double(v.value);
        if (!number) continue;
        // Returns at once, even when another currency came first: with 100 in USD followed by 280
        // in BASE the answer is 280, and without the BASE entry it is 100.
        if (v.currency.empty() || v.currency == "BASE") return number;
        if (!first) first = number;
    }
    return first;
}

std::optional<nlohmann::ordered_json> position_row(const tws::PortfolioItem& item) {
    const tws::Contract& c = item.contract;
    if (c.secType != "FUT" && c.secType != "OPT") return std::nullopt;
    nlohmann::ordered_json row;
    row["conId"] = c.conId;
    row["symbol"] = c.localSymbol;
    row["quantity"] = item.position;
    // IB's average cost for these types includes the multiplier, so dividing gives a price per
    // unit: 250 at a multiplier of 100 becomes 2.5.
    row["avgCost"] = item.averageCost / multiplier_or(c.multiplier, 1.0);
    row["unrealizedPnl"] = or_zero(item.unrealizedPNL);
    row["marketPrice"] = or_zero(item.marketPrice);
    row["secType"] = c.secType;
    if (c.secType == "OPT") {
        row["underlying"] = c.symbol;
        row["right"] = c.right.empty() ? std::string() : c.right.substr(0, 1);
        row["strike"] = or_zero(c.strike);
        row["expiry"] = expiry_text(c.lastTradeDateOrContractMonth);
        row["multiplier"] = multiplier_or(c.multiplier, 100.0);
    }
    return row;
}

nlohmann::ordered_json open_order_row(const tws::Trade& trade) {
    const tws::Order& o = trade.order;
    const bool stop = o.orderType == "STP" || o.orderType == "STP LMT";
    // Stop orders keep their trigger in auxPrice, so a stop-limit row shows the trigger and not
    // the limit. A market order has no limit price set and ends up as 0.0.
    const double price = stop ? o.auxPrice : o.lmtPrice;
    nlohmann::ordered_json row;
    row["orderId"] = o.orderId;
    row["conId"] = trade.contract.conId;
    row["symbol"] = trade.contract.localSymbol;
    row["action"] = o.action;
    row["type"] = o.orderType;
    row["price"] = or_zero(price);
    row["status"] = trade.orderStatus.status;
    row["parentId"] = o.parentId;
    row["tif"] = o.tif;
    return row;
}

std::optional<nlohmann::ordered_json> quote_row(const std::string& symbol, const tws::Ticker& line,
                                                const nlohmann::ordered_json& futureSpec) {
    if (!positive(line.bid) || !positive(line.ask)) return std::nullopt;
    nlohmann::ordered_json q;
    q["conId"] =
        (futureSpec.is_object() && futureSpec.contains("conId")) ? futureSpec["conId"] : nullptr;
    q["symbol"] = symbol;
    q["bid"] = line.bid;
    q["ask"] = line.ask;
    q["bidSize"] = or_zero(line.bidSize);
    q["askSize"] = or_zero(line.askSize);
    return q;
}

}  // namespace orvane
