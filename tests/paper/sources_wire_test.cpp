// What changes the account besides the client's own requests, over the wire and through the
// control API: a global cancel, other clients' orders, the trader's edits, fills in parts,
// late and lost commission reports, a fresh gateway's ids, and orderRef on the way back.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "control_fixture.h"
#include "tests/case_names.h"

namespace paper::testing {
namespace {

ORVANE_PRINT_CASES_BY_NAME

bool is_cancel_of(const tws::ErrMsg& e, int orderId) {
    // The cancel notice arrives as an error message: 202 is the API's code for a cancelled order,
    // and the id is the order's, not a request's.
    return e.id == orderId && e.errorCode == 202;
}

// Waits until the gateway has seen every client go, so a client id may connect again.
void await_no_connections(Gateway& g) {
    // At most 200 waits of 10 ms, about two seconds. Running out is not reported here, so a
    // connection that lingers shows up in the caller's next step.
    for (int i = 0; i < 200 && g.connection_count() > 0; ++i) std::this_thread::sleep_for(10ms);
}

// Keeps the order of arrival, which callers rely on when they index the result, and drops the
// commission reports and the end marker found in between.
std::vector<tws::ExecutionData> executions_of(const std::vector<Received>& msgs) {
    std::vector<tws::ExecutionData> out;
    for (const auto& m : msgs)
        if (const auto* e = std::get_if<tws::ExecutionData>(&m.message)) out.push_back(*e);
    return out;
}

TEST_F(ControlApi, GlobalCancelOverTheWireEndsEveryClientsOrdersEachHearsOfItsOwn) {
    auto a = client(1);
    auto b = client(2);
    // Both orders have to rest, the buy at 5000 and the sell at 9000, because a filled order could
    // not end as Cancelled below.
    a->send(tws::PlaceOrder{future("ESZ6"), wire_order(5, "BUY", 1, "LMT", 5000.0)});
    b->send(tws::PlaceOrder{future("ESZ6"), wire_order(6, "SELL", 1, "LMT", 9000.0)});
    // The two orders travel on separate sockets, so without these waits the cancel sent by the
    // first client could overtake the second client's order.
    ASSERT_TRUE(a->wait_for<tws::OrderStatus>());
    ASSERT_TRUE(b->wait_for<tws::OrderStatus>());
    // A third order, placed through the control API and owned by neither wire client. The cancel
    // has to reach it too, and it makes the count of three below.
    post("/order", {{"symbol", "ESZ6"},
                    {"action", "BUY"},
                    {"quantity", 1},
                    {"orderType", "STP"},
                    {"price", 9000.0}});

    a->send(tws::ReqGlobalCancel{});
    for (auto [w, id] : {std::pair{a.get(), 5}, std::pair{b.get(), 6}}) {
        // The predicate looks at the code alone, so a notice about the other client's order would
        // be accepted here and then fail the id check.
        auto err =
            w->wait_for<tws::ErrMsg>(3s, [id](const tws::ErrMsg& e) { return e.errorCode == 202; });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->id, id) << "only the client's own order";
        EXPECT_EQ(err->errorString, "Order Canceled - reason:");
        auto status = w->wait_for<tws::OrderStatus>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->orderId, id);
        EXPECT_EQ(status->status, "Cancelled");
    }
    for (const auto& o : get("/orders")) EXPECT_EQ(o["status"], "Cancelled") << o.dump();
    // The loop above passes on an empty list, so the size proves that the three orders are still
    // listed after their cancel.
    EXPECT_EQ(get("/orders").size(), 3u);
    // Counts requests, not orders: one global cancel ended three orders and still adds 1.
    EXPECT_EQ(get("/state")["requests"]["REQ_GLOBAL_CANCEL"], 1);
}

TEST_F(ControlApi, GlobalCancelRouteIsTheTradersCancelAll) {
    auto w = client(3);
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(8, "BUY", 1, "LMT", 5000.0)});
    ASSERT_TRUE(w->wait_for<tws::OrderStatus>());
    post("/global-cancel", nlohmann::json::object());
    // No cancel request leaves this client. The notice for its order 8 is caused by the control
    // call alone.
    EXPECT_TRUE(w->wait_for<tws::ErrMsg>(3s, [](const auto& e) { return is_cancel_of(e, 8); }));
    auto status = w->wait_for<tws::OrderStatus>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, "Cancelled");
}

