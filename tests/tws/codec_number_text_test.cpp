// The fast number readers must give what the general reader (from_chars) gives, bit for bit,
// or refuse: a price read one ulp off is a wrong order.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "tws/codec/number_text.h"

namespace tws::number_text {
namespace {

std::optional<double> general_double(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<long long> general_integer(const std::string& s) {
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whatever the fast reader accepts, the general one accepts with the same value. Counts the
// texts the fast decimal reader took.
void expect_agrees(const std::string& s, int& taken) {
    double fast = 0;
    if (parse_plain_decimal(s, fast)) {
        ++taken;
        const auto general = general_double(s);
        ASSERT_TRUE(general.has_value()) << "fast reader took \"" << s << "\"";
        EXPECT_TRUE(same_bits(fast, *general)) << s << ": " << fast << " vs " << *general;
    }
    long long fastInt = 0;
    if (parse_short_integer(s, fastInt)) {
        const auto general = general_integer(s);
        ASSERT_TRUE(general.has_value()) << "fast reader took \"" << s << "\"";
        EXPECT_EQ(fastInt, *general) << s;
    }
}

TEST(NumberText, GatewayFormsAreReadExactly) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"6901.25", 6901.25}, {"-1", -1},
                 {"120", 120},         {"0.0001", 0.0001},
                 {"-0.5", -0.5},       {"999999999999999", 999999999999999.0},
                 {"0.1", 0.1},         {"123.456789", 123.456789}};
    for (const auto& c : cases) {
        double v = 0;
        ASSERT_TRUE(parse_plain_decimal(c.text, v)) << c.text;
        EXPECT_TRUE(same_bits(v, c.value)) << c.text;
    }
}

TEST(NumberText, FormsOutsideTheFastPathAreLeftToTheGeneralReader) {
    // Exponents (the gateway's "unset" double is 1.7976931348623157E308), more digits than a
    // double holds exactly, signs, spaces, empty texts and lone marks.
    for (const char* s :
         {"1.7976931348623157E308", "1e5", "inf", "nan", "1234567890123456", "0.1234567890123456",
          "+1", " 1", "1 ", "", "-", ".", "-.", "1.2.3", "12a", "0x10"}) {
        double v = 0;
        EXPECT_FALSE(parse_plain_decimal(s, v)) << '"' << s << '"';
    }
    for (const char* s : {"1234567890123456789", "-1234567890123456789", "+1", "", "-", "1.0", " 1",
                          "9223372036854775808"}) {
        long long v = 0;
        EXPECT_FALSE(parse_short_integer(s, v)) << '"' << s << '"';
    }
}

TEST(NumberText, AgreesWithTheGeneralReaderOnRandomTexts) {
    std::mt19937_64 rng(20261214);
    const std::string alphabet = "0123456789.-e+ ";
    int taken = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string s;
        const int length = 1 + static_cast<int>(rng() % 18);
        // Mostly digits with a point somewhere, sometimes any of the marks.
        for (int k = 0; k < length; ++k) {
            const auto r = rng() % 100;
            s += r < 85 ? static_cast<char>('0' + rng() % 10) : alphabet[rng() % alphabet.size()];
        }
        if (rng() % 4 == 0) s.insert(0, "-");
        ASSERT_NO_FATAL_FAILURE(expect_agrees(s, taken));
        if (HasFailure()) return;
    }
    EXPECT_GT(taken, 50000) << "too few texts reached the fast path to tell anything";
}

}  // namespace
}  // namespace tws::number_text
