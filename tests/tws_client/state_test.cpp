// The state alone: messages in, what it holds and what it reports out.

#include "tws/state/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "test_contracts.h"
#include "tests/case_names.h"

namespace tws {
namespace {

ORVANE_PRINT_CASES_BY_NAME

const WallTime T0 = WallTime(std::chrono::seconds(1704465000));

using testing::es_future;

// --- market-data lines -----------------------------------------------------------------

struct TickCase {
    // Becomes the test's name through the generator at the end of the suite, so each row needs its
    // own name, made of characters GoogleTest accepts in test names.
    const char* name;
    Message message;
    // A pointer to member, so that one test body can check whichever double of the Ticker a row
    // names.
    double Ticker::*field;
    double expected;  // NaN: expect NaN
};

// Adds nothing to the base: each row builds its own State in the test body, so no row sees
// another's ticks.
class TickApplyTest : public ::testing::TestWithParam<TickCase> {};

// The ticker is registered under id 5, so every row's message has to carry 5 as well; with another
// id the tick would match no ticker and the field would keep its starting value.
TEST_P(TickApplyTest, LandsOnItsField) {
    const TickCase& c = GetParam();
    State state;
    auto ticker = std::make_shared<Ticker>();
    ticker->bid = 1.0;  // something other than NaN, so "no price" shows
    state.add_ticker(5, ticker);
    state.apply(c.message, T0);
    // NaN compares unequal to everything, itself included, so an expected NaN needs a check of its
    // own instead of EXPECT_DOUBLE_EQ.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan((*ticker).*c.field));
    } else {
        EXPECT_DOUBLE_EQ((*ticker).*c.field, c.expected);
    }
    // The time is checked for every row, so a tick that says "no price" or "no size" still has to
    // stamp the ticker with the time passed to apply.
    ASSERT_TRUE(ticker->time.has_value());
    EXPECT_EQ(*ticker->time, T0);
}

// Some messages appear in two rows because one price tick fills two fields: TickPrice{5, 1,
// 100.25, 3} sets bid to 100.25 and bidSize to 3. Types 66 to 76 are the delayed counterparts and
// land on the same fields as the live types, so a reader of Ticker looks in one place for both. A
// price of -1 with size 0, or an UNSET_DECIMAL size, must come out as NaN and not as a number.
INSTANTIATE_TEST_SUITE_P(
    Ticks, TickApplyTest,
    ::testing::Values(
        TickCase{"bid", TickPrice{5, 1, 100.25, 3, {}}, &Ticker::bid, 100.25},
        TickCase{"bidSizeFromPrice", TickPrice{5, 1, 100.25, 3, {}}, &Ticker::bidSize, 3},
        TickCase{"ask", TickPrice{5, 2, 100.5, 4, {}}, &Ticker::ask, 100.5},
        TickCase{"askSizeFromPrice", TickPrice{5, 2, 100.5, 4, {}}, &Ticker::askSize, 4},
        TickCase{"last", TickPrice{5, 4, 100.3, 1, {}}, &Ticker::last, 100.3},
        TickCase{"close", TickPrice{5, 9, 99.0, UNSET_DECIMAL, {}}, &Ticker::close, 99.0},
        TickCase{"noPriceIsNaN", TickPrice{5, 1, -1.0, 0, {}}, &Ticker::bid, NaN},
        TickCase{"bidSize", TickSize{5, 0, 12}, &Ticker::bidSize, 12},
        TickCase{"askSize", TickSize{5, 3, 13}, &Ticker::askSize, 13},
        TickCase{"volume", TickSize{5, 8, 1000}, &Ticker::volume, 1000},
        TickCase{"unsetSizeIsNaN", TickSize{5, 0, UNSET_DECIMAL}, &Ticker::bidSize, NaN},
        TickCase{"delayedBid", TickPrice{5, 66, 50.5, 2, {}}, &Ticker::bid, 50.5},
        TickCase{"delayedBidSizeFromPrice", TickPrice{5, 66, 50.5, 2, {}}, &Ticker::bidSize, 2},
        TickCase{"delayedAsk", TickPrice{5, 67, 50.75, 2, {}}, &Ticker::ask, 50.75},
        TickCase{"delayedLast", TickPrice{5, 68, 50.6, 2, {}}, &Ticker::last, 50.6},
        TickCase{"delayedBidSize", TickSize{5, 69, 7}, &Ticker::bidSize, 7},
        TickCase{"delayedAskSize", TickSize{5, 70, 8}, &Ticker::askSize, 8},
        TickCase{"delayedHigh", TickPrice{5, 72, 51, 0, {}}, &Ticker::high, 51},
        TickCase{"delayedLow", TickPrice{5, 73, 49, 0, {}}, &Ticker::low, 49},
        TickCase{"delayedVolume", TickSize{5, 74, 500}, &Ticker::volume, 500},
        TickCase{"delayedClose", TickPrice{5, 75, 49.5, 0, {}}, &Ticker::close, 49.5},
        TickCase{"delayedOpen", TickPrice{5, 76, 49.75, 0, {}}, &Ticker::open, 49.75}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// Ticker a gets a delayed tick before any MarketDataType message, so its type is inferred as 3.
// Ticker b has been told 4 first, and the same kind of tick must not lower that to 3. An explicit
// message also overrides an inferred type, which is why a ends at 1.
TEST(TickerTest, DelayedTickNamesTheTypeOnlyWhenTheGatewayHasNot) {
    State state;
    auto a = std::make_shared<Ticker>();
    auto b = std::make_shared<Ticker>();
    state.add_ticker(1, a);
    state.add_ticker(2, b);
    state.apply(TickPrice{1, 66, 10, 1, {}}, T0);
    EXPECT_EQ(a->marketDataType, 3);
    state.apply(MarketDataType{2, 4}, T0);
    state.apply(TickPrice{2, 66, 10, 1, {}}, T0);
    EXPECT_EQ(b->marketDataType, 4);
    state.apply(MarketDataType{1, 1}, T0);
    EXPECT_EQ(a->marketDataType, 1);
}

// The "not computed" markers are ordinary doubles on the wire, so they have to be turned into NaN
// field by field; a marker let through would read as a real Greek. The volatility and the
// underlying price use one marker here and vega another.
TEST(TickerTest, ModelGreeksWithNotComputedAsNaN) {
    State state;
    auto t = std::make_shared<Ticker>();
    state.add_ticker(3, t);
    EXPECT_FALSE(t->modelGreeks.has_value());

    TickOptionComputation m;
    m.tickerId = 3;
    m.tickType = 13;
    m.impliedVol = 0.25;
    m.delta = 0.5;
    m.gamma = 0.01;
    m.theta = -0.05;
    m.vega = NOT_COMPUTED_GREEK;
    m.undPrice = NOT_COMPUTED_VOL;
    state.apply(m, T0);
    ASSERT_TRUE(t->modelGreeks.has_value());
    EXPECT_DOUBLE_EQ(t->modelGreeks->impliedVol, 0.25);
    EXPECT_DOUBLE_EQ(t->modelGreeks->delta, 0.5);
    EXPECT_DOUBLE_EQ(t->modelGreeks->gamma, 0.01);
    EXPECT_DOUBLE_EQ(t->modelGreeks->theta, -0.05);
    EXPECT_TRUE(std::isnan(t->modelGreeks->vega));
    EXPECT_TRUE(std::isnan(t->modelGreeks->undPrice));

    // Delayed model Greeks land in the same place; a bid computation does not.
    m.tickType = 83;
    // The message is reused, so fields not set again keep their earlier values; only the implied
    // volatility and delta differ from the first computation.
    m.impliedVol = NOT_COMPUTED_VOL;
    m.delta = -0.4;
    state.apply(m, T0);
    EXPECT_TRUE(std::isnan(t->modelGreeks->impliedVol));
    EXPECT_DOUBLE_EQ(t->modelGreeks->delta, -0.4);
    m.tickType = 10;
    m.delta = 0.9;
    state.apply(m, T0);
    // Type 10 carries delta 0.9, yet the model's delta stays at -0.4: the bid computation has its
    // own slot in bidGreeks, so the two can't overwrite each other.
    EXPECT_DOUBLE_EQ(t->modelGreeks->delta, -0.4);
    ASSERT_TRUE(t->bidGreeks.has_value());
    EXPECT_DOUBLE_EQ(t->bidGreeks->delta, 0.9);
}

// Both ways for an id to be unknown give the same result: id 2 was never registered, and id 1 has
// been removed. The test's own shared_ptr keeps the ticker alive after the removal, so it can
// still check that the late tick left the bid at NaN.
TEST(TickerTest, TicksForUnknownIdsChangeNothingAndSaySo) {
    State state;
    auto t = std::make_shared<Ticker>();
    state.add_ticker(1, t);
    EXPECT_TRUE(state.apply(TickPrice{2, 1, 5, 1, {}}, T0).unmatched);
    EXPECT_TRUE(std::isnan(t->bid));
    EXPECT_FALSE(t->time.has_value());
    state.remove_ticker(1);
    EXPECT_TRUE(state.apply(TickPrice{1, 1, 5, 1, {}}, T0).unmatched);
    EXPECT_TRUE(std::isnan(t->bid));
}

// A ticker answers to one id at a time. The second add_ticker has to drop id 1, or ticks from the
// old request would still reach the object and it could be listed twice among the streaming
// tickers.
TEST(TickerTest, ReRegisteringUnderANewIdDropsTheOldOne) {
    State state;
    auto t = std::make_shared<Ticker>();
    t->active = true;
    state.add_ticker(1, t);
    state.add_ticker(9, t);
    EXPECT_EQ(t->tickerId, 9);
    EXPECT_TRUE(state.apply(TickPrice{1, 1, 5, 1, {}}, T0).unmatched);
    state.apply(TickPrice{9, 1, 6, 1, {}}, T0);
    EXPECT_DOUBLE_EQ(t->bid, 6);
    EXPECT_EQ(state.streaming_tickers().size(), 1u);
}

// --- bar lists -------------------------------------------------------------------------

Bar bar(const std::string& date, double close, Decimal volume = 10) {
    Bar b;
    b.date = date;
    // All four prices are the same, so a test tells bars apart by close alone.
    b.open = b.high = b.low = b.close = close;
    b.volume = volume;
    return b;
}

// The date decides what an update does. One dated 1704465060, the newest bar's date, replaces that
// bar, so the size stays 2; one dated 1704465120 is new and is appended, making 3, with the bar
// before it left at its last values.
TEST(BarListTest, UpdatesReplaceTheNewestBarOrAppend) {
    State state;
    auto list = std::make_shared<BarList>();
    state.add_bars(4, list);
    HistoricalData full;
    full.reqId = 4;
    full.bars = {bar("1704465000", 1), bar("1704465060", 2)};
    state.apply(full, T0);
    ASSERT_EQ(list->bars.size(), 2u);
    // Stays comparable only while the vector does not reallocate. It is taken after the full
    // answer, which fills the list, and compared before the append below, which may move the
    // storage.
    const BarData* storage = list->bars.data();

    state.apply(HistoricalDataUpdate{4, bar("1704465060", 2.5, 12)}, T0);
    ASSERT_EQ(list->bars.size(), 2u);
    EXPECT_DOUBLE_EQ(list->bars.back().close, 2.5);
    EXPECT_DOUBLE_EQ(list->bars.back().volume, 12);
    EXPECT_EQ(list->bars.data(), storage);  // changed in place, not copied

    state.apply(HistoricalDataUpdate{4, bar("1704465120", 3)}, T0);
    ASSERT_EQ(list->bars.size(), 3u);
    EXPECT_EQ(list->bars.back().date, "1704465120");
    EXPECT_DOUBLE_EQ(list->bars[1].close, 2.5);
}

// A stream runs for days between reconnections: each new minute must neither double its storage
// nor let it grow without end, and the bars it keeps are the newest span, in order.
TEST(BarListTest, AStreamKeepsTheSpanItWasAskedForAsNewMinutesArrive) {
    State state;
    auto list = std::make_shared<BarList>();
    list->keepUpToDate = true;
    state.add_bars(4, list);
    constexpr long long FIRST = 1704465000;
    constexpr std::size_t SPAN = 40;
    HistoricalData full;
    full.reqId = 4;
    // Builds 40 bars one minute apart, dated FIRST to FIRST + 60 * 39, so the first update of the
    // loop below, at i = 40, follows on without a gap.
    for (std::size_t i = 0; i < SPAN; ++i) {
        full.bars.push_back(bar(std::to_string(FIRST + 60 * static_cast<long long>(i)), 1));
    }
    state.apply(full, T0);
    // Read after the full answer, because that is when the span is known and room for updates on
    // top of it is reserved. The later checks hold the capacity to this value, so any reallocation
    // during the stream fails the test.
    const std::size_t storage = list->bars.capacity();
    EXPECT_GE(storage, SPAN + update_room(SPAN));

    std::size_t largest = 0;
    // Each of the 500 minutes arrives twice: the first message appends a bar with close 2, the
    // second replaces it with close 3. Both paths therefore run whatever the list's size happens
    // to be at that moment.
    for (std::size_t i = SPAN; i < SPAN + 500; ++i) {
        const std::string minute = std::to_string(FIRST + 60 * static_cast<long long>(i));
        state.apply(HistoricalDataUpdate{4, bar(minute, 2)}, T0);
        state.apply(HistoricalDataUpdate{4, bar(minute, 3)}, T0);  // the same minute, later
        ASSERT_EQ(list->bars.back().date, minute);
        // Tracked on every round, since dropping old bars makes the final size smaller than the
        // peak.
        largest = std::max(largest, list->bars.size());
    }
    EXPECT_EQ(list->bars.capacity(), storage);
    EXPECT_LE(largest, storage);
    // Dropping old bars may go down to the span that was asked for but not below it.
    ASSERT_GE(list->bars.size(), SPAN);
    // A step of exactly 60 between neighbours rules out gaps, duplicates and disorder in one
    // check. The loop starts at 1 because each bar is compared with the one before it.
    for (std::size_t i = 1; i < list->bars.size(); ++i) {
        EXPECT_EQ(std::stoll(list->bars[i].date) - std::stoll(list->bars[i - 1].date), 60) << i;
    }
    EXPECT_DOUBLE_EQ(list->bars.back().close, 3);

    // A list no answer has filled keeps every update.
    auto unanswered = std::make_shared<BarList>();
    // No HistoricalData is applied for this list, so there is no span to cut it back to, and all
    // 100 updates must remain.
    unanswered->keepUpToDate = true;
    state.add_bars(5, unanswered);
    for (long long i = 0; i < 100; ++i) {
        state.apply(HistoricalDataUpdate{5, bar(std::to_string(FIRST + 60 * i), 1)}, T0);
    }
    EXPECT_EQ(unanswered->bars.size(), 100u);
}

// The second answer brings two bars and the list ends with two, not three, so a repeated request
// can't leave stale bars in front of the new ones. The answer count still rises each time, which
// lets a reader notice a replacement even when the size is unchanged.
TEST(BarListTest, AFullAnswerReplacesTheBarsAndMissingVolumeIsNaN) {
    State state;
    auto list = std::make_shared<BarList>();
    state.add_bars(4, list);
    HistoricalData full;
    full.reqId = 4;
    full.bars = {bar("20240105", 1, UNSET_DECIMAL)};
    state.apply(full, T0);
    full.bars = {bar("20240108", 2), bar("20240109", 3)};
    state.apply(full, T0);
    ASSERT_EQ(list->bars.size(), 2u);
    EXPECT_EQ(list->bars.front().date, "20240108");
    EXPECT_EQ(list->answers, 2);

    full.bars = {bar("20240110", 4, UNSET_DECIMAL)};
    state.apply(full, T0);
    EXPECT_TRUE(std::isnan(list->bars.front().volume));
}

// --- accounts --------------------------------------------------------------------------

TEST(AccountStateTest, ValuesAreKeptPerAccountTagAndCurrency) {
    State state;
    state.apply(AcctValue{"NetLiquidation", "100", "USD", "DU1"}, T0);
    state.apply(AcctValue{"NetLiquidation", "90", "BASE", "DU1"}, T0);
    state.apply(AcctValue{"NetLiquidation", "50", "USD", "DU2"}, T0);
    state.apply(AcctValue{"NetLiquidation", "101", "USD", "DU1"}, T0);
    // Four messages leave three entries: the last one has the same account, tag and currency as
    // the first and overwrites its value, while BASE and DU2 differ in one part of the key and
    // stand alone.
    auto all = state.accountValues();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].value, "101");  // updated where it stood
    auto du2 = state.accountValues("DU2");
    ASSERT_EQ(du2.size(), 1u);
    EXPECT_EQ(du2[0].value, "50");

    // The same rule for the summary, whose message puts the account before the tag, unlike
    // AcctValue. Two reports of BuyingPower leave a single entry with the later value, 410.
    state.apply(AccountSummary{7, "DU1", "BuyingPower", "400", "USD"}, T0);
    state.apply(AccountSummary{7, "DU1", "BuyingPower", "410", "USD"}, T0);
    ASSERT_EQ(state.accountSummary("DU1").size(), 1u);
    EXPECT_EQ(state.accountSummary("DU1")[0].value, "410");
    EXPECT_TRUE(state.accountSummary("DU3").empty());
}

// Positions are kept per account and contract: the ESH4 position of DU2 is separate from that of
// DU1, and a second message for DU1 replaces quantity and average cost together.
TEST(AccountStateTest, PositionsAndPortfolioFollowUpdatesAndDropClosedOnes) {
    State state;
    state.apply(Position{"DU1", es_future(11, "ESH4"), 2, 240000}, T0);
    state.apply(Position{"DU1", es_future(12, "NQH4"), -1, 350000}, T0);
    state.apply(Position{"DU2", es_future(11, "ESH4"), 5, 240000}, T0);
    state.apply(Position{"DU1", es_future(11, "ESH4"), 3, 241000}, T0);
    auto du1 = state.positions("DU1");
    ASSERT_EQ(du1.size(), 2u);
    EXPECT_EQ(du1[0].contract.localSymbol, "ESH4");
    EXPECT_DOUBLE_EQ(du1[0].position, 3);
    EXPECT_DOUBLE_EQ(du1[0].avgCost, 241000);
    // A quantity of zero removes the entry instead of storing a zero. DU1 keeps ESH4 and DU2 keeps
    // its own, hence one position for the account and two in total.
    state.apply(Position{"DU1", es_future(12, "NQH4"), 0, 0}, T0);
    EXPECT_EQ(state.positions("DU1").size(), 1u);
    EXPECT_EQ(state.positions().size(), 2u);

    PortfolioValue p;
    p.contract = es_future(11, "ESH4");
    p.position = 3;
    p.marketPrice = 4800.25;
    p.averageCost = 241000;
    p.unrealizedPNL = 75;
    p.accountName = "DU1";
    state.apply(p, T0);
    ASSERT_EQ(state.portfolio("DU1").size(), 1u);
    EXPECT_DOUBLE_EQ(state.portfolio("DU1")[0].marketPrice, 4800.25);
    EXPECT_DOUBLE_EQ(state.portfolio("DU1")[0].unrealizedPNL, 75);
    // The same message with only the quantity changed to zero closes the portfolio item too, even
    // though its price and profit fields still hold values.
    p.position = 0;
    state.apply(p, T0);
    EXPECT_TRUE(state.portfolio("DU1").empty());
}

TEST(AccountStateTest, ManagedAccountsAndRisingIds) {
    State state;
    state.begin_session(7);
    EXPECT_FALSE(state.has_managed_accounts());
    // The text has a space after the first comma and a comma at the end; the space must be trimmed
    // and the empty last piece dropped, or there would be an account with no name.
    state.apply(ManagedAccts{"DU1, DU2,"}, T0);
    EXPECT_EQ(state.managedAccounts(), (std::vector<std::string>{"DU1", "DU2"}));

    state.apply(NextValidId{100}, T0);
    EXPECT_TRUE(state.has_next_valid_id());
    // Each call hands out an id and moves on, so the two calls give 100 and 101 and leave 102 as
    // the next.
    EXPECT_EQ(state.next_order_id(), 100);
    EXPECT_EQ(state.next_order_id(), 101);
    // A lower id from a later session never takes ids back.
    state.begin_session(7);
    // The next id is the larger of the local counter and what the gateway sends: 50 is below 102,
    // so 102 is used; later 500 is above 103, so the counter jumps to 500. Going back would reuse
    // the id of an order already placed.
    state.apply(NextValidId{50}, T0);
    EXPECT_EQ(state.next_order_id(), 102);
    state.apply(NextValidId{500}, T0);
    EXPECT_EQ(state.next_order_id(), 500);
}

// --- trades and fills ------------------------------------------------------------------

Order market_order(int orderId, const std::string& action, double qty) {
    Order o;
    o.orderId = orderId;
    o.action = action;
    o.totalQuantity = qty;
    o.orderType = "MKT";
    return o;
}

OrderStatus status_of(int orderId, const std::string& status, double filled, double remaining,
                      double avg = 0.0) {
    OrderStatus s;
    s.orderId = orderId;
    s.status = status;
    s.filled = filled;
    s.remaining = remaining;
    s.avgFillPrice = avg;
    // Uses the same formula as execution() below, so a status and an execution for one order
    // agree: order 100 has permId 9100 in both.
    s.permId = 9000 + orderId;
    s.clientId = 7;
    return s;
}

// A reqId of -1 stands for an execution that arrives live, while a non-negative one answers a
// request opened with begin_executions_request. The default client id 7 is the one the fixture's
// session uses, so by default the execution belongs to this client's order.
ExecutionData execution(int reqId, int orderId, const std::string& execId, double shares,
                        double cumQty, double price, int clientId = 7) {
    ExecutionData d;
    d.reqId = reqId;
    d.contract = es_future(11, "ESH4");
    d.execution.execId = execId;
    d.execution.orderId = orderId;
    d.execution.clientId = clientId;
    d.execution.permId = 9000 + orderId;
    d.execution.side = "BOT";
    d.execution.shares = shares;
    d.execution.cumQty = cumQty;
    d.execution.price = price;
    // The average equals the price, which is right only while an order's executions share a price;
    // tests that mix prices should not rely on it.
    d.execution.avgPrice = price;
    d.execution.time = "20240105 09:31:00 US/Eastern";
    return d;
}

// A commission names an execution and nothing else, so execId is the sole link back to the fill
// and, through it, to the trade.
CommissionReport commission(const std::string& execId, double amount) {
    CommissionReport r;
    r.execId = execId;
    r.commission = amount;
    r.currency = "USD";
    return r;
}

// Every test starts with a fresh State, in a session as client 7, with 100 as the next valid id.
// The message builders above default to client 7, so the two have to change together.
class TradeStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state.begin_session(7);
        state.apply(NextValidId{100}, T0);
    }
    State state;
};

