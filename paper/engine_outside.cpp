// What changes the account besides a client's own requests: a cancel of everything, orders of
// other clients and of TWS, the trader's edits in TWS, fills in parts and commission reports
// that come late or never, and the ids of a fresh gateway.

#include <cmath>

#include "paper/engine.h"

namespace paper {

void Engine::global_cancel() {
    std::vector<std::int64_t> open;
    for (const auto& [perm, rec] : orders_)
        if (!rec.done()) open.push_back(perm);
    // A parent's cancel takes its children with it; they are not cancelled twice.
    for (std::int64_t perm : open) {
        OrderRecord& rec = orders_.at(perm);
        if (!rec.done()) cancel_record(rec, "");
    }
}

std::optional<std::int64_t> Engine::place_for_client(int clientId, Order order,
                                                     const Contract& contract) {
    if (order.orderId == 0) order.orderId = clientId == 0 ? -++manual_order_seq_ : next_order_id();
    // A known id would modify that order, which is not what was asked.
    if (find(clientId, order.orderId)) return std::nullopt;
    place(clientId, order, contract);
    const OrderRecord* placed = find(clientId, order.orderId);
    if (!placed) return std::nullopt;
    return placed->order.permId;
}

bool Engine::modify(std::int64_t permId, std::optional<double> quantity,
                    std::optional<double> price) {
    auto it = orders_.find(permId);
    if (it == orders_.end() || it->second.done() || it->second.forgotten) return false;
    const OrderRecord& rec = it->second;
    Order changed = rec.order;
    if (quantity) {
        if (!std::isfinite(*quantity) || *quantity <= rec.filled + 1e-9) return false;
        changed.totalQuantity = *quantity;
    }
    if (price) {
        if (!std::isfinite(*price) || *price <= 0) return false;
        if (changed.orderType == "LMT")
            changed.lmtPrice = *price;
        else if (changed.orderType == "STP")
            changed.auxPrice = *price;
        else
            return false;
    }
    // The API's modify path: the owner hears the order as it now is, and it may fill at once.
    place(changed.clientId, changed, rec.contract);
    return true;
}

bool Engine::deactivate(std::int64_t permId) {
    auto it = orders_.find(permId);
    if (it == orders_.end() || it->second.done() || it->second.held()) return false;
    OrderRecord& rec = it->second;
    rec.status = "Inactive";
    rec.nextFillAt.reset();
    emit(OrderStatusEvent{rec});
    return true;
}

bool Engine::fill_in_parts(std::optional<std::int64_t> permId, FillParts parts) {
    if (!(parts.chunk > 0) || !std::isfinite(parts.chunk)) return false;
    if (!permId) {
        next_parts_ = parts;
        return true;
    }
    auto it = orders_.find(*permId);
    if (it == orders_.end() || it->second.done()) return false;
    it->second.parts = parts;
    // One that waits only for a fill policy that never fills may start at once.
    try_fill(it->second);
    return true;
}

void Engine::commission_fault(int count, std::optional<std::chrono::milliseconds> delay) {
    commission_fault_ = CommissionFault{std::max(0, count), delay};
}

void Engine::restart_order_ids(int firstId) {
    int highestOpen = 0;
    for (auto it = ids_.begin(); it != ids_.end();) {
        OrderRecord& rec = orders_.at(it->second);
        if (rec.done()) {
            rec.forgotten = true;
            it = ids_.erase(it);
        } else {
            highestOpen = std::max(highestOpen, it->first.second);
            ++it;
        }
    }
    highest_order_id_ = std::max(firstId - 1, highestOpen);
}

}  // namespace paper
