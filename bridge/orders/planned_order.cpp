/*
 * Writes one drawn id into an order and its record together.
 */
#include "bridge/orders/planned_order.h"

namespace orvane {

void give_id(PlannedOrder& planned, int orderId) {
    planned.order.orderId = orderId;
    planned.record.orderId = orderId;
}

}  // namespace orvane
