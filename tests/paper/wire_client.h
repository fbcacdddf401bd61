#pragma once
// A tiny blocking TWS API client for the gateway's tests, built from the codec alone: it
// speaks the handshake, sends request structs and reads message structs, and keeps every raw
// frame so tests can count fields.

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"
#include "tws/codec/messages.h"
#include "tws/codec/text_codec.h"

namespace paper::testing {

struct Received {
    std::string payload;  // the frame without its length prefix
    tws::Message message;
    int fields() const;  // NUL-terminated fields in the payload
};

class WireClient {
  public:
    // Connects and sends the greeting; throws when the connection is refused.
    explicit WireClient(unsigned short port, int minVersion = 176, int maxVersion = 178);

    tws::ServerHello hello();
    // Handshake plus START_API; reads up to NEXT_VALID_ID and gives the id.
    int connect(int clientId);
    int version() const { return version_; }

    void send(const tws::Request& r);
    void send_raw(const std::string& bytes);

    // Next message, or nothing when none arrives in time or the gateway closed.
    std::optional<Received> next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads until a message of type T arrives (others are kept in skipped()).
    template <class T>
    std::optional<T> wait_for(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                              std::function<bool(const T&)> match = {});
    // Every message until one of type T (included), as received.
    template <class T>
    std::vector<Received> collect_until(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every message that arrives within `window`.
    std::vector<tws::Message> arrivals(std::chrono::milliseconds window);
    // True when the gateway closes the socket within the time.
    bool closed_within(std::chrono::milliseconds timeout);
    // The bytes that arrive, undecoded, until none comes for `quiet` or the gateway closes;
    // for bytes the codec cannot read. The socket must hold no frame read but not yet taken.
    std::string read_raw(std::chrono::milliseconds quiet);
    bool eof() const { return eof_; }
    const std::vector<Received>& skipped() const { return skipped_; }
    void clear_skipped() { skipped_.clear(); }

  private:
    bool fill(std::chrono::milliseconds timeout);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    tws::FrameReader reader_;
    int version_ = 0;
    bool eof_ = false;
    std::vector<Received> skipped_;
};

template <class T>
std::optional<T> WireClient::wait_for(std::chrono::milliseconds timeout,
                                      std::function<bool(const T&)> match) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto r = next(left);
        if (!r) return std::nullopt;
        if (auto* m = std::get_if<T>(&r->message); m && (!match || match(*m))) return *m;
        skipped_.push_back(std::move(*r));
    }
}

template <class T>
std::vector<Received> WireClient::collect_until(std::chrono::milliseconds timeout) {
    std::vector<Received> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return out;
        auto r = next(left);
        if (!r) return out;
        const bool done = std::holds_alternative<T>(r->message);
        out.push_back(std::move(*r));
        if (done) return out;
    }
}

}  // namespace paper::testing
