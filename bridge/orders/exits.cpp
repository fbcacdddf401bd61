// PLACE_EXITS, MODIFY_SLTP and CANCEL_ORDER: the stop and target of a position after its entry.

#include <algorithm>
#include <cmath>
#include <set>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/core/commands.h"
#include "bridge/core/text.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The ids of `cancelOrderIds` that read as whole numbers; anything else is passed over.
std::set<OrderId> ids_to_cancel(const Json& params) {
    std::set<OrderId> ids;
    const auto it = params.find("cancelOrderIds");
    if (it == params.end() || !it->is_array()) return ids;
    for (const Json& v : *it) {
        if (const auto id = read_whole_number(v)) ids.insert(*id);
    }
    return ids;
}

// An id as the command gave it, or null.
Json given(const Json& params, const char* key) {
    const auto it = params.find(key);
    return it == params.end() ? Json(nullptr) : *it;
}

}  // namespace

asio::awaitable<void> Bridge::_place_exits(std::string commandId, Json params) {
    const auto held = co_await held_position(commandId, params);
    if (!held) co_return;
    const std::string& sym = held->symbol;
    const tws::Contract& contract = held->contract;
    const auto targetPrice = optional_price(params, "targetPrice");
    const auto stopPrice = optional_price(params, "stopPrice");
    if (!targetPrice && !stopPrice) {
        report(commandId, error_result("no stop or target given"));
        co_return;
    }
    const auto parentOrderId = optional_order_id(params, "parentOrderId");
    const double asked = order_quantity(params, "quantity", 0.0);
    // Refused before the old exits are cancelled, which would leave the position bare.
    auto problem = quantity_problem(asked, cfg.maxOrderQuantity);
    if (!problem) {
        problem = bracket_problem(held->position.position > 0 ? "BUY" : "SELL", stopPrice,
                                  targetPrice, std::nullopt);
    }
    if (problem) {
        report(commandId, error_result(*problem));
        co_return;
    }

    const std::set<OrderId> old = ids_to_cancel(params);
    if (!old.empty()) {
        for (const auto& t : own_open_trades()) {
            if (!old.contains(t->order.orderId)) continue;
            try {
                ib.cancelOrder(t->order);
            } catch (const std::exception&) {
                // An old exit that cannot be cancelled is the broker's to resolve; the new
                // pair is in one group of its own either way.
            }
        }
        co_await sleep_for(timing_.exits_cancel_pause);
    }

    // Read again after the cancels and their pause: an old exit may have executed meanwhile,
    // and exits sized from the position before it would open a new one when crossed.
    // An execution the position message has not counted yet is taken off as well.
    const auto now_held = position_in(sym);
    const std::vector<OrderId> oldExits(old.begin(), old.end());
    const double held_size =
        now_held ? size_left(now_held->position, unreported_change(contract, &oldExits)) : 0.0;
    if (held_size <= 0.0) {
        report(commandId, nothing_to_act_on("position already gone"));
        co_return;
    }
    const tws::PositionItem& position = *now_held;
    // Never more than is held, for the same reason.
    const double size = asked > 0.0 ? std::min(asked, held_size) : held_size;
    const std::string action = position.position > 0 ? "SELL" : "BUY";

    // The group takes an id of its own, which no order ever gets.
    const std::string group = "ov-x-" + std::to_string(ib.next_order_id());
    const bool option = contract.secType == "OPT";
    const std::optional<ContractSpec> spec = _spec(sym);
    const double multiplier =
        spec && spec->multiplier ? spec_multiplier(spec) : multiplier_or(contract.multiplier, 1.0);

    struct Exit {
        const char* role;
        const char* orderType;
        std::optional<double> price;
    };
    Json ids = Json::object();
    std::vector<OrderId> placed;
    const Exit exits[] = {{"target", "LMT", targetPrice}, {"stop", "STP", stopPrice}};
    for (const Exit& exit : exits) {
        if (!exit.price) continue;
        tws::Order order;
        order.orderId = ib.next_order_id();
        order.action = action;
        order.totalQuantity = size;
        order.orderType = exit.orderType;
        if (std::string_view(exit.role) == "target") {
            order.lmtPrice = *exit.price;
        } else {
            order.auxPrice = *exit.price;
        }
        order.ocaGroup = group;
        order.ocaType = 1;
        order.tif = "GTC";
        order.outsideRth = !option;
        place(contract, order);

        Tracked record;
        record.orderId = order.orderId;
        record.role = exit.role;
        record.symbol = sym;
        record.conId = contract.conId;
        record.quantity = size;
        record.commandId = commandId;
        record.parentOrderId = parentOrderId;
        record.entryPrice = position.avgCost / multiplier;
        add_tracked(std::move(record));
        // Saved after each placement, as OPEN does: a crash between the two exits must not
        // leave a working order the bridge has no record of.
        _save_tracked();
        ids[std::string(exit.role) + "OrderId"] = order.orderId;
        placed.push_back(order.orderId);
    }

    co_await sleep_for(timing_.exits_check_pause);

    const auto trades = ib.trades();
    auto rejected = [&](OrderId id) {
        for (const auto& t : trades) {
            if (t->order.orderId == id && t->order.clientId == ib.clientId() &&
                is_dead_status(t->orderStatus.status)) {
                return true;
            }
        }
        return false;
    };
    if (std::all_of(placed.begin(), placed.end(), rejected)) {
        std::string why = "rejected";
        for (const auto& t : trades) {
            if (t->order.orderId != placed.front() || t->log.empty()) continue;
            why = last_gateway_message(*t).value_or(why);
            break;
        }
        Json result = ids;
        result["error"] = cut_text("exits rejected: " + why, REPORTED_FAILURE_CHARS);
        report(commandId, std::move(result));
        co_return;
    }

    Json result = ids;
    result["status"] = "placed";
    result["conId"] = contract.conId;
    result["symbol"] = sym;
    report(commandId, std::move(result));
}

