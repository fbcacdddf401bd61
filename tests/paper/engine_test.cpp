/*
 * Checks how the engine carries a client's orders from placement to the account: fills, brackets,
 * crossing prices, refusals, amendments and the resulting positions and profit. A test places
 * orders through the fixture, lets the price or the clock move, and compares the lines from take()
 * or reads the engine's state. Tables drive the crossing, rejection and error cases, each row with
 * a fresh fixture. Expected prices follow from the quote, with the bid a quarter point below the
 * ask: buys at market pay the ask, sells receive the bid, and resting limits fill at their limit.
 */
#include <gtest/gtest.h>

#include "tests/case_names.h"
#include "tests/paper/engine_fixture.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using testing::EngineTest;
using testing::render;

TEST_F(EngineTest, MarketOrderFillsAtTheAskThenCommissionComesLater) {
    engine_.place(1, order(1, "BUY", 2, "MKT"), es_contract());
    EXPECT_EQ(take(), (std::vector<std::string>{"open 1 Submitted", "status 1 Submitted 0/2",
                                                "exec 1 BOT 2@6850", "open 1 Filled",
                                                "status 1 Filled 2/0"}));
    // The clock has not moved since the fill, so the report due after 300 ms must not come out
    // yet.
    engine_.poll();
    EXPECT_TRUE(take().empty()) << "the commission report waits";
    clock_->advance(std::chrono::milliseconds{300});
    engine_.poll();
    EXPECT_EQ(take(), (std::vector<std::string>{"commission 4.5"}));

    const auto positions = engine_.positions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].position, 2);
    // IB's average cost: price times multiplier, commission included. Worked by hand: 2 ES at
    // 6850 cost 685,000 and 4.50 commission, 685,004.50 for 2 contracts.
    EXPECT_DOUBLE_EQ(positions[0].avgCost, 342502.25);
    ASSERT_EQ(engine_.executions().size(), 1u);
    EXPECT_EQ(engine_.executions()[0].execution.cumQty, 2);
    // A fill that opens a position carries a huge value in realizedPNL instead of 0, so test for
    // it before adding such figures up.
    EXPECT_GE(engine_.executions()[0].commission.realizedPNL, 1e300) << "opening: no P&L";
}

TEST_F(EngineTest, BracketIsHeldUntilTheLastChildThenParentThenOcaCancel) {
    // Parent buy limit below the market, target above, stop below; only the stop transmits.
    Order parent = order(10, "BUY", 1, "LMT", 6840.0);
    // Keeps the parent with the engine until a later order of the bracket transmits.
    parent.transmit = false;
    Order target = order(11, "SELL", 1, "LMT", 6870.0);
    target.parentId = 10;
    // The stop below names the same group, so a fill of either child cancels the other.
    target.ocaGroup = "ov-10";
    target.ocaType = 1;
    target.transmit = false;
    // Unlike the other two orders, the target sets these two fields, which lets the test check
    // further down that they survive the wait.
    target.tif = "GTC";
    target.outsideRth = true;
    Order stop = order(12, "SELL", 1, "STP", kUnsetDouble, 6820.0);
    stop.parentId = 10;
    stop.ocaGroup = "ov-10";
    stop.ocaType = 1;

    engine_.place(1, parent, es_contract());
    engine_.place(1, target, es_contract());
    EXPECT_TRUE(take().empty()) << "nothing leaves before the bracket transmits";
    EXPECT_TRUE(engine_.find_order(1, 10)->held());

    // This one transmits and releases the two held orders with it. The children stay PreSubmitted
    // because the parent has not filled.
    engine_.place(1, stop, es_contract());
    EXPECT_EQ(take(),
              (std::vector<std::string>{"open 10 Submitted", "status 10 Submitted 0/1",
                                        "open 11 PreSubmitted", "status 11 PreSubmitted 0/1",
                                        "open 12 PreSubmitted", "status 12 PreSubmitted 0/1"}));
    EXPECT_EQ(engine_.find_order(1, 11)->order.tif, "GTC");
    EXPECT_TRUE(engine_.find_order(1, 11)->order.outsideRth);

    // The market falls through the entry limit; the children go live.
    set_es(6840.0);
    // The ask is now 6840, equal to the parent's limit, so it fills. Neither child fills in the
    // same move: the bid of 6839.75 is below the target of 6870 and the last price of 6840 above
    // the stop of 6820.
    EXPECT_EQ(take(), (std::vector<std::string>{"exec 10 BOT 1@6840", "open 10 Filled",
                                                "status 10 Filled 1/0", "open 11 Submitted",
                                                "status 11 Submitted 0/1", "open 12 Submitted",
                                                "status 12 Submitted 0/1"}));

    // Up through the target: it fills at its resting limit and the stop is cancelled as its OCA
    // sibling.
    set_es(6871.0);
    // The bid is 6870.75, but the target was resting and gets its limit of 6870. The sibling's 202
    // comes after the fill is reported.
    EXPECT_EQ(take(), (std::vector<std::string>{"exec 11 SLD 1@6870", "open 11 Filled",
                                                "status 11 Filled 1/0", "error 12 202",
                                                "status 12 Cancelled 0/1"}));
    // A closed position keeps its row, with quantity 0.
    EXPECT_EQ(engine_.positions()[0].position, 0);
}

