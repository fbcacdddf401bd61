#pragma once
// A fill or a close as a trader reads it, for the log, the window's Activity and its desktop
// notifications: one text for all three. Pure functions of their arguments.

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/reporting/tracked.h"
#include "tws/codec/order.h"

namespace orvane {

// What the window tells the trader of: an entry filled, a position closed, an order refused.
struct TradeNote {
    enum class Kind { fill, close, refusal };
    Kind kind = Kind::fill;
    std::string title;   // "Bought 2 MESZ6 at 6012.25"
    std::string detail;  // the rest, as a sentence of its own ("Entry; commission 1.24")
    std::string text;    // the log line: "Bought 2 MESZ6 at 6012.25 (entry; commission 1.24)"
};

// "Bought 2 MESZ6 at 6012.25 (entry; commission 1.24)"; the quantity is what the order has
// filled so far.
TradeNote fill_note(const Tracked& parent, const tws::Execution& execution,
                    std::int64_t commissionCents);

// "Sold 2 MESZ6 at 5992.25: stop hit (commission 1.24)". `reason` is the close report's:
// "stop", "target", "close", "flatten" or "manual".
TradeNote close_note(const Tracked& record, const tws::Execution& execution,
                     std::string_view reason, std::int64_t commissionCents);

// "Order 7 of MESZ6 refused by the gateway (IB error 321): <IB's text>".
TradeNote refusal_note(int orderId, std::string_view symbol, int code, std::string_view text);

}  // namespace orvane
