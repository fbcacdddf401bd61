// The reconciling step: after every change of positions, executions or order states, and after
// every connection, the exits the bridge has working are made to fit the position they protect,
// and records whose orders ended with nothing to report leave the store. Whoever changed the
// account (the trader in TWS, another client, a partial fill, the bridge's own close), the rule
// is kept here and nowhere else.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>
#include <map>
#include <utility>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/reporting/order_book.h"

namespace orvane {
namespace {

OrderIdentity identity_of(const tws::Trade& t) {
    return {.orderId = t.order.orderId,
            .clientId = t.order.clientId,
            .permId = t.orderStatus.permId ? t.orderStatus.permId : t.order.permId,
            .orderRef = t.order.orderRef};
}

double finite_or_zero(double v) {
    return std::isfinite(v) && v != tws::UNSET_DECIMAL ? v : 0.0;
}

}  // namespace

const Tracked* Bridge::record_of(const OrderIdentity& identity) const {
    const auto it = tracked.find(identity.orderId);
    if (it == tracked.end() || !same_order(it->second, identity, ib.clientId())) return nullptr;
    return &it->second;
}

const Tracked* Bridge::record_of(const tws::Trade& trade) const {
    if (trade.order.clientId != ib.clientId()) return nullptr;
    return record_of(identity_of(trade));
}

Tracked* Bridge::record_of(const OrderIdentity& identity) {
    return const_cast<Tracked*>(std::as_const(*this).record_of(identity));
}

Tracked* Bridge::record_of(const tws::Trade& trade) {
    return const_cast<Tracked*>(std::as_const(*this).record_of(trade));
}

void Bridge::schedule_reconcile() {
    if (reconcileScheduled_) return;
    reconcileScheduled_ = true;
    asio::co_spawn(
        loop_,
        [this]() -> asio::awaitable<void> {
            try {
                co_await sleep_for(timing_.reconcile_settle);
            } catch (...) {
                co_return;
            }
            reconcileScheduled_ = false;
            reconcile();
        },
        asio::detached);
}

void Bridge::reconcile() {
    if (!gateway_connected()) return;
    bool changed = false;

    // Our trades this connection knows, by record: learn the gateway's own ids as they come.
    std::map<std::int64_t, std::vector<std::shared_ptr<tws::Trade>>> byContract;
    Table<OrderId, OrderState> states;
    std::map<OrderId, double> totals;
    for (const auto& t : ib.trades()) {
        Tracked* record = record_of(*t);
        if (!record) continue;
        const std::int64_t perm = identity_of(*t).permId;
        if (perm && !record->permId) {
            record->permId = perm;
            changed = true;
        }
        states[record->orderId] = {t->isDone(), finite_or_zero(t->orderStatus.filled)};
        totals[record->orderId] = finite_or_zero(t->order.totalQuantity);
        byContract[record->conId].push_back(t);
    }

    bool again = false;
    for (const auto& [conId, trades] : byContract) {
        if (!fit_exits_of(conId, trades)) again = true;
    }
    // Forget what was asked of orders that have ended or took the change.
    for (auto it = exitChangesAsked_.begin(); it != exitChangesAsked_.end();) {
        const auto state = states.find(it->first);
        if (state == states.end() || state->second.done || totals[it->first] == it->second) {
            it = exitChangesAsked_.erase(it);
        } else {
            ++it;
        }
    }
    if (prune_ended(std::move(states))) changed = true;
    if (changed) _save_tracked();
    if (again) schedule_reconcile();
}

bool Bridge::fit_exits_of(std::int64_t conId,
                          const std::vector<std::shared_ptr<tws::Trade>>& trades) {
    // An execution the order's status already counts may not have arrived yet: the position
    // would be read without it.
    bool inFlux = false;
    for (const auto& t : trades) {
        if (finite_or_zero(t->orderStatus.filled) > t->filled() + 1e-9) inFlux = true;
    }
    if (inFlux) {
        const double now = timing_.now();
        auto [since, fresh] = reconcileStaleSince_.try_emplace(conId, now);
        if (now - since->second < timing_.reconcile_stale_limit.count()) return false;
    } else {
        reconcileStaleSince_.erase(conId);
    }

    std::vector<WorkingExit> exits;
    std::map<OrderId, std::shared_ptr<tws::Trade>> exitTrades;
    std::string symbol;
    tws::Contract contract;
    for (const auto& t : trades) {
        const Tracked& record = *record_of(*t);
        symbol = record.symbol;
        contract = t->contract;
        if (t->isDone() || (record.role != "stop" && record.role != "target")) continue;
        bool parentWorking = false;
        for (const auto& p : trades) {
            if (record.parentOrderId && p->order.orderId == *record.parentOrderId && !p->isDone()) {
                parentWorking = true;
            }
        }
        exits.push_back({.orderId = record.orderId,
                         .kind = record.role == "stop" ? ExitKind::Stop : ExitKind::Target,
                         .sells = t->order.action == "SELL",
                         .total = finite_or_zero(t->order.totalQuantity),
                         .filled = finite_or_zero(t->orderStatus.filled),
                         .parentWorking = parentWorking});
        exitTrades[record.orderId] = t;
    }
    if (exits.empty()) return true;
    contract.conId = static_cast<int>(conId);
    const double held = position_size(conId) + unreported_change(contract);
    for (const ExitChange& change : fit_exits(held, exits)) {
        apply_exit_change(change, *exitTrades.at(change.orderId), symbol, held);
    }
    return true;
}

void Bridge::apply_exit_change(const ExitChange& change, const tws::Trade& trade,
                               const std::string& symbol, double held) {
    // Asked already and not yet answered: once is enough.
    const double asked = change.cancel ? 0.0 : change.newTotal;
    if (const auto it = exitChangesAsked_.find(change.orderId);
        it != exitChangesAsked_.end() && it->second == asked) {
        return;
    }
    exitChangesAsked_[change.orderId] = asked;
    const std::string& role = tracked.at(change.orderId).role;
    try {
        if (change.cancel) {
            if (held == 0.0) {
                bridge_log()->warn("{} is flat: cancelling {} order {} left working", symbol, role,
                                   change.orderId);
            } else {
                bridge_log()->warn("{}: cancelling {} order {}: {}", symbol, role, change.orderId,
                                   change.reason);
            }
            ib.cancelOrder(trade.order);
        } else {
            bridge_log()->warn("{}: {}", symbol, change.reason);
            tws::Order order = trade.order;
            order.totalQuantity = change.newTotal;
            order.transmit = true;
            ib.placeOrder(trade.contract, order);
        }
    } catch (const std::exception& e) {
        bridge_log()->warn("{}: could not fit {} order {} to the position: {}", symbol, role,
                           change.orderId, e.what());
        exitChangesAsked_.erase(change.orderId);
    }
}

bool Bridge::prune_ended(Table<OrderId, OrderState> states) {
    // The running command answers for its own orders' ends.
    if (runningCommand_) {
        for (const auto& [id, record] : tracked) {
            if (record.commandId == *runningCommand_) states.erase(id);
        }
    }
    bool pruned = false;
    for (const OrderId gone : records_to_prune(tracked, states)) {
        bridge_log()->info("order {} ({} of {}) ended with nothing filled; no longer tracked", gone,
                           tracked.at(gone).role, tracked.at(gone).symbol);
        remove_tracked(gone);
        pruned = true;
    }
    return pruned;
}

}  // namespace orvane
