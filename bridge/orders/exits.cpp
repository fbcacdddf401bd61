// PLACE_EXITS, MODIFY_SLTP and CANCEL_ORDER: the stop and target of a position after its entry.
// What PLACE_EXITS places and whether the gateway took it are decided in exit_plan.cpp.

#include <algorithm>
#include <set>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/orders/exit_plan.h"
#include "bridge/orders/order_answers.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/order_requests.h"
#include "bridge/orders/results.h"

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
    std::set<OrderId> ids;
    for (const char* key : {"parentOrderId", "stopOrderId", "targetOrderId"}) {
        if (const auto id = optional_order_id(params, key)) ids.insert(*id);
    }
    int cancelled = 0;
    for (const auto& t : own_open_trades()) {
        if (!ids.contains(t->order.orderId)) continue;
        ib.cancelOrder(t->order);
        ++cancelled;
    }
    co_await report(commandId, status_result("cancelled " + std::to_string(cancelled)));
    co_return;
}

}  // namespace orvane
