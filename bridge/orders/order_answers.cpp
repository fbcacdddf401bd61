/*
 * Builds the JSON answers of the order commands from values already gathered, without asking the
 * gateway for anything. The JSON type keeps keys in the order they are first set, so the order of
 * the assignments is the order of the keys. recovered_answer rebuilds the same forms from a
 * CommandOrders after a restart. It shares close_answer and flatten_answer, but for OPEN and
 * PLACE_EXITS it sets the keys itself, so a change to open_answer or exits_answer has to be made
 * there too.
 */
#include "bridge/orders/order_answers.h"

#include "bridge/core/commands.h"
#include "bridge/core/text.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// {"<role>OrderId": id, ...} of orders after the first.
void add_child_ids(Json& result, const std::vector<PlannedOrder>& orders, std::size_t from) {
    // The role makes the key, so "stop" gives "stopOrderId". Two orders of one role would share a
    // key, and the later id would stay.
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
            // Setting a key again keeps its place among the others. The status replaced may even
            // be a dead one, since an entry whose position moved by its whole size counts as
            // filled.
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
        // The ids set above stay beside the error, so the receiver still learns which orders went
        // out; status, conId and symbol are left out.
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
    // Status and error can stand together: 2 placed with the failures "A: x" and "B: y" gives
    // "flattening 2" and "not flattened: A: x; B: y".
    Json result = status_result("flattening " + std::to_string(placed));
    if (!failures.empty()) {
        std::string text = "not flattened: ";
        for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
        result["error"] = cut_text(text, REPORTED_FAILURE_CHARS);
    }
    return result;
}

Json recovered_answer(std::string_view name, const std::string& commandId,
                      const CommandOrders& found) {
    // The orders come by ascending id, so this finds the lowest id of a role. The pointer leads
    // into `found` and lives no longer than it.
    auto first_of = [&](std::string_view role) -> const CommandOrder* {
        for (const CommandOrder& o : found.orders) {
            if (o.role == role) return &o;
        }
        return nullptr;
    };
    Json result = Json::object();
    const std::string gone = "command " + commandId +
                             " was carried out before the bridge restarted; the gateway lists "
                             "none of its orders any more";
    if (name == "OPEN") {
        const CommandOrder* entry = first_of("parent");
        if (!entry) return Json{{"error", gone}, {"recovered", true}};
        result["orderId"] = entry->orderId;
        for (const char* role : {"target", "stop"}) {
            for (const CommandOrder& o : found.orders) {
                // Only children of this very entry count; an order without a parent id does not
                // match. Target is looked for before stop, whatever their ids, to keep the key
                // order.
                if (o.role == role && o.parentOrderId == entry->orderId) {
                    result[std::string(role) + "OrderId"] = o.orderId;
                    break;
                }
            }
        }
        result["status"] = entry->status.empty() ? "Unknown" : entry->status;
        result["conId"] = found.conId;
        result["symbol"] = found.symbol;
        result["multiplier"] = optional_number(found.multiplier);
        result["tickSize"] = optional_number(found.tickSize);
        if (found.option) result["secType"] = "OPT";
        // Fills are tested before the status: an entry cancelled after 3 of 5 were filled is
        // answered as "Filled" with 3, and so is a filled one the gateway lists no more.
        if (entry->filled > 0.0) {
            result["status"] = "Filled";
            result["filledQuantity"] = entry->filled;
            result["avgFillPrice"] = entry->avgFillPrice;
            result["commissionCents"] = entry->commissionCents;
        } else if (is_dead_status(entry->status)) {
            result["error"] =
                cut_text("order " + entry->status + ": " + entry->status, REPORTED_FAILURE_CHARS);
        } else if (entry->status.empty()) {
            // Neither listed nor known to have filled: the status reads "Unknown", and the ids
            // found stay beside the error.
            result["error"] = gone;
        } else {
            result["pending"] = true;
        }
    } else if (name == "CLOSE") {
        const CommandOrder* close = first_of("close");
        if (!close) return Json{{"error", gone}, {"recovered", true}};
        result =
            close_answer({.orderId = close->orderId,
                          .status = close->filled > 0.0 ? std::string("Filled") : close->status,
                          .filled = close->filled,
                          .avgFillPrice = close->avgFillPrice,
                          .commissionCents = close->commissionCents});
    } else if (name == "FLATTEN_ALL") {
        int placed = 0;
        for (const CommandOrder& o : found.orders) placed += o.role == "flatten";
        // CommandOrders holds no failures of the first run, so only the count is given, and a
        // count of 0 is not an error here.
        result = flatten_answer(placed, {});
    } else if (name == "PLACE_EXITS") {
        if (found.orders.empty()) return Json{{"error", gone}, {"recovered", true}};
        for (const CommandOrder& o : found.orders) result[o.role + "OrderId"] = o.orderId;
        result["status"] = "placed";
        result["conId"] = found.conId;
        result["symbol"] = found.symbol;
    } else {
        return Json{{"error", gone}, {"recovered", true}};
    }
    // Set after the branches because CLOSE and FLATTEN_ALL replace the whole object; it also makes
    // this the last key.
    result["recovered"] = true;
    return result;
}

}  // namespace orvane
