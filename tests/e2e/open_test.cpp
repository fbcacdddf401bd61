// OPEN end to end: a bracket that fills and is closed by its stop, a limit entry that keeps
// working, and an entry the broker rejects.

#include <string>
#include <vector>

#include "tests/e2e/fixture.h"

namespace orvane::e2e {
namespace {

// Neither fixture adds anything to BridgeE2E, so the split only sets the suite name under which a
// test is listed and filtered.
class OpenBracket : public BridgeE2E {};
class OpenEntry : public BridgeE2E {};

// What the state file must say of each order of a bracket the test opened.
struct RecordRow {
    std::int64_t orderId;
    const char* role;
    double quantity;
    // Empty for the parent itself, which stands for a JSON null in the record and not for a
    // missing key.
    std::optional<std::int64_t> parentOrderId;
};

// Needs the ids, quantity, conId and commandId of b filled in beforehand. A failed ASSERT in here
// leaves only this helper, so the calling test goes on with its own checks.
void expect_bracket_records(Rig& rig, const Bracket& b) {
    const std::vector<RecordRow> rows{
        {b.parent, "parent", b.quantity, std::nullopt},
        {b.target, "target", b.quantity, b.parent},
        {b.stop, "stop", b.quantity, b.parent},
    };
    for (const RecordRow& row : rows) {
        // All rows fail on the same source lines, so the trace names the role and order id that a
        // failure belongs to.
        SCOPED_TRACE(std::string(row.role) + " " + std::to_string(row.orderId));
        const Json record = rig.tracked_order(row.orderId);
        ASSERT_TRUE(record.is_object()) << rig.tracked().dump();
        // The whole key list is compared, so a key added to or dropped from the record format
        // fails here even if no check below reads it.
        EXPECT_EQ(record_keys(record),
                  (std::vector<std::string>{"orderId", "role", "symbol", "conId", "quantity",
                                            "commandId", "parentOrderId", "entryPrice",
                                            "reportedFill", "reportedClose", "commissionCents"}));
        EXPECT_EQ(field(record, "role"), row.role);
        EXPECT_EQ(field(record, "symbol"), kFrontMicro);
        EXPECT_EQ(field(record, "conId"), b.conId);
        EXPECT_EQ(field(record, "quantity"), row.quantity);
        EXPECT_EQ(field(record, "commandId"), b.commandId);
        if (row.parentOrderId) {
            EXPECT_EQ(field(record, "parentOrderId"), *row.parentOrderId);
        } else {
            // The key list above already requires parentOrderId, so this asks for a key that is
            // present and null.
            EXPECT_TRUE(field(record, "parentOrderId").is_null());
        }
        // reportedFill and entryPrice are left out because they depend on whether the entry
        // filled; the limit test checks them itself.
        EXPECT_EQ(field(record, "reportedClose"), false);
    }
}

// The children of a bracket as the gateway holds them: one OCA group named after the parent,
// the reverse action, the prices given.
void expect_bracket_children(PaperControl& paper, const Bracket& b, const std::string& action) {
    const Json target = paper.order(static_cast<int>(b.target), kBridgeClientId);
    const Json stop = paper.order(static_cast<int>(b.stop), kBridgeClientId);
    ASSERT_TRUE(target.is_object() && stop.is_object()) << paper.orders().dump();
    // Parent 41 gives the group "ov-41", and both children must carry that same name.
    const std::string group = "ov-" + std::to_string(b.parent);
    EXPECT_EQ(field(target, "orderType"), "LMT");
    EXPECT_EQ(field(target, "lmtPrice"), b.targetPrice);
    EXPECT_EQ(field(stop, "orderType"), "STP");
    EXPECT_EQ(field(stop, "auxPrice"), b.stopPrice);
    // Only the type and price differ between the two exits; everything else must match, so one
    // loop checks both, through pointers that spare a copy.
    for (const Json* child : {&target, &stop}) {
        EXPECT_EQ(field(*child, "action"), action);
        EXPECT_EQ(field(*child, "quantity"), b.quantity);
        EXPECT_EQ(field(*child, "parentId"), b.parent);
        EXPECT_EQ(field(*child, "ocaGroup"), group);
        // A part filled by one exit reduces the other ("reduce with block").
        EXPECT_EQ(field(*child, "ocaType"), 2);
    }
}

TEST_F(OpenBracket, FillsAtOnceThenTheStopClosesItWithOneReport) {
    Bracket b;
    // A fatal failure in open_bracket returns only from that function. The wrapper ends the test
    // too, as the later checks need the ids and prices it puts in b.
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-bracket", 1, b));

    // The entry's execution may have been reported before the answer, or the answer may be its
    // only report; never twice.
    const auto fills = service().fill_reports(b.parent);
    EXPECT_LE(fills.size(), 1u);
    // Runs zero times or once: the contents are checked only if a separate fill report was sent.
    for (const Json& f : fills) expect_fill_report(field(f, "body"), b);

    EXPECT_EQ(field(paper().order(static_cast<int>(b.parent), kBridgeClientId), "status"),
              "Filled");
    expect_bracket_children(paper(), b, "SELL");
    for (const std::int64_t child : {b.target, b.stop}) {
        EXPECT_EQ(field(paper().order(static_cast<int>(child), kBridgeClientId), "status"),
                  "Submitted")
            << "the children work once the entry filled";
    }
    expect_bracket_records(rig(), b);

    // Taken before the price moves, so the delay measured below also covers the time the stop
    // needs to trigger and fill.
    const double moved_at = wall_now();
    // A sell stop triggers when the price falls to it or below; with a stop at 5000 the price goes
    // to 4998.
    paper().move_price(kFrontMicro, b.stopPrice - 2);
    // Matching on the stop's id keeps a close report for another order from ending the wait.
    const auto report = service().wait_for(
        "/close-report",
        [&](const Json& e) { return field(field(e, "body"), "orderId") == b.stop; }, kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no close report for the stop " << b.stop;
    // The expected exit price and commission come from the gateway's own execution, since a
    // triggered stop need not fill at its stop price.
    const Json exec = gateway_execution(b.stop);
    ASSERT_TRUE(exec.is_object()) << "the stop did not execute: " << paper().orders().dump();
    expect_close_report(field(*report, "body"), {b.stop, kFrontMicro, b.conId, 1, b.fillPrice,
                                                 exec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(b.stop), "stop"});
    // Held back 1.5 s so that the execution's commission is in it.
    const double delay = record_time(*report) - moved_at;
    // The lower bound leaves 0.1 s of slack under the hold; the upper one leaves 3.5 s beyond it
    // for the trigger, the fill and the delivery.
    EXPECT_GE(delay, 1.4);
    EXPECT_LE(delay, 5.0);
    EXPECT_EQ(field(paper().order(static_cast<int>(b.target), kBridgeClientId), "status"),
              "Cancelled")
        << "the OCA group cancels the target";

    // Polled, because the records may still be there at the moment the close report arrives.
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();

    // The next sweep finds nothing left to report.
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    // The wait above ended at the first match, so only this count, taken after a further sweep,
    // can catch a repeated report.
    EXPECT_EQ(service().close_reports(b.stop).size(), 1u);
    EXPECT_TRUE(service().close_reports(b.target).empty());
    EXPECT_TRUE(service().close_reports(b.parent).empty());
    EXPECT_LE(service().fill_reports(b.parent).size(), 1u);
    // One bought and one sold leaves 0; had the target sold as well, the position would be -1.
    EXPECT_EQ(paper().position(kFrontMicro), 0);
    expect_sound_run();
}

TEST_F(OpenEntry, LimitThatNeverFillsIsPendingAndItsBracketCancelsAsOne) {
    const double px = last(kFrontMicro);
    Bracket b;
    b.commandId = "open-limit";
    b.quantity = 1;
    // The prices are set around the last one so that the entry rests. With a last price of 5000,
    // before rounding to the tick, the buy limit is 4800, the stop 4780 and the target 5020.
    b.stopPrice = on_tick(px - 220);
    b.targetPrice = on_tick(px + 20);
    // Read from the quote and not from the answer, so the record check has an independent value to
    // compare with.
    b.conId = paper().quote(kFrontMicro).at("conId").get<std::int64_t>();
    const double limit = on_tick(px - 200);

    const double queued_at = wall_now();
    double answered_at = 0;
    const Json r = command(b.commandId, "OPEN",
                           Json{{"symbol", kFrontMicro},
                                {"side", "buy"},
                                {"quantity", 1},
                                {"orderType", "LMT"},
                                {"limitPrice", limit},
                                {"stopPrice", b.stopPrice},
                                {"targetPrice", b.targetPrice}},
                           kOpenAnswer, &answered_at);
    ASSERT_TRUE(r.is_object()) << "no report on the limit entry";
    EXPECT_EQ(keys_of(r),
              (std::vector<std::string>{"orderId", "targetOrderId", "stopOrderId", "status",
                                        "conId", "symbol", "multiplier", "tickSize", "pending"}))
        << r.dump();
    ASSERT_TRUE(field(r, "orderId").is_number_integer()) << r.dump();
    b.parent = field(r, "orderId").get<std::int64_t>();
    // The ids of a bracket are consecutive, target before stop: parent 41 gives target 42 and stop
    // 43. The answer is then held against these computed ids.
    b.target = b.parent + 1;
    b.stop = b.parent + 2;
    EXPECT_EQ(field(r, "targetOrderId"), b.target);
    EXPECT_EQ(field(r, "stopOrderId"), b.stop);
    EXPECT_EQ(field(r, "pending"), true);
    // The whole fill wait passed before the answer.
    EXPECT_GE(answered_at - queued_at, 20.0);
    // Allows 12 s on top of the 20 s wait for queueing, placing the orders and answering.
    EXPECT_LE(answered_at - queued_at, 32.0);

    const Json parent = paper().order(static_cast<int>(b.parent), kBridgeClientId);
    EXPECT_EQ(field(parent, "orderType"), "LMT");
    EXPECT_EQ(field(parent, "lmtPrice"), limit);
    EXPECT_EQ(field(parent, "action"), "BUY");
    EXPECT_EQ(field(r, "status"), field(parent, "status")) << "the broker's status, unchanged";
    expect_bracket_children(paper(), b, "SELL");
    expect_bracket_records(rig(), b);
    // An unfilled entry has no price and no reported fill, which the shared record check does not
    // cover.
    EXPECT_EQ(field(rig().tracked_order(b.parent), "reportedFill"), false);
    EXPECT_TRUE(field(rig().tracked_order(b.parent), "entryPrice").is_null());
    EXPECT_TRUE(service().fill_reports(b.parent).empty());

    // The target's id goes as a string and the other two as numbers; the count of 3 in the answer
    // shows that both forms are accepted.
    const Json cancelled = command("cancel-bracket", "CANCEL_ORDER",
                                   Json{{"parentOrderId", b.parent},
                                        {"stopOrderId", b.stop},
                                        {"targetOrderId", std::to_string(b.target)}});
    EXPECT_EQ(cancelled, (Json{{"status", "cancelled 3"}}));
    // The answer can come before the gateway shows the final status, so all three orders are
    // polled until they read Cancelled together.
    EXPECT_TRUE(eventually(
        [&] {
            for (const std::int64_t id : {b.parent, b.target, b.stop}) {
                if (field(paper().order(static_cast<int>(id), kBridgeClientId), "status") !=
                    "Cancelled")
                    return false;
            }
            return true;
        },
        5s))
        << paper().orders().dump();
    // Cancelling leaves the records alone.
    for (const std::int64_t id : {b.parent, b.target, b.stop}) {
        EXPECT_TRUE(rig().tracked_order(id).is_object()) << id << " left the state file";
    }
}

TEST_F(OpenEntry, RejectedEntryAnswersWithTheBrokersReason) {
    const std::string reason = "No trading permissions";
    // Has to come before the command, as it applies to the next order placed.
    paper().reject_next(reason, "Inactive");

    const double queued_at = wall_now();
    double answered_at = 0;
    const Json r = command("open-rejected", "OPEN", Json{{"symbol", kFrontMicro}, {"quantity", 1}},
                           kOpenAnswer, &answered_at);
    ASSERT_TRUE(r.is_object()) << "no report on the rejected entry";
    // Unlike the limit entry's answer, this one has no child ids and no pending flag, but carries
    // an error.
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"orderId", "status", "conId", "symbol",
                                                    "multiplier", "tickSize", "error"}))
        << r.dump();
    EXPECT_EQ(field(r, "status"), "Inactive");
    // A missing or non-string error becomes an empty string, so the checks below fail with a
    // message where get would throw.
    const std::string error =
        field(r, "error").is_string() ? field(r, "error").get<std::string>() : std::string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the broker's reason may then stand anywhere in the text.
    EXPECT_EQ(error.rfind("order Inactive: ", 0), 0u) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    // A dead order ends the wait: no 20 s pass.
    EXPECT_LT(answered_at - queued_at, 12.0);

    ASSERT_TRUE(field(r, "orderId").is_number_integer());
    const auto id = field(r, "orderId").get<std::int64_t>();
    EXPECT_EQ(field(paper().order(static_cast<int>(id), kBridgeClientId), "status"), "Inactive");
    // A rejected entry must leave no trace of a trade: no fill report and no position.
    EXPECT_TRUE(service().fill_reports(id).empty());
    EXPECT_EQ(paper().position(kFrontMicro), 0);
}

}  // namespace
}  // namespace orvane::e2e
