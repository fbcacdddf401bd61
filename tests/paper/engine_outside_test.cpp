// What changes the account besides a client's own requests: a cancel of everything, other
// clients' working orders, the trader's edits, fills in parts, late and lost commission
// reports, and the ids of a fresh gateway.

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "tests/case_names.h"
#include "tests/paper/engine_fixture.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace std::chrono_literals;
using testing::EngineTest;
using testing::render;
using Lines = std::vector<std::string>;

class Outside : public EngineTest {
  protected:
    std::int64_t perm_of(int clientId, int orderId) const {
        const OrderRecord* r = engine_.find_order(clientId, orderId);
        // EXPECT, since ASSERT cannot return from a function with a result; a missing order fails
        // the test here and yields permId 0 instead of a null dereference.
        EXPECT_NE(r, nullptr) << clientId << "/" << orderId;
        return r ? r->order.permId : 0;
    }
    // Takes a permId the engine has issued, since the lookup is dereferenced at once. It also
    // reaches orders that find_order has let go, which the fresh-id tests use.
    const OrderRecord& record(std::int64_t perm) const { return *engine_.find_perm(perm); }
    double es_position() const {
        for (const Position& p : engine_.positions())
            if (p.contract.localSymbol == "ESZ6") return p.position;
        return 0.0;
    }
    // Commission reports that go out from now until `span` has passed, polled every 50 ms.
    int commissions_within(std::chrono::milliseconds span) {
        int n = 0;
        // Whole steps of 50 ms: a span of 120 ms runs three of them and moves the clock 150 ms.
        // Lines of other kinds are drained by take() and lost.
        for (auto left = span; left > 0ms; left -= 50ms) {
            clock_->advance(50ms);
            engine_.poll();
            for (const std::string& line : take())
                if (line.rfind("commission", 0) == 0) ++n;
        }
        return n;
    }
};

// --- global cancel ---------------------------------------------------------------------------

TEST_F(Outside, GlobalCancelEndsEveryOpenOrderWhoeverPlacedItEachOwnerHearsOfItsOwn) {
    std::vector<std::tuple<int, int, int>> errors;  // clientId, orderId, code
    // Replaces the fixture's observer, because rendered lines leave out the clientId that this
    // test is about. Errors are kept as tuples and status lines as text, so each is compared on
    // its own.
    engine_.set_observer([&](const EngineEvent& e) {
        if (const auto* err = std::get_if<OrderErrorEvent>(&e))
            errors.emplace_back(err->clientId, err->orderId, err->code);
        const std::string line = render(e);
        if (line.rfind("status", 0) == 0) events_.push_back(line);
    });
    engine_.place(1, order(1, "BUY", 1, "MKT"), es_contract());  // filled: stays filled
    engine_.place(1, order(2, "BUY", 1, "LMT", 6800.0), es_contract());
    engine_.place(2, order(3, "SELL", 1, "STP", kUnsetDouble, 6700.0), es_contract());
    // Held back by transmit = false and not released by a later order, yet the global cancel has
    // to end it too.
    Order held = order(4, "BUY", 1, "LMT", 6750.0);
    held.transmit = false;
    engine_.place(1, held, es_contract());
    Order parent = order(5, "BUY", 1, "LMT", 6790.0);
    Order child = order(6, "SELL", 1, "STP", kUnsetDouble, 6600.0);
    child.parentId = 5;
    // The parent waits until its child, which transmits, is placed; both are then open when the
    // cancel comes.
    parent.transmit = false;
    engine_.place(1, parent, es_contract());
    engine_.place(1, child, es_contract());
    Order tws = order(0, "SELL", 2, "LMT", 6900.0);
    const auto manual = engine_.place_for_client(0, tws, es_contract());
    ASSERT_TRUE(manual);
    take();
    errors.clear();

    engine_.global_cancel();

    const int twsId = record(*manual).order.orderId;
    EXPECT_EQ(take(),
              (Lines{"status 2 Cancelled 0/1", "status 3 Cancelled 0/1", "status 4 Cancelled 0/1",
                     "status 5 Cancelled 0/1", "status 6 Cancelled 0/1",
                     "status " + std::to_string(twsId) + " Cancelled 0/2"}));
    // Cancelling parent 5 already ends child 6, so the sweep must not report 6 a second time.
    EXPECT_EQ(
        errors,
        (std::vector<std::tuple<int, int, int>>{
            {1, 2, 202}, {2, 3, 202}, {1, 4, 202}, {1, 5, 202}, {1, 6, 202}, {0, twsId, 202}}))
        << "each order's 202 goes to the client that placed it, the child once";
    EXPECT_EQ(engine_.find_order(1, 1)->status, "Filled");
    EXPECT_EQ(es_position(), 1) << "nothing filled by the cancel";

    engine_.global_cancel();
    EXPECT_TRUE(take().empty()) << "nothing left to cancel";
}