// place_order makes the trade before the gateway has answered, with PendingSubmit as its first log
// entry. Three statuses follow, but the log ends with three entries in all, because the repeated
// Submitted adds none. A finished trade leaves openTrades() and stays in trades().
TEST_F(TradeStateTest, PlacedOrderFollowsItsStatusesIntoTheLog) {
    auto trade = state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 2), T0);
    EXPECT_EQ(trade->orderStatus.status, "PendingSubmit");
    EXPECT_FALSE(trade->isDone());
    EXPECT_EQ(state.openTrades().size(), 1u);

    auto a = state.apply(status_of(100, "Submitted", 0, 2), T0);
    EXPECT_EQ(a.trade, trade);
    state.apply(status_of(100, "Submitted", 0, 2), T0);  // repeated: no new log entry
    state.apply(status_of(100, "Filled", 2, 0, 4800.5), T0);
    EXPECT_TRUE(trade->isDone());
    EXPECT_DOUBLE_EQ(trade->orderStatus.filled, 2);
    EXPECT_DOUBLE_EQ(trade->orderStatus.avgFillPrice, 4800.5);
    ASSERT_EQ(trade->log.size(), 3u);
    EXPECT_EQ(trade->log[0].status, "PendingSubmit");
    EXPECT_EQ(trade->log[1].status, "Submitted");
    EXPECT_EQ(trade->log[2].status, "Filled");
    EXPECT_TRUE(state.openTrades().empty());
    EXPECT_EQ(state.trades().size(), 1u);
}