TEST_F(ControlApi, AnotherClientsRestingOrderFillsWhenThePriceCrossesIt) {
    auto w = client(1);
    // Fixes the market at 6850 first, so that the buy limit at 6800 lies 50 points below it and
    // cannot fill on entry.
    post("/price", {{"symbol", "ESZ6"}, {"price", 6850.0}});
    const auto placed = post("/order", {{"symbol", "ESZ6"},
                                        {"action", "BUY"},
                                        {"quantity", 2},
                                        {"price", 6800.0},
                                        {"orderRef", "trader"}});
    // The permId ties the later execution to this order. The orderId of -1 says nothing to a
    // client that did not place it.
    const std::int64_t perm = placed.at("permId");
    EXPECT_EQ(placed.at("orderId"), -1) << "TWS numbers its own orders below zero";
    EXPECT_TRUE(get("/positions").empty()) << "it rests";

    // 6790 is below the 6800 limit, so the buy fills. The execution is expected at the limit,
    // 6800, and not at the better market price.
    post("/price", {{"symbol", "ESZ6"}, {"price", 6790.0}});
    auto e = w->wait_for<tws::ExecutionData>();
    ASSERT_TRUE(e);
    // The listener is client 1, yet the execution carries client id 0: fills are reported across
    // clients, under the id of the order's owner.
    EXPECT_EQ(e->execution.clientId, 0);
    EXPECT_EQ(e->execution.permId, perm);
    EXPECT_EQ(e->execution.orderRef, "trader");
    EXPECT_DOUBLE_EQ(e->execution.price, 6800.0);
    EXPECT_TRUE(w->wait_for<tws::CommissionReport>());
    // Messages that the waits above passed over are kept in skipped(), which makes it possible to
    // check that something did not arrive.
    for (const auto& m : w->skipped())
        EXPECT_FALSE(std::holds_alternative<tws::OpenOrder>(m.message))
            << "another client's order is announced to its owner only";
    const auto positions = get("/positions");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0]["position"], 2.0);
}

TEST_F(ControlApi, TheTradersEditReachesTheOwnerWithTheNewValues) {
    auto w = client(4);
    tws::Order o = wire_order(9, "BUY", 1, "LMT", 5000.0);
    // Set only on the original order. The edit below sends no reference, so finding it afterwards
    // shows that the edit merged into the order and did not replace it.
    o.orderRef = "cmd-9";
    w->send(tws::PlaceOrder{future("ESZ6"), o});
    auto first = w->wait_for<tws::OrderStatus>();
    ASSERT_TRUE(first);

    // The control API names the order by permId, which the client learns from its first status.
    // Quantity goes from 1 to 3 and price from 5000 to 5100.
    post("/modify", {{"permId", first->permId}, {"quantity", 3}, {"price", 5100.0}});
    auto open = w->wait_for<tws::OpenOrder>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->order.orderId, 9);
    EXPECT_DOUBLE_EQ(open->order.totalQuantity, 3);
    EXPECT_DOUBLE_EQ(open->order.lmtPrice, 5100.0);
    EXPECT_EQ(open->order.orderRef, "cmd-9") << "an edit keeps the order's reference";
    auto status = w->wait_for<tws::OrderStatus>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, "Submitted");
    // Nothing has filled, so what remains is the whole new quantity.
    EXPECT_DOUBLE_EQ(status->remaining, 3);
}

TEST_F(ControlApi, TheNextOrderFillsInPartsEachWithItsExecutionAndCommission) {
    // Has to come before the order, since without a permId the setting applies to the next one.
    // With a chunk of 1, an order for 3 fills in three parts, 0.1 s apart.
    post("/fill-in-parts", {{"chunk", 1}, {"seconds", 0.1}});
    auto w = client(1);
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(3, "BUY", 3, "MKT")});
    std::vector<double> cumQty;
    std::set<std::string> execIds, reported;
    // Executions and commission reports may interleave, so the loop reads message by message
    // instead of waiting for one type and passing over the other. It ends at three distinct
    // reported ids, or fails after 3 s of silence.
    while (reported.size() < 3) {
        auto r = w->next(3s);
        ASSERT_TRUE(r) << "parts so far: " << cumQty.size();
        if (const auto* e = std::get_if<tws::ExecutionData>(&r->message)) {
            cumQty.push_back(e->execution.cumQty);
            execIds.insert(e->execution.execId);
        }
        if (const auto* c = std::get_if<tws::CommissionReport>(&r->message)) {
            EXPECT_TRUE(execIds.contains(c->execId)) << "a report follows its execution";
            reported.insert(c->execId);
        }
    }
    // cumQty is a running total, so parts of 1 give 1, 2, 3. The comparison also catches a
    // missing, repeated or larger part.
    EXPECT_EQ(cumQty, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(reported, execIds);
    // With a permId the route addresses an existing order, and an unknown one gives 404 instead of
    // being held for the next order.
    EXPECT_TRUE(post("/fill-in-parts", {{"permId", 42}, {"chunk", 1}, {"seconds", 0.1}}, 404)
                    .contains("error"));
}

