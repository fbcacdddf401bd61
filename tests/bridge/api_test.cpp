/*
 * Runs the service client against small local HTTP servers and checks three things: what was sent,
 * what the caller gets back, and what is logged. The client keeps a rejected-token flag, the time
 * of the last contact and the last failure, and these carry over from call to call, so the order
 * of calls within a test matters. Posts change that state, while gets only return a value or log a
 * warning. Later tests cover oversized answers, TLS, and the bases for which plain HTTP is
 * refused. The ApiTest fixture ends each of its tests with a search of the captured log for the
 * token.
 */
#include "bridge/core/api.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <cctype>
#include <limits>
#include <ostream>

#include "tests/bridge/support/http_server.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/raw_http_server.h"

namespace {

using namespace orvane;
using Json = nlohmann::ordered_json;
using spdlog::level::err;
using spdlog::level::warn;
using test_support::HttpServer;
using test_support::LogCapture;

// Distinctive text, so that finding it in a log line can only mean that the token got there.
constexpr const char* kToken = "tok-SECRET-8f3a";

// The service client on a loop of the test's own, each call run to its end before the next.
class SyncApi {
  public:
    explicit SyncApi(const Config& cfg, const Timing& timing = Timing{})
        : api_(cfg, timing, io_.get_executor()) {}

    std::optional<Json> post(std::string path, Json body) {
        // The strings are moved into the coroutine, which runs only later, inside run().
        return run(api_.post(std::move(path), std::move(body)));
    }
    std::optional<Json> get(std::string path) { return run(api_.get(std::move(path))); }
    bool tokenRejected() const { return api_.tokenRejected(); }
    double lastOk() const { return api_.lastOk(); }
    std::string lastFailure() const { return api_.lastFailure(); }

  private:
    // Spawns the call and turns the loop until no work is left, which makes the result ready for
    // get(); an exception from the call comes out there too. A run that ends for lack of work
    // leaves the context stopped, so restart() is needed: without it the second call would never
    // be carried out and get() would wait for ever.
    template <class T>
    T run(asio::awaitable<T> call) {
        auto result = asio::co_spawn(io_, std::move(call), asio::use_future);
        io_.restart();
        io_.run();
        return result.get();
    }

    // Declared before api_, which takes its executor on construction and must also be destroyed
    // before the loop.
    asio::io_context io_;
    Api api_;
};

class ApiTest : public ::testing::Test {
  protected:
    ApiTest() {
        // Short, so that the test of a service that does not answer ends quickly.
        timing_.http_timeout = Seconds(0.3);
        // Reads clock_ at the time of the call, so a test moves the time by assigning to it.
        timing_.clock = [this] { return clock_; };
    }

    std::unique_ptr<SyncApi> make_api(const std::string& token = kToken) {
        return std::make_unique<SyncApi>(Config(server_.base(), token), timing_);
    }

    // Registers the same answer for POST and GET, under the full path the server sees; the tests
    // hand the client only the short one. Status and body are captured by value because the
    // handler runs later, after the arguments are gone. The type is kept as a pointer and so has
    // to be a literal or live as long as the server.
    void answer(const std::string& path, int status, const std::string& body,
                const char* type = "application/json") {
        auto handler = [status, body, type](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        };
        server_.Post("/ib/bridge" + path, handler);
        server_.Get("/ib/bridge" + path, handler);
    }

    // No line of the whole test may carry the token.
    void TearDown() override { EXPECT_FALSE(log_.any_contains(kToken)); }