TEST_F(EngineTest, ChildWaitsForItsParentEvenWhenItsPriceIsCrossed) {
    Order parent = order(20, "BUY", 1, "LMT", 6800.0);
    parent.transmit = false;
    Order stop = order(21, "SELL", 1, "STP", kUnsetDouble, 6900.0);  // already crossed
    stop.parentId = 20;
    engine_.place(1, parent, es_contract());
    engine_.place(1, stop, es_contract());
    take();
    // Makes the engine look at prices again. On its own the stop would trigger, since 6850.25 is
    // below 6900, but the parent's limit of 6800 is not reached.
    set_es(6850.25);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(engine_.find_order(1, 21)->status, "PreSubmitted");
}

TEST_F(EngineTest, CancellingAParentCancelsItsChildren) {
    Order parent = order(30, "BUY", 1, "LMT", 6800.0);
    parent.transmit = false;
    Order stop = order(31, "SELL", 1, "STP", kUnsetDouble, 6790.0);
    stop.parentId = 30;
    engine_.place(1, parent, es_contract());
    engine_.place(1, stop, es_contract());
    take();
    engine_.cancel(1, 30);
    EXPECT_EQ(take(), (std::vector<std::string>{"error 30 202", "status 30 Cancelled 0/1",
                                                "error 31 202", "status 31 Cancelled 0/1"}));
}

// One order placed at the opening quote, then one price move. At most one of the two fill flags is
// true in a row.
struct CrossCase {
    const char* name;
    const char* action;
    const char* type;
    double price;    // limit or stop price
    double move_to;  // where the market goes next
    bool fills_at_once;
    bool fills_after_move;
    double fill_price;  // of whichever fill happens
};

class Crossing : public EngineTest, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(Crossing, LimitAndStopFillWhenThePriceCrosses) {
    const auto& c = GetParam();
    Order o = std::string(c.type) == "LMT" ? order(40, c.action, 1, "LMT", c.price)
                                           : order(40, c.action, 1, "STP", kUnsetDouble, c.price);
    engine_.place(1, o, es_contract());
    // Held across the price move: the engine updates this record in place, so the pointer sees the
    // later status.
    const OrderRecord* rec = engine_.find_order(1, 40);
    EXPECT_EQ(rec->status == "Filled", c.fills_at_once);
    set_es(c.move_to);
    EXPECT_EQ(rec->status == "Filled", c.fills_at_once || c.fills_after_move);
    if (rec->status == "Filled") {
        // A sell stop at 6840 triggers when the last price reaches 6840 and then sells at the bid,
        // 6839.75. A buy limit resting at 6845 fills at 6845 even when the market drops to 6830,
        // while one placed at 6855 against an ask of 6850 pays 6850.
        EXPECT_DOUBLE_EQ(rec->avgFillPrice, c.fill_price);
    }
}

