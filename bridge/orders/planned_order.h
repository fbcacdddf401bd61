#pragma once
// An order a command has decided to place, with the record the bridge keeps of it. Plans are
// built before any id is drawn; each id is drawn at the moment the order's turn comes, so ids
// follow the order of placement whatever a plan holds.

#include "bridge/reporting/tracked.h"
#include "tws/codec/order.h"

namespace orvane {

// The OCA type of every stop and target pair: a part filled by one reduces the other by as
// much ("reduce with block"), so what is still held keeps both its exits. Type 1 would cancel
// the stop outright when a target fills in part, leaving the rest of the position bare.
inline constexpr int EXIT_OCA_TYPE = 2;

struct PlannedOrder {
    tws::Order order;  // orderId 0 until it is given one
    Tracked record;    // what the state file keeps of it once it is given its id
};

// Gives the order and its record the id the gateway connection drew for it.
void give_id(PlannedOrder& planned, int orderId);

}  // namespace orvane
