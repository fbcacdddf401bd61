#pragma once
// The answers of OPEN, PLACE_EXITS, CLOSE and FLATTEN_ALL as the service receives them: keys in
// this order, numbers in these forms.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/orders/open_plan.h"
#include "bridge/orders/planned_order.h"

namespace orvane {

// OPEN's answer for its placed bracket (`orders` as numbered, the entry first). A dead entry's
// error names `status` and the gateway's last message (or the status again); a filled one says
// "Filled" in the place of the status, with `commissionCents` known so far.
nlohmann::ordered_json open_answer(const std::vector<PlannedOrder>& orders,
                                   const OpenContract& contract, const std::string& status,
                                   const EntryOutcome& outcome, std::int64_t commissionCents,
                                   const std::optional<std::string>& gatewayMessage);

// PLACE_EXITS' answer for the exits it placed; `rejection` as exits_rejection says it.
nlohmann::ordered_json exits_answer(const std::vector<PlannedOrder>& placed, std::int64_t conId,
                                    const std::string& symbol,
                                    const std::optional<std::string>& rejection);

struct CloseFill {
    std::int64_t orderId = 0;
    std::string status;
    double filled = 0.0;
    double avgFillPrice = 0.0;
    std::int64_t commissionCents = 0;
};
nlohmann::ordered_json close_answer(const CloseFill& fill);

// FLATTEN_ALL's answer: how many orders went out, and what could not be closed, with why.
nlohmann::ordered_json flatten_answer(int placed, const std::vector<std::string>& failures);

// What became of the orders of a command handed out again after the bridge stopped in its
// wait (a crash before its answer): gathered from the records and the gateway's lists.
struct CommandOrder {
    OrderId orderId = 0;
    std::string role;  // "parent", "target", "stop", "close", "flatten"
    std::optional<OrderId> parentOrderId;
    std::string status;  // the gateway's; empty when it lists the order no more
    double filled = 0.0;
    double avgFillPrice = 0.0;
    std::int64_t commissionCents = 0;
};
struct CommandOrders {
    std::vector<CommandOrder> orders;  // by order id
    std::int64_t conId = 0;
    std::string symbol;
    std::optional<double> multiplier;
    std::optional<double> tickSize;
    bool option = false;
};

// The answer such a command gets, in the form its first answer would have had, marked
// "recovered"; an error when nothing of its orders can be found any more.
nlohmann::ordered_json recovered_answer(std::string_view name, const std::string& commandId,
                                        const CommandOrders& found);

}  // namespace orvane
