// Connecting: the handshake, the session start, the account load and the ways it fails.

#include <asio/ip/tcp.hpp>
#include <thread>

#include "client_fixture.h"
#include "tests/case_names.h"

namespace tws::testing {
namespace {

ORVANE_PRINT_CASES_BY_NAME

Contract future(int conId, const std::string& localSymbol) {
    Contract c;
    c.conId = conId;
    c.symbol = "ES";
    c.secType = "FUT";
    c.lastTradeDateOrContractMonth = "20240315";
    c.multiplier = "50";
    c.exchange = "CME";
    c.currency = "USD";
    c.localSymbol = localSymbol;
    c.tradingClass = "ES";
    return c;
}

// Scripts one position, one open order, two account values, one portfolio entry and one execution
// with its commission. LoadsTheAccountWhicheverOrderTheSessionStartCameIn reads these same numbers
// back, so change both together.
void script_account(Script& s) {
    // The average cost includes the multiplier: the fill price of 4801 times 50 is 240050 for each
    // contract.
    s.positions.push_back(Position{"DU1234567", future(11, "ESH4"), 2, 240050});
    OpenOrderEntry stop;
    stop.openOrder.contract = future(11, "ESH4");
    stop.openOrder.order.orderId = 90;
    stop.openOrder.order.clientId = CLIENT_ID;
    stop.openOrder.order.permId = 5090;
    stop.openOrder.order.action = "SELL";
    stop.openOrder.order.totalQuantity = 2;
    stop.openOrder.order.orderType = "STP";
    stop.openOrder.order.auxPrice = 4700;
    stop.openOrder.order.tif = "GTC";
    stop.openOrder.orderState.status = "PreSubmitted";
    // The status repeats the order's id, permanent id and client id, so that both describe one
    // order and not two.
    stop.status.orderId = 90;
    stop.status.status = "PreSubmitted";
    stop.status.remaining = 2;
    stop.status.permId = 5090;
    stop.status.clientId = CLIENT_ID;
    s.openOrders.push_back(stop);
    s.accountValues.push_back(AcctValue{"NetLiquidation", "250000.5", "USD", "DU1234567"});
    s.accountValues.push_back(AcctValue{"BuyingPower", "1000000", "USD", "DU1234567"});
    PortfolioValue p;
    p.contract = future(11, "ESH4");
    // Unlike the position in the same contract, the portfolio entry names no exchange; the conId
    // of 11 is what they share.
    p.contract.exchange.clear();
    p.position = 2;
    p.marketPrice = 4810.25;
    p.averageCost = 240050;
    p.unrealizedPNL = 1000;
    p.accountName = "DU1234567";
    s.portfolio.push_back(p);
    ExecutionEntry e;
    e.execution.contract = future(11, "ESH4");
    e.execution.execution.execId = "0001f4e8.65a7.01.01";
    // Order 89 is not the open stop, which is 90, so the fill belongs to an order with no open
    // entry and the test still expects one open trade.
    e.execution.execution.orderId = 89;
    e.execution.execution.clientId = CLIENT_ID;
    e.execution.execution.permId = 5089;
    e.execution.execution.side = "BOT";
    e.execution.execution.shares = 2;
    e.execution.execution.cumQty = 2;
    e.execution.execution.price = 4801;
    e.execution.execution.avgPrice = 4801;
    e.execution.execution.time = "20240105 09:31:05 US/Eastern";
    CommissionReport c;
    // Copied from the execution, since the execution id is what links a commission to its fill.
    c.execId = e.execution.execution.execId;
    c.commission = 4.5;
    c.currency = "USD";
    e.commission = c;
    s.executions.push_back(e);
}

class ConnectOrderTest : public ClientTest, public ::testing::WithParamInterface<bool> {};

// The parameter swaps the order in which the accounts and the next order id arrive. Every
// expectation is the same for both orders, so the client may not depend on either coming first.
TEST_P(ConnectOrderTest, LoadsTheAccountWhicheverOrderTheSessionStartCameIn) {
    gateway.script.accountsBeforeId = GetParam();
    // An informational message with request id -1 arrives amid the session start; it must not be
    // taken for a refusal.
    gateway.script.noticesAfterStart.push_back(
        ErrMsg{-1, 2104, "Market data farm connection is OK:usfarm", ""});
    script_account(gateway.script);
    int execEvents = 0;
    int commissionEvents = 0;
    int connectedEvents = 0;
    // The handlers are added before connecting, or events raised during the load would be missed
    // and the zero expected for execDetailsEvent would prove nothing.
    client->execDetailsEvent.add([&](auto, auto) { ++execEvents; });
    client->commissionReportEvent.add([&](auto, auto, auto) { ++commissionEvents; });
    client->connectedEvent.add([&] { ++connectedEvents; });

    run([&]() -> asio::awaitable<void> {
        EXPECT_FALSE(client->isConnected());
        // The body awaits nothing more after this, so the checks after run() count on the account
        // having been loaded by connect() itself.
        co_await connect();
        EXPECT_TRUE(client->isConnected());
    });

    // This test does not set 178, which is the script's own default; a change to that default must
    // be made here too.
    EXPECT_EQ(client->serverVersion(), 178);
    EXPECT_EQ(client->managedAccounts(), std::vector<std::string>{"DU1234567"});
    // A lower bound, so the client is free to start above the id the gateway gave.
    EXPECT_GE(client->next_order_id(), 100);

    // What went out: START_API with our id, then the four loads.
    auto starts = gateway.received_of<StartApi>();
    // ASSERT and not EXPECT, here and at the other sizes below: with an empty list, the indexing
    // that follows would read past its end.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].clientId, CLIENT_ID);
    EXPECT_EQ(gateway.count_of<ReqPositions>(), 1);
    EXPECT_EQ(gateway.count_of<ReqAllOpenOrders>(), 1);
    auto acct = gateway.received_of<ReqAccountData>();
    ASSERT_EQ(acct.size(), 1u);
    EXPECT_EQ(acct[0].acctCode, "DU1234567");
    EXPECT_EQ(gateway.count_of<ReqExecutions>(), 1);

    auto positions = client->positions("DU1234567");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].contract.localSymbol, "ESH4");
    EXPECT_DOUBLE_EQ(positions[0].position, 2);
    EXPECT_DOUBLE_EQ(positions[0].avgCost, 240050);

