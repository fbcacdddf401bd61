// Today's gateways against the engine: the login screen of the weekly re-login, the build's
// end-of-support notice, fundamental data removed (the earnings date from Wall Street
// Horizon's calendar instead) and de-activated orders in the open-order list.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/core/protocol.h"
#include "paper/gateway_build.h"
#include "paper/scenario.h"
#include "support/log_capture.h"
#include "support/trading.h"
#include "tests/case_names.h"

namespace orvane {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using test_support::run_op;

constexpr double LOGIN_RETRY = 30.0;
constexpr double WSH_RETRY = 2 * 86400.0;

class GatewayBuilds : public test_support::TradingTest {
  protected:
    Timing timing() const override {
        Timing t = test_support::quick_trading_timing();
        // Each silent round waits this long for a greeting that never comes.
        t.connect_timeout = Seconds{1.0};
        t.login_retry_every = Seconds{LOGIN_RETRY};
        t.wsh_retry_every = Seconds{WSH_RETRY};
        t.iv_history_limit = Seconds{1.0};
        t.calendar_limit = Seconds{1.0};
        t.clock = gateway_clock();
        return t;
    }

    void play(const char* gatewayJson) {
        const auto setup = paper::parse_gateway_setup(nlohmann::json::parse(gatewayJson));
        gw->call([&](paper::Core& c) { c.gateway = setup; });
    }

    int held_at_login() { return gw->state()["faults"]["heldAtLogin"].get<int>(); }

    int requests_seen(const std::string& kind) {
        return gw->call([&](paper::Core& c) {
            auto it = c.requestsSeen.find(kind);
            return it == c.requestsSeen.end() ? 0 : it->second;
        });
    }

    static int count(const std::vector<std::string>& lines, const std::string& part) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find(part) != std::string::npos;
        }));
    }

    static std::vector<std::string> warnings(test_support::LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& l : log.lines()) {
            if (l.level >= spdlog::level::warn) out.push_back(l.message);
        }
        return out;
    }

    static std::vector<std::string> infos(test_support::LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& l : log.lines()) {
            if (l.level == spdlog::level::info && l.logger == "bridge") out.push_back(l.message);
        }
        return out;
    }

    Json paper_order(std::int64_t id) {
        for (const auto& o : paper_orders()) {
            if (o["orderId"] == id) return o;
        }
        ADD_FAILURE() << "no order " << id;
        return Json::object();
    }
};

TEST_F(GatewayBuilds, LoginScreenIsSaidOnceAskedSlowerAndItsEndIsSaid) {
    test_support::LogCapture log;
    gw->login_screen(true);

    // One silent round may be a slow start: nothing said yet.
    EXPECT_FALSE(connect());
    EXPECT_FALSE(bridge->gatewayAwaitingLogin);
    EXPECT_EQ(warnings(log), std::vector<std::string>{});

    EXPECT_FALSE(connect());
    EXPECT_TRUE(bridge->gatewayAwaitingLogin);
    EXPECT_EQ(count(warnings(log), "waiting for its login or two-factor step"), 1);
    EXPECT_EQ(held_at_login(), 2);

    // The loop's next passes come every couple of seconds: no new round before the slower pace.
    for (int pass = 0; pass < 5; ++pass) {
        clock->advance(2s);
        EXPECT_FALSE(connect());
    }
    EXPECT_EQ(held_at_login(), 2);

    clock->advance(std::chrono::seconds(static_cast<int>(LOGIN_RETRY)));
    EXPECT_FALSE(connect());
    EXPECT_EQ(held_at_login(), 3);
    EXPECT_TRUE(bridge->gatewayAwaitingLogin);
    // Still the one line: the silent rounds are not "not reachable" either.
    EXPECT_EQ(warnings(log).size(), 1u) << warnings(log).back();

    gw->login_screen(false);
    clock->advance(2s);
    EXPECT_FALSE(connect());  // not due yet: the trader's login is heard at the next round
    clock->advance(std::chrono::seconds(static_cast<int>(LOGIN_RETRY)));
    EXPECT_TRUE(connect());
    EXPECT_FALSE(bridge->gatewayAwaitingLogin);
    EXPECT_EQ(count(infos(log), "greeted"), 1);
    EXPECT_EQ(warnings(log).size(), 1u);
}

TEST_F(GatewayBuilds, ARefusedPortAfterASilentRoundIsNoLoginScreen) {
    test_support::LogCapture log;
    gw->login_screen(true);
    EXPECT_FALSE(connect());
    // The gateway was closed, then opened again at its login screen: counted afresh.
    gw->login_screen(false);
    gw->close_on_accept(std::chrono::milliseconds(60000));
    EXPECT_FALSE(connect());
    gw->close_on_accept(std::chrono::milliseconds(0));
    gw->login_screen(true);
    EXPECT_FALSE(connect());
    EXPECT_FALSE(bridge->gatewayAwaitingLogin);
    EXPECT_EQ(count(warnings(log), "waiting for its login"), 0);
}

