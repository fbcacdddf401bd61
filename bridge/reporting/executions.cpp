// The broker layer's execution and commission events as the engine receives them.

#include "bridge/core/bridge.h"

namespace orvane {

// Fill and close reports arrive with the tracked-order store; until then an execution is only
// seen, never reported.
void Bridge::_on_exec(const std::shared_ptr<tws::Trade>& trade,
                      const std::shared_ptr<tws::Fill>& fill) {
    (void)trade;
    if (probe_ && probe_->on_broker_event) probe_->on_broker_event("exec", fill->execution.orderId);
}

void Bridge::_on_commission(const std::shared_ptr<tws::Trade>& trade,
                            const std::shared_ptr<tws::Fill>& fill,
                            const tws::CommissionReport& report) {
    (void)trade;
    (void)report;
    if (probe_ && probe_->on_broker_event) {
        probe_->on_broker_event("commission", fill->execution.orderId);
    }
}

}  // namespace orvane
