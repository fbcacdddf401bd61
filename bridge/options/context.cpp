#include "bridge/core/bridge.h"

namespace orvane {

// The volatility and earnings context refresh arrives later; until then this does nothing.
asio::awaitable<void> Bridge::refresh_context() {
    co_return;
}

}  // namespace orvane
