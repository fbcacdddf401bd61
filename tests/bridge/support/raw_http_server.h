#pragma once
// Accepts one HTTP request on a loopback port, keeps its raw bytes, and answers 200 with "{}".
// For checks on the exact header bytes a client sends, which a full HTTP server would tidy up.

#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <future>
#include <string>
#include <thread>

namespace orvane::test_support {

class RawHttpServer {
  public:
    RawHttpServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            std::string head;
            try {
                asio::ip::tcp::socket socket(io_);
                acceptor_.accept(socket);
                asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
                const std::string reply =
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
                asio::write(socket, asio::buffer(reply));
            } catch (const std::exception&) {
            }
            request_.set_value(head);
        });
    }
    ~RawHttpServer() {
        if (thread_.joinable()) {
            acceptor_.close();
            thread_.join();
        }
    }

    std::string base() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }

    // The request line and headers of the one request, once it has come.
    std::string request_head() {
        auto head = request_.get_future().get();
        thread_.join();
        return head;
    }

  private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::promise<std::string> request_;
    std::thread thread_;
};

}  // namespace orvane::test_support
