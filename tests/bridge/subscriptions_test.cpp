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

// Which look-ups one watch step sends: a slice of what lacks a settled contract, in the list's
// order, skipping what its failure memory holds back.
TEST(LookupSlice, AtMostOneSliceOfWhatIsUnsettledAndDue) {
    const std::vector<std::string> symbols = {"A", "B", "C", "D", "E", "F"};
    Table<std::string, StreamFailures> failures;
    note_stream_failure(failures["B"], "unknown", 1000);  // due at 1060
    note_stream_failure(failures["D"], "unknown", 900);   // due at 960
    auto settled = [](const std::string& s) { return s == "A"; };
    struct Case {
        double now;
        std::size_t most;
        std::vector<std::string> slice;
        std::size_t waiting;
    };
    const Case cases[] = {
        {1000, 10, {"C", "D", "E", "F"}, 0},
        {1000, 2, {"C", "D"}, 2},
        {1059, 10, {"C", "D", "E", "F"}, 0},
        {1060, 10, {"B", "C", "D", "E", "F"}, 0},
        {1060, 0, {}, 5},
        {950, 3, {"C", "E", "F"}, 0},
    };
    for (const Case& c : cases) {
        const LookupSlice slice = lookup_slice(symbols, settled, failures, c.now, c.most);
        EXPECT_EQ(slice.now, c.slice) << c.now << " " << c.most;
        EXPECT_EQ(slice.waiting, c.waiting) << c.now << " " << c.most;
    }
}

// A look-up that keeps finding nothing is asked for over a day far fewer times than a minute's
// cadence would: 1, 2, 4... minutes, then hourly.
TEST(LookupSlice, AnUnknownSymbolAskedAtEachMinuteIsLookedUpRarely) {
    Table<std::string, StreamFailures> failures;
    const std::vector<std::string> symbols = {"NOSUCH"};
    auto never = [](const std::string&) { return false; };
    int lookups = 0;
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const double now = minute * 60.0;
        for (const auto& s : lookup_slice(symbols, never, failures, now, 50).now) {
            ++lookups;
            note_stream_failure(failures[s], "IBKR knows no contract NOSUCH on CME", now);
        }
    }
    // At minutes 0, 1, 3, 7, 15, 31 and 63, then hourly (123 ... 1383): 29, not 1440.
    EXPECT_EQ(lookups, 29);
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
