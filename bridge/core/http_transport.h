#pragma once
// The one HTTP client of everything that carries the bridge token: the engine's service client
// and the self-check. libcurl's multi interface runs on the owner's Asio event loop, so a call
// suspends only the coroutine that made it; the loop goes on reading the gateway's frames and
// sending other calls (a close report never waits behind a slow heartbeat). Connections are
// kept and reused between calls.
//
// Every request goes under the same rules: one header list (the token, JSON content type, the
// bridge's user agent), the token only to the configured service (no redirects, HTTP(S) only,
// an address without a scheme taken as HTTPS, certificate and host name verified, plain HTTP
// only to this machine unless allowed outright, no proxy for this machine), one time limit and
// one cap on the size of an answer.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
    // Requests go to service_url(base, path), each given at most `timeout` in all. Plain HTTP
    // to another machine goes out only with `allow_plain_http` (Config::allowPlainHttp).
    HttpTransport(asio::any_io_executor executor, std::string base, std::string token,
                  std::chrono::milliseconds timeout, bool allow_plain_http = false);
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

// `base` + "/ib/bridge" + path: the address of every call.
std::string service_url(std::string_view base, std::string_view path);

// An address as libcurl reads it for a request (the transport's own options).
struct ServiceAddress {
    std::string scheme;     // lower case; "https" when none was written
    std::string host;       // IPv4 written as four numbers, IPv6 in brackets
    bool loopback = false;  // 127.0.0.0/8, [::1] or "localhost"
};

// The address, or why libcurl cannot use it.
std::variant<ServiceAddress, std::string> read_service_address(const std::string& url);

// Why no request may go to `url`, in the words the failure is logged with; absent when it may.
// HTTPS always may; plain HTTP to loopback may; plain HTTP elsewhere only when allowed.
std::optional<std::string> service_address_refusal(const std::string& url, bool allow_plain_http);

}  // namespace orvane
