#include "bridge/orders/open_plan.h"

#include "bridge/orders/order_params.h"

namespace orvane {
namespace {

// Sizes are whole contracts; a position read back as a double may be off in its last bits.
constexpr double QUANTITY_EPSILON = 1e-6;

bool limit_entry(const OpenRequest& request) {
    return request.limitOrderType && request.limitPrice;
}

// Refused before anything is placed: a mistyped size or a bracket the wrong way round would
// trade at once.
std::optional<std::string> open_refusal(const OpenRequest& request,
                                        std::optional<double> marketPrice,
                                        std::optional<double> maxQuantity) {
    if (auto problem = quantity_problem(request.quantity, maxQuantity)) return problem;
    return bracket_problem(request.action, request.stopPrice, request.targetPrice,
                           limit_entry(request) ? request.limitPrice : marketPrice);
}

PlannedOrder bracket_order(const OpenRequest& request, const OpenContract& contract,
                           const std::string& commandId, const char* role) {
    PlannedOrder planned;
    tws::Order& o = planned.order;
    o.action = request.action;
    o.totalQuantity = request.quantity;
    o.tif = contract.option ? "GTC" : "";
    o.outsideRth = !contract.option && request.outsideRth;
    // Held back until the bracket's last order goes: it reaches the exchange whole or not at
    // all.
    o.transmit = false;
    Tracked& r = planned.record;
    r.role = role;
    r.symbol = contract.symbol;
    r.conId = contract.conId;
    r.quantity = request.quantity;
    r.commandId = commandId;
    return planned;
}

PlannedOrder child_order(const OpenRequest& request, const OpenContract& contract,
                         const std::string& commandId, const char* role) {
    PlannedOrder planned = bracket_order(request, contract, commandId, role);
    planned.order.action = reverse_action(request.action);
    planned.order.ocaType = EXIT_OCA_TYPE;
    return planned;
}

}  // namespace

OpenPlan plan_open(const OpenRequest& request, const OpenContract& contract,
                   const std::string& commandId, std::optional<double> marketPrice,
                   std::optional<double> maxQuantity) {
    OpenPlan plan;
    plan.refusal = open_refusal(request, marketPrice, maxQuantity);
    if (plan.refusal) return plan;

    PlannedOrder entry = bracket_order(request, contract, commandId, "parent");
    entry.order.orderType = limit_entry(request) ? "LMT" : "MKT";
    if (limit_entry(request)) entry.order.lmtPrice = *request.limitPrice;
    // The parent's record carries the direction of the entry.
    if (request.action == "SELL") entry.record.quantity = -request.quantity;
    plan.orders.push_back(std::move(entry));
    if (request.targetPrice) {
        PlannedOrder target = child_order(request, contract, commandId, "target");
        target.order.orderType = "LMT";
        target.order.lmtPrice = *request.targetPrice;
        plan.orders.push_back(std::move(target));
    }
    if (request.stopPrice) {
        PlannedOrder stop = child_order(request, contract, commandId, "stop");
        stop.order.orderType = "STP";
        stop.order.auxPrice = *request.stopPrice;
        plan.orders.push_back(std::move(stop));
    }
    plan.orders.back().order.transmit = true;
    return plan;
}

void number_bracket(std::vector<PlannedOrder>& orders, const std::vector<int>& ids) {
    for (std::size_t i = 0; i < orders.size() && i < ids.size(); ++i) give_id(orders[i], ids[i]);
    if (orders.empty() || ids.empty()) return;
    const int parent = ids.front();
    const std::string group = "ov-" + std::to_string(parent);
    for (std::size_t i = 1; i < orders.size(); ++i) {
        orders[i].order.parentId = parent;
        orders[i].order.ocaGroup = group;
        orders[i].record.parentOrderId = parent;
    }
}

EntryOutcome entry_outcome(const OpenRequest& request, const EntryState& state,
                           double priceMultiplier) {
    EntryOutcome outcome;
    outcome.filled = state.filled;
    outcome.avgPrice = state.avgFillPrice;
    const bool dead = is_dead_status(state.status);
    if (outcome.filled == 0.0 && dead) {
        // The gateway can report an entry dead that did in fact fill (a rejected modification,
        // a cancel racing the fill): the account's position is the truth. A same-direction
        // position held already proves nothing, so only the move since counts.
        const double sign = request.action == "BUY" ? 1.0 : -1.0;
        const double moved = (state.heldNow - state.heldBefore) * sign;
        if (moved >= request.quantity - QUANTITY_EPSILON) {
            outcome.filled = request.quantity;
            outcome.avgPrice = state.heldAvgCost ? *state.heldAvgCost / priceMultiplier : 0.0;
            outcome.positionMoved = moved;
        }
    }
    if (outcome.filled == 0.0 && dead) {
        outcome.kind = EntryOutcome::Kind::Dead;
    } else if (outcome.filled > 0.0) {
        outcome.kind = EntryOutcome::Kind::Filled;
    }
    return outcome;
}

}  // namespace orvane
