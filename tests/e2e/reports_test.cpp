// Close reports that must survive trouble: a service that refuses them, a bridge that dies
// while its bracket is open, and a trade the bridge did not place.

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fixture.h"

namespace orvane::e2e {
namespace {

// Each test opens a position through the bridge, makes it close at the paper gateway, and checks
// the report the service receives against the gateway's own execution and commission. A report
// that is taken must also clear the position's records from the state file, and one more sweep is
// then let pass so that a duplicate would show in the final counts. Order matters throughout:
// faults and fill modes are set before the event they shape, and the restart tests note the
// service's next index before starting the bridge again, so that only later requests can match.
class CloseReports : public BridgeE2E {};

TEST_F(CloseReports, RefusedReportIsSentAgainBySweepsUntilAccepted) {
    constexpr int kRefusals = 3;
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-refused", 1, b));
    // The fault answers the first three close reports with 500 and then runs out, so the fourth
    // gets 200. Its body is HTML, so the bridge also meets a reply that is not JSON. It has to be
    // in place before the price moves, or the first report would be accepted.
    service().add_fault(Json{{"endpoint", "/close-report"},
                             {"kind", "status"},
                             {"status", 500},
                             {"body", "<html>upstream error</html>"},
                             {"count", kRefusals}});

    // Two points below the stop of a long position, so the stop fills and the target is left to be
    // cancelled.
    paper().move_price(kFrontMicro, b.stopPrice - 2);
    const auto first = service().wait_for("/close-report", body_names_order(b.stop), kCloseReport);
    ASSERT_TRUE(first.has_value()) << "no close report for the stop " << b.stop;
    EXPECT_EQ(field(*first, "status"), 500);
    // Not accepted: the bracket stays on record.
    EXPECT_TRUE(rig().tracked_order(b.stop).is_object()) << rig().tracked().dump();

    // One more try per heartbeat until the service takes it.
    const auto taken = service().wait_for(
        "/close-report",
        [&](const Json& e) { return body_names_order(b.stop)(e) && field(e, "status") == 200; },
        kHeartbeat * (kRefusals + 1) + 20s);
    ASSERT_TRUE(taken.has_value()) << "the close report was never accepted";

    const Json exec = gateway_execution(b.stop);
    ASSERT_TRUE(exec.is_object());
    expect_close_report(field(*taken, "body"), {b.stop, kFrontMicro, b.conId, 1, b.fillPrice,
                                                exec.at("avgPrice").get<double>(),
                                                gateway_commission_cents(b.stop), "stop"});

    const auto tries = service().close_reports(b.stop);
    // Three refusals and one acceptance make four tries. Tries 0 to 2 must show 500 and try 3 must
    // show 200.
    ASSERT_EQ(tries.size(), static_cast<std::size_t>(kRefusals + 1));
    for (std::size_t i = 0; i < tries.size(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        EXPECT_EQ(field(tries[i], "status"), i < static_cast<std::size_t>(kRefusals) ? 500 : 200);
        // Every try carries the same body, built from the one execution.
        EXPECT_EQ(field(tries[i], "body"), field(*taken, "body"));
        // Retries wait for the next sweep, they are not fired in a loop.
        if (i > 0) {
            // The bound is looser than the 15 s heartbeat to allow for jitter, yet far above what
            // an immediate retry would give.
            EXPECT_GE(record_time(tries[i]) - record_time(tries[i - 1]), 10.0);
        }
    }

    const std::string log = rig().bridge().err_since_start();
    const std::string id = std::to_string(b.stop);
    // Tries 0 to 2 were refused, so this line comes three times.
    EXPECT_EQ(count_of(log, "close report for order " + id +
                                " not accepted; will retry on the next heartbeat"),
              static_cast<std::size_t>(kRefusals))
        << log;
    // Also three, but for other tries: the first report comes from the live fill, and only tries 1
    // to 3 come from a sweep.
    EXPECT_EQ(count_of(log, "sweep: reporting missed fill of stop order " + id + " (" +
                                kFrontMicro + ")"),
              static_cast<std::size_t>(kRefusals))
        << log;
    // The trade in plain words, once each however often its report is sent; the target's
    // cancel by its OCA sibling is routine.
    EXPECT_EQ(count_of(log, "INFO Bought 1 " + std::string(kFrontMicro) + " at "), 1u) << log;
    EXPECT_EQ(count_of(log, "(entry; commission "), 1u) << log;
    EXPECT_EQ(count_of(log, "INFO Sold 1 " + std::string(kFrontMicro) + " at "), 1u) << log;
    EXPECT_EQ(count_of(log, ": stop hit (commission "), 1u) << log;
    EXPECT_EQ(count_of(log, "WARNING order " + std::to_string(b.target) + " (202)"), 0u) << log;

    // Polled because the bridge saves its file after it has the service's answer, so the records
    // may outlast the accepted request by a moment.
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    // Had the stop's record survived acceptance, the sweep just passed would have sent a fifth
    // report.
    EXPECT_EQ(accepted(service().close_reports(b.stop)).size(), 1u);
    EXPECT_EQ(service().close_reports(b.stop).size(), static_cast<std::size_t>(kRefusals + 1));
}

TEST_F(CloseReports, TargetFilledWhileTheBridgeIsDownIsReportedOnceAfterRestart) {
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-restart", 1, b));
    // All three records must be on disk before the kill, since the restarted bridge knows the
    // bracket only from that file.
    ASSERT_TRUE(eventually([&] { return rig().tracked().size() == 3; }, 5s))
        << rig().tracked().dump();

    // The bridge has to be gone before the price moves; otherwise it would hear the fill live and
    // the sweep after the restart would have nothing to find.
    rig().bridge().kill();
    paper().move_price(kFrontMicro, b.targetPrice + 2);
    ASSERT_TRUE(eventually(
        [&] {
            return field(paper().order(static_cast<int>(b.target), kBridgeClientId), "status") ==
                   "Filled";
        },
        5s))
        << paper().orders().dump();
    // The target's fill cancels the stop, which is why no close report for the stop is accepted at
    // the end.
    EXPECT_EQ(field(paper().order(static_cast<int>(b.stop), kBridgeClientId), "status"),
              "Cancelled");
    // The execution's commission has come in at the gateway before the bridge is back.
    std::this_thread::sleep_for(1s);

    // Taken before the restart, because the report may arrive before the test has seen the bridge
    // connect.
    const std::size_t since = service().next_index();
    rig().restart_bridge();
    ASSERT_TRUE(rig().wait_connected(20s)) << rig().bridge().err_since_start();
    const double connected_at = wall_now();
    EXPECT_TRUE(rig().bridge().wait_for_err(
        "restored 3 tracked order(s) from " + rig().state_file().string(), 10s))
        << rig().bridge().err_since_start();

    // This wait is longer than the 10 s checked below, so a late report fails on its timing and
    // not as one that never came.
    const auto report = service().wait_for("/close-report", body_names_order(b.target),
                                           kHeartbeat + kCloseReport + 10s, since);
    ASSERT_TRUE(report.has_value()) << "the target's close report never came";
    // The first pass after connecting sends a heartbeat, and its sweep finds the fill: the report
    // does not wait for a later heartbeat 15 s on.
    EXPECT_LT(record_time(*report) - connected_at, 10.0);
    const Json exec = gateway_execution(b.target);
    ASSERT_TRUE(exec.is_object());
    expect_close_report(field(*report, "body"), {b.target, kFrontMicro, b.conId, 1, b.fillPrice,
                                                 exec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(b.target), "target"});
    EXPECT_NE(
        rig().bridge().err_since_start().find("sweep: reporting missed fill of target order " +
                                              std::to_string(b.target) + " (" + kFrontMicro + ")"),
        std::string::npos)
        << rig().bridge().err_since_start();

    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop});
        },
        5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(service().close_reports(b.target).size(), 1u);
    EXPECT_TRUE(service().close_reports(b.stop).empty());
    // None is allowed as well as one, because the kill may come before the entry's fill report was
    // sent. Two would mean the restart repeated it.
    EXPECT_LE(service().fill_reports(b.parent).size(), 1u);
}

