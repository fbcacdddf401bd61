#include "bridge/orders/order_answers.h"

#include "bridge/core/commands.h"
#include "bridge/core/text.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// {"<role>OrderId": id, ...} of orders after the first.
void add_child_ids(Json& result, const std::vector<PlannedOrder>& orders, std::size_t from) {
    for (std::size_t i = from; i < orders.size(); ++i) {
        result[orders[i].record.role + "OrderId"] = orders[i].order.orderId;
    }
}

}  // namespace

Json open_answer(const std::vector<PlannedOrder>& orders, const OpenContract& contract,
                 const std::string& status, const EntryOutcome& outcome,
                 std::int64_t commissionCents, const std::optional<std::string>& gatewayMessage) {
    Json result;
    result["orderId"] = orders.empty() ? 0 : orders.front().order.orderId;
    add_child_ids(result, orders, 1);
    result["status"] = status;
    result["conId"] = contract.conId;
    result["symbol"] = contract.symbol;
    result["multiplier"] = optional_number(contract.multiplier);
    result["tickSize"] = optional_number(contract.tickSize);
    if (contract.option) result["secType"] = "OPT";
    switch (outcome.kind) {
        case EntryOutcome::Kind::Dead:
            result["error"] = cut_text("order " + status + ": " + gatewayMessage.value_or(status),
                                       REPORTED_FAILURE_CHARS);
            break;
        case EntryOutcome::Kind::Filled:
            result["status"] = "Filled";
            result["filledQuantity"] = outcome.filled;
            result["avgFillPrice"] = outcome.avgPrice;
            result["commissionCents"] = commissionCents;
            break;
        case EntryOutcome::Kind::Pending:
            result["pending"] = true;
            break;
    }
    return result;
}

Json exits_answer(const std::vector<PlannedOrder>& placed, std::int64_t conId,
                  const std::string& symbol, const std::optional<std::string>& rejection) {
    Json result = Json::object();
    add_child_ids(result, placed, 0);
    if (rejection) {
        result["error"] = cut_text("exits rejected: " + *rejection, REPORTED_FAILURE_CHARS);
        return result;
    }
    result["status"] = "placed";
    result["conId"] = conId;
    result["symbol"] = symbol;
    return result;
}

Json close_answer(const CloseFill& fill) {
    Json result;
    result["orderId"] = fill.orderId;
    result["status"] = fill.status;
    result["filledQuantity"] = fill.filled;
    result["avgFillPrice"] = fill.avgFillPrice;
    result["commissionCents"] = fill.commissionCents;
    return result;
}

Json flatten_answer(int placed, const std::vector<std::string>& failures) {
    Json result = status_result("flattening " + std::to_string(placed));
    if (!failures.empty()) {
        std::string text = "not flattened: ";
        for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
        result["error"] = cut_text(text, REPORTED_FAILURE_CHARS);
    }
    return result;
}

}  // namespace orvane
