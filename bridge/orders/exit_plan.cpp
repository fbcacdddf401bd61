/*
 * Settles exit orders from plain values, with no gateway call and no state kept between calls.
 * exits_refusal comes first, while the old exits still stand; plan_exits then works from the
 * position read again after their cancel. Its orders carry no ids or group: join_exit_group names
 * the group, and the caller numbers and places them. exits_rejection reads the trades afterwards
 * to tell whether the placement failed as a whole.
 */
#include "bridge/orders/exit_plan.h"

#include <algorithm>

#include "bridge/orders/order_params.h"
#include "bridge/orders/results.h"

namespace orvane {

std::optional<std::string> exits_refusal(const ExitRequest& request, double position,
                                         std::optional<double> maxQuantity) {
    if (!request.targetPrice && !request.stopPrice) return "no stop or target given";
    if (auto problem = quantity_problem(request.quantity, maxQuantity)) return problem;
    // The side is that of an entry that would have built the position, not of the exits: a size of
    // -2 gives SELL.
    return bracket_problem(position > 0 ? "BUY" : "SELL", request.stopPrice, request.targetPrice,
                           std::nullopt);
}

ExitPlan plan_exits(const ExitRequest& request, const std::optional<ExitPosition>& held,
                    const ExitContract& contract, const std::string& commandId) {
    ExitPlan plan;
    // An old exit may have executed while it was being cancelled: exits sized from the position
    // before it would open a new one when crossed.
    const double left = held ? size_left(held->position, held->unreported) : 0.0;
    // Past this return `held` has a value, which the loop below relies on.
    if (left <= 0.0) {
        plan.gone = true;
        return plan;
    }
    // Never more than is held, for the same reason.
    const double size = request.quantity > 0.0 ? std::min(request.quantity, left) : left;
    struct Exit {
        const char* role;
        const char* orderType;
        std::optional<double> price;
    };
    const Exit exits[] = {{"target", "LMT", request.targetPrice},
                          {"stop", "STP", request.stopPrice}};
    for (const Exit& exit : exits) {
        if (!exit.price) continue;
        PlannedOrder planned;
        tws::Order& order = planned.order;
        order.action = held->position > 0 ? "SELL" : "BUY";
        // Each exit covers the full size, not a share: with 3 left, asking for 5 or for 0 gives 3
        // on both.
        order.totalQuantity = size;
        order.orderType = exit.orderType;
        if (std::string_view(exit.role) == "target") {
            order.lmtPrice = *exit.price;
        } else {
            order.auxPrice = *exit.price;
        }
        order.ocaType = EXIT_OCA_TYPE;
        order.tif = "GTC";
        order.outsideRth = !contract.option;
        Tracked& record = planned.record;
        record.role = exit.role;
        record.symbol = contract.symbol;
        record.conId = contract.conId;
        record.quantity = size;
        record.commandId = commandId;
        record.parentOrderId = request.parentOrderId;
        // The average cost includes the multiplier: 25000 at a multiplier of 5 is an entry price
        // of 5000. The multiplier must not be zero.
        record.entryPrice = held->avgCost / contract.multiplier;
        plan.orders.push_back(std::move(planned));
    }
    return plan;
}

void join_exit_group(std::vector<PlannedOrder>& orders, int groupId) {
    for (PlannedOrder& planned : orders) planned.order.ocaGroup = "ov-x-" + std::to_string(groupId);
}

std::optional<std::string> exits_rejection(const std::vector<int>& placed,
                                           const std::vector<std::shared_ptr<tws::Trade>>& trades,
                                           int clientId) {
    // Order ids are unique only within a client, so both are matched. An id with no trade listed
    // counts as not dead.
    auto dead = [&](int id) {
        return std::any_of(trades.begin(), trades.end(), [&](const auto& t) {
            return t->order.orderId == id && t->order.clientId == clientId &&
                   is_dead_status(t->orderStatus.status);
        });
    };
    // One exit that is not dead is enough to report no rejection.
    if (!std::all_of(placed.begin(), placed.end(), dead)) return std::nullopt;
    for (const auto& t : trades) {
        if (placed.empty() || t->order.orderId != placed.front() || t->log.empty()) continue;
        return last_gateway_message(*t).value_or("rejected");
    }
    return "rejected";
}

}  // namespace orvane
