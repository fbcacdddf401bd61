// The engine against an in-process paper gateway: finding it on its port, the status snapshot,
// and turning symbols into contracts.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/core/probe.h"
#include "paper/gateway.h"
#include "support/log_capture.h"
#include "support/ports.h"
#include "support/trading.h"
#include "tests/case_names.h"

namespace orvane {
namespace {

// Runs the bridge engine against a paper gateway started inside the test process and checks how it
// connects, reconnects and resolves symbols. A test starts a gateway, points a Bridge at its port
// with short time-outs, and drives the engine's operations with run_op. State that changes in the
// background, such as a lost connection, is awaited with run_until before it is checked. Results
// are read from the snapshot, the captured log, the contract and spec caches and the probe's
// events. Symbols can be resolved over the wire only after connect has succeeded; the
// parameterised cases share one gateway, but each builds its own Bridge.
ORVANE_PRINT_CASES_BY_NAME

using namespace std::chrono_literals;

// 2026-12-14 15:00 UTC: ESZ6 and ESH7 are listed, ESZ6 is the front month.
paper::SysTime pinned_day() {
    return paper::SysTime{std::chrono::seconds{1797260400}};
}

// With port 0 the caller leaves the choice open and reads the real port from gw->port()
// afterwards. The clock is built from the pinned day so that the listed contracts do not depend on
// the day the tests run.
std::unique_ptr<paper::Gateway> start_gateway(unsigned short port = 0) {
    paper::GatewayOptions options;
    options.port = port;
    options.clock = std::make_shared<paper::ShiftedClock>(pinned_day());
    auto gw = std::make_unique<paper::Gateway>(std::move(options));
    gw->start();
    return gw;
}

// Port 0 makes the engine search the usual ports; any other value is the only one it tries.
Config config_for(int port) {
    Config cfg("http://127.0.0.1:1", "tok");
    cfg.port = port;
    return cfg;
}

// The port search test relies on the 2 second connect time-out: its limit of 1900 ms is crossed as
// soon as a single closed port costs the full wait.
Timing quick_timing() {
    Timing t;
    t.connect_timeout = Seconds{2.0};
    t.http_timeout = Seconds{1.0};
    return t;
}

using test_support::run_op;
using test_support::run_until;

bool connect(Bridge& bridge) {
    return run_op(bridge, bridge.ensure_connected());
}

// The engine's own warnings (the broker layer logs its connection losses on its own logger).
std::vector<std::string> bridge_warnings(test_support::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
        if (l.level == spdlog::level::warn && l.logger == "bridge") out.push_back(l.message);
    }
    return out;
}

// Counts lines, not occurrences: a line that holds the part twice still adds one.
int count_containing(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

TEST(GatewayConnection, ConfiguredPortConnectsAndFillsTheSnapshot) {
    auto gw = start_gateway();
    test_support::LogCapture log;
    Bridge bridge(config_for(gw->port()), quick_timing());

    ASSERT_TRUE(connect(bridge));
    // Kept until the end of the test, where the port and account after the loss are compared with
    // these values.
    auto s = bridge.snapshot();
    EXPECT_EQ(s["gateway"], true);
    EXPECT_EQ(s["port"], gw->port());
    EXPECT_EQ(s["gatewayError"], "");
    // Interactive Brokers paper accounts start with DU, which goes together with the paper flag
    // checked next.
    EXPECT_TRUE(s["accountId"].get<std::string>().starts_with("DU"));
    EXPECT_EQ(s["paper"], true);
    EXPECT_EQ(count_containing(log.messages(spdlog::level::info),
                               "Connected to IB Gateway 127.0.0.1:" + std::to_string(gw->port()) +
                                   " account " + s["accountId"].get<std::string>() + " (paper)"),
              1);

    // The gateway goes away: the snapshot keeps the port and the account.
    gw->stop();
    // The engine notices the loss only while it is being run, so a snapshot taken straight after
    // the stop could still say connected.
    run_until(
        bridge, [&] { return !bridge.ib.isConnected(); }, 2000ms);
    auto after = bridge.snapshot();
    EXPECT_EQ(after["gateway"], false);
    EXPECT_EQ(after["marketData"], "none");
    EXPECT_EQ(after["port"], s["port"]);
    EXPECT_EQ(after["accountId"], s["accountId"]);
}

TEST(GatewayConnection, ConfiguredPortAloneIsTriedAndNamed) {
    // TWS paper's port when nothing uses it here, as a trader would configure it.
    const int port = test_support::port_is_free(7497) ? 7497 : test_support::free_port();
    test_support::LogCapture log;
    Bridge bridge(config_for(port), quick_timing());

    EXPECT_FALSE(connect(bridge));
    auto warnings = log.messages(spdlog::level::warn);
    // Exactly one warning: a failed attempt on a configured port neither moves on to other ports
    // with warnings of their own nor repeats itself.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "IB Gateway not reachable on " + std::to_string(port) +
                               ". Is it running and logged in, with the API enabled?");
    auto s = bridge.snapshot();
    EXPECT_EQ(s["port"], port);
    EXPECT_NE(s["gatewayError"], "");
    // Null rather than false: no account was ever seen, so the snapshot claims neither paper nor
    // live.
    EXPECT_EQ(s["paper"], nullptr);
}

TEST(GatewayConnection, PortSearchFailsTheGatewayPortsInOrderAndConnectsOnTwsPaper) {
    // 4002 and 4001 must be closed for the search to pass over them, and 7497 must be free for the
    // paper gateway to listen on. A real gateway on this machine would spoil either, hence the
    // skip instead of a failure.
    for (int p : {4002, 4001, 7497}) {
        if (!test_support::port_is_free(p))
            GTEST_SKIP() << "port " << p << " is in use on this machine";
    }
    auto gw = start_gateway(7497);
    test_support::LogCapture log;
    Bridge bridge(config_for(0), quick_timing());

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(connect(bridge));
    // Closed ports fail at once rather than costing their time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms);
    auto s = bridge.snapshot();
    EXPECT_EQ(s["port"], 7497);
    EXPECT_EQ(s["gateway"], true);
    EXPECT_EQ(s["paper"], true);
    EXPECT_TRUE(log.messages(spdlog::level::warn).empty());

    // Killed and restarted: the next attempt finds it again.
    gw->stop();
    run_until(
        bridge, [&] { return !bridge.ib.isConnected(); }, 2000ms);
    EXPECT_EQ(bridge.snapshot()["gateway"], false);
    // The new gateway is started before the assignment destroys the old object, so it is the
    // earlier stop() that has to free port 7497.
    gw = start_gateway(7497);
    ASSERT_TRUE(connect(bridge));
    EXPECT_EQ(bridge.snapshot()["gateway"], true);
}

// The gateway is there but another program holds the client id: the log and the status name
// that, and the id to change, rather than a gateway that is not reachable.
TEST(GatewayConnection, ClientIdInUseIsNamedWithTheIdToChange) {
    auto gw = start_gateway();
    Config cfg = config_for(gw->port());
    cfg.clientId = 23;
    gw->take_client_id(23);
    test_support::LogCapture log;
    Bridge bridge(cfg, quick_timing());

    EXPECT_FALSE(connect(bridge));
    const std::string named =
        "client id 23 is in use by another program (IB error 326); set another clientId in "
        "bridge.json or close the other program";
    EXPECT_EQ(bridge_warnings(log), std::vector<std::string>{named});
    EXPECT_EQ(bridge.snapshot()["gatewayError"], named);
    EXPECT_EQ(bridge.snapshot()["gateway"], false);

    // Freed, the same bridge connects and the status forgets it.
    gw->take_client_id(23, false);
    ASSERT_TRUE(connect(bridge));
    EXPECT_EQ(bridge.snapshot()["gatewayError"], "");
}

// The gateway row's refusal: set by a refused order of the bridge's own client id (not by a
// cancel, nor by another client's order), told once, and gone once a later order is accepted.
TEST(GatewayConnection, OrderRefusalsAreKeptUntilALaterOrderIsAccepted) {
    Bridge bridge(config_for(1), quick_timing());
    std::vector<std::string> told;
    bridge.on_trade_note([&](const TradeNote& note) { told.push_back(note.text); });
    auto order = [&](int id, int clientId, const char* status, int code, const char* text) {
        tws::Trade t;
        t.order.orderId = id;
        t.order.clientId = clientId;
        t.contract.localSymbol = "MESZ6";
        t.orderStatus.status = status;
        if (code != 0) t.log.push_back(tws::TradeLogEntry{{}, status, text, code});
        // The status message of the end that follows the error.
        t.log.push_back(tws::TradeLogEntry{{}, status, "", 0});
        return t;
    };
    const int mine = bridge.cfg.clientId;
    auto refusal = [&] { return bridge.snapshot()["orderRefusal"]; };

    bridge.note_order_answer(order(4, mine, "Cancelled", 202, "Order Canceled - reason:"));
    bridge.note_order_answer(order(5, mine + 1, "Cancelled", 321, "read-only"));
    EXPECT_TRUE(refusal().is_null()) << refusal();

    bridge.note_order_answer(order(6, mine, "Cancelled", 321, "read-only"));
    bridge.note_order_answer(order(6, mine, "Cancelled", 321, "read-only"));
    EXPECT_EQ(refusal().dump(), R"({"orderId":6,"code":321,"text":"read-only"})");
    EXPECT_EQ(told, std::vector<std::string>{
                        "Order 6 of MESZ6 refused by the gateway (IB error 321): read-only"});

    // An older order's acceptance says nothing of the refusal; a later one's ends it.
    bridge.note_order_answer(order(3, mine, "Submitted", 0, ""));
    EXPECT_FALSE(refusal().is_null());
    bridge.note_order_answer(order(7, mine, "Submitted", 0, ""));
    EXPECT_TRUE(refusal().is_null()) << refusal();
}

TEST(GatewayConnection, SnapshotIsSafeFromAnotherThreadWhileTheEngineConnects) {
    auto gw = start_gateway();
    Bridge bridge(config_for(gw->port()), quick_timing());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto s = bridge.snapshot();
            EXPECT_EQ(s.size(), 15u);
            reads.fetch_add(1);
        }
    });
    // The reader must be reading before the engine starts writing: on a busy machine a new
    // thread can wait longer for its first turn than the three connections take.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (reads.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    EXPECT_GT(reads.load(), 0) << "the reader thread never ran";
    for (int i = 0; i < 3 && reads.load() > 0; ++i) {
        if (!connect(bridge)) {
            ADD_FAILURE() << "connection " << i + 1 << " failed";
            break;  // the reader is stopped below: an assertion's return would leave it running
        }
        gw->drop_connections();
        run_until(
            bridge, [&] { return !bridge.ib.isConnected(); }, 2000ms);
    }
    done = true;
    reader.join();
}