// The order id identifies the trade, so placing it again returns the same object with the new stop
// price, 4750, in it. Callers holding the first pointer see the change, and no second trade
// appears.
TEST_F(TradeStateTest, PlacingTheSameIdAgainModifiesTheSameTrade) {
    Order stop = market_order(100, "SELL", 1);
    stop.orderType = "STP";
    stop.auxPrice = 4700;
    auto trade = state.place_order(es_future(11, "ESH4"), stop, T0);
    stop.auxPrice = 4750;
    auto again = state.place_order(es_future(11, "ESH4"), stop, T0);
    EXPECT_EQ(again, trade);
    EXPECT_DOUBLE_EQ(trade->order.auxPrice, 4750);
    EXPECT_EQ(state.trades().size(), 1u);
}

struct DoneCase {
    const char* status;
    bool done;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as DoneCase.
void PrintTo(const DoneCase& c, std::ostream* os) {
    *os << c.status;
}
class IsDoneTest : public ::testing::TestWithParam<DoneCase> {};
// Uses a bare Trade without a State, since isDone() is tested here on the status text alone. An
// empty status counts as not done.
TEST_P(IsDoneTest, ByStatus) {
    Trade t;
    t.orderStatus.status = GetParam().status;
    EXPECT_EQ(t.isDone(), GetParam().done);
}
INSTANTIATE_TEST_SUITE_P(Statuses, IsDoneTest,
                         ::testing::Values(DoneCase{"Filled", true}, DoneCase{"Cancelled", true},
                                           DoneCase{"ApiCancelled", true},
                                           DoneCase{"Inactive", true}, DoneCase{"Submitted", false},
                                           DoneCase{"PreSubmitted", false},
                                           DoneCase{"PendingSubmit", false},
                                           DoneCase{"PendingCancel", false}, DoneCase{"", false}),
                         [](const ::testing::TestParamInfo<DoneCase>& info) {
                             // GoogleTest does not accept an empty test name, so the row with the
                             // empty status is given one. The status is dereferenced here and must
                             // not be null.
                             return std::string(*info.param.status ? info.param.status : "Empty");
                         });

// The bool passed to apply_order_error decides whether the order ends. With false the status stays
// PendingSubmit; with true it becomes Cancelled, and the log's last entry carries both the message
// and the code.
TEST_F(TradeStateTest, OrderErrorsGoToTheLogAndEndTheOrderOnlyWhenTheyKill) {
    auto trade = state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 1), T0);
    state.apply_order_error(100, 399, "Order message: warning", false, T0);
    EXPECT_EQ(trade->orderStatus.status, "PendingSubmit");
    state.apply_order_error(100, 201, "Order rejected - reason: no margin", true, T0);
    EXPECT_EQ(trade->orderStatus.status, "Cancelled");
    ASSERT_FALSE(trade->log.empty());
    EXPECT_EQ(trade->log.back().message, "Order rejected - reason: no margin");
    EXPECT_EQ(trade->log.back().errorCode, 201);
    // The gateway's own final status still has the last word.
    state.apply(status_of(100, "Inactive", 0, 1), T0);
    EXPECT_EQ(trade->orderStatus.status, "Inactive");
    // An id that belongs to no trade gives a null result and not a new trade, so callers have to
    // check the pointer.
    EXPECT_EQ(state.apply_order_error(555, 201, "x", true, T0), nullptr);
}

