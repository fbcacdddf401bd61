// The IB Gateway builds of today, over the wire: the login screen of the weekly re-login, the
// end-of-support notice, fundamental data refused, Wall Street Horizon's calendar answered or
// refused, and de-activated orders in the open-order list.

#include "paper/gateway_build.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway_fixture.h"
#include "paper/core.h"

namespace paper::testing {
namespace {

// Runs the gateway as different builds and checks what each one tells its clients. A test usually
// sets the build with play before it connects, then sends requests and matches the replies by
// request id. The login-screen tests work on sockets that have not been greeted yet, while the
// GatewaySetupFile tests check the JSON parser without a gateway. DeactivatedOrders builds on the
// same fixture to compare the open-order list on either side of the build where it changed.
class Builds : public GatewayTest {
  protected:
    // Parses before touching the gateway, so bad JSON throws and leaves the running setup as it
    // was. The setup is replaced whole: a key left out falls back to its default and does not keep
    // an earlier value.
    void play(const char* gatewayJson) {
        const auto setup = parse_gateway_setup(nlohmann::json::parse(gatewayJson));
        gateway_->call([&](Core& c) { c.gateway = setup; });
    }

    // Asks the gateway for the contract id through call, so the tests hold no copy of it. AAPL
    // must be in the market, as the lookup is used unchecked.
    int aapl_con_id() {
        return static_cast<int>(gateway_->call(
            [](Core& c) { return c.market.by_symbol("AAPL")->details.contract.conId; }));
    }

    tws::ReqWshEventData aapl_events(int reqId, const char* from, const char* to) {
        tws::ReqWshEventData r;
        r.reqId = reqId;
        r.conId = aapl_con_id();
        r.startDate = from;
        r.endDate = to;
        return r;
    }
};

TEST_F(Builds, LoginScreenHoldsSocketsUntilItsTimeThenGreets) {
    // The login time is set by the gateway's clock, not the wall clock, so the test can jump past
    // it.
    const auto now = clock_->now();
    gateway_->call([&](Core& c) {
        c.gateway.atLoginScreen = true;
        c.gateway.loginAt = now + std::chrono::seconds(60);
    });
    WireClient held(gateway_->port());
    EXPECT_EQ(held.read_raw(300ms), "");
    // Nothing to read and no end of stream: the socket is accepted and held, not refused.
    EXPECT_FALSE(held.eof());
    EXPECT_EQ(gateway_->state()["faults"]["heldAtLogin"], 1);

    // One second past the 60 set above.
    clock_->advance(61s);
    WireClient after(gateway_->port());
    EXPECT_EQ(after.hello().serverVersion, 178);
    EXPECT_EQ(gateway_->state()["faults"]["loginScreen"], false);
}

TEST_F(Builds, LoginScreenEndsByTheControlCall) {
    // No login time is given here, so the screen is lifted by the second call.
    gateway_->login_screen(true);
    WireClient held(gateway_->port());
    EXPECT_EQ(held.read_raw(300ms), "");
    gateway_->login_screen(false);
    auto w = client();
    EXPECT_GT(w->version(), 0);
}

TEST_F(Builds, BuildOf1050AnnouncesItsEndOfSupportAndRefusesFundamentals) {
    // Must come before the client connects, as the notice is awaited without any request having
    // been sent.
    play(R"({"build": "10.50", "desupportOn": "2027-03-15", "minimumBuild": "10.51"})");
    auto w = client();
    const auto notice =
        w->wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg& e) { return e.errorCode == 2172; });
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->id, -1);
    // The setup's values are rewritten for the notice: 10.50 becomes 1050.1, 2027-03-15 becomes
    // 20270315 and 10.51 becomes 1051.1.
    EXPECT_NE(notice->errorString.find("build 1050.1"), std::string::npos) << notice->errorString;
    EXPECT_NE(notice->errorString.find("desupported on 20270315"), std::string::npos);
    EXPECT_NE(notice->errorString.find("1051.1"), std::string::npos);

    tws::ReqFundamentalData f;
    f.reqId = 7;
    f.contract = stock("AAPL");
    f.reportType = "CalendarReport";
    w->send(f);
    const auto refusal =
        w->wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg& e) { return e.id == 7; });
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->errorCode, 10358);
    EXPECT_EQ(refusal->errorString, "Fundamentals data is not allowed.");
}

TEST_F(Builds, OlderBuildSaysNothingAndStillServesFundamentals) {
    // No build is set, so this runs on the default setup.
    auto w = client();
    tws::ReqFundamentalData f;
    f.reqId = 7;
    f.contract = stock("AAPL");
    f.reportType = "CalendarReport";
    w->send(f);
    EXPECT_TRUE(w->wait_for<tws::FundamentalData>(2s).has_value());
    // Looks through the messages passed over while waiting for the answer; an end-of-support
    // notice sent on connecting would be among them.
    for (const auto& r : w->skipped()) {
        if (const auto* e = std::get_if<tws::ErrMsg>(&r.message)) {
            EXPECT_NE(e->errorCode, 2172);
        }
    }
}

