// The money rules against the paper gateway, a table each: a command never strips a held
// position of its exits (2), every execution reported once with its commission and its whole
// size (3), identity that survives new gateways (4), and commands that mean what they say (5).

#include <gtest/gtest.h>

#include "bridge/reporting/order_book.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

using test_support::Json;
using namespace std::chrono_literals;

// The tests open a position or a resting order by command, tell the gateway how that order is to
// fill, move the price and pump the bridge until the expected state shows. The order of these
// steps matters: fill and commission behaviour is set before the price move that triggers it.
// Results are read from the gateway's orders, the account's position and the reports the service
// accepted.
class MoneyRulesAtTheGateway : public test_support::ConnectedTradingTest {
  protected:
    // Commands and `order` use order ids, while `fill_in_parts` takes the permanent id.
    std::int64_t perm_of(std::int64_t orderId) { return order(orderId)["permId"]; }
    bool settle_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 4000ms) {
        return test_support::run_until(*bridge, done, limit);
    }
    // What can still trade. Ended orders give 0 by status, because a cancelled entry of 3 with 1
    // filled would otherwise count as 2.
    double working_quantity(std::int64_t id) {
        const Json o = order(id);
        const std::string status = o["status"];
        if (status == "Cancelled" || status == "Filled" || status == "Inactive") return 0;
        return o["quantity"].get<double>() - o["filled"].get<double>();
    }
};

// ---- rule 2: no position left without the exits the bridge gave it ------------------------

struct KeepCase {
    const char* name;
    double filledFirst;  // of a limit entry of 3, before CANCEL_ORDER names it
    bool nameTheExits;   // the command names the stop and target too
    // Equals filledFirst in the rows below, as the cancel must neither sell what was bought nor
    // let more in.
    double held;         // what the account holds afterwards
    double stopAfter;    // the working stop's size afterwards
};

class CancelOfAnEntry : public MoneyRulesAtTheGateway,
                        public ::testing::WithParamInterface<KeepCase> {};

// Cancelling an entry ends its unfilled rest. The stop goes with it when nothing was filled, and
// otherwise stays, cut to what is held.
TEST_P(CancelOfAnEntry, KeepsTheExitsOfWhatIsHeld) {
    const KeepCase& c = GetParam();
    // The limit lies 20 below the price, so the entry rests and the answer is pending, with the
    // exits' ids already in it.
    const Json entry = send("e1", "OPEN",
                            Json{{"symbol", "MESZ6"},
                                 {"quantity", 3},
                                 {"orderType", "LMT"},
                                 {"limitPrice", price - 20},
                                 {"stopPrice", price - 60},
                                 {"targetPrice", price + 60}});
    ASSERT_EQ(entry["pending"], true) << entry.dump();
    const std::int64_t parent = entry["orderId"];
    if (c.filledFirst > 0) {
        // Set before the price reaches the limit. The first part fills at once and the next would
        // come 60 seconds later, so the entry stays partly filled for the rest of the test.
        ASSERT_TRUE(gw->fill_in_parts(perm_of(parent), c.filledFirst, 60000ms));
        move_price("MESZ6", price - 20);
        ASSERT_TRUE(settle_until([&] { return order(parent)["filled"] == c.filledFirst; }))
            << paper_orders().dump();
        test_support::pump(*bridge, 300ms);
    }
    Json params{{"parentOrderId", parent}};
    // Naming the exits in the command must not strip a held position of them; the third row checks
    // that.
    if (c.nameTheExits) {
        params["stopOrderId"] = entry["stopOrderId"];
        params["targetOrderId"] = entry["targetOrderId"];
    }
    const Json answer = send("e2", "CANCEL_ORDER", params);
    // The answer carries exitsKept exactly when part of the entry had filled.
    EXPECT_EQ(answer.contains("exitsKept"), c.filledFirst > 0) << answer.dump();
    test_support::pump(*bridge, 500ms);
    EXPECT_EQ(position("MESZ6"), c.held);
    // Sums the bridge's working stops instead of looking up the original id, so what counts is the
    // total protection, whichever order gives it.
    double stops = 0;
    for (const Json& o : paper_orders()) {
        if (o["orderType"] == "STP" && o["clientId"] == 17 && o["status"] == "Submitted") {
            stops += o["quantity"].get<double>() - o["filled"].get<double>();
        }
    }
    EXPECT_EQ(stops, c.stopAfter) << paper_orders().dump();
    EXPECT_EQ(working_quantity(parent), 0.0) << "the rest of the entry still works";
}

