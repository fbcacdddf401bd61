#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tws/codec/utf8.h"

namespace tws::utf8 {
namespace {

// Each broken sequence becomes exactly one U+FFFD ("\xEF\xBF\xBD"), and the bytes after it are
// read afresh: a lead byte cut short must not swallow the ASCII that follows.
struct Case {
    const char* name;
    std::string in;
    std::string valid;  // make_valid(in)
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case name instead of
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::string R = "\xEF\xBF\xBD";

class Utf8Test : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Test, MakeValidAndIsValid) {
    const Case& c = GetParam();
    EXPECT_EQ(make_valid(c.in), c.valid);
    // A text counts as valid exactly when the repair leaves it alone, so one table covers both
    // functions.
    EXPECT_EQ(is_valid(c.in), c.in == c.valid);
    EXPECT_TRUE(is_valid(make_valid(c.in)));
    std::string in_place = c.in;
    make_valid_in_place(in_place);
    EXPECT_EQ(in_place, c.valid);
}

// E2 82 is a proper start of a sequence, so cut short it becomes one R. In E0 80 AF the 80 may not
// follow E0, so the three bytes fail one by one and give three. Some literals are split because a
// hex escape would swallow a following digit or letter such as "5" or "A".
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Test,
    ::testing::Values(Case{"ascii", "Order rejected", "Order rejected"},
                      Case{"two_byte", "Soci\xC3\xA9t\xC3\xA9", "Soci\xC3\xA9t\xC3\xA9"},
                      Case{"three_byte",
                           "\xE2\x82\xAC"
                           "5",
                           "\xE2\x82\xAC"
                           "5"},
                      Case{"four_byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      Case{"largest_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                      Case{"nul_is_text", std::string("a\0b", 3), std::string("a\0b", 3)},
                      Case{"latin1_byte", "trouv\xE9 ici", "trouv" + R + " ici"},
                      Case{"stray_continuation",
                           "a\x80"
                           "b",
                           "a" + R + "b"},
                      Case{"byte_ff", "\xFF", R}, Case{"overlong_two_byte", "\xC0\xAF", R + R},
                      Case{"overlong_three_byte", "\xE0\x80\xAF", R + R + R},
                      Case{"surrogate", "\xED\xA0\x80", R + R + R},
                      Case{"past_10ffff", "\xF4\x90\x80\x80", R + R + R + R},
                      Case{"cut_short_then_ascii",
                           "\xE2\x82"
                           "A",
                           R + "A"},
                      Case{"cut_short_at_end", "ok\xF0\x9F\x98", "ok" + R}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Decode, StepsOverWholeSequences) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const char32_t expected[] = {U'a', 0xE9, 0x20AC, 0x1F600};
    // The lengths 1, 2, 3 and 4 must add up to the 10 bytes of the text.
    std::size_t i = 0;
    for (const char32_t cp : expected) {
        const Step s = decode(text, i);
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.cp, cp);
        i += s.length;
    }
    EXPECT_EQ(i, text.size());
}

TEST(Utf8Escape, UnitsAndPairs) {
    std::string out;
    append_u_escapes(out, 0xE9);
    // Above FFFF a pair is needed: 1F600 - 10000 = F600, whose upper ten bits give D83D and lower
    // ten DE00.
    append_u_escapes(out, 0x1F600);
    append_u_escape(out, '\\');
    EXPECT_EQ(out, "\\u00e9\\ud83d\\ude00\\u005c");
}

}  // namespace
}  // namespace tws::utf8
