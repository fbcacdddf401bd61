// OPEN against the paper gateway: the orders it builds, the records it keeps and each of its
// answers.

#include <gtest/gtest.h>

#include <fstream>

#include "bridge/core/json_text.h"
#include "bridge/orders/planned_order.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/trading.h"
#include "tests/case_names.h"

namespace orvane {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test_support::Json;
using namespace std::chrono_literals;

class Open : public test_support::ConnectedTradingTest {
  protected:
    // The list that the bracket test expects is not alphabetical, so the comparison needs a Json
    // type that keeps insertion order; one that sorted its keys would put avgFillPrice first.
    std::vector<std::string> keys(const Json& j) {
        std::vector<std::string> out;
        for (const auto& [k, v] : j.items()) out.push_back(k);
        return out;
    }
};

// The exits stand 40 on either side of the price, so the market entry fills with both still
// resting. The later move to price - 60 passes the stop by 20 and leaves the target untouched.
TEST_F(Open, MarketBracketFillsThenItsStopClosesIt) {
    const Json result = open(Json{{"symbol", "mesz6"},
                                  {"side", "BUY"},
                                  {"quantity", 1},
                                  {"stopPrice", price - 40},
                                  {"targetPrice", price + 40}});
    EXPECT_EQ(keys(result),
              (std::vector<std::string>{"orderId", "targetOrderId", "stopOrderId", "status",
                                        "conId", "symbol", "multiplier", "tickSize",
                                        "filledQuantity", "avgFillPrice", "commissionCents"}));
    const std::int64_t n = result["orderId"];
    EXPECT_EQ(result["targetOrderId"], n + 1);
    EXPECT_EQ(result["stopOrderId"], n + 2);
    EXPECT_EQ(result["status"], "Filled");
    EXPECT_EQ(result["symbol"], "MESZ6");
    EXPECT_EQ(result["multiplier"], 5.0);
    EXPECT_EQ(result["tickSize"], 0.25);
    EXPECT_EQ(result["filledQuantity"], 1.0);
    EXPECT_EQ(result["commissionCents"], 62);
    const double entry = result["avgFillPrice"];

    // The bracket as the gateway holds it: one OCA group, the stop transmitting the lot.
    const Json target = order(n + 1), stop = order(n + 2);
    // An order sent with transmit false waits at IB until a later order of its bracket is sent
    // with true. If the entry transmitted itself, it could fill before its exits were there.
    EXPECT_EQ(order(n)["transmit"], false);
    EXPECT_EQ(target["transmit"], false);
    EXPECT_EQ(stop["transmit"], true);
    for (const Json& child : {target, stop}) {
        // The group name comes from the entry's id: with n = 7 both exits carry "ov-7". Sharing it
        // lets the fill of one exit take the other off the market.
        EXPECT_EQ(child["ocaGroup"], "ov-" + std::to_string(n));
        EXPECT_EQ(child["ocaType"], EXIT_OCA_TYPE);
        EXPECT_EQ(child["parentId"], n);
        EXPECT_EQ(child["action"], "SELL");
    }
    EXPECT_EQ(target["orderType"], "LMT");
    EXPECT_EQ(stop["orderType"], "STP");

    // The entry is reported once at most: by the execution, or by the answer alone.
    EXPECT_LE(accepted("/fill").size(), 1u);
    // The loop does nothing when the fill travelled with the answer alone, so the ids are checked
    // only if a fill report was sent.
    for (const Json& fill : accepted("/fill")) {
        EXPECT_EQ(fill["orderId"], n);
        EXPECT_EQ(fill["stopOrderId"], n + 2);
        EXPECT_EQ(fill["targetOrderId"], n + 1);
    }
    Json rows = state_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["reportedFill"], true);
    EXPECT_EQ(rows[0]["entryPrice"], entry);
    EXPECT_EQ(rows[0]["quantity"], 1);
    EXPECT_EQ(rows[1]["role"], "target");
    EXPECT_EQ(rows[2]["role"], "stop");

    move_price("MESZ6", price - 60);
    ASSERT_TRUE(
        test_support::run_until(*bridge, [&] { return !accepted("/close-report").empty(); }));
    // Keeps the bridge running for half a second after the first report, so that a duplicate would
    // have arrived before the count is taken.
    test_support::pump(*bridge, 500ms);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["orderId"], n + 2);
    EXPECT_EQ(closes[0]["reason"], "stop");
    EXPECT_EQ(closes[0]["entryPrice"], entry);
    EXPECT_EQ(closes[0]["quantity"], 1.0);
    // The entry cost 62 as well, so a report that added a second 62 for the other side would show
    // 124 and fail.
    EXPECT_EQ(closes[0]["commissionCents"], 62);
    // Empty means that the target's record has gone too, although the target itself never filled.
    EXPECT_TRUE(bridge->tracked.empty());
    EXPECT_EQ(state_rows(), Json::array());
}

