// Option chains and the volatility/earnings context against the in-process paper gateway: the
// CHAIN command and its errors, a chain's option traded with no further contract request, the
// periodic refreshes and their cadences, and what the heartbeat carries.

#include <gtest/gtest.h>

#include <regex>

#include "bridge/core/bridge.h"
#include "bridge/core/protocol.h"
#include "bridge/core/record_text.h"
#include "bridge/feeds/subscriptions.h"
#include "bridge/options/chain_rules.h"
#include "paper/scenario.h"
#include "support/log_capture.h"
#include "support/trading.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using test_support::run_op;

// Runs the bridge on a clock that the tests can move forward, so a cadence of minutes or hours
// passes at once; the tests then read the bridge's tables, its log or the gateway's counters to
// see what a refresh did.
class Options : public test_support::ConnectedTradingTest {
  protected:
    Timing timing() const override {
        Timing t = test_support::quick_trading_timing();
        t.quote_wait_step = Seconds{0.1};
        t.quote_wait_limit = Seconds{3.0};
        // Well under the 1.5 s for which the last test stalls the gateway, so its history request
        // runs into this limit.
        t.iv_history_limit = Seconds{0.5};
        t.calendar_limit = Seconds{0.5};
        t.clock = gateway_clock();
        return t;
    }

    // Calls the handler directly and not through execute, so one id can serve repeated calls in a
    // test and each is carried out.
    Json chain(Json params, const std::string& id = "c1") {
        return command(bridge->_chain_cmd(id, std::move(params)));
    }

    // Reads the count through gw->call, which hands over the gateway's core. A kind that was never
    // requested has no entry, and find gives 0 without adding one. Tests compare two readings, so
    // earlier requests do not matter.
    int requests_seen(const std::string& kind) {
        return gw->call([&](paper::Core& c) {
            auto it = c.requestsSeen.find(kind);
            return it == c.requestsSeen.end() ? 0 : it->second;
        });
    }

    // Adds stocks to the running market.
    void add_stocks(const char* contractsJson) {
        paper::Scenario scenario;
        scenario.builtin = false;
        scenario.contracts = nlohmann::json::parse(contractsJson);
        gw->call([&](paper::Core& c) { paper::apply_scenario(scenario, c); });
    }

    // Replaces the watch list. Each entry passes through read_underlying, so the tests may write a
    // symbol in lower case or a number as text.
    void watch_underlyings(const char* json) {
        bridge->underlyings.clear();
        for (const auto& u : Json::parse(json)) bridge->underlyings.push_back(read_underlying(u));
    }
};

// What the engine logged at WARNING and above, for failure messages.
std::string warnings(test_support::LogCapture& log) {
    std::string out;
    for (const auto& line : log.lines()) {
        if (line.level >= spdlog::level::warn) out += line.line + "\n";
    }
    return out;
}

// Accepts only UTC written as +00:00, with six fraction digits or none: 2026-12-14T09:30:00+00:00
// passes, while a final Z or three fraction digits fail. The whole string has to match.
bool is_stamp(const Json& at) {
    static const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?\+00:00)");
    return at.is_string() && std::regex_match(at.get<std::string>(), stamp);
}