// With 1 of 3 filled, the other 2 are cancelled and the stop shrinks from 3 to 1; with 2 filled it
// shrinks to 2.
INSTANTIATE_TEST_SUITE_P(Cases, CancelOfAnEntry,
                         ::testing::Values(KeepCase{"Unfilled", 0, true, 0, 0},
                                           KeepCase{"PartlyFilled", 1, false, 1, 1},
                                           KeepCase{"PartlyFilledExitsNamedToo", 2, true, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest of a partly filled entry could buy again after the close and leave a position nobody
// asked for.
TEST_F(MoneyRulesAtTheGateway, CloseCancelsTheRestOfItsEntryFirst) {
    const Json entry = send("e1", "OPEN",
                            Json{{"symbol", "MESZ6"},
                                 {"quantity", 3},
                                 {"orderType", "LMT"},
                                 {"limitPrice", price - 20},
                                 {"stopPrice", price - 60}});
    const std::int64_t parent = entry["orderId"];
    // One of 3 fills and 2 stay working at the limit, the part that the close has to cancel.
    ASSERT_TRUE(gw->fill_in_parts(perm_of(parent), 1, 60000ms));
    move_price("MESZ6", price - 20);
    ASSERT_TRUE(settle_until([&] { return order(parent)["filled"] == 1.0; }));
    test_support::pump(*bridge, 300ms);
    const Json closed = send(
        "e2", "CLOSE",
        Json{
            {"symbol", "MESZ6"}, {"parentOrderId", parent}, {"stopOrderId", entry["stopOrderId"]}});
    // The close sells what is held, 1, and not the 3 that were ordered.
    EXPECT_EQ(closed["filledQuantity"], 1.0) << closed.dump();
    EXPECT_EQ(order(parent)["status"], "Cancelled");
    // The market trades through the old limit again: nothing opens a new position.
    move_price("MESZ6", price - 25);
    // Had the other 2 still been working, this move through their limit would have bought them.
    test_support::pump(*bridge, 500ms);
    EXPECT_EQ(position("MESZ6"), 0.0);
}

// An order left by someone else can reopen a position after the flatten just as the bridge's own
// could.
TEST_F(MoneyRulesAtTheGateway, FlattenCancelsOtherClientsOrdersToo) {
    ASSERT_EQ(send("e1", "OPEN", Json{{"symbol", "MESZ6"}})["status"], "Filled");
    // Placed at the gateway directly, so the bridge has no command or record for it.
    paper::WorkingOrder theirs;
    theirs.symbol = "MESZ6";
    theirs.action = "BUY";
    theirs.quantity = 2;
    theirs.orderType = "LMT";
    theirs.price = price - 30;
    const auto placed = gw->place_working_order(theirs);
    ASSERT_TRUE(placed.has_value());
    const Json flat = send("e2", "FLATTEN_ALL", Json::object());
    EXPECT_FALSE(flat.contains("error")) << flat.dump();
    // Past the limit at 30 below: if the order still worked, the account would now hold 2.
    move_price("MESZ6", price - 35);
    test_support::pump(*bridge, 500ms);
    EXPECT_EQ(position("MESZ6"), 0.0) << paper_orders().dump();
}

// A stop left at 2 with 1 still held would sell one too many and turn the account short.
TEST_F(MoneyRulesAtTheGateway, APartlyFilledTargetLeavesTheStopForTheRest) {
    const Json b = send("e1", "OPEN",
                        Json{{"symbol", "MESZ6"},
                             {"quantity", 2},
                             {"stopPrice", price - 40},
                             {"targetPrice", price + 10}});
    ASSERT_EQ(b["status"], "Filled");
    const std::int64_t target = b["targetOrderId"], stop = b["stopOrderId"];
    // The target sells 1 and its second part is a minute away, which leaves time to look at the
    // stop in between.
    ASSERT_TRUE(gw->fill_in_parts(perm_of(target), 1, 60000ms));
    move_price("MESZ6", price + 12);
    ASSERT_TRUE(settle_until([&] { return order(target)["filled"] == 1.0; }));
    test_support::pump(*bridge, 300ms);
    EXPECT_EQ(position("MESZ6"), 1.0);
    // Down from 2, matching the contract still held.
    EXPECT_EQ(working_quantity(stop), 1.0) << paper_orders().dump();
}

// ---- rule 3: every execution reported once, with its commission, and its whole size ----------

TEST_F(MoneyRulesAtTheGateway, ACloseReportWaitsForALateCommission) {
    // The entry's own commission arrives before the delay is set, so the delay falls on the stop's
    // execution.
    const Json b = send("e1", "OPEN", Json{{"symbol", "MESZ6"}, {"stopPrice", price - 20}});
    ASSERT_EQ(b["status"], "Filled");
    // Later than the report's own delay.
    gw->delay_commissions(1, 1500ms);
    move_price("MESZ6", price - 25);
    // The limit leaves room for the 1.5 second delay on top of the report's own.
    ASSERT_TRUE(settle_until([&] { return !accepted("/close-report").empty(); }, 6000ms));
    const Json report = accepted("/close-report").front();
    // One contract costs 62 here. The report carries the exit's commission alone, since entry and
    // exit together would be 124.
    EXPECT_EQ(report["commissionCents"], 62) << report.dump();
}

TEST_F(MoneyRulesAtTheGateway, AnEntryThatFillsAfterItsAnswerIsReportedWithItsCommission) {
    const Json entry = send("e1", "OPEN",
                            Json{{"symbol", "MESZ6"},
                                 {"orderType", "LMT"},
                                 {"limitPrice", price - 20},
                                 {"stopPrice", price - 60}});
    // The answer went out before any fill, so the service can learn of it through /fill alone.
    ASSERT_EQ(entry["pending"], true);
    move_price("MESZ6", price - 20);
    ASSERT_TRUE(settle_until([&] { return !accepted("/fill").empty(); }));
    const Json fill = accepted("/fill").front();
    EXPECT_EQ(fill["orderId"], entry["orderId"]);
    EXPECT_EQ(fill["filledQuantity"], 1.0);
    // The commission must be in the report itself; a fill sent before it was known would lack the
    // 62.
    EXPECT_EQ(fill["commissionCents"], 62) << fill.dump();
}

TEST_F(MoneyRulesAtTheGateway, AStopFilledInPartsIsReportedWholeOnce) {
    const Json b =
        send("e1", "OPEN", Json{{"symbol", "MESZ6"}, {"quantity", 3}, {"stopPrice", price - 20}});
    ASSERT_EQ(b["status"], "Filled");
    const std::int64_t stop = b["stopOrderId"];
    // Three parts of 1, 400 ms apart, so the stop is still filling well after its first execution.
    ASSERT_TRUE(gw->fill_in_parts(perm_of(stop), 1, 400ms));
    move_price("MESZ6", price - 25);
    ASSERT_TRUE(settle_until([&] { return order(stop)["filled"] == 3.0; }, 5000ms));
    ASSERT_TRUE(settle_until([&] { return !accepted("/close-report").empty(); }, 5000ms));
    // Longer than the gap between two parts, to catch a second report for the same stop.
    test_support::pump(*bridge, 1000ms);
    const auto reports = accepted("/close-report");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["quantity"], 3.0);
    // Three executions at 62 each.
    EXPECT_EQ(reports[0]["commissionCents"], 186);
}

// After a reconnection the gateway lists the day's executions and commissions once more. The
// bridge object stays the same, so its record already holds the 62, and adding again would give
// 124.
TEST_F(MoneyRulesAtTheGateway, CommissionsListedAgainAfterAReconnectionAreNotCountedTwice) {
    const Json b = send("e1", "OPEN", Json{{"symbol", "MESZ6"}, {"stopPrice", price - 20}});
    ASSERT_EQ(b["status"], "Filled");
    gw->drop_connections();
    // Lets the bridge notice the lost connection before it connects again.
    test_support::pump(*bridge, 200ms);
    ASSERT_TRUE(connect());
    test_support::pump(*bridge, 300ms);
    EXPECT_EQ(bridge->tracked.at(b["orderId"].get<std::int64_t>()).commissionCents, 62);
}

// ---- rule 4: identity that survives restarts and new gateways ------------------------------

TEST_F(MoneyRulesAtTheGateway, OrdersCarryTheirCommandAndNewIdsStayAboveTheStore) {
    const Json b = send("cmd-77", "OPEN", Json{{"symbol", "MESZ6"}, {"stopPrice", price - 20}});
    ASSERT_EQ(b["status"], "Filled");
    // Covers the entry and its stop: both carry the id of the command that placed them, which
    // identifies them when order ids repeat.
    for (const Json& o : paper_orders()) {
        if (o["clientId"] == 17) EXPECT_EQ(o["orderRef"], "cmd-77") << o.dump();
    }
    const std::int64_t stop = b["stopOrderId"];
    // A new gateway whose ids start again, and a restarted bridge.
    gw->restart_order_ids(1);
    make_bridge();
    ASSERT_TRUE(connect());
    const Json next = send("cmd-78", "OPEN", Json{{"symbol", "MESZ6"}});
    ASSERT_EQ(next["status"], "Filled") << next.dump();
    // The gateway starts again at 1, so the higher id has to come from the records the restarted
    // bridge read back.
    EXPECT_GT(next["orderId"].get<std::int64_t>(), stop);
    // The old stop's record is its own still.
    ASSERT_TRUE(bridge->tracked.count(stop));
    // A reused id would have put cmd-78 in this place.
    EXPECT_EQ(bridge->tracked.at(stop).commandId, "cmd-77");
}

// Needs no gateway, as it checks the comparison by itself. Order id 3 and client 17 agree in both
// calls; the permanent id and the command decide.
TEST(SameOrderAfterANewGateway, AReusedIdIsNotTheOldOrder) {
    Tracked old;
    old.orderId = 3;
    old.commandId = "cmd-1";
    old.permId = 1304875001;
    // The day's listing of a new gateway names another order 3, of another command.
    EXPECT_FALSE(same_order(old, {3, 17, 1304875999, "cmd-2"}, 17));
    EXPECT_TRUE(same_order(old, {3, 17, 1304875001, "cmd-1"}, 17));
}

// ---- rule 5: a command means what it says, or nothing is done -------------------------------

struct ParamsCase {
    const char* name;
    const char* command;
    Json params;
    // Compared as a prefix, so the rest of the message may vary.
    const char* error;  // the start of the answer's error
};

class UnclearCommand : public MoneyRulesAtTheGateway,
                       public ::testing::WithParamInterface<ParamsCase> {};

// An error alone would not be enough, so the gateway's order list must be empty too.
TEST_P(UnclearCommand, PlacesNothing) {
    const ParamsCase& c = GetParam();
    const Json answer = send("u1", c.command, c.params);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.error)) << answer.dump();
    EXPECT_TRUE(paper_orders().empty()) << paper_orders().dump();
}

