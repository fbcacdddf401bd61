#include "bridge/core/bridge.h"

namespace orvane {

// The watch list and its subscriptions arrive later; until then this does nothing.
asio::awaitable<void> Bridge::refresh_watch() {
    co_return;
}

// Nothing is subscribed before the watch list arrives, so there is nothing to renew yet.
asio::awaitable<void> Bridge::resubscribe() {
    co_return;
}

}  // namespace orvane
