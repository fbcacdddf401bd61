// The service transport on an event loop: calls under way at once do not wait for each other,
// and a call that ends early (cancelled, or the transport stopped) leaves nothing waiting.

#include "bridge/core/http_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/core/logging.h"
#include "tests/bridge/support/http_server.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/case_names.h"

namespace {

// Drives HttpTransport against a local HTTP server whose answers the test can hold back, and
// checks which addresses its token may be sent to. Coroutines on one io_context make the calls,
// while the server answers on threads of its own, so the two sides meet through atomic flags and
// hold() and release(). A loop that runs out of work proves that no call was left behind. For the
// address rules, a bare listening socket plays the proxy and tells whether anything went out.
ORVANE_PRINT_CASES_BY_NAME

using namespace orvane;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test_support::HttpServer;

// The time limit most transports here get. The loop may run for four times as long, so a call that
// ends by its own limit is still seen to end.
constexpr auto kLimit = std::chrono::milliseconds(5000);

asio::awaitable<void> pause(std::chrono::milliseconds length) {
    // The timer lives in the coroutine's frame, so it exists for as long as the wait does.
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// Answers `path` once `server` lets it go, and tells when the request has come in.
void hold_until_released(HttpServer& server, const std::string& path, std::atomic<bool>& arrived) {
    // The handler keeps references to the server and the flag, so both must outlive the requests.
    // It runs on a server thread, hence the atomic flag.
    server.Post("/ib/bridge" + path, [&](const httplib::Request&, httplib::Response& res) {
        // Set before holding: once the test sees it, the request is known to be under way and
        // unanswered.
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

// Waits by short timers rather than by blocking, because the calls it waits for need the same loop
// thread.
asio::awaitable<void> until(const std::atomic<bool>& flag) {
    while (!flag) co_await pause(5ms);
}

// Runs the loop until it has nothing left to do, or fails the test after a bound.
void run_to_the_end(asio::io_context& io) {
    io.run_for(4 * kLimit);
    // stopped() is true when the loop ran out of work and false when the time ran out first, so a
    // forgotten timer or call fails here.
    EXPECT_TRUE(io.stopped()) << "something was left waiting on the loop";
}

TEST(HttpTransport, AnAnswerHeldByTheServiceHoldsOnlyItsOwnCall) {
    // Server, flag and loop are declared before the transport that uses them, so they are
    // destroyed after it.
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
            // Both coroutines run on the thread that runs the loop, so the vector needs no lock.
            ended.push_back("heartbeat " + std::to_string(reply.status) + " " + reply.error);
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // Makes sure the heartbeat is already held before the second call starts.
            co_await until(arrived);
            const HttpReply reply = co_await transport.post("/close-report", "{}");
            ended.push_back("close-report " + std::to_string(reply.status) + " " + reply.body);
            // The heartbeat is let go only after the second call has ended. Were calls sent one at
            // a time, the second would wait for the first, and the first would run into its limit.
            server.release();
        },
        asio::detached);
    run_to_the_end(io);

    // The order shows who waited for whom. The blank after the heartbeat's 200 is followed by its
    // error text, which is empty.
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

    // Neither 0 nor 1, so a coroutine that never got to the race is not taken for a result.
    std::size_t winner = 99;
    HttpReply next;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // The result's index tells which side ended first: 0 for the call, 1 for the pause.
            // The other side is cancelled, and after 100 ms that is the call.
            const auto raced = co_await (transport.post("/slow", "{}") || pause(100ms));
            winner = raced.index();
            // Uses the same transport, so anything the cancelled call left in disorder would show
            // here.
            next = co_await transport.post("/fast", "{}");
        },
        asio::detached);
    run_to_the_end(io);
    // The handler is still blocked on its server thread and has to be let go before the server is
    // destroyed. Doing it after the loop has ended proves that the loop did not need the answer.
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
            // Called on the loop while the other coroutine is suspended in its call; that call
            // must then end with an error instead of waiting for its answer.
            transport.shutdown();
            later = co_await transport.get("/watch");
        },
        asio::detached);
    run_to_the_end(io);
    server.release();

    EXPECT_FALSE(held.answered());
    // The call under way and the later one give the same text, so a caller need not tell the two
    // apart.
    EXPECT_EQ(held.error, "the HTTP client has stopped");
    EXPECT_FALSE(later.answered());
    EXPECT_EQ(later.error, "the HTTP client has stopped");
}