    LogCapture log_;
    HttpServer server_;
    Timing timing_;
    // Not zero, so a recorded contact can be told from lastOk's initial 0.0.
    double clock_ = 1000.0;
};

TEST_F(ApiTest, PostSendsBodyAndDefaultHeadersToBridgePath) {
    answer("/poll", 200, R"({"commands": []})");
    auto api = make_api();
    // The keys are out of alphabetical order on purpose, and NaN and é are values that JSON
    // writers treat differently.
    const Json body{{"b", 1}, {"a", std::numeric_limits<double>::quiet_NaN()}, {"c", "\xc3\xa9"}};
    const auto got = api->post("/poll", body);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, Json::parse(R"({"commands": []})"));

    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/ib/bridge/poll");
    // Key order is kept, é is escaped, and a blank follows each colon and comma. NaN is written as
    // a bare word, where nlohmann's own dump would write null.
    EXPECT_EQ(reqs[0].body, R"({"b": 1, "a": NaN, "c": "\u00e9"})");
    EXPECT_EQ(reqs[0].header("x-ea-token"), kToken);
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].header("user-agent"), "orvane-bridge/1.3.8");
}

TEST_F(ApiTest, GetSendsDefaultHeadersAndParsesAnswer) {
    answer("/watch", 200, R"({"symbols": ["MESZ6"]})");
    auto api = make_api();
    const auto got = api->get("/watch");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["symbols"][0], "MESZ6");
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/ib/bridge/watch");
    EXPECT_EQ(reqs[0].header("x-ea-token"), kToken);
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].header("user-agent"), "orvane-bridge/1.3.8");
    // A successful GET is not recorded as a contact.
    EXPECT_EQ(api->lastOk(), 0.0);
}

TEST_F(ApiTest, Post401SetsFlagKeepsLastOkThen200ClearsIt) {
    answer("/heartbeat", 401, R"({"error": "bad token"})");
    answer("/poll", 200, "{}");
    auto api = make_api();
    EXPECT_FALSE(api->post("/heartbeat", Json::object()));
    EXPECT_TRUE(api->tokenRejected());
    EXPECT_EQ(api->lastOk(), 0.0);
    // The rejection has its own line at error level and replaces the usual warning, as the next
    // check shows.
    EXPECT_EQ(log_.messages(err),
              std::vector<std::string>{"Orvane rejected the token (401). Check bridge.json."});
    EXPECT_TRUE(log_.messages(warn).empty());

    // The time is moved so that the stamp must come from the successful post and not from the
    // earlier one.
    clock_ = 2000.5;
    // One successful post is enough to clear the flag and stamp the time, even on a different path
    // from the one that was rejected.
    EXPECT_TRUE(api->post("/poll", Json::object()));
    EXPECT_FALSE(api->tokenRejected());
    EXPECT_EQ(api->lastOk(), 2000.5);
}

TEST_F(ApiTest, Post403After401KeepsFlag) {
    answer("/a", 401, "");
    answer("/b", 403, "forbidden");
    auto api = make_api();
    api->post("/a", Json::object());
    EXPECT_FALSE(api->post("/b", Json::object()));
    // A 403 says nothing about the token either way: the flag set by the 401 stays, and no contact
    // is recorded.
    EXPECT_TRUE(api->tokenRejected());
    EXPECT_EQ(api->lastOk(), 0.0);
    EXPECT_EQ(log_.messages(warn), std::vector<std::string>{"POST /b -> 403 forbidden"});
}

TEST_F(ApiTest, Get401OnlyLogsAndLeavesFlags) {
    answer("/watch", 401, "nope");
    answer("/poll", 401, "");
    auto api = make_api();
    EXPECT_FALSE(api->get("/watch"));
    // A 401 to a GET is logged like any other status and does not set the flag.
    EXPECT_FALSE(api->tokenRejected());
    EXPECT_EQ(log_.messages(warn), std::vector<std::string>{"GET /watch -> 401 nope"});
    EXPECT_TRUE(log_.messages(err).empty());

    // Sets the flag by way of a POST, to show next that a GET does not clear it either.
    api->post("/poll", Json::object());
    ASSERT_TRUE(api->tokenRejected());
    EXPECT_FALSE(api->get("/watch"));
    EXPECT_TRUE(api->tokenRejected());
}

