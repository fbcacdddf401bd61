// Orders, executions, commissions, positions and account data over the wire.

#include <gtest/gtest.h>

#include "gateway_fixture.h"

namespace paper::testing {
namespace {

// Goes from the decoded message to its id and then to the wire name, so the market-order test can
// compare a whole sequence as strings and a mismatch prints readable names.
std::string kind(const tws::Message& m) {
    return tws::message_name(tws::id_of(m));
}

// Field counts expected at one protocol version. The two change at different steps: OPEN_ORDER
// drops from 128 to 127 between 176 and 177, EXECUTION_DATA grows from 31 to 32 between 177 and
// 178.
struct VersionCase {
    int version;
    int openOrderFields;
    int executionFields;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VersionCase; without it a failing case prints as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << "v" << c.version;
}

class OrderMessages : public GatewayTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OrderMessages, MarketOrderSendsTheGatewaysSequenceWithExactFieldCounts) {
    const auto& v = GetParam();
    // The same number as lowest and highest offer leaves the gateway one version to pick, so the
    // field counts below belong to exactly that version.
    WireClient w(gateway_->port(), v.version, v.version);
    const int id = w.connect(1);
    w.send(tws::PlaceOrder{future("ESZ6"), wire_order(id, "BUY", 1, "MKT")});
    const auto msgs = w.collect_until<tws::CommissionReport>(3s);
    std::vector<std::string> kinds;
    for (const auto& m : msgs) kinds.push_back(kind(m.message));
    // The first OPEN_ORDER and ORDER_STATUS acknowledge the order, the second pair reports it
    // filled, and the execution sits between them. The commission comes last, which is why
    // collecting up to it captures the whole sequence.
    EXPECT_EQ(kinds, (std::vector<std::string>{"OPEN_ORDER", "ORDER_STATUS", "EXECUTION_DATA",
                                               "OPEN_ORDER", "ORDER_STATUS", "COMMISSION_REPORT"}));
    // Fatal on purpose: the checks below index up to msgs[5] and would read past the end of a
    // shorter list.
    ASSERT_EQ(msgs.size(), 6u);
    EXPECT_EQ(msgs[0].fields(), v.openOrderFields);
    EXPECT_EQ(msgs[1].fields(), 12);
    EXPECT_EQ(msgs[2].fields(), v.executionFields);
    EXPECT_EQ(msgs[5].fields(), 8);