// Whether an execution is reported as an event depends on how it arrived and whether its execId is
// already known. Fills are kept either way: e1 comes live and is then listed, e2 is only listed,
// and the trade ends with two fills of one contract each, 2 in total.
TEST_F(TradeStateTest, LiveExecutionsAreEventsOnceAndListedOnesAreNot) {
    auto trade = state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 2), T0);
    auto a = state.apply(execution(-1, 100, "e1", 1, 1, 4800), T0);
    ASSERT_TRUE(a.execution.has_value());
    EXPECT_EQ(a.execution->trade, trade);
    EXPECT_EQ(a.execution->fill->execution.execId, "e1");
    ASSERT_TRUE(a.execution->fill->time.has_value());
    // 09:31 New York in January is 14:31 UTC.
    EXPECT_EQ(*a.execution->fill->time,
              WallTime(std::chrono::sys_days(std::chrono::year(2024) / 1 / 5)) +
                  std::chrono::hours(14) + std::chrono::minutes(31));

    // The same execution listed again (a reconnection's listing): no second event.
    state.begin_executions_request(42);
    EXPECT_FALSE(state.apply(execution(42, 100, "e1", 1, 1, 4800), T0).execution.has_value());
    // A new execution that only a listing shows: kept, no event.
    EXPECT_FALSE(state.apply(execution(42, 100, "e2", 1, 2, 4801), T0).execution.has_value());
    state.apply(ExecutionDataEnd{42}, T0);
    EXPECT_EQ(trade->fills.size(), 2u);
    EXPECT_EQ(state.fills().size(), 2u);
    EXPECT_DOUBLE_EQ(trade->filled(), 2);
}

