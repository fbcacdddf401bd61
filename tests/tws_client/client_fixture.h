#pragma once
// A client and a scripted gateway on one event loop, and a way to run a test's coroutine on
// it to the end.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "fake_gateway.h"
#include "tws/client/client.h"

// ASSERT_* cannot return from a coroutine; these stop the coroutine instead.
#define CO_ASSERT_EQ(a, b)            \
    do {                              \
        EXPECT_EQ(a, b);              \
        if (!((a) == (b))) co_return; \
    } while (0)
#define CO_ASSERT_TRUE(c)    \
    do {                     \
        EXPECT_TRUE(c);      \
        if (!(c)) co_return; \
    } while (0)

namespace tws::testing {

inline constexpr int CLIENT_ID = 7;

inline ClientTiming fast_timing() {
    ClientTiming t;
    t.requestTimeout = std::chrono::milliseconds(2000);
    return t;
}

// Waits (on the loop) until `done` holds; fails the test after `limit`.
inline asio::awaitable<void> until(
    std::function<bool()> done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto ex = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "condition not met in time";
            throw std::runtime_error("condition not met in time");
        }
        asio::steady_timer t(ex, std::chrono::milliseconds(1));
        co_await t.async_wait(asio::use_awaitable);
    }
}

// Lets the loop run for a while (messages in flight arrive).
inline asio::awaitable<void> settle(std::chrono::milliseconds d = std::chrono::milliseconds(30)) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

// Every history request gets one bar whose close counts the history requests so far.
inline void answer_history_counting(FakeGateway& gateway) {
    gateway.on_request = [&gateway](FakeConnection& c, const Request& r) {
        if (const auto* q = std::get_if<ReqHistoricalData>(&r)) {
            HistoricalData h;
            h.reqId = q->reqId;
            Bar b;
            b.date = "1704465000";
            b.close = gateway.count_of<ReqHistoricalData>();
            h.bars = {b};
            c.send(h);
            return true;
        }
        return false;
    };
}

class ClientTest : public ::testing::Test {
  protected:
    asio::io_context io;
    FakeGateway gateway{io};
    std::unique_ptr<Client> client = std::make_unique<Client>(io.get_executor(), fast_timing());

    ~ClientTest() override { client.reset(); }

    asio::awaitable<void> connect() {
        co_await client->connect("127.0.0.1", gateway.port(), CLIENT_ID);
    }

    // Runs the body to its end (or 15 s); an exception fails the test.
    template <class Body>
    void run(Body body) {
        bool done = false;
        std::exception_ptr error;
        asio::co_spawn(io, std::move(body), [&](std::exception_ptr e) {
            done = true;
            error = e;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            io.run_one_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(done) << "test body did not finish";
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                FAIL() << "test body threw: " << e.what();
            }
        }
    }

    // The text of the Error an awaitable throws; fails the test when it does not throw.
    template <class Awaitable>
    static asio::awaitable<std::string> error_of(Awaitable a) {
        try {
            co_await std::move(a);
        } catch (const Error& e) {
            co_return std::string(e.what());
        }
        ADD_FAILURE() << "no error thrown";
        co_return std::string();
    }
};

}  // namespace tws::testing
