#include "bridge/core/bridge.h"

namespace orvane {

// The one-minute bar upload arrives later; until then this sends nothing.
asio::awaitable<void> Bridge::send_bars(bool /*force*/) {
    co_return;
}

}  // namespace orvane
