#pragma once
// The record of one order the bridge placed, and the text form of the state file that keeps
// these records across restarts. Pure functions: no file is touched here.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/tables.h"

namespace orvane {

// Another client's trade (one made by hand in TWS, say) that closed an entry the bridge opened,
// kept with the entry until its close report is taken.
struct ManualClose {
    OrderId orderId = 0;      // the other client's order id, as the execution names it
    std::int64_t permId = 0;  // the gateway's id of that order (TWS's own all have order id 0)
    double quantity = 0.0;
    double price = 0.0;
    std::optional<std::string> closedAt;

    bool operator==(const ManualClose&) const = default;
};

struct Tracked {
    OrderId orderId = 0;
    std::string role;  // "parent", "target", "stop", "close" or "flatten"
    std::string symbol;
    std::int64_t conId = 0;
    // A parent's sign is the direction of its entry (negative: SELL); every other role holds
    // the unsigned size.
    double quantity = 0.0;
    std::optional<std::string> commandId;
    std::optional<OrderId> parentOrderId;
    std::optional<double> entryPrice;
    bool reportedFill = false;
    bool reportedClose = false;
    std::int64_t commissionCents = 0;
    // A parent's manual close whose report the service has not taken yet, and those of later
    // trades by hand against it, which go in turn.
    std::optional<ManualClose> manualClose;
    std::vector<ManualClose> moreManualCloses;
    // The gateway's own id of the order, once it named it: order ids restart with a new
    // gateway, this one does not.
    std::optional<std::int64_t> permId;
    // The order's cumulative size the service was last told of (a fill report of an entry,
    // a close report of an exit whose rest still works); 0 when unknown.
    double reportedQuantity = 0.0;
    // A parent: how much of it trades by hand have closed, as their reports were taken.
    double closedByHand = 0.0;

    bool operator==(const Tracked&) const = default;
};

using TrackedStore = Table<OrderId, Tracked>;

// All eleven keys, in the state file's order, null values included; "manualClose" only while a
// manual close waits to be reported ("moreManualCloses" while others wait behind it), "permId" once
// the gateway named it, "reportedQuantity" once a report told it.
nlohmann::ordered_json tracked_json(const Tracked& record);

// The whole store as the state file holds it: one JSON array on one line.
std::string tracked_file_text(const TrackedStore& store);

// A record from one element of the state file, or absent when the element is unusable: not an
// object, a required key missing (orderId, role, symbol, conId, quantity), or a required value
// that cannot be read as its type. Unknown keys are ignored; missing optional keys take their
// defaults.
std::optional<Tracked> tracked_from_json(const nlohmann::ordered_json& row);

// The records of a state file's text, in file order, a later duplicate id replacing an earlier
// one in its place. Throws std::runtime_error with a readable text when the text is not JSON or
// not an array.
TrackedStore parse_tracked_text(std::string_view text);

// The first record in store order with this parent and role ("stop" or "target").
std::optional<OrderId> child_id(const TrackedStore& store, OrderId parent, std::string_view role);

}  // namespace orvane