// A position message counts the executions that came before it and none that came after: the
// order of arrival tells which of a contract's executions it has not caught up with yet.
TEST_F(TradeStateTest, PositionsAndExecutionsCarryTheirOrderOfArrival) {
    state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 2), T0);
    state.apply(execution(-1, 100, "e1", 1, 1, 4800), T0);
    state.apply(Position{"DU1", es_future(11, "ESH4"), 1, 240000}, T0);
    state.apply(execution(-1, 100, "e2", 1, 2, 4801), T0);
    // Listed again: the same fill, its place in the order kept.
    state.begin_executions_request(42);
    state.apply(execution(42, 100, "e1", 1, 1, 4800), T0);
    state.apply(ExecutionDataEnd{42}, T0);

    const auto fills = state.fills();
    ASSERT_EQ(fills.size(), 2u);
    const auto positions = state.positions("DU1");
    ASSERT_EQ(positions.size(), 1u);
    // The arrival numbers of fills and positions come from one shared order, so they can be
    // compared directly: e1, then the position, then e2. Listing e1 again must not renumber it, or
    // it would look as if the position had not counted it yet.
    EXPECT_LT(fills[0]->arrival, positions[0].arrival);
    EXPECT_GT(fills[1]->arrival, positions[0].arrival);

    state.apply(Position{"DU1", es_future(11, "ESH4"), 2, 240000}, T0);
    // A new position message takes a new place in the order, so it now counts e2 as well.
    EXPECT_GT(state.positions("DU1")[0].arrival, fills[1]->arrival);

    // An execution made while away and listed after reconnecting, whatever the order of the
    // listing and the positions sent again: the positions count it.
    state.begin_executions_request(43);
    state.apply(execution(43, 100, "e3", 1, 3, 4802), T0);
    state.apply(ExecutionDataEnd{43}, T0);
    ASSERT_EQ(state.fills().size(), 3u);
    // The fill e3 is applied after the last position message and still has to sort before it. A
    // plain counter at the moment of arrival would put it after, and its contract would be counted
    // twice by whoever adds late fills to the position.
    EXPECT_LT(state.fills()[2]->arrival, state.positions("DU1")[0].arrival);
}

