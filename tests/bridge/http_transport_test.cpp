// The service transport on an event loop: calls under way at once do not wait for each other,
// and a call that ends early (cancelled, or the transport stopped) leaves nothing waiting.

#include "bridge/core/http_transport.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <string>
#include <vector>

#include "tests/bridge/support/http_server.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test_support::HttpServer;

constexpr auto kLimit = std::chrono::milliseconds(5000);

asio::awaitable<void> pause(std::chrono::milliseconds length) {
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// Answers `path` once `server` lets it go, and tells when the request has come in.
void hold_until_released(HttpServer& server, const std::string& path, std::atomic<bool>& arrived) {
    server.Post("/ib/bridge" + path, [&](const httplib::Request&, httplib::Response& res) {
        arrived = true;
        server.hold();
        res.set_content("{}", "application/json");
    });
}

void answer_at_once(HttpServer& server, const std::string& path) {
    server.Post("/ib/bridge" + path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok": true})", "application/json");
    });
}

asio::awaitable<void> until(const std::atomic<bool>& flag) {
    while (!flag) co_await pause(5ms);
}

// Runs the loop until it has nothing left to do, or fails the test after a bound.
void run_to_the_end(asio::io_context& io) {
    io.run_for(4 * kLimit);
    EXPECT_TRUE(io.stopped()) << "something was left waiting on the loop";
}

TEST(HttpTransport, AnAnswerHeldByTheServiceHoldsOnlyItsOwnCall) {
    HttpServer server;
    std::atomic<bool> arrived{false};
    hold_until_released(server, "/heartbeat", arrived);
    answer_at_once(server, "/close-report");
    asio::io_context io;
    HttpTransport transport(io.get_executor(), server.base(), "tok", kLimit);

    std::vector<std::string> ended;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            const HttpReply reply = co_await transport.post("/heartbeat", "{}");
            ended.push_back("heartbeat " + std::to_string(reply.status) + " " + reply.error);
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await until(arrived);
            const HttpReply reply = co_await transport.post("/close-report", "{}");
            ended.push_back("close-report " + std::to_string(reply.status) + " " + reply.body);
            server.release();
        },
        asio::detached);
    run_to_the_end(io);

    EXPECT_EQ(ended,
              (std::vector<std::string>{R"(close-report 200 {"ok": true})", "heartbeat 200 "}));
}

TEST(HttpTransport, ACallCancelledMidwayLeavesNothingWaitingAndTheNextOneGoesThrough) {
    HttpServer server;
    std::atomic<bool> arrived{false};
    hold_until_released(server, "/slow", arrived);
    answer_at_once(server, "/fast");
    asio::io_context io;
    HttpTransport transport(io.get_executor(), server.base(), "tok", kLimit);

    std::size_t winner = 99;
    HttpReply next;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            const auto raced = co_await (transport.post("/slow", "{}") || pause(100ms));
            winner = raced.index();
            next = co_await transport.post("/fast", "{}");
        },
        asio::detached);
    run_to_the_end(io);
    server.release();

    EXPECT_TRUE(arrived);
    EXPECT_EQ(winner, 1u) << "the held call ended before its answer came";
    EXPECT_TRUE(next.answered()) << next.error;
    EXPECT_EQ(next.status, 200);
}

TEST(HttpTransport, ShutdownEndsTheCallsUnderWayAndRefusesLaterOnes) {
    HttpServer server;
    std::atomic<bool> arrived{false};
    hold_until_released(server, "/heartbeat", arrived);
    asio::io_context io;
    HttpTransport transport(io.get_executor(), server.base(), "tok", kLimit);

    HttpReply held;
    HttpReply later;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { held = co_await transport.post("/heartbeat", "{}"); },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await until(arrived);
            transport.shutdown();
            later = co_await transport.get("/watch");
        },
        asio::detached);
    run_to_the_end(io);
    server.release();

    EXPECT_FALSE(held.answered());
    EXPECT_EQ(held.error, "the HTTP client has stopped");
    EXPECT_FALSE(later.answered());
    EXPECT_EQ(later.error, "the HTTP client has stopped");
}

}  // namespace
