#include "app/ring_handler.h"

#include "bridge/core/logging.h"

namespace orvane::app {

RingHandler::RingHandler() {
    // The message escaped as bridge.log has it: a line break or a direction override in a
    // command id or a reject reason cannot make a line of the window's Activity of its own.
    set_formatter_(logging::pattern_formatter("%H:%M:%S  %v", ""));
}

std::vector<std::string> RingHandler::newest(std::size_t count) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(count, lines_.size());
    return {lines_.end() - static_cast<std::ptrdiff_t>(n), lines_.end()};
}

void RingHandler::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // Making room first keeps the size at CAPACITY: record 201 pushes out record 1.
    if (lines_.size() == CAPACITY) lines_.pop_front();
    lines_.emplace_back(buf.data(), buf.size());
}

}  // namespace orvane::app
