#pragma once
// The sink the process logs (the headless error stream; the app's ring and bridge.log) are
// written through: it cuts a message carrying a flood of outside text down to MESSAGE_CAP_CHARS
// and folds repeated lines by the RepeatFilter before the sinks inside format them.

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/repeat_filter.h"

namespace orvane::logging {

// The most characters of a message a line carries. Outside text (a gateway's error, a service's
// error page) is logged as it came; a 16 MB one must not make a 16 MB line.
inline constexpr std::size_t MESSAGE_CAP_CHARS = 1000;

// `text` cut to `cap` characters (code points; a stray byte counts as one) followed by
// "… (N more characters)", or nothing when it is no longer than that. The cut moves back to the
// start of a word (letters, digits, "_", "-") that it would split, when that word began at most
// 200 characters before, so a secret in the text is kept whole or left out whole.
std::optional<std::string> capped_message(std::string_view text, std::size_t cap);

class BoundedSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    using Clock = RepeatFilter::Clock;

    // Writes through to `sinks`, each with its own formatter and level. `clock` is for tests.
    explicit BoundedSink(std::vector<spdlog::sink_ptr> sinks,
                         std::function<Clock::time_point()> clock = Clock::now);

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
    // The sinks inside keep their own line forms.
    void set_pattern_(const std::string&) override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

  private:
    void forward(const spdlog::details::log_msg& msg);

    std::vector<spdlog::sink_ptr> sinks_;
    std::function<Clock::time_point()> clock_;
    RepeatFilter repeats_;  // guarded by base_sink's mutex_
};

}  // namespace orvane::logging