TEST_F(Options, ChainOfSpyIsSortedQuotedAndItsOptionsTradeWithoutAnotherLookUp) {
    const Json result = chain(Json{{"underlying", "spy"}});
    ASSERT_EQ(result["status"], "ok") << result.dump();
    const Json& c = result["chain"];
    EXPECT_EQ(c["underlying"]["symbol"], "SPY");
    EXPECT_GT(c["underlying"]["price"].get<double>(), 0.0);
    EXPECT_EQ(c["minDays"], 30);
    EXPECT_EQ(c["maxDays"], 60);
    EXPECT_EQ(c["strikesEachSide"], 4);
    ASSERT_EQ(c["expiries"].size(), 1u);
    const long long days = c["expiries"][0]["days"];
    EXPECT_GE(days, 30);
    EXPECT_LE(days, 60);
    EXPECT_EQ(c["marketData"], "realtime");
    EXPECT_TRUE(is_stamp(c["at"])) << c["at"];

    const Json& rows = c["rows"];
    // One expiry, four strikes on each side of the price, a call and a put for each: 1 x 4 x 2 x 2
    // = 16.
    ASSERT_EQ(rows.size(), 16u);
    const double price = c["underlying"]["price"];
    int below = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        EXPECT_EQ(row["expiry"], c["expiries"][0]["expiry"]);
        EXPECT_EQ(row["days"], days);
        // Calls sit on even rows and puts on odd ones, so each strike fills two neighbouring rows;
        // that is why the strike check below allows equality.
        EXPECT_EQ(row["right"], i % 2 == 0 ? "C" : "P");
        if (i > 0) {
            EXPECT_LE(rows[i - 1]["strike"].get<double>(), row["strike"].get<double>());
        }
        // A strike equal to the price counts as below it.
        if (row["strike"].get<double>() <= price) ++below;
        for (const char* key : {"bid", "ask", "iv", "delta", "gamma", "theta"}) {
            EXPECT_TRUE(row[key].is_number()) << key << " " << row.dump();
        }
        EXPECT_EQ(row["multiplier"], 100.0);
        const std::string local = row["localSymbol"];
        // at() throws when the key is missing, so this also proves that the chain stored each
        // option under its local symbol. The order below is placed from these entries.
        EXPECT_EQ(bridge->optSpecs.at(local).tickSize, 0.01);
        EXPECT_EQ(bridge->optSpecs.at(local).product, "SPY");
        EXPECT_EQ(bridge->contracts.at(local).conId, row["conId"].get<long long>());
    }
    EXPECT_EQ(below, 8);  // four strikes each side, calls and puts
    EXPECT_EQ(chain_json(bridge->chains.at("SPY")), c);

    const int lookUps = requests_seen("REQ_CONTRACT_DATA");
    const Json opened = open(Json{
        {"symbol", rows[0]["localSymbol"]}, {"secType", "OPT"}, {"side", "buy"}, {"quantity", 1}});
    EXPECT_EQ(opened["status"], "Filled") << opened.dump();
    EXPECT_EQ(requests_seen("REQ_CONTRACT_DATA"), lookUps);
}

// Numbers may come as text or with a fraction: "1" is read as 1, and 20.9 is cut to 20, not
// rounded to 21.
TEST_F(Options, WindowStrikesAndExpiriesComeFromTheCommand) {
    ASSERT_TRUE(gw->set_market_data_type("QQQ", 2));
    const Json result = chain(Json{{"symbol", "qqq"},
                                   {"minDays", "1"},
                                   {"maxDays", 20.9},
                                   {"expiries", 3},
                                   {"strikesEachSide", 2}});
    ASSERT_EQ(result["status"], "ok") << result.dump();
    const Json& c = result["chain"];
    EXPECT_EQ(c["minDays"], 1);
    EXPECT_EQ(c["maxDays"], 20);
    ASSERT_EQ(c["expiries"].size(), 3u);
    EXPECT_LT(c["expiries"][0]["days"], c["expiries"][1]["days"]);
    EXPECT_LT(c["expiries"][1]["days"], c["expiries"][2]["days"]);
    // 3 expiries x 2 strikes x 2 sides x 2 rights = 24 rows.
    EXPECT_EQ(c["rows"].size(), 3u * 2 * 2 * 2);
    EXPECT_EQ(c["marketData"], "none");  // a frozen stock line
}

