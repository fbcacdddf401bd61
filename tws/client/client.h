#pragma once
// The connection to IB Gateway or TWS: one object for the life of its owner.

#include <asio/any_io_executor.hpp>

#include <atomic>

namespace tws {

class Client {
public:
    explicit Client(asio::any_io_executor executor) : executor_(std::move(executor)) {}
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Safe to call from any thread.
    bool isConnected() const noexcept { return connected_.load(std::memory_order_acquire); }

    const asio::any_io_executor& executor() const noexcept { return executor_; }

private:
    asio::any_io_executor executor_;
    std::atomic<bool> connected_{false};
};

}  // namespace tws
