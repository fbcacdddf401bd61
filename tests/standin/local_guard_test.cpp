// The control APIs on this machine refuse what a web page in a browser could send them.

#include "standin/local_guard.h"

#include "tests/case_names.h"
#include "tests/standin/server_fixture.h"

namespace orvane::standin::testing {
namespace local_guard_test {

ORVANE_PRINT_CASES_BY_NAME

struct GuardCase {
    std::string name;
    // Filled by position in the table: method, Host, whether an Origin header came, Content-Type,
    // whether there is a body, and the port served.
    LocalRequest request;
    std::string refusal;  // empty: served
};

class LocalGuardRule : public ::testing::TestWithParam<GuardCase> {};

TEST_P(LocalGuardRule, RefusesWhatAPageCouldSend) {
    const auto why = local_request_refusal(GetParam().request);
    // No refusal is turned into "", so one comparison covers served and refused cases and also
    // checks the exact reason.
    EXPECT_EQ(why.value_or(""), GetParam().refusal);
}

// The message names the port served, so it fits only cases that use 8000.
const std::string kBadHost = "Host must be 127.0.0.1:8000 or localhost:8000";
const std::string kBadType = "Content-Type must be application/json";

INSTANTIATE_TEST_SUITE_P(
    Requests, LocalGuardRule,
    ::testing::Values(
        GuardCase{
            "JsonPost", {"POST", "127.0.0.1:8000", false, "application/json", true, 8000}, ""},
        GuardCase{"JsonWithCharset",
                  {"POST", "localhost:8000", false, "Application/JSON; charset=utf-8", true, 8000},
                  ""},
        GuardCase{"GetWithoutType", {"GET", "LOCALHOST:8000", false, "", false, 8000}, ""},
        GuardCase{"DeleteWithoutBody", {"DELETE", "127.0.0.1:8000", false, "", false, 8000}, ""},
        GuardCase{"WithOrigin",
                  {"POST", "127.0.0.1:8000", true, "application/json", true, 8000},
                  "requests from web pages are refused (Origin header)"},
        GuardCase{"GetWithOrigin",
                  {"GET", "127.0.0.1:8000", true, "", false, 8000},
                  "requests from web pages are refused (Origin header)"},
        GuardCase{"RebindingName",
                  {"POST", "evil.example:8000", false, "application/json", true, 8000},
                  kBadHost},
        GuardCase{"OtherPort", {"GET", "127.0.0.1:8001", false, "", false, 8000}, kBadHost},
        GuardCase{"NoPort", {"GET", "127.0.0.1", false, "", false, 8000}, kBadHost},
        GuardCase{"NoHost", {"GET", "", false, "", false, 8000}, kBadHost},
        GuardCase{"LocalhostPrefix",
                  {"GET", "localhost.evil.example:8000", false, "", false, 8000},
                  kBadHost},
        GuardCase{
            "TextPlain", {"POST", "127.0.0.1:8000", false, "text/plain", true, 8000}, kBadType},
        GuardCase{
            "FormPost",
            {"POST", "127.0.0.1:8000", false, "application/x-www-form-urlencoded", true, 8000},
            kBadType},
        GuardCase{
            "EmptyPostWithoutType", {"POST", "127.0.0.1:8000", false, "", false, 8000}, kBadType},
        GuardCase{"JsonLookalike",
                  {"PUT", "127.0.0.1:8000", false, "application/json-patch", true, 8000},
                  kBadType}),
    [](const auto& info) { return info.param.name; });

using LocalGuard = ServedStandin;

TEST_F(LocalGuard, ControlRefusesPagesForeignHostsAndOtherTypesOverHttp) {
    const std::string body = R"({"_id": "a", "command": "OPEN"})";
    // Each of the three requests breaks exactly one rule and is right in the others, so each
    // refusal can come only from the rule it is meant for.
    auto from_page = client().Post("/control/commands", {{"Origin", "https://evil.example"}}, body,
                                   "application/json");
    auto foreign_host =
        client().Post("/control/commands", {{"Host", "evil.example"}}, body, "application/json");
    auto text_plain = client().Post("/control/commands", body, "text/plain");
    for (const auto* res : {&from_page, &foreign_host, &text_plain}) {
        ASSERT_TRUE(*res);
        EXPECT_EQ((*res)->status, 403);
        EXPECT_TRUE(body_of(*res)["error"].is_string()) << (*res)->body;
    }
    // The guard must act before the command is queued, not just change the answer.
    EXPECT_TRUE(standin_.queued().empty());

    // The same body is now accepted, which shows that the refusals came from the headers and not
    // from the command.
    auto proper = control_post("/control/commands", body);
    ASSERT_TRUE(proper);
    EXPECT_EQ(proper->status, 200);
    EXPECT_EQ(standin_.queued().size(), 1u);
}

// The service's endpoints stand for the real service, which answers whatever a client sends.
TEST_F(LocalGuard, ServiceEndpointsAreNotGuarded) {
    // Both the Origin header and the text/plain type would be refused under /control/. Only 403 is
    // ruled out below, since the guard is the one thing under test here.
    auto res = client().Post(service("/poll").c_str(),
                             {{"x-ea-token", kToken}, {"Origin", "https://evil.example"}}, "{}",
                             "text/plain");
    ASSERT_TRUE(res);
    EXPECT_NE(res->status, 403);
}

}  // namespace local_guard_test
}  // namespace orvane::standin::testing
