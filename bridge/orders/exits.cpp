// PLACE_EXITS, MODIFY_SLTP and CANCEL_ORDER: the stop and target of a position after its entry.
// What PLACE_EXITS places and whether the gateway took it are decided in exit_plan.cpp.

#include <algorithm>
#include <set>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/orders/exit_plan.h"
#include "bridge/orders/order_answers.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/order_requests.h"
#include "bridge/orders/results.h"
#include "bridge/reporting/order_book.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// An id as the command gave it, or null.
Json given(const Json& params, const char* key) {
    const auto it = params.find(key);
    return it == params.end() ? Json(nullptr) : *it;
}

}  // namespace

asio::awaitable<void> Bridge::_place_exits(std::string commandId, Json params) {
    const auto held = co_await held_position(commandId, params);
    if (!held) co_return;
    const ExitRequest request = read_exit_request(params);
    const auto refusal = exits_refusal(request, held->position.position, cfg.maxOrderQuantity);
    if (refusal) {
        co_await report(commandId, error_result(*refusal));
        co_return;
    }
    co_await cancel_old_exits(request.cancelOrderIds);

    // Read again after the cancels and their pause, with what the position message has not
    // counted of the old exits' executions.
    std::optional<ExitPosition> now;
    if (const auto p = position_in(held->symbol)) {
        now = ExitPosition{p->position, p->avgCost,
                           unreported_change(held->contract, &request.cancelOrderIds)};
    }
    ExitPlan plan = plan_exits(request, now, exit_contract(*held), commandId);
    if (plan.gone) {
        co_await report(commandId, nothing_to_act_on("position already gone"));
        co_return;
    }
    // The group takes an id of its own, which no order ever gets.
    join_exit_group(plan.orders, ib.next_order_id());
    std::vector<int> placed;
    for (PlannedOrder& exit : plan.orders) {
        give_id(exit, ib.next_order_id());
        place(held->contract, exit.order);
        add_tracked(exit.record);
        // Saved after each placement, as OPEN does: a crash between the two exits must not
        // leave a working order the bridge has no record of.
        _save_tracked();
        placed.push_back(exit.order.orderId);
    }

    co_await sleep_for(timing_.exits_check_pause);
    const auto rejection = exits_rejection(placed, ib.trades(), ib.clientId());
    co_await report(commandId,
                    exits_answer(plan.orders, held->contract.conId, held->symbol, rejection));
}

ExitContract Bridge::exit_contract(const HeldPosition& held) const {
    ExitContract traded;
    traded.symbol = held.symbol;
    traded.conId = held.contract.conId;
    traded.option = held.contract.secType == "OPT";
    const std::optional<ContractSpec> spec = _spec(held.symbol);
    traded.multiplier = spec && spec->multiplier ? spec_multiplier(spec)
                                                 : multiplier_or(held.contract.multiplier, 1.0);
    return traded;
}

asio::awaitable<void> Bridge::cancel_old_exits(const std::vector<OrderId>& ids) {
    if (ids.empty()) co_return;
    for (const auto& t : own_open_trades()) {
        if (std::find(ids.begin(), ids.end(), t->order.orderId) == ids.end()) continue;
        try {
            ib.cancelOrder(t->order);
        } catch (const std::exception&) {
            // An old exit that cannot be cancelled is the broker's to resolve; the new pair is
            // in one group of its own either way.
        }
    }
    co_await sleep_for(timing_.exits_cancel_pause);
}

asio::awaitable<void> Bridge::_modify(std::string commandId, Json params) {
    const auto stopId = optional_order_id(params, "stopOrderId");
    const auto newStop = optional_price(params, "newStopPrice");
    const auto targetId = optional_order_id(params, "targetOrderId");
    const auto newTarget = optional_price(params, "newTargetPrice");

    int changed = 0;
    for (const auto& t : own_open_trades()) {
        const OrderId id = t->order.orderId;
        if (stopId && newStop && id == *stopId) {
            tws::Order order = t->order;
            order.auxPrice = *newStop;
            // A bracket's target was placed held back; a change that is held back would never
            // reach the exchange.
            order.transmit = true;
            ib.placeOrder(t->contract, order);
            ++changed;
        }
        if (targetId && newTarget && id == *targetId) {
            tws::Order order = t->order;
            order.lmtPrice = *newTarget;
            order.transmit = true;
            ib.placeOrder(t->contract, order);
            ++changed;
        }
    }
    if (changed == 0) {
        co_await report(commandId, nothing_to_act_on("no open stop or target order matched"));
        co_return;
    }
    Json result = status_result("modified " + std::to_string(changed));
    result["stopOrderId"] = given(params, "stopOrderId");
    result["targetOrderId"] = given(params, "targetOrderId");
    co_await report(commandId, std::move(result));
}

