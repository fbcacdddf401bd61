#pragma once
// The bridge's client of the Orvane service. Every call is synchronous, authenticated with the
// bridge token, and ends in a parsed answer or nothing: failures become log lines, never
// exceptions. Two status values are kept for the status snapshot, which reads them from another
// thread.

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/core/config.h"
#include "bridge/core/timing.h"

namespace orvane {

class Api {
  public:
    explicit Api(const Config& cfg, const Timing& timing = Timing{});
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // POST `body` as JSON text to base + "/ib/bridge" + path. Absent on any failure, and on an
    // answer of JSON null.
    std::optional<nlohmann::ordered_json> post(std::string_view path,
                                               const nlohmann::ordered_json& body);
    // The same with a body already written as JSON text, for bodies too large to build as
    // JSON values first (the bar upload).
    std::optional<nlohmann::ordered_json> post_text(std::string_view path, const std::string& text);

    // GET base + "/ib/bridge" + path. Absent on any failure and on JSON null. Never changes
    // tokenRejected or lastOk.
    std::optional<nlohmann::ordered_json> get(std::string_view path);

    const std::string& base() const noexcept { return base_; }

    // True after a POST answered 401, false again after a POST answered below 400.
    bool tokenRejected() const noexcept { return token_rejected_.load(std::memory_order_acquire); }

    // When the latest POST answered below 400 came back (seconds since the epoch; 0 for never).
    double lastOk() const noexcept { return last_ok_.load(std::memory_order_acquire); }

  private:
    struct Reply {
        long status = 0;
        std::string body;
    };
    struct Transport;

    Reply send(std::string_view path, const std::string* body);
    std::string redact(std::string text) const;

    std::string base_;
    std::string token_;
    std::function<double()> now_;
    std::unique_ptr<Transport> transport_;
    std::atomic<bool> token_rejected_{false};
    std::atomic<double> last_ok_{0.0};
};

}  // namespace orvane
