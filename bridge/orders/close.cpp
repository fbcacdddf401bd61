// CLOSE and FLATTEN_ALL: market orders that take the account out of its positions, each
// recorded before it is placed so that its execution is reported as a close. Their sizes and
// records are decided in close_plan.cpp.

#include <spdlog/spdlog.h>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/orders/close_plan.h"
#include "bridge/orders/order_answers.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/order_requests.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::vector<std::shared_ptr<tws::Trade>> Bridge::own_open_trades() const {
    // Order ids are per client: another program's order with one of our ids is not ours to
    // cancel or change.
    std::vector<std::shared_ptr<tws::Trade>> own;
    for (auto& t : ib.openTrades()) {
        if (t->order.clientId == ib.clientId()) own.push_back(std::move(t));
    }
    return own;
}

std::optional<tws::PositionItem> Bridge::position_in(const std::string& localSymbol) const {
    for (const auto& p : ib.positions(accountId)) {
        if (p.contract.localSymbol == localSymbol && p.position != 0.0) return p;
    }
    return std::nullopt;
}

void Bridge::_cancel_children(std::optional<OrderId> parent) {
    if (!parent) return;
    const auto stop = _child_id(*parent, "stop");
    const auto target = _child_id(*parent, "target");
    for (const auto& t : own_open_trades()) {
        const OrderId id = t->order.orderId;
        if (t->order.parentId != *parent && id != stop && id != target) continue;
        try {
            ib.cancelOrder(t->order);
        } catch (const std::exception& e) {
            bridge_log()->debug("cancel of order {} failed: {}", id, e.what());
        }
    }
}

asio::awaitable<std::optional<Bridge::HeldPosition>> Bridge::held_position(
    const std::string& commandId, const Json& params) {
    HeldPosition held;
    held.symbol = param_symbol(params);
    auto resolved = co_await _qualify(held.symbol, param_text(params, "secType"));
    if (!resolved) {
        co_await report(commandId, no_security_definition(held.symbol));
        co_return std::nullopt;
    }
    auto found = position_in(held.symbol);
    if (!found) {
        co_await report(commandId, nothing_to_act_on("position already gone"));
        co_return std::nullopt;
    }
    held.contract = std::move(*resolved);
    held.position = std::move(*found);
    co_return held;
}

asio::awaitable<void> Bridge::_close(std::string commandId, Json params) {
    const CloseRequest request = read_close_request(params);
    // The unfilled rest of the named entry would open the position again after the close: it
    // goes first, whatever is held now, and the close is sized once the gateway says it ended.
    std::vector<std::shared_ptr<tws::Trade>> entries;
    for (const auto& t : own_open_trades()) {
        if (request.parentOrderId && t->order.orderId == *request.parentOrderId) {
            entries.push_back(t);
            ib.cancelOrder(t->order);
        }
    }
    if (!entries.empty()) co_await wait_until_done(entries);
    const auto held = co_await held_position(commandId, params);
    if (!held) co_return;
    const std::string& sym = held->symbol;
    const tws::Contract& contract = held->contract;
    remember_exits_before_cancel(contract.conId);
    cancel_bracket(request);

    // An exit of the named bracket that executed just now may not be in the position message
    // yet.
    const std::optional<OrderId> parent = request.parentOrderId;
    const std::vector<OrderId> exits =
        close_bracket_exits(request, parent ? _child_id(*parent, "stop") : std::nullopt,
                            parent ? _child_id(*parent, "target") : std::nullopt);
    auto close = plan_close(request, sym, contract, held->position,
                            unreported_change(contract, &exits), commandId);
    if (!close) {
        bridge_log()->info("close {}: the position in {} already left through its exits", commandId,
                           sym);
        reconcile();
        co_await report(commandId, nothing_to_act_on("position already gone"));
        co_return;
    }

    give_id(*close, ib.next_order_id());
    add_tracked(close->record);
    // Recorded before it goes out: its execution must never find no record.
    _save_tracked();
    std::shared_ptr<tws::Trade> trade;
    try {
        trade = place(contract, close->order);
    } catch (...) {
        // Never placed: its record would count as an open order for good.
        remove_tracked(close->order.orderId);
        _save_tracked();
        throw;
    }

    co_await wait_for_order(trade);
    const double filled = status_number(trade->orderStatus.filled);
    const CloseFollowUp next = close_follow_up(filled, close->order.totalQuantity);
    // The whole position is sold: any other bracket's stop or target on the contract would
    // open a new position when crossed.
    if (next.cancelExitsLeft) reconcile();
    if (next.pauseForCommission) co_await sleep_for(timing_.after_fill_pause);

    const auto it = tracked.find(close->order.orderId);
    const CloseFill fill{.orderId = close->order.orderId,
                         .status = trade->orderStatus.status,
                         .filled = filled,
                         .avgFillPrice = status_number(trade->orderStatus.avgFillPrice),
                         .commissionCents = it != tracked.end() ? it->second.commissionCents : 0};
    co_await report(commandId, close_answer(fill));
}

void Bridge::cancel_bracket(const CloseRequest& request) {
    _cancel_children(request.parentOrderId);
    for (const auto& id : {request.stopOrderId, request.targetOrderId}) {
        if (!id) continue;
        for (const auto& t : own_open_trades()) {
            if (t->order.orderId != *id) continue;
            // The close goes out whatever happens to the old exit: leaving the position open
            // is the worse outcome, and the broker's OCA and position checks guard the rest.
            try {
                ib.cancelOrder(t->order);
            } catch (const std::exception& e) {
                bridge_log()->warn("close: cancel of order {} failed: {}", *id, e.what());
            }
        }
    }
}

asio::awaitable<void> Bridge::_flatten(std::string commandId) {
    // Every working order of the account goes first, whoever placed it (another program's
    // entry, the trader's own in TWS): any of them could open a position after the flatten.
    // Only the gateway's global cancel reaches orders of other clients.
    std::vector<std::shared_ptr<tws::Trade>> ending = own_open_trades();
    remember_exits_before_cancel(0);
    try {
        ib.reqGlobalCancel();
    } catch (const std::exception& e) {
        bridge_log()->warn("flatten: global cancel failed: {}", e.what());
        // One order that cannot be cancelled must not keep the account in all its positions.
        for (const auto& t : ending) {
            try {
                ib.cancelOrder(t->order);
            } catch (const std::exception& failed) {
                bridge_log()->warn("flatten: cancel of order {} failed: {}", t->order.orderId,
                                   failed.what());
            }
        }
    }
    // Positions are read once our cancelled entries have ended: one that filled meanwhile is
    // flattened with the rest.
    co_await wait_until_done(std::move(ending));

    std::vector<FlattenPosition> positions;
    for (const auto& p : ib.positions(accountId)) {
        positions.push_back({.item = p, .unreported = unreported_change(p.contract)});
    }
    int placed = 0;
    std::vector<std::string> failures;
    for (FlattenOrder& f : plan_flatten(positions, commandId)) {
        give_id(f.planned, ib.next_order_id());
        add_tracked(f.planned.record);
        _save_tracked();
        try {
            place(f.contract, f.planned.order);
            ++placed;
        } catch (const std::exception& e) {
            // The other positions still go; this one is told to the service with the result.
            const std::string& symbol = f.contract.localSymbol;
            bridge_log()->warn("flatten: order for {} failed: {}", symbol, e.what());
            failures.push_back(symbol + ": " + e.what());
            remove_tracked(f.planned.order.orderId);
            _save_tracked();
        }
    }
    co_await report(commandId, flatten_answer(placed, failures));
    co_return;
}

}  // namespace orvane
