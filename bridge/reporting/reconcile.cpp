// The reconciling step: after every change of positions, executions or order states, and after
// every connection, the exits the bridge has working are made to fit the position they protect,
// and records whose orders ended with nothing to report leave the store. Whoever changed the
// account (the trader in TWS, another client, a partial fill, the bridge's own close), the rule
// is kept here and nowhere else.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/orders/planned_order.h"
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
        if (state == states.end() || state->second.done || totals[it->first] == it->second.size) {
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
        double entryTotal = 0.0;
        for (const auto& p : trades) {
            if (record.parentOrderId && p->order.orderId == *record.parentOrderId && !p->isDone()) {
                parentWorking = true;
                entryTotal = finite_or_zero(p->order.totalQuantity);
            }
        }
        exits.push_back({.orderId = record.orderId,
                         .kind = record.role == "stop" ? ExitKind::Stop : ExitKind::Target,
                         .sells = t->order.action == "SELL",
                         .total = finite_or_zero(t->order.totalQuantity),
                         .filled = finite_or_zero(t->orderStatus.filled),
                         .parentWorking = parentWorking,
                         .entryTotal = entryTotal});
        exitTrades[record.orderId] = t;
    }
    contract.conId = static_cast<int>(conId);
    const double held = position_size(conId) + unreported_change(contract);
    for (const ExitChange& change : fit_exits(held, exits)) {
        apply_exit_change(change, *exitTrades.at(change.orderId), symbol, held);
    }
    restore_stripped_exits(conId, held, exits);
    return true;
}

void Bridge::restore_stripped_exits(std::int64_t conId, double held,
                                    const std::vector<WorkingExit>& working) {
    // The working exits as they will stand once the changes asked of them are made: one being
    // cancelled covers nothing, one being cut covers its new size.
    std::vector<WorkingExit> live;
    for (WorkingExit e : working) {
        if (const auto asked = exitChangesAsked_.find(e.orderId);
            asked != exitChangesAsked_.end()) {
            if (asked->second.size <= 0.0) continue;
            e.total = asked->second.size;
        }
        live.push_back(e);
    }
    const std::vector<StrippedExit> candidates = restore_candidates(conId, held, live);
    if (candidates.empty()) return;
    // While a close of ours works on the contract the exits stay away: it takes the position.
    for (const auto& t : own_open_trades()) {
        const Tracked* record = record_of(*t);
        if (record && record->conId == conId &&
            (record->role == "close" || record->role == "flatten")) {
            return;
        }
    }
    for (const ExitRestore& restore : exits_to_restore(held, live, candidates)) {
        place_restored(restore, held);
    }
}

std::vector<StrippedExit> Bridge::restore_candidates(std::int64_t conId, double held,
                                                     const std::vector<WorkingExit>& working) {
    std::vector<StrippedExit> candidates;
    for (auto it = strippedExits_.begin(); it != strippedExits_.end();) {
        const Stripped& s = it->second;
        // Its entry has left the store, or holds nothing any more (its exits and trades by
        // hand closed it): nothing of it is to be protected. An exit placed on a position (no
        // entry of ours) goes once that position has.
        bool gone = false;
        double entryHolds = std::numeric_limits<double>::infinity();
        if (s.record.parentOrderId) {
            const auto parent = tracked.find(*s.record.parentOrderId);
            gone = parent == tracked.end() || parent->second.manualClose.has_value() ||
                   !entry_still_holds(parent->second);
            if (!gone) entryHolds = entry_holds(parent->second, s.record.role, working);
        } else {
            gone = s.record.conId == conId && held == 0.0;
        }
        if (gone) {
            it = strippedExits_.erase(it);
            continue;
        }
        if (s.record.conId == conId && entryHolds > 0.0) {
            StrippedExit exit = s.exit;
            exit.remaining = std::min(exit.remaining, entryHolds);
            candidates.push_back(exit);
        }
        ++it;
    }
    return candidates;
}

double Bridge::entry_holds(const Tracked& entry, const std::string& role,
                           const std::vector<WorkingExit>& working) const {
    // What the entry holds less what its working exits of this kind cover already: never more
    // than the entry itself is protected again.
    double left = entry_left(entry);
    for (const WorkingExit& e : working) {
        const auto record = tracked.find(e.orderId);
        if (record != tracked.end() && record->second.parentOrderId == entry.orderId &&
            record->second.role == role) {
            left -= e.remaining();
        }
    }
    return left;
}

