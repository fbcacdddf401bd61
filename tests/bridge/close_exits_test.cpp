// CLOSE, FLATTEN_ALL, PLACE_EXITS, MODIFY_SLTP and CANCEL_ORDER against the paper gateway.

#include <gtest/gtest.h>

#include "bridge/orders/planned_order.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

using test_support::Json;
using namespace std::chrono_literals;

// The fixture for the exit commands. The tests call the bridge's command coroutines directly and
// then look at three places: the gateway's orders and positions, the reports that were accepted,
// and the bridge's own records.
class Exits : public test_support::ConnectedTradingTest {
  protected:
    // Hands the coroutine to the fixture's command helper and returns its JSON answer, so a test
    // reads as plain sequential steps.
    Json run(asio::awaitable<void> op) { return command(std::move(op)); }
};

TEST_F(Exits, CloseCancelsTheBracketAndReportsTheClose) {
    // A full bracket takes three consecutive ids: the entry n, the target n + 1 and the stop n +
    // 2. The stop and target lie 40 away on either side, so both are still working when the close
    // arrives.
    const Json entry = open(Json{{"symbol", "MESZ6"},
                                 {"quantity", 3},
                                 {"stopPrice", price - 40},
                                 {"targetPrice", price + 40}});
    ASSERT_EQ(entry["status"], "Filled");
    const std::int64_t n = entry["orderId"];

    // The stop's id goes in as text and the target's as a number; the command has to accept both
    // forms.
    const Json result = run(bridge->_close("c2", Json{{"symbol", "MESZ6"},
                                                      {"parentOrderId", n},
                                                      {"stopOrderId", std::to_string(n + 2)},
                                                      {"targetOrderId", n + 1}}));
    const std::int64_t closeId = result["orderId"];
    EXPECT_EQ(order(n + 1)["status"], "Cancelled");
    EXPECT_EQ(order(n + 2)["status"], "Cancelled");
    const Json close = order(closeId);
    // No side or quantity was given to the close. Both follow from the position: long 3 is closed
    // by selling 3.
    EXPECT_EQ(close["action"], "SELL");
    EXPECT_EQ(close["quantity"], 3.0);
    EXPECT_EQ(close["orderType"], "MKT");
    EXPECT_EQ(close["outsideRth"], true);
    EXPECT_EQ(result["status"], "Filled");
    EXPECT_EQ(result["filledQuantity"], 3.0);
    EXPECT_EQ(result["commissionCents"], 186);
    // Exactly flat: had an exit filled beside the close, the position would have turned short.
    EXPECT_EQ(position("MESZ6"), 0.0);

    ASSERT_TRUE(
        test_support::run_until(*bridge, [&] { return !accepted("/close-report").empty(); }));
    // The wait above ends at the first report. Running the bridge a little longer gives a second,
    // mistaken report time to arrive, without which the count of one would prove little.
    test_support::pump(*bridge, 400ms);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["orderId"], closeId);
    EXPECT_EQ(closes[0]["reason"], "close");
    // The report carries the price at which the entry filled, so the record of the entry must
    // still be there when the report is built.
    EXPECT_EQ(closes[0]["entryPrice"], entry["avgFillPrice"]);
    // The close took its whole bracket out of the store.
    EXPECT_TRUE(bridge->tracked.empty());
    // The stored rows must go along with the records in memory.
    EXPECT_EQ(state_rows(), Json::array());
}

// Nothing is held yet, but the named entry's rest would open a position after the close: it
// goes, its children with it, and the store lets go of what ended unfilled.
TEST_F(Exits, CloseOfAFlatSymbolCancelsItsNamedWorkingEntry) {
    // A limit 500 below the price stays working, so there is an entry but no position. With no
    // target given, the stop takes n + 1 instead of n + 2.
    const Json pending = open(Json{{"symbol", "MESZ6"},
                                   {"orderType", "LMT"},
                                   {"limitPrice", price - 500},
                                   {"stopPrice", price - 600}});
    ASSERT_EQ(pending["pending"], true);
    const std::int64_t n = pending["orderId"];
    const Json result = run(bridge->_close(
        "c2", Json{{"symbol", "MESZ6"}, {"parentOrderId", n}, {"stopOrderId", n + 1}}));
    // The answer is still an error, because there was nothing to close, although the cancels below
    // did take place.
    EXPECT_EQ(result, (Json{{"error", "position already gone"}, {"errorCode", -1}}));
    EXPECT_EQ(order(n)["status"], "Cancelled");
    EXPECT_EQ(order(n + 1)["status"], "Cancelled");
    EXPECT_TRUE(test_support::run_until(*bridge, [&] { return bridge->tracked.empty(); }));
}