TEST_F(ApiTest, Post204EmptyBodyCountsAsContactButNotAnswer) {
    server_.Post("/ib/bridge/close-report",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    answer("/a", 401, "");
    auto api = make_api();
    api->post("/a", Json::object());
    clock_ = 3000.0;
    EXPECT_FALSE(api->post("/close-report", Json::object()));
    // The 2xx status settles the flag and the contact time before the body counts. The empty body
    // then fails as JSON, so the caller gets no value and a warning is logged.
    EXPECT_FALSE(api->tokenRejected());
    EXPECT_EQ(api->lastOk(), 3000.0);
    const auto warnings = log_.messages(warn);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 finds a match only at the start, so this asks whether the line begins
    // with the text. The rest is the parser's own wording and is left open.
    EXPECT_EQ(warnings[0].rfind("POST /close-report failed: answer is not JSON: ", 0), 0u)
        << warnings[0];
}

TEST_F(ApiTest, NullAnswerIsAbsentWithoutLogLine) {
    answer("/close-report", 200, "null");
    auto api = make_api();
    // JSON null is a proper answer that means "nothing": no value for the caller, but no complaint
    // either, and the post still counts as contact at 1000.0.
    EXPECT_FALSE(api->post("/close-report", Json::object()));
    EXPECT_FALSE(api->get("/close-report"));
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_EQ(api->lastOk(), 1000.0);
}

TEST_F(ApiTest, EmptyObjectAndOtherValuesAreAnswers) {
    answer("/obj", 200, "{}");
    answer("/arr", 200, "[1, 2]");
    answer("/num", 200, "0");
    auto api = make_api();
    const auto obj = api->post("/obj", Json::object());
    ASSERT_TRUE(obj);
    EXPECT_TRUE(obj->is_object() && obj->empty());
    EXPECT_EQ(api->post("/arr", Json::object()), Json::array({1, 2}));
    // Zero is a value like any other; a test for truth in place of presence would lose it.
    EXPECT_EQ(api->post("/num", Json::object()), Json(0));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ApiTest, LongErrorPageCutTo200Characters) {
    // Two-byte characters, so a cut by bytes would show only half as many.
    std::string page = "<html><body>";
    // The page is 12 + 300 = 312 characters but 612 bytes long.
    for (int i = 0; i < 300; ++i) page += "\xc3\xa9";
    answer("/poll", 502, page, "text/html");
    answer("/watch", 500, std::string(500, 'x'), "text/html");
    auto api = make_api();
    api->post("/poll", Json::object());
    api->get("/watch");
    const auto warnings = log_.messages(warn);
    ASSERT_EQ(warnings.size(), 2u);
    std::string cut = "<html><body>";
    // The 12 characters of the opening tags and 188 of these make 200, which is 388 bytes; the cut
    // falls between characters and never inside one.
    for (int i = 0; i < 188; ++i) cut += "\xc3\xa9";
    EXPECT_EQ(warnings[0], "POST /poll -> 502 " + cut);
    EXPECT_EQ(warnings[1], "GET /watch -> 500 " + std::string(200, 'x'));
}

TEST_F(ApiTest, SlowServiceTimesOutAndLeavesFlags) {
    answer("/a", 401, "");
    server_.Post("/ib/bridge/poll", [this](const httplib::Request&, httplib::Response& res) {
        // Keeps the answer back beyond the fixture's 0.3 second time-out.
        server_.hold();
        res.set_content("{}", "application/json");
    });
    auto api = make_api();
    api->post("/a", Json::object());
    EXPECT_FALSE(api->post("/poll", Json::object()));
    // A time-out tells nothing about the token, so the earlier rejection stands.
    EXPECT_TRUE(api->tokenRejected());
    EXPECT_EQ(api->lastOk(), 0.0);
    const auto warnings = log_.messages(warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("POST /poll failed: ", 0), 0u);
    EXPECT_NE(warnings[0].find("timed out"), std::string::npos) << warnings[0];
    // Lets the held handler return before the fixture takes the server down.
    server_.release();
}

TEST_F(ApiTest, NoServiceListening) {
    Config cfg("http://127.0.0.1:1", kToken);
    SyncApi api(cfg, timing_);
    // A refused connection is no exception to the caller: both calls come back without a value and
    // leave one warning each.
    EXPECT_FALSE(api.post("/poll", Json::object()));
    EXPECT_FALSE(api.get("/watch"));
    const auto warnings = log_.messages(warn);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("POST /poll failed: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("GET /watch failed: ", 0), 0u) << warnings[1];
    EXPECT_FALSE(api.tokenRejected());
}

TEST_F(ApiTest, GetAnswerThatIsNotJson) {
    answer("/watch", 200, "<html>maintenance</html>", "text/html");
    auto api = make_api();
    EXPECT_FALSE(api->get("/watch"));
    const auto warnings = log_.messages(warn);
    ASSERT_EQ(warnings.size(), 1u);
    // The status was 200, so it is the body that fails, with the same wording as for a POST.
    EXPECT_EQ(warnings[0].rfind("GET /watch failed: answer is not JSON: ", 0), 0u) << warnings[0];
}

TEST_F(ApiTest, BodyThatCannotBeWrittenIsNotSent) {
    answer("/report", 200, "{}");
    auto api = make_api();
    // The byte \xff cannot occur in UTF-8, so the body fails while it is being written out. The
    // empty request list below shows that this happens before anything is sent.
    EXPECT_FALSE(api->post("/report", Json{{"error", "bad \xff byte"}}));
    EXPECT_TRUE(server_.requests().empty());
    const auto warnings = log_.messages(warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("POST /report failed: text is not UTF-8", 0), 0u) << warnings[0];
}

TEST_F(ApiTest, TokenEchoedByServiceIsRedacted) {
    server_.Post("/ib/bridge/poll", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 500;
        // Takes the token from the header as received, like a service that quotes the request in
        // its error page.
        res.set_content("bad token " + req.get_header_value("x-ea-token") + " here", "text/plain");
    });
    auto api = make_api();
    api->post("/poll", Json::object());
    EXPECT_EQ(log_.messages(warn),
              std::vector<std::string>{"POST /poll -> 500 bad token *** here"});
}

// The header carries the token without its control characters; a service echoing the header
// must not get that form into the log either.
TEST_F(ApiTest, TokenEchoedInItsHeaderFormIsRedacted) {
    server_.Post("/ib/bridge/poll", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 500;
        res.set_content("bad token " + req.get_header_value("x-ea-token"), "text/plain");
    });
    // Without the control character \x7f this is exactly kToken, so the search in TearDown would
    // find the echoed form as well.
    auto api = make_api("tok-SECRET\x7f-8f3a");
    api->post("/poll", Json::object());
    // The first line tells the user why the token sent differs from the one set; it is logged
    // ahead of the call's own warning.
    EXPECT_EQ(log_.messages(warn),
              (std::vector<std::string>{"the token holds control characters; they are left out "
                                        "of requests",
                                        "POST /poll -> 500 bad token ***"}));
}

