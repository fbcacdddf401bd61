#pragma once
// Loopback ports for tests that need one nothing listens on.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace orvane::test_support {

// A port nothing listens on: bound and released again.
inline int free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

inline bool port_is_free(int port) {
    try {
        asio::io_context io;
        asio::ip::tcp::acceptor a(
            io, {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orvane::test_support