TEST_F(GatewayBuilds, EndOfSupportNoticeIsOneWarningWithItsDateAndNoRequestsError) {
    test_support::LogCapture log;
    play(R"({"build": "10.50", "desupportOn": "2027-03-15"})");
    ASSERT_TRUE(connect());
    EXPECT_EQ(count(warnings(log), "end of support on 2027-03-15"), 1);
    EXPECT_NE(bridge->gatewaySupportNotice.find("20270315"), std::string::npos)
        << bridge->gatewaySupportNotice;
    EXPECT_EQ(count(infos(log), "server version 178"), 1);

    // Every connection brings it again; the trader heard it.
    bridge->ib.disconnect();
    ASSERT_TRUE(connect());
    EXPECT_EQ(count(infos(log), "server version 178"), 2);
    EXPECT_EQ(count(warnings(log), "2172"), 0);
    EXPECT_EQ(count(warnings(log), "desupported"), 1);
    EXPECT_EQ(warnings(log).size(), 1u);
    EXPECT_FALSE(bridge->gatewaySupportNotice.empty());

    // The trader updated the gateway: no notice at its start, none on the board.
    play(R"({"build": "10.51"})");
    bridge->ib.disconnect();
    ASSERT_TRUE(connect());
    EXPECT_EQ(bridge->gatewaySupportNotice, "");
    EXPECT_EQ(warnings(log).size(), 1u);
}

class GatewayEarnings : public GatewayBuilds {
  protected:
    // Context refreshes over a simulated day, six hours apart and one second more.
    void refresh_over_a_day() {
        for (int i = 0; i < 4; ++i) {
            run_op(*bridge, bridge->refresh_context());
            clock->advance(std::chrono::hours(6) + 1s);
        }
    }

    void watch_aapl() {
        gw->call([](paper::Core& c) { c.settings.calendars["AAPL"].earnings = EARNINGS; });
        bridge->underlyings = {read_underlying(Json{{"symbol", "AAPL"}})};
    }

    static constexpr paper::Date EARNINGS{2027, 1, 28};
};

TEST_F(GatewayEarnings, RemovedFundamentalsAreSaidOnceAndTheCalendarGivesTheDate) {
    test_support::LogCapture log;
    play(R"({"build": "10.50", "wsh": true})");
    ASSERT_TRUE(connect());
    watch_aapl();
    refresh_over_a_day();

    EXPECT_EQ(count(warnings(log), "no longer gives fundamental data"), 1);
    EXPECT_EQ(warnings(log).size(), 1u);
    EXPECT_EQ(requests_seen("REQ_FUNDAMENTAL_DATA"), 1);
    EXPECT_EQ(requests_seen("REQ_WSH_EVENT_DATA"), 4);
    // The calendar lists the quarter already reported first: the date ahead is taken.
    EXPECT_EQ(bridge->context.at("AAPL").earnings.next, std::optional<std::string>("2027-01-28"));
}

TEST_F(GatewayEarnings, CalendarWithoutSubscriptionIsSaidOnceAskedRarelyAndLeavesNull) {
    test_support::LogCapture log;
    play(R"({"build": "10.50", "wsh": false})");
    ASSERT_TRUE(connect());
    watch_aapl();
    refresh_over_a_day();

    EXPECT_EQ(count(warnings(log), "no longer gives fundamental data"), 1);
    EXPECT_EQ(count(warnings(log), "Wall Street Horizon's calendar refused"), 1);
    EXPECT_EQ(warnings(log).size(), 2u);
    EXPECT_EQ(requests_seen("REQ_WSH_META_DATA") + requests_seen("REQ_WSH_EVENT_DATA"), 1);
    const Earnings& earnings = bridge->context.at("AAPL").earnings;
    EXPECT_FALSE(earnings.next.has_value());
    EXPECT_TRUE(earnings.reason.has_value());

    // The account takes the subscription: heard once the rare retry comes round.
    gw->call([](paper::Core& c) { c.gateway.wshSubscribed = true; });
    clock->advance(std::chrono::seconds(static_cast<long long>(WSH_RETRY)));
    run_op(*bridge, bridge->refresh_context());
    EXPECT_EQ(bridge->context.at("AAPL").earnings.next, std::optional<std::string>("2027-01-28"));
    EXPECT_EQ(warnings(log).size(), 2u);
}

TEST_F(GatewayBuilds, DeactivatedExitListedAfterARestartIsNeitherWorkingNorFitted) {
    play(R"({"build": "10.50"})");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(gw->move_price("MESZ6", 6900.0));
    const Json result = open(Json{{"symbol", "MESZ6"},
                                  {"side", "BUY"},
                                  {"quantity", 1},
                                  {"stopPrice", 6860.0},
                                  {"targetPrice", 6940.0}});
    ASSERT_EQ(result["status"], "Filled") << result.dump();
    const std::int64_t stopId = result["stopOrderId"];
    const Json stop = paper_order(stopId);
    ASSERT_TRUE(gw->deactivate_order(stop["permId"].get<std::int64_t>()));

    // A fresh engine learns the stop only from the gateway's list, which now holds it.
    make_bridge();
    ASSERT_TRUE(connect());
    bool listed = false;
    for (const auto& t : bridge->ib.trades()) {
        if (t->order.orderId == stopId) listed = true;
    }
    EXPECT_TRUE(listed) << "the 10.50 listing carries the de-activated stop";
    // The engine's own open orders are these, filtered by client id.
    for (const auto& t : bridge->ib.openTrades()) {
        EXPECT_NE(t->order.orderId, stopId) << "a de-activated order counted as working";
    }
    bridge->reconcile();
    const Json after = paper_order(stopId);
    EXPECT_EQ(after["status"], "Inactive");
    EXPECT_EQ(after["quantity"], stop["quantity"]);
}

}  // namespace
}  // namespace orvane
