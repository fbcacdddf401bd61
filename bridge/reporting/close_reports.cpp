// Close reports: scheduled by an exit's execution, sent a moment later so its commission is in
// them, repeated by the sweep until the service takes them; and the sweep itself, which repairs
// whatever was missed while the bridge was away or not connected.

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>
#include <set>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/orders/results.h"
#include "bridge/reporting/order_book.h"
#include "bridge/reporting/report_bodies.h"

namespace orvane {

void Bridge::_report_close(const Tracked& record, const tws::Fill& fill, std::string reason,
                           std::optional<double> entryPrice) {
    // Set before anything else can run: the sweep and later executions test it.
    _reporting.insert(record.orderId);
    asio::co_spawn(
        loop_,
        [this, record, fill, reason = std::move(reason), entryPrice]() -> asio::awaitable<void> {
            co_await deliver_close_report(record, fill, reason, entryPrice);
        },
        asio::detached);
}

asio::awaitable<void> Bridge::deliver_close_report(Tracked scheduled, tws::Fill fill,
                                                   std::string reason,
                                                   std::optional<double> entryPrice) {
    const OrderId id = scheduled.orderId;
    try {
        co_await sleep_for(timing_.close_report_delay);
        // An exit's report covers the order's whole fill, with every commission of it.
        if (scheduled.role != "parent") co_await wait_report_complete(scheduled, true);
    } catch (...) {
        // The engine is going away; the next one's sweep sends the report.
        co_return;
    }
    // The record as it is now (its commission has grown meanwhile); the copy taken when the
    // report was scheduled if another report's acceptance has taken it out of the store.
    const auto live = tracked.find(id);
    Tracked record = live != tracked.end() ? live->second : scheduled;
    record.commissionCents = commission_of(record);
    // A partly filled exit: the report carries what the order has filled by now, not only the
    // execution that scheduled it.
    if (record.role != "parent") {
        const auto newest = newest_own_fill(record);
        if (newest && newest->execution.cumQty > fill.execution.cumQty) fill = *newest;
    }
    tell_trade(close_note(record, fill.execution, reason, record.commissionCents), id,
               fill.execution.cumQty);
    const auto answer =
        co_await api.post("/close-report", close_report_body(record, fill, entryPrice, reason));
    _reporting.erase(id);
    if (!answer) {
        bridge_log()->warn(
            "close report for order {} not accepted; will retry on the next heartbeat", id);
        co_return;
    }

    std::vector<OrderId> stillWorking;
    for (const auto& t : own_open_trades()) {
        if (const Tracked* mine = record_of(*t)) stillWorking.push_back(mine->orderId);
    }
    if (scheduled.role == "parent") {
        // A trade by hand took part or all of the entry: the entry stays for the rest.
        if (const auto it = tracked.find(id); it != tracked.end()) {
            Tracked& entry = it->second;
            entry.manualClose.reset();
            if (std::isfinite(fill.execution.cumQty)) entry.closedByHand += fill.execution.cumQty;
            if (!entry.moreManualCloses.empty()) {
                // The next trade by hand against this entry goes now.
                entry.manualClose = entry.moreManualCloses.front();
                entry.moreManualCloses.erase(entry.moreManualCloses.begin());
                _save_tracked();
                _report_close(entry, fill_of(*entry.manualClose), "manual", std::nullopt);
                co_return;
            }
            if (entry_still_holds(entry)) {
                _save_tracked();
                co_return;
            }
        }
    }
    if (const auto it = tracked.find(id); it != tracked.end()) {
        if (std::find(stillWorking.begin(), stillWorking.end(), id) != stillWorking.end() &&
            record.role != "parent") {
            // The rest works on: its later executions are reported from this size on.
            it->second.reportedQuantity = fill.execution.cumQty;
        } else {
            it->second.reportedClose = true;
        }
    }
    std::vector<OrderId> holding;
    for (const auto& [entryId, entry] : tracked) {
        if (entry.role == "parent" && entry_still_holds(entry)) holding.push_back(entryId);
    }
    const auto leaving =
        leaving_after_close(tracked, scheduled, stillWorking, owed_exits(), holding);
    for (const OrderId gone : leaving) remove_tracked(gone);
    _save_tracked();
}

double Bridge::entry_left(const Tracked& entry) const {
    double byExits = 0.0;
    for (const auto& [otherId, other] : tracked) {
        if (other.parentOrderId != entry.orderId) continue;
        if (const auto newest = newest_own_fill(other)) byExits += newest->execution.cumQty;
    }
    return std::abs(entry.quantity) - entry.closedByHand - byExits;
}

bool Bridge::entry_still_holds(const Tracked& entry) const {
    return entry_left(entry) > 0.0;
}

std::int64_t Bridge::commission_of(const Tracked& record) const {
    // Counted per execution from the gateway's own reports too: the record may have left the
    // store (its bracket's report taken) while this one waited for its commissions.
    std::int64_t cents = 0;
    std::set<std::string> seen;
    for (const auto& fill : fills_of(record)) {
        if (fill->commissionReport && seen.insert(fill->execution.execId).second) {
            cents += commission_cents(fill->commissionReport->commission);
        }
    }
    return std::max(record.commissionCents, cents);
}

std::vector<OrderId> Bridge::owed_exits() const {
    std::vector<OrderId> owed;
    for (const auto& [id, record] : tracked) {
        if (record.role == "parent" || record.reportedClose) continue;
        if (_reporting.contains(id)) {
            owed.push_back(id);
            continue;
        }
        const auto newest = newest_own_fill(record);
        if (newest && newest->execution.cumQty > record.reportedQuantity) owed.push_back(id);
    }
    return owed;
}

bool Bridge::report_complete(const Tracked& scheduled, bool wholeOrder) const {
    // The record may leave the store meanwhile (its bracket's close report taken): the
    // executions of its order still owe their commissions to this report.
    const auto it = tracked.find(scheduled.orderId);
    const Tracked& record = it != tracked.end() ? it->second : scheduled;
    for (const auto& fill : fills_of(record)) {
        if (!fill->commissionReport) return false;
    }
    if (!wholeOrder) return true;
    for (const auto& t : own_open_trades()) {
        const Tracked* mine = record_of(*t);
        if (!mine || mine->orderId != record.orderId) continue;
        // Partly filled and still working: the rest may come in a moment.
        if (status_number(t->orderStatus.filled) > 0.0 && !t->isDone()) return false;
    }
    return true;
}

asio::awaitable<void> Bridge::wait_report_complete(Tracked scheduled, bool wholeOrder) {
    const OrderId id = scheduled.orderId;
    const double until = timing_.now() + timing_.report_complete_limit.count();
    while (!report_complete(scheduled, wholeOrder)) {
        if (timing_.now() >= until) {
            bridge_log()->warn("report of order {} goes without all of its {} after {} s", id,
                               wholeOrder ? "fills and commissions" : "commissions",
                               timing_.report_complete_limit.count());
            co_return;
        }
        co_await sleep_for(timing_.report_complete_step);
    }
}

std::vector<std::shared_ptr<tws::Fill>> Bridge::fills_of(const Tracked& record) const {
    std::vector<std::shared_ptr<tws::Fill>> out;
    for (const auto& fill : ib.fills()) {
        const tws::Execution& e = fill->execution;
        if (e.clientId == ib.clientId() && same_order(record, identity_of(e), ib.clientId())) {
            out.push_back(fill);
        }
    }
    return out;
}

std::optional<tws::Fill> Bridge::newest_own_fill(const Tracked& record) const {
    std::optional<tws::Fill> newest;
    for (const auto& fill : fills_of(record)) {
        const tws::Execution& e = fill->execution;
        if (e.cumQty == tws::UNSET_DECIMAL || !std::isfinite(e.cumQty)) continue;
        if (!newest || e.cumQty > newest->execution.cumQty) newest = *fill;
    }
    return newest;
}

void Bridge::_sweep_fills() {
    // Manual closes whose report was refused (or never sent before a restart).
    for (const auto& [id, record] : tracked) {
        if (!record.manualClose || _reporting.contains(id)) continue;
        bridge_log()->info("sweep: reporting the manual close of {} entry {} again", record.symbol,
                           id);
        _report_close(record, fill_of(*record.manualClose), "manual", std::nullopt);
    }
    std::vector<std::shared_ptr<tws::Fill>> fills;
    try {
        fills = ib.fills();
    } catch (...) {
        return;
    }
    for (const auto& fill : fills) {
        if (!fill) continue;
        const tws::Execution& e = fill->execution;
        if (!own_execution(e)) continue;
        Tracked* const mine = record_of(identity_of(e));
        if (!mine) continue;
        Tracked& record = *mine;
        if (record.role == "parent") {
            if (!record.reportedFill && e.cumQty > 0 && e.cumQty != tws::UNSET_DECIMAL) {
                report_entry_fill(record, e);
            } else if (entry_fill_grew(record, e)) {
                schedule_fill_report(record.orderId);
            }
            continue;
        }
        if (record.reportedClose || _reporting.contains(record.orderId)) continue;
        if (e.cumQty <= record.reportedQuantity) continue;
        bridge_log()->info("sweep: reporting missed fill of {} order {} ({})", record.role,
                           record.orderId, record.symbol);
        _report_close(record, *fill, close_reason(record.role), close_entry_price(record));
    }
}

}  // namespace orvane