// The report is stored on the fill as well as in the event. A repeat for the same execId finds the
// fill already has one and produces no event, so fees added up from events are not doubled.
TEST_F(TradeStateTest, CommissionReportsAnEventForTheFirstReportOnly) {
    auto trade = state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 1), T0);
    state.apply(execution(-1, 100, "e1", 1, 1, 4800), T0);
    auto a = state.apply(commission("e1", 2.25), T0);
    ASSERT_TRUE(a.commission.has_value());
    EXPECT_EQ(a.commission->trade, trade);
    EXPECT_DOUBLE_EQ(a.commission->report.commission, 2.25);
    ASSERT_TRUE(a.commission->fill->commissionReport.has_value());
    EXPECT_FALSE(state.apply(commission("e1", 2.25), T0).commission.has_value());
}

// With no fill for e9 yet, the report is held under its execId and causes no event. The execution
// then brings out both events in one result, so a caller must look at the commission even when it
// applied an execution.
TEST_F(TradeStateTest, ACommissionBeforeItsExecutionWaitsForIt) {
    state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 1), T0);
    EXPECT_FALSE(state.apply(commission("e9", 1.1), T0).commission.has_value());
    auto a = state.apply(execution(-1, 100, "e9", 1, 1, 4800), T0);
    ASSERT_TRUE(a.execution.has_value());
    ASSERT_TRUE(a.commission.has_value());
    EXPECT_DOUBLE_EQ(a.commission->report.commission, 1.1);
}

