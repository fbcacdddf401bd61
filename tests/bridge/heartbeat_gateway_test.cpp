// The connected heartbeat against the in-process paper gateway, through a drop and a restored
// link that lost its data: the exact fields in their order, the balance line once in the life of
// the engine, and a build that fails half-way still posting what it has.

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/core/bridge.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

using test_support::Json;
using test_support::run_op;
using test_support::run_until;
using namespace std::chrono_literals;

class ConnectedHeartbeat : public test_support::ConnectedTradingTest {
  protected:
    Timing timing() const override {
        Timing t = test_support::quick_trading_timing();
        // A stalled gateway fails the heartbeat's account request in a second, not two minutes.
        t.broker.requestTimeout = 1000ms;
        return t;
    }

    Json beat() {
        run_op(*bridge, bridge->heartbeat());
        return accepted("/heartbeat").back();
    }

    static std::vector<std::string> keys(const Json& body) {
        std::vector<std::string> out;
        for (const auto& [key, value] : body.items()) out.push_back(key);
        return out;
    }

    static long balance_lines(test_support::LogCapture& log) {
        const auto lines = log.messages(spdlog::level::info);
        return std::count_if(lines.begin(), lines.end(), [](const std::string& m) {
            return m.rfind("Account DU1234567: net liquidation ", 0) == 0;
        });
    }
};

const std::vector<std::string> CONNECTED_FIELDS{
    "accountId",  "paper",      "bridgeVersion", "netLiquidation", "marketData",
    "needsLogin", "positions",  "buyingPower",   "marginUsed",     "currency",
    "contracts",  "openOrders", "quote"};
const std::vector<std::string> ALWAYS_FIELDS{"accountId",      "paper",      "bridgeVersion",
                                             "netLiquidation", "marketData", "needsLogin",
                                             "positions"};

TEST_F(ConnectedHeartbeat, FieldsInOrderThroughADropAndALinkRestoredWithDataLost) {
    test_support::LogCapture log;
    const Json opened = open(Json{{"symbol", "MESZ6"}, {"side", "BUY"}, {"stopPrice", price - 20}});
    ASSERT_EQ(opened["status"], "Filled") << opened.dump();
    bridge->watchSymbols = {"MESZ6"};
    run_op(*bridge, bridge->_resubscribe());
    const auto line = bridge->tickers["MESZ6"];
    ASSERT_TRUE(run_until(*bridge, [&] { return line->bid > 0 && line->ask > 0; }));
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.portfolio().empty(); }));

    const Json first = beat();
    EXPECT_EQ(keys(first), CONNECTED_FIELDS) << first.dump();
    EXPECT_EQ(first["accountId"], "DU1234567");
    EXPECT_EQ(first["needsLogin"], false);
    EXPECT_GT(first["netLiquidation"].get<double>(), 0.0);
    EXPECT_FALSE(first["currency"].get<std::string>().empty());
    EXPECT_EQ(first["marketData"], "realtime");
    EXPECT_EQ(first["positions"][0]["symbol"], "MESZ6");
    EXPECT_EQ(first["openOrders"].size(), 1u);  // the stop
    EXPECT_EQ(first["quote"]["symbol"], "MESZ6");
    beat();
    EXPECT_EQ(balance_lines(log), 1);

    // Dropped: the last account is still named, and only the seven fields go.
    gw->drop_connections();
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.isConnected(); }));
    const Json down = beat();
    EXPECT_EQ(keys(down), ALWAYS_FIELDS);
    EXPECT_EQ(down["accountId"], "DU1234567");
    EXPECT_EQ(down["needsLogin"], true);
    EXPECT_EQ(down["netLiquidation"], 0.0);

    // Back, then the gateway's link restored with its data lost: the account values are asked
    // for again and the balance line is not logged a second time.
    ASSERT_TRUE(connect());
    gw->connectivity(1101);
    test_support::pump(*bridge, 300ms);
    const Json restored = beat();
    EXPECT_EQ(keys(restored), CONNECTED_FIELDS) << restored.dump();
    EXPECT_GT(restored["netLiquidation"].get<double>(), 0.0);
    EXPECT_EQ(balance_lines(log), 1);
}

// What the lines hold while the gateway has lost IB is the market of minutes ago: the service
// must not take it for live.
TEST_F(ConnectedHeartbeat, OldValuesAreNeverSentAsLive) {
    bridge->watchSymbols = {"MESZ6"};
    run_op(*bridge, bridge->_resubscribe());
    const auto line = bridge->tickers["MESZ6"];
    ASSERT_TRUE(run_until(*bridge, [&] { return line->bid > 0 && line->ask > 0; }));
    const Json live = beat();
    EXPECT_EQ(live["marketData"], "realtime");
    EXPECT_EQ(live["quote"]["symbol"], "MESZ6");

    gw->connectivity(1100);
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.linkDown(); }));
    const Json lost = beat();
    EXPECT_EQ(lost["marketData"], "none");
    EXPECT_FALSE(lost.contains("quote")) << lost.dump();
    EXPECT_EQ(lost["needsLogin"], false);

    gw->connectivity(1102);
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.linkDown(); }));
    const Json back = beat();
    EXPECT_EQ(back["marketData"], "realtime");
    EXPECT_EQ(back["quote"]["symbol"], "MESZ6");

    // The trader logs in elsewhere: the lines stay open and carry nothing.
    gw->competing_session(true);
    ASSERT_TRUE(run_until(*bridge, [&] { return line->dataStopped; }));
    const Json muted = beat();
    EXPECT_EQ(muted["marketData"], "none");
    EXPECT_FALSE(muted.contains("quote")) << muted.dump();
    gw->competing_session(false);
    ASSERT_TRUE(run_until(*bridge, [&] { return !line->dataStopped; }));
    const Json again = beat();
    EXPECT_EQ(again["marketData"], "realtime");
    EXPECT_EQ(again["quote"]["symbol"], "MESZ6");
}

TEST_F(ConnectedHeartbeat, BuildFailingHalfWayStillPostsWhatItHas) {
    test_support::LogCapture log;
    // The restored link drops the account summary; a stalled gateway then never answers the
    // heartbeat's request for it again.
    gw->connectivity(1101);
    test_support::pump(*bridge, 300ms);
    gw->stall(2500ms);
    const Json body = beat();
    EXPECT_EQ(keys(body), ALWAYS_FIELDS) << body.dump();
    EXPECT_EQ(body["needsLogin"], false);
    EXPECT_EQ(body["netLiquidation"], 0.0);
    EXPECT_EQ(body["marketData"], "none");
    const auto warnings = log.messages(spdlog::level::warn);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& m) {
        return m.rfind("heartbeat build failed: ", 0) == 0;
    })) << ::testing::PrintToString(warnings);
}

}  // namespace
}  // namespace orvane
