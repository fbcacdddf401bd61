#include "bridge/core/text.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using Json = nlohmann::ordered_json;

TEST(CutText, CountsCharactersNotBytes) {
    EXPECT_EQ(cut_text("abcdef", 3), "abc");
    EXPECT_EQ(cut_text("ab", 3), "ab");
    EXPECT_EQ(cut_text("", 3), "");
    // "é" is two bytes, "€" three: both count as one character and are never split.
    EXPECT_EQ(cut_text("\xc3\xa9\xe2\x82\xac"
                       "abc",
                       2),
              "\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(cut_text("\xc3\xa9\xe2\x82\xac"
                       "abc",
                       3),
              "\xc3\xa9\xe2\x82\xac"
              "a");
    // Stray bytes count one each.
    EXPECT_EQ(cut_text("\xff\xfe"
                       "abc",
                       3),
              "\xff\xfe"
              "a");
    EXPECT_EQ(cut_text(std::string(400, 'x'), 300).size(), 300u);
}

TEST(Trim, BothEndsOnly) {
    EXPECT_EQ(trim("  tok en \n"), "tok en");
    EXPECT_EQ(trim("\t\r\n\v\f x\f"), "x");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(AsciiUpper, LettersOnly) {
    EXPECT_EQ(ascii_upper("mesZ5 aapl-\xc3\xa9"), "MESZ5 AAPL-\xc3\xa9");
}

TEST(ValueText, StringsAsTheyStandOthersAsJson) {
    EXPECT_EQ(value_text(Json("abc")), "abc");
    EXPECT_EQ(value_text(Json(12345)), "12345");
    EXPECT_EQ(value_text(Json(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
    EXPECT_EQ(value_text(Json(1.5)), "1.5");
    EXPECT_EQ(value_text(Json(true)), "true");
}

// Unicode's spaces go at the ends like ASCII blanks; inside the text, and other non-ASCII
// letters at the ends, stay.
TEST(Trim, UnicodeSpacesAtTheEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\xc2\xa0tok\xc2\xa0", "tok"},                  // no-break space
        {"tok\xe2\x80\x89\n\xe2\x80\xaf", "tok"},        // thin, narrow no-break
        {"\xef\xbb\xbf\xe2\x80\x8btok", "tok"},          // byte-order mark, zero width
        {"\xe3\x80\x80tok\xe1\x9a\x80\xc2\x85", "tok"},  // ideographic, ogham, NEL
        {"\xe2\x80\x80\xe2\x80\x8a\xe2\x81\x9ftok\xe2\x80\xa8\xe2\x80\xa9", "tok"},
        {"t\xc2\xa0k", "t\xc2\xa0k"},                // inside: kept
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // letters: kept
        {"\xc2\xa0 \xc2\xa0", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(IsEmptyValue, FalsyValues) {
    for (const Json& v : {Json(nullptr), Json(false), Json(0), Json(0.0), Json(""), Json::array(),
                          Json::object(), Json(std::uint64_t{0})}) {
        EXPECT_TRUE(is_empty_value(v)) << v.dump();
    }
    for (const Json& v : {Json(true), Json(1), Json(-0.5), Json(" "), Json::array({0}),
                          Json{{"a", nullptr}}, Json(std::nan(""))}) {
        EXPECT_FALSE(is_empty_value(v)) << v.dump();
    }
}

}  // namespace
