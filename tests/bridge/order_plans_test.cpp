// What the order commands decide before and after they talk to the gateway: sizes, sides,
// bracket shapes, refusals, a position already gone, and what an entry's end means. Each row is
// a situation; the orders are written as one line each, in the order they would be placed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/orders/close_plan.h"
#include "bridge/orders/exit_plan.h"
#include "bridge/orders/open_plan.h"
#include "tests/case_names.h"

namespace orvane {
namespace {

// Feeds plain values to the functions that plan opening, exits, closing and flattening, and
// compares the returned orders and records as text. Small builders such as buy, with and limit
// nest to describe a request; order_line and record_line turn the result back into something a row
// can state. Planning comes first and ids or group names are filled in afterwards, by
// number_bracket for a bracket and join_exit_group for exits. entry_outcome, exits_rejection and
// close_follow_up then judge what became of the orders. Nothing here talks to a gateway.
ORVANE_PRINT_CASES_BY_NAME

using Lines = std::vector<std::string>;

// One order as a line: what reaches the gateway, without the ids.
std::string order_line(const tws::Order& o) {
    // Whole sizes print without a fraction, as in "BUY 2 MKT", while the refusal texts written by
    // the planning code say 11.0. Expected strings must keep that difference.
    std::string line = fmt::format("{} {} {}", o.action, o.totalQuantity, o.orderType);
    // UNSET_DOUBLE is the API's marker for a price that was not set, so a price of zero would
    // still be printed. A field at its default adds no word, which means an exact match also
    // proves that nothing extra was set.
    if (o.lmtPrice != tws::UNSET_DOUBLE) line += fmt::format(" lmt {}", o.lmtPrice);
    if (o.auxPrice != tws::UNSET_DOUBLE) line += fmt::format(" aux {}", o.auxPrice);
    if (!o.tif.empty()) line += " " + o.tif;
    if (o.outsideRth) line += " any-hours";
    // Only the type of the one-cancels-all group is shown, not its name. The tests that assign ids
    // and groups check the name.
    if (o.ocaType != 0) line += fmt::format(" oca{}", o.ocaType);
    // "held" means transmit is off: the gateway keeps the order back until a later order of the
    // same bracket is transmitted. The last order of a bracket must therefore lack this word, or
    // none of them would go out.
    if (!o.transmit) line += " held";
    return line;
}

// What the state file keeps of it.
std::string record_line(const Tracked& r) {
    // The quantity is printed with its sign, as the records of sell entries are negative. The
    // command id is left out and has to be checked apart.
    std::string line = fmt::format("{} {} {} {}", r.role, r.symbol, r.conId, r.quantity);
    if (r.entryPrice) line += fmt::format(" entry {}", *r.entryPrice);
    if (r.parentOrderId) line += fmt::format(" of {}", *r.parentOrderId);
    return line;
}

Lines order_lines(const std::vector<PlannedOrder>& orders) {
    Lines lines;
    for (const PlannedOrder& p : orders) lines.push_back(order_line(p.order));
    return lines;
}

Lines record_lines(const std::vector<PlannedOrder>& orders) {
    Lines lines;
    for (const PlannedOrder& p : orders) lines.push_back(record_line(p.record));
    return lines;
}

// ---- OPEN ----------------------------------------------------------------------------------

OpenContract future() {
    return {.symbol = "MESZ6", .conId = 7, .option = false, .priceMultiplier = 5.0};
}

OpenContract option() {
    return {.symbol = "SPY   261218C00600000", .conId = 9, .option = true, .priceMultiplier = 100};
}

// An empty orders list stands for a refusal, so a refused row must also give its text. A market of
// nullopt means the price is unknown, and a cap of nullopt (written {}) means there is no limit on
// size.
struct OpenCase {
    const char* name;
    OpenRequest request;
    OpenContract contract;
    std::optional<double> market;
    std::optional<double> cap;
    Lines orders;         // empty: refused
    std::string refusal;  // the refusal's text, when refused
    Lines records = {};   // checked when given
};

class OpenPlanning : public ::testing::TestWithParam<OpenCase> {};

// Orders and refusal are both compared in every row, so a plan that refuses and still returns
// orders fails. An absent refusal reads as empty text. The command id loop has nothing to look at
// when the plan was refused.
TEST_P(OpenPlanning, PlacesTheBracketOrRefusesBeforeAnything) {
    const OpenCase& c = GetParam();
    const OpenPlan plan = plan_open(c.request, c.contract, "cmd", c.market, c.cap);
    EXPECT_EQ(order_lines(plan.orders), c.orders);
    EXPECT_EQ(plan.refusal.value_or(""), c.refusal);
    if (!c.records.empty()) EXPECT_EQ(record_lines(plan.orders), c.records);
    for (const PlannedOrder& p : plan.orders) EXPECT_EQ(p.record.commandId, "cmd");
}

OpenRequest buy(double quantity) {
    return {.action = "BUY", .quantity = quantity};
}

// The request is taken by value, changed and returned, so these helpers can be nested in any order
// without touching a shared request.
OpenRequest with(OpenRequest r, std::optional<double> stop, std::optional<double> target) {
    r.stopPrice = stop;
    r.targetPrice = target;
    return r;
}

// The price and the order type are set separately, because the plan needs both for a limit entry.
// A price without the type, or the type without a price, gives a market entry.
OpenRequest limit(OpenRequest r, std::optional<double> price, bool lmtType = true) {
    r.limitPrice = price;
    r.limitOrderType = lmtType;
    return r;
}

OpenRequest sell(double quantity) {
    return {.action = "SELL", .quantity = quantity};
}

OpenRequest any_hours(OpenRequest r) {
    r.outsideRth = true;
    return r;
}

// The order is entry, target, stop, and only the last one transmits. Exits reverse the entry: a
// sale of 3 is recorded as -3 and its exits buy 3. The limit row shows which price counts: a
// target of 96 would fail against the market of 200 but passes against the limit of 95. The row
// with 11 over a cap of 10 has an inverted bracket too, and the cap's message wins. For the
// option, the request for any hours is dropped and GTC is added.
INSTANTIATE_TEST_SUITE_P(
    OrderPlans, OpenPlanning,
    ::testing::Values(
        OpenCase{"market_entry_alone_transmits", buy(2), future(), 100, {}, {"BUY 2 MKT"}, ""},
        OpenCase{"bracket_children_reverse_the_entry_and_the_last_transmits",
                 with(buy(2), 90, 110),
                 future(),
                 100,
                 {},
                 {"BUY 2 MKT held", "SELL 2 LMT lmt 110 oca2 held", "SELL 2 STP aux 90 oca2"},
                 "",
                 {"parent MESZ6 7 2", "target MESZ6 7 2", "stop MESZ6 7 2"}},
        OpenCase{"a_stop_alone_is_the_brackets_last",
                 with(buy(1), 90, std::nullopt),
                 future(),
                 100,
                 {},
                 {"BUY 1 MKT held", "SELL 1 STP aux 90 oca2"},
                 ""},
        OpenCase{"sell_entry_is_recorded_negative_and_its_exits_buy",
                 with(sell(3), 110, 90),
                 future(),
                 100,
                 {},
                 {"SELL 3 MKT held", "BUY 3 LMT lmt 90 oca2 held", "BUY 3 STP aux 110 oca2"},
                 "",
                 {"parent MESZ6 7 -3", "target MESZ6 7 3", "stop MESZ6 7 3"}},
        OpenCase{"limit_entry_is_checked_against_its_limit_not_the_market",
                 with(limit(buy(1), 95), 94, 96),
                 future(),
                 200,
                 {},
                 {"BUY 1 LMT lmt 95 held", "SELL 1 LMT lmt 96 oca2 held", "SELL 1 STP aux 94 oca2"},
                 ""},
        OpenCase{"lmt_without_a_price_is_a_market_entry_checked_against_the_market",
                 with(limit(buy(1), std::nullopt), 105, 120),
                 future(),
                 100,
                 {},
                 {},
                 "stopPrice 105.0 is not below the entry price 100.0 of a BUY"},
        OpenCase{"a_limit_price_without_lmt_is_a_market_entry",
                 limit(buy(1), 95, false),
                 future(),
                 100,
                 {},
                 {"BUY 1 MKT"},
                 ""},
        OpenCase{"market_unknown_checks_the_exits_against_each_other_only",
                 with(buy(1), 150, 160),
                 future(),
                 std::nullopt,
                 {},
                 {"BUY 1 MKT held", "SELL 1 LMT lmt 160 oca2 held", "SELL 1 STP aux 150 oca2"},
                 ""},
        OpenCase{"stop_above_target_of_a_buy_is_refused",
                 with(buy(1), 110, 90),
                 future(),
                 std::nullopt,
                 {},
                 {},
                 "stopPrice 110.0 is not below targetPrice 90.0 of a BUY"},
        OpenCase{"target_above_a_sells_market_is_refused",
                 with(sell(1), std::nullopt, 101),
                 future(),
                 100,
                 {},
                 {},
                 "targetPrice 101.0 is not below the entry price 100.0 of a SELL"},
        OpenCase{"size_above_the_cap_is_refused_before_the_bracket_is_looked_at",
                 with(buy(11), 110, 90),
                 future(),
                 100,
                 10,
                 {},
                 "quantity 11.0 is above maxOrderQuantity 10.0 of bridge.json"},
        OpenCase{"size_at_the_cap_goes", buy(10), future(), 100, 10, {"BUY 10 MKT"}, ""},
        OpenCase{"future_may_trade_outside_regular_hours_when_asked",
                 with(any_hours(buy(1)), 90, std::nullopt),
                 future(),
                 100,
                 {},
                 {"BUY 1 MKT any-hours held", "SELL 1 STP aux 90 any-hours oca2"},
                 ""},
        OpenCase{"option_is_good_till_cancelled_and_never_outside_hours",
                 with(any_hours(buy(1)), 4.5, 7.25),
                 option(),
                 5.5,
                 {},
                 {"BUY 1 MKT GTC held", "SELL 1 LMT lmt 7.25 GTC oca2 held",
                  "SELL 1 STP aux 4.5 GTC oca2"},
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderPlans, BracketIdsMakeTheEntryTheParentAndNameTheGroupAfterIt) {
    OpenPlan plan = plan_open(with(buy(1), 90, 110), future(), "cmd", 100, std::nullopt);
    // The ids are matched to the orders by position, so the entry takes 41, the target 42 and the
    // stop 43.
    number_bracket(plan.orders, {41, 42, 43});
    // The checks below index the vector directly, so a wrong count has to end the test here rather
    // than read past the end.
    ASSERT_EQ(plan.orders.size(), 3u);
    const PlannedOrder& entry = plan.orders[0];
    EXPECT_EQ(entry.order.orderId, 41);
    EXPECT_EQ(entry.record.orderId, 41);
    EXPECT_EQ(entry.order.parentId, 0);
    // The entry stays outside the group. If it were a member, its own fill would cancel the exits
    // meant to protect it.
    EXPECT_EQ(entry.order.ocaGroup, "");
    EXPECT_EQ(entry.record.parentOrderId, std::nullopt);
    // The order and its record must carry the same id, since the record is how the order is found
    // again later. Naming the group after the entry's id keeps two brackets from sharing one group
    // and cancelling each other's exits.
    for (std::size_t i = 1; i < 3; ++i) {
        const PlannedOrder& child = plan.orders[i];
        EXPECT_EQ(child.order.orderId, 41 + static_cast<int>(i));
        EXPECT_EQ(child.record.orderId, child.order.orderId);
        EXPECT_EQ(child.order.parentId, 41);
        EXPECT_EQ(child.order.ocaGroup, "ov-41");
        EXPECT_EQ(child.record.parentOrderId, 41);
    }
}

// positionMoved is set only when the position overruled a dead status. A fill that the status
// itself reported leaves it empty, even if the position moved as well.
struct EntryCase {
    const char* name;
    OpenRequest request;
    EntryState state;
    EntryOutcome::Kind kind;
    double filled;
    double avgPrice;
    std::optional<double> positionMoved;
};

class EntryEnd : public ::testing::TestWithParam<EntryCase> {};

// The 5.0 is the contract multiplier. When the position decides, the price comes from its average
// cost, 34000 / 5 = 6800, because a dead status brings no fill price with it.
TEST_P(EntryEnd, ThePositionOverrulesADeadStatusOnlyWhenItMovedByTheWholeSize) {
    const EntryCase& c = GetParam();
    const EntryOutcome outcome = entry_outcome(c.request, c.state, 5.0);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_DOUBLE_EQ(outcome.filled, c.filled);
    EXPECT_DOUBLE_EQ(outcome.avgPrice, c.avgPrice);
    EXPECT_EQ(outcome.positionMoved, c.positionMoved);
}

// The default average cost of 34000 matches a price of 6800 at a multiplier of 5. Passing nullopt
// stands for a position that is no longer found.
EntryState ended(const char* status, double filled, double avg, double before, double now,
                 std::optional<double> avgCost = 34000.0) {
    return {.status = status,
            .filled = filled,
            .avgFillPrice = avg,
            .heldBefore = before,
            .heldNow = now,
            .heldAvgCost = avgCost};
}

using Kind = EntryOutcome::Kind;

// A dead status is overruled when the position moved in the order's direction by its full size.
// From 0 to 1 on a buy of 1 counts as filled; from 0 to 1 on a buy of 2 does not, nor does a rise
// during a sell. Holding 2 before and after is no movement, so an older position is not taken for
// a fill. A sell of 2 from 1 to -1 moved 2. The comparison has a tolerance: 1.9999999 passes for
// 2, and filled then reports the requested 2.
INSTANTIATE_TEST_SUITE_P(
    OrderPlans, EntryEnd,
    ::testing::Values(
        EntryCase{
            "filled", buy(2), ended("Filled", 2, 6800.25, 0, 2), Kind::Filled, 2, 6800.25, {}},
        EntryCase{"working_limit_is_pending",
                  buy(2),
                  ended("Submitted", 0, 0, 0, 0),
                  Kind::Pending,
                  0,
                  0,
                  {}},
        EntryCase{
            "rejected_while_flat", buy(1), ended("Inactive", 0, 0, 0, 0), Kind::Dead, 0, 0, {}},
        EntryCase{"cancelled_part_filled_counts_its_fill",
                  buy(3),
                  ended("Cancelled", 1, 6801, 0, 1),
                  Kind::Filled,
                  1,
                  6801,
                  {}},
        EntryCase{"called_dead_but_the_position_grew_by_its_size", buy(1),
                  ended("Cancelled", 0, 0, 0, 1), Kind::Filled, 1, 6800, 1.0},
        EntryCase{"called_dead_while_holding_the_same_direction_already",
                  buy(2),
                  ended("Cancelled", 0, 0, 2, 2),
                  Kind::Dead,
                  0,
                  0,
                  {}},
        EntryCase{"called_dead_and_the_position_grew_by_less_than_its_size",
                  buy(2),
                  ended("ApiCancelled", 0, 0, 0, 1),
                  Kind::Dead,
                  0,
                  0,
                  {}},
        EntryCase{"sell_called_dead_but_the_position_fell_by_its_size", sell(2),
                  ended("Inactive", 0, 0, 1, -1, -68000.0), Kind::Filled, 2, -13600, 2.0},
        EntryCase{"sell_called_dead_while_the_position_grew",
                  sell(1),
                  ended("Inactive", 0, 0, 0, 1),
                  Kind::Dead,
                  0,
                  0,
                  {}},
        EntryCase{"a_position_off_in_its_last_bits_still_counts", buy(2),
                  ended("Cancelled", 0, 0, 0, 1.9999999), Kind::Filled, 2, 6800, 1.9999999},
        EntryCase{"grown_position_gone_from_its_symbol_has_no_price", buy(1),
                  ended("Cancelled", 0, 0, 0, 1, std::nullopt), Kind::Filled, 1, 0, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PLACE_EXITS ---------------------------------------------------------------------------

ExitRequest exits(std::optional<double> stop, std::optional<double> target, double size = 0) {
    return {.targetPrice = target, .stopPrice = stop, .parentOrderId = 41, .quantity = size};
}

TEST(OrderPlans, ExitsAreRefusedOnWhatTheyAskBeforeAnythingIsCancelled) {
    struct Case {
        const char* name;
        ExitRequest request;
        double position;
        std::optional<double> cap;
        std::optional<std::string> refusal;
    };
    // The position's sign gives the direction, so -2 is checked as a SELL and needs its stop above
    // its target. The cap applies to the size asked for, not to the holding: 5 over a cap of 4 is
    // refused, while exits for a whole position of 20 pass under the same cap, as otherwise a
    // large position could not be protected.
    const Case cases[] = {
        {"nothing_asked", exits(std::nullopt, std::nullopt), 2, {}, "no stop or target given"},
        {"long_pair_the_right_way", exits(90, 110), 2, {}, std::nullopt},
        {"long_pair_inverted",
         exits(110, 90),
         2,
         {},
         "stopPrice 110.0 is not below targetPrice 90.0 of a BUY"},
        {"short_pair_the_right_way", exits(110, 90), -2, {}, std::nullopt},
        {"short_pair_inverted",
         exits(90, 110),
         -2,
         {},
         "stopPrice 90.0 is not above targetPrice 110.0 of a SELL"},
        {"size_above_the_cap", exits(90, 110, 5), 2, 4,
         "quantity 5.0 is above maxOrderQuantity 4.0 of bridge.json"},
        {"whole_position_under_any_cap", exits(90, 110), 20, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exits_refusal(c.request, c.position, c.cap), c.refusal) << c.name;
    }
}

ExitContract mes() {
    return {.symbol = "MESZ6", .conId = 7, .option = false, .multiplier = 5};
}

struct ExitCase {
    const char* name;
    ExitRequest request;
    std::optional<ExitPosition> held;
    ExitContract contract;
    Lines orders;  // empty: the position is gone
};

class ExitPlanning : public ::testing::TestWithParam<ExitCase> {};

// An empty plan and the gone flag must agree, so a caller can rely on the flag alone to tell that
// there is nothing left to protect.
TEST_P(ExitPlanning, CoverWhatIsReallyLeftAndNeverMore) {
    const ExitCase& c = GetParam();
    const ExitPlan plan = plan_exits(c.request, c.held, c.contract, "cmd");
    EXPECT_EQ(order_lines(plan.orders), c.orders);
    EXPECT_EQ(plan.gone, c.orders.empty());
}

// unreported is the signed change from executions that the position does not include yet: -1 on a
// long 3 means one has already been sold.
ExitPosition held(double position, double unreported = 0, double avgCost = 34000) {
    return {.position = position, .avgCost = avgCost, .unreported = unreported};
}

// The size is the smaller of what is asked and what is left. Asking 5 of 3 gives 3, and a holding
// of 3 with -1 unreported gives 2. With 2 and -3 the position has already turned over, so no exit
// is planned; one sized from the stale 2 would add to the reversed position. No line says "held",
// because these exits have no entry to wait for and each transmits on its own. Options leave out
// any-hours.
INSTANTIATE_TEST_SUITE_P(
    OrderPlans, ExitPlanning,
    ::testing::Values(
        ExitCase{"whole_long_position",
                 exits(90, 110),
                 held(3),
                 mes(),
                 {"SELL 3 LMT lmt 110 GTC any-hours oca2", "SELL 3 STP aux 90 GTC any-hours oca2"}},
        ExitCase{"short_position_is_covered_by_buys",
                 exits(110, 90),
                 held(-2),
                 mes(),
                 {"BUY 2 LMT lmt 90 GTC any-hours oca2", "BUY 2 STP aux 110 GTC any-hours oca2"}},
        ExitCase{"part_asked",
                 exits(90, std::nullopt, 2),
                 held(3),
                 mes(),
                 {"SELL 2 STP aux 90 GTC any-hours oca2"}},
        ExitCase{"more_asked_than_held",
                 exits(std::nullopt, 110, 5),
                 held(3),
                 mes(),
                 {"SELL 3 LMT lmt 110 GTC any-hours oca2"}},
        ExitCase{"an_old_exit_filled_in_part_unreported",
                 exits(90, 110),
                 held(3, -1),
                 mes(),
                 {"SELL 2 LMT lmt 110 GTC any-hours oca2", "SELL 2 STP aux 90 GTC any-hours oca2"}},
        ExitCase{"an_old_exit_took_it_all_unreported", exits(90, 110), held(3, -3), mes(), {}},
        ExitCase{"an_old_exit_turned_it_over_unreported", exits(90, 110), held(2, -3), mes(), {}},
        ExitCase{"no_longer_held", exits(90, 110), std::nullopt, mes(), {}},
        ExitCase{"option_exits_only_in_regular_hours",
                 exits(4.5, std::nullopt),
                 held(1, 0, 550),
                 ExitContract{.symbol = "SPY", .conId = 9, .option = true, .multiplier = 100},
                 {"SELL 1 STP aux 4.5 GTC oca2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderPlans, ExitRecordsCarryTheEntryPriceAndTheNamedParentInOneGroup) {
    // The entry price is the average cost over the multiplier: 34001.25 / 5 = 6800.25.
    ExitPlan plan = plan_exits(exits(90, 110), held(3, 0, 34001.25), mes(), "cmd");
    join_exit_group(plan.orders, 77);
    EXPECT_EQ(record_lines(plan.orders), (Lines{"target MESZ6 7 3 entry 6800.25 of 41",
                                                "stop MESZ6 7 3 entry 6800.25 of 41"}));
    for (const PlannedOrder& p : plan.orders) {
        // Both exits must share one group name so that the fill of one takes the other away. The
        // prefix differs from that of an opening bracket, so the same number cannot join the two
        // kinds.
        EXPECT_EQ(p.order.ocaGroup, "ov-x-77");
        EXPECT_EQ(p.record.commandId, "cmd");
        EXPECT_EQ(p.order.orderId, 0) << "ids are drawn as each order goes";
    }
}

// All messages are logged under the trade's one status. The default client id of 3 is the one the
// rejection test treats as its own.
std::shared_ptr<tws::Trade> trade(int orderId, const char* status, int clientId = 3,
                                  std::vector<std::string> messages = {}) {
    auto t = std::make_shared<tws::Trade>();
    t->order.orderId = orderId;
    t->order.clientId = clientId;
    t->orderStatus.status = status;
    // Moving the texts out is fine because the vector was passed by value and belongs to this
    // function.
    for (auto& m : messages) t->log.push_back({.status = status, .message = std::move(m)});
    return t;
}

TEST(OrderPlans, ExitsAreRejectedOnlyWhenEveryOneOfOursIsDead) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<tws::Trade>> trades;
        std::optional<std::string> rejection;
    };
    // An order counts as ours only when both id and client match, since clients may use the same
    // numbers. One order still working, or one with no known trade, is enough to withhold the
    // verdict, as it may yet protect the position. The reason comes from the first order with
    // empty messages skipped, and falls back to "rejected" when nothing was logged.
    const Case cases[] = {
        {"both_working", {trade(50, "Submitted"), trade(51, "Submitted")}, std::nullopt},
        {"one_dead_one_working", {trade(50, "Inactive"), trade(51, "PreSubmitted")}, std::nullopt},
        {"both_dead_the_first_says_why",
         {trade(50, "Inactive", 3, {"", "Order rejected: margin", ""}),
          trade(51, "Cancelled", 3, {"OCA group cancelled"})},
         "Order rejected: margin"},
        {"both_dead_without_a_word",
         {trade(50, "Cancelled"), trade(51, "ApiCancelled")},
         "rejected"},
        {"another_client's_dead_order_with_our_id",
         {trade(50, "Cancelled", 8), trade(51, "Cancelled")},
         std::nullopt},
        {"no_trade_known_for_one", {trade(51, "Cancelled")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exits_rejection({50, 51}, c.trades, 3), c.rejection) << c.name;
    }
}

// ---- CLOSE and FLATTEN_ALL -----------------------------------------------------------------

tws::Contract contract_of(const char* secType, const char* localSymbol, int conId,
                          const char* multiplier, const char* exchange = "CME") {
    tws::Contract c;
    c.secType = secType;
    c.localSymbol = localSymbol;
    c.conId = conId;
    c.multiplier = multiplier;
    c.exchange = exchange;
    return c;
}

tws::PositionItem position_of(const tws::Contract& contract, double size, double avgCost) {
    tws::PositionItem p;
    p.contract = contract;
    p.position = size;
    p.avgCost = avgCost;
    return p;
}

// The two ids after the request are the tracked stop and target of the parent. The stop comes
// before the target in each pair, and repeats are kept: naming 43 and 42 while both are tracked
// gives four entries. The length of the list is therefore not the number of distinct exits.
TEST(OrderPlans, CloseCountsTheNamedExitsThenTheParentsTrackedOnes) {
    const CloseRequest named{.parentOrderId = 41, .stopOrderId = 43, .targetOrderId = 42};
    EXPECT_EQ(close_bracket_exits(named, 43, 42), (std::vector<OrderId>{43, 42, 43, 42}));
    EXPECT_EQ(close_bracket_exits({.parentOrderId = 41}, 53, std::nullopt),
              std::vector<OrderId>{53});
    EXPECT_TRUE(close_bracket_exits({}, std::nullopt, std::nullopt).empty());
}

TEST(OrderPlans, CloseSellsWhatIsReallyLeft) {
    const tws::Contract mesz6 = contract_of("FUT", "MESZ6", 7, "5");
    const tws::Contract spy = contract_of("OPT", "SPY   261218C00600000", 9, "100", "SMART");
    struct Case {
        const char* name;
        tws::Contract contract;
        double position;
        double unreported;
        std::optional<std::string> order;  // absent: the position is gone
    };
    // The unreported change is added to the signed position before side and size are chosen. A
    // short -3 with +2 leaves -1, so BUY 1. A long 1 with -2 has passed zero and gives no order,
    // as selling would only deepen the new short.
    const Case cases[] = {
        {"long", mesz6, 3, 0, "SELL 3 MKT any-hours"},
        {"short", mesz6, -2, 0, "BUY 2 MKT any-hours"},
        {"option_in_regular_hours_only", spy, 1, 0, "SELL 1 MKT"},
        {"stop_filled_in_part_unreported", mesz6, 3, -1, "SELL 2 MKT any-hours"},
        {"short_cover_filled_in_part_unreported", mesz6, -3, 2, "BUY 1 MKT any-hours"},
        {"stop_took_it_all_unreported", mesz6, 3, -3, std::nullopt},
        {"turned_over_unreported", mesz6, 1, -2, std::nullopt},
    };
    for (const Case& c : cases) {
        // The average cost of 1000 is arbitrary here, as order_line does not show the entry price.
        const auto close =
            plan_close({.parentOrderId = 41}, c.contract.localSymbol, c.contract,
                       position_of(c.contract, c.position, 1000), c.unreported, "cmd");
        EXPECT_EQ(close ? std::optional(order_line(close->order)) : std::nullopt, c.order)
            << c.name;
    }
}

TEST(OrderPlans, CloseRecordNamesItsParentAndTheContractsMultiplierPricesIt) {
    const struct {
        const char* multiplier;
        // With a multiplier of "5" the entry is 34001.25 / 5 = 6800.25. Empty text and "0" count
        // as 1, which leaves the cost unchanged and avoids a division by zero.
        const char* record;
    } cases[] = {{"5", "close MESZ6 7 2 entry 6800.25 of 41"},
                 {"", "close MESZ6 7 2 entry 34001.25 of 41"},
                 {"0", "close MESZ6 7 2 entry 34001.25 of 41"}};
    for (const auto& c : cases) {
        const tws::Contract mesz6 = contract_of("FUT", "MESZ6", 7, c.multiplier);
        const auto close = plan_close({.parentOrderId = 41}, "MESZ6", mesz6,
                                      position_of(mesz6, 2, 34001.25), 0, "cmd");
        // A close that was not planned must stop the test here, because the next lines dereference
        // it.
        ASSERT_TRUE(close) << c.multiplier;
        EXPECT_EQ(record_line(close->record), c.record) << c.multiplier;
        EXPECT_EQ(close->record.commandId, "cmd");
    }
}

TEST(OrderPlans, OnlyACloseThatTookTheWholePositionCancelsTheExitsLeft) {
    const struct {
        double filled;
        bool cancel;
        // With 3 held, a fill of 3 makes the remaining exits pointless, and left in place they
        // could open a new position. A fill of 2 leaves 1 that still needs them, so they stay. The
        // pause for the commission follows any fill, and a close that filled nothing has none to
        // wait for.
        bool pause;
    } cases[] = {{3, true, true}, {2, false, true}, {0, false, false}};
    for (const auto& c : cases) {
        const CloseFollowUp next = close_follow_up(c.filled, 3);
        EXPECT_EQ(next.cancelExitsLeft, c.cancel) << c.filled;
        EXPECT_EQ(next.pauseForCommission, c.pause) << c.filled;
    }
}

TEST(OrderPlans, FlattenClosesFuturesAndOptionsStillHeldInTheAccountsOrder) {
    // Each entry pairs a position with its unreported change. The stock is passed over for its
    // type, MESZ6 because nothing is held, and MNQZ6 because 1 with -1 leaves nothing. YMZ6 keeps
    // 3 - 1 = 2, and the short option is bought back.
    const std::vector<FlattenPosition> account = {
        {position_of(contract_of("FUT", "ESZ6", 1, "50"), 2, 340000), 0},
        {position_of(contract_of("STK", "SPY", 2, "", "SMART"), 100, 600), 0},
        {position_of(contract_of("OPT", "SPY   261218C00600000", 3, "100", ""), -1, 550), 0},
        {position_of(contract_of("FUT", "MESZ6", 4, "5"), 0, 0), 0},
        {position_of(contract_of("FUT", "MNQZ6", 5, "2"), 1, 40000), -1},
        {position_of(contract_of("FUT", "YMZ6", 6, "5", ""), 3, 220000), -1},
    };
    const std::vector<FlattenOrder> orders = plan_flatten(account, "cmd");
    Lines lines;
    for (const FlattenOrder& f : orders) {
        // The exchange is part of the line because a position may arrive without one. The blank
        // exchange becomes SMART for the option and CBOT for YMZ6, while CME is kept as given.
        lines.push_back(f.contract.localSymbol + "@" + f.contract.exchange + ": " +
                        order_line(f.planned.order) + " / " + record_line(f.planned.record));
        EXPECT_EQ(f.planned.record.commandId, "cmd");
    }
    // Entry prices follow from cost over multiplier: 340000 / 50 = 6800, 550 / 100 = 5.5 and
    // 220000 / 5 = 44000. These records name no parent, as a flatten belongs to no single bracket.
    EXPECT_EQ(lines, (Lines{"ESZ6@CME: SELL 2 MKT any-hours / flatten ESZ6 1 2 entry 6800",
                            "SPY   261218C00600000@SMART: BUY 1 MKT / flatten SPY   "
                            "261218C00600000 3 1 entry 5.5",
                            "YMZ6@CBOT: SELL 2 MKT any-hours / flatten YMZ6 6 2 entry 44000"}));
}

}  // namespace
}  // namespace orvane
