// The fill wait shared by OPEN and CLOSE.

#include <chrono>

#include "bridge/core/bridge.h"

namespace orvane {

asio::awaitable<void> Bridge::wait_for_order(const std::shared_ptr<tws::Trade>& trade) {
    // A steady deadline: a clock change on the trader's computer must not cut or stretch it.
    const auto deadline = std::chrono::steady_clock::now() + to_steady(timing_.fill_wait);
    // Tested before each sleep, so an order that is done already costs no wait at all.
    while (std::chrono::steady_clock::now() < deadline && !trade->isDone()) {
        co_await sleep_for(timing_.fill_check_every);
    }
}

}  // namespace orvane
