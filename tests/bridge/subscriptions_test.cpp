// The decisions that keep the watch list's subscriptions within IB's limits over a long run:
// when a failing bar request is tried again and when that is worth a WARNING, which symbols are
// let go after the service stops naming them, and how large a chain may be.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/feeds/subscriptions.h"

namespace orvane {
namespace {

TEST(StreamRetry, DelayDoublesFromAMinuteUpToAnHour) {
    const std::pair<int, double> cases[] = {{0, 0},    {1, 60},    {2, 120},   {3, 240},
                                            {6, 1920}, {7, 3600},  {40, 3600}};
    for (const auto& [failures, delay] : cases) {
        EXPECT_EQ(stream_retry_delay(failures), delay) << failures;
    }
}

TEST(StreamRetry, OnlyNewsIsWorthAWarningAndTheNextTryMovesOut) {
    StreamFailures record;
    EXPECT_TRUE(stream_due(record, 0));
    EXPECT_TRUE(note_stream_failure(record, "no data", 1000));
    EXPECT_FALSE(stream_due(record, 1059));
    EXPECT_TRUE(stream_due(record, 1060));
    // The same failure again says nothing new, and waits longer.
    EXPECT_FALSE(note_stream_failure(record, "no data", 1060));
    EXPECT_EQ(record.nextTry, 1180);
    EXPECT_FALSE(note_stream_failure(record, "no data", 1180));
    EXPECT_EQ(record.nextTry, 1420);
    // Another failure is news.
    EXPECT_TRUE(note_stream_failure(record, "no permission", 1420));
    EXPECT_EQ(record.failures, 4);
}

TEST(Release, ASymbolGoesAfterTwoAnswersInARowWithoutIt) {
    Table<std::string, int> absent;
    const std::vector<std::string> held = {"ESZ6", "MESZ6", "SPY"};
    EXPECT_TRUE(symbols_to_release(absent, {"ESZ6", "MESZ6", "SPY"}, held).empty());
    EXPECT_TRUE(symbols_to_release(absent, {"ESZ6"}, held).empty());
    // SPY named again starts afresh; MESZ6 has now missed two answers in a row.
    EXPECT_EQ(symbols_to_release(absent, {"ESZ6", "SPY"}, held),
              std::vector<std::string>{"MESZ6"});
    EXPECT_TRUE(symbols_to_release(absent, {}, {"ESZ6", "SPY"}).empty());
    EXPECT_EQ(symbols_to_release(absent, {}, {"ESZ6", "SPY"}),
              (std::vector<std::string>{"ESZ6", "SPY"}));
    EXPECT_EQ(absent.size(), 0u);
}

struct ChainCase {
    long long strikes, expiries;
    std::size_t lines;
    long long wantStrikes, wantExpiries;
};

TEST(ChainFit, AtMostTheLinesGivenStrikesBeforeExpiries) {
    const ChainCase cases[] = {
        {4, 1, 60, 4, 1},    // the usual chain: 16 lines
        {4, 3, 60, 4, 3},    // 48 lines
        {4, 5, 60, 4, 3},    // 80 would be too many: expiries give way
        {20, 2, 60, 15, 1},  // 15 strikes each side fill 60 lines alone
        {8, 2, 20, 5, 1},    // 20 lines free
        {0, 0, 60, 1, 1},    // at least one of each
        {4, 1, 3, 1, 1},     // the caller refuses fewer than 4 lines
    };
    for (const auto& c : cases) {
        const ChainShape shape = fit_chain(c.strikes, c.expiries, c.lines);
        EXPECT_EQ(shape.strikesEachSide, c.wantStrikes) << c.strikes << "/" << c.expiries;
        EXPECT_EQ(shape.expiries, c.wantExpiries) << c.strikes << "/" << c.expiries;
        if (c.lines >= 4) {
            EXPECT_LE(static_cast<std::size_t>(4 * shape.strikesEachSide * shape.expiries),
                      c.lines);
        }
    }
}

}  // namespace
}  // namespace orvane