// One row of the table below. tif and outsideRth are expected of the entry and of its exits alike,
// while parentType concerns the entry alone; the type of an exit follows from its role.
struct ShapeCase {
    const char* name;
    Json params;
    std::vector<std::string> roles;  // after the parent, in id order
    const char* parentType;
    const char* tif;
    bool outsideRth;
};

class OpenShapes : public Open, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(OpenShapes, OrdersTheBridgeBuilds) {
    const ShapeCase& c = GetParam();
    const Json result = open(c.params);
    ASSERT_TRUE(result.contains("orderId")) << result.dump();
    const std::int64_t n = result["orderId"];
    const Json parent = order(n);
    EXPECT_EQ(parent["orderType"], c.parentType);
    EXPECT_EQ(parent["tif"], c.tif);
    EXPECT_EQ(parent["outsideRth"], c.outsideRth);
    // Alone, the entry must transmit itself, as no later order would release it.
    EXPECT_EQ(parent["transmit"], c.roles.empty());
    // An OCA group cancels its other members when one fills, so an entry inside the group would
    // take its own exits away.
    EXPECT_EQ(parent["ocaGroup"], "");
    for (std::size_t i = 0; i < c.roles.size(); ++i) {
        // The ids leave no gap for an absent role: with roles {"stop"}, i = 0 makes the stop n +
        // 1, the id that a target takes in a full bracket.
        const std::int64_t id = n + 1 + static_cast<std::int64_t>(i);
        EXPECT_EQ(result[c.roles[i] + "OrderId"], id);
        const Json child = order(id);
        EXPECT_EQ(child["transmit"], i + 1 == c.roles.size()) << c.roles[i];
        EXPECT_EQ(child["tif"], c.tif);
        EXPECT_EQ(child["outsideRth"], c.outsideRth);
        EXPECT_EQ(child["orderType"], c.roles[i] == "stop" ? "STP" : "LMT");
    }
    // contains() is also true for a key holding null, so an exit that was not asked for must be
    // left out of the answer altogether.
    EXPECT_EQ(result.contains("targetOrderId"),
              std::find(c.roles.begin(), c.roles.end(), "target") != c.roles.end());
    EXPECT_EQ(result.contains("stopOrderId"),
              std::find(c.roles.begin(), c.roles.end(), "stop") != c.roles.end());
    EXPECT_EQ(state_rows().size(), 1 + c.roles.size());
}

