#include <asio/signal_set.hpp>
#include <csignal>

#include "bridge/platform/stop_requests.h"

namespace orvane::platform {

struct StopRequests::State {
    explicit State(asio::io_context& io) : signals(io, SIGINT, SIGTERM) {}
    asio::signal_set signals;
};

StopRequests::StopRequests(asio::io_context& io, std::function<void()> on_stop)
    : state_(std::make_unique<State>(io)) {
    // Through asio, never a raw handler: the callback runs as any other of the loop's handlers.
    state_->signals.async_wait([on_stop = std::move(on_stop)](const std::error_code& ec, int) {
        if (!ec) on_stop();
    });
}

StopRequests::~StopRequests() = default;

void StopRequests::cancel() {
    state_->signals.cancel();
}

}  // namespace orvane::platform