TEST_F(ControlApi, LateAndLostCommissionsTheListingAfterReconnectingCarriesBoth) {
    std::string lateId, lostId;
    {
        auto w = client(6);
        // A count of 1 spends the fault on the first order's report, so the second fault below
        // starts from a clean count.
        post("/fault/commissions", {{"count", 1}, {"seconds", 0.6}});
        w->send(tws::PlaceOrder{future("ESZ6"), wire_order(1, "BUY", 1, "MKT")});
        auto late = w->wait_for<tws::ExecutionData>();
        ASSERT_TRUE(late);
        lateId = late->execution.execId;
        // The usual report comes 80 ms after its execution.
        EXPECT_FALSE(w->wait_for<tws::CommissionReport>(300ms));
        // The wait of 300 ms that just ended lies between the usual 80 ms and the ordered 600 ms,
        // so the report is still due and must now arrive.
        auto report = w->wait_for<tws::CommissionReport>(3s);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->execId, lateId);

        post("/fault/commissions", {{"count", 1}, {"lost", true}});
        // A null delay is how the state shows a lost report, as opposed to one that is late by
        // some milliseconds.
        EXPECT_EQ(get("/state")["faults"]["commissions"],
                  (nlohmann::json{{"left", 1}, {"delayMs", nullptr}}));
        w->send(tws::PlaceOrder{future("ESZ6"), wire_order(2, "SELL", 1, "MKT")});
        auto lost = w->wait_for<tws::ExecutionData>();
        ASSERT_TRUE(lost);
        lostId = lost->execution.execId;
        EXPECT_FALSE(w->wait_for<tws::CommissionReport>(500ms)) << "never sent live";
    }
    // The first client was destroyed at the end of the block. Its id 6 is reused next, so the
    // gateway must have noticed the disconnect first.
    await_no_connections(*gateway_);
    auto again = client(6);
    again->send(tws::ReqExecutions{7, {}});
    const auto listing = again->collect_until<tws::ExecutionDataEnd>();
    std::vector<std::string> kinds;
    for (const auto& m : listing)
        if (const auto* c = std::get_if<tws::CommissionReport>(&m.message))
            kinds.push_back("commission " + c->execId);
        else if (const auto* e = std::get_if<tws::ExecutionData>(&m.message))
            kinds.push_back("execution " + e->execution.execId);
    // Exact order matters: each execution is followed by its own commission, and the report that
    // was lost live is present in the listing.
    EXPECT_EQ(kinds, (std::vector<std::string>{"execution " + lateId, "commission " + lateId,
                                               "execution " + lostId, "commission " + lostId}));
}

TEST_F(ControlApi, AFreshGatewaysIdsStartAgainAndTheDaysExecutionsStay) {
    std::int64_t oldPerm = 0;
    {
        auto w = client(2);
        for (int id : {1, 2}) {
            w->send(tws::PlaceOrder{future("ESZ6"), wire_order(id, "BUY", 1, "MKT")});
            auto e = w->wait_for<tws::ExecutionData>();
            ASSERT_TRUE(e);
            // Order 1 is the one remembered, because the fresh gateway hands out id 1 again and
            // only the permId can tell the two apart.
            if (id == 1) oldPerm = e->execution.permId;
        }
        post("/fault/restart-order-ids", {{"firstId", 1}});
        EXPECT_TRUE(w->closed_within(2s)) << "the old process's connections end with it";
    }
    EXPECT_EQ(get("/state")["nextOrderId"], 1);
    await_no_connections(*gateway_);
    // Built by hand because the value returned by connect, the next valid order id, is itself
    // under test.
    WireClient w(gateway_->port());
    EXPECT_EQ(w.connect(2), 1);
    w.send(tws::PlaceOrder{future("ESZ6"), wire_order(1, "SELL", 1, "MKT")});
    auto fresh = w.wait_for<tws::ExecutionData>();
    ASSERT_TRUE(fresh) << "a new order, not an edit of the old filled one";
    EXPECT_EQ(fresh->execution.orderId, 1);
    EXPECT_NE(fresh->execution.permId, oldPerm);
    for (const auto& m : w.skipped())
        if (const auto* e = std::get_if<tws::ErrMsg>(&m.message))
            EXPECT_GE(e->errorCode, 2000) << "only farm notices: " << e->errorString;

    w.send(tws::ReqExecutions{3, {}});
    const auto listed = executions_of(w.collect_until<tws::ExecutionDataEnd>());
    // Two buys from before the restart and the sell after it. The first and last entries share
    // orderId 1 and differ in permId.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].execution.orderId, 1);
    EXPECT_EQ(listed[0].execution.permId, oldPerm);
    EXPECT_EQ(listed[2].execution.orderId, 1);
    EXPECT_NE(listed[2].execution.permId, oldPerm);
}

