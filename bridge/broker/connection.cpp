// Making sure of the gateway connection.

#include "bridge/core/bridge.h"

namespace orvane {

// Finding and connecting to the gateway is not built yet: this only reports the broker layer's
// state, so nothing connects and every pass runs as disconnected.
asio::awaitable<bool> Bridge::ensure_connected() { co_return ib.isConnected(); }

}  // namespace orvane
