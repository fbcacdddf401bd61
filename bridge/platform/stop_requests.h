#pragma once
// The user or the system asking the program to end, each system's ways of asking in one place:
// Ctrl-C and SIGTERM (POSIX); Ctrl-C, Ctrl-Break, closing the console window, logging off and
// shutting down (Windows).

#include <asio/io_context.hpp>
#include <functional>
#include <memory>

namespace orvane::platform {

class StopRequests {
  public:
    // `on_stop` runs once, on a thread running `io`, at the first request.
    StopRequests(asio::io_context& io, std::function<void()> on_stop);
    // Stops listening. On Windows a close, log-off or shutdown that is waiting for the program
    // to finish is let go here, so destroy this once the program has done what it does last.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // No request is taken any more (the program ends for its own reason).
    void cancel();

    // Each system's own listener (its file defines it).
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace orvane::platform
