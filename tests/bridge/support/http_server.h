#pragma once
// A small HTTP service on a loopback port for tests: each test installs handlers and reads back
// the requests it received.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test_support {

struct SeenRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int remote_port = 0;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

class HttpServer {
  public:
    HttpServer() : HttpServer(std::make_unique<httplib::Server>(), "http") {}

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)
    // An HTTPS service with the given certificate and key files (its TLS is OpenSSL's, which the
    // Windows build's server has not).
    HttpServer(const std::string& cert, const std::string& key)
        : HttpServer(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()), "https") {}
#endif

    ~HttpServer() {
        release();
        server_->stop();
        thread_.join();
    }

    // Routes a method and path to `handler`; the request is recorded before the handler runs,
    // so it is in requests() by the time the client has its answer.
    void Post(const std::string& pattern, httplib::Server::Handler handler) {
        server_->Post(pattern, recorded(std::move(handler)));
    }
    void Get(const std::string& pattern, httplib::Server::Handler handler) {
        server_->Get(pattern, recorded(std::move(handler)));
    }
    int port() const {
        return port_;
    }
    std::string base() const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_);
    }

    std::vector<SeenRequest> requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Holds a handler until release() (or the server's end), for time-out tests.
    void hold() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return released_flag_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_flag_ = true;
        }
        released_.notify_all();
    }

  private:
    HttpServer(std::unique_ptr<httplib::Server> server, std::string scheme)
        : server_(std::move(server)), scheme_(std::move(scheme)) {
        if (!server_->is_valid()) throw std::runtime_error("cannot set up the test service");
        server_->set_tcp_nodelay(true);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    httplib::Server::Handler recorded(httplib::Server::Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& req,
                                                    httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({req.method, req.path, req.headers, req.body, req.remote_port});
            }
            handler(req, res);
        };
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool released_flag_ = false;
    std::vector<SeenRequest> seen_;
};

}  // namespace orvane::test_support
