// The limits on what the connection sends, on a clock of the test's own.

#include "tws/client/pacing.h"

#include <gtest/gtest.h>

#include "tws/client/error_codes.h"

namespace tws {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// All times in these tests are offsets from this fixed point, so no result depends on how fast the
// machine runs.
const SteadyTime kSteadyStart = SteadyTime(seconds(1000));

// With a limit of 50 a second the sender goes out in bursts: messages 1 to 50 at 0 to 49 ms, a
// wait of 950 ms, then the 51st at 1000 ms. The tenth burst ends at 9049 ms, which is why the
// total has to stay under 10 s.
TEST(MessagePacerTest, NeverMoreThanTheLimitInAnyWindow) {
    MessagePacer pacer(50, seconds(1));
    SteadyTime now = kSteadyStart;
    std::vector<SteadyTime> sent;
    // Send 500 messages as fast as the pacer lets us.
    while (sent.size() < 500) {
        const auto wait = pacer.delay(now);
        if (wait > SteadyDuration::zero()) {
            // Jumps ahead by exactly the wait it was told and asks again. A wait that was too
            // short would show in the spacing check below.
            now += wait;
            continue;
        }
        pacer.record(now);
        sent.push_back(now);
        now += milliseconds(1);  // the sender is quick, but not instant
    }
    // If each message comes at least one second after the one 50 places before it, no window of a
    // second can hold 51.
    for (std::size_t i = 50; i < sent.size(); ++i) {
        EXPECT_GE(sent[i] - sent[i - 50], seconds(1)) << "message " << i;
    }
    // And it does not hold back more than needed: 500 messages take about 9 s.
    EXPECT_LT(sent.back() - sent.front(), seconds(10));
}

// All fifty share one instant, so the next must wait until they age out: 1000 ms at once, 600 ms
// when asked 400 ms later. At exactly one second the window has let them go.
TEST(MessagePacerTest, ABurstUnderTheLimitGoesAtOnce) {
    MessagePacer pacer(50, seconds(1));
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(pacer.delay(kSteadyStart), SteadyDuration::zero()) << i;
        pacer.record(kSteadyStart);
    }
    EXPECT_EQ(pacer.delay(kSteadyStart), seconds(1));
    EXPECT_EQ(pacer.delay(kSteadyStart + milliseconds(400)), milliseconds(600));
    EXPECT_EQ(pacer.delay(kSteadyStart + seconds(1)), SteadyDuration::zero());
}

class HistoricalPacerTest : public ::testing::Test {
  protected:
    HistoricalPacer pacer;
    // Sends when allowed, else reports the wait.
    SteadyDuration ask(const std::string& request, const std::string& contract, SteadyTime now) {
        // Asking changes nothing; only a request that may go is recorded. A refused one therefore
        // does not lengthen the wait of its own retry.
        const auto wait = pacer.delay(request, contract, now);
        if (wait == SteadyDuration::zero()) pacer.record(request, contract, now);
        return wait;
    }
};

// The wait counts from the last time the same request was sent: at 5 s, 10 s remain of the 15. B
// goes at once, since it is another request even though the contract is the same.
TEST_F(HistoricalPacerTest, IdenticalRequestsWaitFifteenSeconds) {
    EXPECT_EQ(ask("A", "c1", kSteadyStart), SteadyDuration::zero());
    EXPECT_EQ(ask("A", "c1", kSteadyStart + seconds(5)), seconds(10));
    EXPECT_EQ(ask("B", "c1", kSteadyStart + seconds(5)), SteadyDuration::zero());
    EXPECT_EQ(ask("A", "c1", kSteadyStart + seconds(15)), SteadyDuration::zero());
}

// The six go at 0 to 500 ms. The seventh, asked at 600 ms, waits for the first to turn two seconds
// old, so 2000 - 600 = 1400 ms, while another contract is not held up.
TEST_F(HistoricalPacerTest, SixForOneContractInTwoSeconds) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ask("r" + std::to_string(i), "c1", kSteadyStart + milliseconds(100 * i)),
                  SteadyDuration::zero());
    }
    EXPECT_EQ(ask("r6", "c1", kSteadyStart + milliseconds(600)), milliseconds(1400));
    EXPECT_EQ(ask("other", "c2", kSteadyStart + milliseconds(600)), SteadyDuration::zero());
    // At two seconds only the request sent at 0 ms has left the window; five remain, and this one
    // makes six again.
    EXPECT_EQ(ask("r6", "c1", kSteadyStart + seconds(2)), SteadyDuration::zero());
}

// Each request and contract is different, so only the overall limit can apply. After sixty sends
// the clock stands at 60 s, and the wait is 600 - 60 = 540 s.
TEST_F(HistoricalPacerTest, SixtyInTenMinutes) {
    SteadyTime now = kSteadyStart;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(ask("r" + std::to_string(i), "c" + std::to_string(i), now),
                  SteadyDuration::zero());
        now += seconds(1);
    }
    // The 61st waits until the first leaves the ten-minute window.
    EXPECT_EQ(ask("r60", "c60", now), kSteadyStart + seconds(600) - now);
    EXPECT_EQ(ask("r60", "c60", kSteadyStart + seconds(600)), SteadyDuration::zero());
}