    auto open = client->openTrades();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->order.orderId, 90);
    EXPECT_EQ(open[0]->order.orderType, "STP");
    EXPECT_DOUBLE_EQ(open[0]->order.auxPrice, 4700);
    EXPECT_EQ(open[0]->orderStatus.status, "PreSubmitted");

    auto portfolio = client->portfolio("DU1234567");
    ASSERT_EQ(portfolio.size(), 1u);
    EXPECT_DOUBLE_EQ(portfolio[0].marketPrice, 4810.25);
    EXPECT_DOUBLE_EQ(portfolio[0].unrealizedPNL, 1000);
    EXPECT_DOUBLE_EQ(portfolio[0].averageCost, 240050);

    auto values = client->accountValues("DU1234567");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].tag, "NetLiquidation");
    EXPECT_EQ(values[0].value, "250000.5");

    auto fills = client->fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->execution.orderId, 89);
    EXPECT_EQ(fills[0]->execution.side, "BOT");
    // The commission comes as a report of its own, so a value here shows it was matched to the
    // fill.
    ASSERT_TRUE(fills[0]->commissionReport.has_value());
    EXPECT_DOUBLE_EQ(fills[0]->commissionReport->commission, 4.5);
    ASSERT_TRUE(fills[0]->time.has_value());

    // The day's executions are a listing, not news; their commissions are first reports.
    EXPECT_EQ(execEvents, 0);
    EXPECT_EQ(commissionEvents, 1);
    EXPECT_EQ(connectedEvents, 1);
}

