#pragma once
// What CLOSE and FLATTEN_ALL decide, apart from the gateway: the market orders that take the
// account out of its positions, sized by what is really left.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core/tables.h"
#include "bridge/orders/planned_order.h"
#include "tws/codec/contract.h"
#include "tws/state/account.h"

namespace orvane {

// CLOSE's parameters, read: the bracket whose exits go before the close.
struct CloseRequest {
    std::optional<OrderId> parentOrderId;
    std::optional<OrderId> stopOrderId;
    std::optional<OrderId> targetOrderId;
};

// The exits of the named bracket, whose executions the position message may not have counted
// yet: the named stop and target, then the tracked stop and target of the named parent.
std::vector<OrderId> close_bracket_exits(const CloseRequest& request,
                                         std::optional<OrderId> parentsStop,
                                         std::optional<OrderId> parentsTarget);

// The close of `position` in `symbol`, moved by `unreported` (the bracket exits' executions not
// counted yet); absent when nothing is left to close.
std::optional<PlannedOrder> plan_close(const CloseRequest& request, const std::string& symbol,
                                       const tws::Contract& contract,
                                       const tws::PositionItem& position, double unreported,
                                       const std::string& commandId);

// What follows a close's wait: only a close that took the whole position leaves exits on the
// contract that would open a new one when crossed.
struct CloseFollowUp {
    bool cancelExitsLeft = false;
    bool pauseForCommission = false;  // something filled: its commission report is on the way
};
CloseFollowUp close_follow_up(double filled, double ordered);

// One position of the account as FLATTEN_ALL finds it.
struct FlattenPosition {
    tws::PositionItem item;
    double unreported = 0.0;  // this client's executions in it not counted yet
};

struct FlattenOrder {
    tws::Contract contract;  // with an exchange to route to
    PlannedOrder planned;
};

// A market order for every futures and option position still held, in the account's order;
// stocks are not the bridge's to close.
std::vector<FlattenOrder> plan_flatten(const std::vector<FlattenPosition>& positions,
                                       const std::string& commandId);

}  // namespace orvane
