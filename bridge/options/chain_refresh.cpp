#include "bridge/core/bridge.h"

namespace orvane {

// The periodic option-chain refresh arrives later; until then this does nothing.
asio::awaitable<void> Bridge::refresh_chains() {
    co_return;
}

}  // namespace orvane
