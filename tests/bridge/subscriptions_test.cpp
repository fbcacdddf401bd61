// The decisions that keep the watch list's subscriptions within IB's limits over a long run:
// when a failing bar request is tried again and when that is worth a WARNING, which symbols are
// let go after the service stops naming them.

#include "bridge/feeds/subscriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(StreamRetry, DelayDoublesFromAMinuteUpToAnHour) {
    const std::pair<int, double> cases[] = {{0, 0},    {1, 60},   {2, 120},  {3, 240},
                                            {6, 1920}, {7, 3600}, {40, 3600}};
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
    EXPECT_EQ(symbols_to_release(absent, {"ESZ6", "SPY"}, held), std::vector<std::string>{"MESZ6"});
    EXPECT_TRUE(symbols_to_release(absent, {}, {"ESZ6", "SPY"}).empty());
    EXPECT_EQ(symbols_to_release(absent, {}, {"ESZ6", "SPY"}),
              (std::vector<std::string>{"ESZ6", "SPY"}));
    EXPECT_EQ(absent.size(), 0u);
}

}  // namespace
}  // namespace orvane