TEST_F(Options, ChainErrorsAreReportedAndStoreNothing) {
    add_stocks(R"([{"secType": "STK", "symbol": "NOPX", "price": 50, "marketDataType": 0,
                    "options": {}},
                   {"secType": "STK", "symbol": "NOOPT", "price": 50}])");
    struct Case {
        Json params;
        std::string error;
    };
    for (const Case& c : {
             Case{Json{{"minDays", 10}}, "no underlying"},
             Case{Json{{"underlying", ""}, {"symbol", nullptr}}, "no underlying"},
             Case{Json{{"underlying", "zzzz"}}, "IBKR knows no stock ZZZZ"},
             Case{Json{{"underlying", "NOPX"}},
                  "no price for NOPX: is market data for US stocks enabled on this account?"},
             Case{Json{{"underlying", "NOOPT"}}, "IBKR lists no options on NOOPT"},
             Case{Json{{"underlying", "SPY"}, {"minDays", 5000}, {"maxDays", 6000}},
                  "no SPY expiry at least 5000 days out"},
             Case{Json{{"underlying", "SPY"}, {"maxDays", "sixty"}},
                  "maxDays: not a whole number: 'sixty'"},
         }) {
        EXPECT_EQ(chain(c.params), Json({{"error", c.error}})) << c.params.dump();
    }
    EXPECT_TRUE(bridge->chains.empty());
    // A refused command must not count as a refresh either: a time noted in _lastChain would put
    // off the next try for that stock by a minute.
    EXPECT_TRUE(bridge->_lastChain.empty());
}

// A chain takes market-data lines for a moment; with the watch list's it stays within the
// bridge's budget under IB's limit, and what it opened for an unwatched stock is let go.
TEST_F(Options, ChainsStayWithinTheLineBudgetAndLetGoWhatTheyOpened) {
    const Json wide = chain(Json{{"underlying", "QQQ"},
                                 {"minDays", 1},
                                 {"maxDays", 120},
                                 {"strikesEachSide", 20},
                                 {"expiries", 5}});
    ASSERT_EQ(wide["status"], "ok") << wide.dump();
    const Json& c = wide["chain"];
    // At 15 strikes each side one expiry already takes up to 15 x 2 x 2 = 60 lines, and the five
    // asked for would take 300, so both the width and the number of expiries are cut.
    EXPECT_EQ(c["strikesEachSide"], 15);
    EXPECT_EQ(c["expiries"].size(), 1u);
    EXPECT_LE(c["rows"].size(), MAX_CHAIN_LINES);
    EXPECT_EQ(bridge->stockTickers.count("QQQ"), 0u);
    // The cancellations reach the gateway a little after the answer, so the count is awaited, not
    // read at once.
    ASSERT_TRUE(test_support::run_until(*bridge, [&] { return gw->load().front().lines == 0; }));
    // The peak is kept after the lines are closed, so it still shows how many were open during the
    // chain.
    EXPECT_LE(gw->load().front().peakLines, LINE_BUDGET);

    // A watched underlying keeps its line.
    watch_underlyings(R"([{"symbol": "SPY"}])");
    ASSERT_EQ(chain(Json{{"underlying", "SPY"}})["status"], "ok");
    EXPECT_EQ(bridge->stockTickers.count("SPY"), 1u);
}

// Lines that get nothing at all (the trader logged in elsewhere) must not replace a good chain.
TEST_F(Options, ARefreshWithoutAnyQuoteKeepsTheLastChain) {
    test_support::LogCapture log;
    watch_underlyings(R"([{"symbol": "SPY"}])");
    run_op(*bridge, bridge->refresh_chains());
    ASSERT_EQ(bridge->chains.size(), 1u) << warnings(log);
    // A copy and not a reference, as the comparison would otherwise set the record against itself.
    const ChainRecord good = bridge->chains.at("SPY");

    // The session is known once its first notice is in; a refresh that starts before then
    // finds it during the quote wait.
    gw->competing_session(true);
    // Moves past the one-minute cadence so that the second refresh really tries SPY; otherwise an
    // unchanged chain would prove nothing.
    clock->advance(61s);
    run_op(*bridge, bridge->refresh_chains());
    EXPECT_EQ(bridge->chains.at("SPY"), good);
    // With the other session known, the refresh stays silent instead of warning that it kept the
    // last chain.
    EXPECT_FALSE(log.any_contains("chain for SPY")) << warnings(log);
    gw->competing_session(false);
}

