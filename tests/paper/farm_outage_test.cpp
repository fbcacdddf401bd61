// A data farm's outage over the wire: its notice to every client, no ticks on the lines it
// serves (no bar updates with the history farm) until it is back, and then a whole quote.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gateway_fixture.h"
#include "paper/scenario.h"

namespace paper::testing {
namespace {

// Takes data farms down and brings them back while clients hold live lines, and checks the
// notices, ticks and bar updates that arrive. The first two tests switch a farm by hand through
// farm_outage. The ScheduledFaults tests instead load the faults from scenario JSON and reach them
// by advancing the gateway's clock. ticked_lines and notices boil a batch of received messages
// down to values that can be compared whole, so an extra line or a repeated notice fails a test
// just as a missing one does.
std::set<int> ticked_lines(const std::vector<tws::Message>& msgs) {
    std::set<int> ids;
    for (const auto& m : msgs) {
        if (auto* p = std::get_if<tws::TickPrice>(&m)) ids.insert(p->tickerId);
        if (auto* s = std::get_if<tws::TickSize>(&m)) ids.insert(s->tickerId);
    }
    return ids;
}

// Id -1 marks a notice that belongs to no request; errors about a request carry that request's id
// and are left out. Order and duplicates are kept, so comparing the result also catches a notice
// sent twice.
std::vector<std::pair<int, std::string>> notices(const std::vector<tws::Message>& msgs) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& m : msgs)
        if (auto* e = std::get_if<tws::ErrMsg>(&m); e && e->id == -1)
            out.emplace_back(e->errorCode, e->errorString);
    return out;
}

TEST_F(GatewayTest, AFarmOutageStopsTheLinesItServesUntilItIsBack) {
    auto w = client();
    w->send(line(1, future("ESZ6")));
    w->send(line(2, stock("SPY")));
    w->send(history(3, future("ESZ6"), "1800 S", "1 min", "TRADES", true));
    // The bar stream must be running before the outage starts, or later silence would prove
    // nothing.
    ASSERT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s));
    // An unknown farm name is reported by returning false.
    EXPECT_FALSE(gateway_->farm_outage("nofarm", true));

    ASSERT_TRUE(gateway_->farm_outage("usfuture", true));
    const auto broken =
        w->wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg& e) { return e.id == -1; });
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->errorCode, 2103);
    EXPECT_EQ(broken->errorString, "Market data farm connection is broken:usfuture");
    ASSERT_TRUE(gateway_->move_price("ESZ6", 6950.0));
    ASSERT_TRUE(gateway_->move_price("SPY", 610.0));
    const auto during = w->arrivals(600ms);
    // The outage notice was already taken by the wait above, so an empty list means it was not
    // repeated.
    EXPECT_TRUE(notices(during).empty());
    EXPECT_EQ(ticked_lines(during), std::set<int>{2}) << "the stock's farm is up";

    // A client that connects meanwhile hears of it too.
    auto late = client(2);
    // This client has subscribed to nothing, so the notice does not depend on holding a line of
    // the broken farm.
    const auto greeted = late->arrivals(300ms);
    EXPECT_EQ(notices(greeted), (std::vector<std::pair<int, std::string>>{
                                    {2103, "Market data farm connection is broken:usfuture"}}));

    ASSERT_TRUE(gateway_->farm_outage("usfuture", false));
    const auto ok = w->wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg& e) { return e.id == -1; });
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->errorCode, 2104);
    EXPECT_EQ(ok->errorString, "Market data farm connection is OK:usfuture");
    // The test moves no price after the recovery, so it does not itself prompt the quote expected
    // here.
    const auto back = w->arrivals(400ms);
    std::set<int> quoted;
    for (const auto& m : back)
        if (auto* p = std::get_if<tws::TickPrice>(&m); p && p->tickerId == 1)
            quoted.insert(p->tickType);
    // Tick types 1, 2 and 4 are bid, ask and last price. All three must come again, even those
    // whose value did not change.
    EXPECT_TRUE(quoted.count(1) && quoted.count(2) && quoted.count(4)) << "a whole quote";
}

