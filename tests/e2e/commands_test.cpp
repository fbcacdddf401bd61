// CLOSE, FLATTEN_ALL, PLACE_EXITS and MODIFY_SLTP end to end, against positions opened by the
// bridge or traded into the account by hand.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/fixture.h"

namespace orvane::e2e {
namespace {

// Sends commands to a running bridge and compares three views of the result: the bridge's answer,
// the orders and positions at the paper gateway, and the close reports or tracked records that
// follow. Each test first makes a position, through a bracket or a trade by hand, and waits or
// checks until it is there, because the commands act on what is held. The answer arrives before
// the later effects are certain, so those are polled with a time limit. The empty fixture classes
// only give each group of commands its own suite name.
class CloseCommand : public BridgeE2E {};
class FlattenAll : public BridgeE2E {};
class ExitOrders : public BridgeE2E {};

// The December 2026 monthly call of a stock at a whole strike, as OCC writes it.
std::string december_call(const std::string& root, int strike) {
    // The root is padded to six characters and the strike is written in thousandths with eight
    // digits, so SPY at 600 gives "SPY   261218C00600000". That is 21 characters and the
    // terminator, well within the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%-6s261218C%08d", root.c_str(), strike * 1000);
    return text;
}

// The bridge's orders on `symbol` at the gateway whose ids are above `after`.
std::vector<Json> bridge_orders_on(PaperControl& paper, const std::string& symbol,
                                   std::int64_t after) {
    std::vector<Json> out;
    for (const Json& o : paper.orders()) {
        // The client id is compared too, since order ids are counted per API client and a number
        // alone does not identify an order.
        if (field(o, "clientId") == kBridgeClientId && field(o, "symbol") == symbol &&
            field(o, "orderId").get<std::int64_t>() > after) {
            out.push_back(o);
        }
    }
    return out;
}

// Closes a bracket whose stop and target are still working, then sends CLOSE again on the flat
// symbol to show that a repeat does no harm.
TEST_F(CloseCommand, LongBracketOfThreeClosesAtMarketThenTheFlatSymbolIsGone) {
    Bracket b;
    // A fatal failure inside a helper ends only the helper. This macro stops the test as well, so
    // that `b` is not used half filled.
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-three", 3, b));
    ASSERT_EQ(paper().position(kFrontMicro), 3);

    // The symbol is sent in lower case on purpose: the bridge must still match it to the MESZ6
    // position.
    const Json r = command("close-three", "CLOSE",
                           Json{{"symbol", "mesz6"},
                                {"parentOrderId", b.parent},
                                {"stopOrderId", b.stop},
                                {"targetOrderId", b.target}},
                           kOpenAnswer);
    ASSERT_TRUE(r.is_object()) << "no report on CLOSE";
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"orderId", "status", "filledQuantity",
                                                    "avgFillPrice", "commissionCents"}))
        << r.dump();
    ASSERT_TRUE(field(r, "orderId").is_number_integer()) << r.dump();
    // Every later lookup hangs on this id: the order, its execution, its commission, the close
    // report and the tracked record.
    const auto close = field(r, "orderId").get<std::int64_t>();
    const Json exec = gateway_execution(close);
    ASSERT_TRUE(exec.is_object()) << paper().orders().dump();
    // Taken from the gateway as the reference. The answer may still say 0, but the close report
    // further down must carry this exact amount.
    const std::int64_t cents = gateway_commission_cents(close);
    EXPECT_EQ(field(r, "status"), "Filled");
    EXPECT_EQ(field(r, "filledQuantity"), 3);
    EXPECT_DOUBLE_EQ(field(r, "avgFillPrice").get<double>(), exec.at("avgPrice").get<double>());
    // The close report and the answer race: once the report is accepted the record, and with it
    // the commission, is gone.
    EXPECT_TRUE(field(r, "commissionCents") == cents || field(r, "commissionCents") == 0)
        << r.dump();

    const Json order = paper().order(static_cast<int>(close), kBridgeClientId);
    EXPECT_EQ(field(order, "action"), "SELL");
    EXPECT_EQ(field(order, "orderType"), "MKT");
    EXPECT_EQ(field(order, "quantity"), 3);
    EXPECT_EQ(field(order, "outsideRth"), true);
    // The close is an order of its own, not a child of the bracket.
    EXPECT_EQ(field(order, "parentId"), 0);
    // Both exits must be gone. One left working could sell three more after the position is flat
    // and open a short.
    for (const std::int64_t child : {b.target, b.stop}) {
        EXPECT_EQ(field(paper().order(static_cast<int>(child), kBridgeClientId), "status"),
                  "Cancelled")
            << child;
    }

    const auto report = service().wait_for(
        "/close-report", [&](const Json& e) { return field(field(e, "body"), "orderId") == close; },
        kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report for the close order " << close;
    // The entry price is the bracket's fill and the exit price is the average of the close order's
    // execution. The last value is the reason, which tells this report from one caused by a
    // flatten.
    expect_close_report(field(*report, "body"),
                        {close, kFrontMicro, b.conId, 3, b.fillPrice,
                         exec.at("avgPrice").get<double>(), cents, "close"});
    // The records go only after the service has accepted the report, a moment after the report is
    // seen here, so this has to be polled. All four orders of the trade must leave the file.
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop, close});
        },
        5s))
        << rig().tracked().dump();
    EXPECT_EQ(paper().position(kFrontMicro), 0);

    // Nothing left to close: nothing is cancelled or placed.
    const std::size_t orders_before = paper().orders().size();
    // Names a stop that is already cancelled. The whole answer is compared, so an extra key would
    // fail too.
    const Json gone =
        command("close-flat", "CLOSE", Json{{"symbol", kFrontMicro}, {"stopOrderId", b.stop}});
    EXPECT_EQ(gone, (Json{{"error", "position already gone"}, {"errorCode", -1}}));
    EXPECT_EQ(paper().orders().size(), orders_before);
    // The second command must not cause another report for the first close.
    EXPECT_EQ(service().close_reports(close).size(), 1u);
}