TEST_F(Options, RefreshBuildsOneDueChainPerPassAndEachAtMostEveryMinute) {
    test_support::LogCapture log;
    // Each entry has its part: the blank one is skipped, ZZZZ fails, SPY takes the defaults and
    // AAPL gives its strike count as text.
    watch_underlyings(R"([{"symbol": ""}, {"symbol": "zzzz"}, {"symbol": "spy"},
                          {"symbol": "AAPL", "strikesEachSide": "2"}])");
    run_op(*bridge, bridge->refresh_chains());  // ZZZZ: tried, fails
    EXPECT_TRUE(bridge->chains.empty());
    EXPECT_TRUE(log.any_contains("chain for ZZZZ: IBKR knows no stock ZZZZ"));

    // The failed try was noted for ZZZZ, so this pass goes on to SPY; without that, a stock that
    // cannot be resolved would block those behind it.
    run_op(*bridge, bridge->refresh_chains());
    ASSERT_EQ(bridge->chains.size(), 1u);
    EXPECT_EQ(bridge->chains.at("SPY").strikesEachSide, 4);

    run_op(*bridge, bridge->refresh_chains());
    ASSERT_EQ(bridge->chains.size(), 2u) << warnings(log);
    EXPECT_EQ(bridge->chains.at("AAPL").rows.size(), 8u);
    EXPECT_EQ(bridge->chains.at("AAPL").expiries.size(), 1u);

    const ChainRecord spyBefore = bridge->chains.at("SPY");
    const double attempted = bridge->_lastChain.at("ZZZZ");
    run_op(*bridge, bridge->refresh_chains());  // nothing due
    EXPECT_EQ(bridge->chains.at("SPY"), spyBefore);
    EXPECT_EQ(bridge->_lastChain.at("ZZZZ"), attempted);

    clock->advance(61s);
    run_op(*bridge, bridge->refresh_chains());  // ZZZZ is due first again
    EXPECT_GT(bridge->_lastChain.at("ZZZZ"), attempted + 60);
    EXPECT_EQ(bridge->chains.at("SPY"), spyBefore);
    run_op(*bridge, bridge->refresh_chains());
    EXPECT_NE(bridge->chains.at("SPY").at, spyBefore.at);

    // A CHAIN command counts as the refresh of its underlying.
    const ChainRecord aaplBefore = bridge->chains.at("AAPL");
    clock->advance(61s);
    // Marks ZZZZ as just tried. It comes before the other symbols in the list and, 61 s on, would
    // otherwise take the only try of the coming pass.
    bridge->_lastChain["ZZZZ"] = bridge->timing().now();
    ASSERT_EQ(chain(Json{{"underlying", "SPY"}})["status"], "ok");
    const ChainRecord fromCommand = bridge->chains.at("SPY");
    // ZZZZ and SPY both count as fresh, so the pass reaches AAPL.
    run_op(*bridge, bridge->refresh_chains());
    EXPECT_EQ(bridge->chains.at("SPY"), fromCommand);
    EXPECT_NE(bridge->chains.at("AAPL").at, aaplBefore.at);
}

