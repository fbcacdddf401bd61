// The plain words of fills, closes and refusals that the log, the Activity and the desktop
// notifications share.

#include "bridge/reporting/trade_words.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Shares and price belong to the single execution, cumQty and avgPrice to the order so far.
// Keeping them apart lets a test show which pair the words are built from; an avgPrice of 0 stands
// for none.
tws::Execution execution(const char* side, double shares, double cumQty, double price,
                         double avgPrice) {
    tws::Execution e;
    e.side = side;
    e.shares = shares;
    e.cumQty = cumQty;
    e.price = price;
    e.avgPrice = avgPrice;
    return e;
}

Tracked record(const char* role) {
    Tracked r;
    r.orderId = 7;
    r.role = role;
    r.symbol = "MESZ6";
    r.quantity = 2;
    return r;
}

TEST(TradeWords, AFillSaysSideSizePriceAndCommission) {
    // The execution is 1 contract at 6012.0, but the words take the cumulative 2 and the average
    // 6012.25. The commission comes in cents, so 124 reads 1.24.
    const TradeNote note =
        fill_note(record("parent"), execution("BOT", 1, 2, 6012.0, 6012.25), 124);
    EXPECT_EQ(note.kind, TradeNote::Kind::fill);
    EXPECT_EQ(note.title, "Bought 2 MESZ6 at 6012.25");
    EXPECT_EQ(note.text, "Bought 2 MESZ6 at 6012.25 (entry; commission 1.24)");
    EXPECT_EQ(note.detail, "Entry; commission 1.24");
    // A short entry, and an execution without an average price: its own price counts.
    EXPECT_EQ(fill_note(record("parent"), execution("SLD", 3, 3, 5990.5, 0), 5).text,
              "Sold 3 MESZ6 at 5990.5 (entry; commission 0.05)");
}

// The reason serves as the record's role, as the argument to close_note and as the name of the
// test case. The words are the note's text up to the commission, which the test body appends.
struct CloseCase {
    const char* reason;
    const char* side;
    const char* words;
    const char* detail;
};

class CloseWords : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseWords, NameWhatClosedThePosition) {
    const auto& c = GetParam();
    // Bought or Sold must follow the execution's side, not the reason: the cases below use both
    // sides with the same positive record quantity.
    const TradeNote note =
        close_note(record(c.reason), execution(c.side, 2, 2, 5992.25, 5992.25), c.reason, 62);
    EXPECT_EQ(note.kind, TradeNote::Kind::close);
    EXPECT_EQ(note.text, std::string(c.words) + " (commission 0.62)");
    EXPECT_EQ(note.detail, std::string(c.detail) + "; commission 0.62");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CloseWords,
    ::testing::Values(
        CloseCase{"stop", "SLD", "Sold 2 MESZ6 at 5992.25: stop hit", "Stop hit"},
        CloseCase{"target", "SLD", "Sold 2 MESZ6 at 5992.25: target reached", "Target reached"},
        CloseCase{"close", "BOT", "Bought 2 MESZ6 at 5992.25: closed by command",
                  "Closed by command"},
        CloseCase{"flatten", "SLD", "Sold 2 MESZ6 at 5992.25: flattened", "Flattened"},
        CloseCase{"manual", "BOT", "Bought 2 MESZ6 at 5992.25: closed by hand", "Closed by hand"}),
    [](const auto& info) { return std::string(info.param.reason); });

TEST(TradeWords, ARefusalNamesTheOrderTheCodeAndIBsText) {
    const TradeNote note = refusal_note(9, "MESZ6", 321, "The API interface is read-only.");
    EXPECT_EQ(note.kind, TradeNote::Kind::refusal);
    EXPECT_EQ(note.title, "Order 9 of MESZ6 refused by the gateway");
    EXPECT_EQ(note.text,
              "Order 9 of MESZ6 refused by the gateway (IB error 321): The API interface is "
              "read-only.");
    EXPECT_EQ(note.detail, "IB error 321: The API interface is read-only.");
    // With an empty symbol the " of ..." part drops out whole, leaving no gap in the title.
    EXPECT_EQ(refusal_note(9, "", 201, "margin").title, "Order 9 refused by the gateway");
}

}  // namespace
}  // namespace orvane
