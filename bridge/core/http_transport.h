#pragma once
// The one HTTP client of everything that carries the bridge token: the engine's service client
// and the self-check. libcurl's multi interface runs on the owner's Asio event loop, so a call
// suspends only the coroutine that made it; the loop goes on reading the gateway's frames and
// sending other calls (a close report never waits behind a slow heartbeat). Connections are
// kept and reused between calls.
//
// Every request goes under the same rules: one header list (the token, JSON content type, the
// bridge's user agent), the token only to the configured service (no redirects, HTTP(S) only,
// an address without a scheme taken as HTTPS, certificate and host name verified), one time
// limit and one cap on the size of an answer.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Far above any real answer (a poll's commands or a watch list: kilobytes), yet low enough that
// a broken or hostile service cannot fill the memory.
inline constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{8} << 20;
// Deeper than any answer is nested; a deeper one would overflow the stack of the code that
// copies and writes it.
inline constexpr int MAX_ANSWER_DEPTH = 64;

struct HttpReply {
    // libcurl's result code: 0 when an answer came (of any HTTP status).
    int code = 0;
    // Why no answer came, with the token taken out.
    std::string error;
    long status = 0;
    std::string body;
    // The answer's Date header, seconds since the epoch.
    std::optional<std::int64_t> date;

    bool answered() const noexcept { return code == 0; }
};

class HttpTransport {
  public:
    // Requests go to `base` + "/ib/bridge" + path, each given at most `timeout` in all.
    HttpTransport(asio::any_io_executor executor, std::string base, std::string token,
                  std::chrono::milliseconds timeout);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Never throw: a failure comes back as a reply that was not answered. Call on the executor.
    [[nodiscard]] asio::awaitable<HttpReply> get(std::string path);
    [[nodiscard]] asio::awaitable<HttpReply> post(std::string path, std::string body);

    // The text with the token taken out, in the form configured and the form the header
    // carries (the one a service would echo).
    std::string redact(std::string text) const;
    // Whether the token held control characters, which the header leaves out.
    bool token_altered() const noexcept;

    // Ends every call under way (each comes back unanswered) and closes the connections. Call
    // while the event loop still exists, before its pending work is dropped; later calls fail.
    void shutdown();

  private:
    struct Impl;
    asio::awaitable<HttpReply> perform(std::string path, std::optional<std::string> body);
    std::shared_ptr<Impl> impl_;
};

// Whether `base` is plain HTTP to another machine: the token would cross the network in clear.
bool plain_http_off_machine(std::string_view base);

}  // namespace orvane
