// OPEN: an entry at market or at a limit, alone or with a stop and a target child that cancel
// each other; recorded order by order, then a wait of up to 20 s for the entry. What to place
// and what the entry's end means are decided in open_plan.cpp; here the orders go out.

#include <spdlog/spdlog.h>

#include "bridge/core/bridge.h"
#include "bridge/core/commands.h"
#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"
#include "bridge/orders/open_plan.h"
#include "bridge/orders/order_answers.h"
#include "bridge/orders/order_params.h"
#include "bridge/orders/order_requests.h"
#include "bridge/orders/results.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// Everything OPEN reads of the `ContractSpec`, read here alone.
OpenContract open_contract(const std::string& sym, const std::optional<ContractSpec>& spec,
                           const tws::Contract& contract) {
    OpenContract traded;
    traded.symbol = sym;
    traded.option = spec && spec->secType == SecType::Option;
    traded.conId = spec ? spec->conId : static_cast<std::int64_t>(contract.conId);
    traded.multiplier = spec ? spec->multiplier : std::nullopt;
    traded.tickSize = spec ? spec->tickSize : std::nullopt;
    traded.priceMultiplier = spec_multiplier(spec);
    return traded;
}

}  // namespace

asio::awaitable<void> Bridge::_open(std::string commandId, Json params) {
    const std::string sym = param_symbol(params);
    const auto contract = co_await _qualify(sym, param_text(params, "secType"));
    if (!contract) {
        co_await report(commandId, no_security_definition(sym));
        co_return;
    }
    const OpenContract traded = open_contract(sym, _spec(sym), *contract);
    const OpenRequest request = read_open_request(params);

    OpenPlan plan = plan_open(request, traded, commandId, market_price(sym), cfg.maxOrderQuantity);
    if (plan.refusal) {
        bridge_log()->warn("open {} refused: {}", sym, *plan.refusal);
        co_await report(commandId, error_result(cut_text(*plan.refusal, REPORTED_FAILURE_CHARS)));
        co_return;
    }
    std::vector<int> ids;
    for (std::size_t i = 0; i < plan.orders.size(); ++i) ids.push_back(ib.next_order_id());
    number_bracket(plan.orders, ids);

    // What the account held before: a dead entry counts as filled only when the position has
    // moved by the ordered size since.
    const double heldBefore = position_size(traded.conId);
    const std::shared_ptr<tws::Trade> trade = place_bracket(*contract, plan.orders);
    co_await wait_for_order(trade);
    co_await answer_open(commandId, request, traded, plan.orders, *trade, heldBefore);
}

std::shared_ptr<tws::Trade> Bridge::place_bracket(const tws::Contract& contract,
                                                  const std::vector<PlannedOrder>& orders) {
    std::shared_ptr<tws::Trade> entry;
    for (const PlannedOrder& planned : orders) {
        auto trade = place(contract, planned.order);
        if (!entry) entry = std::move(trade);
        add_tracked(planned.record);
        // One save per placement: the state file never holds an order that was not placed.
        _save_tracked();
    }
    return entry;
}

asio::awaitable<void> Bridge::answer_open(const std::string& commandId, const OpenRequest& request,
                                          const OpenContract& traded,
                                          const std::vector<PlannedOrder>& orders,
                                          const tws::Trade& trade, double heldBefore) {
    EntryState state;
    state.status = trade.orderStatus.status;
    state.filled = status_number(trade.orderStatus.filled);
    state.avgFillPrice = status_number(trade.orderStatus.avgFillPrice);
    state.heldBefore = heldBefore;
    state.heldNow = position_size(traded.conId);
    if (const auto held = position_in(traded.symbol)) state.heldAvgCost = held->avgCost;
    const EntryOutcome outcome = entry_outcome(request, state, traded.priceMultiplier);
    const int entryId = orders.front().order.orderId;
    if (outcome.positionMoved) {
        bridge_log()->warn(
            "order {} reported {} but the account's position in {} grew by {} since it was "
            "placed; treating it as filled",
            entryId, state.status, traded.symbol, to_json_text(Json(*outcome.positionMoved)));
    }

    if (outcome.kind == EntryOutcome::Kind::Dead) {
        const auto why = last_gateway_message(trade);
        // The children can never work without their parent: they leave with it, so they are
        // not counted as open orders for good. Gone before the answer, which may take a while.
        for (const PlannedOrder& planned : orders) remove_tracked(planned.order.orderId);
        _save_tracked();
        co_await report(commandId, open_answer(orders, traded, state.status, outcome, 0, why));
        co_return;
    }
    if (outcome.kind == EntryOutcome::Kind::Filled) {
        if (const auto it = tracked.find(entryId); it != tracked.end()) {
            it->second.reportedFill = true;
            it->second.entryPrice = outcome.avgPrice;
            // Later parts of the entry are told from this size on.
            it->second.reportedQuantity = std::max(it->second.reportedQuantity, outcome.filled);
            // Saved now, or a restart before the next save would send a fill report for an
            // entry the service already has as filled.
            _save_tracked();
        }
        co_await sleep_for(timing_.after_fill_pause);
    }
    const auto it = tracked.find(entryId);
    const std::int64_t commission = it != tracked.end() ? it->second.commissionCents : 0;
    co_await report(commandId,
                    open_answer(orders, traded, state.status, outcome, commission, std::nullopt));
}

}  // namespace orvane
