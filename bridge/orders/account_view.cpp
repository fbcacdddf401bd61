// What the order commands read of the account before and after they act: sizes held, the
// executions a position message has not caught up with, and the market's price.

#include <algorithm>
#include <cmath>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"

namespace orvane {

double Bridge::position_size(std::int64_t conId) const {
    for (const auto& p : ib.positions(accountId)) {
        if (p.contract.conId == conId) return p.position;
    }
    return 0.0;
}

double Bridge::unreported_change(const tws::Contract& contract,
                                 const std::vector<OrderId>* orderIds) const {
    // Also when the last message said flat: the executions before it are in it.
    const std::uint64_t counted = ib.positionArrival(accountId, contract.conId);
    double change = 0.0;
    for (const auto& fill : ib.fills()) {
        const tws::Execution& e = fill->execution;
        if (fill->arrival <= counted || e.clientId != ib.clientId()) continue;
        if (fill->contract.conId != contract.conId) continue;
        if (orderIds &&
            std::find(orderIds->begin(), orderIds->end(), e.orderId) == orderIds->end()) {
            continue;
        }
        if (e.shares == tws::UNSET_DECIMAL || !std::isfinite(e.shares)) continue;
        change += e.side == "SLD" ? -e.shares : e.shares;
    }
    return change;
}

// The last trade comes first; without one, the midpoint of bid and ask is used, 10.5 for 10 and
// 11. One side alone gives no price.
std::optional<double> Bridge::market_price(const std::string& localSymbol) const {
    const auto it = tickers.find(localSymbol);
    if (it == tickers.end() || !it->second) return std::nullopt;
    const tws::Ticker& line = *it->second;
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    if (positive(line.last)) return line.last;
    if (positive(line.bid) && positive(line.ask)) return (line.bid + line.ask) / 2.0;
    return std::nullopt;
}

}  // namespace orvane
