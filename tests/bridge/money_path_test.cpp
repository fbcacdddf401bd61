// The money path under the sequences a trader's week brings, against the paper gateway: two
// brackets on one symbol, a rejection while a position is held, a lost report, a partial exit,
// manual trades, and commands handed out again.

#include <gtest/gtest.h>

#include <thread>

#include "bridge/core/json_text.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

using test_support::Json;
using namespace std::chrono_literals;

// These tests send commands to a bridge connected to the paper gateway, disturb the market or the
// account behind its back, pump the bridge for a while and then compare what is left. Three places
// are compared: the gateway's own orders and positions, the bridge's records in `tracked`, and the
// reports the service accepted. A command id ties a command to its first result, so a test reuses
// an id just where the repetition is the point. The bridge makes progress while it is pumped or a
// command is being sent, which is why pumps stand before the checks.
class MoneyPath : public test_support::ConnectedTradingTest {
  protected:
    // The offsets are distances from the current price, and no side is given, which the bridge
    // takes as BUY. At a price of 6900, offsets of 40 and 40 ask for a stop at 6860 and a target
    // at 6940.
    Json bracket(double stopOffset, double targetOffset, const std::string& id,
                 double quantity = 1) {
        Json result = open(Json{{"symbol", "MESZ6"},
                                {"quantity", quantity},
                                {"stopPrice", price - stopOffset},
                                {"targetPrice", price + targetOffset}},
                           id);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller therefore goes on with the unfilled answer.
        EXPECT_EQ(result["status"], "Filled") << result.dump();
        return result;
    }

    // The bridge's orders the paper gateway still works.
    std::vector<Json> working_orders() {
        std::vector<Json> out;
        for (const auto& o : paper_orders()) {
            const std::string status = o["status"];
            // Client id 17 marks the bridge's own orders, so manual trades and other clients'
            // orders are left out. Any status besides these three counts as working, which
            // includes an order that is filled in part.
            if (o["clientId"] == 17 && status != "Filled" && status != "Cancelled" &&
                status != "Inactive") {
                out.push_back(o);
            }
        }
        return out;
    }

    // The count is the total accepted since the test began, also across a new bridge, so waiting
    // for a second report means passing 2. It returns as soon as the count is reached and so
    // cannot show that no further report follows; tests that need an exact number pump on and
    // check the size.
    bool wait_for(const std::string& endpoint, std::size_t count,
                  std::chrono::milliseconds limit = 5000ms) {
        return test_support::run_until(
            *bridge, [&] { return accepted(endpoint).size() >= count; }, limit);
    }
};

// ---- a dead entry -------------------------------------------------------------------------

struct DeadEntryCase {
    const char* name;
    double heldBefore;  // BUY size held before the entry
    const char* side;
    bool filledAtTheGateway;  // the entry filled although the gateway called it dead
    // Chooses the branch of the test: true expects a normal filled answer and a kept record, false
    // an error and no record.
    bool answeredFilled;
};

// Uses WithParamInterface because MoneyPath already brings in testing::Test; TestWithParam would
// inherit it a second time.
class DeadEntry : public MoneyPath, public ::testing::WithParamInterface<DeadEntryCase> {};