// Order id 0 from client 0 matches nothing placed here, so the trade is built from the execution
// itself: side BOT becomes action BUY and the 3 shares become the total quantity. It starts out
// finished, as otherwise it would sit among the open trades.
TEST_F(TradeStateTest, AnExecutionOfAnUnknownOrderMakesAFinishedTrade) {
    auto a = state.apply(execution(-1, 0, "m1", 3, 3, 4790, 0), T0);
    ASSERT_TRUE(a.execution.has_value());
    const auto& trade = a.execution->trade;
    EXPECT_EQ(trade->order.action, "BUY");
    EXPECT_DOUBLE_EQ(trade->order.totalQuantity, 3);
    EXPECT_TRUE(trade->isDone());
    EXPECT_TRUE(state.openTrades().empty());
}

// Order ids are unique only within a client, so client 3's order 100 and this client's order 100
// must be two trades. find_trade(100) looks among this client's own orders and returns the one
// placed here.
TEST_F(TradeStateTest, OpenOrdersOfOtherClientsAreTradesOfTheirOwn) {
    OpenOrder o;
    o.contract = es_future(11, "ESH4");
    o.order = market_order(100, "SELL", 1);
    o.order.clientId = 3;  // another client's order 100
    o.order.permId = 777;
    o.orderState.status = "Submitted";
    state.apply(o, T0);
    auto mine = state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 1), T0);
    ASSERT_EQ(state.trades().size(), 2u);
    EXPECT_NE(state.trades()[0], mine);
    EXPECT_EQ(state.find_trade(100), mine);
    EXPECT_EQ(state.openTrades().size(), 2u);
}

// Three orders are working when the session is replaced, and each has a different fate while away:
// 100 was filled, 101 vanished and 102 still works.
TEST_F(TradeStateTest, AfterReconnectingUnlistedOrdersAreSettledByTheirFills) {
    auto filled = state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 2), T0);
    auto gone = state.place_order(es_future(11, "ESH4"), market_order(101, "BUY", 2), T0);
    auto listed = state.place_order(es_future(11, "ESH4"), market_order(102, "BUY", 2), T0);
    state.apply(status_of(100, "Submitted", 0, 2), T0);
    state.apply(status_of(101, "Submitted", 0, 2), T0);
    state.apply(status_of(102, "Submitted", 0, 2), T0);

    state.begin_session(7);
    state.begin_executions_request(5);
    state.apply(execution(5, 100, "e1", 2, 2, 4800), T0);
    state.apply(ExecutionDataEnd{5}, T0);
    OpenOrder o;
    o.contract = es_future(11, "ESH4");
    o.order = market_order(102, "BUY", 2);
    o.order.clientId = 7;
    o.orderState.status = "Submitted";
    state.apply(o, T0);
    // Has to run after both the execution listing and the open orders have been applied. Earlier,
    // order 102 would still count as unlisted, and order 100 would have no fill to show that it
    // was completed.
    state.settle_unlisted_trades(T0);

    // Order 100 is not listed as open, but its fills cover the whole quantity, 2 of 2, so it
    // becomes Filled with the fill's price as average. Order 101 has no fills and becomes
    // Cancelled. Order 102 was listed and keeps its status.
    EXPECT_EQ(filled->orderStatus.status, "Filled");
    EXPECT_DOUBLE_EQ(filled->orderStatus.filled, 2);
    EXPECT_DOUBLE_EQ(filled->orderStatus.avgFillPrice, 4800);
    EXPECT_EQ(gone->orderStatus.status, "Cancelled");
    EXPECT_EQ(listed->orderStatus.status, "Submitted");
}

// Account data is cleared because the gateway's new messages fill it again, and an old entry could
// otherwise outlive a closed position. Trades and fills are this program's own record and stay.
TEST_F(TradeStateTest, ANewSessionKeepsTradesFillsAndStreamsButNotAccountData) {
    state.place_order(es_future(11, "ESH4"), market_order(100, "BUY", 1), T0);
    state.apply(execution(-1, 100, "e1", 1, 1, 4800), T0);
    state.apply(Position{"DU1", es_future(11, "ESH4"), 1, 240000}, T0);
    state.apply(AcctValue{"NetLiquidation", "1", "USD", "DU1"}, T0);
    auto t = std::make_shared<Ticker>();
    t->active = true;
    state.add_ticker(3, t);
    auto b = std::make_shared<BarList>();
    b->active = true;
    b->keepUpToDate = true;
    state.add_bars(4, b);

    state.begin_session(7);
    EXPECT_EQ(state.trades().size(), 1u);
    EXPECT_EQ(state.fills().size(), 1u);
    EXPECT_TRUE(state.positions().empty());
    EXPECT_TRUE(state.accountValues().empty());
    // The ids belong to the old connection, so the ticker is detached from id 3. The object itself
    // survives in streaming_tickers(), from which it can be registered again under a new id while
    // its holders keep their pointer.
    EXPECT_EQ(t->tickerId, 0);
    EXPECT_EQ(state.ticker(3), nullptr);
    ASSERT_EQ(state.streaming_tickers().size(), 1u);
    EXPECT_EQ(state.streaming_tickers()[0], t);
    ASSERT_EQ(state.streaming_bars().size(), 1u);
    EXPECT_EQ(state.streaming_bars()[0], b);
}

