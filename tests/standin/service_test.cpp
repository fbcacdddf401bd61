// The service side over real HTTP: token check, the command queue, faults, the record.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "tests/case_names.h"
#include "tests/standin/server_fixture.h"

namespace orvane::standin::testing {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace std::chrono_literals;

using ServiceTest = ServedStandin;

// "2025-05-01T12:34:56.789Z": digits where the pattern has 9, the rest literally.
bool is_iso_utc_ms(const std::string& text) {
    // A 9 stands for any digit, so this checks the shape and not the ranges: month 99 would pass.
    const std::string pattern = "9999-99-99T99:99:99.999Z";
    // Equal lengths are settled first, which keeps text[i] in bounds in the loop below.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ok =
            pattern[i] == '9' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
        if (!ok) return false;
    }
    return true;
}

// The wrong tokens are near misses on purpose: one has the right length and differs in its last
// byte, one is a byte short, one a byte long. A comparison that stopped at the shorter length
// would let the last two in. The row ending in X relies on kToken not ending in X itself.
TEST_F(ServiceTest, RefusesMissingOrWrongTokenWith401) {
    const std::string token = kToken;
    struct Case {
        const char* name;
        std::optional<std::string> presented;
        int status;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 401},
        {"empty", "", 401},
        {"wrong", "not-the-token", 401},
        {"last byte differs", token.substr(0, token.size() - 1) + "X", 401},
        {"prefix", token.substr(0, token.size() - 1), 401},
        {"longer", token + "0", 401},
        {"right", token, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional keeps two cases apart: no header at all, and a header that is present with
        // an empty value.
        const httplib::Headers headers =
            c.presented ? httplib::Headers{{"x-ea-token", *c.presented}} : httplib::Headers{};
        for (const std::string endpoint : {"/poll", "/heartbeat", "/close-report"}) {
            auto res = client().Post(service(endpoint).c_str(), headers, "{}", "application/json");
            // The result is false when no HTTP answer came back, so this has to stop the test
            // before res is dereferenced.
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status) << endpoint;
            const Json body = body_of(res);
            if (c.status == 401) {
                EXPECT_TRUE(body.contains("error") && body["error"].is_string()) << res->body;
            }
        }
        // /watch is read with GET, so it is asked apart from the POST endpoints but must give the
        // same status for each token.
        auto watch = client().Get(service("/watch").c_str(), headers);
        ASSERT_TRUE(watch);
        EXPECT_EQ(watch->status, c.status);
    }
}