// What was held before matters as much as the rejection: a position of 2 that stays at 2 must not
// pass for a fill, while one that goes from 2 to 3 must.
TEST_P(DeadEntry, CountsAsFilledOnlyWhenThePositionMovedByItsSize) {
    const DeadEntryCase& c = GetParam();
    // Opened without a stop or target, so that the position is all this step adds. A row whose
    // position was not reached would test another case, hence the ASSERT.
    if (c.heldBefore > 0) {
        ASSERT_EQ(open(Json{{"symbol", "MESZ6"}, {"quantity", c.heldBefore}}, "held")["status"],
                  "Filled");
    }
    // Armed after the position is opened, since both calls act on the next order and the setup
    // order would use them up.
    if (c.filledAtTheGateway) {
        gw->dead_after_fill_next_order("Cancelled");
    } else {
        gw->reject_next_order("Available Funds are insufficient", "Inactive");
    }
    // No quantity is given, which means 1. The stop goes on the losing side of the entry: 40 below
    // for a BUY, 40 above for a SELL. The side is wrapped in std::string because == on two char
    // pointers would compare addresses.
    const Json result =
        open(Json{{"symbol", "MESZ6"},
                  {"side", c.side},
                  {"stopPrice", std::string(c.side) == "BUY" ? price - 40 : price + 40}},
             "entry");
    // Read before the branch: a refused entry's answer carries its order id too, and the checks on
    // `tracked` need it in both cases.
    const std::int64_t id = result["orderId"];
    if (c.answeredFilled) {
        EXPECT_EQ(result["status"], "Filled") << result.dump();
        // The entry's own size, not the position: in the row that holds 2 beforehand the account
        // ends at 3, and the answer still says 1.
        EXPECT_EQ(result["filledQuantity"], 1.0);
        ASSERT_TRUE(bridge->tracked.count(id));
        // The answer has told of this fill, so the record must be marked accordingly or the fill
        // could be reported a second time.
        EXPECT_TRUE(bridge->tracked.at(id).reportedFill);
        return;
    }
    ASSERT_TRUE(result.contains("error")) << result.dump();
    // Compared by its start, as the gateway's own reason follows the status.
    EXPECT_TRUE(result["error"].get<std::string>().starts_with("order Inactive: "))
        << result.dump();
    EXPECT_FALSE(bridge->tracked.count(id));
    // Looks through the records by command and not by order id, because the entry's stop has a
    // record under an id of its own.
    for (const auto& [orderId, record] : bridge->tracked) {
        EXPECT_NE(record.commandId, "entry") << "a record of the refused entry stayed";
    }
}