    const auto& open = std::get<tws::OpenOrder>(msgs[0].message);
    EXPECT_EQ(open.orderState.status, "Submitted");
    EXPECT_EQ(open.contract.localSymbol, "ESZ6");
    EXPECT_GT(open.contract.conId, 0);
    const auto& exec = std::get<tws::ExecutionData>(msgs[2].message);
    // -1 marks an execution pushed by a fill. One sent in answer to ReqExecutions carries the id
    // of that request, as the test with id 9 shows.
    EXPECT_EQ(exec.reqId, -1);
    EXPECT_EQ(exec.execution.orderId, id);
    EXPECT_EQ(exec.execution.side, "BOT");
    EXPECT_EQ(exec.execution.cumQty, 1);
    EXPECT_EQ(exec.execution.acctNumber, "DU1234567");
    EXPECT_NE(exec.execution.time.find("US/Eastern"), std::string::npos);
    // Index 4 is the second ORDER_STATUS; the one at index 1 is still the acknowledgement. With a
    // single contract there is one execution, so the average fill price must equal its price.
    const auto& filled = std::get<tws::OrderStatus>(msgs[4].message);
    EXPECT_EQ(filled.status, "Filled");
    EXPECT_EQ(filled.remaining, 0);
    EXPECT_DOUBLE_EQ(filled.avgFillPrice, exec.execution.price);
    const auto& comm = std::get<tws::CommissionReport>(msgs[5].message);
    // The execId is what ties a commission to its execution, since the two travel as separate
    // messages.
    EXPECT_EQ(comm.execId, exec.execution.execId);
    EXPECT_DOUBLE_EQ(comm.commission, 2.25);
    // A buy that opens a position realizes nothing, and that is sent as the unset marker, not as
    // 0.
    EXPECT_TRUE(tws::is_unset(comm.realizedPNL));
}

INSTANTIATE_TEST_SUITE_P(Versions, OrderMessages,
                         ::testing::Values(VersionCase{176, 128, 31}, VersionCase{177, 127, 31},
                                           VersionCase{178, 127, 32}),
                         [](const auto& info) { return "v" + std::to_string(info.param.version); });

TEST_F(GatewayTest, BracketOverTheWireHoldsThenReleasesThenCancelsTheSibling) {
    auto w = client();
    const int n = 100;
    auto parent = wire_order(n, "BUY", 1, "LMT", 6000.0);  // far below: rests
    // An order with transmit off is held. The target is held too, and the stop, which leaves the
    // flag as wire_order set it, releases all three.
    parent.transmit = false;
    auto target = wire_order(n + 1, "SELL", 1, "LMT", 7500.0);
    // parentId makes the exit wait for the entry; the shared ocaGroup makes the fill of one exit
    // cancel the other. The stop below needs the same two values.
    target.parentId = n;
    target.ocaGroup = "ov-100";
    target.ocaType = 1;
    target.transmit = false;
    // A stop order has no limit price, so that argument is unset and 5000 goes in as the trigger.
    auto stop = wire_order(n + 2, "SELL", 1, "STP", tws::UNSET_DOUBLE, 5000.0);
    stop.parentId = n;
    stop.ocaGroup = "ov-100";
    stop.ocaType = 1;
    w->send(tws::PlaceOrder{future("ESZ6"), parent});
    w->send(tws::PlaceOrder{future("ESZ6"), target});
    EXPECT_FALSE(w->next(200ms)) << "held orders send nothing";
    w->send(tws::PlaceOrder{future("ESZ6"), stop});
    std::vector<std::pair<int, std::string>> statuses;
    // Statuses are read in arrival order, so the comparison also checks that the parent is
    // reported before its children: 100, then 101, then 102.
    for (int i = 0; i < 3; ++i) {
        auto s = w->wait_for<tws::OrderStatus>();
        ASSERT_TRUE(s);
        statuses.emplace_back(s->orderId, s->status);
    }
    EXPECT_EQ(statuses, (std::vector<std::pair<int, std::string>>{
                            {n, "Submitted"}, {n + 1, "PreSubmitted"}, {n + 2, "PreSubmitted"}}));

    // The parent fills (forced at 6850), the children go live, then the target fills.
    const auto perm = [&](int orderId) {
        // fill_order is given a permId, while the test knows only its own order ids, so the engine
        // is asked for the match. The result is dereferenced directly: the order must already
        // exist.
        return gateway_->call(
            [&](Core& c) { return c.engine.find_order(1, orderId)->order.permId; });
    };
    ASSERT_TRUE(gateway_->fill_order(perm(n), 6850.0));
    // The predicate lets wait_for pass over the statuses of the parent and the target. Seeing the
    // stop live first ensures that the target is filled only after the children were released.
    auto child = w->wait_for<tws::OrderStatus>(2s, [&](const tws::OrderStatus& s) {
        return s.orderId == n + 2 && s.status == "Submitted";
    });
    ASSERT_TRUE(child);
    ASSERT_TRUE(gateway_->fill_order(perm(n + 1), 6900.0));
    auto cancelled = w->wait_for<tws::OrderStatus>(2s, [&](const tws::OrderStatus& s) {
        return s.orderId == n + 2 && s.status == "Cancelled";
    });
    ASSERT_TRUE(cancelled);
    bool saw202 = false;
    // The 202 error comes before the Cancelled status, so the wait above has already passed it;
    // skipped() is where such messages are kept.
    for (const auto& r : w->skipped())
        if (auto* e = std::get_if<tws::ErrMsg>(&r.message))
            saw202 |= e->id == n + 2 && e->errorCode == 202;
    EXPECT_TRUE(saw202);
}

TEST_F(GatewayTest, ExecutionsOpenOrdersAndPositionsOnRequest) {
    auto w = client();
    // Falls back to order id 1 when no NextValidId turns up within 10 ms.
    const int id = w->wait_for<tws::NextValidId>(10ms).value_or(tws::NextValidId{1}).orderId;
    w->send(tws::PlaceOrder{future("MESZ6"), wire_order(id, "BUY", 3, "MKT")});
    // The commission ends the fill sequence, so the position of 3 is in place before the next
    // order goes out.
    ASSERT_TRUE(w->wait_for<tws::CommissionReport>());
    // Priced far above the market so that it rests: it must show up as an open order and add no
    // execution.
    w->send(tws::PlaceOrder{future("MESZ6"), wire_order(id + 1, "SELL", 1, "LMT", 9000.0)});
    ASSERT_TRUE(w->wait_for<tws::OrderStatus>());

    w->send(tws::ReqExecutions{9, {}});
    auto ex = w->collect_until<tws::ExecutionDataEnd>();
    // One execution, its commission and the end marker. The resting sell contributes nothing.
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(std::get<tws::ExecutionData>(ex[0].message).reqId, 9);
    EXPECT_EQ(std::get<tws::ExecutionData>(ex[0].message).execution.shares, 3);
    EXPECT_TRUE(std::holds_alternative<tws::CommissionReport>(ex[1].message));
    EXPECT_EQ(ex[2].fields(), 3);

    tws::ReqExecutions filtered{10, {}};
    filtered.filter.side = "SELL";
    w->send(filtered);
    // Only the end marker is left, because the single fill so far was a buy.
    EXPECT_EQ(w->collect_until<tws::ExecutionDataEnd>().size(), 1u);

    w->send(tws::ReqOpenOrders{});
    auto open = w->collect_until<tws::OpenOrderEnd>();
    // The filled buy is no longer listed; the rows before the end marker belong to the resting
    // sell.
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(std::get<tws::OpenOrder>(open[0].message).order.orderId, id + 1);
    EXPECT_EQ(open[2].fields(), 2);

    w->send(tws::ReqPositions{});
    auto pos = w->collect_until<tws::PositionEnd>();
    ASSERT_EQ(pos.size(), 2u);
    const auto& p = std::get<tws::Position>(pos[0].message);
    EXPECT_EQ(pos[0].fields(), 16);
    EXPECT_EQ(p.position, 3);
    EXPECT_EQ(p.contract.localSymbol, "MESZ6");
    // avgCost includes the contract multiplier of 5: a price of 6900 gives about 34500. The
    // tolerance of 0.5 points allows a difference of 2.50 in avgCost.
    EXPECT_NEAR(p.avgCost / 5.0, std::get<tws::ExecutionData>(ex[0].message).execution.price, 0.5);
}

TEST_F(GatewayTest, AccountSummaryAndUpdates) {
    auto w = client();
    w->send(
        tws::ReqAccountSummary{50, "All", "NetLiquidation,BuyingPower,MaintMarginReq,$LEDGER:ALL"});
    auto rows = w->collect_until<tws::AccountSummaryEnd>();
    // The same tag can arrive once for BASE and once for USD, so one map would let the later row
    // overwrite the earlier.
    std::map<std::string, std::string> base, usd;
    for (const auto& r : rows) {
        if (auto* s = std::get_if<tws::AccountSummary>(&r.message)) {
            EXPECT_EQ(r.fields(), 7);
            EXPECT_EQ(s->account, "DU1234567");
            (s->currency == "BASE" ? base : usd)[s->tag] = s->value;
        }
    }
    // operator[] yields an empty string for a missing tag, so an absent row fails the comparison
    // instead of throwing.
    EXPECT_EQ(usd["NetLiquidation"], "1000000.00");
    EXPECT_TRUE(usd.count("BuyingPower"));
    EXPECT_EQ(usd["MaintMarginReq"], "0.00");
    EXPECT_EQ(base["Currency"], "BASE");
    EXPECT_EQ(usd["Currency"], "USD");
    EXPECT_EQ(base["NetLiquidationByCurrency"], "1000000.00");

    // The flag starts a subscription, which is why the fill at the end brings a PORTFOLIO_VALUE
    // without a further request.
    w->send(tws::ReqAccountData{true, ""});
    auto values = w->collect_until<tws::AcctDownloadEnd>();
    bool netliq = false;
    for (const auto& r : values)
        if (auto* v = std::get_if<tws::AcctValue>(&r.message)) {
            EXPECT_EQ(r.fields(), 6);
            netliq |= v->key == "NetLiquidation" && v->currency == "USD";
        }
    EXPECT_TRUE(netliq);
    EXPECT_EQ(std::get<tws::AcctDownloadEnd>(values.back().message).accountName, "DU1234567");

    // A fill moves the portfolio: a PORTFOLIO_VALUE follows for the subscribed account.
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(1, "BUY", 1, "MKT")});
    auto pv = w->wait_for<tws::PortfolioValue>();
    ASSERT_TRUE(pv);
    EXPECT_EQ(pv->position, 1);
    EXPECT_EQ(pv->contract.localSymbol, "ESZ6");
}