asio::awaitable<void> Bridge::_modify(std::string commandId, Json params) {
    const auto stopId = optional_order_id(params, "stopOrderId");
    const auto newStop = optional_price(params, "newStopPrice");
    const auto targetId = optional_order_id(params, "targetOrderId");
    const auto newTarget = optional_price(params, "newTargetPrice");

    int changed = 0;
    for (const auto& t : own_open_trades()) {
        const OrderId id = t->order.orderId;
        if (stopId && newStop && id == *stopId) {
            tws::Order order = t->order;
            order.auxPrice = *newStop;
            // A bracket's target was placed held back; a change that is held back would never
            // reach the exchange.
            order.transmit = true;
            ib.placeOrder(t->contract, order);
            ++changed;
        }
        if (targetId && newTarget && id == *targetId) {
            tws::Order order = t->order;
            order.lmtPrice = *newTarget;
            order.transmit = true;
            ib.placeOrder(t->contract, order);
            ++changed;
        }
    }
    if (changed == 0) {
        report(commandId, nothing_to_act_on("no open stop or target order matched"));
        co_return;
    }
    Json result = status_result("modified " + std::to_string(changed));
    result["stopOrderId"] = given(params, "stopOrderId");
    result["targetOrderId"] = given(params, "targetOrderId");
    report(commandId, std::move(result));
}

asio::awaitable<void> Bridge::_cancel(std::string commandId, Json params) {
    std::set<OrderId> ids;
    for (const char* key : {"parentOrderId", "stopOrderId", "targetOrderId"}) {
        if (const auto id = optional_order_id(params, key)) ids.insert(*id);
    }
    int cancelled = 0;
    for (const auto& t : own_open_trades()) {
        if (!ids.contains(t->order.orderId)) continue;
        ib.cancelOrder(t->order);
        ++cancelled;
    }
    report(commandId, status_result("cancelled " + std::to_string(cancelled)));
    co_return;
}

}  // namespace orvane