// In the refused rows the position stays at 0 or 2. In the last two it moves by the entry's size,
// 0 to 1 and 2 to 3, although the gateway calls the order Cancelled.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeadEntry,
    ::testing::Values(DeadEntryCase{"RejectedWhileFlat", 0, "BUY", false, false},
                      DeadEntryCase{"RejectedWhileHoldingTheSameDirection", 2, "BUY", false, false},
                      DeadEntryCase{"RejectedWhileHoldingTheOtherDirection", 2, "SELL", false,
                                    false},
                      DeadEntryCase{"FilledButCalledDeadWhileFlat", 0, "BUY", true, true},
                      DeadEntryCase{"FilledButCalledDeadWhileHolding", 2, "BUY", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- two brackets on one symbol -----------------------------------------------------------

TEST_F(MoneyPath, CloseOfOneOfTwoBracketsLeavesNoExitWorkingOnTheFlatSymbol) {
    // Must exist before the commands are sent, as the cancellation line checked below is logged
    // while they run.
    test_support::LogCapture log;
    const Json first = bracket(40, 40, "c1");
    const Json second = bracket(30, 30, "c2");
    // Two stops and two targets; the two entries are Filled and so not counted.
    ASSERT_EQ(working_orders().size(), 4u);

    // Names the first bracket's orders alone, yet the close sells the symbol's whole position,
    // which leaves the second bracket's exits with nothing to protect.
    const Json closed = send("c3", "CLOSE",
                             Json{{"symbol", "MESZ6"},
                                  {"parentOrderId", first["orderId"]},
                                  {"stopOrderId", first["stopOrderId"]},
                                  {"targetOrderId", first["targetOrderId"]}});
    ASSERT_EQ(closed["status"], "Filled") << closed.dump();
    EXPECT_EQ(closed["filledQuantity"], 2.0);  // the whole position of the symbol
    // Gives the cancellations of the second bracket's exits time to reach the gateway and come
    // back.
    test_support::pump(*bridge, 300ms);
    EXPECT_EQ(position("MESZ6"), 0.0);
    EXPECT_TRUE(working_orders().empty()) << paper_orders().dump();
    // The second stop was not named in the command, so its cancellation has to come from the
    // bridge noticing that the symbol is flat.
    EXPECT_TRUE(log.any_contains("MESZ6 is flat: cancelling stop order " +
                                 to_json_text(second["stopOrderId"])));

    // Through the second bracket's old stop: nothing is left to open a short.
    move_price("MESZ6", price - 35);
    // A price 35 lower lies beyond the second stop, 30 below, but not the first, 40 below. A
    // second stop left working would sell 1 from flat and show as -1.
    test_support::pump(*bridge, 500ms);
    EXPECT_EQ(position("MESZ6"), 0.0);

    // Once the close is reported, no record of either entry is left to match a later trade.
    ASSERT_TRUE(wait_for("/close-report", 1));
    // The records go after the report has been accepted, so the bridge needs some more time here.
    test_support::pump(*bridge, 300ms);
    EXPECT_TRUE(bridge->tracked.empty()) << state_rows().dump();
}

// ---- PLACE_EXITS --------------------------------------------------------------------------

class PlaceExits : public MoneyPath {
  protected:
    // The fixture asks for the timing through this override when it builds a bridge, so the test
    // needs no bridge of its own.
    Timing timing() const override {
        Timing t = test_support::quick_trading_timing();
        // Long enough that the sale made 300 ms into the command falls between the cancelling of
        // the old exits and the placing of the new ones.
        t.exits_cancel_pause = Seconds{1.0};
        return t;
    }
};

// The new exits must be sized by what is held after the pause. Of 3 held, a sale of 1 leaves exits
// of 2; a sale of 3 leaves nothing to protect, and no exits may be placed.
TEST_F(PlaceExits, ReadsThePositionAgainAfterItsPause) {
    struct Case {
        const char* name;
        double soldDuringThePause;       // another client's sale while the old exits are cancelled
        std::optional<double> exitSize;  // absent: "position already gone"
    };
    const Case cases[] = {{"PartSold", 1, 2.0}, {"AllSold", 3, std::nullopt}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the rounds separate command ids. A repeated id would be answered with the first
        // round's result or refused as a different command.
        const std::string tag = std::to_string(++n);
        const Json entry = bracket(40, 40, "open" + tag, 3);
        // The sale needs a thread of its own because `send` keeps this one busy until the answer
        // arrives. The lambda captures by reference, so the thread must be joined before the round
        // ends.
        std::thread seller([&] {
            std::this_thread::sleep_for(300ms);
            gw->manual_trade("MESZ6", "SELL", c.soldDuringThePause);
        });
        // Gives no quantity, so the size comes from the position. The old exits are named for
        // cancelling, and that is what brings in the pause.
        const Json result =
            send("exits" + tag, "PLACE_EXITS",
                 Json{{"symbol", "MESZ6"},
                      {"stopPrice", price - 50},
                      {"targetPrice", price + 50},
                      {"cancelOrderIds", {entry["stopOrderId"], entry["targetOrderId"]}}});
        // Joined before the first ASSERT: a fatal assertion returns from the function, and
        // destroying a thread that is still joinable ends the whole process.
        seller.join();
        if (!c.exitSize) {
            // The whole answer is compared, so order ids in it would fail the test as well.
            EXPECT_EQ(result, (Json{{"error", "position already gone"}, {"errorCode", -1}}));
            EXPECT_TRUE(working_orders().empty()) << paper_orders().dump();
            continue;
        }
        ASSERT_EQ(result["status"], "placed") << result.dump();
        // Asks the gateway's order, not the answer, since the size that works there is what
        // counts.
        EXPECT_EQ(order(result["stopOrderId"])["quantity"], *c.exitSize);
        EXPECT_EQ(order(result["targetOrderId"])["quantity"], *c.exitSize);
        // Flat again for the next case.
        ASSERT_FALSE(send("flat" + tag, "FLATTEN_ALL", Json::object()).contains("error"));
        // Lets the flattening and the cancelled exits settle, so that nothing from this round
        // touches the next one.
        test_support::pump(*bridge, 500ms);
        ASSERT_EQ(position("MESZ6"), 0.0);
    }
}

// A second pair would mean two stops of 2 on a position of 2. Once both filled, the account would
// be short 2.
TEST_F(MoneyPath, PlaceExitsHandedOutTwicePlacesOnePairAndTheStopLeavesNothingShort) {
    ASSERT_EQ(open(Json{{"symbol", "MESZ6"}, {"quantity", 2}})["status"], "Filled");
    const Json params{{"symbol", "MESZ6"}, {"stopPrice", price - 20}, {"targetPrice", price + 20}};
    const Json first = send("x1", "PLACE_EXITS", params);
    ASSERT_EQ(first["status"], "placed") << first.dump();
    const Json again = send("x1", "PLACE_EXITS", params);
    // The same answer includes the same order ids, so the second call cannot have placed orders of
    // its own.
    EXPECT_EQ(again, first);
    EXPECT_EQ(working_orders().size(), 2u) << paper_orders().dump();

    // Beyond the stop at 20 below, so the stop sells the 2 held.
    move_price("MESZ6", price - 25);
    test_support::pump(*bridge, 800ms);
    EXPECT_EQ(position("MESZ6"), 0.0);
}

// ---- commands handed out again ------------------------------------------------------------

TEST_F(MoneyPath, AnOpenHandedOutAgainGetsItsFirstAnswerAlsoAfterARestart) {
    test_support::LogCapture log;
    const Json entry =
        Json{{"symbol", "MESZ6"}, {"stopPrice", price - 20}, {"targetPrice", price + 20}};
    // The answer is kept whole for the comparisons below, with the ids of the entry and both
    // exits.
    const Json first = send("c1", "OPEN", entry);
    ASSERT_EQ(first["status"], "Filled");
    ASSERT_TRUE(first.contains("stopOrderId"));
    ASSERT_TRUE(first.contains("targetOrderId"));

    EXPECT_EQ(send("c1", "OPEN", entry), first);
    EXPECT_TRUE(log.any_contains(
        "command c1 OPEN was already carried out; answering with its first result"));
    // The new bridge has just what was kept on disk, so the next answer shows that the result was
    // stored and not merely remembered.
    make_bridge();
    ASSERT_TRUE(connect());
    EXPECT_EQ(send("c1", "OPEN", entry), first);
    // One entry, one stop and one target after three sendings of the same command.
    EXPECT_EQ(paper_orders().size(), 3u);
}

// Two rules meet here: a result without orders is not replayed, yet the id stays bound to its
// command and parameters.
TEST_F(MoneyPath, ACommandThatPlacedNothingIsCarriedOutAgainButItsIdNamesOnlyIt) {
    test_support::LogCapture log;
    // The first try finds no contract and places nothing; handed out again, it is tried again.
    const Json unknown = send("c1", "OPEN", Json{{"symbol", "ZZZ9"}});
    EXPECT_EQ(unknown, (Json{{"error", "no security definition for ZZZ9"}}));
    EXPECT_EQ(send("c1", "OPEN", Json{{"symbol", "ZZZ9"}}), unknown);
    // Both answers read the same, so the missing log line is what tells a new try from a replay.
    EXPECT_FALSE(log.any_contains("was already carried out"));
    // Another command under the same id is not guessed at, whatever the first one did.
    EXPECT_EQ(send("c1", "OPEN", Json{{"symbol", "MESZ6"}}),
              (Json{{"error",
                     "command id c1 was already used by a different command; "
                     "nothing done"}}));
    // The calls above kept the command and changed its symbol; here the command itself differs.
    // Both count as a different command.
    EXPECT_EQ(send("c1", "CLOSE", Json{{"symbol", "MESZ6"}})["error"],
              "command id c1 was already used by a different command; nothing done");
    EXPECT_TRUE(paper_orders().empty());
    // The same order under a fresh id goes through, so the refusals above came from the id and not
    // from the order.
    EXPECT_EQ(send("c2", "OPEN", Json{{"symbol", "MESZ6"}})["status"], "Filled");
    EXPECT_EQ(paper_orders().size(), 1u);
}

// ---- manual closes ------------------------------------------------------------------------

TEST_F(MoneyPath, AfterFlattenAManualSaleClosesTheNewEntryAndItsRefusedReportIsSentAgain) {
    const Json old = bracket(40, 40, "c1");
    ASSERT_FALSE(send("c2", "FLATTEN_ALL", Json::object()).contains("error"));
    ASSERT_TRUE(wait_for("/close-report", 1));
    test_support::pump(*bridge, 300ms);
    // With the old entry's record gone, the manual sale below can be matched to the new entry
    // alone.
    EXPECT_FALSE(bridge->tracked.count(old["orderId"].get<std::int64_t>()));

    const Json fresh = open(Json{{"symbol", "MESZ6"}}, "c3");
    ASSERT_EQ(fresh["status"], "Filled");
    // Set after the flatten's report was accepted, so the one refusal falls on the report of the
    // manual sale.
    fail_next("/close-report", 1);
    ASSERT_TRUE(gw->manual_trade("MESZ6", "SELL", 1).has_value());
    test_support::pump(*bridge, 1500ms);
    ASSERT_EQ(requests_to("/close-report"), 2);  // the flatten's, then the refused manual one
    ASSERT_EQ(accepted("/close-report").size(), 1u);
    const std::int64_t entryId = fresh["orderId"];
    ASSERT_TRUE(bridge->tracked.count(entryId));
    // After the refusal the close stays on the entry's record; that is what lets it be sent again
    // later.
    ASSERT_TRUE(bridge->tracked.at(entryId).manualClose.has_value());

    // Kept across a restart, and sent again by the sweep until taken, once.
    make_bridge();
    ASSERT_TRUE(connect());
    // Called directly, so the test does not depend on when the sweep would next run.
    bridge->_sweep_fills();
    ASSERT_TRUE(wait_for("/close-report", 2));
    test_support::pump(*bridge, 300ms);
    // A second sweep after the report was taken must send nothing, which the size of 2 below
    // confirms.
    bridge->_sweep_fills();
    test_support::pump(*bridge, 1200ms);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[1]["reason"], "manual");
    EXPECT_EQ(closes[1]["symbol"], "MESZ6");
    EXPECT_EQ(closes[1]["quantity"], 1.0);
    // The record may go now that the service has accepted the report, and not earlier.
    EXPECT_FALSE(bridge->tracked.count(entryId));
}

// An execution that matches no record could look like the trader's own trade. It came from the
// bridge's order, so the other entry must not be reported as closed.
TEST_F(MoneyPath, AnExecutionOfOurOwnOrderWithoutARecordIsNoManualClose) {
    const Json entry = bracket(40, 40, "c1");
    // The entry a mistaken manual close would fall on: same symbol, same direction, no exits of
    // its own.
    const Json other = open(Json{{"symbol", "MESZ6"}}, "c2");
    ASSERT_EQ(other["status"], "Filled");
    // As after its bracket's close report was taken: the target's record has gone.
    bridge->remove_tracked(entry["targetOrderId"].get<std::int64_t>());
    move_price("MESZ6", price + 45);
    test_support::pump(*bridge, 1500ms);
    // Two entries of 1 less the target's sale of 1.
    EXPECT_EQ(position("MESZ6"), 1.0);
    // The text after << is evaluated on failure alone, when the list has an element 0.
    EXPECT_TRUE(accepted("/close-report").empty()) << accepted("/close-report")[0].dump();
    EXPECT_TRUE(bridge->tracked.count(other["orderId"].get<std::int64_t>()));
}

// ---- partial exits ------------------------------------------------------------------------

class PartialExit : public MoneyPath {
  protected:
    // Starts from the parent's timing and changes the gap between partial fills, so that a report
    // can be built while the exit is still filling.
    paper::Timing paper_timing() const override {
        paper::Timing t = MoneyPath::paper_timing();
        t.partialFillInterval = 150ms;
        return t;
    }
};

TEST_F(PartialExit, TheCloseReportCarriesWhatTheExitHasFilledWhenItIsBuilt) {
    const Json entry = bracket(40, 40, "c1", 3);
    // Set after the bracket is open, so the entry of 3 fills under the ordinary policy and the
    // target fills 1 at a time.
    paper::FillPolicy partial = test_support::fill_policy(paper::FillPolicy::Mode::Partial);
    partial.chunk = 1;
    ASSERT_TRUE(gw->set_fill_policy("MESZ6", partial));
    move_price("MESZ6", price + 45);
    ASSERT_TRUE(wait_for("/close-report", 1));
    // Longer than the remaining parts need at 150 ms apart, so a late part wrongly taken for
    // another close would show as a second report.
    test_support::pump(*bridge, 1500ms);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u) << "the rest of the exit was taken for another close";
    EXPECT_EQ(closes[0]["orderId"], entry["targetOrderId"]);
    EXPECT_EQ(closes[0]["quantity"], 3.0);
    EXPECT_EQ(position("MESZ6"), 0.0);
}

