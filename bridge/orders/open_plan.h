#pragma once
// What OPEN decides, apart from the gateway: whether it may trade at all, the entry and its
// bracket children, and what the entry's end means once the wait for it is over.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/orders/planned_order.h"

namespace orvane {

// The command's parameters, read.
struct OpenRequest {
    std::string action = "BUY";
    double quantity = 1.0;
    std::optional<double> limitPrice;
    bool limitOrderType = false;  // orderType "LMT" in any letter case
    std::optional<double> targetPrice;
    std::optional<double> stopPrice;
    bool outsideRth = false;  // as asked; an option never trades outside regular hours
};

// What OPEN knows of its contract, read once from the contract's `ContractSpec`.
struct OpenContract {
    std::string symbol;
    std::int64_t conId = 0;
    bool option = false;
    // As the `ContractSpec` holds them, for the answer; absent when it has none.
    std::optional<double> multiplier;
    std::optional<double> tickSize;
    // What the account's average cost is divided by to give a price per unit: never 0.
    double priceMultiplier = 1.0;
};

struct OpenPlan {
    // Set when the command is refused: nothing is placed.
    std::optional<std::string> refusal;
    // The entry first, then its target, then its stop: the order of placement. Only the last
    // one transmits, so the bracket reaches the exchange whole or not at all.
    std::vector<PlannedOrder> orders;
};

// `marketPrice` is the reference of a market entry's bracket check (absent: not checked);
// `maxQuantity` the configured cap of an order's size.
OpenPlan plan_open(const OpenRequest& request, const OpenContract& contract,
                   const std::string& commandId, std::optional<double> marketPrice,
                   std::optional<double> maxQuantity);

// Gives a planned bracket its ids (`ids` in the order of `orders`, the entry's first): the
// children name the entry as their parent and share the OCA group "ov-<entry id>".
void number_bracket(std::vector<PlannedOrder>& orders, const std::vector<int>& ids);

// The entry as the gateway left it at the end of the wait, and the account around it.
struct EntryState {
    std::string status;
    double filled = 0.0;
    double avgFillPrice = 0.0;
    double heldBefore = 0.0;  // signed position in the contract before the entry was placed
    double heldNow = 0.0;     // and after the wait
    std::optional<double> heldAvgCost;  // of the position in the symbol now, if any
};

struct EntryOutcome {
    enum class Kind { Dead, Filled, Pending };
    Kind kind = Kind::Pending;
    double filled = 0.0;
    double avgPrice = 0.0;
    // Set when the entry was reported dead but the position moved by its whole size since:
    // by how much it moved (the entry counts as filled).
    std::optional<double> positionMoved;
};

EntryOutcome entry_outcome(const OpenRequest& request, const EntryState& state,
                           double priceMultiplier);

}  // namespace orvane
