#include "bridge/core/bridge.h"

namespace orvane {

// The watch list and its subscriptions arrive later; until then this does nothing.
asio::awaitable<void> Bridge::refresh_watch() { co_return; }

}  // namespace orvane
