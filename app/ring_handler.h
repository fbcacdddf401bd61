#pragma once
// The last lines of the process log, kept in memory for the window's activity box.

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::app {

class RingHandler final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    static constexpr std::size_t CAPACITY = 200;

    // Lines read "%H:%M:%S  message": local time, two spaces, the message (its line breaks,
    // controls and direction overrides escaped, as in bridge.log); nothing else. The formatter
    // must not be replaced: the line form is what the page shows.
    RingHandler();

    // The newest `count` lines (all of them when fewer), oldest first. Safe beside logging.
    std::vector<std::string> newest(std::size_t count);

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

  private:
    std::deque<std::string> lines_;  // guarded by base_sink's mutex_, like every append
};

}  // namespace orvane::app