// Bool() runs the test twice, with false as IdFirst and true as AccountsFirst.
INSTANTIATE_TEST_SUITE_P(SessionStart, ConnectOrderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AccountsFirst" : "IdFirst";
                         });

// Another thread polls isConnected() without pause while run() drives the connect and disconnect.
// TEST_F gives this fixture no parameter, so the body must not call GetParam().
TEST_F(ConnectOrderTest, ConnectedTestIsSafeFromAnotherThread) {
    std::atomic<bool> stop{false};
    std::atomic<int> seenUp{0};
    std::thread watcher([&] {
        while (!stop.load()) {
            if (client->isConnected()) seenUp.fetch_add(1);
        }
    });
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        // Holds the connection up until the watcher has seen it once; otherwise the disconnect
        // could come before the thread's first look, and nothing would have been tested.
        co_await until([&] { return seenUp.load() > 0; });
        client->disconnect();
    });
    // Must come before the join, as the watcher loops until it is set and the join would never
    // return.
    stop = true;
    watcher.join();
    EXPECT_FALSE(client->isConnected());
}

// --- failures ---------------------------------------------------------------------------

struct FailureCase {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char* name;
    // Changes the gateway's script before the client connects; whatever it leaves alone keeps the
    // fixture's defaults.
    std::function<void(Script&)> setup;
    const char* expectedText;  // a part of the error's text
    int expectedCode;
    // What the caller acts on: a silent gateway after the socket opened is one at its login
    // screen, never one that refused us.
    ConnectFailure expectedKind;
};

class ConnectFailureTest : public ClientTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case must fail with the right text, code and kind, and leave the client down. The three are
// checked separately because cases share codes and kinds: both stalls give CODE_CONNECT_FAIL but
// differ in kind.
TEST_P(ConnectFailureTest, FailsWithAText) {
    GetParam().setup(gateway.script);
    run([&]() -> asio::awaitable<void> {
        try {
            // Short, so the two stalling cases end quickly. The HandshakeStalls text quotes it as
            // 0.3 s, so the two must change together.
            co_await client->connect("127.0.0.1", gateway.port(), CLIENT_ID,
                                     std::chrono::milliseconds(300));
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(GetParam().expectedText), std::string::npos)
                << e.what();
            EXPECT_EQ(e.code(), GetParam().expectedCode) << e.what();
            EXPECT_EQ(e.connectFailure(), GetParam().expectedKind) << e.what();
        }
        EXPECT_FALSE(client->isConnected());
    });
}

