// The money rules' checks on hand-built books: each case is one fault the simulation must be
// able to see, or one legitimate picture it must not call a fault.

#include "tests/bridge/support/money_rules.h"

#include <gtest/gtest.h>

namespace orvane::money_rules {
namespace {

// Checks the rule functions from money_rules.h against small snapshots of orders, positions and
// executions written out by hand. The builders order(), execution() and books() make those
// snapshots, and tables of named cases pair each one with a verdict. A rule returns a list of
// complaints, so an empty list means the books keep it, and the loops compare that emptiness with
// the verdict. Orders and executions built with the same id share a permId, which ties a fill to
// its order unless a case overrides it.
constexpr int kUs = 17;

// The defaults describe a plain entry: nothing filled, no OCA group, no parent. Exits pass a
// group, and children of an entry also pass its id as parent. The quantity is the order's full
// size, not what remains of it.
OrderView order(int id, const char* type, const char* action, double qty, const char* status,
                double filled = 0, const char* group = "", int parent = 0) {
    OrderView o;
    o.orderId = id;
    o.clientId = kUs;
    o.permId = 1000 + id;
    o.symbol = "MESZ6";
    o.orderType = type;
    o.action = action;
    o.quantity = qty;
    o.status = status;
    o.filled = filled;
    o.ocaGroup = group;
    o.parentId = parent;
    return o;
}

ExecutionView execution(int id, double shares, double cum, double commission, int client = kUs,
                        std::int64_t perm = 0) {
    ExecutionView e;
    // A perm of 0 means "take it from the id", so execution(3, ...) gets 1003, the same as
    // order(3, ...). Trades by hand all carry order id 0 and must pass their own perm to stay
    // apart.
    e.orderId = id;
    e.clientId = client;
    e.permId = perm ? perm : 1000 + id;
    e.symbol = "MESZ6";
    e.side = "SLD";
    e.shares = shares;
    e.cumQty = cum;
    e.commission = commission;
    return e;
}

Snapshot books(std::vector<OrderView> orders, double position,
               std::vector<ExecutionView> executions = {}) {
    Snapshot s;
    s.orders = std::move(orders);
    // A flat symbol is left out of the map instead of being stored as 0, as the simulation's
    // snapshots do.
    if (position != 0) s.positions["MESZ6"] = position;
    s.executions = std::move(executions);
    return s;
}

struct ExitCase {
    const char* name;
    Snapshot books;
    bool holds;
};

TEST(MoneyRules, ExitsWithinPositions) {
    // Orders in one OCA group count once: a target of 2 and a stop of 2 in ov-1 fit a position of
    // 2. Stops in different groups add up, so 1 in ov-1 and 1 in ov-4 are too much for a position
    // of 1. A working entry's unfilled part makes room for its children: 1 held and 2 still to
    // fill allow a stop of 3.
    const ExitCase cases[] = {
        {"BracketOnItsFilledEntry",
         books({order(1, "MKT", "BUY", 2, "Filled", 2), order(2, "LMT", "SELL", 2, "Submitted",
                                                               0, "ov-1", 1),
                order(3, "STP", "SELL", 2, "Submitted", 0, "ov-1", 1)},
               2),
         true},
        {"StopOfTwoOnAPositionOfOne",
         books({order(3, "STP", "SELL", 2, "Submitted", 0, "ov-x-1")}, 1), false},
        {"StopLeftOnAFlatSymbol", books({order(3, "STP", "SELL", 1, "Submitted", 0, "ov-1", 1)}, 0),
         false},
        {"StopOnTheAddingSide", books({order(3, "STP", "BUY", 1, "Submitted", 0, "ov-x-1")}, 1),
         false},
        {"ChildrenOfAWorkingLimitOnAFlatSymbol",
         books({order(1, "LMT", "BUY", 2, "Submitted"),
                order(2, "LMT", "SELL", 2, "PreSubmitted", 0, "ov-1", 1),
                order(3, "STP", "SELL", 2, "PreSubmitted", 0, "ov-1", 1)},
               0),
         true},
        {"ChildrenOfAPartlyFilledEntry",
         books({order(1, "LMT", "BUY", 3, "Submitted", 1),
                order(3, "STP", "SELL", 3, "PreSubmitted", 0, "ov-1", 1)},
               1),
         true},
        {"TwoBracketsOneClosedByHand",
         books({order(3, "STP", "SELL", 1, "Submitted", 0, "ov-1", 1),
                order(6, "STP", "SELL", 1, "Submitted", 0, "ov-4", 4),
                order(1, "MKT", "BUY", 1, "Filled", 1), order(4, "MKT", "BUY", 1, "Filled", 1)},
               1),
         false},
        {"FinishedExitsDoNotCount",
         books({order(3, "STP", "SELL", 2, "Cancelled", 0, "ov-1", 1),
                order(5, "STP", "SELL", 1, "Submitted", 0, "ov-x-4")},
               1),
         true},
        {"AnotherClientsStopIsNotOurs",
         [] {
             OrderView theirs = order(9, "STP", "SELL", 5, "Submitted", 0, "theirs");
             // order() stamps our client id, so it is replaced here. As our own order, a stop of 5
             // on a position of 1 would break the rule.
             theirs.clientId = 3;
             return books({theirs}, 1);
         }(),
         true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = exits_within_positions(c.books, kUs);
        // The message is also built when a fault was expected and none was found. The list is then
        // empty, and calling front() on it would be undefined.
        EXPECT_EQ(found.empty(), c.holds) << (found.empty() ? "" : found.front());
    }
}

struct StopCase {
    const char* name;
    Snapshot books;
    // What the stops owe the position, long size first and short size second, both as positive
    // numbers.
    Protection given;
    bool holds;
};

TEST(MoneyRules, PositionsKeepTheirStops) {
    // The rule measures live stops against what was given, not against the whole position: 3 held
    // with 1 given needs a stop of 1. A held PreSubmitted stop counts, while a cancelled stop or a
    // lone target does not.
    const StopCase cases[] = {
        {"StopOfTheWholePosition",
         books({order(3, "STP", "SELL", 2, "Submitted", 0, "ov-1", 1)}, 2),
         {2, 0},
         true},
        {"EntryCancelledTookItsStop",
         books({order(1, "LMT", "BUY", 3, "Cancelled", 1),
                order(3, "STP", "SELL", 3, "Cancelled", 0, "ov-1", 1)},
               1),
         {1, 0},
         false},
        {"TargetAloneIsNoStop",
         books({order(2, "LMT", "SELL", 1, "Submitted", 0, "ov-x-1")}, 1),
         {1, 0},
         false},
        {"ManualAddNeedsNoStop",
         books({order(3, "STP", "SELL", 1, "Submitted", 0, "ov-1", 1)}, 3),
         {1, 0},
         true},
        {"NothingGiven", books({}, 2), {0, 0}, true},
        {"HeldStopCoversThePartFilled",
         books({order(1, "LMT", "BUY", 3, "Submitted", 1),
                order(3, "STP", "SELL", 3, "PreSubmitted", 0, "ov-1", 1)},
               1),
         {1, 0},
         true},
        {"ShortWithABuyStop",
         books({[] {
                   OrderView stop = order(3, "STP", "BUY", 1, "Submitted", 0, "ov-1", 1);
                   return stop;
               }()},
               -1),
         {0, 1},
         true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = positions_keep_their_stops(c.books, kUs, {{"MESZ6", c.given}});
        EXPECT_EQ(found.empty(), c.holds) << (found.empty() ? "" : found.front());
    }
}

TEST(MoneyRules, ProtectionFollowsThePositionDown) {
    // One object goes through all the steps, so their order matters. The sign picks the side:
    // positive for the long, negative for the short.
    Protection p;
    p.add(3);
    p.follow(5);  // a manual add is not protected by the bridge's stop
    EXPECT_EQ(p.longQty, 3);
    p.follow(2);
    EXPECT_EQ(p.longQty, 2);
    p.follow(-1);  // turned short: the long's stops are gone with it
    EXPECT_EQ(p.longQty, 0);
    p.add(-1);
    // Taking 2 from a short of 1 stops at 0 and does not go below.
    p.remove(-2);
    EXPECT_EQ(p.shortQty, 0);
}

TEST(MoneyRules, CommissionCentsRoundEachExecutionHalvesToEven) {
    // 0.125 and 0.135 are not exact in binary; 0.625 (62.5 cents) and 0.375 (37.5) are.
    const std::vector<ExecutionView> e = {execution(3, 1, 1, 0.625), execution(3, 1, 2, 0.375),
                                          execution(4, 1, 1, 2.25)};
    // 62.5 goes to 62 and 37.5 to 38, which makes 100. Rounding halves up would give 101, and
    // cutting them off would give 99.
    EXPECT_EQ(commission_cents(e, kUs, 3), 62 + 38);
    EXPECT_EQ(commission_cents(e, kUs, 4), 225);
}

struct ReportCase {
    const char* name;
    std::vector<CloseReportView> closes;
    bool holds;
};

TEST(MoneyRules, ExitsReportedOnce) {
    // A stop of 2 filled in two parts, 0.62 each.
    const Snapshot b =
        books({order(1, "MKT", "BUY", 2, "Filled", 2),
               order(3, "STP", "SELL", 2, "Filled", 2, "ov-1", 1)},
              0, {execution(1, 2, 2, 1.24), execution(3, 1, 1, 0.62), execution(3, 1, 2, 0.62)});
    // Quantity and commission are running totals for the order: after a report of 1 with 62 cents,
    // the next says 2 with 124, not another 1 with 62.
    const auto report = [](double qty, std::int64_t cents, const char* reason = "stop") {
        return CloseReportView{3, "MESZ6", qty, 6880, cents, reason};
    };
    const ReportCase cases[] = {
        {"WholeInOne", {report(2, 124)}, true},
        {"FirstPartThenAll", {report(1, 62), report(2, 124)}, true},
        {"OnlyTheFirstPart", {report(1, 62)}, false},
        {"SameQuantityTwice", {report(2, 124), report(2, 124)}, false},
        {"CommissionOfOnePart", {report(2, 62)}, false},
        {"NotReported", {}, false},
        {"ManualIsNotTheStopsReport", {report(2, 124, "manual")}, false},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The set {1} names the entries, so the fill of order 1 is not expected among the close
        // reports.
        const auto found = exits_reported_once(b, kUs, {1}, c.closes);
        EXPECT_EQ(found.empty(), c.holds) << (found.empty() ? "" : found.front());
    }
}

TEST(MoneyRules, EntriesReportedOnceAndNothingWithoutAnExecution) {
    const Snapshot b =
        books({order(1, "MKT", "BUY", 1, "Filled", 1), order(4, "LMT", "BUY", 1, "Submitted")}, 1,
              {execution(1, 1, 1, 0.62)});
    struct Case {
        const char* name;
        EntryNews news;
        std::vector<CloseReportView> closes;
        // The two verdicts belong to separate rules: a report about unfilled order 4 leaves order
        // 1 told once, yet has no execution behind it.
        bool once;
        bool grounded;
    };
    const EntryTold whole{1, 1, 62};
    // An entry may be told by a fill report, by the command's answer, or by one of each. Two fill
    // reports of the same size are a repeat. The answer carries no commission here, but a fill
    // report with 0 cents fails against an execution that cost 62.
    const Case cases[] = {
        {"ByItsFillReport", {{whole}, {}}, {}, true, true},
        {"ByItsAnswer", {{}, {{1, 1}}}, {}, true, true},
        {"ByBothWhenItFilledInTheWait", {{whole}, {{1, 1}}}, {}, true, true},
        {"ByTwoFillReportsOfOneSize", {{whole, whole}, {}}, {}, false, true},
        {"ByNeither", {}, {}, false, true},
        {"ShortOfItsFill", {{{1, 0.5, 31}}, {}}, {}, false, true},
        {"WithoutItsCommission", {{{1, 1, 0}}, {}}, {}, false, true},
        {"FillReportOfTheWorkingLimit", {{whole, {4, 1, 0}}, {}}, {}, true, false},
        {"CloseReportOfAnUnfilledOrder",
         {{whole}, {}},
         {{4, "MESZ6", 1, 6880, 0, "target"}},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Order 4 is listed as an entry but has filled nothing, so no news of it is required.
        EXPECT_EQ(entries_reported_once(b, kUs, {1, 4}, c.news).empty(), c.once);
        EXPECT_EQ(no_report_without_execution(b, kUs, c.news, c.closes).empty(), c.grounded);
    }
}

TEST(MoneyRules, ManualClosesOncePerOtherClientsOrder) {
    // Two sales by hand of 1 each against a bridge long.
    const Snapshot b =
        books({}, 0, {execution(0, 1, 1, 0.62, 0, 5001), execution(0, 1, 1, 0.62, 0, 5002)});
    const auto manual = [](double qty) {
        return CloseReportView{0, "MESZ6", qty, 6890, 62, "manual"};
    };
    struct Case {
        const char* name;
        // The least number of closes by hand that must be told, not an exact count: with 1
        // expected, two reports still hold because two orders stand behind them. A third report
        // has no order left to match.
        int expected;
        std::vector<CloseReportView> closes;
        bool holds;
    };
    const Case cases[] = {
        {"OneEach", 2, {manual(1), manual(1)}, true},
        {"SecondMissed", 2, {manual(1)}, false},
        {"AnOrderReportedTwice", 2, {manual(1), manual(1), manual(1)}, false},
        {"AnEntryNettedAwayClosedByHandToo", 1, {manual(1), manual(1)}, true},
        {"WrongSize", 1, {manual(2)}, false},
        {"NoneExpected", 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manual_closes_once(b, kUs, {{"MESZ6", c.expected}}, c.closes).empty(), c.holds);
    }

    // One sale by hand of 2, executed in two parts.
    const Snapshot parts =
        books({}, 0, {execution(0, 1, 1, 0.62, 0, 6001), execution(0, 1, 2, 0.62, 0, 6001)});
    // Both executions share perm 6001 and so are one order of 2. It may be told whole or as 1 and
    // 1, but the reports together may not pass 2.
    const Case partCases[] = {
        {"WholeOrder", 1, {manual(2)}, true},
        {"PartByPart", 1, {manual(1), manual(1)}, true},
        {"PartsOverTheOrder", 1, {manual(1), manual(1), manual(1)}, false},
        {"WholeAndAPartAgain", 1, {manual(2), manual(1)}, false},
    };
    for (const Case& c : partCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manual_closes_once(parts, kUs, {{"MESZ6", c.expected}}, c.closes).empty(),
                  c.holds);
    }
}

}  // namespace
}  // namespace orvane::money_rules
