/*
 * Fills the request structs of OPEN, PLACE_EXITS and CLOSE from JSON params, one reader call per
 * field. An exception from a reader passes straight out, so the order of the lines is part of the
 * behaviour: with both quantity and limitPrice unreadable, OPEN's failure names quantity.
 */
#include "bridge/orders/order_requests.h"

#include <set>

#include "bridge/core/commands.h"
#include "bridge/core/text.h"
#include "bridge/orders/order_params.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The ids of `cancelOrderIds` that read as whole numbers, ascending and each once; anything else
// is passed over.
std::vector<OrderId> ids_to_cancel(const Json& params) {
    std::set<OrderId> ids;
    const auto it = params.find("cancelOrderIds");
    if (it == params.end() || !it->is_array()) return {};
    for (const Json& v : *it) {
        if (const auto id = read_whole_number(v)) ids.insert(*id);
    }
    return {ids.begin(), ids.end()};
}

}  // namespace

OpenRequest read_open_request(const Json& params) {
    OpenRequest r;
    r.action = order_action(params);
    r.quantity = order_quantity(params, "quantity", 1.0);
    r.limitPrice = optional_price(params, "limitPrice");
    // An absent orderType reads as empty text, and so as not a limit order.
    r.limitOrderType = ascii_upper(param_text(params, "orderType")) == "LMT";
    r.targetPrice = optional_price(params, "targetPrice");
    r.stopPrice = optional_price(params, "stopPrice");
    r.outsideRth = param_flag(params, "outsideRth");
    return r;
}

ExitRequest read_exit_request(const Json& params) {
    ExitRequest r;
    r.targetPrice = optional_price(params, "targetPrice");
    r.stopPrice = optional_price(params, "stopPrice");
    if (!r.targetPrice && !r.stopPrice) return r;
    r.parentOrderId = optional_order_id(params, "parentOrderId");
    // The default of 0 marks a size that was not given: order_quantity raises every size it does
    // read to at least 1, so the two cannot be confused.
    r.quantity = order_quantity(params, "quantity", 0.0);
    r.cancelOrderIds = ids_to_cancel(params);
    return r;
}

CloseRequest read_close_request(const Json& params) {
    CloseRequest r;
    r.parentOrderId = optional_order_id(params, "parentOrderId");
    r.stopOrderId = optional_order_id(params, "stopOrderId");
    r.targetOrderId = optional_order_id(params, "targetOrderId");
    return r;
}

}  // namespace orvane