TEST_F(GatewayTest, RejectNextOrderGives201ThenInactive) {
    auto w = client();
    gateway_->reject_next_order("Insufficient margin", "Inactive");
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(5, "BUY", 1, "MKT")});
    auto msgs = w->collect_until<tws::OrderStatus>();
    // Exactly two messages: a rejected order gets no OPEN_ORDER first.
    ASSERT_EQ(msgs.size(), 2u);
    const auto& err = std::get<tws::ErrMsg>(msgs[0].message);
    EXPECT_EQ(err.id, 5);
    EXPECT_EQ(err.errorCode, 201);
    EXPECT_EQ(err.errorString, "Order rejected - reason:Insufficient margin");
    EXPECT_EQ(std::get<tws::OrderStatus>(msgs[1].message).status, "Inactive");
}

TEST_F(GatewayTest, PartialFillsArriveOverTime) {
    auto w = client();
    // The 1.0 is the size of each slice, so an order for 2 fills as 1 and 1.
    ASSERT_TRUE(gateway_->set_fill_policy(
        "ESZ6", FillPolicy{FillPolicy::Mode::Partial, 1.0, "", "Inactive"}));
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(8, "BUY", 2, "MKT")});
    std::vector<double> cum;
    for (int i = 0; i < 2; ++i) {
        auto e = w->wait_for<tws::ExecutionData>(3s);
        ASSERT_TRUE(e);
        cum.push_back(e->execution.cumQty);
    }
    // cumQty is the running total and not the slice, hence 1 then 2.
    EXPECT_EQ(cum, (std::vector<double>{1, 2}));
    auto done = w->wait_for<tws::OrderStatus>(
        2s, [](const tws::OrderStatus& s) { return s.status == "Filled"; });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->filled, 2);
}

TEST_F(GatewayTest, CancelSendsError202ThenCancelled) {
    auto w = client();
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(12, "BUY", 1, "LMT", 5000.0)});
    // Takes the acknowledgement off the stream. Left there, it would end the collection below
    // before the cancel was answered.
    ASSERT_TRUE(w->wait_for<tws::OrderStatus>());
    w->send(tws::CancelOrder{12, ""});
    auto msgs = w->collect_until<tws::OrderStatus>();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(std::get<tws::ErrMsg>(msgs[0].message).errorCode, 202);
    EXPECT_EQ(std::get<tws::OrderStatus>(msgs[1].message).status, "Cancelled");
}

}  // namespace
}  // namespace paper::testing