TEST_F(Exits, FlattenClosesFuturesAndOptionsButNotStocks) {
    // Sets up four things that flattening must tell apart: a long future, a short option, a stock
    // holding and an entry that is still working.
    ASSERT_EQ(open(Json{{"symbol", "MESZ6"}, {"quantity", 2}})["status"], "Filled");
    const std::string occ = spy_option();
    ASSERT_EQ(open(Json{{"symbol", occ}, {"secType", "OPT"}, {"side", "SELL"}}, "c2")["status"],
              "Filled");
    // Traded at the gateway directly and not through the bridge, so the bridge has no entry of its
    // own for this stock.
    ASSERT_TRUE(gw->manual_trade("SPY", "BUY", 10).has_value());
    const Json working =
        open(Json{{"symbol", "MESZ6"}, {"orderType", "LMT"}, {"limitPrice", price - 500}}, "c3");
    ASSERT_EQ(working["pending"], true);

    const Json result = run(bridge->_flatten("c4"));
    // Two counts the positions being closed, the future and the option. Neither the stock nor the
    // cancelled entry adds to it.
    EXPECT_EQ(result, (Json{{"status", "flattening 2"}}));
    ASSERT_TRUE(
        test_support::run_until(*bridge, [&] { return accepted("/close-report").size() >= 2; }));
    // Cancels are sent before the answer and taken by the gateway a moment later.
    EXPECT_EQ(order(working["orderId"])["status"], "Cancelled");
    // Allows time for a third report, which would mean that the stock or the unfilled entry had
    // been reported as well.
    test_support::pump(*bridge, 400ms);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 2u);
    for (const Json& c : closes) EXPECT_EQ(c["reason"], "flatten");
    EXPECT_EQ(position("MESZ6"), 0.0);
    EXPECT_EQ(position(occ), 0.0);
    // The ten shares are still held.
    EXPECT_EQ(position("SPY"), 10.0);
    // The entry that ended unfilled has nothing to report, and leaves with its children.
    test_support::run_until(
        *bridge, [&] { return !bridge->tracked.count(working["orderId"].get<std::int64_t>()); });
    // The wait before this does not check its own result; this expectation decides whether the
    // record has gone.
    EXPECT_FALSE(bridge->tracked.count(working["orderId"].get<std::int64_t>()));
}

TEST_F(Exits, FlattenWithNoPositionsCancelsEveryOrder) {
    const Json working = open(Json{{"symbol", "MESZ6"},
                                   {"orderType", "LMT"},
                                   {"limitPrice", price - 500},
                                   {"stopPrice", price - 600}});
    // The number in the status counts positions, so it is 0 here even though the entry and its
    // stop are working.
    const Json result = run(bridge->_flatten("c2"));
    EXPECT_EQ(result, (Json{{"status", "flattening 0"}}));
    // FLATTEN_ALL answers once its cancels are sent; the gateway takes them a moment later.
    EXPECT_TRUE(test_support::run_until(
        *bridge, [&] { return order(working["orderId"])["status"] == "Cancelled"; }, 2000ms))
        << order(working["orderId"]).dump();
}

TEST_F(Exits, FlattenThatCannotReachTheGatewaySaysWhatItCouldNotClose) {
    ASSERT_EQ(open(Json{{"symbol", "MESZ6"}})["status"], "Filled");
    const Json working =
        open(Json{{"symbol", "MESZ6"}, {"orderType", "LMT"}, {"limitPrice", price - 500}}, "c2");
    ASSERT_EQ(working["pending"], true);
    // Taken before flattening, so that a record added for an order that failed to go out shows up
    // as a difference at the end.
    const std::size_t records = bridge->tracked.size();
    // The socket goes: cancels and orders fail, the positions the layer last heard of remain.
    gw->refuse_connections(5000ms);
    // New connections are refused before this one is dropped; the other way round the bridge could
    // reconnect in between and the flatten might succeed.
    gw->drop_connections();
    // The bridge has to notice the loss first. Until then it would treat the connection as usable.
    ASSERT_TRUE(test_support::run_until(*bridge, [&] { return !bridge->ib.isConnected(); }));

    const Json result = run(bridge->_flatten("c3"));
    // Status and error come together: nothing was flattened, and the error names the position that
    // is still open along with a reason.
    EXPECT_EQ(result["status"], "flattening 0");
    ASSERT_TRUE(result.contains("error")) << result.dump();
    EXPECT_TRUE(result["error"].get<std::string>().starts_with("not flattened: MESZ6: "))
        << result.dump();
    // No record is left of an order that never went out.
    EXPECT_EQ(bridge->tracked.size(), records);
    // The stored rows are held to the same count as the records in memory.
    EXPECT_EQ(state_rows().size(), records);
}

