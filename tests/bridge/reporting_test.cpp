// Fill and close reports against the paper gateway: retries until the service takes them,
// restarts that missed executions, manual trades and the commissions they carry.

#include <gtest/gtest.h>

#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

using test_support::Json;
using namespace std::chrono_literals;

class Reporting : public test_support::ConnectedTradingTest {
  protected:
    // A filled bracket: BUY 1 MESZ6 with a stop 40 below and a target 40 above.
    Json open_bracket(const std::string& id = "c1") {
        Json result = open(
            Json{{"symbol", "MESZ6"}, {"stopPrice", price - 40}, {"targetPrice", price + 40}}, id);
        EXPECT_EQ(result["status"], "Filled");
        return result;
    }

    bool wait_for(const std::string& endpoint, std::size_t count,
                  std::chrono::milliseconds limit = 5000ms) {
        return test_support::run_until(
            *bridge, [&] { return accepted(endpoint).size() >= count; }, limit);
    }
};

TEST_F(Reporting, RefusedCloseReportIsRetriedBySweepsUntilAcceptedOnce) {
    test_support::LogCapture log;
    const Json entry = open_bracket();
    const std::int64_t stop = entry["stopOrderId"];
    fail_next("/close-report", 3);
    move_price("MESZ6", price - 60);
    ASSERT_TRUE(
        test_support::run_until(*bridge, [&] { return requests_to("/close-report") == 1; }));
    test_support::pump(*bridge, 300ms);
    EXPECT_TRUE(log.any_contains("close report for order " + std::to_string(stop) +
                                 " not accepted; will retry on the next heartbeat"));
    // The target the stop's fill cancelled has nothing to report; the entry and the stop stay.
    EXPECT_EQ(bridge->tracked.size(), 2u);

    for (int attempt = 2; attempt <= 4; ++attempt) {
        bridge->_sweep_fills();
        // A sweep while the report waits for its delay schedules nothing more.
        bridge->_sweep_fills();
        ASSERT_TRUE(test_support::run_until(
            *bridge, [&] { return requests_to("/close-report") == attempt; }));
        test_support::pump(*bridge, 300ms);
    }
    EXPECT_EQ(requests_to("/close-report"), 4);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["orderId"], stop);
    EXPECT_EQ(closes[0]["reason"], "stop");
    EXPECT_EQ(closes[0]["commissionCents"], 62);
    EXPECT_TRUE(log.any_contains("sweep: reporting missed fill of stop order " +
                                 std::to_string(stop) + " (MESZ6)"));
    EXPECT_EQ(state_rows(), Json::array());

    // Once accepted, nothing is reported again.
    bridge->_sweep_fills();
    test_support::pump(*bridge, 500ms);
    EXPECT_EQ(requests_to("/close-report"), 4);
}

TEST_F(Reporting, TargetFilledWhileTheBridgeWasAwayIsReportedOnceAfterRestart) {
    test_support::LogCapture log;
    const Json entry = open_bracket();
    const std::int64_t target = entry["targetOrderId"];
    bridge.reset();  // the process ends with the bracket open

    move_price("MESZ6", price + 60);
    make_bridge();
    ASSERT_TRUE(connect());
    EXPECT_TRUE(log.any_contains("restored 3 tracked order(s) from "));
    bridge->_sweep_fills();
    ASSERT_TRUE(wait_for("/close-report", 1));
    bridge->_sweep_fills();
    test_support::pump(*bridge, 600ms);

    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["orderId"], target);
    EXPECT_EQ(closes[0]["reason"], "target");
    EXPECT_EQ(closes[0]["entryPrice"], entry["avgFillPrice"]);
    // The target's commission came with the executions listed while connecting.
    EXPECT_EQ(closes[0]["commissionCents"], 62);
    EXPECT_EQ(state_rows(), Json::array());
}

TEST_F(Reporting, EntryFilledWhileAwayGetsItsFillReportThenItsCloseOnce) {
    gw->set_fill_policy("MESZ6", test_support::fill_policy(paper::FillPolicy::Mode::Never));
    const Json pending =
        open(Json{{"symbol", "MESZ6"}, {"stopPrice", price - 40}, {"targetPrice", price + 40}});
    ASSERT_EQ(pending["pending"], true);
    const std::int64_t n = pending["orderId"];
    bridge.reset();

    // Filled by hand, as the market would while nobody is connected: the entry, then its target.
    auto perm_of = [&](std::int64_t id) {
        for (const auto& o : paper_orders()) {
            if (o["orderId"] == id) return o["permId"].get<std::int64_t>();
        }
        return std::int64_t{0};
    };
    ASSERT_TRUE(gw->fill_order(perm_of(n), std::nullopt));
    ASSERT_TRUE(gw->fill_order(perm_of(n + 1), std::nullopt));

    make_bridge();
    ASSERT_TRUE(connect());
    for (int i = 0; i < 3; ++i) {
        bridge->_sweep_fills();
        test_support::pump(*bridge, 500ms);
    }
    const auto fills = accepted("/fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]["orderId"], n);
    EXPECT_EQ(fills[0]["targetOrderId"], n + 1);
    EXPECT_EQ(fills[0]["stopOrderId"], n + 2);
    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["reason"], "target");
    EXPECT_EQ(closes[0]["entryPrice"], fills[0]["avgFillPrice"]);
}

