#pragma once
// A broker request with a time limit of its own, shorter than the connection's: the context
// refresh gives a year of history a minute and a calendar half a minute before moving on.

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>

#include "bridge/core/timing.h"

namespace orvane {

// How a request ended: its value or its failure. A struct rather than a variant, since a race
// of variants flattens them into one.
template <class T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr failure;
};

// The request's result, or absent when `limit` passed first; the request is then abandoned.
// A failure of the request is thrown.
template <class T>
asio::awaitable<std::optional<T>> within(Seconds limit, asio::awaitable<T> request) {
    using namespace asio::experimental::awaitable_operators;
    // A race waits for the first success, so a failed request must come back as a value, or
    // it would wait out the limit.
    auto settle = [](asio::awaitable<T> r) -> asio::awaitable<Settled<T>> {
        Settled<T> settled;
        try {
            settled.value = co_await std::move(r);
        } catch (...) {
            settled.failure = std::current_exception();
        }
        co_return settled;
    };
    asio::steady_timer timer(co_await asio::this_coro::executor, to_steady(limit));
    auto outcome = co_await (settle(std::move(request)) || timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) co_return std::nullopt;
    Settled<T>& settled = std::get<0>(outcome);
    if (settled.failure) std::rethrow_exception(settled.failure);
    co_return std::move(settled.value);
}

}  // namespace orvane
