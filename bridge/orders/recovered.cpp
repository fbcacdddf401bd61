// A command handed out again after the bridge stopped in its wait: what became of its orders,
// read from the records that name it and the gateway's lists (its orders carry the command in
// their orderRef, so the gateway names them even when the records have gone).

#include <algorithm>
#include <cmath>
#include <set>

#include "bridge/core/bridge.h"
#include "bridge/orders/order_answers.h"
#include "bridge/orders/results.h"
#include "bridge/reporting/order_book.h"
#include "bridge/reporting/report_bodies.h"

namespace orvane {
namespace {

// The fallback for an order without a record: a child is a stop when its type is "STP" and a
// target otherwise.
std::string role_of_order(const tws::Order& order) {
    if (order.parentId != 0) return order.orderType == "STP" ? "stop" : "target";
    return "parent";
}

}  // namespace

// Merges three sources into one map by order id: the stored records, the gateway's trades, then
// its executions. Each may know orders the others lack, so each can add an entry. Records go first
// because their roles are exact, and later sources only fill in a role that is still empty. The
// map's ordering gives the ascending ids that CommandOrders promises.
CommandOrders Bridge::command_orders(const std::string& commandId) const {
    const std::string ref = order_ref_of(commandId);
    std::map<OrderId, CommandOrder> found;
    CommandOrders out;
    for (const auto& [id, record] : tracked) {
        if (record.commandId != commandId) continue;
        CommandOrder& o = found[id];
        o.orderId = id;
        o.role = record.role;
        o.parentOrderId = record.parentOrderId;
        out.conId = record.conId;
        out.symbol = record.symbol;
    }
    for (const auto& t : ib.trades()) {
        // Order ids are counted per API client, so another client's order could carry the same
        // number.
        if (t->order.clientId != ib.clientId()) continue;
        const Tracked* record = record_of(*t);
        // A record, where there is one, decides alone; the orderRef is asked only without it.
        const bool named = record ? record->commandId == commandId : t->order.orderRef == ref;
        if (!named) continue;
        CommandOrder& o = found[t->order.orderId];
        o.orderId = t->order.orderId;
        if (o.role.empty()) {
            o.role = role_of_order(t->order);
            if (t->order.parentId) o.parentOrderId = t->order.parentId;
        }
        o.status = t->orderStatus.status;
        o.filled = std::max(o.filled, status_number(t->orderStatus.filled));
        o.avgFillPrice = status_number(t->orderStatus.avgFillPrice);
        if (out.symbol.empty()) {
            out.symbol = t->contract.localSymbol;
            out.conId = t->contract.conId;
        }
    }
    std::set<std::string> seen;
    std::map<OrderId, double> executed;
    for (const auto& fill : ib.fills()) {
        const tws::Execution& e = fill->execution;
        // An execution listed twice is counted once, by its execId; otherwise its shares and
        // commission would be added again.
        if (e.clientId != ib.clientId() || !seen.insert(e.execId).second) continue;
        const auto known = found.find(e.orderId);
        // For an order already found, an empty orderRef is accepted, but one naming something else
        // is not, even though the id matches. An unknown order needs the exact reference.
        const bool named =
            known != found.end() ? (e.orderRef.empty() || e.orderRef == ref) : e.orderRef == ref;
        if (!named) continue;
        CommandOrder& o = found[e.orderId];
        o.orderId = e.orderId;
        if (o.role.empty()) o.role = "parent";
        // An unset or non-finite size would spoil the whole sum, so it is left out.
        if (std::isfinite(e.shares) && e.shares != tws::UNSET_DECIMAL)
            executed[e.orderId] += e.shares;
        o.avgFillPrice = execution_price(e);
        if (fill->commissionReport)
            o.commissionCents += commission_cents(fill->commissionReport->commission);
        if (out.symbol.empty()) {
            out.symbol = fill->contract.localSymbol;
            out.conId = fill->contract.conId;
        }
    }
    for (auto& [id, o] : found) {
        // Status and executions count the same fills, so the larger is taken and not their sum: 3
        // by status and 5 by executions give 5. An order without executions gets 0 here and keeps
        // its status figure.
        o.filled = std::max(o.filled, executed[id]);
        // The store's tally knows commissions of executions before this connection too.
        if (const auto it = tracked.find(id); it != tracked.end()) {
            o.commissionCents = std::max(o.commissionCents, it->second.commissionCents);
        }
        out.orders.push_back(o);
    }
    if (const auto spec = _spec(out.symbol)) {
        out.multiplier = spec->multiplier;
        out.tickSize = spec->tickSize;
        out.option = spec->secType == SecType::Option;
    }
    return out;
}

// Does the whole gathering for the symbol alone; empty when no order of the command is found.
std::string Bridge::command_symbol(const std::string& commandId) const {
    return command_orders(commandId).symbol;
}

nlohmann::ordered_json Bridge::recover_answer(const std::string& name,
                                              const std::string& commandId) {
    const CommandOrders found = command_orders(commandId);
    nlohmann::ordered_json result = recovered_answer(name, commandId, found);
    // An entry answered as filled here is reported by this answer, as OPEN's own would be.
    if (name == "OPEN" && result.value("status", "") == "Filled") {
        // The id is there: recovered_answer says "Filled" for OPEN only after it has found the
        // entry and set orderId.
        const OrderId entry = result["orderId"].get<OrderId>();
        // An entry already reported keeps the price and quantity of that first report. The flag
        // and both values are set before the save, so the store gets them together.
        if (const auto it = tracked.find(entry); it != tracked.end() && !it->second.reportedFill) {
            it->second.reportedFill = true;
            it->second.entryPrice = result["avgFillPrice"].get<double>();
            it->second.reportedQuantity = result["filledQuantity"].get<double>();
            _save_tracked();
        }
    }
    return result;
}

}  // namespace orvane
