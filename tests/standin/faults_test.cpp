/*
 * Checks how fault specs are read and how the table hands faults out to requests. A spec goes
 * through parse_fault, which either throws a FaultError naming the wrong part or gives a Fault
 * with its answer filled in, and fault_to_json must lead back to the same JSON. The table tests
 * build their faults directly and then follow take, which uses up counts, and clear, which drops
 * faults by endpoint. In both halves a fault without a count never runs out, and "*" stands for
 * any endpoint.
 */
#include "standin/faults.h"

#include <gtest/gtest.h>

#include "tests/case_names.h"

namespace orvane::standin {
namespace {

ORVANE_PRINT_CASES_BY_NAME

struct BadFault {
    std::string name;
    std::string spec;
    std::string error_part;  // the error text must name what is wrong
};

class BadFaultTest : public ::testing::TestWithParam<BadFault> {};

TEST_P(BadFaultTest, IsRefusedWithAClearReason) {
    const BadFault& c = GetParam();
    try {
        parse_fault(Json::parse(c.spec));
        // Reached only when the spec was accepted. An exception of another type is not caught
        // below and fails the test too.
        FAIL() << "accepted " << c.spec;
    } catch (const FaultError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
    }
}

// Some cases sit right at a limit: a count of 0 is refused as well as 1.5, so it must be a whole
// number from 1 up. In BodyAndJson even an empty body counts as given, and an unknown key such as
// "times" is an error instead of being ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFaultTest,
    ::testing::Values(
        BadFault{"NotObject", "[]", "JSON object"},
        BadFault{"NoEndpoint", R"({"kind": "null"})", "endpoint"},
        BadFault{"NoKind", R"({"endpoint": "/poll"})", "kind"},
        BadFault{"UnknownEndpoint", R"({"endpoint": "/orders", "kind": "null"})", "/orders"},
        BadFault{"UnknownKind", R"({"endpoint": "/poll", "kind": "crash"})", "crash"},
        BadFault{"UnknownKey", R"({"endpoint": "/poll", "kind": "null", "times": 2})", "times"},
        BadFault{"StatusMissing", R"({"endpoint": "/poll", "kind": "status"})", "status"},
        BadFault{"StatusOutOfRange", R"({"endpoint": "/poll", "kind": "status", "status": 99})",
                 "200..599"},
        BadFault{"StatusNotNumber", R"({"endpoint": "/poll", "kind": "status", "status": "503"})",
                 "whole number"},
        BadFault{"DelayMissing", R"({"endpoint": "/poll", "kind": "delay"})", "delayMs"},
        BadFault{"DelayNegative", R"({"endpoint": "/poll", "kind": "delay", "delayMs": -1})",
                 "delayMs"},
        BadFault{"CountZero", R"({"endpoint": "/poll", "kind": "null", "count": 0})", "count"},
        BadFault{"CountFraction", R"({"endpoint": "/poll", "kind": "null", "count": 1.5})",
                 "count"},
        BadFault{"BodyOnEmpty", R"({"endpoint": "/poll", "kind": "empty", "body": "x"})", "body"},
        BadFault{"BodyAndJson",
                 R"({"endpoint": "/poll", "kind": "status", "status": 500, "body": "", "json": 1})",
                 "not both"}),
    [](const ::testing::TestParamInfo<BadFault>& info) { return info.param.name; });

TEST(ParseFaultTest, KindsGetTheirAnswers) {
    const Fault empty = parse_fault(Json::parse(R"({"endpoint": "/fill", "kind": "empty"})"));
    EXPECT_EQ(empty.status, 204);
    EXPECT_EQ(empty.body, "");
    // No count in the spec leaves remaining empty, which means no limit.
    EXPECT_FALSE(empty.remaining);

    const Fault null = parse_fault(Json::parse(R"({"endpoint": "/fill", "kind": "null"})"));
    EXPECT_EQ(null.status, 200);
    EXPECT_EQ(null.body, "null");

    const Fault json = parse_fault(Json::parse(
        R"({"endpoint": "/ib/bridge/poll", "kind": "status", "status": 200,
            "json": {"commands": 5}})"));
    // The full service path is cut to the short form, so both spellings name the same endpoint.
    // The json value is written without blanks and brings its own content type.
    EXPECT_EQ(json.endpoint, "/poll");
    EXPECT_EQ(json.body, R"({"commands":5})");
    EXPECT_EQ(json.content_type, "application/json");

    const Fault delay = parse_fault(
        Json::parse(R"({"endpoint": "*", "kind": "delay", "delayMs": 16000, "count": 3})"));
    EXPECT_EQ(delay.delay, std::chrono::milliseconds(16000));
    EXPECT_EQ(delay.remaining, 3);
}

TEST(ParseFaultTest, JsonFormReadsBack) {
    for (const char* spec : {
             R"({"endpoint": "/poll", "kind": "status", "status": 503, "body": "<html/>",
                 "contentType": "text/html", "count": 2})",
             R"({"endpoint": "*", "kind": "delay", "delayMs": 300, "count": null})",
             R"({"endpoint": "/watch", "kind": "text", "status": 200, "body": "x",
                 "contentType": "text/plain", "delayMs": 10, "count": 1})",
         }) {
        Json expected = Json::parse(spec);
        Json input = expected;
        // The listing writes an unlimited count as null, while a spec leaves the key out. Taking
        // it out of the input but not out of the expected value checks that the null is put back.
        if (input["count"].is_null()) input.erase("count");
        EXPECT_EQ(fault_to_json(parse_fault(input)), expected);
    }
}

