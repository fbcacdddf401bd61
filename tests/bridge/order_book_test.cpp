// The order book's rules as tables: which record an order belongs to, how exits are fitted to
// a position, and what leaves the store.

#include "bridge/reporting/order_book.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/case_names.h"

namespace orvane {
namespace {

// Small stores and lists of working exits, built by hand, are run through the order book's
// decisions, and the ids or changes that come back are compared. The functions tested return what
// should be done and leave their input as it was; nothing here sends an order. The first half
// covers matching an order to a record and keeping exits no larger than the position, the second
// which records may leave and which entry a trade by hand closes. Stores come from record and
// store_of, where ids rise with age, and several tests then adjust single fields.
ORVANE_PRINT_CASES_BY_NAME

auto case_name = [](const auto& info) { return std::string(info.param.name); };

// ---- same_order ---------------------------------------------------------------------------

struct IdentityCase {
    const char* name;
    // In order: order id, client id, permId and order reference. A zero or an empty text there
    // means that the value was not given.
    OrderIdentity identity;
    bool ours;
};

class SameOrder : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(SameOrder, NeedsTheIdAndNoContraryPermIdOrOrderRef) {
    Tracked record;
    record.orderId = 7;
    record.commandId = "cmd-1";
    record.permId = 555;
    // The 17 is our own client id. A value that was not given cannot contradict the record, but
    // one that differs decides against it even when the order id agrees.
    EXPECT_EQ(same_order(record, GetParam().identity, 17), GetParam().ours);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameOrder,
    ::testing::Values(IdentityCase{"everything_agrees", {7, 17, 555, "cmd-1"}, true},
                      IdentityCase{"nothing_but_the_id_given", {7, 17, 0, ""}, true},
                      IdentityCase{"another_id", {8, 17, 555, "cmd-1"}, false},
                      IdentityCase{"another_client", {7, 18, 0, ""}, false},
                      IdentityCase{"a_new_gateway_reused_the_id", {7, 17, 901, ""}, false},
                      IdentityCase{"another_command_reused_the_id", {7, 17, 0, "cmd-2"}, false}),
    case_name);

TEST(SameOrder, ARecordWithoutPermIdOrCommandGoesByIdAndClient) {
    Tracked record;
    record.orderId = 7;
    // With nothing stored to compare, a permId of 901 and a foreign reference do no harm. The next
    // line shows that client 0 is accepted as well, where client 18 was refused above.
    EXPECT_TRUE(same_order(record, {7, 17, 901, "anything"}, 17));
    EXPECT_TRUE(same_order(record, {7, 0, 0, ""}, 17));
}

// ---- fit_exits ----------------------------------------------------------------------------

WorkingExit stop(OrderId id, double total, bool sells = true, double filled = 0) {
    // The total includes what has already filled, so the open rest is total less filled. The final
    // false says that no entry is still working above this exit.
    return {id, ExitKind::Stop, sells, total, filled, false};
}
WorkingExit target(OrderId id, double total, bool sells = true, double filled = 0) {
    return {id, ExitKind::Target, sells, total, filled, false};
}

struct Fit {
    OrderId orderId;
    bool cancel;
    // Has no meaning when cancel is set; the test then skips it.
    double newTotal;
};

struct FitCase {
    const char* name;
    double position;
    std::vector<WorkingExit> exits;
    std::vector<Fit> changes;
};

class FitExits : public ::testing::TestWithParam<FitCase> {};

// Changes are compared by position, so their order by id is part of the rule. Each one must also
// give a reason.
TEST_P(FitExits, NoStopOrTargetExceedsThePosition) {
    const FitCase& c = GetParam();
    const auto changes = fit_exits(c.position, c.exits);
    // Has to stop the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(changes.size(), c.changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].orderId, c.changes[i].orderId) << i;
        EXPECT_EQ(changes[i].cancel, c.changes[i].cancel) << i;
        if (!c.changes[i].cancel) EXPECT_EQ(changes[i].newTotal, c.changes[i].newTotal) << i;
        EXPECT_FALSE(changes[i].reason.empty());
    }
}

// Stops and targets are measured separately, so a target of 2 and a stop of 2 both fit a position
// of 2. Too much is taken from the lowest ids first: at position 3, stops of 2 and 2 are 1 over,
// and stop 3 goes down to 1. A new total keeps what has filled: total 3 with 1 filled, at position
// 1, becomes 1 + 1 = 2. Exits on the wrong side are cancelled. Children of a working entry are
// held to its size, the last field, and not to the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitExits,
    ::testing::Values(
        FitCase{"a_bracket_that_fits", 2, {target(2, 2), stop(3, 2)}, {}},
        FitCase{
            "the_trader_sold_half", 1, {target(2, 2), stop(3, 2)}, {{2, false, 1}, {3, false, 1}}},
        FitCase{"flat_cancels_all", 0, {target(2, 2), stop(3, 2)}, {{2, true, 0}, {3, true, 0}}},
        FitCase{"reversed_short_cancels_the_sells",
                -1,
                {target(2, 1), stop(3, 1)},
                {{2, true, 0}, {3, true, 0}}},
        FitCase{"short_keeps_buy_exits", -2, {target(2, 2, false), stop(3, 2, false)}, {}},
        FitCase{"two_brackets_cut_the_oldest_first",
                1,
                {target(2, 1), stop(3, 1), target(5, 1), stop(6, 1)},
                {{2, true, 0}, {3, true, 0}}},
        FitCase{"two_brackets_one_cut_in_part",
                3,
                {stop(3, 2), stop(6, 2), target(2, 2), target(5, 2)},
                {{2, false, 1}, {3, false, 1}}},
        FitCase{"partly_filled_target_counts_its_rest", 1, {target(2, 2, true, 1), stop(3, 1)}, {}},
        FitCase{"partly_filled_exit_cut_keeps_its_fill",
                1,
                {target(2, 3, true, 1), stop(3, 1)},
                {{2, false, 2}}},
        FitCase{"children_of_a_working_entry_stay",
                0,
                {WorkingExit{2, ExitKind::Target, true, 2, 0, true, 2},
                 WorkingExit{3, ExitKind::Stop, true, 2, 0, true, 2}},
                {}},
        FitCase{"a_child_made_larger_than_its_working_entry_is_cut_back",
                0,
                {WorkingExit{2, ExitKind::Target, true, 4, 0, true, 3},
                 WorkingExit{3, ExitKind::Stop, true, 3, 0, true, 3}},
                {{2, false, 3}}},
        FitCase{"a_working_entry_does_not_shield_other_exits",
                0,
                {WorkingExit{2, ExitKind::Stop, true, 2, 0, true, 2}, stop(9, 1)},
                {{9, true, 0}}},
        FitCase{"a_stop_alone_larger_than_an_overfilled_close", 2, {stop(3, 5)}, {{3, false, 2}}}),
    case_name);

