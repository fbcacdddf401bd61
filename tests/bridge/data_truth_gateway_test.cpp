// Data that says what it is, against the in-process paper gateway: a delayed contract beside a
// live one, a data farm that goes down and comes back, a market that reopens after a quiet
// stretch, and a competing session that never ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/core/bridge.h"
#include "bridge/options/chain_rules.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

using test_support::Json;
using test_support::pump;
using test_support::run_op;
using test_support::run_until;
using namespace std::chrono_literals;

class DataTruth : public test_support::ConnectedTradingTest {
  protected:
    Timing timing() const override {
        Timing t = test_support::quick_trading_timing();
        t.stale_bars_age = Seconds{1.0};
        t.quote_wait_step = Seconds{0.1};
        t.quote_wait_limit = Seconds{3.0};
        return t;
    }

    Json beat() {
        run_op(*bridge, bridge->heartbeat());
        return accepted("/heartbeat").back();
    }

    void watch(std::vector<std::string> symbols) {
        bridge->watchSymbols = std::move(symbols);
        run_op(*bridge, bridge->_resubscribe());
        for (const auto& symbol : bridge->watchSymbols) {
            const auto line = bridge->tickers[symbol];
            ASSERT_TRUE(line) << symbol;
            ASSERT_TRUE(run_until(*bridge, [&] { return line->bid > 0 && line->ask > 0; }))
                << symbol;
        }
    }

    int requests_seen(const std::string& kind) {
        return gw->call([&](paper::Core& c) {
            auto it = c.requestsSeen.find(kind);
            return it == c.requestsSeen.end() ? 0 : it->second;
        });
    }

    static std::vector<std::string> warnings(test_support::LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& l : log.lines()) {
            if (l.level >= spdlog::level::warn) out.push_back(l.message);
        }
        return out;
    }

    static long containing(const std::vector<std::string>& lines, const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    }

    // Seconds since the line's last tick, on the engine's clock.
    double line_age(const std::string& symbol) {
        const auto& line = bridge->tickers[symbol];
        return bridge->timing().now() - tws::to_epoch_seconds(*line->time);
    }
};

TEST_F(DataTruth, ADelayedQuoteSaysItIsDelayedBesideALiveContract) {
    ASSERT_TRUE(gw->set_market_data_type("ESZ6", 3));
    ASSERT_NO_FATAL_FAILURE(watch({"ESZ6", "MESZ6"}));
    ASSERT_EQ(bridge->tickers["ESZ6"]->marketDataType, 3);

    // The account as a whole has real-time data; the quote of the delayed contract says it is
    // not.
    const Json first = beat();
    EXPECT_EQ(first["marketData"], "realtime");
    EXPECT_EQ(first["quote"]["symbol"], "ESZ6");
    EXPECT_EQ(first["quote"]["marketDataKind"], "delayed") << first["quote"].dump();

    bridge->watchSymbols = {"MESZ6", "ESZ6"};
    const Json live = beat();
    EXPECT_EQ(live["quote"]["symbol"], "MESZ6");
    EXPECT_EQ(live["quote"]["marketDataKind"], "realtime");
}

TEST_F(DataTruth, AFarmOutageKeepsItsLinesFromPassingForLiveUntilItIsBack) {
    test_support::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(watch({"MESZ6"}));
    const auto line = bridge->tickers["MESZ6"];
    ASSERT_EQ(beat()["quote"]["marketDataKind"], "realtime");

    // Another farm's outage leaves the futures line live.
    ASSERT_TRUE(gw->farm_outage("usfarm", true));
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.farmsDown().size() == 1; }));
    const Json otherFarm = beat();
    EXPECT_EQ(otherFarm["marketData"], "realtime");
    EXPECT_EQ(otherFarm["quote"]["symbol"], "MESZ6");

    ASSERT_TRUE(gw->farm_outage("usfuture", true));
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.farmsDown().size() == 2; }));
    const Json down = beat();
    EXPECT_EQ(down["marketData"], "none");
    EXPECT_FALSE(down.contains("quote")) << down.dump();
    // A notice, not a failure: the connection, the line and its request stay as they were.
    EXPECT_TRUE(bridge->ib.isConnected());
    EXPECT_EQ(bridge->tickers["MESZ6"], line);
    EXPECT_FALSE(line->dataStopped);
    pump(*bridge, 600ms);
    EXPECT_FALSE(beat().contains("quote")) << "still down";

    ASSERT_TRUE(gw->farm_outage("usfuture", false));
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.farmsDown().size() == 1; }));
    const Json back = beat();
    EXPECT_EQ(back["marketData"], "realtime");
    EXPECT_EQ(back["quote"]["symbol"], "MESZ6");
    EXPECT_EQ(back["quote"]["marketDataKind"], "realtime");
    ASSERT_TRUE(gw->farm_outage("usfarm", false));
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.farmsDown().empty(); }));

    const auto said = warnings(log);
    EXPECT_EQ(containing(said, "gateway warning 2103: Market data farm connection is broken:"), 2)
        << testing::PrintToString(said);
    EXPECT_EQ(bridge->ib.state().streaming_tickers().size(), 1u);
}

