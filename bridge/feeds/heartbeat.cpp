#include "bridge/core/bridge.h"

namespace orvane {

// The heartbeat arrives later; until then this sends nothing.
asio::awaitable<void> Bridge::heartbeat() {
    co_return;
}

}  // namespace orvane
