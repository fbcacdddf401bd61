#include "bridge/orders/close_plan.h"

#include "bridge/broker/contract_rules.h"
#include "bridge/orders/order_params.h"

namespace orvane {
namespace {

// A market order taking `size` out of a position, with its record (`role` "close" or
// "flatten"); outside regular hours too, except for an option, which cannot trade then.
PlannedOrder market_exit(const char* role, const std::string& symbol, const tws::Contract& contract,
                         const tws::PositionItem& position, double size,
                         const std::string& commandId) {
    PlannedOrder planned;
    tws::Order& order = planned.order;
    order.action = position.position > 0 ? "SELL" : "BUY";
    order.totalQuantity = size;
    order.orderType = "MKT";
    order.outsideRth = contract.secType != "OPT";
    Tracked& record = planned.record;
    record.role = role;
    record.symbol = symbol;
    record.conId = contract.conId;
    record.quantity = size;
    record.commandId = commandId;
    record.entryPrice = position.avgCost / multiplier_or(contract.multiplier, 1.0);
    return planned;
}

}  // namespace

std::vector<OrderId> close_bracket_exits(const CloseRequest& request,
                                         std::optional<OrderId> parentsStop,
                                         std::optional<OrderId> parentsTarget) {
    std::vector<OrderId> ids;
    for (const auto& id :
         {request.stopOrderId, request.targetOrderId, parentsStop, parentsTarget}) {
        if (id) ids.push_back(*id);
    }
    return ids;
}

std::optional<PlannedOrder> plan_close(const CloseRequest& request, const std::string& symbol,
                                       const tws::Contract& contract,
                                       const tws::PositionItem& position, double unreported,
                                       const std::string& commandId) {
    // The close sells what is really left, never an exit's part a second time.
    const double left = size_left(position.position, unreported);
    if (left <= 0.0) return std::nullopt;
    PlannedOrder close = market_exit("close", symbol, contract, position, left, commandId);
    close.record.parentOrderId = request.parentOrderId;
    return close;
}

CloseFollowUp close_follow_up(double filled, double ordered) {
    return {.cancelExitsLeft = filled >= ordered, .pauseForCommission = filled > 0.0};
}

std::vector<FlattenOrder> plan_flatten(const std::vector<FlattenPosition>& positions,
                                       const std::string& commandId) {
    std::vector<FlattenOrder> orders;
    for (const FlattenPosition& p : positions) {
        const std::string& secType = p.item.contract.secType;
        if ((secType != "FUT" && secType != "OPT") || p.item.position == 0.0) continue;
        // An exit that executed just before its cancel went out may not be in the position
        // message yet: the order sells what is really held, never that part again.
        const double held = size_left(p.item.position, p.unreported);
        if (held <= 0.0) continue;
        FlattenOrder f;
        f.contract = p.item.contract;
        if (f.contract.exchange.empty()) f.contract.exchange = position_exchange(f.contract);
        f.planned =
            market_exit("flatten", f.contract.localSymbol, f.contract, p.item, held, commandId);
        orders.push_back(std::move(f));
    }
    return orders;
}

}  // namespace orvane
