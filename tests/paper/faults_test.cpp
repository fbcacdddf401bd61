// Faults on command, and the HTTP control API that drives them from outside.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "control_fixture.h"
#include "gateway_fixture.h"
#include "paper/control_http.h"
#include "paper/malformed.h"
#include "tests/case_names.h"
#include "tws/codec/utf8.h"

namespace paper::testing {
namespace {

// Sets off faults in a running gateway and checks what clients then receive. The GatewayTest cases
// call the gateway object directly, while the ControlApi cases post to its HTTP routes and mostly
// read the effect back from /state. The malformed-bytes cases take raw bytes off the socket, run
// them through the client codec in as_a_client_reads and compare the outcome with a table. Several
// tests end with a plain ReqCurrentTime round trip, which shows that the gateway still serves
// clients once the fault is over.
ORVANE_PRINT_CASES_BY_NAME

bool can_connect(unsigned short port) {
    // An accepted socket is not enough: the greeting must complete too. A failure in either step
    // throws and counts as not connected.
    try {
        WireClient w(port);
        w.hello();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST_F(GatewayTest, DropEndsEveryConnectionAndNewOnesAreServed) {
    auto a = client(1);
    auto b = client(2);
    gateway_->drop_connections();
    EXPECT_TRUE(a->closed_within(2s));
    EXPECT_TRUE(b->closed_within(2s));
    // Takes client id 1 again, so the drop must also have freed the id that the first connection
    // held.
    auto c = client(1);
    c->send(tws::ReqCurrentTime{});
    EXPECT_TRUE(c->wait_for<tws::CurrentTime>());
}

TEST_F(GatewayTest, RefusesConnectionsForAWhile) {
    gateway_->refuse_connections(1500ms);
    EXPECT_FALSE(can_connect(gateway_->port()));
    // 1800 ms outlasts the 1500 ms window by 300 ms, which leaves room for timer slack.
    std::this_thread::sleep_for(1800ms);
    EXPECT_TRUE(can_connect(gateway_->port()));
}

TEST_F(GatewayTest, StallAnswersNothingUntilItEnds) {
    auto w = client();
    gateway_->stall(500ms);
    w->send(tws::ReqCurrentTime{});
    // 250 ms ends well inside the 500 ms stall. The request is sent only once, so the answer
    // awaited next shows that it was delayed and not lost.
    EXPECT_FALSE(w->wait_for<tws::CurrentTime>(250ms));
    EXPECT_TRUE(w->wait_for<tws::CurrentTime>(2s));
}

TEST_F(GatewayTest, DeafAfterAnOrderDropsWhatTheConnectionSendsNextOthersAreHeard) {
    auto w = client(4);
    // Deafness starts after one more order. The parent uses up that count, so the child and the
    // time request behind it go unheard.
    gateway_->deaf_after_orders(1);
    tws::Order parent = wire_order(10, "BUY", 1, "MKT");
    // With transmit off the parent waits for the rest of its group. That leaves it visibly held
    // when the child is lost.
    parent.transmit = false;
    w->send(tws::PlaceOrder{future("ESZ6"), parent});
    tws::Order child = wire_order(11, "SELL", 1, "STP", tws::UNSET_DOUBLE, 5000.0);
    child.parentId = 10;
    w->send(tws::PlaceOrder{future("ESZ6"), child});
    w->send(tws::ReqCurrentTime{});
    EXPECT_FALSE(w->wait_for<tws::CurrentTime>(500ms));

    // The parent reached the book, held back for a child that never came.
    const auto orders = gateway_->state().at("orders");
    ASSERT_EQ(orders.size(), 1u) << orders.dump();
    EXPECT_EQ(orders[0]["orderId"], 10);
    EXPECT_EQ(orders[0]["status"], "Held");
    // The count went from 1 to 0 with the parent, so the fault is not armed for later connections.
    EXPECT_EQ(gateway_->state()["faults"]["deafAfterOrders"], 0);

    // The fault is spent: the client's next connection is heard.
    w.reset();
    // The gateway notices the closed socket in its own time. This polls for up to 100 times 10 ms,
    // about a second, before client id 4 is used again.
    for (int i = 0; i < 100 && gateway_->connection_count() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    auto again = client(4);
    again->send(tws::ReqCurrentTime{});
    EXPECT_TRUE(again->wait_for<tws::CurrentTime>());
}

TEST_F(GatewayTest, ManualTradeByAnotherClientReachesConnectedClients) {
    auto w = client(5);
    ASSERT_TRUE(gateway_->manual_trade("ESZ6", "SELL", 1));
    auto e = w->wait_for<tws::ExecutionData>();
    ASSERT_TRUE(e);
    // A manual trade is booked under client 0, yet client 5, which placed no order, is told of it.
    EXPECT_EQ(e->execution.clientId, 0);
    // Executions name their side BOT or SLD, not BUY or SELL as orders do.
    EXPECT_EQ(e->execution.side, "SLD");
    EXPECT_EQ(e->contract.localSymbol, "ESZ6");
    EXPECT_TRUE(w->wait_for<tws::CommissionReport>());
}

TEST_F(GatewayTest, FillWhileAwayShowsInTheNextConnectionsExecutions) {
    // Kept outside the block because the permanent id is what still names the order once its
    // connection is gone.
    std::int64_t perm = 0;
    {
        auto w = client(3);
        w->send(tws::PlaceOrder{future("ESZ6"),
                                wire_order(77, "SELL", 1, "STP", tws::UNSET_DOUBLE, 5000.0)});
        // The client knows only its own order id, 77; the permanent id is first learned from the
        // status message.
        auto s = w->wait_for<tws::OrderStatus>();
        ASSERT_TRUE(s);
        perm = s->permId;
    }
    // Wait until the gateway has seen the client go.
    for (int i = 0; i < 100 && gateway_->connection_count() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(gateway_->fill_order(perm, 5000.0));

    // The same client id as the one that placed the order, back on a new connection.
    auto w = client(3);
    w->send(tws::ReqExecutions{1, {}});
    auto msgs = w->collect_until<tws::ExecutionDataEnd>();
    // The closing message is part of what is collected: the empty open-order list below has size
    // 1. Three therefore means the execution first, one further message, and the end marker.
    ASSERT_EQ(msgs.size(), 3u);
    const auto& e = std::get<tws::ExecutionData>(msgs[0].message).execution;
    EXPECT_EQ(e.orderId, 77);
    EXPECT_EQ(e.clientId, 3);
    EXPECT_DOUBLE_EQ(e.price, 5000.0);
    w->send(tws::ReqOpenOrders{});
    EXPECT_EQ(w->collect_until<tws::OpenOrderEnd>().size(), 1u) << "no open order left";
}

TEST_F(GatewayTest, LinkLossStopsDataAndDataLostMeansSubscribeAgain) {
    auto w = client();
    tws::ReqMktData line;
    line.tickerId = 4;
    line.contract = future("ESZ6");
    w->send(line);
    ASSERT_TRUE(w->wait_for<tws::TickPrice>());
    gateway_->connectivity(1100);
    auto lost = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->id, -1);
    EXPECT_EQ(lost->errorCode, 1100);
    w->next(100ms);  // ticks already on their way
    EXPECT_FALSE(w->wait_for<tws::TickPrice>(300ms)) << "no data while the link is down";

    // 1101 means the link is back but the data subscriptions were lost; 1102 would mean they were
    // kept.
    gateway_->connectivity(1101);
    auto restored = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->errorCode, 1101);
    EXPECT_FALSE(w->wait_for<tws::TickPrice>(300ms)) << "the old line is gone";
    w->send(line);  // the same ticker id is free again
    auto type = w->wait_for<tws::MarketDataType>();
    ASSERT_TRUE(type);
    // The market data type arrives for id 4 again, so the request was taken as a new subscription
    // and not refused as a duplicate.
    EXPECT_EQ(type->reqId, 4);
}

// Everything but the master client id keeps the scenario's defaults.
Scenario with_master_client(int id) {
    Scenario s;
    s.masterClientId = id;
    return s;
}

class MasterClient : public GatewayTest {
  protected:
    MasterClient() : GatewayTest(with_master_client(9)) {}
};

// The master is awaited first. Once it has the execution, the trade has gone out, and a further
// 300 ms of silence at client 4 means it was withheld.
TEST_F(MasterClient, SeesForeignExecutionsOthersDoNot) {
    auto master = client(9);
    auto other = client(4);
    ASSERT_TRUE(gateway_->manual_trade("ESZ6", "BUY", 1));
    EXPECT_TRUE(master->wait_for<tws::ExecutionData>(2s));
    EXPECT_FALSE(other->wait_for<tws::ExecutionData>(300ms));
}

TEST_F(ControlApi, StateShowsOrdersPositionsAndExecutions) {
    auto w = client();
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(1, "BUY", 2, "MKT")});
    // The commission report follows the fill, so the state read next already holds the order, the
    // position and the execution.
    ASSERT_TRUE(w->wait_for<tws::CommissionReport>());
    const auto state = get("/state");
    ASSERT_EQ(state.at("orders").size(), 1u);
    EXPECT_EQ(state["orders"][0]["status"], "Filled");
    EXPECT_EQ(state["orders"][0]["symbol"], "ESZ6");
    ASSERT_EQ(state.at("positions").size(), 1u);
    EXPECT_EQ(state["positions"][0]["position"], 2.0);
    ASSERT_EQ(state.at("executions").size(), 1u);
    EXPECT_EQ(state["executions"][0]["side"], "BOT");
    // client() without an argument connects as client 1.
    EXPECT_EQ(state["clients"][0]["clientId"], 1);
    EXPECT_EQ(state["requests"]["PLACE_ORDER"], 1);
    EXPECT_EQ(get("/positions").size(), 1u);
}

TEST_F(ControlApi, PriceMovesFillPolicyRejectsAndTradesInject) {
    post("/price", {{"symbol", "ESZ6"}, {"price", 6900.25}});
    const auto q = get("/quote?symbol=ESZ6");
    // The ask becomes exactly the posted price.
    EXPECT_DOUBLE_EQ(q.at("ask").get<double>(), 6900.25);

    // Reason and final status are both chosen by the caller: the reason reappears at the end of
    // the error text below, and the status in the order status.
    post("/fill-policy", {{"symbol", "ESZ6"},
                          {"mode", "reject"},
                          {"reason", "No trading permissions"},
                          {"status", "Cancelled"}});
    auto w = client();
    w->send(tws::PlaceOrder{future("ESZ6"), wire_order(3, "BUY", 1, "MKT")});
    auto err = w->wait_for<tws::ErrMsg>();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->errorString, "Order rejected - reason:No trading permissions");
    auto status = w->wait_for<tws::OrderStatus>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, "Cancelled");

    // The injected trade uses another symbol, as the reject policy was set for ESZ6.
    const auto trade = post("/trade", {{"symbol", "MNQZ6"}, {"action", "SELL"}, {"quantity", 2}});
    EXPECT_TRUE(trade.contains("permId"));
    EXPECT_TRUE(w->wait_for<tws::ExecutionData>());
}

TEST_F(ControlApi, BadRequestsAreRefusedWithAReason) {
    // The last argument is the expected HTTP status: 400 for a body that is incomplete or out of
    // range, 404 for a symbol or route that does not exist.
    EXPECT_TRUE(post("/price", {{"symbol", "ESZ6"}}, 400).contains("error"));
    EXPECT_TRUE(post("/price", {{"symbol", "NOPE"}, {"price", 1.0}}, 404).contains("error"));
    EXPECT_TRUE(
        post("/fill-policy", {{"symbol", "ESZ6"}, {"mode", "sometimes"}}, 400).contains("error"));
    EXPECT_TRUE(post("/fault/stall", {{"seconds", -1}}, 400).contains("error"));
    EXPECT_TRUE(post("/fault/connectivity", {{"code", 1234}}, 400).contains("error"));
    EXPECT_TRUE(post("/fault/malformed", {{"kind", "mangled"}}, 400).contains("error"));
    // Goes round the post helper, which takes JSON, to send a body that cannot be parsed.
    auto r = http_->Post("/price", "not json", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(get("/nothing-here", 404).at("error"), "no such route");
}

TEST_F(ControlApi, FaultRoutesReachTheGateway) {
    auto w = client();
    post("/fault/freeze-bars", {{"symbol", "ESZ6"}});
    EXPECT_EQ(get("/state")["faults"]["frozenBars"][0], "ESZ6");
    post("/fault/drop", nlohmann::json::object());
    EXPECT_TRUE(w->closed_within(2s));
    // Fractions of a second are accepted. The control API still answers while the gateway turns
    // clients away, as the next call shows.
    post("/fault/refuse", {{"seconds", 0.3}});
    EXPECT_GT(get("/state")["faults"]["refusingMs"].get<int>(), 0);
    post("/fault/deaf-after-order", {{"orders", 2}});
    EXPECT_EQ(get("/state")["faults"]["deafAfterOrders"], 2);
    EXPECT_TRUE(post("/fault/deaf-after-order", {{"orders", -1}}, 400).contains("error"));
}

TEST_F(ControlApi, DataFaultRoutesReachTheGatewayAndBadOnesAreRefused) {
    auto w = client(6);
    post("/fault/competing-session", {{"on", true}});
    EXPECT_EQ(get("/state")["faults"]["competingSession"], true);
    post("/fault/competing-session", {{"on", false}});
    EXPECT_EQ(get("/state")["faults"]["competingSession"], false);
    // Neither a string nor a missing field passes for false; the switch must be a real boolean.
    EXPECT_TRUE(post("/fault/competing-session", {{"on", "yes"}}, 400).contains("error"));
    EXPECT_TRUE(post("/fault/competing-session", nlohmann::json::object(), 400).contains("error"));

    // The symbol is sent in lower case and comes back as ESZ6, so case does not matter here.
    post("/fault/refuse-history", {{"symbol", "esz6"}, {"kind", "no-permission"}});
    post("/fault/refuse-history", {{"symbol", "AAPL"}, {"kind", "no-data"}});
    EXPECT_EQ(get("/state")["faults"]["refuseHistory"],
              nlohmann::json({{"AAPL", "no-data"}, {"ESZ6", "no-permission"}}));
    // A null kind lifts the refusal for that symbol alone and leaves AAPL's in place. Leaving kind
    // out is an error, as checked below, so a forgotten field cannot clear anything.
    post("/fault/refuse-history", {{"symbol", "ESZ6"}, {"kind", nullptr}});
    EXPECT_EQ(get("/state")["faults"]["refuseHistory"], nlohmann::json({{"AAPL", "no-data"}}));
    EXPECT_TRUE(post("/fault/refuse-history", {{"symbol", "ESZ6"}, {"kind", "sometimes"}}, 400)
                    .contains("error"));
    EXPECT_TRUE(post("/fault/refuse-history", {{"symbol", "ESZ6"}}, 400).contains("error"));
    EXPECT_TRUE(post("/fault/refuse-history", {{"symbol", "NOPE"}, {"kind", "no-data"}}, 404)
                    .contains("error"));

    const auto state = get("/state");
    EXPECT_EQ(state["limits"],
              nlohmann::json({{"maxLines", 100}, {"maxOpenHistorical", 50}, {"pacing", true}}));
    // One entry for the one connected client, with no lines because it has subscribed to nothing.
    ASSERT_EQ(state["load"].size(), 1u);
    EXPECT_EQ(state["load"][0]["clientId"], 6);
    EXPECT_EQ(state["load"][0]["lines"], 0);
}

// What a client's codec makes of each piece of the bytes it got.
enum class Seen { unreadable_stream, unknown_id, undecodable, notice_made_valid, other, cut_short };

// Feeds all bytes at once and takes frames until none is left. A framing error ends the list,
// since there is no boundary left from which to go on. Bytes remaining when the reader wants more
// are a frame cut short; with no bytes at all the list is empty. The version must be the one
// agreed with the gateway, because decoding depends on it.
std::vector<Seen> as_a_client_reads(const std::string& bytes, int version) {
    tws::FrameReader reader;
    reader.feed(bytes);
    std::vector<Seen> seen;
    for (;;) {
        const auto r = reader.next();
        if (r.status == tws::FrameReader::Status::error) {
            seen.push_back(Seen::unreadable_stream);
            return seen;
        }
        if (r.status == tws::FrameReader::Status::need_more) {
            if (reader.buffered() > 0) seen.push_back(Seen::cut_short);
            return seen;
        }
        const auto decoded = tws::decode_message(r.payload, version);
        if (std::holds_alternative<tws::UnknownId>(decoded)) {
            seen.push_back(Seen::unknown_id);
        } else if (std::holds_alternative<tws::DecodeError>(decoded)) {
            seen.push_back(Seen::undecodable);
        } else if (const auto* e = std::get_if<tws::ErrMsg>(&std::get<tws::Message>(decoded));
                   e && tws::utf8::is_valid(e->errorString) &&
                   e->errorString.find("\xEF\xBF\xBD") != std::string::npos) {
            // The bytes EF BF BD are U+FFFD, the replacement character. Finding it in text that is
            // valid UTF-8 shows that bad bytes were replaced on decoding. A notice without it
            // counts as other.
            seen.push_back(Seen::notice_made_valid);
        } else {
            seen.push_back(Seen::other);
        }
    }
}

// One row of the table: the kind as the control API spells it, what the client should make of the
// bytes in order of arrival, and whether the gateway then closes the connection.
struct MalformedCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    const char* kind;
    std::vector<Seen> seen;
    bool closes;
};

class MalformedBytes : public GatewayTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedBytes, ReachEveryStartedClientAsAClientCodecSeesThem) {
    const auto& c = GetParam();
    const auto kind = parse_malformed(c.kind);
    ASSERT_TRUE(kind.has_value());
    auto a = client(1);
    auto b = client(2);
    gateway_->send_malformed(*kind);
    for (WireClient* w : {a.get(), b.get()}) {
        const std::string bytes = w->read_raw(400ms);
        // The whole list must match, so any other message that came in the same 400 ms would fail
        // the case.
        EXPECT_EQ(as_a_client_reads(bytes, w->version()), c.seen);
        EXPECT_EQ(w->eof(), c.closes);
        if (!c.closes) {
            // The gateway itself goes on serving the connection.
            w->send(tws::ReqCurrentTime{});
            // This holds even after the bad length, because read_raw has already taken those bytes
            // off the stream and the answer starts at a new frame.
            EXPECT_TRUE(w->wait_for<tws::CurrentTime>(2s));
        }
    }
    // Connections made afterwards are served as usual.
    auto later = client(3);
    later->send(tws::ReqCurrentTime{});
    EXPECT_TRUE(later->wait_for<tws::CurrentTime>(2s));
}

// Only the truncated kind ends the connection. After a huge length the client can read no further,
// yet the gateway itself keeps the socket open.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedBytes,
    ::testing::Values(MalformedCase{"HugeLength", "huge-length", {Seen::unreadable_stream}, false},
                      MalformedCase{"UnknownId", "unknown-id", {Seen::unknown_id}, false},
                      MalformedCase{"GarbageFields",
                                    "garbage-fields",
                                    {Seen::undecodable, Seen::undecodable, Seen::undecodable},
                                    false},
                      MalformedCase{"NonUtf8", "non-utf8", {Seen::notice_made_valid}, false},
                      MalformedCase{"Truncated", "truncated", {Seen::cut_short}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedKinds, OnlyTheNamedKindsAreKnown) {
    EXPECT_EQ(parse_malformed("truncated"), Malformed::truncated);
    // Kinds are matched by exact case.
    EXPECT_FALSE(parse_malformed("Truncated").has_value());
    EXPECT_FALSE(parse_malformed("").has_value());
}

}  // namespace
}  // namespace paper::testing