// An error page cannot add lines to the log that look like the bridge's own: its line breaks
// and other control characters reach the line escaped.
TEST_F(ApiTest, ErrorBodyCannotForgeLogLines) {
    // The literal is split before "end" because its e would otherwise be read as part of the hex
    // escape.
    answer("/poll", 500,
           "oops\n12:00:00 [INFO] Order filled\r\x1b[2J\xe2\x80\xa8"
           "end",
           "text/plain");
    answer("/watch", 503, "down\nforged", "text/plain");
    auto api = make_api();
    EXPECT_FALSE(api->post("/poll", Json::object()));
    EXPECT_FALSE(api->get("/watch"));
    EXPECT_EQ(log_.messages(warn),
              (std::vector<std::string>{
                  "POST /poll -> 500 oops\\n12:00:00 [INFO] Order filled\\r\\u001b[2J\\u2028end",
                  "GET /watch -> 503 down\\nforged"}));
}

// Answers far larger or deeper than any real one are no answer, with the usual failure line:
// read whole, or copied and written recursively, they would exhaust memory or the stack.
// The body is made only when its case runs: parameters are built at every start of the test
// program, and megabytes of them made each of its test processes slow to start.
struct OversizeCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    std::string (*body)();
    const char* failure;  // after "POST /poll failed: " (empty: the answer is taken)
};

