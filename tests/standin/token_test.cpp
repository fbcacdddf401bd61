/*
 * Checks the helpers that compare, mask and load the token, and those that give record lines their
 * time and match their paths. Most are plain functions tested with literal values; only the token
 * file needs a fixture, which writes one file per process and removes it afterwards.
 */
#include "standin/token.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "standin/record.h"

namespace orvane::standin {
namespace {

TEST(TokenMatchesTest, Table) {
    struct Case {
        std::string presented;
        std::string expected;
        bool match;
    };
    // The explicit length 6 keeps the NUL inside the last value, which then has as many bytes as
    // abcdef and differs at one place.
    const Case cases[] = {
        {"abcdef", "abcdef", true},
        {"abcdeF", "abcdef", false},
        {"Abcdef", "abcdef", false},
        {"abcde", "abcdef", false},
        {"abcdefg", "abcdef", false},
        {"", "abcdef", false},
        {"", "", false},  // an empty expected token admits nobody
        {std::string("abc\0ef", 6), "abcdef", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(token_matches(c.presented, c.expected), c.match)
            << "'" << c.presented << "' vs '" << c.expected << "'";
    }
}

TEST(ScrubTest, ReplacesEveryOccurrenceOfALongEnoughSecret) {
    EXPECT_EQ(scrub("a SECRET-123 b SECRET-123", "SECRET-123"), "a *** b ***");
    EXPECT_EQ(scrub("nothing here", "SECRET-123"), "nothing here");
    // Too short to scrub without mangling ordinary text.
    EXPECT_EQ(scrub("abc", "ab"), "abc");
}

TEST(SecretHeaderTest, Names) {
    for (const char* name : {"x-ea-token", "authorization", "proxy-authorization", "cookie"}) {
        EXPECT_TRUE(is_secret_header(name)) << name;
    }
    // x-ea-tokens shows that the whole name is compared, not just its beginning.
    for (const char* name : {"content-type", "user-agent", "x-ea-tokens"}) {
        EXPECT_FALSE(is_secret_header(name)) << name;
    }
}

class TokenFileTest : public ::testing::Test {
  protected:
    std::string write(const std::string& text) {
        std::ofstream(path_, std::ios::binary) << text;
        return path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // One file per process: CTest runs the cases of this fixture at the same time.
    std::string path_ = ::testing::TempDir() + "standin_token_file-" + std::to_string(::getpid());
};

TEST_F(TokenFileTest, BlanksAndLineEndAreRemoved) {
    EXPECT_EQ(read_token_file(write("  tok-123\r\n")), "tok-123");
}

TEST_F(TokenFileTest, EmptyOrSeveralLinesOrMissingAreErrors) {
    // Blanks are stripped first, so a file of nothing but blanks counts as empty.
    EXPECT_THROW(read_token_file(write(" \n")), std::runtime_error);
    EXPECT_THROW(read_token_file(write("one\ntwo\n")), std::runtime_error);
    EXPECT_THROW(read_token_file(path_ + ".absent"), std::runtime_error);
}

TEST(IsoTimeTest, UtcWithMilliseconds) {
    using namespace std::chrono;
    EXPECT_EQ(iso_utc_ms(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
    // 1714566896 whole seconds give 12:34:56 on that day, and the remaining 789 become the
    // milliseconds.
    EXPECT_EQ(iso_utc_ms(system_clock::time_point(milliseconds(1'714'566'896'789))),
              "2024-05-01T12:34:56.789Z");
}

// The short form is an endpoint below /ib/bridge, not any suffix: /other/poll ends in /poll and is
// still refused, as is poll without its slash.
TEST(PathMatchesTest, WholePathOrEndpoint) {
    EXPECT_TRUE(path_matches("/ib/bridge/poll", "/poll"));
    EXPECT_TRUE(path_matches("/ib/bridge/poll", "/ib/bridge/poll"));
    EXPECT_FALSE(path_matches("/ib/bridge/poll", "/pol"));
    EXPECT_FALSE(path_matches("/ib/bridge/poll", "poll"));
    EXPECT_FALSE(path_matches("/other/poll", "/poll"));
}

}  // namespace
}  // namespace orvane::standin