TEST_F(Options, ContextOfEachUnderlyingEverySixHoursAndTheHeartbeatCarriesIt) {
    test_support::LogCapture log;
    watch_underlyings(R"([{"symbol": "ZZZZ"}, {"symbol": "aapl"}, {"symbol": "VXX"}])");
    run_op(*bridge, bridge->refresh_context());  // ZZZZ does not resolve: AAPL in the same call
    ASSERT_EQ(bridge->context.size(), 1u);
    const ContextRecord aaplRecord = bridge->context.at("AAPL");
    const Json aapl = Json::parse(context_text(aaplRecord));
    std::vector<std::string> keys;
    for (const auto& [key, value] : aapl.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "iv", "earnings", "at"}));
    ASSERT_TRUE(aapl["iv"].is_object()) << aapl.dump();
    EXPECT_GE(aapl["iv"]["days"].get<int>(), 200);
    EXPECT_GE(aapl["iv"]["rank"].get<int>(), 0);
    EXPECT_LE(aapl["iv"]["rank"].get<int>(), 100);
    EXPECT_TRUE(aapl["earnings"]["next"].is_string()) << aapl.dump();
    // ISO dates sort as text in the order of time, so comparing strings is enough.
    EXPECT_GE(aapl["earnings"]["next"].get<std::string>(), "2026-12-14");
    EXPECT_TRUE(aapl["earnings"]["reason"].is_null());
    EXPECT_TRUE(is_stamp(aapl["at"]));
    EXPECT_TRUE(log.any_contains("context AAPL: IV rank "));

    const int calendars = requests_seen("REQ_FUNDAMENTAL_DATA");
    run_op(*bridge, bridge->refresh_context());
    EXPECT_EQ(bridge->context.at("VXX").earnings,
              (Earnings{std::nullopt, "an ETF has no earnings"}));
    EXPECT_EQ(requests_seen("REQ_FUNDAMENTAL_DATA"), calendars);  // an ETN is never asked

    // Five hours are short of the six-hour cadence, so neither of the next two passes may ask
    // again.
    const int histories = requests_seen("REQ_HISTORICAL_DATA");
    run_op(*bridge, bridge->refresh_context());  // nothing due
    clock->advance(std::chrono::hours(5));
    run_op(*bridge, bridge->refresh_context());
    EXPECT_EQ(requests_seen("REQ_HISTORICAL_DATA"), histories);
    EXPECT_EQ(bridge->context.at("AAPL"), aaplRecord);

    clock->advance(std::chrono::hours(1) + 1s);
    run_op(*bridge, bridge->refresh_context());
    // Five hours, one hour and one second make more than six, so the records are due again; the
    // pass adds one request, since it renews one underlying and leaves the rest to later passes.
    EXPECT_EQ(requests_seen("REQ_HISTORICAL_DATA"), histories + 1) << warnings(log);
    EXPECT_NE(bridge->context.at("AAPL").at, aaplRecord.at);

    // The heartbeat carries every record, and every chain cut to 40 rows.
    ASSERT_EQ(chain(Json{{"underlying", "SPY"}, {"strikesEachSide", 12}})["status"], "ok");
    // 12 strikes x 2 sides x 2 rights = 48, more than the 40 that a heartbeat carries, so the cut
    // can be seen.
    ASSERT_EQ(bridge->chains.at("SPY").rows.size(), 48u);
    run_op(*bridge, bridge->heartbeat());
    const Json beat = accepted("/heartbeat").back();
    ASSERT_EQ(beat["chains"].size(), 1u);
    EXPECT_EQ(beat["chains"][0]["rows"].size(), 40u);
    EXPECT_EQ(beat["chains"][0]["rows"][0], chain_json(bridge->chains.at("SPY"))["rows"][0]);
    // The cut is made on what is sent; the stored chain keeps its 48 rows.
    EXPECT_EQ(bridge->chains.at("SPY").rows.size(), 48u);
    ASSERT_EQ(beat["context"].size(), 2u);
    EXPECT_EQ(beat["context"][0]["symbol"], "AAPL");
    EXPECT_EQ(beat["context"][1]["symbol"], "VXX");
}

TEST_F(Options, StalledHistoryAndCalendarGiveTheirReasonsAfterTheirLimits) {
    test_support::LogCapture log;
    // Looks the stock up before the stall, so that the stall falls on the history request and not
    // on the contract look-up.
    ASSERT_TRUE(run_op(*bridge, bridge->_stock("MSFT")).has_value());
    watch_underlyings(R"([{"symbol": "MSFT"}])");
    gw->stall(1500ms);
    run_op(*bridge, bridge->refresh_context());
    const Json msft = Json::parse(context_text(bridge->context.at("MSFT")));
    EXPECT_TRUE(msft["iv"].is_null());
    // The reason ends after the colon because a request that timed out brings no message with it.
    EXPECT_EQ(msft["ivReason"], "IBKR gave no IV history: ");
    EXPECT_TRUE(log.any_contains("IV history for MSFT failed: "));
    // The calendar was asked for after the stall, and answered.
    EXPECT_TRUE(msft["earnings"]["next"].is_string() || msft["earnings"]["reason"].is_string());
}

}  // namespace
}  // namespace orvane