TEST(GatewayConnection, ThreeReconnectionsStillDeliverEachExecutionAndCommissionOnce) {
    auto gw = start_gateway();
    auto probe = std::make_shared<Probe>();
    int execs = 0;
    int commissions = 0;
    // Any event other than "exec" counts as a commission, so an unexpected kind of event would
    // also break the final count of one.
    probe->on_broker_event = [&](std::string_view event, long long) {
        (event == "exec" ? execs : commissions) += 1;
    };
    Bridge bridge(config_for(gw->port()), quick_timing(), probe);

    // Three connections are made and lost, and a fourth carries the order. If each connection
    // added its handlers again, the single fill would be counted four times.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connect(bridge));
        gw->drop_connections();
        run_until(bridge, [&] { return !bridge.ib.isConnected(); });
        // run_until can also return because its time ran out, so the loss is asserted before the
        // next round connects.
        ASSERT_FALSE(bridge.ib.isConnected());
    }
    ASSERT_TRUE(connect(bridge));

    auto contract = run_op(bridge, bridge._qualify("ESZ6"));
    ASSERT_TRUE(contract);
    tws::Order order;
    order.action = "BUY";
    order.orderType = "MKT";
    order.totalQuantity = 1;
    auto trade = bridge.ib.placeOrder(*contract, order);
    // Returns as soon as one of each has arrived, which alone would miss a repeat; the fixed wait
    // that follows catches that.
    run_until(bridge, [&] { return execs >= 1 && commissions >= 1; });
    run_until(
        bridge, [] { return false; }, 500ms);  // room for a duplicate to show up
    EXPECT_EQ(execs, 1);
    EXPECT_EQ(commissions, 1);
    EXPECT_EQ(trade->orderStatus.status, "Filled");
}

