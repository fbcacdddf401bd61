/*
 * Checks that JSON text is written character for character as Python's json.dumps writes it,
 * including NaN, the infinities and escapes for text outside ASCII. Two fixture tables supply
 * inputs in hex with the expected text, and named cases cover separators, key order and the
 * integer limits. The writer throws on text that is not UTF-8 and on binary values, so the last
 * part follows a gateway error with broken bytes through the decoder to show that its report can
 * still be written.
 */
#include "bridge/core/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tests/case_names.h"
#include "tws/codec/text_codec.h"

namespace {

ORVANE_PRINT_CASES_BY_NAME

using orvane::to_json_text;
using Json = nlohmann::ordered_json;

struct FixtureLine {
    std::string input;  // hex
    std::string expected;
};

// Returns the table's lines without blanks and # comments. A file that cannot be opened gives an
// empty list instead of an error, which is why the table tests check for a minimum size first.
std::vector<FixtureLine> read_fixture(const std::string& name) {
    std::ifstream in(std::string(ORVANE_BRIDGE_FIXTURES) + "/" + name);
    std::vector<FixtureLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Only the first space separates the columns, so the expected text may contain spaces
        // itself.
        const auto space = line.find(' ');
        lines.push_back({line.substr(0, space), line.substr(space + 1)});
    }
    return lines;
}