// The overall limit sums weights, not requests. With 59 recorded, a BID_ASK would make 61 and has
// to wait until the first leaves, 600 - 59 = 541 s, while a TRADES makes just 60 and may go.
TEST_F(HistoricalPacerTest, BidAskCountsTwice) {
    SteadyTime now = kSteadyStart;
    for (int i = 0; i < 59; ++i) {
        ASSERT_EQ(ask("r" + std::to_string(i), "c" + std::to_string(i), now),
                  SteadyDuration::zero());
        now += seconds(1);
    }
    // One request fits under 60; a BID_ASK, counting two, does not.
    EXPECT_EQ(pacer.delay("bidask", "cx", now, historical_weight("BID_ASK")),
              kSteadyStart + seconds(600) - now);
    EXPECT_EQ(pacer.delay("trades", "cx", now, historical_weight("TRADES")),
              SteadyDuration::zero());
    // Three BID_ASK requests of one contract make six.
    HistoricalPacer fresh;
    // The weight counts towards the limit for one contract too: 3 x 2 = 6 fills it, so even a
    // request of weight 1 waits the full two seconds.
    for (int i = 0; i < 3; ++i) fresh.record("q" + std::to_string(i), "c1", kSteadyStart, 2);
    EXPECT_EQ(fresh.delay("q3", "c1", kSteadyStart, 1), seconds(2));
}

TEST(HistoricalPacedBarSizes, OnlyBarsOfThirtySecondsOrLess) {
    const std::pair<const char*, bool> cases[] = {
        {"1 secs", true},   {"5 secs", true}, {"30 secs", true}, {"1 sec", true},
        {"31 secs", false}, {"1 min", false}, {"2 mins", false}, {"1 day", false},
        {"", false},        {"secs", false},  {"0 secs", false},
    };
    // Thirty seconds is still paced and 31 is not. Text without a positive number of seconds, such
    // as "secs", "0 secs" or nothing at all, counts as not paced.
    for (const auto& [size, paced] : cases) EXPECT_EQ(paced_bar_size(size), paced) << size;
}

// The request key has to change with the duration, or the second request would be held back as a
// repeat of the first. The contract key also tells TRADES from MIDPOINT, so the two are counted
// apart under the limit for one contract.
TEST(HistoricalKeysTest, SameContractDifferentParametersAreDifferentRequests) {
    Contract c;
    c.conId = 11;
    c.exchange = "CME";
    const auto a = historical_request_key(c, "", "2 D", "1 min", "TRADES", false, 2, true);
    const auto b = historical_request_key(c, "", "5 D", "1 min", "TRADES", false, 2, true);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, historical_request_key(c, "", "2 D", "1 min", "TRADES", false, 2, true));
    EXPECT_EQ(historical_contract_key(c, "TRADES"), historical_contract_key(c, "TRADES"));
    EXPECT_NE(historical_contract_key(c, "TRADES"), historical_contract_key(c, "MIDPOINT"));
}

struct CodeCase {
    int code;
    ErrorKind kind;
};
// GoogleTest finds this through the namespace of CodeCase, so a failing case prints its code
// instead of raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.code;
}
class ErrorKindTest : public ::testing::TestWithParam<CodeCase> {};
TEST_P(ErrorKindTest, Classifies) {
    EXPECT_EQ(classify_error(GetParam().code), GetParam().kind);
}
// The edges matter most: 2199 is still a notice, and 2200 is already an error. The three link
// codes 1100, 1101 and 1102 each have a kind of their own, because losing the link, getting it
// back without the data and getting it back with the data call for different handling.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorKindTest,
    ::testing::Values(CodeCase{2104, ErrorKind::info}, CodeCase{2106, ErrorKind::info},
                      CodeCase{2107, ErrorKind::info}, CodeCase{2108, ErrorKind::info},
                      CodeCase{2158, ErrorKind::info}, CodeCase{2119, ErrorKind::info},
                      CodeCase{2100, ErrorKind::info}, CodeCase{2150, ErrorKind::info},
                      // Inside the 21xx range of notices, a broken farm or server link is a
                      // warning: the named codes must win over the range.
                      CodeCase{2103, ErrorKind::warning}, CodeCase{2105, ErrorKind::warning},
                      CodeCase{2157, ErrorKind::warning}, CodeCase{2110, ErrorKind::warning},
                      CodeCase{2137, ErrorKind::warning}, CodeCase{2199, ErrorKind::info},
                      CodeCase{2200, ErrorKind::error}, CodeCase{10182, ErrorKind::warning},
                      CodeCase{300, ErrorKind::info}, CodeCase{1300, ErrorKind::connection},
                      CodeCase{399, ErrorKind::warning}, CodeCase{2109, ErrorKind::warning},
                      CodeCase{10167, ErrorKind::warning}, CodeCase{1100, ErrorKind::link_lost},
                      CodeCase{1101, ErrorKind::link_restored_lost},
                      CodeCase{1102, ErrorKind::link_restored_kept},
                      CodeCase{326, ErrorKind::connection}, CodeCase{502, ErrorKind::connection},
                      CodeCase{504, ErrorKind::connection}, CodeCase{200, ErrorKind::error},
                      CodeCase{201, ErrorKind::error}, CodeCase{162, ErrorKind::error},
                      CodeCase{354, ErrorKind::error}, CodeCase{321, ErrorKind::error}),
    [](const ::testing::TestParamInfo<CodeCase>& info) {
        // The code becomes the test's name, and names must be unique, so a code can be listed only
        // once.
        return "Code" + std::to_string(info.param.code);
    });

}  // namespace
}  // namespace tws