struct Resolution {
    const char* name;
    const char* symbol;
    const char* secType;
    const char* exchange;  // the exchange the resolved record names
    // True expects a secType key in the spec and an entry in optSpecs; false expects no such key
    // and an entry in specs.
    bool option;
};

// The gateway is started once for the suite and held by a raw static pointer: release() hands over
// ownership and TearDownTestSuite deletes it. A case may drop its connections but must not stop
// it, since the next case connects to it again.
class ContractResolution : public ::testing::TestWithParam<Resolution> {
  protected:
    static void SetUpTestSuite() { gateway_ = start_gateway().release(); }
    static void TearDownTestSuite() {
        delete gateway_;
        gateway_ = nullptr;
    }
    static paper::Gateway* gateway_;
};
paper::Gateway* ContractResolution::gateway_ = nullptr;

TEST_P(ContractResolution, ResolvesAndCachesTheSpec) {
    const Resolution& r = GetParam();
    test_support::LogCapture log;
    Bridge bridge(config_for(gateway_->port()), quick_timing());
    ASSERT_TRUE(connect(bridge));

    auto contract = run_op(bridge, bridge._qualify(r.symbol, r.secType));
    ASSERT_TRUE(contract) << r.symbol;
    EXPECT_GT(contract->conId, 0);
    auto spec = bridge._spec(r.symbol);
    ASSERT_TRUE(spec) << r.symbol;
    EXPECT_EQ(spec->symbol, r.symbol);
    EXPECT_EQ(spec->conId, contract->conId);
    EXPECT_EQ(spec->exchange, r.exchange);
    EXPECT_EQ(spec->secType, r.option ? SecType::Option : SecType::Future);
    EXPECT_EQ(r.option ? bridge.optSpecs.count(r.symbol) : bridge.specs.count(r.symbol), 1u);
    EXPECT_TRUE(bridge_warnings(log).empty());

    // The second call is answered from the cache: with the gateway gone it still resolves, and
    // nothing is logged.
    gateway_->drop_connections();
    run_until(bridge, [&] { return !bridge.ib.isConnected(); });
    auto again = run_op(bridge, bridge._qualify(r.symbol, r.secType));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->conId, contract->conId);
    EXPECT_TRUE(bridge_warnings(log).empty());
}