asio::awaitable<void> Bridge::_cancel(std::string commandId, Json params) {
    const auto parentId = optional_order_id(params, "parentOrderId");
    std::set<OrderId> ids;
    static constexpr const char* keys[] = {"parentOrderId", "stopOrderId", "targetOrderId"};
    for (const char* key : keys) {
        if (const auto id = optional_order_id(params, key)) ids.insert(*id);
    }

    // An entry that has filled, in whole or in part: what is held keeps the exits the bridge
    // gave it, whatever else the command names.
    std::shared_ptr<tws::Trade> entry;
    for (const auto& t : own_open_trades()) {
        if (parentId && t->order.orderId == *parentId) entry = t;
    }
    const auto record = parentId ? tracked.find(*parentId) : tracked.end();
    const bool entryFilled =
        (entry && status_number(entry->orderStatus.filled) > 0.0) ||
        (record != tracked.end() && record->second.role == "parent" && record->second.reportedFill);
    std::vector<OrderId> kept;
    if (entryFilled) {
        // Not a braced list: GCC 12 cannot keep one alive across a coroutine's frame.
        static constexpr std::string_view roles[] = {"stop", "target"};
        for (const std::string_view role : roles) {
            if (const auto child = _child_id(*parentId, role)) kept.push_back(*child);
        }
        for (const auto& t : own_open_trades()) {
            if (t->order.parentId == *parentId) kept.push_back(t->order.orderId);
        }
        for (const OrderId id : kept) ids.erase(id);
    }

    int cancelled = 0;
    for (const auto& t : own_open_trades()) {
        if (!ids.contains(t->order.orderId) || t == entry) continue;
        ib.cancelOrder(t->order);
        ++cancelled;
    }
    std::vector<OrderId> replaced;
    if (entry) {
        // At the gateway a parent's cancel takes its children with it: the part already held
        // gets exits of its own at the same prices once the rest is gone.
        const bool partly = entryFilled;
        ib.cancelOrder(entry->order);
        ++cancelled;
        if (partly) replaced = co_await protect_after_cancel(commandId, entry);
    }

    Json result = status_result("cancelled " + std::to_string(cancelled));
    if (entryFilled) {
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        result["exitsKept"] = true;
        result["note"] = "entry " + std::to_string(*parentId) +
                         " has filled; its stop and target stay with the position held";
        if (!replaced.empty()) result["exitOrderIds"] = replaced;
    }
    co_await report(commandId, std::move(result));
}

asio::awaitable<std::vector<OrderId>> Bridge::protect_after_cancel(
    const std::string& commandId, const std::shared_ptr<tws::Trade>& entry) {
    const OrderId parent = entry->order.orderId;
    // The children as they were: their prices and terms go to the new pair.
    std::vector<std::pair<std::string, tws::Order>> children;
    for (const auto& t : own_open_trades()) {
        if (t->order.parentId != parent) continue;
        const Tracked* child = record_of(*t);
        if (child && (child->role == "stop" || child->role == "target")) {
            children.emplace_back(child->role, t->order);
        }
    }
    std::vector<std::shared_ptr<tws::Trade>> ending(1, entry);
    co_await wait_until_done(std::move(ending));
    const double filled = status_number(entry->orderStatus.filled);
    if (children.empty() || filled <= 0.0) co_return std::vector<OrderId>{};
    // The entry may have filled whole while its cancel was on the way: its children then
    // live on at the gateway, and nothing is placed.
    bool childrenAlive = false;
    for (const auto& t : own_open_trades()) {
        if (t->order.parentId == parent && !t->isDone()) childrenAlive = true;
    }
    if (childrenAlive) co_return std::vector<OrderId>{};

    co_return replace_children(commandId, *entry, children, filled);
}

std::vector<OrderId> Bridge::replace_children(
    const std::string& commandId, const tws::Trade& entry,
    const std::vector<std::pair<std::string, tws::Order>>& children, double filled) {
    const OrderId parent = entry.order.orderId;
    const int group = ib.next_order_id();
    std::vector<OrderId> placed;
    for (const auto& child : children) {
        const std::string& role = child.first;
        const tws::Order& old = child.second;
        const std::optional<OrderId> oldId = old.orderId;
        tws::Order order = old;
        order.orderId = ib.next_order_id();
        order.parentId = 0;
        order.totalQuantity = filled;
        order.ocaGroup = "ov-x-" + std::to_string(group);
        order.ocaType = EXIT_OCA_TYPE;
        order.transmit = true;
        order.orderRef = order_ref_of(commandId);
        Tracked r = tracked.contains(*oldId) ? tracked.at(*oldId) : Tracked{};
        r.orderId = order.orderId;
        r.role = role;
        r.quantity = filled;
        r.parentOrderId = parent;
        r.commandId = commandId;
        r.permId.reset();
        if (r.symbol.empty()) {
            r.symbol = entry.contract.localSymbol;
            r.conId = entry.contract.conId;
        }
        bridge_log()->warn(
            "entry {} was cancelled after {} filled: {} order {} replaces {} for what is held",
            parent, filled, role, order.orderId, *oldId);
        place(entry.contract, order);
        add_tracked(r);
        remove_tracked(*oldId);
        _save_tracked();
        placed.push_back(order.orderId);
    }
    return placed;
}

asio::awaitable<void> Bridge::wait_until_done(std::vector<std::shared_ptr<tws::Trade>> trades) {
    const double until = timing_.now() + timing_.cancel_confirm_limit.count();
    auto all_done = [&] {
        return std::all_of(trades.begin(), trades.end(), [](const auto& t) { return t->isDone(); });
    };
    while (!all_done() && timing_.now() < until && gateway_connected()) {
        co_await sleep_for(timing_.fill_check_every);
    }
}

}  // namespace orvane
