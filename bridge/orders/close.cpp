// CLOSE and FLATTEN_ALL: market orders that take the account out of its positions, each
// recorded before it is placed so that its execution is reported as a close.

#include <spdlog/spdlog.h>

#include <cmath>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/core/commands.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::vector<std::shared_ptr<tws::Trade>> Bridge::own_open_trades() const {
    // Order ids are per client: another program's order with one of our ids is not ours to
    // cancel or change.
    std::vector<std::shared_ptr<tws::Trade>> own;
    for (auto& t : ib.openTrades()) {
        if (t->order.clientId == ib.clientId()) own.push_back(std::move(t));
    }
    return own;
}

std::optional<tws::PositionItem> Bridge::position_in(const std::string& localSymbol) const {
    for (const auto& p : ib.positions(accountId)) {
        if (p.contract.localSymbol == localSymbol && p.position != 0.0) return p;
    }
    return std::nullopt;
}

void Bridge::_cancel_children(std::optional<OrderId> parent) {
    if (!parent) return;
    const auto stop = _child_id(*parent, "stop");
    const auto target = _child_id(*parent, "target");
    for (const auto& t : own_open_trades()) {
        const OrderId id = t->order.orderId;
        if (t->order.parentId != *parent && id != stop && id != target) continue;
        try {
            ib.cancelOrder(t->order);
        } catch (const std::exception& e) {
            bridge_log()->debug("cancel of order {} failed: {}", id, e.what());
        }
    }
}

asio::awaitable<std::optional<Bridge::HeldPosition>> Bridge::held_position(
    const std::string& commandId, const Json& params) {
    HeldPosition held;
    held.symbol = param_symbol(params);
    auto resolved = co_await _qualify(held.symbol, param_text(params, "secType"));
    if (!resolved) {
        co_await report(commandId, no_security_definition(held.symbol));
        co_return std::nullopt;
    }
    auto found = position_in(held.symbol);
    if (!found) {
        co_await report(commandId, nothing_to_act_on("position already gone"));
        co_return std::nullopt;
    }
    held.contract = std::move(*resolved);
    held.position = std::move(*found);
    co_return held;
}

asio::awaitable<void> Bridge::_close(std::string commandId, Json params) {
    const auto held = co_await held_position(commandId, params);
    if (!held) co_return;
    const std::string& sym = held->symbol;
    const tws::Contract& contract = held->contract;
    const tws::PositionItem& position = held->position;
    const auto parentOrderId = optional_order_id(params, "parentOrderId");
    const auto stopOrderId = optional_order_id(params, "stopOrderId");
    const auto targetOrderId = optional_order_id(params, "targetOrderId");

    _cancel_children(parentOrderId);
    const std::optional<OrderId> namedOrders[] = {stopOrderId, targetOrderId};
    for (const auto& id : namedOrders) {
        if (!id) continue;
        for (const auto& t : own_open_trades()) {
            if (t->order.orderId != *id) continue;
            // The close goes out whatever happens to the old exit: leaving the position open
            // is the worse outcome, and the broker's OCA and position checks guard the rest.
            try {
                ib.cancelOrder(t->order);
            } catch (const std::exception& e) {
                bridge_log()->warn("close: cancel of order {} failed: {}", *id, e.what());
            }
        }
    }

    // An exit of the named bracket that executed just now may not be in the position message
    // yet: the close sells what is really left, never the exit's part a second time.
    std::vector<OrderId> bracketExits;
    for (const auto& id : {stopOrderId, targetOrderId,
                           parentOrderId ? _child_id(*parentOrderId, "stop") : std::nullopt,
                           parentOrderId ? _child_id(*parentOrderId, "target") : std::nullopt}) {
        if (id) bracketExits.push_back(*id);
    }
    const double left = size_left(position.position, unreported_change(contract, &bracketExits));
    if (left <= 0.0) {
        bridge_log()->info("close {}: the position in {} already left through its exits", commandId,
                           sym);
        cancel_exits_left_on(contract.conId, sym);
        co_await report(commandId, nothing_to_act_on("position already gone"));
        co_return;
    }

    const bool option = contract.secType == "OPT";
    tws::Order order;
    order.orderId = ib.next_order_id();
    order.action = position.position > 0 ? "SELL" : "BUY";
    order.totalQuantity = left;
    order.orderType = "MKT";
    order.outsideRth = !option;

    Tracked record;
    record.orderId = order.orderId;
    record.role = "close";
    record.symbol = sym;
    record.conId = contract.conId;
    record.quantity = order.totalQuantity;
    record.commandId = commandId;
    record.parentOrderId = parentOrderId;
    record.entryPrice = position.avgCost / multiplier_or(contract.multiplier, 1.0);
    add_tracked(std::move(record));
    // Recorded before it goes out: its execution must never find no record.
    _save_tracked();
    std::shared_ptr<tws::Trade> trade;
    try {
        trade = place(contract, order);
    } catch (...) {
        // Never placed: its record would count as an open order for good.
        remove_tracked(order.orderId);
        _save_tracked();
        throw;
    }

    co_await wait_for_order(trade);
    const double filled = status_number(trade->orderStatus.filled);
    // The whole position is sold: any other bracket's stop or target on the contract would
    // open a new position when crossed.
    if (filled >= order.totalQuantity) cancel_exits_left_on(contract.conId, sym);
    if (filled > 0.0) co_await sleep_for(timing_.after_fill_pause);

    const auto it = tracked.find(order.orderId);
    Json result;
    result["orderId"] = order.orderId;
    result["status"] = trade->orderStatus.status;
    result["filledQuantity"] = filled;
    result["avgFillPrice"] = status_number(trade->orderStatus.avgFillPrice);
    result["commissionCents"] = it != tracked.end() ? it->second.commissionCents : 0;
    co_await report(commandId, std::move(result));
}

