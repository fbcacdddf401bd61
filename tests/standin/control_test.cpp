// The control calls under /control/, over real HTTP.
#include <future>

#include "tests/standin/server_fixture.h"

namespace orvane::standin::testing {
namespace {

using namespace std::chrono_literals;

using ControlTest = ServedStandin;

TEST_F(ControlTest, HealthNeedsNoToken) {
    auto res = control_get("/control/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const Json health = body_of(res);
    EXPECT_EQ(health["ok"], true);
    EXPECT_EQ(health["queued"], 0);
    EXPECT_EQ(health["recorded"], 0);
}

// "added" counts the items of one call and "queued" all that are held, so the three calls add 1, 3
// and 1 and the last one reports 5.
TEST_F(ControlTest, EnqueueTakesOneCommandAnArrayOrAWrapper) {
    EXPECT_EQ(
        body_of(control_post("/control/commands", R"({"_id": "a", "command": "OPEN"})"))["added"],
        1);
    // Elements of an array are not checked for being objects: 5 and null count as commands and are
    // queued as they stand, in their place.
    EXPECT_EQ(body_of(control_post("/control/commands", R"([{"_id": "b"}, 5, null])"))["added"], 3);
    const Json wrapped =
        body_of(control_post("/control/commands", R"({"commands": [{"_id": "c"}]})"));
    EXPECT_EQ(wrapped["added"], 1);
    EXPECT_EQ(wrapped["queued"], 5);

    const Json listed = body_of(control_get("/control/commands"));
    EXPECT_EQ(
        listed["commands"],
        Json::parse(R"([{"_id": "a", "command": "OPEN"}, {"_id": "b"}, 5, null, {"_id": "c"}])"));
    // Listing hands nothing out.
    EXPECT_EQ(standin_.queued().size(), 5u);

    // The earlier listing took nothing, so the delete still finds all five.
    EXPECT_EQ(body_of(control_delete("/control/commands"))["cleared"], 5);
    EXPECT_TRUE(standin_.queued().empty());
}

TEST_F(ControlTest, BadRequestsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        // Each request is wrapped in a lambda so that it is sent in the loop below, next to its
        // own checks, and not while the table is built.
        std::function<httplib::Result()> call;
        int status;
    };
    const Case cases[] = {
        {"commands not JSON", [&] { return control_post("/control/commands", "{oops"); }, 400},
        {"commands scalar", [&] { return control_post("/control/commands", "42"); }, 400},
        {"wrapper not array",
         [&] { return control_post("/control/commands", R"({"commands": 3})"); }, 400},
        {"watch not JSON", [&] { return control_post("/control/watch", "symbols: ES"); }, 400},
        {"fault unknown kind",
         [&] {
             return control_post("/control/faults", R"({"endpoint": "/poll", "kind": "boom"})");
         },
         400},
        {"fault unknown endpoint",
         [&] { return control_post("/control/faults", R"({"endpoint": "/pol", "kind": "null"})"); },
         400},
        {"clear unknown endpoint", [&] { return control_delete("/control/faults?endpoint=/x"); },
         400},
        {"record since not a number", [&] { return control_get("/control/record?since=abc"); },
         400},
        {"wrong method", [&] { return control_delete("/control/health"); }, 405},
        {"unknown call", [&] { return control_get("/control/nothing"); }, 404},
    };
    for (const auto& c : cases) {
        auto res = c.call();
        // A missing response ends the test here, before the result is dereferenced; the case name
        // tells which request it was.
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        const Json body = body_of(res);
        EXPECT_TRUE(body.contains("error") && !body["error"].get<std::string>().empty()) << c.name;
    }
    EXPECT_TRUE(standin_.queued().empty());
    EXPECT_EQ(standin_.faults(), Json::array());
}

TEST_F(ControlTest, FaultListIsTakenWholeOrNotAtAll) {
    // The first entry is valid and the second lacks its status number. Were entries added one by
    // one, the first would already be in the table when the second is refused.
    auto res = control_post("/control/faults", R"([{"endpoint": "/poll", "kind": "null"},
                                                   {"endpoint": "/poll", "kind": "status"}])");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_NE(body_of(res)["error"].get<std::string>().find("status"), std::string::npos);
    EXPECT_EQ(standin_.faults(), Json::array());
}

TEST_F(ControlTest, FaultsAreListedAndCleared) {
    control_post("/control/faults", R"([{"endpoint": "/poll", "kind": "null", "count": 2},
                                        {"endpoint": "/bars", "kind": "delay", "delayMs": 50}])");
    const Json listed = body_of(control_get("/control/faults"))["faults"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], Json::parse(R"({"endpoint": "/poll", "kind": "null", "count": 2})"));
    // A fault sent without a count has no limit and is listed with an explicit null.
    EXPECT_EQ(
        listed[1],
        Json::parse(R"({"endpoint": "/bars", "kind": "delay", "delayMs": 50, "count": null})"));
    // One poll uses up one of the two counts of the /poll fault, 2 to 1. The /bars fault is not
    // touched.
    post("/poll");
    EXPECT_EQ(body_of(control_get("/control/faults"))["faults"][0]["count"], 1);
    // Faults are counted here, not the answers they still had to give: one with a single use left
    // and one without limit make 2.
    EXPECT_EQ(body_of(control_delete("/control/faults"))["cleared"], 2);
    EXPECT_EQ(body_of(control_get("/control/faults"))["faults"], Json::array());
}

