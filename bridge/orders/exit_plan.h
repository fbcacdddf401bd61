#pragma once
// What PLACE_EXITS decides, apart from the gateway: whether it may act, what the new stop and
// target cover once the old exits are cancelled, and whether the gateway took them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core/tables.h"
#include "bridge/orders/planned_order.h"
#include "tws/state/trade.h"

namespace orvane {

// The command's parameters, read.
struct ExitRequest {
    std::optional<double> targetPrice;
    std::optional<double> stopPrice;
    std::optional<OrderId> parentOrderId;
    double quantity = 0.0;                // 0: the whole position
    std::vector<OrderId> cancelOrderIds;  // ascending, each once
};

// Why the command is refused on what it asks and the position first found (signed size);
// absent when it may go on. Decided before the old exits are cancelled, which would leave the
// position bare.
std::optional<std::string> exits_refusal(const ExitRequest& request, double position,
                                         std::optional<double> maxQuantity);

// The position as read again after the old exits were cancelled.
struct ExitPosition {
    double position = 0.0;  // signed size
    double avgCost = 0.0;
    // This client's executions in the contract by the cancelled exits that the position
    // message has not counted yet.
    double unreported = 0.0;
};

// What the new exits are placed on, read once from the contract and its `ContractSpec`.
struct ExitContract {
    std::string symbol;
    std::int64_t conId = 0;
    bool option = false;
    double multiplier = 1.0;  // what the average cost is divided by to give a price per unit
};

struct ExitPlan {
    // The position is gone (or left through its old exits): nothing to place.
    bool gone = false;
    // The target, then the stop, whichever are asked for: the order of placement. Their OCA
    // group is named when its id is drawn (join_exit_group).
    std::vector<PlannedOrder> orders;
};

// `held` is absent when the account no longer holds the symbol.
ExitPlan plan_exits(const ExitRequest& request, const std::optional<ExitPosition>& held,
                    const ExitContract& contract, const std::string& commandId);

// Puts the planned exits in the OCA group of an id drawn for it alone: "ov-x-<id>".
void join_exit_group(std::vector<PlannedOrder>& orders, int groupId);

// Why the gateway refused the exits, when every one of `placed` is dead among `trades` (those
// of `clientId` only): the last message of the first one's log, or "rejected". Absent while any
// of them may still work.
std::optional<std::string> exits_rejection(const std::vector<int>& placed,
                                           const std::vector<std::shared_ptr<tws::Trade>>& trades,
                                           int clientId);

}  // namespace orvane