TEST_F(Exits, PlaceExitsPutsAnOcaPairOnTheWholePosition) {
    const Json entry = open(Json{{"symbol", "MESZ6"}, {"quantity", 2}});
    ASSERT_EQ(entry["status"], "Filled");
    const Json result = run(bridge->_place_exits("c2", Json{{"symbol", "MESZ6"},
                                                            {"stopPrice", price - 40},
                                                            {"targetPrice", price + 40},
                                                            {"parentOrderId", entry["orderId"]}}));
    ASSERT_EQ(result["status"], "placed") << result.dump();
    // The target takes the lower id and the stop the next one, the same order as in a bracket.
    const std::int64_t target = result["targetOrderId"], stop = result["stopOrderId"];
    EXPECT_EQ(stop, target + 1);
    EXPECT_EQ(result["symbol"], "MESZ6");
    // Both exits must match in all of these fields. They sell the full 2 held, and the shared OCA
    // group ties them together so that one filling can take the other away.
    for (const Json& o : {order(target), order(stop)}) {
        EXPECT_EQ(o["action"], "SELL");
        EXPECT_EQ(o["quantity"], 2.0);
        EXPECT_EQ(o["tif"], "GTC");
        EXPECT_EQ(o["outsideRth"], true);
        // The group is named after the number just below the target's: a target of 12 and a stop
        // of 13 would share ov-x-11.
        EXPECT_EQ(o["ocaGroup"], "ov-x-" + std::to_string(target - 1));
        EXPECT_EQ(o["ocaType"], EXIT_OCA_TYPE);
        // At the gateway the pair stands alone, with no parent order. The link to the entry lives
        // in the bridge's record, checked below through parentOrderId.
        EXPECT_EQ(o["parentId"], 0);
    }
    EXPECT_EQ(order(target)["lmtPrice"], price + 40);
    EXPECT_EQ(order(stop)["auxPrice"], price - 40);
    const auto& rec = bridge->tracked.at(stop);
    EXPECT_EQ(rec.role, "stop");
    EXPECT_EQ(rec.parentOrderId, entry["orderId"].get<std::int64_t>());
    // Asserted first because the next line dereferences it.
    ASSERT_TRUE(rec.entryPrice.has_value());
    // Compared within 0.2 and not for equality, unlike the entry price in the close report above.
    EXPECT_NEAR(*rec.entryPrice, entry["avgFillPrice"].get<double>(), 0.2);

    // Both moved at once; the gateway shows the new prices.
    const Json modified = run(bridge->_modify("c3", Json{{"stopOrderId", std::to_string(stop)},
                                                         {"newStopPrice", price - 30},
                                                         {"targetOrderId", target},
                                                         {"newTargetPrice", price + 30}}));
    // The ids come back in the form they were given, the stop's as text and the target's as a
    // number. The status counts the orders changed.
    EXPECT_EQ(modified, (Json{{"status", "modified 2"},
                              {"stopOrderId", std::to_string(stop)},
                              {"targetOrderId", target}}));
    // The answer does not wait for the gateway to show the new prices, so the bridge runs on
    // briefly before they are read.
    test_support::pump(*bridge, 200ms);
    EXPECT_EQ(order(stop)["auxPrice"], price - 30);
    EXPECT_EQ(order(target)["lmtPrice"], price + 30);

    // Replaced by a new pair: the old one is cancelled first.
    const Json again = run(bridge->_place_exits(
        "c4",
        Json{{"symbol", "MESZ6"},
             {"stopPrice", price - 50},
             {"cancelOrderIds", Json::array({target, std::to_string(stop), "junk", nullptr})}}));
    // The list of ids to cancel mixes a number, a numeric text, a word and a null. The entries
    // that are no ids must not stop the placing or keep the real ones from being cancelled.
    EXPECT_EQ(again["status"], "placed");
    // With just a stop price given, one order is placed and the answer has no key for a target.
    EXPECT_FALSE(again.contains("targetOrderId"));
    EXPECT_EQ(order(target)["status"], "Cancelled");
    EXPECT_EQ(order(stop)["status"], "Cancelled");
}