// Three weeks of a bridge that never restarts: orders fill every day and IB Gateway's daily
// restart reconnects. What the state holds stays bounded by the retention window, while working
// orders, recent fills and the executions a gateway may list again are all still known.
TEST_F(TradeStateTest, ASimulatedWeekOfFillsAndReconnectionsStaysBounded) {
    constexpr int kDays = 21;
    constexpr int kOrdersPerDay = 10;
    // The retention is counted in hours; the division turns it into whole days, rounding down.
    const int retainedDays = static_cast<int>(State::FINISHED_TRADE_RETENTION.count() / 24);
    auto working = state.place_order(es_future(11, "ESH4"), market_order(99, "SELL", 1), T0);
    state.apply(status_of(99, "Submitted", 0, 1), T0);

    auto day_text = [](int day) {
        // Adding days to a sys_days lets the calendar carry over month ends: day 0 gives 20240105
        // and day 14 gives 20240119.
        const std::chrono::year_month_day ymd{
            std::chrono::sys_days(std::chrono::year(2024) / 1 / 5) + std::chrono::days(day)};
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        return std::string(buf);
    };
    int orderId = 100;
    std::size_t most = 0;
    for (int day = 0; day < kDays; ++day) {
        const WallTime now = T0 + std::chrono::days(day);
        // Each simulated day begins with a reconnection followed by pruning, so pruning is seen to
        // work on trades carried over from earlier sessions.
        state.begin_session(7);
        state.prune(now);
        for (int i = 0; i < kOrdersPerDay; ++i, ++orderId) {
            state.place_order(es_future(11, "ESH4"), market_order(orderId, "BUY", 1), now);
            auto e = execution(-1, orderId, "e" + std::to_string(orderId), 1, 1, 4800);
            // Replaces the builder's fixed date with the simulated day's, so that a fill's own
            // time agrees with the clock passed to apply and prune.
            e.execution.time = day_text(day) + " 09:31:00 US/Eastern";
            state.apply(e, now);
            state.apply(commission(e.execution.execId, 2.25), now);
            state.apply(status_of(orderId, "Filled", 1, 0, 4800), now);
        }
        // The working order's status goes back and forth all day.
        for (int k = 0; k < 40; ++k) {
            // The last pass has k = 39, which is odd, so each day ends on Submitted. Every message
            // changes the status, 840 changes over the run, which is what tests the limit on a
            // single trade's log.
            state.apply(status_of(99, k % 2 ? "Submitted" : "PreSubmitted", 0, 1), now);
        }
        // Taken after the day's orders and before the next pruning, when the count is at its
        // highest.
        most = std::max(most, state.trades().size());
    }
    const WallTime end = T0 + std::chrono::days(kDays);
    state.begin_session(7);
    state.prune(end);

    // Bounded: the retention window's trades (a day more, for fills stamped later in the day
    // than the clock reading), the day's own and the working order, whatever the run's length.
    const std::size_t bound = static_cast<std::size_t>((retainedDays + 2) * kOrdersPerDay + 1);
    EXPECT_LE(most, bound);
    EXPECT_LE(state.trades().size(), bound);
    EXPECT_LE(state.fills().size(), bound);
    // The run places 210 orders besides the working one. This check fails if nothing was pruned,
    // even if a long retention made the bound above too large to notice.
    EXPECT_LT(state.trades().size(), static_cast<std::size_t>(kDays * kOrdersPerDay));
    EXPECT_LE(working->log.size(), State::TRADE_LOG_ENTRIES);
    EXPECT_EQ(working->log.back().status, "Submitted");

    // The working order stays; the last days' fills stay, the first days' are gone.
    EXPECT_EQ(state.find_trade(99), working);
    // After the loop orderId is 310, one past the last order placed, so this looks up 309 from the
    // final day.
    EXPECT_NE(state.find_trade(orderId - 1), nullptr);
    EXPECT_EQ(state.find_trade(100), nullptr);
    // An execution of seven days ago, listed again, is recognised: no new event.
    const int weekOld = orderId - 7 * kOrdersPerDay;
    state.begin_executions_request(5);
    auto again = execution(5, weekOld, "e" + std::to_string(weekOld), 1, 1, 4800);
    again.execution.time = day_text(kDays - 7) + " 09:31:00 US/Eastern";
    const std::size_t fillsBefore = state.fills().size();
    state.apply(again, end);
    // An unchanged count shows that the fill was still held and matched by its execId; had it been
    // pruned, the listing would have added it again.
    EXPECT_EQ(state.fills().size(), fillsBefore);
}

}  // namespace
}  // namespace tws