TEST_F(ServiceTest, TokenHeaderNameIsCaseInsensitive) {
    auto res =
        client().Post(service("/poll").c_str(), {{"X-EA-Token", kToken}}, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(ServiceTest, UsualAnswers) {
    for (const std::string endpoint :
         {"/report", "/heartbeat", "/bars", "/fill", "/close-report"}) {
        auto res = post(endpoint, R"({"a": 1})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << endpoint;
        EXPECT_EQ(body_of(res), Json({{"ok", true}})) << endpoint;
    }
    auto watch = client().Get(service("/watch").c_str(), with_token());
    ASSERT_TRUE(watch);
    EXPECT_EQ(body_of(watch), Json({{"symbols", Json::array()}, {"underlyings", Json::array()}}));
}

// With a good token, an unknown path gives 404 and a known path with the wrong method gives 405,
// tried in both directions: GET on a POST endpoint and POST on a GET one.
TEST_F(ServiceTest, UnknownPathsAndWrongMethods) {
    auto unknown = post("/orders");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    auto get_poll = client().Get(service("/poll").c_str(), with_token());
    ASSERT_TRUE(get_poll);
    EXPECT_EQ(get_poll->status, 405);
    auto post_watch = post("/watch");
    ASSERT_TRUE(post_watch);
    EXPECT_EQ(post_watch->status, 405);
    // The token is checked first: a stranger learns nothing about the paths.
    auto stranger = client().Post(service("/orders").c_str(), "{}", "application/json");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 401);
}

// Commands posted to the control side and commands enqueued directly land in one queue. The first
// poll takes 1, 2 and 3 together, the second finds nothing, and the third gets just 4, so a poll
// empties the queue and later commands start a new batch.
TEST_F(ServiceTest, QueuedCommandsAreHandedOutOnceInOrder) {
    ASSERT_EQ(control_post("/control/commands",
                           R"([{"_id": "1", "command": "OPEN"}, {"_id": "2", "command": "CLOSE"}])")
                  ->status,
              200);
    standin_.enqueue(Json{{"_id", "3"}, {"command", "FLATTEN_ALL"}});

    const Json first = body_of(post("/poll"));
    ASSERT_TRUE(first["commands"].is_array());
    ASSERT_EQ(first["commands"].size(), 3u);
    EXPECT_EQ(first["commands"][0]["_id"], "1");
    EXPECT_EQ(first["commands"][1]["_id"], "2");
    EXPECT_EQ(first["commands"][2]["_id"], "3");

    // An empty queue still answers with an empty array under the key, not with null or a missing
    // key.
    EXPECT_EQ(body_of(post("/poll")), Json({{"commands", Json::array()}}));

    standin_.enqueue(Json{{"_id", "4"}, {"command", "CHAIN"}});
    const Json third = body_of(post("/poll"));
    ASSERT_EQ(third["commands"].size(), 1u);
    EXPECT_EQ(third["commands"][0]["_id"], "4");
}

// The token has to be checked before the queue is drained. If a refused poll drained it, the
// command would be lost, as each one is handed out once.
TEST_F(ServiceTest, RefusedPollLeavesTheQueueAlone) {
    standin_.enqueue(Json{{"_id", "k"}, {"command", "OPEN"}});
    auto refused =
        client().Post(service("/poll").c_str(), with_token("bad"), "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(standin_.queued().size(), 1u);
    EXPECT_EQ(body_of(post("/poll"))["commands"][0]["_id"], "k");
}

// One row gives a fault and the answer it must cause. An empty content_type_prefix means that the
// header is not checked, as for the 204 that has no body.
struct FaultCase {
    std::string name;
    std::string spec;  // the fault, endpoint /poll, count 1
    int status;
    std::string body;
    std::string content_type_prefix;
};

class FaultAnswerTest : public ServedStandin, public ::testing::WithParamInterface<FaultCase> {};

// The command is queued before the fault is set, so the first poll could have taken it. With count
// 1 the fault covers that poll alone, and the second must still deliver the command.
TEST_P(FaultAnswerTest, AnswersAsToldThenAsUsual) {
    const FaultCase& c = GetParam();
    standin_.enqueue(Json{{"_id", "kept"}, {"command", "OPEN"}});
    auto set = control_post("/control/faults", c.spec);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->status, 200) << set->body;

    auto faulted = post("/poll");
    ASSERT_TRUE(faulted);
    EXPECT_EQ(faulted->status, c.status);
    EXPECT_EQ(faulted->body, c.body);
    if (!c.content_type_prefix.empty()) {
        // rfind with start position 0 can match only at the beginning, so this is a starts-with
        // test. It leaves room for a suffix such as a charset.
        EXPECT_EQ(faulted->get_header_value("Content-Type").rfind(c.content_type_prefix, 0), 0u)
            << faulted->get_header_value("Content-Type");
    }

    // The fault took nothing from the queue; the next poll is the usual one.
    const Json usual = body_of(post("/poll"));
    ASSERT_EQ(usual["commands"].size(), 1u);
    EXPECT_EQ(usual["commands"][0]["_id"], "kept");
}

// StatusWithJson names the endpoint by its full path, while the other rows use the short form;
// both must hit the same poll. Its expected body has no spaces because the JSON is written out
// compactly. NotJson gives no body and so gets the default text, which NotJsonChosen replaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultAnswerTest,
    ::testing::Values(
        FaultCase{"StatusWithHtmlPage",
                  R"({"endpoint": "/poll", "kind": "status", "status": 503, "count": 1,
                      "body": "<html><body>Service Unavailable</body></html>"})",
                  503, "<html><body>Service Unavailable</body></html>", "text/html"},
        FaultCase{"StatusWithJson",
                  R"({"endpoint": "/ib/bridge/poll", "kind": "status", "status": 200, "count": 1,
                      "json": {"commands": null}})",
                  200, R"({"commands":null})", "application/json"},
        FaultCase{"Forbidden",
                  R"({"endpoint": "/poll", "kind": "status", "status": 403, "count": 1,
                      "body": "forbidden", "contentType": "text/plain"})",
                  403, "forbidden", "text/plain"},
        FaultCase{"Empty204", R"({"endpoint": "/poll", "kind": "empty", "count": 1})", 204, "", ""},
        FaultCase{"NullBody", R"({"endpoint": "/poll", "kind": "null", "count": 1})", 200, "null",
                  "application/json"},
        FaultCase{"NotJson", R"({"endpoint": "/poll", "kind": "text", "count": 1})", 200,
                  "this is not JSON", "text/plain"},
        FaultCase{"NotJsonChosen",
                  R"({"endpoint": "/poll", "kind": "text", "count": 1, "body": "<html>oops"})", 200,
                  "<html>oops", "text/plain"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Two faults on one endpoint are used up in the order given. Counts 2 and 1 over four calls give
// 502, 502, the null body, then the usual answer.
TEST_F(ServiceTest, FaultCountsRunOutInTurn) {
    ASSERT_EQ(control_post("/control/faults", R"([
        {"endpoint": "/heartbeat", "kind": "status", "status": 502, "count": 2},
        {"endpoint": "/heartbeat", "kind": "null", "count": 1}])")
                  ->status,
              200);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        auto res = post("/heartbeat");
        ASSERT_TRUE(res);
        seen.push_back(std::to_string(res->status) + " " + res->body);
    }
    // The status faults have no body, so nothing follows the space after 502.
    EXPECT_EQ(seen, (std::vector<std::string>{"502 ", "502 ", "200 null", R"(200 {"ok":true})"}));
    // A fault whose count has run out is removed from the list, not kept with a count of zero.
    EXPECT_EQ(standin_.faults(), Json::array());
}

