#pragma once
// The bridge's client of the Orvane service. Every call is a coroutine on the engine's event
// loop, authenticated with the bridge token, and ends in a parsed answer or nothing: failures
// become log lines, never exceptions. While a call waits for the service the loop goes on (the
// gateway's frames are read, other calls go out). Two status values are kept for the status
// snapshot, which reads them from another thread.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/core/config.h"
#include "bridge/core/http_transport.h"
#include "bridge/core/timing.h"

namespace orvane {

struct Probe;

// The service's answer parsed; JSON null counts as no answer. A body that is not JSON, or one
// nested deeper than MAX_ANSWER_DEPTH, is thrown as a failure with its text.
std::optional<nlohmann::ordered_json> parse_service_answer(const std::string& body);

class Api {
  public:
    Api(const Config& cfg, const Timing& timing, asio::any_io_executor executor);
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // POST `body` as JSON text to base + "/ib/bridge" + path. Absent on any failure, and on an
    // answer of JSON null.
    [[nodiscard]] asio::awaitable<std::optional<nlohmann::ordered_json>> post(
        std::string path, nlohmann::ordered_json body);
    // The same with a body already written as JSON text, for bodies too large to build as
    // JSON values first (the bar upload).
    [[nodiscard]] asio::awaitable<std::optional<nlohmann::ordered_json>> post_text(
        std::string path, std::string text);

    // The same for a caller that must know whether the service took the body: true only on an
    // answer of 2xx that reads as the service's JSON.
    [[nodiscard]] asio::awaitable<bool> post_taken(std::string path, std::string text);

    // GET base + "/ib/bridge" + path. Absent on any failure and on JSON null. Never changes
    // tokenRejected or lastOk.
    [[nodiscard]] asio::awaitable<std::optional<nlohmann::ordered_json>> get(std::string path);

    const std::string& base() const noexcept { return base_; }

    // True after a POST answered 401, false again after a POST answered below 400.
    bool tokenRejected() const noexcept { return token_rejected_.load(std::memory_order_acquire); }

    // When the latest POST answered below 400 came back (seconds since the epoch; 0 for never).
    double lastOk() const noexcept { return last_ok_.load(std::memory_order_acquire); }

    // Why the latest POST failed, in words for the status screen ("Couldn't connect to
    // server", "HTTP 503"); empty after one succeeds. Known from the first failure on, long
    // before the service has been silent for a while.
    std::string lastFailure() const {
        std::lock_guard lock(failure_mutex_);
        return last_failure_;
    }

    // Ends the calls under way; see HttpTransport::shutdown.
    void shutdown() { transport_.shutdown(); }

    // For tests only (the engine passes its probe, if any): the probe hears of each call as a
    // wait of no length.
    void observe_calls(const Probe* probe) { probe_ = probe; }

  private:
    std::string loggable(std::string text) const;
    void set_failure(std::string why);
    asio::awaitable<HttpReply> send(std::string path, std::optional<std::string> body);
    // Logs a POST's failure and keeps the status values; true when it was answered below 400.
    bool note_post(const std::string& path, const HttpReply& reply);
    bool answer_readable(const std::string& path, const std::string& body);

    std::string base_;
    std::function<double()> now_;
    HttpTransport transport_;
    std::atomic<bool> token_rejected_{false};
    std::atomic<double> last_ok_{0.0};
    mutable std::mutex failure_mutex_;
    std::string last_failure_;
    const Probe* probe_ = nullptr;
};

}  // namespace orvane