// --- other clients' working orders -----------------------------------------------------------

struct ForeignCase {
    // Becomes part of the test name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    int clientId;
    const char* action;
    const char* type;
    double price;
    double moveTo;  // ES moves here after the order rests
    bool fills;
    double position;  // of the account after the move
};

class ForeignOrders : public Outside, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignOrders, RestThenFillWhenThePriceCrossesAndMoveTheAccount) {
    const ForeignCase& c = GetParam();
    // The order is built without a price; the next statement stores c.price in lmtPrice for LMT
    // and otherwise in auxPrice, and the other field stays unset.
    Order o = order(0, c.action, 2, c.type);
    (std::string(c.type) == "LMT" ? o.lmtPrice : o.auxPrice) = c.price;
    o.orderRef = "by hand";
    const auto perm = engine_.place_for_client(c.clientId, o, es_contract());
    ASSERT_TRUE(perm);
    // Holds while each row's price is out of reach at the start, with bid 6849.75 and ask and last
    // 6850.00: buy limits and sell stops below, sell limits and buy stops above.
    EXPECT_EQ(record(*perm).status, "Submitted") << "it rests";
    EXPECT_TRUE(engine_.executions().empty());

    // A sell stop at 6800 with ES moved to 6799: the last price is through the stop, both
    // contracts sell, and the position becomes -2. A buy limit at 6800 with ES at 6825 sees an ask
    // of 6825 and waits, position 0.
    set_es(c.moveTo);
    EXPECT_EQ(record(*perm).status, c.fills ? "Filled" : "Submitted");
    EXPECT_EQ(es_position(), c.position);
    if (c.fills) {
        ASSERT_EQ(engine_.executions().size(), 1u);
        const Execution& e = engine_.executions()[0].execution;
        EXPECT_EQ(e.clientId, c.clientId);
        EXPECT_EQ(e.permId, *perm);
        EXPECT_EQ(e.orderRef, "by hand");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignOrders,
    ::testing::Values(
        ForeignCase{"TwsBuyLimitFillsWhenThePriceFalls", 0, "BUY", "LMT", 6800.0, 6790.0, true, 2},
        ForeignCase{"TwsBuyLimitWaitsWhileAbove", 0, "BUY", "LMT", 6800.0, 6825.0, false, 0},
        ForeignCase{"OtherClientSellStopFillsWhenTouched", 9, "SELL", "STP", 6800.0, 6799.0, true,
                    -2},
        ForeignCase{"TwsBuyStopFillsWhenTouched", 0, "BUY", "STP", 6900.0, 6901.0, true, 2},
        ForeignCase{"OtherClientSellLimitWaitsBelow", 9, "SELL", "LMT", 6900.0, 6880.0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Client 0 gets -1 and then -2, which leave the next valid id alone. Order 10 made that 11, so
// client 4 receives 11 and the next becomes 12.
TEST_F(Outside, ForeignOrderIdsTwsCountsDownOthersTakeTheNextValidId) {
    engine_.place(1, order(10, "BUY", 1, "LMT", 6000.0), es_contract());
    const auto tws1 = engine_.place_for_client(0, order(0, "BUY", 1, "LMT", 6000.0), es_contract());
    const auto tws2 = engine_.place_for_client(0, order(0, "BUY", 1, "LMT", 6000.0), es_contract());
    const auto other =
        engine_.place_for_client(4, order(0, "BUY", 1, "LMT", 6000.0), es_contract());
    ASSERT_TRUE(tws1 && tws2 && other);
    EXPECT_EQ(record(*tws1).order.orderId, -1);
    EXPECT_EQ(record(*tws2).order.orderId, -2);
    EXPECT_EQ(record(*other).order.orderId, 11);
    EXPECT_EQ(engine_.next_order_id(), 12);

    // Through place() a repeated id amends the order; place_for_client refuses it, and the order
    // keeps its size of 1.
    EXPECT_FALSE(engine_.place_for_client(4, order(11, "SELL", 5, "LMT", 7000.0), es_contract()))
        << "a taken id is not modified behind the client's back";
    EXPECT_EQ(record(*other).order.totalQuantity, 1);
    Order elsewhere = order(0, "BUY", 1, "LMT", 6000.0);
    elsewhere.account = "DU0000000";
    EXPECT_FALSE(engine_.place_for_client(0, elsewhere, es_contract()));
}

// --- the trader's edits ----------------------------------------------------------------------

struct EditCase {
    const char* name;
    const char* type;  // of the resting order, BUY 2
    std::optional<double> quantity;
    std::optional<double> price;
    bool accepted;
    Lines events;
};

class Edits : public Outside, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edits, ChangeSizeOrPriceAndTheOwnerHearsTheOrderAsItIsNow) {
    const EditCase& c = GetParam();
    const bool stop = std::string(c.type) == "STP";
    // Either kind rests at the start: the buy limit lies below the ask of 6850 and the buy stop
    // above the last price of 6850.
    engine_.place(
        3, order(20, "BUY", 2, c.type, stop ? kUnsetDouble : 6800.0, stop ? 6900.0 : kUnsetDouble),
        es_contract());
    take();
    const std::int64_t perm = perm_of(3, 20);
    EXPECT_EQ(engine_.modify(perm, c.quantity, c.price), c.accepted);
    EXPECT_EQ(take(), c.events);
    const Order& now = record(perm).order;
    if (c.accepted && c.quantity) EXPECT_EQ(now.totalQuantity, *c.quantity);
    if (c.accepted && c.price) EXPECT_EQ(stop ? now.auxPrice : now.lmtPrice, *c.price);
    if (!c.accepted) {
        EXPECT_EQ(now.totalQuantity, 2);
        EXPECT_EQ(stop ? now.auxPrice : now.lmtPrice, stop ? 6900.0 : 6800.0);
    }
}

// In the row that goes through the market, a limit raised from 6800 to 6860 passes the ask of
// 6850. The owner first hears of the amended order, then of the fill of 2 at the ask, not at 6860.
// No commission line follows because the test does not poll.
INSTANTIATE_TEST_SUITE_P(
    Table, Edits,
    ::testing::Values(EditCase{"LimitSizeUp",
                               "LMT",
                               5.0,
                               std::nullopt,
                               true,
                               {"open 20 Submitted", "status 20 Submitted 0/5"}},
                      EditCase{"LimitPriceStillResting",
                               "LMT",
                               std::nullopt,
                               6810.0,
                               true,
                               {"open 20 Submitted", "status 20 Submitted 0/2"}},
                      EditCase{"LimitPriceThroughTheMarketFillsAtOnce",
                               "LMT",
                               std::nullopt,
                               6860.0,
                               true,
                               {"open 20 Submitted", "status 20 Submitted 0/2",
                                "exec 20 BOT 2@6850", "open 20 Filled", "status 20 Filled 2/0"}},
                      EditCase{"StopPriceAndSize",
                               "STP",
                               1.0,
                               6950.0,
                               true,
                               {"open 20 Submitted", "status 20 Submitted 0/1"}},
                      EditCase{"PriceNotAboveZero", "LMT", std::nullopt, 0.0, false, {}},
                      EditCase{"SizeZero", "LMT", 0.0, std::nullopt, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Outside, EditsRefusedForMarketPricesFilledSizesAndFinishedOrders) {
    // Fills one contract at a time, and the clock stays put in this test, so the order rests at 1
    // filled and 2 remaining.
    market_.find_mutable(es_->details.contract.conId)->fill =
        FillPolicy{FillPolicy::Mode::Partial, 1.0, "", "Inactive"};
    engine_.place(1, order(30, "BUY", 3, "MKT"), es_contract());  // 1 of 3 filled
    const std::int64_t perm = perm_of(1, 30);
    take();
    EXPECT_FALSE(engine_.modify(perm, std::nullopt, 6800.0)) << "a MKT has no price";
    // A size equal to the filled 1 is refused as well. Size 2 is accepted and leaves 1 filled and
    // 1 remaining.
    EXPECT_FALSE(engine_.modify(perm, 1.0, std::nullopt)) << "not below what has filled";
    EXPECT_TRUE(engine_.modify(perm, 2.0, std::nullopt));
    EXPECT_EQ(take(), (Lines{"open 30 Submitted", "status 30 Submitted 1/1"}));
    engine_.cancel(1, 30);
    take();
    EXPECT_FALSE(engine_.modify(perm, 5.0, std::nullopt)) << "cancelled";
    EXPECT_FALSE(engine_.modify(999, 5.0, std::nullopt)) << "unknown";
    EXPECT_TRUE(take().empty());
}

// --- fills in parts --------------------------------------------------------------------------

TEST_F(Outside, TheNextOrderFillsInPartsEachWithItsCommissionLater) {
    // With no permId the plan waits for the next order placed. Size 5 in parts of 2 gives 2, 2 and
    // a last part of 1.
    ASSERT_TRUE(engine_.fill_in_parts(std::nullopt, FillParts{2.0, 500ms}));
    engine_.place(1, order(40, "BUY", 5, "MKT"), es_contract());
    EXPECT_EQ(take(), (Lines{"open 40 Submitted", "status 40 Submitted 0/5", "exec 40 BOT 2@6850",
                             "open 40 Submitted", "status 40 Submitted 2/3"}));
    Lines later;
    // Thirty steps cover 1500 ms, enough for the last report: parts at 0, 500 and 1000 ms, reports
    // at 300, 800 and 1300 ms.
    for (int step = 0; step < 30; ++step) {
        clock_->advance(50ms);
        engine_.poll();
        for (std::string& line : take())
            if (line.rfind("exec", 0) == 0 || line.rfind("commission", 0) == 0)
                later.push_back(line);
    }
    // Every 500 ms a part; each report 300 ms after its part. ES: 2.25 a contract.
    EXPECT_EQ(later, (Lines{"commission 4.5", "exec 40 BOT 2@6850", "commission 4.5",
                            "exec 40 BOT 1@6850", "commission 2.25"}));
    EXPECT_EQ(engine_.find_order(1, 40)->status, "Filled");

    engine_.place(1, order(41, "BUY", 3, "MKT"), es_contract());
    EXPECT_EQ(engine_.find_order(1, 41)->status, "Filled") << "only the next order";
}

TEST_F(Outside, ARestingOrderNamedByPermIdFillsInPartsOnceCrossed) {
    // Never would keep the order working for good; the parts plan for this permId takes precedence
    // over it once the price is reached.
    market_.find_mutable(es_->details.contract.conId)->fill.mode = FillPolicy::Mode::Never;
    engine_.place(1, order(42, "SELL", 3, "LMT", 6900.0), es_contract());
    const std::int64_t perm = perm_of(1, 42);
    ASSERT_TRUE(engine_.fill_in_parts(perm, FillParts{1.0, 200ms}));
    EXPECT_EQ(record(perm).filled, 0) << "not marketable yet";
    // The bid becomes 6904.75, above the limit of 6900, and the first part of 1 fills within this
    // call.
    set_es(6905.0);
    EXPECT_EQ(record(perm).filled, 1);
    // The second and third parts come due 200 and 400 ms after the first, so the clock moves by
    // one interval before each poll.
    clock_->advance(200ms);
    engine_.poll();
    clock_->advance(200ms);
    engine_.poll();
    EXPECT_EQ(record(perm).status, "Filled");
    EXPECT_EQ(engine_.executions().size(), 3u);
    // A resting limit fills at its limit, part by part.
    for (const ExecutionRecord& e : engine_.executions()) EXPECT_EQ(e.execution.price, 6900.0);

    EXPECT_FALSE(engine_.fill_in_parts(perm, FillParts{1.0, 200ms})) << "already filled";
    EXPECT_FALSE(engine_.fill_in_parts(std::nullopt, FillParts{0.0, 200ms}));
    EXPECT_FALSE(engine_.fill_in_parts(12345, FillParts{1.0, 200ms}));
}

// --- late and lost commission reports --------------------------------------------------------

struct CommissionCase {
    const char* name;
    // How many of the next reports the fault touches; each fill uses up one, and 0 means no fault.
    int count;
    // How long the touched reports are held; std::nullopt means they are never sent.
    std::optional<std::chrono::milliseconds> delay;
    // Reports out within 1 s and within 5 s of three fills made together (usual delay 300 ms).
    int withinOneSecond;
    int withinFiveSeconds;
};

class Commissions : public Outside, public ::testing::WithParamInterface<CommissionCase> {};

TEST_P(Commissions, TheNextReportsComeLateOrNeverTheListStillCarriesThem) {
    const CommissionCase& c = GetParam();
    // Set before the orders, because a fill takes its share of the fault when it is made.
    engine_.commission_fault(c.count, c.delay);
    for (int id = 1; id <= 3; ++id) engine_.place(1, order(id, "BUY", 1, "MKT"), es_contract());
    take();
    EXPECT_EQ(commissions_within(1000ms), c.withinOneSecond);
    // This window starts where the first ended, hence the difference. TwoLate expects 1 early (the
    // third fill, at 300 ms) and 3 in all, so 2 here, once the 3000 ms delay has passed.
    EXPECT_EQ(commissions_within(4000ms), c.withinFiveSeconds - c.withinOneSecond);
    ASSERT_EQ(engine_.executions().size(), 3u);
    // The fault touches the reports alone: the execution list holds each commission, whether its
    // report was late or never sent.
    for (const ExecutionRecord& r : engine_.executions()) {
        EXPECT_EQ(r.commission.execId, r.execution.execId);
        EXPECT_DOUBLE_EQ(r.commission.commission, 2.25);
    }
    // With a count of 5 and three fills, 2 are left; a count of 1 stops at 0 instead of going
    // negative.
    EXPECT_EQ(engine_.commission_fault().left, std::max(0, c.count - 3)) << "one used a fill";
}

INSTANTIATE_TEST_SUITE_P(Table, Commissions,
                         ::testing::Values(CommissionCase{"Usual", 0, std::nullopt, 3, 3},
                                           CommissionCase{"TwoLate", 2, 3000ms, 1, 3},
                                           CommissionCase{"OneLost", 1, std::nullopt, 2, 2},
                                           CommissionCase{"MoreLostThanFills", 5, std::nullopt, 0,
                                                          0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Outside, ACommissionFaultEndsWithCountZeroAndShowsWhatIsLeft) {
    engine_.commission_fault(4, std::nullopt);
    engine_.place(1, order(1, "BUY", 1, "MKT"), es_contract());
    EXPECT_EQ(engine_.commission_fault().left, 3);
    // Ending the fault does not bring back the report order 1 lost, so the single one counted
    // below is order 2's.
    engine_.commission_fault(0, std::nullopt);
    engine_.place(1, order(2, "BUY", 1, "MKT"), es_contract());
    take();
    EXPECT_EQ(commissions_within(1000ms), 1);
}

// --- a fresh gateway's ids -------------------------------------------------------------------

TEST_F(Outside, FreshIdsStartAgainAndFinishedOrdersAreForgotten) {
    for (int id = 1; id <= 3; ++id) engine_.place(1, order(id, "BUY", 1, "MKT"), es_contract());
    // Taken before the restart, as find_order no longer knows the order afterwards.
    const std::int64_t oldPerm = perm_of(1, 1);
    engine_.restart_order_ids(1);
    EXPECT_EQ(engine_.next_order_id(), 1);
    EXPECT_EQ(engine_.find_order(1, 1), nullptr);
    EXPECT_TRUE(record(oldPerm).forgotten);

    take();
    engine_.place(1, order(1, "SELL", 1, "MKT"), es_contract());
    EXPECT_EQ(take(), (Lines{"open 1 Submitted", "status 1 Submitted 0/1", "exec 1 SLD 1@6849.75",
                             "open 1 Filled", "status 1 Filled 1/0"}))
        << "a new order, not 104 for the old filled one";
    EXPECT_NE(perm_of(1, 1), oldPerm);
    ASSERT_EQ(engine_.executions().size(), 4u) << "the day's executions stay";
    // Two executions now carry orderId 1, one from each use of the id, so permId is what tells
    // them apart.
    EXPECT_EQ(engine_.executions()[0].execution.orderId, 1);
    EXPECT_EQ(engine_.executions()[3].execution.orderId, 1);
    EXPECT_EQ(es_position(), 2);
}

TEST_F(Outside, FreshIdsStartAboveAnOrderStillOpenWhichStaysReachable) {
    // One order of each kind: 1 filled, 7 left open, 9 cancelled. Only 7 counts for the restart,
    // so the ids resume at 8 although 9 was used.
    engine_.place(1, order(1, "BUY", 1, "MKT"), es_contract());
    engine_.place(1, order(7, "BUY", 1, "LMT", 6000.0), es_contract());
    engine_.place(1, order(9, "BUY", 1, "LMT", 6000.0), es_contract());
    engine_.cancel(1, 9);
    engine_.restart_order_ids(1);
    EXPECT_EQ(engine_.next_order_id(), 8) << "7 is still working at IB";
    ASSERT_NE(engine_.find_order(1, 7), nullptr);
    EXPECT_EQ(engine_.find_order(1, 9), nullptr) << "cancelled: forgotten";
    take();
    engine_.cancel(1, 7);
    EXPECT_EQ(take(), (Lines{"error 7 202", "status 7 Cancelled 0/1"}));
}

}  // namespace
}  // namespace paper