// ---- orders refused before anything is placed ---------------------------------------------

class Refusals : public MoneyPath {
  protected:
    // The parent's SetUp must run first, because the service, gateway and directory used here come
    // from it. The bridge it made is then replaced by one with a size limit, which has to connect
    // for itself.
    void SetUp() override {
        MoneyPath::SetUp();
        Config cfg(service.base(), "tok");
        cfg.port = gw->port();
        cfg.stateDir = dir.string();
        // The limit is inclusive: the test below opens 5 and has 6 refused.
        cfg.maxOrderQuantity = 5;
        bridge = std::make_unique<Bridge>(cfg, timing());
        ASSERT_TRUE(connect());
    }
};

TEST_F(Refusals, OversizedOrInvertedOrdersReachNoGateway) {
    struct Case {
        const char* name;
        Json params;
        const char* error;
    };
    // The error texts hold literal prices worked out from a starting price of 6900, such as 6950.0
    // for price + 50. They must change along with that price.
    const Case cases[] = {
        {"BillionContracts",
         {{"symbol", "MESZ6"}, {"quantity", 1e9}},
         "quantity 1000000000.0 is above maxOrderQuantity 5.0 of bridge.json"},
        {"BuyStopAboveTarget",
         {{"symbol", "MESZ6"}, {"stopPrice", price + 50}, {"targetPrice", price - 50}},
         "stopPrice 6950.0 is not below targetPrice 6850.0 of a BUY"},
        {"SellStopBelowTarget",
         {{"symbol", "MESZ6"},
          {"side", "SELL"},
          {"stopPrice", price - 80},
          {"targetPrice", price - 50}},
         "stopPrice 6820.0 is not above targetPrice 6850.0 of a SELL"},
        {"LimitBuyStopAboveItsLimit",
         {{"symbol", "MESZ6"},
          {"orderType", "LMT"},
          {"limitPrice", price - 100},
          {"stopPrice", price - 90}},
         "stopPrice 6810.0 is not below the entry price 6800.0 of a BUY"},
        {"LimitSellTargetAboveItsLimit",
         {{"symbol", "MESZ6"},
          {"side", "SELL"},
          {"orderType", "LMT"},
          {"limitPrice", price + 100},
          {"targetPrice", price + 110}},
         "targetPrice 7010.0 is not below the entry price 7000.0 of a SELL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.params, c.name), (Json{{"error", c.error}}));
    }
    // While flat, the missing position is answered before the size is looked at: 6 is above the
    // limit of 5, but the error does not mention it.
    EXPECT_EQ(
        send("x", "PLACE_EXITS", Json{{"symbol", "MESZ6"}, {"stopPrice", 1}, {"quantity", 6}}),
        (Json{{"error", "position already gone"}, {"errorCode", -1}}));
    ASSERT_EQ(open(Json{{"symbol", "MESZ6"}, {"quantity", 5}}, "five")["status"], "Filled");
    // The same parameters with 5 held now get as far as the limit. A new id is needed, as x
    // belongs to the earlier command.
    EXPECT_EQ(
        send("x2", "PLACE_EXITS", Json{{"symbol", "MESZ6"}, {"stopPrice", 1}, {"quantity", 6}}),
        (Json{{"error", "quantity 6.0 is above maxOrderQuantity 5.0 of bridge.json"}}));
    // The accepted entry of 5 is the one order the gateway saw.
    EXPECT_EQ(paper_orders().size(), 1u) << paper_orders().dump();
}

// ---- no exit larger than the position -------------------------------------------------------

struct ShrinkCase {
    const char* name;
    const char* side;    // of the trader's trade by hand
    double quantity;     // of it
    double stopsLeft;    // the bracket's stop size afterwards (0: cancelled)
    // An empty text means that the exits must stay as they are and no line about cutting or
    // cancelling may appear.
    const char* logged;  // a part of the WARNING line
};

class ExitsFitThePosition : public MoneyPath, public ::testing::WithParamInterface<ShrinkCase> {};

// A bracket of 2, then a trade by hand in TWS: whatever the trader did, the stop and target
// never exceed what is held, and each change is said at WARNING.
TEST_P(ExitsFitThePosition, WhateverTheTraderDidByHand) {
    const ShrinkCase& c = GetParam();
    test_support::LogCapture log;
    const Json b = bracket(40, 40, "c1", 2);
    ASSERT_TRUE(gw->manual_trade("MESZ6", c.side, c.quantity).has_value());
    const std::int64_t stop = b["stopOrderId"], target = b["targetOrderId"];
    // Both exits must match in the same look. Zero is checked by status, since a cancelled order's
    // quantity need not read 0.
    const auto settled = [&] {
        const Json s = order(stop), t = order(target);
        if (c.stopsLeft == 0) return s["status"] == "Cancelled" && t["status"] == "Cancelled";
        return s["quantity"] == c.stopsLeft && t["quantity"] == c.stopsLeft;
    };
    EXPECT_TRUE(test_support::run_until(*bridge, settled, 3000ms))
        << paper_orders().dump() << paper_positions().dump();
    if (*c.logged) {
        EXPECT_TRUE(log.any_contains(c.logged)) << c.logged;
    } else {
        EXPECT_FALSE(log.any_contains("cancelling") || log.any_contains("cut from"));
    }
    // Nothing the reconciling step did is done again.
    test_support::pump(*bridge, 300ms);
    EXPECT_TRUE(settled());
}

// From a position of 2 the rows reach 1, 0, -1 and 3. In the last one the exits stay at 2, the
// bridge's own share, and do not grow with the trader's extra contract.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitsFitThePosition,
    ::testing::Values(ShrinkCase{"SoldHalf", "SELL", 1, 1, "the position shrank to 1: stop order"},
                      ShrinkCase{"SoldAll", "SELL", 2, 0, "MESZ6 is flat: cancelling stop order"},
                      ShrinkCase{"ReversedToShort", "SELL", 3, 0,
                                 "the position is now short 1: stop order"},
                      ShrinkCase{"AddedMore", "BUY", 1, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A short the bridge opened, given new exits by PLACE_EXITS, then bought back and beyond by
// hand: the entry's manual close is reported, and the exits, now on the adding side, go.
TEST_F(MoneyPath, ATradeByHandThatReversesAShortClosesItsEntryAndItsExits) {
    const Json entry =
        open(Json{{"symbol", "MESZ6"}, {"side", "SELL"}, {"stopPrice", price + 40}}, "c1");
    ASSERT_EQ(entry["status"], "Filled");
    // Replaces the entry's stop with a pair that belongs to another command, so the clean-up must
    // find exits beyond those the entry was opened with. For a short the stop lies above the price
    // and the target below.
    const Json exits = send("c2", "PLACE_EXITS",
                            Json{{"symbol", "MESZ6"},
                                 {"stopPrice", price + 30},
                                 {"targetPrice", price - 30},
                                 {"cancelOrderIds", Json::array({entry["stopOrderId"]})}});
    ASSERT_EQ(exits["status"], "placed") << exits.dump();
    // From -1 to 3. Both exits are BUY orders and would now add to the long position.
    ASSERT_TRUE(gw->manual_trade("MESZ6", "BUY", 4).has_value());
    ASSERT_TRUE(wait_for("/close-report", 1)) << state_rows().dump();
    const Json close = accepted("/close-report").front();
    EXPECT_EQ(close["reason"], "manual");
    EXPECT_TRUE(test_support::run_until(*bridge, [&] { return working_orders().empty(); }))
        << paper_orders().dump();
}

}  // namespace
}  // namespace orvane