// A quiet stretch longer than the stale age (the farms down here, as the market's own close
// would do): at the reopen the first ticks come before the stream's first new bar, and nothing
// is taken for stale. A stream that then stays frozen while its line ticks is still found.
TEST_F(DataTruth, AReopenAfterAQuietStretchIsNoStaleStream) {
    test_support::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(watch({"MESZ6"}));
    const auto stream = bridge->bars["MESZ6"];
    ASSERT_TRUE(stream && !stream->bars.empty());
    run_op(*bridge, bridge->_resubscribe());  // the first test remembers the newest bar
    ASSERT_EQ(bridge->_barSeen.count("MESZ6"), 1u);
    const int barRequests = requests_seen("REQ_HISTORICAL_DATA");

    // The market goes quiet: no ticks, no bar updates.
    ASSERT_TRUE(gw->farm_outage("ushmds", true));
    ASSERT_TRUE(gw->farm_outage("usfuture", true));
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.farmsDown().size() == 2; }));
    ASSERT_TRUE(run_until(
        *bridge, [&] { return line_age("MESZ6") > 1.2; }, 3000ms));
    run_op(*bridge, bridge->_resubscribe());

    // It reopens; the first new bar is not in yet (the history farm still down).
    const auto lastTick = *bridge->tickers["MESZ6"]->time;
    ASSERT_TRUE(gw->farm_outage("usfuture", false));
    ASSERT_TRUE(run_until(
        *bridge, [&] { return *bridge->tickers["MESZ6"]->time > lastTick; }, 3000ms));
    run_op(*bridge, bridge->_resubscribe());
    pump(*bridge, 500ms);
    run_op(*bridge, bridge->_resubscribe());
    EXPECT_EQ(containing(warnings(log), "went stale"), 0) << testing::PrintToString(warnings(log));
    EXPECT_EQ(bridge->bars["MESZ6"], stream) << "no stream asked for again";
    EXPECT_EQ(requests_seen("REQ_HISTORICAL_DATA"), barRequests);

    // The line goes on ticking and the stream never moves: that is a stopped stream.
    pump(*bridge, 600ms);
    ASSERT_LT(line_age("MESZ6"), 1.0) << "the line must keep ticking";
    run_op(*bridge, bridge->_resubscribe());
    EXPECT_EQ(log.count("bars for MESZ6 went stale; asking again"), 1)
        << testing::PrintToString(warnings(log));
    EXPECT_NE(bridge->bars["MESZ6"], stream);
    ASSERT_TRUE(gw->farm_outage("ushmds", false));
}

TEST_F(DataTruth, ACompetingSessionThatNeverEndsIsNamedOnceAndBuildsNoChain) {
    test_support::LogCapture log;
    bridge->underlyings = {Underlying{"SPY", {}, {}, {}}};
    run_op(*bridge, bridge->refresh_chains());
    ASSERT_EQ(bridge->chains.size(), 1u) << testing::PrintToString(warnings(log));
    const ChainRecord good = bridge->chains.at("SPY");
    EXPECT_EQ(good.marketData, MarketDataKind::Realtime);
    ASSERT_NO_FATAL_FAILURE(watch({"MESZ6"}));

    gw->competing_session(true);
    ASSERT_TRUE(run_until(*bridge, [&] { return bridge->ib.competingSession(); }));
    const int linesAsked = requests_seen("REQ_MKT_DATA");
    // Chains fall due again and again, the service asks for one, heartbeats go out: nothing
    // opens a line that cannot fill, and the other login is named once.
    for (int pass = 0; pass < 3; ++pass) {
        bridge->_lastChain.clear();
        run_op(*bridge, bridge->refresh_chains());
        pump(*bridge, 200ms);
        beat();
    }
    const Json answer = command(bridge->_chain_cmd("c1", Json{{"underlying", "SPY"}}));
    EXPECT_NE(answer.value("error", ""), "") << answer.dump();
    EXPECT_NE(answer.value("error", "").find("competing live session"), std::string::npos);
    EXPECT_EQ(requests_seen("REQ_MKT_DATA"), linesAsked);
    EXPECT_EQ(bridge->chains.at("SPY"), good);
    const Json during = beat();
    EXPECT_FALSE(during.contains("quote")) << during.dump();
    EXPECT_EQ(during["marketData"], "none");
    ASSERT_EQ(during["chains"].size(), 1u);
    EXPECT_EQ(during["chains"][0]["marketData"], "none") << "the chain of before is not of now";

    const auto said = warnings(log);
    EXPECT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_EQ(containing(said, "logged in elsewhere"), 1) << testing::PrintToString(said);

    gw->competing_session(false);
    ASSERT_TRUE(run_until(*bridge, [&] { return !bridge->ib.competingSession(); }));
    EXPECT_EQ(containing(log.messages(spdlog::level::info),
                         "market data flows again after a competing session"),
              1);
    EXPECT_EQ(beat()["chains"][0]["marketData"], "realtime");
}

}  // namespace
}  // namespace orvane