TEST_F(MoneyRulesAtTheGateway, ACommandIdBeyond128BytesIsRefusedAndNotKept) {
    test_support::LogCapture log;
    // Far beyond the limit, so a copy of it in the store or the log would be easy to see.
    const std::string id(100000, 'x');
    const Json answer = send(id, "OPEN", Json{{"symbol", "MESZ6"}});
    EXPECT_EQ(answer["error"], "command id longer than 128 bytes; nothing done");
    EXPECT_TRUE(paper_orders().empty());
    // This was the test's first command, so the absent file shows that the refused id was not
    // stored.
    EXPECT_FALSE(std::filesystem::exists(dir / "orvane-bridge-commands.json"));
    // The id must not be written out whole in the log either. A failure prints just the first 80
    // characters for the same reason.
    for (const auto& l : log.lines()) EXPECT_LT(l.line.size(), 400u) << l.line.substr(0, 80);
    // 128 bytes are still taken.
    EXPECT_EQ(send(std::string(128, 'y'), "OPEN", Json{{"symbol", "MESZ6"}})["status"], "Filled");
}

// A missing side means BUY, but a side of null is refused like a wrong one. NaN is given as text
// because JSON has no such number. A symbol of blanks counts as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnclearCommand,
    ::testing::Values(
        ParamsCase{"NoSymbol", "OPEN", Json::object(), "OPEN needs a symbol"},
        ParamsCase{"SymbolNotText", "OPEN", Json{{"symbol", 42}}, "OPEN needs a symbol"},
        ParamsCase{"BlankSymbol", "OPEN", Json{{"symbol", "  "}}, "OPEN needs a symbol"},
        ParamsCase{"SideNeither", "OPEN", Json{{"symbol", "MESZ6"}, {"side", "SHORT"}},
                   "side must be"},
        ParamsCase{"SideNull", "OPEN", Json{{"symbol", "MESZ6"}, {"side", nullptr}},
                   "side must be"},
        ParamsCase{"NegativeStop", "OPEN", Json{{"symbol", "MESZ6"}, {"stopPrice", -5}},
                   "stopPrice must be a positive number"},
        ParamsCase{"NaNLimit", "OPEN",
                   Json{{"symbol", "MESZ6"}, {"orderType", "LMT"}, {"limitPrice", "NaN"}},
                   "limitPrice must be a positive number"},
        ParamsCase{"CloseWithoutSymbol", "CLOSE", Json::object(), "CLOSE needs a symbol"},
        ParamsCase{"ExitsAtANegativeTarget", "PLACE_EXITS",
                   Json{{"symbol", "MESZ6"}, {"targetPrice", -1}},
                   "targetPrice must be a positive number"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