// Without a count the fault outlasts repeated calls and ends only when it is cleared. The delete
// reports how many faults it removed, here 1.
TEST_F(ServiceTest, FaultWithoutCountLastsUntilCleared) {
    ASSERT_EQ(control_post("/control/faults", R"({"endpoint": "/fill", "kind": "empty"})")->status,
              200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post("/fill")->status, 204);
    EXPECT_EQ(post("/report")->status, 200) << "other endpoints are not touched";
    auto cleared = control_delete("/control/faults?endpoint=/fill");
    EXPECT_EQ(body_of(cleared)["cleared"], 1);
    EXPECT_EQ(post("/fill")->status, 200);
}

// The wildcard is listed first and still loses on /bars, so the closer match decides and not the
// order. The wildcard also covers /watch, which is a GET.
TEST_F(ServiceTest, AnyEndpointFaultYieldsToTheEndpointsOwn) {
    ASSERT_EQ(control_post("/control/faults", R"([
        {"endpoint": "*", "kind": "status", "status": 500},
        {"endpoint": "/bars", "kind": "null"}])")
                  ->status,
              200);
    EXPECT_EQ(post("/bars")->body, "null");
    EXPECT_EQ(post("/poll")->status, 500);
    EXPECT_EQ(client().Get(service("/watch").c_str(), with_token())->status, 500);
}

TEST_F(ServiceTest, DelayedAnswerIsLateAndCarriesCommandsQueuedMeanwhile) {
    ASSERT_EQ(control_post("/control/faults",
                           R"({"endpoint": "/poll", "kind": "delay", "delayMs": 300, "count": 1})")
                  ->status,
              200);
    // The clock starts before the request is sent, so the measured time includes the whole delay.
    const auto started = std::chrono::steady_clock::now();
    // The async policy forces a thread. A deferred call would not start until get(), and the
    // record read below would wait in vain for the poll.
    auto pending = std::async(std::launch::async, [this] { return post("/poll"); });

    // Once the poll is on record it is waiting out its delay; what is queued now goes with it.
    const auto slice = standin_.record().read(0, std::string("/poll"), 5s);
    ASSERT_EQ(slice.entries.size(), 1u);
    EXPECT_EQ(slice.entries[0]["fault"], "delay");
    // This command arrives after the poll did, so it can be in the answer only if the queue is
    // drained once the delay is over.
    standin_.enqueue(Json{{"_id", "late"}, {"command", "OPEN"}});

    auto res = pending.get();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The delay is 300 ms and the bound 250 ms, which leaves 50 ms for timer differences.
    EXPECT_GE(took, 250ms);
    EXPECT_EQ(body_of(res)["commands"][0]["_id"], "late");
}