TEST_F(Builds, CalendarAnswersEarningsEventsWithinTheRange) {
    play(R"({"build": "10.50", "wsh": true})");
    // Fixes the next earnings day, from which the expected dates follow.
    gateway_->call([](Core& c) { c.settings.calendars["AAPL"].earnings = Date{2027, 1, 28}; });
    auto w = client();
    w->send(tws::ReqWshMetaData{3});
    const auto meta = w->wait_for<tws::WshMetaData>(2s);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->reqId, 3);
    EXPECT_NE(meta->dataJson.find("wshe_ed"), std::string::npos);

    // The quarter already reported (2026-10-29) lies before the range.
    w->send(aapl_events(4, "20261201", "20271231"));
    const auto events = w->wait_for<tws::WshEventData>(2s);
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->reqId, 4);
    std::vector<std::string> dates;
    for (const auto& e : nlohmann::json::parse(events->dataJson)) {
        EXPECT_EQ(e["event_type"], "wshe_ed");
        EXPECT_EQ(e["conid"], aapl_con_id());
        dates.push_back(e["data"]["earnings_date"]);
    }
    // The dates are 91 days, or 13 weeks, apart: 2026-10-29, 2027-01-28, 2027-04-29. A further
    // step gives 2027-07-29, which is within the range asked for but not listed.
    EXPECT_EQ(dates, (std::vector<std::string>{"20270128", "20270429"}));
}

TEST_F(Builds, CalendarWithoutSubscriptionIsRefused) {
    play(R"({"build": "10.50", "wsh": false})");
    auto w = client();
    w->send(tws::ReqWshMetaData{3});
    w->send(aapl_events(4, "", ""));
    // Each request gets its own refusal under its own id; one error for both would leave the
    // second wait empty.
    for (int id : {3, 4}) {
        const auto e =
            w->wait_for<tws::ErrMsg>(2s, [id](const tws::ErrMsg& m) { return m.id == id; });
        ASSERT_TRUE(e.has_value()) << id;
        EXPECT_EQ(e->errorCode, 10276);
        EXPECT_EQ(e->errorString, "News feed is not allowed.");
    }
}

TEST(GatewaySetupFile, ReadsTheBuildItsDatesAndTheLoginScreen) {
    const auto g = parse_gateway_setup(nlohmann::json::parse(
        R"({"build": "10.50", "desupportOn": "2027-03-15", "wsh": true, "loginScreen": true,
            "loginAt": "20261220 18:05:00 US/Eastern"})"));
    // Major times 100 plus minor: 10.50 gives 1050. Builds can then be compared as plain numbers.
    EXPECT_EQ(build_number(g.build), 1050);
    // The JSON has no key for this or for the next check; both follow from the build.
    EXPECT_TRUE(fundamentals_removed(g));
    EXPECT_TRUE(lists_deactivated_orders(g));
    ASSERT_TRUE(g.desupportOn.has_value());
    EXPECT_EQ(*g.desupportOn, (Date{2027, 3, 15}));
    EXPECT_TRUE(g.wshSubscribed);
    EXPECT_TRUE(g.atLoginScreen);
    ASSERT_TRUE(g.loginAt.has_value());
    // 18:05 New York in December is 23:05 UTC.
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::seconds>(g.loginAt->time_since_epoch()).count(),
        1797807900);
}

// Each text spoils one field: the build, the end-of-support date or the login time.
TEST(GatewaySetupFile, RefusesWhatItCannotRead) {
    for (const char* bad :
         {R"({"build": "latest"})", R"({"build": "10.50", "desupportOn": "soon"})",
          R"({"loginAt": "tomorrow"})"}) {
        EXPECT_THROW(parse_gateway_setup(nlohmann::json::parse(bad)), std::runtime_error) << bad;
    }
}

// A setup to play and whether a de-activated order should then appear in the open-order list.
struct Listing {
    const char* name;
    const char* gateway;
    bool listed;
};

class DeactivatedOrders : public Builds, public ::testing::WithParamInterface<Listing> {};

TEST_P(DeactivatedOrders, AreListedAsInactiveFrom1048) {
    play(GetParam().gateway);
    // Connects by hand because connect returns the id that is used for the order below.
    auto w = std::make_unique<WireClient>(gateway_->port());
    const int id = w->connect(1);
    // A limit of 100 is far below the market, so the order rests as Submitted and does not fill.
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(id, "BUY", 1, "LMT", 100.0)});
    ASSERT_TRUE(w->wait_for<tws::OrderStatus>(
        2s, [](const tws::OrderStatus& s) { return s.status == "Submitted"; }));
    std::int64_t perm = 0;
    // Kept in a named value so that the loop does not walk into a temporary that is already
    // destroyed.
    const nlohmann::json state = gateway_->state();
    for (const auto& o : state["orders"]) {
        if (o["orderId"] == id) perm = o["permId"];
    }
    ASSERT_TRUE(gateway_->deactivate_order(perm));
    const auto inactive = w->wait_for<tws::OrderStatus>(
        2s, [](const tws::OrderStatus& s) { return s.status == "Inactive"; });
    ASSERT_TRUE(inactive.has_value());
    EXPECT_FALSE(gateway_->deactivate_order(perm)) << "a finished order is not de-activated again";

    // Drops what was passed over so far, so that an order report from the placement is not
    // mistaken for part of the listing.
    w->clear_skipped();
    w->send(tws::ReqOpenOrders{});
    const auto listing = w->collect_until<tws::OpenOrderEnd>(2s);
    // Stays false if the list holds only its end marker, which is what build 10.47 should give.
    bool listed = false;
    for (const auto& r : listing) {
        if (const auto* o = std::get_if<tws::OpenOrder>(&r.message)) {
            EXPECT_EQ(o->order.orderId, id);
            EXPECT_EQ(o->orderState.status, "Inactive");
            listed = true;
        }
    }
    EXPECT_EQ(listed, GetParam().listed);
}

// 10.47 and 10.48 stand on either side of the change; 10.50 shows that it holds for a later build.
INSTANTIATE_TEST_SUITE_P(Builds, DeactivatedOrders,
                         ::testing::Values(Listing{"Build1047", R"({"build": "10.47"})", false},
                                           Listing{"Build1048", R"({"build": "10.48"})", true},
                                           Listing{"Build1050", R"({"build": "10.50"})", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paper::testing