// The caller gives only the symbol, and the exchange has to come out of it: ESZ6 gives CME, YMZ6
// gives CBOT.
INSTANTIATE_TEST_SUITE_P(Symbols, ContractResolution,
                         ::testing::Values(Resolution{"EsOnCme", "ESZ6", "", "CME", false},
                                           Resolution{"MicroNasdaqOnCme", "MNQH7", "", "CME",
                                                      false},
                                           Resolution{"DowOnCbot", "YMZ6", "", "CBOT", false},
                                           Resolution{"TenYearOnCbot", "ZNH7", "", "CBOT", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContractResolutionMisses, UnknownSymbolWarnsOnceAndIsAskedAgain) {
    auto gw = start_gateway();
    test_support::LogCapture log;
    Bridge bridge(config_for(gw->port()), quick_timing());
    ASSERT_TRUE(connect(bridge));

    EXPECT_FALSE(run_op(bridge, bridge._qualify("QQZ6")));
    EXPECT_EQ(log.messages(spdlog::level::warn),
              std::vector<std::string>{"IBKR knows no contract QQZ6 on CME"});
    EXPECT_EQ(bridge.contracts.count("QQZ6"), 0u);
    EXPECT_EQ(bridge.specs.count("QQZ6"), 0u);
    EXPECT_FALSE(bridge._spec("QQZ6"));

    EXPECT_FALSE(run_op(bridge, bridge._qualify("QQZ6")));
    EXPECT_EQ(log.messages(spdlog::level::warn).size(), 2u);

    EXPECT_FALSE(run_op(bridge, bridge._stock("nosuch")));
    EXPECT_EQ(log.messages(spdlog::level::warn).back(), "IBKR knows no stock NOSUCH");
    EXPECT_FALSE(run_op(bridge, bridge._qualify("SPY   991231C00570000")));
    EXPECT_EQ(log.messages(spdlog::level::warn).back(),
              "IBKR knows no option SPY   991231C00570000");
}

TEST(ContractResolutionMisses, AFailedRequestIsAWarningNotACrash) {
    Bridge bridge(config_for(test_support::free_port()), quick_timing());
    test_support::LogCapture log;
    // Never connected: the broker layer refuses the request.
    EXPECT_FALSE(run_op(bridge, bridge._qualify("ESZ6")));
    EXPECT_FALSE(run_op(bridge, bridge._stock("SPY")));
    auto warnings = log.messages(spdlog::level::warn);
    // One warning for each request, and both calls return an empty result instead of letting the
    // error through.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("qualify ESZ6 failed: ")) << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with("qualify stock SPY failed: ")) << warnings[1];
}

TEST(ContractResolutionStocksAndOptions, StockThenItsOptionByOccSymbolAndBySecType) {
    auto gw = start_gateway();
    Bridge bridge(config_for(gw->port()), quick_timing());
    ASSERT_TRUE(connect(bridge));

    auto spy = run_op(bridge, bridge._stock("spy"));
    ASSERT_TRUE(spy);
    EXPECT_EQ(spy->secType, "STK");
    EXPECT_EQ(bridge.stocks.count("SPY"), 1u);
    EXPECT_FALSE(bridge._spec("SPY"));  // stock specs are not looked up here

    // An option of the gateway's chain, by its OCC local symbol.
    auto params = run_op(bridge, bridge.ib.reqSecDefOptParams("SPY", "", "STK", spy->conId));
    ASSERT_FALSE(params.empty());
    ASSERT_FALSE(params.front().expirations.empty());
    tws::Contract probe;
    probe.secType = "OPT";
    probe.symbol = "SPY";
    probe.exchange = "SMART";
    probe.currency = "USD";
    probe.lastTradeDateOrContractMonth = *params.front().expirations.begin();
    probe.right = "C";
    auto details = run_op(bridge, bridge.ib.reqContractDetails(probe));
    ASSERT_FALSE(details.empty());
    const std::string occ = details.front().contract.localSymbol;
    ASSERT_TRUE(is_occ_symbol(occ)) << occ;

    auto option = run_op(bridge, bridge._qualify(occ));
    ASSERT_TRUE(option);
    auto spec = bridge._spec(occ);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->secType, SecType::Option);
    EXPECT_EQ(spec->product, "SPY");
    EXPECT_EQ(spec->right, OptionRight::Call);
    EXPECT_EQ(spec->multiplier, 100.0);

    // "opt" in lower case sends a futures-looking symbol down the option path.
    test_support::LogCapture log;
    EXPECT_FALSE(run_op(bridge, bridge._qualify("ESZ6", "opt")));
    EXPECT_EQ(log.messages(spdlog::level::warn),
              std::vector<std::string>{"IBKR knows no option ESZ6"});
}

}  // namespace
}  // namespace orvane