TEST_F(CloseReports, BridgeKilledBetweenTheCloseRecordAndItsFillReportsTheCloseOnce) {
    Bracket b;
    ASSERT_NO_FATAL_FAILURE(open_bracket("open-then-killed", 1, b));
    // The close order will work until the test fills it, with the bridge gone by then.
    paper().set_fill_mode(kFrontMicro, "never");
    service().queue(Json::array({Json{{"_id", "close-then-killed"},
                                      {"command", "CLOSE"},
                                      {"params", Json{{"symbol", kFrontMicro},
                                                      {"parentOrderId", b.parent},
                                                      {"stopOrderId", b.stop},
                                                      {"targetOrderId", b.target}}}}}));
    // Zero means no close record has been seen yet. The wait ends only when the record is in the
    // state file and the gateway shows the order as working, which is the exact moment the kill
    // has to hit: recorded, placed and not filled.
    std::int64_t close = 0;
    ASSERT_TRUE(eventually(
        [&] {
            for (const Json& row : rig().tracked()) {
                if (field(row, "role") == "close") close = row.at("orderId").get<std::int64_t>();
            }
            return close != 0 && field(paper().order(static_cast<int>(close), kBridgeClientId),
                                       "status") == "Submitted";
        },
        kQuickAnswer))
        << rig().tracked().dump();
    rig().bridge().kill();

    // Filled by hand at the gateway, so the restarted bridge can learn of it only from its saved
    // record and the gateway's executions.
    paper().fill(static_cast<int>(close), kBridgeClientId);
    paper().set_fill_mode(kFrontMicro, "immediate");
    // One contract bought by the entry and one sold by the close leave the position flat.
    ASSERT_EQ(paper().position(kFrontMicro), 0);
    std::this_thread::sleep_for(1s);  // the gateway's commission comes a moment after the fill

    const std::size_t since = service().next_index();
    rig().restart_bridge();
    ASSERT_TRUE(rig().wait_connected(20s)) << rig().bridge().err_since_start();
    const auto report = service().wait_for("/close-report", body_names_order(close),
                                           kHeartbeat + kCloseReport, since);
    ASSERT_TRUE(report.has_value()) << "the close was never reported";
    const Json exec = gateway_execution(close);
    ASSERT_TRUE(exec.is_object());
    // The entry price must still be the one from before the kill, though the bridge that saw the
    // entry fill is gone.
    expect_close_report(field(*report, "body"), {close, kFrontMicro, b.conId, 1, b.fillPrice,
                                                 exec.at("avgPrice").get<double>(),
                                                 gateway_commission_cents(close), "close"});
    // The close takes its whole bracket with it, and nothing is reported twice.
    EXPECT_TRUE(eventually(
        [&] {
            return state_file_lacks({b.parent, b.target, b.stop, close});
        },
        5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    EXPECT_EQ(accepted(service().close_reports(close)).size(), 1u);
    // The close order ended the position, so neither leg of the bracket may be reported as a close
    // too.
    EXPECT_TRUE(service().close_reports(b.stop).empty());
    EXPECT_TRUE(service().close_reports(b.target).empty());
}

TEST_F(CloseReports, ManualTradeAgainstAReportedEntryIsAManualClose) {
    const Json r =
        command("open-plain", "OPEN",
                Json{{"symbol", kFrontMicro}, {"side", "BUY"}, {"quantity", 1}}, kOpenAnswer);
    ASSERT_TRUE(r.is_object()) << "no report on the entry";
    ASSERT_EQ(field(r, "status"), "Filled") << r.dump();
    // With no target or stop, the bridge has no order of its own that could close this position,
    // so the trade below is the only possible cause of a report.
    EXPECT_FALSE(r.contains("targetOrderId") || r.contains("stopOrderId")) << r.dump();
    const auto parent = field(r, "orderId").get<std::int64_t>();
    const auto conId = field(r, "conId").get<std::int64_t>();

    // The trade is known here only by its permanent id, so its execution is looked up by that id
    // to get the order id and price the report must carry. If none matches, `manual` stays null
    // and the assertion after the loop stops the test.
    const std::int64_t perm = paper().manual_trade(kFrontMicro, "SELL", 1);
    Json manual;
    for (const Json& e : paper().executions()) {
        if (field(e, "permId") == perm) manual = e;
    }
    ASSERT_TRUE(manual.is_object()) << paper().executions().dump();

    const auto report = service().wait_for(
        "/close-report",
        [](const Json& e) { return field(field(e, "body"), "reason") == "manual"; }, kCloseReport);
    ASSERT_TRUE(report.has_value()) << "no manual close report";
    // The foreign order's id, the entry's symbol and commission, and no entry price.
    expect_close_report(
        field(*report, "body"),
        {field(manual, "orderId").get<std::int64_t>(), kFrontMicro, conId, 1, std::nullopt,
         manual.at("avgPrice").get<double>(), gateway_commission_cents(parent), "manual"});

    // The entry's record goes although the order that closed it was never on record.
    EXPECT_TRUE(eventually([&] { return state_file_lacks({parent}); }, 5s))
        << rig().tracked().dump();
    ASSERT_NO_FATAL_FAILURE(let_a_sweep_pass());
    // Counted by reason over every close report received, so a second manual report under a
    // different order id would be caught too.
    std::size_t manual_reports = 0;
    for (const Json& e : service().entries("/close-report")) {
        if (field(field(e, "body"), "reason") == "manual") ++manual_reports;
    }
    EXPECT_EQ(manual_reports, 1u);
    EXPECT_EQ(paper().position(kFrontMicro), 0);
}

}  // namespace
}  // namespace orvane::e2e