TEST_F(ControlTest, WatchAnswerIsSetAndReset) {
    const std::string watch =
        R"({"symbols": ["MESM5"], "underlyings": [{"symbol": "AAPL", "minDays": 20}]})";
    EXPECT_EQ(body_of(control_post("/control/watch", watch))["ok"], true);
    EXPECT_EQ(body_of(control_get("/control/watch"))["watch"], Json::parse(watch));
    // What was set through the control call must be what the service endpoint hands to a client
    // that sends the token.
    auto served = client().Get(service("/watch").c_str(), with_token());
    EXPECT_EQ(body_of(served), Json::parse(watch));

    // Odd answers are allowed: the bridge must keep its list on them.
    auto put = client().Put("/control/watch", "[]", "application/json");
    // PUT works like POST here, and an array is taken although a normal watch answer is an object.
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200);
    EXPECT_EQ(client().Get(service("/watch").c_str(), with_token())->body, "[]");

    control_delete("/control/watch");
    // Deleting brings back the default answer; it does not leave an empty one.
    EXPECT_EQ(body_of(client().Get(service("/watch").c_str(), with_token())), default_watch());
}

TEST_F(ControlTest, RecordIsReadSinceAnIndexAndByPath) {
    post("/poll");
    post("/heartbeat", R"({"n": 1})");
    post("/poll");
    post("/heartbeat", R"({"n": 2})");

    const Json all = body_of(control_get("/control/record"));
    // "next" is the index the next recorded request will get, so a reader can pass it as "since"
    // to go on where it stopped.
    EXPECT_EQ(all["next"], 4);
    EXPECT_EQ(all["held"], 4);
    ASSERT_EQ(all["entries"].size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(all["entries"][i]["index"], i);

    // "since" is inclusive: 2 gives the entries 2 and 3. The control read just before has added no
    // entry of its own.
    const Json later = body_of(control_get("/control/record?since=2"));
    ASSERT_EQ(later["entries"].size(), 2u);
    EXPECT_EQ(later["entries"][0]["index"], 2);

    // The short path, the full service path and the percent-encoded slash must all pick the same
    // two heartbeats, at indices 1 and 3.
    for (const char* filter : {"/heartbeat", "/ib/bridge/heartbeat", "%2Fheartbeat"}) {
        const Json beats =
            body_of(control_get(std::string("/control/record?path=") + filter))["entries"];
        ASSERT_EQ(beats.size(), 2u) << filter;
        EXPECT_EQ(beats[1]["body"]["n"], 2) << filter;
    }
    // Both filters apply together: the polls have indices 0 and 2, and since=1 leaves only the
    // second.
    EXPECT_EQ(body_of(control_get("/control/record?since=1&path=/poll"))["entries"].size(), 1u);
}

TEST_F(ControlTest, ClearingTheRecordKeepsIndicesRunning) {
    post("/poll");
    post("/poll");
    EXPECT_EQ(body_of(control_delete("/control/record"))["cleared"], 2);
    post("/fill");
    const Json after = body_of(control_get("/control/record"));
    ASSERT_EQ(after["entries"].size(), 1u);
    // The two cleared entries had the indices 0 and 1, and numbering goes on at 2. A reader that
    // kept an older "next" therefore neither misses nor rereads entries after a clear; only "held"
    // drops.
    EXPECT_EQ(after["entries"][0]["index"], 2);
    EXPECT_EQ(after["next"], 3);
    EXPECT_EQ(after["held"], 1);
}

TEST_F(ControlTest, RecordReaderWaitsForTheNextLine) {
    // launch::async gives the blocking read its own thread; a deferred call would start only at
    // get(), after both posts. Whether the read arrives before or after the posts does not matter,
    // as since=0 also covers entries already recorded.
    auto reader = std::async(std::launch::async, [this] {
        return body_of(control_get("/control/record?since=0&path=/report&waitMs=5000"));
    });
    post("/poll");  // not what the reader waits for
    post("/report", R"({"commandId": "9"})");
    const Json got = reader.get();
    ASSERT_EQ(got["entries"].size(), 1u);
    EXPECT_EQ(got["entries"][0]["body"]["commandId"], "9");

    // With nothing coming the wait ends empty.
    const Json none = body_of(control_get("/control/record?since=10&waitMs=50"));
    // Only the indices 0 and 1 exist, so since=10 matches nothing and the call answers with an
    // empty list after 50 ms.
    EXPECT_EQ(none["entries"], Json::array());
}

TEST_F(ControlTest, ResetForgetsEverything) {
    // State is set up directly on the object, one item of each sort, so that each count in the
    // reset's answer must be 1. The /poll fault is still unused then, because the request recorded
    // below goes to /report.
    standin_.enqueue(Json{{"_id", "q"}});
    standin_.set_watch(Json{{"symbols", {"ESM5"}}});
    standin_.add_fault(parse_fault(Json{{"endpoint", "/poll"}, {"kind", "null"}}));
    post("/report");
    const Json reset = body_of(control_post("/control/reset", "{}"));
    EXPECT_EQ(reset["clearedCommands"], 1);
    EXPECT_EQ(reset["clearedFaults"], 1);
    EXPECT_EQ(reset["clearedRecord"], 1);
    EXPECT_EQ(standin_.watch(), default_watch());
    // One poll checks two things: a fault left over would answer null, and a queue left over would
    // hand out "q".
    EXPECT_EQ(body_of(post("/poll")), Json({{"commands", Json::array()}}));
}

}  // namespace
}  // namespace orvane::standin::testing