void Bridge::place_restored(const ExitRestore& restore, double held) {
    const Stripped s = strippedExits_.at(restore.orderId);
    strippedExits_.erase(restore.orderId);
    // An exit cut while the account was netted and still working grows back: a second order
    // beside it in its group would be reduced away when the first fills.
    for (const auto& t : own_open_trades()) {
        const Tracked* mine = record_of(*t);
        if (!mine || mine->orderId != restore.orderId) continue;
        tws::Order order = t->order;
        // From the size last asked of it when the gateway has not confirmed that yet.
        double base = finite_or_zero(order.totalQuantity);
        if (const auto asked = exitChangesAsked_.find(restore.orderId);
            asked != exitChangesAsked_.end() && asked->second.size > 0.0) {
            base = asked->second.size;
        }
        order.totalQuantity = base + restore.quantity;
        order.transmit = true;
        bridge_log()->warn("{}: the position is {} again: {} order {} grows back by {} to {}",
                           mine->symbol, held > 0 ? "long" : "short", mine->role, mine->orderId,
                           restore.quantity, order.totalQuantity);
        try {
            ib.placeOrder(t->contract, order);
            exitChangesAsked_[restore.orderId] = {order.totalQuantity, timing_.now()};
        } catch (const std::exception& e) {
            bridge_log()->warn("{}: could not grow {} order {}: {}", mine->symbol, mine->role,
                               mine->orderId, e.what());
        }
        return;
    }
    tws::Order order = s.order;
    order.orderId = ib.next_order_id();
    order.parentId = 0;
    order.totalQuantity = restore.quantity;
    // Its old group: with its pair (placed again too, or still working) it stays one exit, so
    // a stop and a target never both fill.
    order.ocaType = EXIT_OCA_TYPE;
    order.transmit = true;
    Tracked record = s.record;
    record.orderId = order.orderId;
    record.quantity = restore.quantity;
    record.permId.reset();
    record.reportedQuantity = 0.0;
    bridge_log()->warn(
        "{}: the position is {} again: {} order {} placed for {} in the place of order {}",
        record.symbol, held > 0 ? "long" : "short", record.role, order.orderId, restore.quantity,
        restore.orderId);
    try {
        ib.placeOrder(s.contract, order);
    } catch (const std::exception& e) {
        bridge_log()->warn("{}: could not place {} order {}: {}", record.symbol, record.role,
                           order.orderId, e.what());
        return;
    }
    add_tracked(record);
    _save_tracked();
}

void Bridge::remember_stripped_exit(const Tracked& record, const tws::Trade& trade,
                                    std::optional<double> amount) {
    if (record.role != "stop" && record.role != "target") return;
    if (record.parentOrderId) {
        // The children of an entry still working go and come with their parent alone.
        const auto parent = tracked.find(*record.parentOrderId);
        if (parent == tracked.end() || !parent->second.reportedFill) return;
        if (trade.order.parentId != 0) {
            for (const auto& t : own_open_trades()) {
                if (t->order.orderId == trade.order.parentId) return;
            }
        }
    }
    const double remaining =
        finite_or_zero(trade.order.totalQuantity) - finite_or_zero(trade.orderStatus.filled);
    // A cut adds to what an earlier cut of the same exit left to give back.
    double stripped = amount.value_or(remaining);
    if (const auto it = strippedExits_.find(record.orderId); it != strippedExits_.end()) {
        stripped += it->second.exit.remaining;
    }
    strippedExits_[record.orderId] = {
        {record.orderId, record.role == "stop" ? ExitKind::Stop : ExitKind::Target,
         trade.order.action == "SELL", stripped},
        trade.order,
        trade.contract,
        record};
}

void Bridge::remember_exits_before_cancel(std::int64_t conId) {
    // A close that is then refused would leave the position without them.
    for (const auto& t : own_open_trades()) {
        const Tracked* record = record_of(*t);
        if (record && (conId == 0 || record->conId == conId)) remember_stripped_exit(*record, *t);
    }
}

void Bridge::apply_exit_change(const ExitChange& change, const tws::Trade& trade,
                               const std::string& symbol, double held) {
    // Asked already and not yet answered: once is enough.
    const double asked = change.cancel ? 0.0 : change.newTotal;
    // Asked already and not yet answered: once is enough, unless the answer is long overdue (the
    // request lost with a dropped link, or refused).
    const double now = timing_.now();
    if (const auto it = exitChangesAsked_.find(change.orderId);
        it != exitChangesAsked_.end() && it->second.size == asked &&
        now - it->second.at < timing_.reconcile_stale_limit.count()) {
        return;
    }
    exitChangesAsked_[change.orderId] = {asked, now};
    const Tracked& record = tracked.at(change.orderId);
    const std::string& role = record.role;
    // An exit of a held entry that would add to a position the account holds the other way,
    // or that protects nothing while the account is flat (netted by another bot or by the
    // trader): it is placed again if the position comes back to its side.
    // So is the part a cut takes while the position shrank: a position that shrank because
    // another entry of ours netted it may grow back when that entry is closed.
    if (change.cancel) {
        remember_stripped_exit(record, trade);
    } else {
        const double remaining =
            finite_or_zero(trade.order.totalQuantity) - finite_or_zero(trade.orderStatus.filled);
        const double kept = change.newTotal - finite_or_zero(trade.orderStatus.filled);
        if (remaining > kept) remember_stripped_exit(record, trade, remaining - kept);
    }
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