TEST_F(ControlApi, OrderRefComesBackInOpenOrdersExecutionsAndTheState) {
    auto w = client(5);
    // One order fills and one rests, so that the reference is checked on both paths: executions
    // for the first, the open order listing for the second.
    tws::Order filled = wire_order(1, "BUY", 1, "MKT");
    filled.orderRef = "cmd-41";
    tws::Order resting = wire_order(2, "BUY", 1, "LMT", 5000.0);
    resting.orderRef = "cmd-42";
    w->send(tws::PlaceOrder{future("ESZ6"), filled});
    auto open = w->wait_for<tws::OpenOrder>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->order.orderRef, "cmd-41");
    auto live = w->wait_for<tws::ExecutionData>();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->execution.orderRef, "cmd-41");
    w->send(tws::PlaceOrder{future("ESZ6"), resting});
    // Asks for order 2 by id, since a status of the filled order 1 may still be waiting to be
    // read.
    ASSERT_TRUE(w->wait_for<tws::OrderStatus>(
        5s, [](const tws::OrderStatus& s) { return s.orderId == 2; }));

    w->send(tws::ReqOpenOrders{});
    auto listedOpen = w->wait_for<tws::OpenOrder>();
    ASSERT_TRUE(listedOpen);
    EXPECT_EQ(listedOpen->order.orderRef, "cmd-42");
    w->send(tws::ReqExecutions{4, {}});
    const auto listed = executions_of(w->collect_until<tws::ExecutionDataEnd>());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].execution.orderRef, "cmd-41");
    const auto orders = get("/orders");
    // The filled order stays in this list beside the resting one, in the order of placement.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0]["orderRef"], "cmd-41");
    EXPECT_EQ(orders[1]["orderRef"], "cmd-42");
}

struct BadRoute {
    // Becomes the test's name, so it must be unique in the table and hold only characters that
    // GoogleTest allows there.
    const char* name;
    const char* path;
    // Must be valid JSON, as the test parses it before posting. The rows are wrong in content, not
    // in syntax.
    const char* body;
    int status;
};

// Each row runs as its own test with a new fixture, so the check for an empty order list is not
// affected by other rows.
class BadSourceRequests : public ControlApi, public ::testing::WithParamInterface<BadRoute> {};

TEST_P(BadSourceRequests, AreRefusedWithAReason) {
    const BadRoute& c = GetParam();
    EXPECT_TRUE(post(c.path, nlohmann::json::parse(c.body), c.status).contains("error"));
    EXPECT_TRUE(get("/orders").empty()) << "nothing placed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSourceRequests,
    ::testing::Values(
        BadRoute{"OrderUnknownSymbol", "/order",
                 R"({"symbol":"NOPE","action":"BUY","quantity":1,"price":10})", 400},
        BadRoute{"OrderMarketType", "/order",
                 R"({"symbol":"ESZ6","action":"BUY","quantity":1,"orderType":"MKT","price":10})",
                 400},
        BadRoute{"OrderNoPrice", "/order", R"({"symbol":"ESZ6","action":"BUY","quantity":1})", 400},
        BadRoute{"OrderBadSide", "/order",
                 R"({"symbol":"ESZ6","action":"HOLD","quantity":1,"price":10})", 400},
        BadRoute{"ModifyNothing", "/modify", R"({"permId":1})", 400},
        BadRoute{"ModifyUnknown", "/modify", R"({"permId":1,"price":10})", 404},
        BadRoute{"ModifyTextPermId", "/modify", R"({"permId":"1","price":10})", 400},
        BadRoute{"PartsZero", "/fill-in-parts", R"({"chunk":0,"seconds":1})", 400},
        BadRoute{"PartsNoInterval", "/fill-in-parts", R"({"chunk":1})", 400},
        BadRoute{"CommissionsNegative", "/fault/commissions", R"({"count":-1,"seconds":1})", 400},
        BadRoute{"CommissionsNoDelay", "/fault/commissions", R"({"count":1})", 400},
        BadRoute{"CommissionsLostText", "/fault/commissions", R"({"count":1,"lost":"yes"})", 400},
        BadRoute{"RestartIdsZero", "/fault/restart-order-ids", R"({"firstId":0})", 400},
        BadRoute{"RestartIdsMissing", "/fault/restart-order-ids", R"({})", 400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paper::testing