// One call through `transport`, run to its end.
HttpReply call(asio::io_context& io, HttpTransport& transport, const std::string& path) {
    HttpReply reply;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { reply = co_await transport.post(path, "{}"); },
        asio::detached);
    io.run();
    // A loop that ran out of work stays stopped, and a further run() would return at once;
    // restart() makes it ready for the next call.
    io.restart();
    return reply;
}

// ---- which addresses the token may go to, as libcurl reads them ----

struct AddressCase {
    std::string name;
    std::string url;
    std::string scheme;  // empty: libcurl cannot use the address
    std::string host;
    bool loopback;
    bool refused;        // allowPlainHttp false
    bool refusedAnyway;  // allowPlainHttp true
};

class ServiceAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServiceAddresses, JudgedFromLibcurlsOwnReading) {
    const AddressCase& c = GetParam();
    const auto read = read_service_address(c.url);
    if (c.scheme.empty()) {
        // An address that cannot be used comes back as a text instead of a ServiceAddress.
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
    } else {
        ASSERT_TRUE(std::holds_alternative<ServiceAddress>(read)) << std::get<std::string>(read);
        const auto& address = std::get<ServiceAddress>(read);
        EXPECT_EQ(address.scheme, c.scheme);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.loopback, c.loopback);
    }
    // Asked for unusable addresses too: those are refused whatever the setting.
    EXPECT_EQ(service_address_refusal(c.url, false).has_value(), c.refused);
    EXPECT_EQ(service_address_refusal(c.url, true).has_value(), c.refusedAnyway);
}

// Plain HTTP is refused unless the host is loopback, and the setting lifts just that refusal: ftp
// and an unreadable address stay refused. The host is judged after it has been read, so
// 2130706433, which is 0x7f000001, counts as loopback, while a name that merely begins with
// localhost does not. The IPv4-mapped form and "localhost." with its dot are not loopback either.
INSTANTIATE_TEST_SUITE_P(
    Urls, ServiceAddresses,
    ::testing::Values(
        AddressCase{"OneSlash", "http:/127.0.0.1:8080/ib", "http", "127.0.0.1", true, false, false},
        AddressCase{"OneSlashElsewhere", "http:/orvane.example/ib", "http", "orvane.example", false,
                    true, false},
        AddressCase{"ThreeSlashes", "http:///x/ib", "http", "x", false, true, false},
        AddressCase{"UpperCase", "HTTP://LocalHost:9000/ib", "http", "LocalHost", true, false,
                    false},
        AddressCase{"ShortIpv4", "http://127.1/ib", "http", "127.0.0.1", true, false, false},
        AddressCase{"HexIpv4", "http://0x7f000001/ib", "http", "127.0.0.1", true, false, false},
        AddressCase{"WholeNumberIpv4", "http://2130706433/ib", "http", "127.0.0.1", true, false,
                    false},
        AddressCase{"LoopbackNet", "http://127.4.5.6:80/ib", "http", "127.4.5.6", true, false,
                    false},
        AddressCase{"Ipv6Loopback", "http://[::1]:8080/ib", "http", "[::1]", true, false, false},
        AddressCase{"Ipv6LoopbackLong", "http://[0:0::1]/ib", "http", "[::1]", true, false, false},
        AddressCase{"Ipv4MappedIpv6", "http://[::ffff:127.0.0.1]/ib", "http", "[::ffff:127.0.0.1]",
                    false, true, false},
        AddressCase{"LocalhostPrefix", "http://localhost.evil.example/ib", "http",
                    "localhost.evil.example", false, true, false},
        AddressCase{"LocalhostTrailingDot", "http://localhost./ib", "http", "localhost.", false,
                    true, false},
        AddressCase{"LoopbackPrefix", "http://127.0.0.1.evil.com/ib", "http", "127.0.0.1.evil.com",
                    false, true, false},
        AddressCase{"EscapedDot", "http://127.0.0.1%2eevil.com/ib", "http", "127.0.0.1.evil.com",
                    false, true, false},
        AddressCase{"UserBeforeHost", "http://localhost@orvane.example/ib", "http",
                    "orvane.example", false, true, false},
        AddressCase{"TwoUsers", "http://user@127.0.0.1@evil.com/ib", "", "", false, true, true},
        AddressCase{"BareSchemeTakesThePathAsHost", "http:/ib/bridge/poll", "http", "ib", false,
                    true, false},
        AddressCase{"NoSchemeIsHttps", "127.0.0.1:8080/ib", "https", "127.0.0.1", true, false,
                    false},
        AddressCase{"Https", "https://orvane.example/ib", "https", "orvane.example", false, false,
                    false},
        AddressCase{"OtherScheme", "ftp://orvane.example/ib", "ftp", "orvane.example", false, true,
                    true}),
    [](const auto& info) { return info.param.name; });