// With ESZ6 at 6850.00: bid 6849.75, ask 6850.00, last 6850.00. After a move to P: ask P,
// bid P - 0.25, last P.
INSTANTIATE_TEST_SUITE_P(
    Table, Crossing,
    ::testing::Values(
        CrossCase{"BuyLimitBelowWaits", "BUY", "LMT", 6845.0, 6846.0, false, false, 0},
        CrossCase{"BuyLimitFillsWhenAskReaches", "BUY", "LMT", 6845.0, 6845.0, false, true, 6845},
        CrossCase{"RestingBuyLimitFillsAtItsLimitWhenTheMarketGaps", "BUY", "LMT", 6845.0, 6830.0,
                  false, true, 6845},
        CrossCase{"RestingSellLimitFillsAtItsLimitWhenTheMarketGaps", "SELL", "LMT", 6860.0, 6875.0,
                  false, true, 6860},
        CrossCase{"MarketableBuyLimitFillsAtOnce", "BUY", "LMT", 6855.0, 6855.0, true, false, 6850},
        CrossCase{"SellLimitAboveFillsOnRally", "SELL", "LMT", 6860.0, 6860.25, false, true, 6860},
        CrossCase{"SellStopTriggersOnLast", "SELL", "STP", 6840.0, 6840.0, false, true, 6839.75},
        CrossCase{"SellStopWaitsAbove", "SELL", "STP", 6840.0, 6840.25, false, false, 0},
        CrossCase{"BuyStopTriggersOnRally", "BUY", "STP", 6860.0, 6861.0, false, true, 6861},
        CrossCase{"BuyStopAlreadyThroughFillsAtOnce", "BUY", "STP", 6849.0, 6849.0, true, false,
                  6850}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, PartialFillsComeInChunksOverTime) {
    // Parts of one contract, so an order for 3 needs three fills.
    market_.find_mutable(es_->details.contract.conId)->fill =
        FillPolicy{FillPolicy::Mode::Partial, 1.0, "", "Inactive"};
    engine_.place(1, order(50, "BUY", 3, "MKT"), es_contract());
    EXPECT_EQ(take(), (std::vector<std::string>{"open 50 Submitted", "status 50 Submitted 0/3",
                                                "exec 50 BOT 1@6850", "open 50 Submitted",
                                                "status 50 Submitted 1/2"}));
    engine_.poll();
    EXPECT_TRUE(take().empty()) << "the next part waits for the interval";
    // One interval brings both the first part's commission, due since 300 ms, and the second part;
    // the commission is reported first.
    clock_->advance(std::chrono::milliseconds{1000});
    engine_.poll();
    auto lines = take();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "commission 2.25");
    EXPECT_EQ(lines[1], "exec 50 BOT 1@6850");
    EXPECT_EQ(lines.back(), "status 50 Submitted 2/1");
    clock_->advance(std::chrono::milliseconds{1000});
    engine_.poll();
    EXPECT_EQ(take().back(), "status 50 Filled 3/0");
    // cumQty runs over the whole order: 3 on the last part, though that part was 1.
    EXPECT_EQ(engine_.executions().back().execution.cumQty, 3);
}

struct RejectCase {
    const char* name;
    const char* status;
};