// Here delayMs goes with the status kind, so a fault can both hold back its answer and change it.
TEST_F(ServiceTest, DelayAlsoShapesOtherKinds) {
    ASSERT_EQ(control_post("/control/faults", R"({"endpoint": "/heartbeat", "kind": "status",
                                                  "status": 504, "delayMs": 300, "count": 1})")
                  ->status,
              200);
    const auto started = std::chrono::steady_clock::now();
    auto res = post("/heartbeat");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 504);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
}

TEST_F(ServiceTest, ClientTimeoutOnLongDelayAndStopWakesTheAnswer) {
    ASSERT_EQ(control_post("/control/faults",
                           R"({"endpoint": "/heartbeat", "kind": "delay", "delayMs": 600000})")
                  ->status,
              200);
    // A client of its own keeps the short timeout away from the one the fixture shares among
    // calls.
    httplib::Client impatient(kHost, port_);
    // The arguments are seconds and microseconds, so the limit is 0.3 s against a delay of 600000
    // ms.
    impatient.set_read_timeout(0, 300'000);
    auto res =
        impatient.Post(service("/heartbeat").c_str(), with_token(), "{}", "application/json");
    EXPECT_FALSE(res) << "the client gives up before a ten-minute delay ends";

    auto waiting = std::async(std::launch::async, [this] { return post("/heartbeat"); });
    // Reading from index 1 skips the line of the request that timed out, which has index 0. It
    // blocks until the second request is on record, so the stop below meets an answer that is
    // being delayed.
    ASSERT_EQ(standin_.record().read(1, std::nullopt, 5s).entries.size(), 1u);
    // A stop must not wait for the delay to run out (the test would time out if it did).
    server_.stop();
    // What the client received depends on how the stop cut the exchange, so the test waits for the
    // call to end and doesn't look at its result.
    waiting.wait();
}

class RecordTest : public ServedStandin {
  protected:
    // Returns the one line recorded for the path. The size check is an EXPECT because an ASSERT
    // can't be used in a function that returns a value; an empty slice then gives a null Json, so
    // front() is never called on an empty list.
    Json only_entry(const std::string& path) {
        const auto slice = standin_.record().read(0, path);
        EXPECT_EQ(slice.entries.size(), 1u) << path;
        return slice.entries.empty() ? Json() : slice.entries.front();
    }
};

// Header names are recorded in lower case: User-Agent is sent and user-agent is looked up. The
// secret header keeps its name and only its value is masked.
TEST_F(RecordTest, LineHoldsTimeMethodPathHeadersAndParsedBody) {
    auto res = client().Post(service("/fill").c_str(),
                             {{"x-ea-token", kToken}, {"User-Agent", "orvane-bridge/1.3.8"}},
                             R"({"orderId": 7, "avgFillPrice": 5012.25})", "application/json");
    ASSERT_TRUE(res);
    const Json line = only_entry("/fill");
    EXPECT_EQ(line["index"], 0);
    EXPECT_TRUE(is_iso_utc_ms(line["time"].get<std::string>())) << line["time"];
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["path"], "/ib/bridge/fill");
    EXPECT_EQ(line["headers"]["x-ea-token"], "***");
    EXPECT_EQ(line["headers"]["user-agent"], "orvane-bridge/1.3.8");
    EXPECT_EQ(line["headers"]["content-type"], "application/json");
    // The HTTP library puts the peer address among the request headers under this name. The client
    // didn't send it, so it must not show up in either spelling.
    EXPECT_FALSE(line["headers"].contains("REMOTE_ADDR"));
    EXPECT_FALSE(line["headers"].contains("remote_addr"));
    EXPECT_EQ(line["body"], Json({{"orderId", 7}, {"avgFillPrice", 5012.25}}));
    EXPECT_EQ(line["bodyType"], "json");
    EXPECT_EQ(line["status"], 200);
    EXPECT_EQ(line["fault"], nullptr);
}