// A listening socket that only counts who connects: a stand-in for a proxy or a foreign host.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        // Zeroed, so the port is 0 and the system picks a free one; getsockname() below reads back
        // which.
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        // Nothing ever accepts. The system completes connections into the queue by itself, so a
        // client gets connected and then waits for an answer that does not come.
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t len = sizeof at;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    bool connected() const {
        // A listening socket turns readable when a connection waits in its queue. The zero timeout
        // makes this a look, not a wait.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Sets an environment variable for one test, then puts it back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv(), which may invalidate the pointer that getenv() returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again, since an empty one can mean
        // something else to its readers.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Kept as a pointer, so the name must outlive this object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HttpTransport, PlainHttpElsewhereNeverLeavesTheMachine) {
    // Must exist before the variable is set, as its port is known only once it is bound.
    Listener proxy;
    const ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    asio::io_context io;
    // Through the proxy the name need not resolve: only the refusal keeps it from going out.
    HttpTransport transport(io.get_executor(), "http://orvane.invalid", "tok-plain-0001", kLimit);
    const HttpReply reply = call(io, transport, "/poll");
    EXPECT_FALSE(reply.answered());
    EXPECT_EQ(reply.error,
              "plain HTTP to orvane.invalid is refused: the token would travel unencrypted. Write "
              "the address with https:// in \"apiBase\" (or set \"allowPlainHttp\": true in "
              "bridge.json to send it anyway)");
    // The error text alone would not prove that nothing was sent; the untouched proxy does.
    EXPECT_FALSE(proxy.connected());
}

TEST(HttpTransport, PlainHttpElsewhereGoesOutWhenAllowed) {
    Listener proxy;
    const ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    asio::io_context io;
    // The proxy never answers, so the call can end only by its limit. That is why it is 300 ms
    // here and not kLimit.
    HttpTransport transport(io.get_executor(), "http://orvane.invalid", "tok-plain-0002",
                            std::chrono::milliseconds(300), /*allow_plain_http=*/true);
    const HttpReply reply = call(io, transport, "/poll");
    EXPECT_FALSE(reply.answered());  // the stand-in proxy never answers
    EXPECT_TRUE(proxy.connected());
}

// The environment's proxy is for other machines: a service on this one is reached directly,
// however its address is spelled.
TEST(HttpTransport, LoopbackServiceBypassesTheProxy) {
    Listener proxy;
    const ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    // Emptied, so that an exception already set on the machine cannot be what keeps the call away
    // from the proxy.
    const ScopedEnv no_proxy("no_proxy", "");
    HttpServer server;
    answer_at_once(server, "/poll");
    // Three spellings of one server: its own address, one with a single slash, and one with an
    // upper-case scheme and a shortened host.
    for (const std::string& base :
         {server.base(), "http:/127.0.0.1:" + std::to_string(server.port()),
          "HTTP://127.1:" + std::to_string(server.port())}) {
        asio::io_context io;
        HttpTransport transport(io.get_executor(), base, "tok-plain-0003", kLimit);
        const HttpReply reply = call(io, transport, "/poll");
        EXPECT_EQ(reply.status, 200) << base << ": " << reply.error;
    }
    // One request for each spelling reached the server itself.
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_FALSE(proxy.connected());
}

// Whatever logs the token once a transport holds it, the line shows "***".
TEST(HttpTransport, TheTokenItCarriesIsTakenOutOfEveryLogLine) {
    test_support::LogCapture log;
    asio::io_context io;
    const std::string token = "tok-every-line-7c1e";
    // Has to be built before the line is logged: holding the token is what makes the log hide it.
    // No call is made.
    HttpTransport transport(io.get_executor(), "https://orvane.example", token, kLimit);
    bridge_log()->warn("a gateway text that quotes {} somehow", token);
    // Checked first because the next line reads entry 0, which must exist.
    ASSERT_EQ(log.messages(spdlog::level::warn).size(), 1u);
    EXPECT_EQ(log.messages(spdlog::level::warn)[0], "a gateway text that quotes *** somehow");
}

}  // namespace