// Holds a future, an option and a stock, all bought by hand, so the bridge has to work from the
// account's positions and not from orders of its own.
TEST_F(FlattenAll, FuturesAndOptionsAreClosedAndTheStockIsLeft) {
    // The strike is the whole number nearest the last price, for example 601 for 601.37. The next
    // line stops the test if no such contract is listed.
    const std::string call = december_call("SPY", static_cast<int>(std::lround(last("SPY"))));
    ASSERT_NO_THROW(paper().quote(call)) << call << " is not listed";
    struct Held {
        std::string symbol;
        double quantity;
        double multiplier;  // 0: not flattened
    };
    const std::vector<Held> held{
        {kFrontMicro, 1, 5},
        {call, 2, 100},
        {"SPY", 10, 0},
    };
    std::vector<std::pair<std::string, double>> reported;  // the heartbeat lists no stock
    for (const Held& h : held) {
        paper().manual_trade(h.symbol, "BUY", h.quantity);
        if (h.multiplier != 0) reported.emplace_back(h.symbol, h.quantity);
    }
    // The command must wait until the bridge itself has reported both positions; sent earlier, it
    // could find fewer than two to flatten.
    ASSERT_NO_FATAL_FAILURE(wait_for_positions(reported));
    // Copied before the command, because the average cost is needed for the expected reports after
    // the positions are closed.
    std::map<std::string, Json> positions;
    for (const Json& p : paper().positions()) positions[field(p, "symbol").get<std::string>()] = p;
    // The highest order id so far, or 0 with no orders. Anything the bridge places above it came
    // from FLATTEN_ALL.
    const auto last_order = [&] {
        std::int64_t top = 0;
        for (const Json& o : paper().orders()) {
            top = std::max(top, field(o, "orderId").get<std::int64_t>());
        }
        return top;
    }();

    const Json r = command("flatten", "FLATTEN_ALL", Json{{"ignored", true}});
    // Two, not three: the count covers the future and the option and leaves out the stock.
    EXPECT_EQ(r, (Json{{"status", "flattening 2"}}));

    for (const Held& h : held) {
        SCOPED_TRACE(h.symbol);
        const auto orders = bridge_orders_on(paper(), h.symbol, last_order);
        if (h.multiplier == 0) {
            EXPECT_TRUE(orders.empty()) << "a stock position is never flattened";
            EXPECT_TRUE(eventually([&] { return paper().position(h.symbol) == h.quantity; }, 1s));
            continue;
        }
        // Exactly one order per position, since a second one would turn the long into a short.
        ASSERT_EQ(orders.size(), 1u) << paper().orders().dump();
        const Json& order = orders.front();
        const auto id = field(order, "orderId").get<std::int64_t>();
        EXPECT_EQ(field(order, "action"), "SELL");
        EXPECT_EQ(field(order, "orderType"), "MKT");
        EXPECT_EQ(field(order, "quantity"), h.quantity);
        // True for the future and false for the call.
        EXPECT_EQ(field(order, "outsideRth"), h.symbol != call)
            << "never outside hours for options";

        const auto report = service().wait_for(
            "/close-report",
            [&](const Json& e) { return field(field(e, "body"), "orderId") == id; }, kCloseReport);
        ASSERT_TRUE(report.has_value()) << "no close report for the flatten order " << id;
        const Json exec = gateway_execution(id);
        ASSERT_TRUE(exec.is_object());
        const Json& position = positions[h.symbol];
        // The gateway's average cost includes the contract multiplier while the report carries a
        // price, so it is divided out: a future with a cost of 30000 and a multiplier of 5 was
        // bought at 6000.
        expect_close_report(
            field(*report, "body"),
            {id, h.symbol, field(position, "conId").get<std::int64_t>(), h.quantity,
             field(position, "avgCost").get<double>() / h.multiplier,
             exec.at("avgPrice").get<double>(), gateway_commission_cents(id), "flatten"});
        EXPECT_TRUE(eventually([&] { return state_file_lacks({id}); }, 5s))
            << rig().tracked().dump();
        EXPECT_EQ(paper().position(h.symbol), 0);
    }
    // Counted over all reports, so one sent for the stock, or sent twice, is caught even though
    // the loop above would not see it.
    std::size_t flatten_reports = 0;
    for (const Json& e : service().entries("/close-report")) {
        if (field(field(e, "body"), "reason") == "flatten") ++flatten_reports;
    }
    EXPECT_EQ(flatten_reports, 2u);
}