// Builds a fault past the parser, so the table tests can use bare ones, such as a status fault
// with no status set.
Fault fault(const std::string& endpoint, FaultKind kind, std::optional<int> count) {
    Fault f;
    f.endpoint = endpoint;
    f.kind = kind;
    f.remaining = count;
    return f;
}

// The "*" fault is added first and still comes second, since a fault for the endpoint itself goes
// before it whatever the order. Both have a count of 1, so the third take finds nothing and the
// table is empty.
TEST(FaultTableTest, EndpointsOwnFirstThenAnyThenNothing) {
    FaultTable table;
    table.add(fault("*", FaultKind::null, 1));
    table.add(fault("/poll", FaultKind::empty, 1));
    EXPECT_EQ(table.take("/poll")->kind, FaultKind::empty);
    EXPECT_EQ(table.take("/poll")->kind, FaultKind::null);
    EXPECT_FALSE(table.take("/poll"));
    EXPECT_EQ(table.size(), 0u);
}

// Within one endpoint the oldest fault answers until its count is used up: twice status, then text
// on every further take. The later fault is not mixed in before that.
TEST(FaultTableTest, CountsRunOutInTheOrderAdded) {
    FaultTable table;
    table.add(fault("/bars", FaultKind::status, 2));
    table.add(fault("/bars", FaultKind::text, std::nullopt));
    EXPECT_EQ(table.take("/bars")->kind, FaultKind::status);
    EXPECT_EQ(table.take("/bars")->kind, FaultKind::status);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table.take("/bars")->kind, FaultKind::text);
    EXPECT_FALSE(table.take("/fill"));
}

TEST(FaultTableTest, ClearByEndpointOrAll) {
    FaultTable table;
    table.add(fault("/bars", FaultKind::null, std::nullopt));
    table.add(fault("/fill", FaultKind::null, std::nullopt));
    table.add(fault("*", FaultKind::null, std::nullopt));
    EXPECT_EQ(table.clear("/bars"), 1u);
    EXPECT_EQ(table.clear("/bars"), 0u);
    // Clearing "*" drops just the faults added under "*", not those of every endpoint, so the
    // /fill fault stays. Only clear() without an argument empties the table.
    EXPECT_EQ(table.clear("*"), 1u);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.clear(), 1u);
    EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace orvane::standin