// ---- exits placed again once the position is back on their side ---------------------------

TEST(ExitsToRestore, WhatTheWorkingExitsLeaveUncoveredOnTheClosingSide) {
    // Each holds an id, a kind, whether it sells, and the size it had when it was taken away.
    const std::vector<StrippedExit> stripped{{4, ExitKind::Stop, true, 2},
                                             {9, ExitKind::Stop, true, 1},
                                             {5, ExitKind::Target, true, 2},
                                             {12, ExitKind::Stop, false, 3}};
    struct Case {
        const char* name;
        double position;
        std::vector<WorkingExit> working;
        std::vector<ExitRestore> restored;
    };
    // Kinds are filled separately, newest first. At long 2, stop 9 takes 1 and stop 4 the
    // remaining 1 of its 2, while target 5 gets 2; the result is listed by id. A working stop of 1
    // covers a long of 1, so just the target returns. The buy stop serves a short alone, cut from
    // 3 to 2, and at position 9 no exit grows past its old size.
    const Case cases[] = {
        {"flat_restores_nothing", 0, {}, {}},
        {"long_two_newest_stop_first", 2, {}, {{4, 1}, {5, 2}, {9, 1}}},
        {"long_one_covered_by_a_working_stop", 1, {stop(20, 1)}, {{5, 1}}},
        {"short_takes_the_buy_stop", -2, {}, {{12, 2}}},
        {"never_more_than_it_was", 9, {}, {{4, 2}, {5, 2}, {9, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exits_to_restore(c.position, c.working, stripped), c.restored);
    }
}

// ---- what leaves the store ----------------------------------------------------------------

Tracked record(OrderId id, const char* role, std::optional<OrderId> parent = std::nullopt,
               std::int64_t conId = 100) {
    Tracked r;
    r.orderId = id;
    r.role = role;
    r.symbol = "MESZ6";
    r.conId = conId;
    r.quantity = 1;
    r.parentOrderId = parent;
    // An entry starts out as already reported to the service, since several rules look at that;
    // tests of an unreported entry clear the flag themselves.
    r.reportedFill = std::string(role) == "parent";
    return r;
}

TrackedStore store_of(std::vector<Tracked> records) {
    TrackedStore store;
    // The order id is the key, so two records with the same id would leave just the later one.
    for (Tracked& r : records) store[r.orderId] = std::move(r);
    return store;
}

// Used where several ids leave at once and their order is no part of the rule.
std::vector<OrderId> sorted(std::vector<OrderId> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(LeavingAfterClose, AStopDoneTakesItsBracket) {
    const TrackedStore store =
        store_of({record(1, "parent"), record(2, "target", 1), record(3, "stop", 1)});
    // The last argument holds the ids of exits still working. With none left, nothing needs the
    // entry or the target, and the whole bracket goes.
    EXPECT_EQ(sorted(leaving_after_close(store, store.at(3), {})), (std::vector<OrderId>{1, 2, 3}));
}

TEST(LeavingAfterClose, AnExitStillWorkingKeepsItsRecordAndItsBracket) {
    const TrackedStore store =
        store_of({record(1, "parent"), record(2, "target", 1), record(3, "stop", 1)});
    // The rest of a partly filled stop works on.
    EXPECT_TRUE(leaving_after_close(store, store.at(3), {3}).empty());
    // The stop is done in part, the target still protects what is held.
    EXPECT_EQ(leaving_after_close(store, store.at(3), {2}), (std::vector<OrderId>{3}));
}

// Close 9 names entry 5 as its parent, yet entry 1 and its stop leave too, because the contract
// decides and not the parent link. Entry 4 is on contract 200 and stays.
TEST(LeavingAfterClose, ACloseTakesEveryEarlierEntryOfItsContract) {
    const TrackedStore store =
        store_of({record(1, "parent"), record(2, "stop", 1), record(4, "parent", std::nullopt, 200),
                  record(5, "parent"), record(9, "close", 5)});
    EXPECT_EQ(sorted(leaving_after_close(store, store.at(9), {})),
              (std::vector<OrderId>{1, 2, 5, 9}));
}

// Here the entry leaves although its target works on, unlike after a stop. The target's own record
// has to stay, or a later fill of it would match nothing in the store.
TEST(LeavingAfterClose, AnExitStillWorkingNeverLosesItsRecordToAClose) {
    const TrackedStore store = store_of(
        {record(1, "parent"), record(2, "stop", 1), record(3, "target", 1), record(9, "close")});
    // The close took the position; the stop is being cancelled, the target not yet.
    EXPECT_EQ(sorted(leaving_after_close(store, store.at(9), {3})),
              (std::vector<OrderId>{1, 2, 9}));
}

TEST(LeavingAfterClose, AnEntryThatStillHoldsStaysOnceItsExitsAreDone) {
    // The trader cut the stop to half in TWS; it filled; the entry holds the other half.
    const TrackedStore store = store_of({record(1, "parent"), record(3, "stop", 1)});
    // The fifth argument names entries that still hold a quantity. Entry 1 is one of them, so only
    // the finished stop leaves.
    EXPECT_EQ(leaving_after_close(store, store.at(3), {}, {}, {1}), (std::vector<OrderId>{3}));
    // A close of the contract takes it all the same.
    const TrackedStore closed =
        store_of({record(1, "parent"), record(3, "stop", 1), record(9, "close")});
    EXPECT_EQ(sorted(leaving_after_close(closed, closed.at(9), {}, {}, {1})),
              (std::vector<OrderId>{1, 3, 9}));
}

TEST(LeavingAfterClose, AnEntryWhoseManualCloseIsStillOwedStays) {
    TrackedStore store =
        store_of({record(1, "parent"), record(3, "stop", 1), record(9, "close", 1)});
    // An empty ManualClose is enough to mark the report as owed. It keeps the entry and with it
    // stop 3, so the close leaves alone.
    store.at(1).manualClose = ManualClose{};
    EXPECT_EQ(leaving_after_close(store, store.at(9), {}), (std::vector<OrderId>{9}));
}

TEST(RecordsToPrune, OrdersThatEndedUnfilledLeaveAndNothingElse) {
    TrackedStore store =
        store_of({record(1, "parent"), record(2, "target", 1), record(3, "stop", 1),
                  record(7, "parent"), record(8, "stop", 7)});
    store.at(7).reportedFill = false;
    // Each state says whether the order has ended and how much of it filled. An ended order with
    // nothing filled can go; one that filled stays, because its fill has still to be reported or
    // its entry is held.
    Table<OrderId, OrderState> states;
    states[1] = {true, 2};  // filled entry
    states[2] = {true, 0};  // its target cancelled when the stop filled: goes
    states[3] = {true, 2};  // the stop that filled: its report removes it
    states[7] = {true, 0};  // an entry cancelled unfilled
    states[8] = {true, 0};  // its child, cancelled with it
    EXPECT_EQ(sorted(records_to_prune(store, states)), (std::vector<OrderId>{2, 7, 8}));
}

TEST(RecordsToPrune, ACloseThatNamesADeadEntryStaysForItsReport) {
    const TrackedStore store =
        store_of({record(7, "parent"), record(8, "stop", 7), record(11, "close", 7)});
    // A copy is changed because the store is const and record() marks entries as reported. Close
    // 11 filled 3, so it stays even though the entry it names leaves.
    TrackedStore unfilled = store;
    unfilled.at(7).reportedFill = false;
    Table<OrderId, OrderState> states;
    states[7] = {true, 0};
    states[8] = {true, 0};
    states[11] = {true, 3};
    EXPECT_EQ(sorted(records_to_prune(unfilled, states)), (std::vector<OrderId>{7, 8}));
}

TEST(RecordsToPrune, NothingTheGatewayDidNotSpeakOfThisSession) {
    const TrackedStore store = store_of({record(1, "parent"), record(3, "stop", 1)});
    // No state for an order means that nothing is known about it, not that it ended. Pruning on
    // silence would drop records of orders that may still be working.
    EXPECT_TRUE(records_to_prune(store, {}).empty());
}

// ---- the entry a trade by hand closes ------------------------------------------------------

TEST(ManualCloseEntry, TheFirstOpenEntryOnTheOtherSide) {
    TrackedStore store = store_of({record(1, "parent"), record(4, "parent"), record(7, "parent")});
    // The sign of the quantity gives the side, so entry 4 is the one that a buy can close.
    store.at(4).quantity = -2;  // a short
    struct Case {
        const char* name;
        const char* side;
        // How much of each entry its exits have closed, by entry id; an entry that is not listed
        // has lost nothing.
        std::map<OrderId, double> closedByExits;
        std::optional<OrderId> entry;
    };
    // What is left of an entry decides. Entry 1 holds 1, so 1.0 closed leaves nothing and the sale
    // moves on to 7, while 0.5 closed leaves half and 1 is still chosen. The short of 2 with 2.0
    // closed is used up, and no other entry can take the buy.
    const Case cases[] = {
        {"a_sale_closes_the_oldest_long", "SLD", {}, 1},
        {"a_buy_closes_the_short", "BOT", {}, 4},
        {"a_long_its_stop_closed_is_passed_over", "SLD", {{1, 1.0}}, 7},
        {"a_partly_closed_long_still_counts", "SLD", {{1, 0.5}}, 1},
        {"no_entry_on_that_side", "BOT", {{4, 2.0}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manual_close_entry(store, "MESZ6", c.side, c.closedByExits), c.entry);
    }
    // A trade by hand waiting to be reported counts as closing its entry already.
    store.at(1).quantity = 2;
    // Two held less one waiting leaves 1, so the entry is still found. The second waiting close,
    // in the further list, brings it to 0 and the search passes on to 7; both places have to be
    // added up.
    store.at(1).manualClose = ManualClose{.orderId = 0, .permId = 9, .quantity = 1};
    EXPECT_EQ(manual_close_entry(store, "MESZ6", "SLD", {}), 1) << "half of it is still held";
    store.at(1).moreManualCloses.push_back(ManualClose{.orderId = 0, .permId = 10, .quantity = 1});
    EXPECT_EQ(manual_close_entry(store, "MESZ6", "SLD", {}), 7);
    EXPECT_EQ(manual_close_entry(store, "ESZ6", "SLD", {}), std::nullopt);
    // Entry 1 is used up, and 7 does not count until its fill has been reported, so no entry is
    // left for the sale.
    store.at(7).reportedFill = false;
    EXPECT_EQ(manual_close_entry(store, "MESZ6", "SLD", {}), std::nullopt) << "not yet told";
}

}  // namespace
}  // namespace orvane
