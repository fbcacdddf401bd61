// OPEN: an entry at market or at a limit, alone or with a stop and a target child that cancel
// each other; recorded order by order, then a wait of up to 20 s for the entry.

#include <spdlog/spdlog.h>

#include "bridge/core/bridge.h"
#include "bridge/core/commands.h"
#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// Sizes are whole contracts; a position read back as a double may be off in its last bits.
constexpr double QUANTITY_EPSILON = 1e-6;

struct Placed {
    tws::Order order;
    std::string role;
};

}  // namespace

asio::awaitable<void> Bridge::_open(std::string commandId, Json params) {
    const std::string sym = param_symbol(params);
    const auto contract = co_await _qualify(sym, param_text(params, "secType"));
    if (!contract) {
        report(commandId, no_security_definition(sym));
        co_return;
    }
    const std::optional<ContractSpec> spec = _spec(sym);
    const bool option = spec && spec->secType == SecType::Option;
    const std::int64_t conId = spec ? spec->conId : static_cast<std::int64_t>(contract->conId);

    const std::string action = order_action(params);
    const double quantity = order_quantity(params, "quantity", 1.0);
    const auto limitPrice = optional_price(params, "limitPrice");
    const bool limitEntry = ascii_upper(param_text(params, "orderType")) == "LMT" && limitPrice;
    const auto targetPrice = optional_price(params, "targetPrice");
    const auto stopPrice = optional_price(params, "stopPrice");
    const bool outsideRth = !option && param_flag(params, "outsideRth");
    const std::string tif = option ? "GTC" : "";

    // Refused before anything is placed: a mistyped size or a bracket the wrong way round
    // would trade at once.
    auto problem = quantity_problem(quantity, cfg.maxOrderQuantity);
    if (!problem) {
        problem = bracket_problem(action, stopPrice, targetPrice,
                                  limitEntry ? limitPrice : market_price(sym));
    }
    if (problem) {
        bridge_log()->warn("open {} refused: {}", sym, *problem);
        report(commandId, error_result(cut_text(*problem, REPORTED_FAILURE_CHARS)));
        co_return;
    }

    tws::Order parent;
    parent.orderId = ib.next_order_id();
    parent.action = action;
    parent.totalQuantity = quantity;
    parent.orderType = limitEntry ? "LMT" : "MKT";
    if (limitEntry) parent.lmtPrice = *limitPrice;
    parent.tif = tif;
    parent.outsideRth = outsideRth;
    parent.transmit = !targetPrice && !stopPrice;

    // Held back (transmit false) until the last child goes: the bracket reaches the exchange
    // whole or not at all.
    const std::string group = "ov-" + std::to_string(parent.orderId);
    std::vector<Placed> children;
    auto child = [&](const char* orderType) {
        tws::Order o;
        o.orderId = ib.next_order_id();
        o.action = reverse_action(action);
        o.totalQuantity = quantity;
        o.orderType = orderType;
        o.parentId = parent.orderId;
        o.ocaGroup = group;
        o.ocaType = 1;
        o.tif = tif;
        o.outsideRth = outsideRth;
        o.transmit = false;
        return o;
    };
    if (targetPrice) {
        tws::Order o = child("LMT");
        o.lmtPrice = *targetPrice;
        children.push_back({o, "target"});
    }
    if (stopPrice) {
        tws::Order o = child("STP");
        o.auxPrice = *stopPrice;
        children.push_back({o, "stop"});
    }
    if (!children.empty()) children.back().order.transmit = true;

    auto record = [&](const tws::Order& o, const std::string& role) {
        Tracked r;
        r.orderId = o.orderId;
        r.role = role;
        r.symbol = sym;
        r.conId = conId;
        r.quantity = role == "parent" && action == "SELL" ? -quantity : quantity;
        r.commandId = commandId;
        if (role != "parent") r.parentOrderId = parent.orderId;
        add_tracked(std::move(r));
        // One save per placement: the state file never holds an order that was not placed.
        _save_tracked();
    };

    // What the account held before: a dead entry counts as filled only when the position has
    // moved by the ordered size since (a same-direction position held already proves nothing).
    const double heldBefore = position_size(conId);
    const std::shared_ptr<tws::Trade> trade = place(*contract, parent);
    record(parent, "parent");
    for (const Placed& c : children) {
        place(*contract, c.order);
        record(c.order, c.role);
    }

    co_await wait_for_order(trade);

    std::string status = trade->orderStatus.status;
    double filled = status_number(trade->orderStatus.filled);
    double avgPrice = status_number(trade->orderStatus.avgFillPrice);

    Json result;
    result["orderId"] = parent.orderId;
    for (const Placed& c : children) result[c.role + "OrderId"] = c.order.orderId;
    result["status"] = status;
    result["conId"] = conId;
    result["symbol"] = sym;
    result["multiplier"] = spec && spec->multiplier ? Json(*spec->multiplier) : Json(nullptr);
    result["tickSize"] = spec && spec->tickSize ? Json(*spec->tickSize) : Json(nullptr);
    if (option) result["secType"] = "OPT";

    if (filled == 0.0 && is_dead_status(status)) {
        // The gateway can report an entry dead that did in fact fill (a rejected modification,
        // a cancel racing the fill): the account's position is the truth.
        const double moved = (position_size(conId) - heldBefore) * (action == "BUY" ? 1.0 : -1.0);
        if (moved >= quantity - QUANTITY_EPSILON) {
            const auto held = position_in(sym);
            filled = quantity;
            avgPrice = held ? held->avgCost / spec_multiplier(spec) : 0.0;
            bridge_log()->warn(
                "order {} reported {} but the account's position in {} grew by {} since it was "
                "placed; treating it as filled",
                parent.orderId, status, sym, to_json_text(Json(moved)));
        }
    }

    if (filled == 0.0 && is_dead_status(status)) {
        result["error"] =
            cut_text("order " + status + ": " + last_gateway_message(*trade).value_or(status),
                     REPORTED_FAILURE_CHARS);
        report(commandId, std::move(result));
        // The children can never work without their parent: they leave with it, so they are
        // not counted as open orders for good.
        remove_tracked(parent.orderId);
        for (const Placed& c : children) remove_tracked(c.order.orderId);
        _save_tracked();
        co_return;
    }

    if (filled > 0.0) {
        if (const auto it = tracked.find(parent.orderId); it != tracked.end()) {
            it->second.reportedFill = true;
            it->second.entryPrice = avgPrice;
            // Saved now, or a restart before the next save would send a fill report for an
            // entry the service already has as filled.
            _save_tracked();
        }
        co_await sleep_for(timing_.after_fill_pause);
        const auto it = tracked.find(parent.orderId);
        result["status"] = "Filled";
        result["filledQuantity"] = filled;
        result["avgFillPrice"] = avgPrice;
        result["commissionCents"] = it != tracked.end() ? it->second.commissionCents : 0;
        report(commandId, std::move(result));
        co_return;
    }

    result["pending"] = true;
    report(commandId, std::move(result));
}

}  // namespace orvane