TEST_F(Exits, PlaceExitsChecksComeInOrder) {
    // This call lacks both a position and a price, and the missing position is what gets reported,
    // so that check comes before the one for prices.
    EXPECT_EQ(run(bridge->_place_exits("c1", Json{{"symbol", "MESZ6"}})),
              (Json{{"error", "position already gone"}, {"errorCode", -1}}));
    ASSERT_EQ(open(Json{{"symbol", "MESZ6"}}, "c2")["status"], "Filled");
    EXPECT_EQ(run(bridge->_place_exits("c3", Json{{"symbol", "MESZ6"}})),
              (Json{{"error", "no stop or target given"}}));
    // Nothing is held in QQQZ9 either, yet the answer speaks of the definition: the symbol is
    // resolved before the position is looked at.
    EXPECT_EQ(run(bridge->_place_exits("c4", Json{{"symbol", "QQQZ9"}, {"stopPrice", 1}})),
              (Json{{"error", "no security definition for QQQZ9"}}));
}

TEST_F(Exits, PlaceExitsWhoseBothOrdersAreRejectedSaysWhy) {
    // The entry must fill before the rejecting policy is set, or there would be no position to
    // protect. Being short, it has its stop above the price and its target below.
    ASSERT_EQ(open(Json{{"symbol", "MESZ6"}, {"side", "SELL"}})["status"], "Filled");
    paper::FillPolicy reject = test_support::fill_policy(paper::FillPolicy::Mode::Reject);
    reject.reason = "Exceeds the position limit";
    gw->set_fill_policy("MESZ6", reject);
    const Json result = run(bridge->_place_exits(
        "c2", Json{{"symbol", "MESZ6"}, {"stopPrice", price + 40}, {"targetPrice", price - 40}}));
    // A rejection is reported as an error, but the ids stay in the answer because both orders had
    // been given numbers by then.
    ASSERT_TRUE(result.contains("error")) << result.dump();
    EXPECT_TRUE(result.contains("targetOrderId"));
    EXPECT_TRUE(result.contains("stopOrderId"));
    const std::string error = result["error"];
    EXPECT_TRUE(error.starts_with("exits rejected: ")) << error;
    // The gateway's own reason has to survive inside the bridge's wording.
    EXPECT_NE(error.find("Exceeds the position limit"), std::string::npos) << error;
    // A rejected pair has nothing to report: its records leave.
    test_support::pump(*bridge, 300ms);
    EXPECT_FALSE(bridge->tracked.count(result["stopOrderId"].get<std::int64_t>()));
}

TEST_F(Exits, ModifyWithNothingToMatch) {
    // A new price without any order id and, below, an id that belongs to no order end in the same
    // error; neither call may pick an order on its own.
    EXPECT_EQ(run(bridge->_modify("c1", Json{{"newStopPrice", 10}})),
              (Json{{"error", "no open stop or target order matched"}, {"errorCode", -1}}));
    EXPECT_EQ(run(bridge->_modify("c2", Json{{"stopOrderId", 999}, {"newStopPrice", 10}})),
              (Json{{"error", "no open stop or target order matched"}, {"errorCode", -1}}));
}

TEST_F(Exits, CancelOrderCountsEachWorkingOrderOnce) {
    // Target and stop are children of an entry that cannot fill at this price, so all three orders
    // are there to be cancelled.
    const Json pending = open(Json{{"symbol", "MESZ6"},
                                   {"orderType", "LMT"},
                                   {"limitPrice", price - 500},
                                   {"stopPrice", price - 600},
                                   {"targetPrice", price + 600}});
    ASSERT_EQ(pending["pending"], true);
    const std::int64_t n = pending["orderId"];
    // An unknown parent is no error; the count is simply 0, and the bracket stays working for the
    // next call.
    EXPECT_EQ(run(bridge->_cancel("c2", Json{{"parentOrderId", 12345}})),
              (Json{{"status", "cancelled 0"}}));
    // The children are named here and also belong to the named parent. Counting them both ways
    // would give 5 instead of 3.
    EXPECT_EQ(run(bridge->_cancel("c3", Json{{"parentOrderId", std::to_string(n)},
                                             {"stopOrderId", n + 2},
                                             {"targetOrderId", n + 1}})),
              (Json{{"status", "cancelled 3"}}));
    // The count is answered before the gateway is sure to show the cancels, so the statuses are
    // read after a short run.
    test_support::pump(*bridge, 200ms);
    for (std::int64_t id : {n, n + 1, n + 2}) EXPECT_EQ(order(id)["status"], "Cancelled");
    // The store lets go of a bracket that ended unfilled.
    EXPECT_TRUE(test_support::run_until(*bridge, [&] { return bridge->tracked.empty(); }));
}

}  // namespace
}  // namespace orvane