void PrintTo(const OversizeCase& c, std::ostream* os) {
    *os << c.name;
}

// nested(2) gives "[[]]", an array within an array.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The parameter comes in through WithParamInterface because ApiTest is already a Test;
// TestWithParam would add a second Test base.
class ApiAnswerLimits : public ApiTest, public ::testing::WithParamInterface<OversizeCase> {
  protected:
    // Megabytes over loopback on a loaded machine can take longer than the fixture's short
    // time-out, which would fail the answer for the wrong reason.
    ApiAnswerLimits() { timing_.http_timeout = Seconds(10.0); }
};

TEST_P(ApiAnswerLimits, PostAndGet) {
    const OversizeCase& c = GetParam();
    const std::string body = c.body();
    answer("/poll", 200, body);
    answer("/watch", 200, body);
    auto api = make_api();
    // Both calls are made before any check, so the expected log holds the POST line followed by
    // the GET line.
    const auto posted = api->post("/poll", Json::object());
    const auto got = api->get("/watch");
    // An empty failure text marks the cases whose answer is within the limits.
    if (*c.failure == '\0') {
        EXPECT_TRUE(posted);
        EXPECT_TRUE(got);
        EXPECT_TRUE(log_.messages(warn).empty());
        return;
    }
    EXPECT_FALSE(posted);
    EXPECT_FALSE(got);
    EXPECT_EQ(log_.messages(warn),
              (std::vector<std::string>{std::string("POST /poll failed: ") + c.failure,
                                        std::string("GET /watch failed: ") + c.failure}));
}

// The limits are 64 levels and 8388608 bytes, which is 8 << 20. The deep case that passes has one
// object, one array and nested(60), so 62 levels; 65 objects are one too many. A text of 1 << 20
// bytes passes, while 9 << 20, or 9437184, is over before the wrapping is counted. Arrays and
// objects each have a case, since both add to the depth.
INSTANTIATE_TEST_SUITE_P(
    Answers, ApiAnswerLimits,
    ::testing::Values(
        OversizeCase{"DeepAsARealOne", [] { return "{\"commands\": [" + nested(60) + "]}"; }, ""},
        OversizeCase{"LargeAsMayBe",
                     [] { return "{\"symbols\": [\"" + std::string(1 << 20, 'x') + "\"]}"; }, ""},
        OversizeCase{"NestedTooDeep", [] { return nested(100000); },
                     "answer is nested deeper than 64 levels"},
        OversizeCase{"ObjectsTooDeep",
                     [] {
                         std::string s;
                         for (int i = 0; i < 65; ++i) s += "{\"a\": ";
                         return s + "1" + std::string(65, '}');
                     },
                     "answer is nested deeper than 64 levels"},
        OversizeCase{"TooLarge",
                     [] { return "{\"symbols\": [\"" + std::string(9 << 20, 'x') + "\"]}"; },
                     "answer is larger than 8388608 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiHeaders, EmptyTokenIsStillSent) {
    // A raw server is used because the test needs the request head as bytes, to tell an empty
    // header from an absent one.
    test_support::RawHttpServer server;
    SyncApi api(Config(server.base(), ""));
    EXPECT_TRUE(api.post("/poll", Json::object()));
    const std::string head = server.request_head();
    // The colon is followed directly by the line end: the header is present and its value is
    // empty.
    EXPECT_NE(head.find("\r\nx-ea-token:\r\n"), std::string::npos) << head;
}

TEST_F(ApiTest, TokenCannotInjectHeaders) {
    answer("/poll", 200, "{}");
    auto api = make_api("abc\r\nx-injected: 1");
    api->post("/poll", Json::object());
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].has_header("x-injected"));
    // The line break is removed and the rest stays, so what would have been a header of its own
    // becomes part of the token's value.
    EXPECT_EQ(reqs[0].header("x-ea-token"), "abcx-injected: 1");
}

