// Close reports: scheduled by an exit's execution, sent a moment later so its commission is in
// them, repeated by the sweep until the service takes them; and the sweep itself, which repairs
// whatever was missed while the bridge was away or not connected.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cmath>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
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
    } catch (...) {
        // The engine is going away; the next one's sweep sends the report.
        co_return;
    }
    // The record as it is now (its commission has grown meanwhile); the copy taken when the
    // report was scheduled if another report's acceptance has taken it out of the store.
    const auto live = tracked.find(id);
    const Tracked& record = live != tracked.end() ? live->second : scheduled;
    // A partly filled exit: the report carries what the order has filled by now, not only the
    // execution that scheduled it.
    if (record.role != "parent") {
        const auto newest = newest_own_fill(id);
        if (newest && newest->execution.cumQty > fill.execution.cumQty) fill = *newest;
    }
    const auto answer =
        co_await api.post("/close-report", close_report_body(record, fill, entryPrice, reason));
    _reporting.erase(id);
    if (!answer) {
        bridge_log()->warn(
            "close report for order {} not accepted; will retry on the next heartbeat", id);
        co_return;
    }

    if (const auto it = tracked.find(id); it != tracked.end()) it->second.reportedClose = true;
    std::vector<OrderId> leaving;
    if (scheduled.parentOrderId) {
        const OrderId parent = *scheduled.parentOrderId;
        const auto stop = _child_id(parent, "stop");
        const auto target = _child_id(parent, "target");
        leaving.push_back(parent);
        if (stop) leaving.push_back(*stop);
        if (target) leaving.push_back(*target);
    }
    leaving.push_back(id);
    // CLOSE and FLATTEN_ALL sell the whole position of the contract: every entry filled
    // before them is closed with it, and its record must not be taken for the open one by a
    // later manual trade.
    if (scheduled.role == "close" || scheduled.role == "flatten") {
        for (const auto& [otherId, other] : tracked) {
            if (otherId >= id || other.conId != scheduled.conId) continue;
            if (other.role == "parent" && other.reportedFill) {
                leaving.push_back(otherId);
                for (const char* role : {"stop", "target"}) {
                    if (const auto child = _child_id(otherId, role)) leaving.push_back(*child);
                }
            }
        }
    }
    for (const OrderId gone : leaving) remove_tracked(gone);
    _save_tracked();
}

std::optional<tws::Fill> Bridge::newest_own_fill(OrderId orderId) const {
    std::optional<tws::Fill> newest;
    for (const auto& fill : ib.fills()) {
        const tws::Execution& e = fill->execution;
        if (e.orderId != orderId || e.clientId != ib.clientId()) continue;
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
        const auto it = tracked.find(e.orderId);
        if (it == tracked.end()) continue;
        Tracked& record = it->second;
        if (record.role == "parent") {
            if (!record.reportedFill && e.cumQty > 0 && e.cumQty != tws::UNSET_DECIMAL) {
                report_entry_fill(record, e);
            }
            continue;
        }
        if (record.reportedClose || _reporting.contains(record.orderId)) continue;
        bridge_log()->info("sweep: reporting missed fill of {} order {} ({})", record.role,
                           record.orderId, record.symbol);
        _report_close(record, *fill, close_reason(record.role), close_entry_price(record));
    }
}

}  // namespace orvane