TEST_F(GatewayTest, TheHistoryFarmsOutageStopsBarUpdatesOnly) {
    auto w = client();
    w->send(line(1, future("ESZ6")));
    w->send(history(2, future("ESZ6"), "1800 S", "1 min", "TRADES", true));
    // As above, updates must be flowing before their absence can mean anything.
    ASSERT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s));

    ASSERT_TRUE(gateway_->farm_outage("ushmds", true));
    const auto broken =
        w->wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg& e) { return e.id == -1; });
    ASSERT_TRUE(broken);
    // The history farm has its own codes: 2105 when it breaks, where a market data farm gives
    // 2103.
    EXPECT_EQ(broken->errorCode, 2105);
    EXPECT_EQ(broken->errorString, "HMDS data farm connection is broken:ushmds");
    ASSERT_TRUE(gateway_->move_price("ESZ6", 6950.0));
    const auto during = w->arrivals(600ms);
    EXPECT_FALSE(std::any_of(during.begin(), during.end(), [](const tws::Message& m) {
        return std::holds_alternative<tws::HistoricalDataUpdate>(m);
    }));
    EXPECT_EQ(ticked_lines(during), std::set<int>{1});

    ASSERT_TRUE(gateway_->farm_outage("ushmds", false));
    // The updates resume on the old request; the client does not send it again.
    EXPECT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s));
}

}  // namespace
}  // namespace paper::testing

namespace paper::testing {
namespace {

// 2026-12-01 15:00 UTC and after, as the scenario's times name them.
Scenario scheduled() {
    // The farm fault has an end and the competing session has none, which is what makes it last
    // for good.
    return parse_scenario(nlohmann::json::parse(R"({"dataFaults": [
        {"fault": "farm", "farm": "usfuture", "from": "20261201 15:10:00 UTC",
         "until": "20261201 15:20:00 UTC"},
        {"fault": "competing-session", "from": "20261201 15:30:00 UTC"}]})"));
}

class ScheduledFaults : public GatewayTest {
  protected:
    ScheduledFaults() : GatewayTest(scheduled()) {}

    // Accepts whatever error comes next, so an unexpected notice between two scheduled ones fails
    // the code check that follows. Empty after two seconds without one.
    std::optional<tws::ErrMsg> next_error(WireClient& w) {
        return w.wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg&) { return true; });
    }
};

TEST_F(ScheduledFaults, ComeAndGoByTheGatewaysClockAndACompetingSessionNeverEnds) {
    auto w = client();
    w->send(line(1, future("ESZ6")));
    ASSERT_TRUE(w->wait_for<tws::TickPrice>(2s));

    // Starting from 15:00, the three steps of ten minutes land exactly on 15:10, 15:20 and 15:30,
    // so a fault must begin or end at its stated instant and not just after it.
    clock_->advance(std::chrono::minutes(10));
    auto e = next_error(*w);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errorCode, 2103);
    clock_->advance(std::chrono::minutes(10));
    e = next_error(*w);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errorCode, 2104);
    clock_->advance(std::chrono::minutes(10));
    e = next_error(*w);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errorCode, 10197);
    // This error carries the ticker id of the line it silences, unlike the farm notices with id
    // -1.
    EXPECT_EQ(e->id, 1);

    // A day later it still holds: no tick, no notice that it ended.
    clock_->advance(std::chrono::hours(24));
    ASSERT_TRUE(gateway_->move_price("ESZ6", 6950.0));
    const auto later = w->arrivals(400ms);
    EXPECT_TRUE(ticked_lines(later).empty());
    EXPECT_TRUE(gateway_->state()["faults"]["competingSession"].get<bool>());
}

TEST(ScheduledFaultsRead, RefuseWhatTheyCannotDo) {
    // In turn: dataFaults is no array, the farm is unknown, the fault is unknown, the start is
    // missing, and the start is no time.
    for (
        const char* bad : {
            R"({"dataFaults": {"fault": "farm"}})",
            R"({"dataFaults": [{"fault": "farm", "farm": "nofarm", "from": "20261201 15:10:00 UTC"}]})",
            R"({"dataFaults": [{"fault": "outage", "from": "20261201 15:10:00 UTC"}]})",
            R"({"dataFaults": [{"fault": "competing-session"}]})",
            R"({"dataFaults": [{"fault": "competing-session", "from": "soon"}]})",
        }) {
        EXPECT_THROW(parse_scenario(nlohmann::json::parse(bad)), ScenarioError) << bad;
    }
}

}  // namespace
}  // namespace paper::testing