// The stalls differ by how far the gateway got: silence before the greeting is no_greeting,
// silence after START_API is timed_out. Versions 163 and 187 are both refused with the same code,
// while the 178 of the account test is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailureTest,
    ::testing::Values(
        FailureCase{"HandshakeStalls", [](Script& s) { s.answerHandshake = false; },
                    "accepted the connection but sent no greeting within 0.3 s", CODE_CONNECT_FAIL,
                    ConnectFailure::no_greeting},
        FailureCase{"StartApiStalls", [](Script& s) { s.answerStartApi = false; },
                    "no answer from 127.0.0.1:", CODE_CONNECT_FAIL, ConnectFailure::timed_out},
        FailureCase{"OldServer", [](Script& s) { s.serverVersion = 163; },
                    "Unsupported version: the gateway speaks server version 163",
                    CODE_UNSUPPORTED_VERSION, ConnectFailure::refused},
        FailureCase{"ServerOutsideOffer", [](Script& s) { s.serverVersion = 187; },
                    "Unsupported version", CODE_UNSUPPORTED_VERSION, ConnectFailure::refused},
        FailureCase{"ClientIdInUse",
                    [](Script& s) {
                        // For a refusal sent by the gateway, the error carries the gateway's own
                        // code and text, here 326, rather than CODE_CONNECT_FAIL.
                        s.refuseWith = ErrMsg{-1, 326,
                                              "Unable to connect as the client id is already in "
                                              "use. Retry with a unique client id.",
                                              ""};
                    },
                    "Unable to connect as the client id is already in use", 326,
                    ConnectFailure::refused},
        FailureCase{"NotConnected",
                    [](Script& s) {
                        s.refuseWith = ErrMsg{-1, 504, "Not connected", ""};
                    },
                    "Not connected", 504, ConnectFailure::refused}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ClientTest, NothingListeningFailsWithTheSystemsText) {
    // A port that was just free: nothing listens there.
    asio::ip::tcp::acceptor probe(io,
                                  asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Port 0 had the system pick a free port. It has to be read before the close, after which the
    // acceptor has no endpoint to ask.
    const int port = probe.local_endpoint().port();
    probe.close();
    run([&]() -> asio::awaitable<void> {
        // Starts as none with an empty text, so a connect that unexpectedly succeeds fails the
        // checks below.
        ConnectFailure kind = ConnectFailure::none;
        std::string text;
        try {
            co_await client->connect("127.0.0.1", port, CLIENT_ID);
        } catch (const Error& e) {
            text = e.what();
            kind = e.connectFailure();
        }
        EXPECT_NE(text.find("Couldn't connect to 127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("refused"), std::string::npos) << text;
        // Although the system's text says "refused", the kind is no_listener;
        // ConnectFailure::refused is for a gateway that answered and turned the client away.
        EXPECT_EQ(kind, ConnectFailure::no_listener) << text;
    });
}

TEST_F(ClientTest, AGatewayThatClosesDuringTheHandshakeSaysSo) {
    gateway.on_request = [](FakeConnection&, const Request&) { return false; };
    // With no greeting sent, the closed connection is what ends this attempt.
    gateway.script.answerHandshake = false;
    run([&]() -> asio::awaitable<void> {
        // An awaitable does not start until it is awaited, so the coroutine that drops the
        // connection is spawned before the attempt begins.
        auto attempt = client->connect("127.0.0.1", gateway.port(), CLIENT_ID);
        // Close the gateway side as soon as it has the connection.
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                co_await until([&] { return gateway.current() != nullptr; });
                // Gives the client time to get from the open socket to waiting for the greeting,
                // so that the close falls within the handshake.
                co_await settle(std::chrono::milliseconds(20));
                gateway.drop_all();
            },
            asio::detached);
        auto text = co_await error_of(std::move(attempt));
        EXPECT_NE(text.find("closed the connection during the handshake"), std::string::npos)
            << text;
    });
}

TEST_F(ClientTest, RequestsWhileDownFailWithNotConnected) {
    run([&]() -> asio::awaitable<void> {
        const Contract none;  // named: see the note on temporaries in client.h
        // This failure arrives when the coroutine is awaited, while reqMktData and placeOrder
        // below throw from the call itself.
        auto text = co_await error_of(client->reqContractDetails(none));
        EXPECT_EQ(text, "Not connected");
        EXPECT_THROW(client->reqMktData(Contract{}), Error);
        EXPECT_THROW(client->placeOrder(Contract{}, Order{}), Error);
        co_return;
    });
}

TEST_F(ClientTest, ConnectingAgainAfterAFailureWorks) {
    gateway.script.answerStartApi = false;
    run([&]() -> asio::awaitable<void> {
        auto text = co_await error_of(client->connect("127.0.0.1", gateway.port(), CLIENT_ID,
                                                      std::chrono::milliseconds(200)));
        EXPECT_FALSE(text.empty());
        // The same client and gateway are used again with only this switch turned, so anything the
        // failed attempt left behind would show in the second.
        gateway.script.answerStartApi = true;
        co_await connect();
        EXPECT_TRUE(client->isConnected());
    });
    // The first attempt did open a connection and failed only at the session start, so both are
    // counted.
    EXPECT_EQ(gateway.connections(), 2);
}

}  // namespace
}  // namespace tws::testing
