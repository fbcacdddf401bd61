#pragma once

#include <functional>
#include <memory>
#include <string>

#include "standin/standin.h"

namespace orvane::standin {

// The only host the stand-in listens on.
inline constexpr const char* kHost = "127.0.0.1";

// The HTTP side of the stand-in: listens on loopback and hands every request to a `Standin`.
class HttpServer {
  public:
    explicit HttpServer(Standin& standin);
    ~HttpServer();  // stops and joins a server started with start()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port) and gives the port; throws
    // std::runtime_error when the port cannot be had.
    int bind(int port);
    int port() const;

    // Serves until stop(); returns at once when stop() came first.
    void run();
    // Runs run() on a thread of its own (in-process tests).
    void start();
    // Ends run(): wakes delayed answers and record waits, closes the socket. Safe from any
    // thread, more than once, and before run() has begun.
    void stop();

    // Called after each service request with its method, path and status (never headers).
    void on_request(std::function<void(const std::string&, const std::string&, int)> log);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::standin
