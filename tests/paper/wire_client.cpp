/*
 * Drives the paper gateway as a TWS client would, over a blocking loopback socket with a deadline
 * on each wait for input. Bytes pass from the socket through fill() into a frame reader, and
 * next() decodes one frame at a time. The handshake has to run first: the constructor sends the
 * greeting, and hello() stores the server version that later encoding and decoding depend on.
 * read_raw() takes bytes straight from the socket, past the frame reader, so next() will not see
 * them. A closed connection is remembered in eof_.
 */
#include "wire_client.h"

#if defined(_WIN32)
#include <winsock2.h>
#define poll WSAPoll  // the same call under Windows' name
#else
#include <poll.h>
#endif

#include <algorithm>
#include <array>

namespace paper::testing {

int Received::fields() const {
    // Each field ends with a NUL, so the payload "a", NUL, "b", NUL counts as 2.
    return static_cast<int>(std::count(payload.begin(), payload.end(), '\0'));
}

WireClient::WireClient(unsigned short port, int minVersion, int maxVersion) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    // Small requests go out at once instead of being held back to be joined with later ones.
    socket_.set_option(asio::ip::tcp::no_delay(true));
    tws::VersionOffer offer;
    offer.minVersion = minVersion;
    offer.maxVersion = maxVersion;
    send_raw(tws::encode_client_greeting(offer));
}

void WireClient::send_raw(const std::string& bytes) {
    asio::write(socket_, asio::buffer(bytes));
}

bool WireClient::fill(std::chrono::milliseconds timeout) {
    if (eof_) return false;
    pollfd p{socket_.native_handle(), POLLIN, 0};
    // A timeout and a failed poll both return false without setting eof_, so the caller may try
    // again. Only a read that fails or yields nothing marks the end.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::array<char, 65536> buf;
    std::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(buf), ec);
    if (ec || n == 0) {
        eof_ = true;
        return false;
    }
    // One read may bring part of a frame or several frames, so callers go back to the reader after
    // each success.
    reader_.feed({buf.data(), n});
    return true;
}

tws::ServerHello WireClient::hello() {
    // One deadline covers the whole reply, so data arriving in small pieces cannot stretch the
    // five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto r = reader_.next();
        if (r.status == tws::FrameReader::Status::frame) {
            auto h = tws::decode_server_hello(r.payload);
            if (auto* err = std::get_if<tws::HandshakeError>(&h))
                throw std::runtime_error(err->text);
            version_ = std::get<tws::ServerHello>(h).serverVersion;
            return std::get<tws::ServerHello>(h);
        }
        if (r.status == tws::FrameReader::Status::error) throw std::runtime_error(r.error);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) throw std::runtime_error("no handshake reply");
    }
}

int WireClient::connect(int clientId) {
    hello();
    send(tws::StartApi{clientId, ""});
    auto id = wait_for<tws::NextValidId>();
    if (!id) throw std::runtime_error("no NEXT_VALID_ID");
    // The farm notices end the greeting; 2158 comes last.
    wait_for<tws::ErrMsg>(std::chrono::seconds(2),
                          [](const tws::ErrMsg& e) { return e.errorCode == 2158; });
    // Drops what was passed over during the greeting, so that skipped() starts with the messages
    // after it.
    skipped_.clear();
    return id->orderId;
}

void WireClient::send(const tws::Request& r) {
    auto e = tws::encode(r, version_);
    if (!e.ok()) throw std::runtime_error("encode: " + e.error);
    send_raw(e.frame);
}

std::optional<Received> WireClient::next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looks at buffered frames before the clock and the socket, so frames received before a
        // close are still delivered, even with a timeout of zero.
        auto r = reader_.next();
        if (r.status == tws::FrameReader::Status::frame) {
            auto d = tws::decode_message(r.payload, version_);
            if (auto* m = std::get_if<tws::Message>(&d))
                return Received{std::string(r.payload), *m};
            throw std::runtime_error("undecodable frame from the gateway");
        }
        if (r.status == tws::FrameReader::Status::error) throw std::runtime_error(r.error);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left)) return std::nullopt;
    }
}

// The quiet time starts again after each read, so this ends on a pause or a close, not after a
// fixed total.
std::string WireClient::read_raw(std::chrono::milliseconds quiet) {
    std::string out;
    while (!eof_) {
        pollfd p{socket_.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        std::array<char, 65536> buf;
        std::error_code ec;
        const std::size_t n = socket_.read_some(asio::buffer(buf), ec);
        if (ec || n == 0) {
            eof_ = true;
            break;
        }
        out.append(buf.data(), n);
    }
    return out;
}

std::vector<tws::Message> WireClient::arrivals(std::chrono::milliseconds window) {
    std::vector<tws::Message> out;
    const auto until = std::chrono::steady_clock::now() + window;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return out;
        auto r = next(left);
        if (!r) return out;
        out.push_back(std::move(r->message));
    }
}

bool WireClient::closed_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        fill(left);
        // Discards the frames that arrive while waiting; a later next() cannot return them.
        while (reader_.next().status == tws::FrameReader::Status::frame) {
        }
    }
    return true;
}

}  // namespace paper::testing