asio::awaitable<void> Bridge::_flatten(std::string commandId) {
    // One order that cannot be cancelled must not keep the account in all its positions.
    for (const auto& t : ib.openTrades()) {
        try {
            ib.cancelOrder(t->order);
        } catch (const std::exception& e) {
            bridge_log()->warn("flatten: cancel of order {} failed: {}", t->order.orderId,
                               e.what());
        }
    }

    int placed = 0;
    std::vector<std::string> failures;
    for (const auto& p : ib.positions(accountId)) {
        const std::string& secType = p.contract.secType;
        if ((secType != "FUT" && secType != "OPT") || p.position == 0.0) continue;
        // An exit that executed just before its cancel went out may not be in the position
        // message yet: the order sells what is really held, never that part again.
        const double held = size_left(p.position, unreported_change(p.contract));
        if (held <= 0.0) continue;
        tws::Contract contract = p.contract;
        if (contract.exchange.empty()) contract.exchange = position_exchange(contract);

        tws::Order order;
        order.orderId = ib.next_order_id();
        order.action = p.position > 0 ? "SELL" : "BUY";
        order.totalQuantity = held;
        order.orderType = "MKT";
        order.outsideRth = secType != "OPT";

        Tracked record;
        record.orderId = order.orderId;
        record.role = "flatten";
        record.symbol = contract.localSymbol;
        record.conId = contract.conId;
        record.quantity = order.totalQuantity;
        record.commandId = commandId;
        record.entryPrice = p.avgCost / multiplier_or(contract.multiplier, 1.0);
        add_tracked(std::move(record));
        _save_tracked();
        try {
            place(contract, order);
            ++placed;
        } catch (const std::exception& e) {
            // The other positions still go; this one is told to the service with the result.
            bridge_log()->warn("flatten: order for {} failed: {}", contract.localSymbol, e.what());
            failures.push_back(contract.localSymbol + ": " + e.what());
            remove_tracked(order.orderId);
            _save_tracked();
        }
    }

    Json result = status_result("flattening " + std::to_string(placed));
    if (!failures.empty()) {
        std::string text = "not flattened: ";
        for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
        result["error"] = cut_text(text, REPORTED_FAILURE_CHARS);
    }
    co_await report(commandId, std::move(result));
    co_return;
}

}  // namespace orvane
