// The broker layer's execution and commission events: entry fills are reported at once, exits
// through a close report a moment later, and commissions add up on the order's record.

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>
#include <map>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/reporting/order_book.h"
#include "bridge/reporting/report_bodies.h"

namespace orvane {

OrderIdentity identity_of(const tws::Execution& e) {
    return {
        .orderId = e.orderId, .clientId = e.clientId, .permId = e.permId, .orderRef = e.orderRef};
}

bool Bridge::own_execution(const tws::Execution& e) const {
    // 0: the gateway names no client (orders typed into TWS itself carry order id 0 as well).
    return e.clientId == 0 || e.clientId == ib.clientId();
}

void Bridge::_on_exec(const std::shared_ptr<tws::Trade>& trade,
                      const std::shared_ptr<tws::Fill>& fill) {
    (void)trade;
    const tws::Execution& e = fill->execution;
    if (probe_ && probe_->on_broker_event) probe_->on_broker_event("exec", e.orderId);
    liveExecIds_.insert(e.execId);
    schedule_reconcile();

    Tracked* const mine = own_execution(e) ? record_of(identity_of(e)) : nullptr;
    const auto it = mine ? tracked.find(mine->orderId) : tracked.end();
    if (it == tracked.end() && e.clientId == ib.clientId() && e.orderId > 0) {
        // Our own order whose record has gone (the rest of a partly filled exit after its
        // close report was taken, say): never somebody's manual close.
        bridge_log()->debug("execution {} of our order {} has no record; not a manual close",
                            e.execId, e.orderId);
        return;
    }
    if (it == tracked.end()) {
        // Not ours: a trade made by hand against a position the bridge opened closes it.
        on_trade_by_hand(*fill);
        return;
    }

    Tracked& record = it->second;
    if (record.role == "parent") {
        if (!record.reportedFill) {
            report_entry_fill(record, e);
        } else if (entry_fill_grew(record, e)) {
            schedule_fill_report(record.orderId);
        }
        return;
    }
    if (record.reportedClose || _reporting.contains(record.orderId)) return;
    if (e.cumQty != tws::UNSET_DECIMAL && e.cumQty <= record.reportedQuantity) return;
    _report_close(record, *fill, close_reason(record.role), close_entry_price(record));
}

void Bridge::_on_commission(const std::shared_ptr<tws::Trade>& trade,
                            const std::shared_ptr<tws::Fill>& fill,
                            const tws::CommissionReport& report) {
    (void)trade;
    const tws::Execution& e = fill->execution;
    if (probe_ && probe_->on_broker_event) probe_->on_broker_event("commission", e.orderId);
    if (!own_execution(e)) return;
    // Never to a record whose id a new gateway or another command's order reuses.
    Tracked* const mine = record_of(identity_of(e));
    if (!mine) return;
    const auto it = tracked.find(mine->orderId);

    CommissionTally& tally = commissions_[e.orderId];
    const std::int64_t cents = commission_cents(report.commission);
    if (liveExecIds_.contains(e.execId)) {
        tally.liveCents += cents;
    } else {
        tally.listedCents += cents;
    }
    it->second.commissionCents = std::max(tally.restoredCents, tally.listedCents) + tally.liveCents;
}

void Bridge::report_entry_fill(Tracked& parent, const tws::Execution& e) {
    parent.reportedFill = true;
    parent.entryPrice = execution_price(e);
    if (e.cumQty != tws::UNSET_DECIMAL && std::isfinite(e.cumQty)) {
        parent.reportedQuantity = e.cumQty;
    }
    // Saved before it is sent: the fill report goes out at most once, even across a crash.
    _save_tracked();
    schedule_fill_report(parent.orderId);
}

bool Bridge::entry_fill_grew(const Tracked& parent, const tws::Execution& e) const {
    // Only where the size told is known: an entry of an older state file was told of in a way
    // this cannot compare against.
    return parent.reportedFill && parent.reportedQuantity > 0.0 && e.cumQty != tws::UNSET_DECIMAL &&
           std::isfinite(e.cumQty) && e.cumQty > parent.reportedQuantity &&
           !fillReporting_.contains(parent.orderId);
}

void Bridge::schedule_fill_report(OrderId parentId) {
    if (!fillReporting_.insert(parentId).second) return;
    // Sent beside whatever the loop is doing: the execution arrived in the middle of reading
    // the gateway's frames, which must not wait for the service.
    asio::co_spawn(
        loop_,
        [this, parentId]() -> asio::awaitable<void> {
            try {
                co_await deliver_fill_report(parentId);
            } catch (...) {
            }
            fillReporting_.erase(parentId);
        },
        asio::detached);
}

asio::awaitable<void> Bridge::deliver_fill_report(OrderId parentId) {
    const auto kept = tracked.find(parentId);
    if (kept == tracked.end()) co_return;
    const Tracked scheduled = kept->second;
    // A moment for the commissions of the executions so far: the service hears of the
    // entry's cost with its fill.
    co_await sleep_for(timing_.close_report_delay);
    co_await wait_report_complete(scheduled, false);
    const auto live = tracked.find(parentId);
    Tracked parent = live != tracked.end() ? live->second : scheduled;
    const auto newest = newest_own_fill(parent);
    if (!newest) co_return;
    const tws::Execution& e = newest->execution;
    if (live != tracked.end()) {
        if (e.cumQty != tws::UNSET_DECIMAL && std::isfinite(e.cumQty)) {
            live->second.reportedQuantity = std::max(live->second.reportedQuantity, e.cumQty);
        }
        live->second.entryPrice = execution_price(e);
        parent = live->second;
        _save_tracked();
    }
    nlohmann::ordered_json body =
        fill_report_body(parent, e, _child_id(parentId, "stop"), _child_id(parentId, "target"),
                         _spec(parent.symbol));
    body["commissionCents"] = commission_of(parent);
    tell_trade(fill_note(parent, e, commission_of(parent)), parentId, e.cumQty);
    co_await api.post("/fill", std::move(body));
}

std::optional<double> Bridge::close_entry_price(const Tracked& record) const {
    if (record.parentOrderId) {
        if (const auto it = tracked.find(*record.parentOrderId); it != tracked.end()) {
            return it->second.entryPrice;
        }
    }
    return record.entryPrice;
}

}  // namespace orvane