TEST_F(ApiTest, RedirectIsNotFollowed) {
    server_.Post("/ib/bridge/poll", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        // The target below would answer with valid JSON, so a client that followed the redirect
        // would return a value and leave a second request.
        res.set_header("Location", "/elsewhere");
    });
    server_.Post("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    auto api = make_api();
    // A 302 is outside the 2xx range and is treated as a failed call.
    EXPECT_FALSE(api->post("/poll", Json::object()));
    ASSERT_EQ(server_.requests().size(), 1u);
}

TEST_F(ApiTest, ConnectionReusedBetweenCalls) {
    answer("/poll", 200, "{}");
    auto api = make_api();
    api->post("/poll", Json::object());
    api->get("/poll");
    api->post("/poll", Json::object());
    const auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The client's port stays the same as long as the connection does; a new connection would
    // normally get another. A GET between the two posts shows that both methods share it.
    EXPECT_EQ(reqs[0].remote_port, reqs[1].remote_port);
    EXPECT_EQ(reqs[1].remote_port, reqs[2].remote_port);
}

TEST(ApiSecurity, BaseWithoutSchemeMeansHttps) {
    // A scheme-less base must mean HTTPS: against a plain listener the handshake fails instead
    // of the token going out in clear text.
    HttpServer server;
    // The pattern matches any path, so a plain HTTP request would be answered with success and the
    // test would notice.
    server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    LogCapture log;
    Timing timing;
    timing.http_timeout = Seconds(2.0);
    SyncApi api(Config("127.0.0.1:" + std::to_string(server.port()), kToken), timing);
    EXPECT_FALSE(api.post("/poll", Json::object()));
    // The listener saw only a TLS handshake, never a request with the token in it.
    for (const auto& req : server.requests()) {
        EXPECT_NE(req.method, "POST");
        // The loop may have nothing to look at, since a handshake need not be recorded as a
        // request; the warning below shows that the call did fail.
        EXPECT_FALSE(req.has_header("x-ea-token"));
    }
    const auto warnings = log.messages(warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("POST /poll failed: ", 0), 0u) << warnings[0];
    EXPECT_FALSE(log.any_contains(kToken));
}

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)
TEST(ApiSecurity, UntrustedCertificateRefused) {
    const std::string dir = std::string(ORVANE_BRIDGE_FIXTURES) + "/tls/";
    // The certificate is signed by itself and not by an authority the client knows, so the check
    // of the chain must fail.
    HttpServer server(dir + "self-signed.crt", dir + "self-signed.key");
    server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    LogCapture log;
    Timing timing;
    timing.http_timeout = Seconds(5.0);
    SyncApi api(Config(server.base(), kToken), timing);
    EXPECT_FALSE(api.post("/poll", Json::object()));
    EXPECT_FALSE(api.get("/watch"));
    // The refusal comes during the handshake, before the request with its token header is written.
    EXPECT_TRUE(server.requests().empty());
    const auto warnings = log.messages(warn);
    ASSERT_EQ(warnings.size(), 2u);
    // The start of the message is compared so that a failure for another reason, such as a
    // time-out, does not pass for a refusal.
    EXPECT_EQ(warnings[0].rfind("POST /poll failed: SSL certificate problem", 0), 0u)
        << warnings[0];
    EXPECT_EQ(warnings[1].rfind("GET /watch failed: SSL certificate problem", 0), 0u)
        << warnings[1];
}
#endif

// The status screen says why the service does not answer from the first failed call on.
TEST_F(ApiTest, LastFailureNamesTheReasonUntilACallSucceeds) {
    answer("/busy", 503, "maintenance");
    answer("/who", 401, "");
    answer("/poll", 200, "{}");
    auto api = make_api();
    EXPECT_EQ(api->lastFailure(), "");
    api->post("/busy", Json::object());
    // Only the status is given here; the body "maintenance" goes to the log and not to the status
    // screen.
    EXPECT_EQ(api->lastFailure(), "HTTP 503");
    // A GET is no check-in: it neither sets nor clears the reason.
    EXPECT_FALSE(api->get("/busy"));
    EXPECT_EQ(api->lastFailure(), "HTTP 503");
    api->post("/who", Json::object());
    // The newest failure replaces the one before, and a 401 gets words of its own in place of the
    // bare status.
    EXPECT_EQ(api->lastFailure(), "the token was rejected (HTTP 401)");
    EXPECT_TRUE(api->post("/poll", Json::object()));
    EXPECT_EQ(api->lastFailure(), "");
}

