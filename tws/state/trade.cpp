/*
 * Tells finished orders by status text and totals their fills.
 */
#include "tws/state/trade.h"

namespace tws {

bool is_done_status(const std::string& status) {
    return status == order_status::Filled || status == order_status::Cancelled ||
           status == order_status::ApiCancelled || status == order_status::Inactive;
}

double Trade::filled() const {
    // Summed afresh on each call; no fills gives 0.0.
    double total = 0.0;
    for (const auto& f : fills) total += f->execution.shares;
    return total;
}

}  // namespace tws
