// Trades by hand (in TWS, or by another program) against a position the bridge opened: each
// is reported as the "manual" close of the entry it closes, one report at a time per entry,
// kept with the entry until the service takes it.

#include <algorithm>
#include <map>

#include "bridge/core/bridge.h"
#include "bridge/reporting/order_book.h"
#include "bridge/reporting/report_bodies.h"

namespace orvane {
namespace {

// The manual closes of an entry still to be reported, first the one whose turn it is.
std::vector<ManualClose*> pending_manual_closes(Tracked& entry) {
    std::vector<ManualClose*> out;
    if (entry.manualClose) out.push_back(&*entry.manualClose);
    for (ManualClose& m : entry.moreManualCloses) out.push_back(&m);
    return out;
}

}  // namespace

void Bridge::on_trade_by_hand(const tws::Fill& fill) {
    const tws::Execution& e = fill.execution;
    if (e.side != "BOT" && e.side != "SLD") return;
    if (grew_kept_manual_close(fill)) return;
    std::map<OrderId, double> closedByExits;
    for (const auto& [id, record] : tracked) {
        if (!record.parentOrderId || record.role == "parent") continue;
        if (const auto newest = newest_own_fill(record)) {
            closedByExits[*record.parentOrderId] += newest->execution.cumQty;
        }
    }
    const auto parent =
        manual_close_entry(tracked, fill.contract.localSymbol, e.side, closedByExits);
    if (!parent) return;
    Tracked& entry = tracked.at(*parent);
    // Kept with the entry before it is sent, so that a refused report is sent again by later
    // sweeps, also after a restart. A second trade by hand waits behind the first.
    if (entry.manualClose || _reporting.contains(*parent)) {
        entry.moreManualCloses.push_back(manual_close_of(fill));
        _save_tracked();
        return;
    }
    entry.manualClose = manual_close_of(fill);
    _save_tracked();
    _report_close(entry, fill, "manual", std::nullopt);
}

bool Bridge::grew_kept_manual_close(const tws::Fill& fill) {
    // A later part of a trade by hand already kept is no new close: the one waiting grows to
    // the order's size so far, less what a report on its way already carries.
    const tws::Execution& e = fill.execution;
    if (e.permId == 0) return false;
    const double cumulative = manual_close_of(fill).quantity;
    for (auto& [id, entry] : tracked) {
        double earlier = 0.0;
        ManualClose* last = nullptr;
        bool inFlight = false;
        for (ManualClose* kept : pending_manual_closes(entry)) {
            if (kept->permId != e.permId) continue;
            if (last) earlier += last->quantity;
            last = kept;
            inFlight = _reporting.contains(id) && kept == &*entry.manualClose;
        }
        if (!last) continue;
        if (inFlight) {
            const double rest = cumulative - last->quantity - earlier;
            if (rest > 0.0) {
                ManualClose more = manual_close_of(fill);
                more.quantity = rest;
                entry.moreManualCloses.push_back(more);
            }
        } else {
            last->quantity = std::max(last->quantity, cumulative - earlier);
        }
        _save_tracked();
        return true;
    }
    return false;
}

}  // namespace orvane