TEST(ApiFailure, AServiceNobodyListensForIsNamedAtOnce) {
    LogCapture log;
    Timing timing;
    timing.http_timeout = Seconds(2);
    // Port 1 (tcpmux) is served by nothing on a machine of today: the connection is refused.
    SyncApi api(Config("http://127.0.0.1:1", kToken), timing);
    EXPECT_FALSE(api.post("/heartbeat", Json::object()));
    // Only the word "connect" is required, so the rest of the reason may be worded freely.
    EXPECT_NE(api.lastFailure().find("connect"), std::string::npos) << api.lastFailure();
    EXPECT_EQ(api.lastFailure().find(kToken), std::string::npos);
}

// Only an address that names this machine exactly may be plain HTTP; one that merely begins
// like a loopback name is somebody else's machine, and the engine says at once that it refuses.
struct PlainHttpCase {
    const char* base;
    // Whether constructing the client with this base must log an error.
    bool refused;
};

void PrintTo(const PlainHttpCase& c, std::ostream* os) {
    *os << c.base;
}

class PlainHttpWarning : public ::testing::TestWithParam<PlainHttpCase> {};

TEST_P(PlainHttpWarning, OnlyOffThisMachine) {
    LogCapture log;
    // The base is judged on construction; no call is made in this test.
    SyncApi api(Config(GetParam().base, kToken));
    // What is streamed after the check is evaluated only when it fails, so indexing the list is no
    // problem while it is empty.
    EXPECT_TRUE(log.messages(warn).empty()) << log.messages(warn)[0];
    const auto errors = log.messages(spdlog::level::err);
    if (GetParam().refused) {
        ASSERT_EQ(errors.size(), 1u);
        // The line names the base as it was configured, so the user can find it in the settings.
        EXPECT_EQ(errors[0].rfind(std::string("API ") + GetParam().base + ": ", 0), 0u)
            << errors[0];
    } else {
        EXPECT_TRUE(errors.empty()) << errors[0];
    }
}

TEST(ApiSecurity, PlainHttpAllowedOutrightIsSentWithAWarning) {
    LogCapture log;
    Config cfg("http://orvane.example", kToken);
    // Must be set before the client is made, since that is when the base is judged. It turns the
    // error into a warning.
    cfg.allowPlainHttp = true;
    SyncApi api(cfg);
    EXPECT_TRUE(log.messages(spdlog::level::err).empty());
    EXPECT_EQ(log.messages(warn),
              std::vector<std::string>{"API http://orvane.example is plain HTTP: the token "
                                       "travels unencrypted (allowPlainHttp is set)"});
}

INSTANTIATE_TEST_SUITE_P(Bases, PlainHttpWarning,
                         ::testing::Values(PlainHttpCase{"http://orvane.example", true},
                                           PlainHttpCase{"http://localhost.example.com", true},
                                           PlainHttpCase{"http://127.evil", true},
                                           PlainHttpCase{"http://127.0.0.1.evil.com/api", true},
                                           PlainHttpCase{"http://1270.0.0.1", true},
                                           PlainHttpCase{"http://127.0.0.256", true},
                                           PlainHttpCase{"http://[::1].evil", true},
                                           PlainHttpCase{"http://localhost@orvane.example", true},
                                           PlainHttpCase{"http://127.0.0.1:8080", false},
                                           PlainHttpCase{"http://127.1.2.3/api", false},
                                           PlainHttpCase{"http://localhost", false},
                                           PlainHttpCase{"HTTP://LocalHost:9000/api", false},
                                           PlainHttpCase{"http://[::1]:8080", false},
                                           PlainHttpCase{"http://user@127.0.0.1", false},
                                           PlainHttpCase{"https://orvane.example", false}),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.base; *p; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace
