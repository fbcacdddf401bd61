// What a long run brings to market data and history, over the wire: a blip of the gateway's
// link that ends bar streams (10182), a competing live session (10197), history refused for
// one contract (162), and each client's load against IB's limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "gateway_fixture.h"
#include "tests/case_names.h"

namespace paper::testing {
namespace {

// Drives a gateway from both sides: requests go over the wire through clients, while faults are
// set by direct calls on gateway_. What a client receives in a window of time shows which flows a
// fault stopped, and load() shows what the gateway still counts as open, since a silenced line
// stays open while a lost one does not. Link blips and history refusals are tables of cases, each
// row holding the fault and its expected result. The other tests use two clients to show what is
// told to, or counted for, each of them.
ORVANE_PRINT_CASES_BY_NAME

bool is_tick(const tws::Message& m) {
    return std::holds_alternative<tws::TickPrice>(m) || std::holds_alternative<tws::TickSize>(m);
}

std::vector<tws::ErrMsg> errors_with(const std::vector<tws::Message>& msgs, int code) {
    std::vector<tws::ErrMsg> out;
    for (const auto& m : msgs)
        if (auto* e = std::get_if<tws::ErrMsg>(&m); e && e->errorCode == code) out.push_back(*e);
    return out;
}

int bar_updates(const std::vector<tws::Message>& msgs, int reqId) {
    int n = 0;
    for (const auto& m : msgs)
        if (auto* u = std::get_if<tws::HistoricalDataUpdate>(&m); u && u->reqId == reqId) ++n;
    return n;
}

// --- A blip of the gateway's link ------------------------------------------------------------

struct Blip {
    const char* name;
    // Raised in this order; the test waits for the last one before it judges what still flows.
    std::vector<int> codes;
    bool streamEnds;  // 10182 on the stream, which is gone
    // False in the rows with a 1101, even where a 1102 follows it.
    bool linesKept;
};

class LinkBlips : public GatewayTest, public ::testing::WithParamInterface<Blip> {};

TEST_P(LinkBlips, EndBarStreamsOnlyWhenTheLinkCameBackWithDataKept) {
    const auto& c = GetParam();
    auto w = client();
    w->send(line(1, future("ESZ6")));
    w->send(history(2, future("ESZ6"), "1800 S", "1 min", "TRADES", true));
    // An update seen before the blip proves that the stream was running, so its later silence can
    // be put down to the link codes.
    ASSERT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s));
    for (int code : c.codes) gateway_->connectivity(code);
    ASSERT_TRUE(w->wait_for<tws::ErrMsg>(
        2s, [&](const tws::ErrMsg& e) { return e.errorCode == c.codes.back(); }));

    const auto after = w->arrivals(500ms);
    const auto ended = errors_with(after, 10182);
    if (c.streamEnds) {
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].id, 2);
        EXPECT_EQ(ended[0].errorString, "Failed to request live updates (disconnected).");
    } else {
        EXPECT_TRUE(ended.empty());
    }
    // Bars can stop in two ways. After 1100 and 1102 the stream ends with a 10182 while the line
    // goes on; after 1100 and 1101 both are gone and no 10182 is sent, so streamEnds alone would
    // not tell. Only a lone 1102 leaves this true.
    const bool streaming = !c.streamEnds && c.linesKept;
    EXPECT_EQ(bar_updates(after, 2) > 0, streaming);
    EXPECT_EQ(std::any_of(after.begin(), after.end(), is_tick), c.linesKept);
    const auto load = gateway_->load();
    ASSERT_EQ(load.size(), 1u);
    EXPECT_EQ(load[0].streams, streaming ? 1u : 0u) << "an ended stream is no longer open";
    EXPECT_EQ(load[0].lines, c.linesKept ? 1u : 0u);
}

// The second row shows that 1102 ends streams only after a loss, and the last that a 1102
// following a 1101 brings nothing back.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkBlips,
    ::testing::Values(Blip{"LostThenKept", {1100, 1102}, true, true},
                      Blip{"KeptWithoutALoss", {1102}, false, true},
                      Blip{"LostThenLostData", {1100, 1101}, false, false},
                      Blip{"KeptAfterLostData", {1100, 1101, 1102}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A competing live session ----------------------------------------------------------------

TEST_F(GatewayTest, CompetingSessionSilencesEveryLineOnceUntilItEnds) {
    auto a = client(1);
    auto b = client(2);
    a->send(line(1, future("ESZ6")));
    a->send(history(2, future("ESZ6"), "1800 S", "1 min", "TRADES", true));
    b->send(line(1, stock("SPY")));
    ASSERT_TRUE(a->wait_for<tws::HistoricalDataUpdate>(2s));
    ASSERT_TRUE(b->wait_for<tws::TickPrice>(2s));

    gateway_->competing_session(true);
    gateway_->competing_session(true);  // already on: nothing more to tell
    for (WireClient* w : {a.get(), b.get()}) {
        const auto told =
            w->wait_for<tws::ErrMsg>(2s, [](const tws::ErrMsg& e) { return e.errorCode == 10197; });
        ASSERT_TRUE(told);
        // The error carries the request id of the market data line, which is 1 in both clients.
        // The bar stream, request 2, gets no 10197 and just falls silent.
        EXPECT_EQ(told->id, 1);
        EXPECT_EQ(told->errorString, "No market data during competing live session");
    }
    a->send(line(3, future("NQZ6")));
    // A price change would normally cause ticks, so the silence checked below can't be a market
    // that happened to stand still.
    ASSERT_TRUE(gateway_->move_price("ESZ6", 6950.0));
    const auto during = a->arrivals(300ms);
    const auto told = errors_with(during, 10197);
    ASSERT_EQ(told.size(), 1u) << "once for the new line, not again for the old";
    EXPECT_EQ(told[0].id, 3);
    EXPECT_FALSE(std::any_of(during.begin(), during.end(), is_tick));
    EXPECT_EQ(bar_updates(during, 2), 0);
    const auto other = b->arrivals(100ms);
    EXPECT_FALSE(std::any_of(other.begin(), other.end(), is_tick));
    const auto load = gateway_->load();
    ASSERT_EQ(load.size(), 2u);
    EXPECT_EQ(load[0].lines, 2u) << "the lines stay open";
    EXPECT_EQ(load[0].streams, 1u);

    gateway_->competing_session(false);
    // A whole quote on every line, the one opened meanwhile included, then changes again.
    std::map<int, std::set<int>> quoted;
    const auto after = a->arrivals(400ms);
    for (const auto& m : after)
        if (auto* p = std::get_if<tws::TickPrice>(&m)) quoted[p->tickerId].insert(p->tickType);
    // Tick types 1, 2 and 4 are bid, ask and last price.
    for (int id : {1, 3})
        EXPECT_TRUE(quoted[id].count(1) && quoted[id].count(2) && quoted[id].count(4)) << id;
    EXPECT_GT(bar_updates(after, 2), 0);
    EXPECT_TRUE(b->wait_for<tws::TickPrice>(2s));
}

// --- History refused for one contract --------------------------------------------------------

struct Refusal {
    const char* name;
    const char* symbol;  // as the control API is told it
    tws::Contract contract;
    const char* what;
    HistoryRefusal kind;
    const char* text;
};

class RefusedHistory : public GatewayTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedHistory, NewRequestsGet162OpenStreamsGoOn) {
    const auto& c = GetParam();
    auto w = client();
    // This stream has to be open before the refusal is set, since the test shows that a refusal
    // applies to new requests only.
    w->send(history(1, c.contract, "1800 S", "1 min", c.what, true));
    ASSERT_TRUE(w->wait_for<tws::HistoricalData>(2s));
    ASSERT_TRUE(gateway_->refuse_history(c.symbol, c.kind));

    w->send(history(2, c.contract, "1800 S", "1 min", c.what, false));
    const auto refused = w->wait_for<tws::ErrMsg>(2s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->id, 2);
    EXPECT_EQ(refused->errorCode, 162);
    EXPECT_EQ(refused->errorString, c.text);
    EXPECT_TRUE(w->wait_for<tws::HistoricalDataUpdate>(2s, [](const tws::HistoricalDataUpdate& u) {
        return u.reqId == 1;
    })) << "the stream opened before goes on";
    w->send(history(3, future("NQZ6"), "1800 S", "1 min", c.what, false));
    EXPECT_TRUE(w->wait_for<tws::HistoricalData>(2s)) << "other contracts are served";

    // An empty kind lifts the refusal, and the same request as before is then served.
    ASSERT_TRUE(gateway_->refuse_history(c.symbol, std::nullopt));
    w->send(history(4, c.contract, "1800 S", "1 min", c.what, false));
    const auto served = w->wait_for<tws::HistoricalData>(2s);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->reqId, 4);
    EXPECT_EQ(gateway_->load().at(0).refusedHistory, 0) << "a refusal is no limit or pacing";
}

// The first row sets the refusal as "esz6" for the contract ESZ6, so the symbol must match in any
// case, and the error text still has the contract's own spelling. The no-data text names contract,
// exchange and data type; the no-permission text names only exchange and security type.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedHistory,
    ::testing::Values(
        Refusal{"NoDataAnyCase", "esz6", future("ESZ6"), "BID_ASK", HistoryRefusal::NoData,
                "Historical Market Data Service error message:HMDS query returned no data: "
                "ESZ6@CME BID_ASK"},
        Refusal{"NoPermission", "AAPL", stock("AAPL"), "TRADES", HistoryRefusal::NoPermission,
                "Historical Market Data Service error message:No market data permissions for "
                "SMART STK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayTest, HistoryCannotBeRefusedForAnUnknownSymbol) {
    EXPECT_FALSE(gateway_->refuse_history("NOPE", HistoryRefusal::NoData));
}

// --- Each client's load ----------------------------------------------------------------------

class LowLimits : public GatewayTest {
  protected:
    // Limits this low are passed with the third line and the second history request.
    LowLimits()
        : GatewayTest(parse_scenario(
              nlohmann::json::parse(R"({"limits": {"maxLines": 2, "maxOpenHistorical": 1}})"))) {}
};

TEST_F(LowLimits, EachClientIsCountedOnItsOwn) {
    auto a = client(7);
    auto b = client(3);
    for (int id = 1; id <= 3; ++id) a->send(line(id, future("ESZ6")));
    const auto full = a->wait_for<tws::ErrMsg>(2s);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, 3);
    EXPECT_EQ(full->errorCode, 101);
    a->send(tws::CancelMktData{1});
    a->send(tws::ReqCurrentTime{});
    ASSERT_TRUE(a->wait_for<tws::CurrentTime>(2s));  // the cancel has been read
    b->send(line(1, future("ESZ6")));
    b->send(history(2, future("ESZ6"), "1800 S", "1 min", "TRADES", true));
    // Stream 2 holds the only historical slot, so even a request without updates is refused, with
    // 162 where a line too many gets 101.
    b->send(history(3, future("ESZ6"), "1800 S", "1 min", "TRADES", false));
    const auto busy = b->wait_for<tws::ErrMsg>(2s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->id, 3);
    EXPECT_EQ(busy->errorCode, 162);

    const auto load = gateway_->load();
    ASSERT_EQ(load.size(), 2u);
    // The list is ordered by client id and not by time of connection: client 3 comes first
    // although 7 connected before it.
    EXPECT_EQ(load[0].clientId, 3);
    EXPECT_EQ(load[0].lines, 1u);
    EXPECT_EQ(load[0].streams, 1u);
    EXPECT_EQ(load[0].peakStreams, 1u);
    EXPECT_EQ(load[0].refusedLines, 0);
    EXPECT_EQ(load[0].refusedHistory, 1);
    EXPECT_EQ(load[1].clientId, 7);
    EXPECT_EQ(load[1].lines, 1u);
    // The peak stays at 2 after the cancel brought the open lines down to 1, and the refused third
    // line did not raise it.
    EXPECT_EQ(load[1].peakLines, 2u);
    EXPECT_EQ(load[1].refusedLines, 1);
    EXPECT_EQ(load[1].refusedHistory, 0);

    // The JSON state must give the same counts in the same order, so index 1 is client 7 here too.
    const auto state = gateway_->state();
    EXPECT_EQ(state["limits"]["maxLines"], 2);
    ASSERT_EQ(state["load"].size(), 2u);
    EXPECT_EQ(state["load"][1]["clientId"], 7);
    EXPECT_EQ(state["load"][1]["peakLines"], 2);
    EXPECT_EQ(state["load"][1]["refusedLines"], 1);
    EXPECT_EQ(state["load"][0]["refusedHistory"], 1);
}

}  // namespace
}  // namespace paper::testing
