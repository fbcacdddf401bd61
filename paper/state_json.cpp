/*
 * Turns the engine's records, the market's quotes and the session limits and faults into JSON
 * values, built afresh on each call with nothing cached. List builders start from an explicit
 * empty array or object, so having nothing to report gives [] or {} and not null. Prices that may
 * be unset pass through one helper that maps them to null. The two history-refusal converters are
 * inverses, so a name written out here can be read back in.
 */
#include "paper/state_json.h"

#include "paper/scenario.h"

namespace paper {

namespace {

// Unset prices in the TWS API are DBL_MAX, about 1.8e308, which is finite and would otherwise
// print as a huge number; the 1e300 threshold catches it. NaN fails that comparison and is caught
// by isfinite. Negative prices such as -5.0 pass through unchanged.
nlohmann::json price_or_null(double v) {
    if (v >= 1e300 || !std::isfinite(v)) return nullptr;
    return v;
}

}  // namespace

// Gives one object per record, in the engine's order. A held order shows "Held" in place of its
// own status, and fillParts is null unless the order is set to fill in parts.
nlohmann::json orders_json(const Core& core) {
    auto out = nlohmann::json::array();
    for (const OrderRecord* r : core.engine.orders()) {
        const Order& o = r->order;
        // The library makes an object of a braced list only if each element is a pair starting
        // with a string. One entry of another shape would turn the whole record into an array.
        out.push_back({
            {"permId", o.permId},
            {"orderId", o.orderId},
            {"clientId", o.clientId},
            {"account", o.account},
            {"symbol", r->contract.localSymbol},
            {"conId", r->contract.conId},
            {"secType", r->contract.secType},
            {"action", o.action},
            {"quantity", o.totalQuantity},
            {"orderType", o.orderType},
            {"lmtPrice", price_or_null(o.lmtPrice)},
            {"auxPrice", price_or_null(o.auxPrice)},
            {"tif", o.tif},
            {"outsideRth", o.outsideRth},
            {"ocaGroup", o.ocaGroup},
            {"ocaType", o.ocaType},
            {"parentId", o.parentId},
            {"transmit", o.transmit},
            {"status", r->held() ? "Held" : r->status},
            {"filled", r->filled},
            {"remaining", r->remaining()},
            {"avgFillPrice", r->avgFillPrice},
            {"orderRef", o.orderRef},
            {"fillParts", r->parts ? nlohmann::json{{"chunk", r->parts->chunk},
                                                    {"intervalMs", r->parts->interval.count()}}
                                   : nlohmann::json()},
            {"forgotten", r->forgotten},
        });
    }
    return out;
}

// Average cost and realized profit go out as the engine holds them, without the null mapping used
// for order prices.
nlohmann::json positions_json(const Core& core) {
    auto out = nlohmann::json::array();
    for (const Position& p : core.engine.positions())
        out.push_back({{"account", p.account},
                       {"symbol", p.contract.localSymbol},
                       {"conId", p.contract.conId},
                       {"secType", p.contract.secType},
                       {"position", p.position},
                       {"avgCost", p.avgCost},
                       {"realizedPnl", p.realizedPnl}});
    return out;
}

// Joins each execution with its commission report in one flat object. The realized profit becomes
// null while the report holds an unset value.
nlohmann::json executions_json(const Core& core) {
    auto out = nlohmann::json::array();
    for (const ExecutionRecord& r : core.engine.executions()) {
        const Execution& e = r.execution;
        // The time is floored to whole seconds before it is formatted in the core's zone, so
        // 10:00:00.900 shows as 10:00:00.
        out.push_back({{"execId", e.execId},
                       {"orderId", e.orderId},
                       {"clientId", e.clientId},
                       {"permId", e.permId},
                       {"account", e.account},
                       {"symbol", e.contract.localSymbol},
                       {"conId", e.contract.conId},
                       {"side", e.side},
                       {"shares", e.shares},
                       {"price", e.price},
                       {"cumQty", e.cumQty},
                       {"avgPrice", e.avgPrice},
                       {"time", tws::format_datetime(
                                    std::chrono::floor<std::chrono::seconds>(e.time), core.zone())},
                       {"commission", r.commission.commission},
                       {"realizedPnl", price_or_null(r.commission.realizedPNL)}});
    }
    return out;
}

// Values are asked of the engine account by account. The keys follow IB's account-value tags,
// hence their different capitals.
nlohmann::json accounts_json(Core& core) {
    auto out = nlohmann::json::array();
    for (const std::string& a : core.engine.accounts()) {
        const AccountValues v = core.engine.account_values(a);
        out.push_back({{"account", a},
                       {"NetLiquidation", v.netLiquidation},
                       {"TotalCashValue", v.totalCash},
                       {"BuyingPower", v.buyingPower},
                       {"MaintMarginReq", v.maintMargin},
                       {"InitMarginReq", v.initMargin},
                       {"UnrealizedPnL", v.unrealizedPnl},
                       {"RealizedPnL", v.realizedPnl}});
    }
    return out;
}

// Bid, ask, last and close are stored unfiltered; a NaN among them stays a float in the value and
// becomes null only when the JSON is dumped.
nlohmann::json quote_json(Core& core, const Instrument& inst) {
    const Quote q = core.market.quote(inst);
    nlohmann::json j{{"symbol", inst.details.contract.localSymbol},
                     {"conId", inst.details.contract.conId},
                     {"secType", inst.details.contract.secType},
                     {"bid", q.bid},
                     {"ask", q.ask},
                     {"last", q.last},
                     {"close", q.close},
                     {"marketDataType", inst.marketDataType},
                     {"fillPolicy", fill_policy_json(inst.fill)},
                     {"halted", q.halted}};
    // These three keys are absent, not null, when the market gives no option model, so a reader
    // must test for the key.
    if (auto m = core.market.option_model(inst)) {
        j["impliedVol"] = m->impliedVol;
        j["delta"] = m->greeks.delta;
        j["underlyingPrice"] = m->underlyingPrice;
    }
    return j;
}

// The same limits the session checks: a pacing value of false skips the pacing check but leaves
// maxOpenHistorical in force.
nlohmann::json limits_json(const Limits& limits) {
    return {{"maxLines", limits.maxLines},
            {"maxOpenHistorical", limits.maxOpenHistorical},
            {"pacing", limits.pacing}};
}

// Each entry comes from a session's load snapshot. Lines and streams are the current counts, and
// refusedHistory leaves out requests refused for a contract's fault.
nlohmann::json load_json(const std::vector<SessionLoad>& load) {
    auto out = nlohmann::json::array();
    for (const SessionLoad& l : load)
        out.push_back({{"clientId", l.clientId},
                       {"lines", l.lines},
                       {"streams", l.streams},
                       {"peakLines", l.peakLines},
                       {"peakStreams", l.peakStreams},
                       {"refusedLines", l.refusedLines},
                       {"refusedHistory", l.refusedHistory}});
    return out;
}

// Keys are the symbols as stored, which the session compares with an upper-cased local symbol.
nlohmann::json refused_history_json(const Core& core) {
    auto out = nlohmann::json::object();
    for (const auto& [symbol, kind] : core.refusedHistory) out[symbol] = to_string(kind);
    return out;
}

// A delay of 0 is written as 0 and stays distinct from null. Both branches are spelled as json
// because the conditional needs one common type.
nlohmann::json commission_fault_json(const CommissionFault& fault) {
    return {{"left", fault.left},
            {"delayMs", fault.delay ? nlohmann::json(fault.delay->count()) : nlohmann::json()}};
}

// Everything but NoData falls to "no-permission", so a new enumerator needs its own branch here
// and in the parser below.
const char* to_string(HistoryRefusal kind) {
    return kind == HistoryRefusal::NoData ? "no-data" : "no-permission";
}

// The match is exact and case-sensitive: "No-Data" gives nullopt, which the caller has to handle.
std::optional<HistoryRefusal> parse_history_refusal(const std::string& name) {
    if (name == "no-data") return HistoryRefusal::NoData;
    if (name == "no-permission") return HistoryRefusal::NoPermission;
    return std::nullopt;
}

}  // namespace paper