class Rejects : public EngineTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Rejects, PolicyRejectsWithReasonAndStatus) {
    market_.find_mutable(es_->details.contract.conId)->fill =
        FillPolicy{FillPolicy::Mode::Reject, 1.0, "Insufficient margin", GetParam().status};
    std::vector<std::string> texts;
    // Replaces the fixture's observer to catch the error text, which render() leaves out, and to
    // record the lines without the usual filter: a position notice would show up here.
    engine_.set_observer([&](const EngineEvent& e) {
        if (auto* err = std::get_if<OrderErrorEvent>(&e)) texts.push_back(err->text);
        events_.push_back(render(e));
    });
    engine_.place(1, order(60, "BUY", 1, "MKT"), es_contract());
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "error 60 201", std::string("status 60 ") + GetParam().status + " 0/1"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Order rejected - reason:Insufficient margin"}));
    EXPECT_TRUE(engine_.positions().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Rejects,
                         ::testing::Values(RejectCase{"Inactive", "Inactive"},
                                           RejectCase{"Cancelled", "Cancelled"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, RejectNextAppliesOnceAndTakesTheBracketWithIt) {
    // Hits the parent, the first order of the bracket. The child is then cancelled with 202 rather
    // than rejected with 201.
    engine_.reject_next("The order was rejected by the exchange");
    Order parent = order(70, "BUY", 1, "MKT");
    parent.transmit = false;
    Order stop = order(71, "SELL", 1, "STP", kUnsetDouble, 6800.0);
    stop.parentId = 70;
    engine_.place(1, parent, es_contract());
    engine_.place(1, stop, es_contract());
    EXPECT_EQ(take(), (std::vector<std::string>{"error 70 201", "status 70 Inactive 0/1",
                                                "error 71 202", "status 71 Cancelled 0/1"}));
    engine_.place(1, order(72, "BUY", 1, "MKT"), es_contract());
    EXPECT_EQ(engine_.find_order(1, 72)->status, "Filled");
}

TEST_F(EngineTest, NeverPolicyKeepsOrdersWorking) {
    // Even a market order stays working under this policy, also after a price move. force_fill
    // goes past the policy and names the order by permId.
    market_.find_mutable(es_->details.contract.conId)->fill.mode = FillPolicy::Mode::Never;
    engine_.place(1, order(80, "BUY", 1, "MKT"), es_contract());
    set_es(6851.0);
    EXPECT_EQ(engine_.find_order(1, 80)->status, "Submitted");
    EXPECT_TRUE(engine_.force_fill(engine_.find_order(1, 80)->order.permId, 6851.0));
    EXPECT_EQ(engine_.find_order(1, 80)->status, "Filled");
}

TEST_F(EngineTest, ModifyBySameIdMovesTheLimitAndCanFill) {
    engine_.place(1, order(90, "BUY", 1, "LMT", 6800.0), es_contract());
    take();
    // Same client and id, so this amends the resting order. Its new limit equals the ask of 6850
    // and it fills right after the amended order is reported.
    engine_.place(1, order(90, "BUY", 1, "LMT", 6850.0), es_contract());
    EXPECT_EQ(take(), (std::vector<std::string>{"open 90 Submitted", "status 90 Submitted 0/1",
                                                "exec 90 BOT 1@6850", "open 90 Filled",
                                                "status 90 Filled 1/0"}));
    engine_.place(1, order(90, "BUY", 1, "LMT", 6700.0), es_contract());
    EXPECT_EQ(take(), (std::vector<std::string>{"error 90 104"}));
}

struct ErrorCase {
    const char* name;
    // Gets the ES contract as well, for cases that need a listed contract to provoke the error.
    std::function<void(Engine&, const Contract&)> act;
    int code;
};

class Errors : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, AnswerWithTheGatewaysCode) {
    GetParam().act(engine_, es_contract());
    const auto lines = take();
    ASSERT_FALSE(lines.empty());
    // Takes the text after the last space of the last line, so the error has to be the final
    // event: "error 5 10148" gives 10148. Earlier lines, such as those of the fill in
    // CancelFilled, are passed over.
    EXPECT_EQ(lines.back().substr(lines.back().rfind(' ') + 1), std::to_string(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Errors,
    ::testing::Values(ErrorCase{"UnknownContract",
                                [](Engine& e, const Contract&) {
                                    Contract c;
                                    c.secType = "FUT";
                                    c.localSymbol = "ESZ9";
                                    c.exchange = "CME";
                                    Order o;
                                    o.orderId = 1;
                                    o.action = "BUY";
                                    o.totalQuantity = 1;
                                    o.orderType = "MKT";
                                    e.place(1, o, c);
                                },
                                200},
                      ErrorCase{"CancelUnknown",
                                [](Engine& e, const Contract&) { e.cancel(1, 999); }, 10147},
                      ErrorCase{"CancelFilled",
                                [](Engine& e, const Contract& c) {
                                    // The market order fills at once, so the cancel finds a
                                    // finished order, which has a code of its own apart from an
                                    // unknown id.
                                    Order o;
                                    o.orderId = 5;
                                    o.action = "BUY";
                                    o.totalQuantity = 1;
                                    o.orderType = "MKT";
                                    e.place(1, o, c);
                                    e.cancel(1, 5);
                                },
                                10148},
                      ErrorCase{"UnsupportedType",
                                [](Engine& e, const Contract& c) {
                                    Order o;
                                    o.orderId = 6;
                                    o.action = "BUY";
                                    o.totalQuantity = 1;
                                    o.orderType = "TRAIL";
                                    e.place(1, o, c);
                                },
                                387},
                      ErrorCase{"MissingParent",
                                [](Engine& e, const Contract& c) {
                                    Order o;
                                    o.orderId = 7;
                                    o.action = "SELL";
                                    o.totalQuantity = 1;
                                    o.orderType = "STP";
                                    o.auxPrice = 6000;
                                    // Each case runs on a fresh engine, so the order 6 of the case
                                    // above does not exist here.
                                    o.parentId = 6;
                                    e.place(1, o, c);
                                },
                                135}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, RoundTripRealisesProfitNetOfCommissions) {
    engine_.place(1, order(100, "BUY", 2, "MKT"), es_contract());  // at 6850.00
    set_es(6860.25);
    engine_.place(1, order(101, "SELL", 2, "MKT"), es_contract());  // at bid 6860.00
    const auto& ex = engine_.executions();
    ASSERT_EQ(ex.size(), 2u);
    // (6860 - 6850) * 50 * 2 minus both commissions of 4.50.
    EXPECT_NEAR(ex[1].commission.realizedPNL, 1000.0 - 9.0, 1e-6);
    const AccountValues v = engine_.account_values("DU1234567");
    // With the position closed, the starting 1,000,000 has moved by exactly the realised 991, and
    // no margin is held.
    EXPECT_NEAR(v.netLiquidation, 1000000.0 + 1000.0 - 9.0, 1e-6);
    EXPECT_NEAR(v.maintMargin, 0.0, 1e-9);
    EXPECT_EQ(engine_.positions()[0].position, 0);
}

TEST_F(EngineTest, PortfolioMarksOpenPositions) {
    engine_.place(1, order(110, "BUY", 1, "MKT"), es_contract());
    set_es(6860.0);
    const auto items = engine_.portfolio("DU1234567");
    ASSERT_EQ(items.size(), 1u);
    // Marked at the middle of bid 6859.75 and ask 6860.00, not at the last price of 6860.
    EXPECT_DOUBLE_EQ(items[0].marketPrice, 6859.875);
    // Worked by hand: 1 ES bought for 342,500 plus 2.25 commission, marked at 6859.875 x 50 =
    // 342,993.75: 491.50 up.
    EXPECT_NEAR(items[0].unrealizedPnl, 491.5, 1e-6);
    const AccountValues v = engine_.account_values("DU1234567");
    EXPECT_NEAR(v.maintMargin, 22000.0, 1e-9);
    EXPECT_GT(v.buyingPower, 0.0);
}

TEST_F(EngineTest, ManualTradeByAnotherClientFillsAndIsRecorded) {
    // Takes the instrument itself and no client or order id; the fill is booked under client 0,
    // and selling from flat leaves a short of 1.
    const auto perm = engine_.manual_trade(*es_, "SELL", 1);
    ASSERT_TRUE(perm.has_value());
    ASSERT_EQ(engine_.executions().size(), 1u);
    const auto& e = engine_.executions()[0].execution;
    EXPECT_EQ(e.clientId, 0);
    EXPECT_EQ(e.side, "SLD");
    EXPECT_EQ(engine_.positions()[0].position, -1);
}

TEST_F(EngineTest, NextOrderIdRisesPastEveryIdSeen) {
    EXPECT_EQ(engine_.next_order_id(), 1);
    // The id jumps to 42, one past the highest seen; the unused 2 to 40 are not handed out.
    engine_.place(1, order(41, "BUY", 1, "LMT", 6000.0), es_contract());
    EXPECT_EQ(engine_.next_order_id(), 42);
}

}  // namespace
}  // namespace paper