TEST_F(Reporting, ManualTradeClosesTheFirstReportedEntryOfItsSymbol) {
    const Json first = open_bracket("c1");
    const Json second = open_bracket("c2");
    ASSERT_TRUE(gw->manual_trade("MESZ6", "SELL", 1).has_value());
    ASSERT_TRUE(wait_for("/close-report", 1));
    test_support::pump(*bridge, 600ms);

    const auto closes = accepted("/close-report");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["reason"], "manual");
    EXPECT_EQ(closes[0]["symbol"], "MESZ6");
    EXPECT_TRUE(closes[0]["entryPrice"].is_null());
    EXPECT_NE(closes[0]["orderId"], first["orderId"]);
    // The entry's own commission: the manual trade's is not the bridge's to count.
    EXPECT_EQ(closes[0]["commissionCents"], 62);
    // The first entry leaves, and its exits, which had nothing left to protect, were cancelled;
    // the second bracket stays whole.
    EXPECT_FALSE(bridge->tracked.count(first["orderId"].get<std::int64_t>()));
    EXPECT_FALSE(bridge->tracked.count(first["stopOrderId"].get<std::int64_t>()));
    EXPECT_EQ(order(first["stopOrderId"])["status"], "Cancelled");
    EXPECT_EQ(order(second["stopOrderId"])["status"], "Submitted");
    EXPECT_EQ(order(second["stopOrderId"])["quantity"], 1.0);
    EXPECT_TRUE(bridge->tracked.count(second["orderId"].get<std::int64_t>()));
    EXPECT_EQ(state_rows().size(), 3u);

    // A trade in the entry's own direction closes nothing.
    ASSERT_TRUE(gw->manual_trade("MESZ6", "BUY", 1).has_value());
    test_support::pump(*bridge, 800ms);
    EXPECT_EQ(accepted("/close-report").size(), 1u);
}

TEST_F(Reporting, CommissionsListedAgainAfterARestartAreNotCountedTwice) {
    const Json entry = open_bracket();
    const std::int64_t n = entry["orderId"];
    ASSERT_TRUE(test_support::run_until(
        *bridge, [&] { return bridge->tracked.at(n).commissionCents == 62; }));
    // Saved with its commission by the next save (a second command's records).
    open(Json{{"symbol", "MESZ6"}, {"orderType", "LMT"}, {"limitPrice", price - 500}}, "c2");
    ASSERT_EQ(state_rows()[0]["commissionCents"], 62);
    bridge.reset();

    make_bridge();
    ASSERT_TRUE(connect());
    test_support::pump(*bridge, 300ms);
    EXPECT_EQ(bridge->tracked.at(n).commissionCents, 62);

    ASSERT_TRUE(gw->manual_trade("MESZ6", "SELL", 1).has_value());
    ASSERT_TRUE(wait_for("/close-report", 1));
    EXPECT_EQ(accepted("/close-report")[0]["commissionCents"], 62);
}

TEST_F(Reporting, FillReportCarriesTheSpecAndGoesOutOnce) {
    // Partial executions of one entry: the first one is reported, the others change nothing.
    gw->set_fill_policy("MESZ6", test_support::fill_policy(paper::FillPolicy::Mode::Never));
    const Json pending = open(Json{{"symbol", "MESZ6"}, {"quantity", 3}});
    ASSERT_EQ(pending["pending"], true);
    std::int64_t permId = 0;
    for (const auto& o : paper_orders()) {
        if (o["orderId"] == pending["orderId"]) permId = o["permId"];
    }
    ASSERT_TRUE(gw->fill_order(permId, std::nullopt));
    ASSERT_TRUE(wait_for("/fill", 1));
    test_support::pump(*bridge, 300ms);
    bridge->_sweep_fills();
    test_support::pump(*bridge, 300ms);
    const auto fills = accepted("/fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]["filledQuantity"], 3.0);
    EXPECT_EQ(fills[0]["multiplier"], 5.0);
    EXPECT_EQ(fills[0]["tickSize"], 0.25);
    EXPECT_TRUE(fills[0]["stopOrderId"].is_null());
    EXPECT_EQ(state_rows()[0]["reportedFill"], true);
    EXPECT_EQ(state_rows()[0]["entryPrice"], fills[0]["avgFillPrice"]);
}

}  // namespace
}  // namespace orvane