// No row gives a side or a quantity, so each relies on the defaults for both. The names end up in
// the gtest case names, which must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Open, OpenShapes,
    ::testing::Values(ShapeCase{"market_alone", Json{{"symbol", "MESZ6"}}, {}, "MKT", "", false},
                      ShapeCase{"target_alone",
                                Json{{"symbol", "MESZ6"}, {"targetPrice", 9000}},
                                {"target"},
                                "MKT",
                                "",
                                false},
                      ShapeCase{"stop_alone_takes_the_next_id",
                                Json{{"symbol", "MESZ6"}, {"stopPrice", 100}},
                                {"stop"},
                                "MKT",
                                "",
                                false},
                      ShapeCase{"lmt_without_a_limit_is_a_market_entry",
                                Json{{"symbol", "MESZ6"}, {"orderType", "lmt"}, {"limitPrice", 0}},
                                {},
                                "MKT",
                                "",
                                false},
                      ShapeCase{"future_outside_regular_hours",
                                Json{{"symbol", "MESZ6"}, {"outsideRth", true}, {"stopPrice", 100}},
                                {"stop"},
                                "MKT",
                                "",
                                true},
                      ShapeCase{
                          "limit_entry",
                          Json{{"symbol", "MESZ6"}, {"orderType", "LMT"}, {"limitPrice", 100}},
                          {},
                          "LMT",
                          "",
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

// The command asks for trading outside regular hours and the orders must still say false, so the
// rule for options overrides the request.
TEST_F(Open, OptionsAreGoodTillCancelledAndNeverOutsideHours) {
    const std::string occ = spy_option();
    ASSERT_FALSE(occ.empty());
    const Json result = open(Json{{"symbol", occ},
                                  {"secType", "OPT"},
                                  {"outsideRth", true},
                                  {"stopPrice", 0.05},
                                  {"side", "sell"}});
    ASSERT_TRUE(result.contains("orderId")) << result.dump();
    EXPECT_EQ(result["secType"], "OPT");
    EXPECT_EQ(result["multiplier"], 100.0);
    const std::int64_t n = result["orderId"];
    for (std::int64_t id : {n, n + 1}) {
        EXPECT_EQ(order(id)["tif"], "GTC");
        EXPECT_EQ(order(id)["outsideRth"], false);
    }
    EXPECT_EQ(order(n)["action"], "SELL");
    EXPECT_EQ(order(n + 1)["action"], "BUY");
    // The record's quantity is signed, -1 for one option sold, while an order carries a positive
    // size and puts the direction in its action.
    EXPECT_EQ(state_rows()[0]["quantity"], -1);
}

// 2.5 has an exact binary form, so it is a true tie: half to even gives 2, where rounding halves
// away from zero would give 3. By the same rule 3.5 would become 4.
TEST_F(Open, QuantityIsRoundedHalfToEven) {
    const Json result = open(Json{{"symbol", "MESZ6"}, {"quantity", 2.5}, {"side", "SELL"}});
    EXPECT_EQ(result["filledQuantity"], 2.0);
    EXPECT_EQ(order(result["orderId"])["quantity"], 2.0);
    EXPECT_EQ(state_rows()[0]["quantity"], -2);
}

// A buy limit 500 below the price cannot fill while the market stays near it, and the stop lies
// lower still, so both orders stay open during the wait.
TEST_F(Open, LimitThatNeverFillsIsPendingAndKeepsItsRecords) {
    const auto started = std::chrono::steady_clock::now();
    const Json result = open(Json{{"symbol", "MESZ6"},
                                  {"orderType", "LMT"},
                                  {"limitPrice", price - 500},
                                  {"stopPrice", price - 600}});
    // Only a lower bound, so a slow machine cannot fail it; an answer sooner than this would mean
    // that the wait was cut short.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);  // the whole fill wait
    EXPECT_EQ(result["pending"], true);
    EXPECT_EQ(result["status"], "Submitted");
    EXPECT_FALSE(result.contains("error"));
    EXPECT_EQ(state_rows().size(), 2u);
    EXPECT_EQ(state_rows()[0]["reportedFill"], false);
}

// The refusal is set up before the command, so it falls on the first order placed, the entry; the
// two exits are not refused in their own right but have to go with it.
TEST_F(Open, RejectedEntryFailsWithTheGatewaysReasonAndLeavesNoRecord) {
    gw->reject_next_order("No trading permissions", "Inactive");
    const Json result =
        open(Json{{"symbol", "MESZ6"}, {"stopPrice", price - 40}, {"targetPrice", price + 40}});
    ASSERT_TRUE(result.contains("error")) << result.dump();
    const std::string error = result["error"];
    EXPECT_TRUE(error.starts_with("order Inactive: ")) << error;
    EXPECT_NE(error.find("No trading permissions"), std::string::npos) << error;
    EXPECT_EQ(result["status"], "Inactive");
    // Neither the parent nor the children it took with it stay counted as open orders.
    EXPECT_TRUE(bridge->tracked.empty());
    EXPECT_EQ(state_rows(), Json::array());
}

TEST_F(Open, UnknownSymbolPlacesNothing) {
    const Json result = open(Json{{"symbol", "zzz9"}});
    EXPECT_EQ(result, (Json{{"error", "no security definition for ZZZ9"}}));
    EXPECT_TRUE(paper_orders().empty());
    EXPECT_TRUE(bridge->tracked.empty());
}

TEST_F(Open, UnreadablePriceFailsBeforeAnythingIsPlaced) {
    // Calls the handler itself, since the exception is what is checked. The price has to be read
    // before the first order goes out; otherwise the entry could stand without its stop.
    EXPECT_THROW(test_support::run_op(
                     *bridge, bridge->_open("c9", Json{{"symbol", "MESZ6"}, {"stopPrice", "low"}})),
                 std::invalid_argument);
    EXPECT_TRUE(paper_orders().empty());
}

// Sends the same ids again in three situations: in one running bridge, after a restart with the
// command log, and after a restart without it. In each the count of paper orders shows whether
// anything was traded twice.
TEST_F(Open, OrderCommandHandedOutAgainIsAnsweredAgainAndNotCarriedOutAgain) {
    test_support::LogCapture log;
    const auto send = [this](const char* id, const char* name, Json params) {
        return command(
            bridge->execute(Json{{"_id", id}, {"command", name}, {"params", std::move(params)}}));
    };
    const Json entry = Json{{"symbol", "MESZ6"}, {"side", "BUY"}, {"stopPrice", price - 20}};
    const Json first = send("c1", "OPEN", entry);
    ASSERT_EQ(first["status"], "Filled");
    ASSERT_EQ(paper_orders().size(), 2u);

    EXPECT_EQ(send("c1", "OPEN", entry), first);
    EXPECT_TRUE(log.any_contains(
        "command c1 OPEN was already carried out; answering with its first result"));
    EXPECT_EQ(paper_orders().size(), 2u);

    // Other commands may come again: cancelling or changing exits repeats no trade.
    EXPECT_EQ(send("c1", "CANCEL_ORDER", Json{{"orderId", 999999}}),
              (Json{{"status", "cancelled 0"}}));

    // After a restart the command log still has the first answers.
    make_bridge();
    ASSERT_TRUE(connect());
    EXPECT_EQ(send("c1", "OPEN", entry), first);
    const Json close = Json{{"symbol", "MESZ6"}};
    const Json closed = send("c2", "CLOSE", close);
    ASSERT_FALSE(closed.contains("error")) << closed.dump();
    // Counted after the first CLOSE. That close left no position, so both FLATTEN_ALL calls and
    // the repeated CLOSE must leave the number as it is.
    const std::size_t orders = paper_orders().size();
    EXPECT_EQ(send("c2", "CLOSE", close), closed);
    const Json flattened = send("c3", "FLATTEN_ALL", Json::object());
    EXPECT_FALSE(flattened.contains("error"));
    EXPECT_EQ(send("c3", "FLATTEN_ALL", Json::object()), flattened);
    EXPECT_EQ(paper_orders().size(), orders);

    // Without the command log, a record naming the command still keeps it from trading again:
    // it is answered from what its orders became.
    const Json held = send("c4", "OPEN", entry);
    ASSERT_EQ(held["status"], "Filled");
    // Takes the first answers away and leaves the records of the open orders, so the answer has to
    // be rebuilt from those.
    std::filesystem::remove(dir / "orvane-bridge-commands.json");
    make_bridge();
    ASSERT_TRUE(connect());
    const std::size_t placed = paper_orders().size();
    Json recovered = held;
    recovered["recovered"] = true;
    EXPECT_EQ(send("c4", "OPEN", entry), recovered);
    EXPECT_TRUE(log.any_contains(
        "command c4 OPEN was begun before the bridge stopped; answering from what its orders "
        "became"));
    EXPECT_EQ(paper_orders().size(), placed);
    // That answer is kept: handed out once more, it is the first answer again.
    EXPECT_EQ(send("c4", "OPEN", entry), recovered);
}

// Its orders closed and reported, a command is named by no record any more: after a restart
// only the file of carried-out commands keeps the service's repeat from trading again.
TEST_F(Open, OrderCommandWhoseRecordsLeftIsNotCarriedOutAgainAfterARestart) {
    test_support::LogCapture log;
    const auto send = [this](const char* id, const char* name, Json params) {
        return command(
            bridge->execute(Json{{"_id", id}, {"command", name}, {"params", std::move(params)}}));
    };
    const Json entry = Json{{"symbol", "MESZ6"}, {"side", "BUY"}};
    ASSERT_EQ(send("c1", "OPEN", entry)["status"], "Filled");
    ASSERT_EQ(paper_orders().size(), 1u);
    // As an accepted close report leaves it: no record names c1.
    bridge->tracked.clear();
    // The next bridge starts from what is on disk, so clearing the list in memory would not be
    // enough.
    bridge->_save_tracked();

    make_bridge();
    ASSERT_TRUE(connect());
    const Json again = send("c1", "OPEN", entry);
    EXPECT_EQ(again["status"], "Filled") << again.dump();
    EXPECT_EQ(paper_orders().size(), 1u);
    EXPECT_FALSE(log.any_contains("could not load carried-out commands"));

    // A file that cannot be read is passed over with a WARNING: the bridge still starts.
    std::ofstream(dir / "orvane-bridge-commands.json") << "not json";
    // The temporary stream above closes at the end of its own statement, so the text is on disk
    // before the new bridge reads the file.
    make_bridge();
    ASSERT_TRUE(connect());
    EXPECT_TRUE(log.any_contains("could not load carried-out commands"));
    // c2 is a new id, so it trades even though the log was lost, and the count goes from 1 to 2.
    EXPECT_EQ(send("c2", "OPEN", entry)["status"], "Filled");
    EXPECT_EQ(paper_orders().size(), 2u);
}

}  // namespace
}  // namespace orvane
