#include <windows.h>

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <atomic>
#include <csignal>

#include "bridge/platform/stop_requests.h"

namespace orvane::platform {
namespace {

// Closing the console, logging off and shutting down end the process as soon as the console
// handler returns; the handler holds them this long for the program to finish its last words.
constexpr DWORD kLastWordsMs = 4000;

}  // namespace

struct StopRequests::State {
    explicit State(asio::io_context& io) : io(io), signals(io, SIGINT, SIGTERM) {}
    asio::io_context& io;
    asio::signal_set signals;
    std::function<void()> on_stop;
    std::atomic<bool> asked{false};
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    void ask() {
        if (asked.exchange(true)) return;
        on_stop();
    }
};

namespace {

// Console handlers are process-wide and take no argument: the one listener stands here.
std::atomic<StopRequests::State*> g_listener{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
    StopRequests::State* state = g_listener.load();
    if (!state) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
            // Taken by the signal set (the C runtime raises SIGINT).
            return FALSE;
        case CTRL_BREAK_EVENT:
            asio::post(state->io, [state] { state->ask(); });
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            asio::post(state->io, [state] { state->ask(); });
            WaitForSingleObject(state->finished, kLastWordsMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

StopRequests::StopRequests(asio::io_context& io, std::function<void()> on_stop)
    : state_(std::make_unique<State>(io)) {
    state_->on_stop = std::move(on_stop);
    State* state = state_.get();
    state_->signals.async_wait([state](const std::error_code& ec, int) {
        if (!ec) state->ask();
    });
    g_listener.store(state);
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(&on_console_event, FALSE);
    g_listener.store(nullptr);
    // Left open: a console handler may still be waiting on it while the process ends.
    SetEvent(state_->finished);
}

void StopRequests::cancel() {
    state_->signals.cancel();
    state_->asked = true;
}

}  // namespace orvane::platform
