/*
 * Checks how the text of a body becomes a typed value and how such a value is written out as one
 * line. A table of texts goes through parse_body, which must give both the right BodyType and the
 * right Json value. Text that cannot be read as JSON is kept whole as a string and is no error.
 * Separate tests cover dump_line on bytes that are not UTF-8 and the fixed names of the types.
 */
#include "standin/body.h"

#include <gtest/gtest.h>

#include "tests/case_names.h"

namespace orvane::standin {
namespace {

ORVANE_PRINT_CASES_BY_NAME

struct BodyCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters
    // and digits.
    std::string name;
    std::string text;
    BodyType type;
    Json value;
};

class ParseBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ParseBodyTest, ReadsAsADeveloperWantsToSeeIt) {
    const BodyCase& c = GetParam();
    const ParsedBody parsed = parse_body(c.text);
    EXPECT_EQ(parsed.type, c.type);
    EXPECT_EQ(parsed.value, c.value);
}

// A bare NaN or Infinity turns into a string of the same spelling, so the value of {"v": NaN}
// equals that of {"v": "NaN"} and only the type tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBodyTest,
    ::testing::Values(
        BodyCase{"Empty", "", BodyType::none, ""},
        BodyCase{"BlanksOnly", " \n", BodyType::text, " \n"},
        BodyCase{"EmptyObject", "{}", BodyType::json, Json::object()},
        BodyCase{"Null", "null", BodyType::json, nullptr},
        BodyCase{"KeyOrderKept", R"({"b": 1, "a": 2})", BodyType::json,
                 Json::parse(R"({"b": 1, "a": 2})")},
        BodyCase{"NaN", R"({"v": NaN})", BodyType::json_nonfinite, Json{{"v", "NaN"}}},
        BodyCase{"Infinities", "[Infinity, -Infinity, 1.5]", BodyType::json_nonfinite,
                 Json::array({"Infinity", "-Infinity", 1.5})},
        BodyCase{"NaNInsideTextsUntouched", R"({"s": "NaN \"Infinity\"", "v": NaN})",
                 BodyType::json_nonfinite, Json{{"s", "NaN \"Infinity\""}, {"v", "NaN"}}},
        BodyCase{"QuotedNaNIsPlainJson", R"({"v": "NaN"})", BodyType::json, Json{{"v", "NaN"}}},
        BodyCase{"WordThatOnlyStartsLikeNaN", R"({"v": NaNa})", BodyType::text, R"({"v": NaNa})"},
        BodyCase{"BrokenWithNaN", R"({"v": NaN)", BodyType::text, R"({"v": NaN)"},
        BodyCase{"PlainText", "hello", BodyType::text, "hello"},
        BodyCase{"Form", "a=1&b=2", BodyType::text, "a=1&b=2"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

// The bytes ff and fe occur nowhere in valid UTF-8; the readable rest of the text must survive
// beside them.
TEST(DumpLineTest, InvalidUtf8IsReplacedNotThrown) {
    const ParsedBody parsed = parse_body("\xff\xfe raw");
    EXPECT_EQ(parsed.type, BodyType::text);
    std::string line;
    EXPECT_NO_THROW(line = dump_line(Json{{"body", parsed.value}}));
    EXPECT_NE(line.find("raw"), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(BodyTypeNameTest, Names) {
    EXPECT_EQ(body_type_name(BodyType::none), "none");
    EXPECT_EQ(body_type_name(BodyType::json), "json");
    EXPECT_EQ(body_type_name(BodyType::json_nonfinite), "json-nonfinite");
    EXPECT_EQ(body_type_name(BodyType::text), "text");
}

}  // namespace
}  // namespace orvane::standin
