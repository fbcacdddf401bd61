#pragma once
// Routes the "bridge" and "tws" loggers into memory for the life of the object, so tests can
// assert the exact lines the engine writes.

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <vector>

#include "bridge/core/logging.h"

namespace orvane::test_support {

struct LoggedLine {
    spdlog::level::level_enum level;
    std::string logger;
    std::string message;  // the message alone
    std::string line;     // the whole formatted line, without its line break
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<LoggedLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                          std::string(msg.payload.data(), msg.payload.size()), std::move(line)});
    }
    void flush_() override {}

  private:
    std::vector<LoggedLine> lines_;
};

class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<CaptureSink>()) {
        sink_->set_formatter(logging::line_formatter());
        logging::setup({sink_}, spdlog::level::debug);
    }
    ~LogCapture() { logging::setup({}, spdlog::level::info); }

    std::vector<LoggedLine> lines() { return sink_->lines(); }

    std::vector<std::string> messages(spdlog::level::level_enum level) {
        std::vector<std::string> out;
        for (auto& l : sink_->lines()) {
            if (l.level == level) out.push_back(l.message);
        }
        return out;
    }

    // Lines whose message is exactly `message`, at any level.
    long count(const std::string& message) {
        long n = 0;
        for (auto& l : sink_->lines()) n += l.message == message ? 1 : 0;
        return n;
    }

    bool any_contains(const std::string& text) {
        for (auto& l : sink_->lines()) {
            if (l.line.find(text) != std::string::npos) return true;
        }
        return false;
    }

  private:
    std::shared_ptr<CaptureSink> sink_;
};

}  // namespace orvane::test_support