std::string unhex(const std::string& hex) {
    // An empty string has no hex digits to put in the first column, so the table writes it as a
    // dash.
    if (hex == "-") return {};
    std::string out;
    // Two digits make one byte: "c3a9" becomes the bytes C3 and A9.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Every double of the fixture table is written exactly as Python's json.dumps wrote it.
TEST(JsonTextDoubles, MatchPythonOnFixtureTable) {
    const auto lines = read_fixture("json_doubles.txt");
    ASSERT_GT(lines.size(), 8000u);
    int mismatches = 0;
    for (const auto& [hex, expected] : lines) {
        // The column holds the bits of the double, not its value, so no decimal conversion can
        // blur the input: 3ff0000000000000 is exactly 1.0.
        const double d = std::bit_cast<double>(std::stoull(hex, nullptr, 16));
        const std::string got = to_json_text(Json(d));
        // Only the first 20 differences are printed, but all are counted: with 25, the check after
        // the loop still reports 25.
        if (got != expected && ++mismatches <= 20) {
            ADD_FAILURE() << "bits " << hex << ": wrote " << got << ", Python wrote " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// And every written double reads back to the same bits (NaN aside).
TEST(JsonTextDoubles, RoundTrip) {
    for (const auto& [hex, expected] : read_fixture("json_doubles.txt")) {
        const double d = std::bit_cast<double>(std::stoull(hex, nullptr, 16));
        // Leaves out the infinities as well as NaN.
        if (!std::isfinite(d)) continue;
        const std::string text = to_json_text(Json(d));
        double back = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc{})
            << text;
        // Comparing bits tells -0.0 from 0.0, which == would call equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << hex;
    }
}

TEST(JsonTextStrings, MatchPythonOnFixtureTable) {
    const auto lines = read_fixture("json_strings.txt");
    ASSERT_GT(lines.size(), 600u);
    for (const auto& [hex, expected] : lines) {
        EXPECT_EQ(to_json_text(Json(unhex(hex))), expected) << "utf-8 " << hex;
    }
}

struct TextCase {
    const char* name;
    Json value;
    const char* expected;
};

class JsonTextForms : public testing::TestWithParam<TextCase> {};

TEST_P(JsonTextForms, WritesPythonForm) {
    EXPECT_EQ(to_json_text(GetParam().value), GetParam().expected);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A double with a whole value keeps its ".0", so 100.0 does not turn into an integer. The integer
// cases sit at the ends of the signed and unsigned 64-bit ranges, where a detour through double
// would lose digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextForms,
    testing::Values(
        TextCase{"Null", Json(nullptr), "null"}, TextCase{"True", Json(true), "true"},
        TextCase{"False", Json(false), "false"},
        TextCase{"SignedInteger", Json(std::int64_t{-42}), "-42"},
        TextCase{"Int64Min", Json(std::numeric_limits<std::int64_t>::min()),
                 "-9223372036854775808"},
        TextCase{"UnsignedMax", Json(std::numeric_limits<std::uint64_t>::max()),
                 "18446744073709551615"},
        TextCase{"IntegralDouble", Json(100.0), "100.0"}, TextCase{"NaN", Json(kNaN), "NaN"},
        TextCase{"Infinity", Json(kInf), "Infinity"},
        TextCase{"MinusInfinity", Json(-kInf), "-Infinity"},
        TextCase{"EmptyArray", Json::array(), "[]"}, TextCase{"EmptyObject", Json::object(), "{}"},
        TextCase{"ArraySeparators", Json::array({1, 2.5, "x", nullptr}), "[1, 2.5, \"x\", null]"},
        // Keys stay in the order they were added, not sorted.
        TextCase{"KeyOrderKept", Json{{"zeta", 1}, {"alpha", 2}, {"mid", {{"b", 1}, {"a", 2}}}},
                 "{\"zeta\": 1, \"alpha\": 2, \"mid\": {\"b\": 1, \"a\": 2}}"},
        TextCase{"NestedNaNInBody", Json{{"price", kNaN}, {"bid", -kInf}, {"qty", 1.0}},
                 "{\"price\": NaN, \"bid\": -Infinity, \"qty\": 1.0}"},
        TextCase{"KeyEscaped", Json{{"caf\xc3\xa9\n", 0}}, "{\"caf\\u00e9\\n\": 0}"},
        TextCase{"ArrayOfObjects", Json::array({Json::object(), Json{{"a", Json::array()}}}),
                 "[{}, {\"a\": []}]"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct BadUtf8Case {
    const char* name;
    std::string bytes;
};

class JsonTextRejects : public testing::TestWithParam<BadUtf8Case> {};

// The same bytes are tried as a value and as a key, since both are written as strings.
TEST_P(JsonTextRejects, TextThatIsNotUtf8) {
    EXPECT_THROW(to_json_text(Json(GetParam().bytes)), std::invalid_argument);
    EXPECT_THROW(to_json_text(Json{{GetParam().bytes, 1}}), std::invalid_argument);
}

// Each case breaks UTF-8 in its own way: E2 82 lacks its third byte, C0 AF spends two bytes on a
// slash, ED A0 80 encodes the surrogate D800, and F4 90 80 80 is 110000 hex, one past the last
// code point.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextRejects,
    testing::Values(BadUtf8Case{"LoneContinuation", "a\x80"}, BadUtf8Case{"Truncated", "\xe2\x82"},
                    BadUtf8Case{"Overlong", "\xc0\xaf"}, BadUtf8Case{"Surrogate", "\xed\xa0\x80"},
                    BadUtf8Case{"PastMax", "\xf4\x90\x80\x80"}, BadUtf8Case{"BadLead", "\xff"}),
    [](const testing::TestParamInfo<BadUtf8Case>& info) { return std::string(info.param.name); });

// Gateway text is made valid where it is read off the wire, so the writer's refusal above is
// never what decides whether a failed command gets its report.
TEST(JsonTextOfGatewayText, StrayByteInAnErrorStillMakesAReport) {
    std::string payload;
    for (const char* f : {"4", "2", "12", "201", "Order rejected - Soci\xE9t\xE9 \xE2\x82", ""}) {
        payload += f;
        // Every field ends in a zero byte, the empty last one too.
        payload += '\0';
    }
    const auto decoded = tws::decode_message(payload, 178);
    ASSERT_TRUE(std::holds_alternative<tws::Message>(decoded));
    const auto& err = std::get<tws::ErrMsg>(std::get<tws::Message>(decoded));
    const Json report{{"commandId", "c1"}, {"result", {{"error", err.errorString}}}};
    // Each E9 stands alone and becomes one replacement character. The cut-off pair E2 82 becomes a
    // single one as well, not one for each byte.
    EXPECT_EQ(to_json_text(report),
              "{\"commandId\": \"c1\", \"result\": {\"error\": "
              "\"Order rejected - Soci\\ufffdt\\ufffd \\ufffd\"}}");
}

TEST(JsonTextRejectsBinary, BinaryValue) {
    // JSON has no form for raw bytes, so the writer refuses them instead of inventing one.
    EXPECT_THROW(to_json_text(Json::binary({1, 2, 3})), std::invalid_argument);
}

}  // namespace