// Places a stop and a target on a position bought by hand, then moves both and checks that they
// are still the same two orders.
TEST_F(ExitOrders, PlacedOnALongTwoThenBothModified) {
    paper().manual_trade(kFrontMicro, "BUY", 2);
    ASSERT_NO_FATAL_FAILURE(wait_for_positions({{kFrontMicro, 2}}));
    double avg_cost = 0;
    for (const Json& p : paper().positions()) {
        if (field(p, "symbol") == kFrontMicro) avg_cost = field(p, "avgCost").get<double>();
    }
    const double px = last(kFrontMicro);
    // The position is long, so the stop goes 20 points below the market and the target 20 above:
    // 5980 and 6020 at 6000. That distance keeps both from filling while the test looks at them,
    // and on_tick keeps the prices valid for the contract.
    const double stop = on_tick(px - 20);
    const double target = on_tick(px + 20);
    const auto conId = paper().quote(kFrontMicro).at("conId").get<std::int64_t>();

    const Json r =
        command("exits", "PLACE_EXITS",
                Json{{"symbol", kFrontMicro}, {"stopPrice", stop}, {"targetPrice", target}});
    ASSERT_TRUE(r.is_object()) << "no report on PLACE_EXITS";
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"targetOrderId", "stopOrderId", "status",
                                                    "conId", "symbol"}))
        << r.dump();
    ASSERT_TRUE(field(r, "targetOrderId").is_number_integer()) << r.dump();
    const auto target_id = field(r, "targetOrderId").get<std::int64_t>();
    // Three ids are used in a row: one for the group, then the target, then the stop. With a
    // target of 42 the group is "ov-x-41" and the stop is 43.
    const auto stop_id = target_id + 1;
    EXPECT_EQ(field(r, "stopOrderId"), stop_id);
    EXPECT_EQ(field(r, "status"), "placed");
    EXPECT_EQ(field(r, "conId"), conId);
    EXPECT_EQ(field(r, "symbol"), kFrontMicro);

    // The group takes an id of its own that no order gets.
    const std::string group = "ov-x-" + std::to_string(target_id - 1);
    EXPECT_TRUE(paper().order(static_cast<int>(target_id - 1), kBridgeClientId).is_null());
    // What differs between the two exits. A limit order keeps its price in lmtPrice and a stop
    // order its trigger in auxPrice, so the key changes with the type.
    struct Exit {
        std::int64_t id;
        const char* role;
        const char* type;
        const char* priceKey;
        double price;
    };
    const std::vector<Exit> exits{{target_id, "target", "LMT", "lmtPrice", target},
                                  {stop_id, "stop", "STP", "auxPrice", stop}};
    for (const Exit& x : exits) {
        SCOPED_TRACE(x.role);
        const Json o = paper().order(static_cast<int>(x.id), kBridgeClientId);
        EXPECT_EQ(field(o, "orderType"), x.type);
        EXPECT_EQ(field(o, x.priceKey), x.price);
        EXPECT_EQ(field(o, "action"), "SELL");
        EXPECT_EQ(field(o, "quantity"), 2);
        EXPECT_EQ(field(o, "tif"), "GTC");
        EXPECT_EQ(field(o, "outsideRth"), true);
        // Sharing one group ties the exits together: a fill of one reduces the other, so the two
        // cannot sell more than the two contracts held.
        EXPECT_EQ(field(o, "ocaGroup"), group);
        EXPECT_EQ(field(o, "ocaType"), 2);  // reduce with block
        EXPECT_EQ(field(o, "parentId"), 0);
        EXPECT_EQ(field(o, "status"), "Submitted");

        // The bridge's own record of the order, from which a later close is reported.
        const Json record = rig().tracked_order(x.id);
        ASSERT_TRUE(record.is_object()) << rig().tracked().dump();
        EXPECT_EQ(field(record, "role"), x.role);
        EXPECT_EQ(field(record, "quantity"), 2);
        EXPECT_EQ(field(record, "conId"), conId);
        EXPECT_EQ(field(record, "commandId"), "exits");
        // No entry order of the bridge stands behind this position, so there is no parent to name.
        EXPECT_TRUE(field(record, "parentOrderId").is_null());
        ASSERT_TRUE(field(record, "entryPrice").is_number());
        // With no entry fill to use, the price comes from the account's average cost divided by
        // the multiplier of 5.
        EXPECT_DOUBLE_EQ(field(record, "entryPrice").get<double>(), avg_cost / 5);
    }

    // The stop id is sent as a number and the target id as a string. Both forms must work, and the
    // answer must give each back in the form it was sent.
    const Json m = command("modify", "MODIFY_SLTP",
                           Json{{"stopOrderId", stop_id},
                                {"newStopPrice", stop - 5},
                                {"targetOrderId", std::to_string(target_id)},
                                {"newTargetPrice", target + 5}});
    EXPECT_EQ(m, (Json{{"status", "modified 2"},
                       {"stopOrderId", stop_id},
                       {"targetOrderId", std::to_string(target_id)}}));
    EXPECT_TRUE(eventually(
        [&] {
            const Json t = paper().order(static_cast<int>(target_id), kBridgeClientId);
            const Json s = paper().order(static_cast<int>(stop_id), kBridgeClientId);
            // Exact comparison is enough: prices on quarter-point ticks, moved by 5, have exact
            // binary values.
            return field(t, "lmtPrice") == target + 5 && field(s, "auxPrice") == stop - 5;
        },
        5s))
        << paper().orders().dump();
    // Still working under their old ids, so the orders were changed in place and not cancelled and
    // replaced.
    for (const std::int64_t id : {target_id, stop_id}) {
        EXPECT_EQ(field(paper().order(static_cast<int>(id), kBridgeClientId), "status"),
                  "Submitted");
    }
}

}  // namespace
}  // namespace orvane::e2e