// NaN and -Infinity are not legal JSON, so they are recorded as strings and the type says so.
// Other text is kept as it came, and no body gives an empty string with type none. Each case has
// its own endpoint because only_entry expects exactly one line for a path.
TEST_F(RecordTest, BodiesThatAreNotPlainJson) {
    struct Case {
        const char* endpoint;
        std::string body;
        Json recorded;
        const char* type;
    };
    const Case cases[] = {
        {"/heartbeat", R"({"netLiquidation": NaN, "x": -Infinity})",
         Json{{"netLiquidation", "NaN"}, {"x", "-Infinity"}}, "json-nonfinite"},
        {"/report", "not json at all", "not json at all", "text"},
        {"/bars", "", "", "none"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(post(c.endpoint, c.body));
        const Json line = only_entry(c.endpoint);
        EXPECT_EQ(line["body"], c.recorded) << c.endpoint;
        EXPECT_EQ(line["bodyType"], c.type) << c.endpoint;
    }
}

TEST_F(RecordTest, TokenNeverReachesTheRecordOrItsFile) {
    const std::string file = ::testing::TempDir() + "standin_record_token.jsonl";
    // The record appends, so lines left by an earlier run would upset the count of four below.
    std::remove(file.c_str());
    // Set before the first request, so that file and memory start from the same line and can be
    // compared whole.
    standin_.record().append_to_file(file);

    // The bridge's own token, a wrong token, and the token leaking into a body and a query.
    post("/heartbeat", std::string(R"({"note": "token is )") + kToken + "\"}");
    client().Post(service("/poll").c_str(), with_token("some-old-token-5555"), "{}",
                  "application/json");
    client().Post((service("/report") + "?t=" + kToken).c_str(), with_token(), "{}",
                  "application/json");
    // This call carries no x-ea-token, only another secret header, whose value must be masked as
    // well.
    client().Get(service("/watch").c_str(), {{"Authorization", "Bearer abc"}});

    std::ifstream in(file);
    std::string line;
    std::vector<Json> lines;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        EXPECT_EQ(line.find("some-old-token-5555"), std::string::npos) << line;
        // Each line has to parse by itself, which is what makes the file readable line by line.
        lines.push_back(Json::parse(line));
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines, standin_.record().read(0, std::nullopt).entries) << "file and memory agree";
    EXPECT_EQ(lines[0]["body"]["note"], "token is ***");
    EXPECT_EQ(lines[1]["headers"]["x-ea-token"], "***");
    // A refused call is recorded too, with the status it got.
    EXPECT_EQ(lines[1]["status"], 401);
    EXPECT_EQ(lines[2]["query"]["t"], "***");
    EXPECT_EQ(lines[3]["headers"]["authorization"], "***");
}

// The recorded status is the one actually sent, 204, not the 200 the endpoint usually gives, and
// the fault is recorded by its kind.
TEST_F(RecordTest, FaultAndStatusAreRecorded) {
    standin_.add_fault(parse_fault(Json{{"endpoint", "/close-report"}, {"kind", "empty"}}));
    post("/close-report");
    const Json line = only_entry("/close-report");
    EXPECT_EQ(line["status"], 204);
    EXPECT_EQ(line["fault"], "empty");
}

// Control calls must not use up indexes, or a test that reads the record through the control side
// would shift the lines it is looking for.
TEST_F(RecordTest, ControlCallsAreNotRecorded) {
    control_get("/control/health");
    control_post("/control/commands", R"({"_id": "x", "command": "OPEN"})");
    control_get("/control/record");
    EXPECT_EQ(standin_.record().next_index(), 0u);
}

}  // namespace
}  // namespace orvane::standin::testing
