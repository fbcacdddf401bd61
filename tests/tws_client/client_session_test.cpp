// Orders and their events, and the life of the connection: drops, reconnections, the
// gateway's link notices and bad input.

#include "client_fixture.h"
#include "tests/tws_client/test_contracts.h"
#include "tws/client/error_codes.h"
#include "tws/codec/frame.h"
#include "tws/codec/text_codec.h"

namespace tws::testing {
namespace {

// Each call builds a new contract from the same two arguments, so tests can ask for several lines
// or orders on equal contracts. The first order test expects the second argument back as
// localSymbol in what the gateway receives.
Contract es() {
    return es_future(11, "ESH4");
}

// Leaves orderId unset. The tests read the id from trade->order after placeOrder, and pass that
// order back in when they mean the same one.
Order market(const std::string& action, double qty) {
    Order o;
    o.action = action;
    o.totalQuantity = qty;
    o.orderType = "MKT";
    return o;
}

// The caller has to keep filled plus remaining equal to the order's quantity, as in 1 and 1, then
// 2 and 0, for an order of 2. The average price stays 0 unless given, which suits statuses sent
// before a fill.
OrderStatus status(int orderId, const std::string& text, double filled, double remaining,
                   double avg = 0.0) {
    OrderStatus s;
    s.orderId = orderId;
    s.status = text;
    s.filled = filled;
    s.remaining = remaining;
    s.avgFillPrice = avg;
    // Uses the same formula as exec(), so a status and an execution of one order agree on the
    // permanent id: order 5 gives 7005 in both.
    s.permId = 7000 + orderId;
    s.clientId = CLIENT_ID;
    return s;
}

// shares is the size of this execution alone and cumQty the order's running total, so two fills of
// one contract are passed as 1, 1 and then 1, 2.
ExecutionData exec(int orderId, const std::string& execId, double shares, double cumQty,
                   double price) {
    ExecutionData d;
    // An execution sent as it happens answers no request, hence -1. The reconnection test
    // overwrites this with the request's id when it replays executions as a list.
    d.reqId = -1;
    d.contract = es();
    d.execution.execId = execId;
    d.execution.orderId = orderId;
    d.execution.clientId = CLIENT_ID;
    d.execution.permId = 7000 + orderId;
    d.execution.side = "BOT";
    d.execution.shares = shares;
    d.execution.cumQty = cumQty;
    d.execution.price = price;
    d.execution.avgPrice = price;
    d.execution.time = "20240105-14:31:05";
    return d;
}

// The report carries no order id. The execution id is the one link back to the fill, so it must
// match what was given to exec().
CommissionReport commission(const std::string& execId, double amount) {
    CommissionReport r;
    r.execId = execId;
    r.commission = amount;
    r.currency = "USD";
    return r;
}

// A frame of these fields, each ended by its NUL.
std::string frame_of(std::initializer_list<std::string_view> fields) {
    std::string payload;
    for (auto f : fields) {
        payload += f;
        // The NUL is added by hand because a string_view made from a literal stops before the
        // terminator. The fields "9" and "1" become a payload of four bytes, 9 NUL 1 NUL, before
        // framing.
        payload += '\0';
    }
    return make_frame(payload);
}

// Records each event, keyed by execution id.
struct EventLog {
    std::vector<std::string> executions;
    std::vector<std::string> commissions;
    std::vector<double> commissionAmounts;
    std::vector<std::string> disconnects;
    int connects = 0;

    // Attach before connecting, since the expected connect counts include the first connection.
    // The handlers capture a pointer to this log, so it must stay at the same address while events
    // can arrive.
    void attach(Client& client) {
        client.execDetailsEvent.add(
            [this](std::shared_ptr<Trade> trade, std::shared_ptr<Fill> fill) {
                // The client must find the order's trade for every execution these tests send. The
                // trade is not dereferenced here, so a null one is reported as a failure without
                // crashing.
                EXPECT_NE(trade, nullptr);
                executions.push_back(fill->execution.execId);
            });
        client.commissionReportEvent.add(
            [this](std::shared_ptr<Trade>, std::shared_ptr<Fill> fill, CommissionReport r) {
                // The id is taken from the fill and not from the report, so the log shows which
                // fill the client paired the commission with.
                commissions.push_back(fill->execution.execId);
                commissionAmounts.push_back(r.commission);
            });
        client.disconnectedEvent.add([this](std::string why) { disconnects.push_back(why); });
        client.connectedEvent.add([this] { ++connects; });
    }
};

// Takes an order of 2 through two fills of 1. The statuses carry the average, (4800 + 4801) / 2 =
// 4800.5, and it is the last status, not the executions, that ends the trade.
TEST_F(ClientTest, AnOrderFollowsItsStatusesExecutionsAndCommissions) {
    EventLog events;
    events.attach(*client);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        // Taking an id here makes the group name unique and uses that id up, which is why the
        // order placed below must get a greater one.
        const int ocaId = client->next_order_id();
        Order parent = market("BUY", 2);
        parent.ocaGroup = "ov-" + std::to_string(ocaId);
        parent.ocaType = 1;
        parent.transmit = true;
        auto trade = client->placeOrder(es(), parent);
        const int id = trade->order.orderId;
        EXPECT_GT(id, ocaId);
        // There is no suspension between placing and this check, so the status comes from
        // placeOrder itself and not from an answer of the gateway.
        EXPECT_EQ(trade->orderStatus.status, "PendingSubmit");
        // The request has to reach the gateway before the list of received orders can be indexed.
        co_await until([&] { return gateway.count_of<PlaceOrder>() == 1; });
        const auto placed = gateway.received_of<PlaceOrder>()[0];
        EXPECT_EQ(placed.order.orderId, id);
        EXPECT_EQ(placed.order.ocaGroup, parent.ocaGroup);
        EXPECT_EQ(placed.contract.localSymbol, "ESH4");

        gateway.send(status(id, "Submitted", 0, 2));
        co_await until([&] { return trade->orderStatus.status == "Submitted"; });
        gateway.send(exec(id, "x1", 1, 1, 4800));
        gateway.send(status(id, "Submitted", 1, 1, 4800));
        gateway.send(exec(id, "x2", 1, 2, 4801));
        gateway.send(status(id, "Filled", 2, 0, 4800.5));
        gateway.send(commission("x1", 2.25));
        gateway.send(commission("x2", 2.25));
        gateway.send(commission("x2", 2.25));  // repeated: no second event
        co_await until([&] { return events.commissions.size() == 2; });
        // The wait above ends at the second commission event. This pause gives the repeated report
        // time to arrive, so that a wrong third event would show in the lists compared below.
        co_await settle();

        EXPECT_TRUE(trade->isDone());
        EXPECT_DOUBLE_EQ(trade->orderStatus.filled, 2);
        EXPECT_DOUBLE_EQ(trade->orderStatus.avgFillPrice, 4800.5);
        // Guards the fills[1] below. The usual ASSERT macros use a plain return, which a coroutine
        // does not allow, hence the CO_ variant.
        CO_ASSERT_EQ(trade->fills.size(), 2u);
        EXPECT_DOUBLE_EQ(trade->fills[1]->execution.cumQty, 2);
        EXPECT_EQ(events.executions, (std::vector<std::string>{"x1", "x2"}));
        EXPECT_EQ(events.commissions, (std::vector<std::string>{"x1", "x2"}));
        // A finished trade leaves the open ones but stays among all trades, so the two lists
        // differ by one here.
        EXPECT_TRUE(client->openTrades().empty());
        EXPECT_EQ(client->trades().size(), 1u);
    });
}

// An order's id decides between new and changed: placing an order whose id is already known sends
// a second request but adds no second trade.
TEST_F(ClientTest, PlacingTheSameIdAgainModifiesAndCancelMarksPendingCancel) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Order stop = market("SELL", 1);
        stop.orderType = "STP";
        stop.auxPrice = 4700;
        auto trade = client->placeOrder(es(), stop);
        // trade->order holds the id that placeOrder assigned. The local stop has none, so placing
        // that one again would not test a modification.
        trade->order.auxPrice = 4750;
        auto again = client->placeOrder(es(), trade->order);
        // Compares pointers: a modification must return the very object the caller already holds,
        // or its status would stop following the order.
        EXPECT_EQ(again, trade);
        co_await until([&] { return gateway.count_of<PlaceOrder>() == 2; });
        const auto placed = gateway.received_of<PlaceOrder>();
        EXPECT_EQ(placed[0].order.orderId, placed[1].order.orderId);
        EXPECT_DOUBLE_EQ(placed[1].order.auxPrice, 4750);

        client->cancelOrder(trade->order);
        // Checked before any suspension, so cancelOrder sets this itself. The final Cancelled has
        // to come from the gateway.
        EXPECT_EQ(trade->orderStatus.status, "PendingCancel");
        co_await until([&] { return gateway.count_of<CancelOrder>() == 1; });
        gateway.send(status(trade->order.orderId, "Cancelled", 0, 1));
        gateway.send(ErrMsg{trade->order.orderId, 202, "Order Canceled - reason:", ""});
        // The notice is sent after the Cancelled status, so waiting for the status alone could end
        // before 202 is logged. The empty check comes first because back() needs an entry.
        co_await until([&] { return !trade->log.empty() && trade->log.back().errorCode == 202; });
        EXPECT_EQ(trade->orderStatus.status, "Cancelled");
        CO_ASSERT_TRUE(!trade->log.empty());
        EXPECT_EQ(trade->log.back().errorCode, 202) << trade->log.back().message;
        EXPECT_EQ(client->trades().size(), 1u);
    });
}

TEST_F(ClientTest, GlobalCancelGoesOutAndTheGatewaysAnswersEndTheTrades) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto first = client->placeOrder(es(), market("BUY", 1));
        auto second = client->placeOrder(es(), market("SELL", 2));
        // Unlike cancelOrder, this names no order, so the client must not follow it with cancels
        // of its own.
        client->reqGlobalCancel();
        co_await until([&] { return gateway.count_of<ReqGlobalCancel>() == 1; });
        EXPECT_EQ(gateway.count_of<CancelOrder>(), 0) << "one request for the whole account";
        EXPECT_FALSE(first->isDone()) << "the gateway, not the request, ends the trades";
        // The notice comes before the status here, the reverse of the single cancel above, so both
        // orders of arrival are covered.
        for (const auto& trade : {first, second}) {
            const int id = trade->order.orderId;
            gateway.send(ErrMsg{id, 202, "Order Canceled - reason:", ""});
            gateway.send(status(id, "Cancelled", 0, trade->order.totalQuantity));
        }
        co_await until([&] { return first->isDone() && second->isDone(); });
        EXPECT_EQ(first->orderStatus.status, "Cancelled");
        EXPECT_EQ(second->orderStatus.status, "Cancelled");
        EXPECT_TRUE(client->openTrades().empty());
    });
}

// Nothing is connected and no coroutine runs, so the error has to be thrown straight from the call
// and not delivered through an awaited result.
TEST_F(ClientTest, GlobalCancelWhileDownFailsAtOnce) {
    try {
        client->reqGlobalCancel();
        ADD_FAILURE() << "no error thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), CODE_NOT_CONNECTED);
    }
}

TEST_F(ClientTest, ARejectedOrderEndsWithTheGatewaysReason) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto trade = client->placeOrder(es(), market("BUY", 1));
        const int id = trade->order.orderId;
        co_await until([&] { return gateway.count_of<PlaceOrder>() == 1; });
        gateway.send(ErrMsg{id, 201, "Order rejected - reason:YOUR ORDER IS NOT ACCEPTED", ""});
        // No status has been sent yet, so error 201 alone must end the trade, and the Cancelled
        // checked next is set by the client.
        co_await until([&] { return trade->isDone(); });
        EXPECT_EQ(trade->orderStatus.status, "Cancelled");
        // A status that comes after the client has ended the trade must still be applied: the
        // gateway's Inactive replaces the client's own Cancelled.
        gateway.send(status(id, "Inactive", 0, 1));
        co_await until([&] { return trade->orderStatus.status == "Inactive"; });
        bool found = false;
        // Searches the whole log, since the later status may have added entries after the
        // rejection.
        for (const auto& entry : trade->log) {
            if (entry.errorCode == 201) {
                found = true;
                EXPECT_EQ(entry.message, "Order rejected - reason:YOUR ORDER IS NOT ACCEPTED");
            }
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(client->isConnected());
    });
}

TEST_F(ClientTest, AWarningAboutAWorkingOrderDoesNotEndIt) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto trade = client->placeOrder(es(), market("BUY", 1));
        const int id = trade->order.orderId;
        co_await until([&] { return gateway.count_of<PlaceOrder>() == 1; });
        // Acknowledged first, so the notices meet a working order. The test after this one covers
        // orders that have had no status yet.
        gateway.send(status(id, "Submitted", 0, 1));
        gateway.send(ErrMsg{
            id, 2109, "Order Event Warning: Attribute 'Outside Regular Trading Hours' is ignored",
            ""});
        gateway.send(
            ErrMsg{id, 161, "Cancel attempted when order is not in a cancellable state", ""});
        // The expected status already holds before the notices are handled, so waiting on it would
        // prove nothing. The growth of the trade's log shows that they have been taken in.
        co_await until([&] { return trade->log.size() >= 4; });
        EXPECT_EQ(trade->orderStatus.status, "Submitted");
        EXPECT_FALSE(trade->isDone());
    });
}

// An order the gateway has not acknowledged yet dies only of a refusal; notices about it (an
// order message, a preset changing its time in force, a code nobody listed) leave it alive.
TEST_F(ClientTest, AnUnacknowledgedOrderDiesOnlyOfARefusal) {
    struct Case {
        int code;
        const char* text;
        // When true, the notice alone must finish the trade as Cancelled. When false, the trade
        // must stay open in PendingSubmit.
        bool dies;
    };
    const Case cases[] = {
        {399, "Order Message: Warning: your order will not be placed at the exchange until 09:30",
         false},
        {10349, "Order TIF was set to DAY based on order preset.", false},
        {2109, "Order Event Warning: Attribute 'Outside Regular Trading Hours' is ignored", false},
        {9999, "A notice of a kind not listed anywhere", false},
        {201, "Order rejected - reason:Available Funds are insufficient", true},
        {110, "The price does not conform to the minimum price variation for this contract.", true},
        {203, "The security is not available or allowed for this account.", true},
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            // Orders pile up on one connection across the cases, so each round waits for one more
            // than it found: the third starts from 2 and waits for 3.
            const auto before = gateway.count_of<PlaceOrder>();
            auto trade = client->placeOrder(es(), market("BUY", 1));
            const int id = trade->order.orderId;
            co_await until([&] { return gateway.count_of<PlaceOrder>() == before + 1; });
            gateway.send(ErrMsg{id, c.code, c.text, ""});
            // A surviving order shows no change of state to wait for, so the logged code is the
            // sign that the notice was handled in both kinds of case.
            co_await until(
                [&] { return !trade->log.empty() && trade->log.back().errorCode == c.code; });
            EXPECT_EQ(trade->isDone(), c.dies);
            EXPECT_EQ(trade->orderStatus.status, c.dies ? "Cancelled" : "PendingSubmit");
        }
    });
}

// --- the connection's life ---------------------------------------------------------------

TEST_F(ClientTest, ADroppedSocketFailsWaitingRequestsAndMarksTheLayerDown) {
    EventLog events;
    events.attach(*client);
    // Returning true tells the fake gateway that the request has been dealt with. Nothing is sent,
    // so the contract details request stays waiting until the socket drops.
    gateway.on_request = [](FakeConnection&, const Request& r) {
        return std::holds_alternative<ReqContractData>(r);
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        // The detached coroutine below writes here and reads the contract by reference. Both live
        // in this coroutine, which therefore waits for the failure text before it goes on to
        // finish.
        std::string failure;
        const Contract c = es();
        // Run on the side because awaiting the request here would block the test before it could
        // drop the socket.
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                failure = co_await error_of(client->reqContractDetails(c));
            },
            asio::detached);
        // Dropping earlier could catch the request before it was sent, and it would then not be
        // one that waits for an answer.
        co_await until([&] { return gateway.count_of<ReqContractData>() == 1; });
        gateway.drop_all();
        co_await until([&] { return !failure.empty(); });
        EXPECT_EQ(failure, "the gateway closed the connection");
        EXPECT_FALSE(client->isConnected());
        // One drop must give exactly one event, with the same reason the waiting request failed
        // with.
        EXPECT_EQ(events.disconnects,
                  std::vector<std::string>{"the gateway closed the connection"});
        // placeOrder is no coroutine, so with the connection down it must throw at the call.
        EXPECT_THROW(client->placeOrder(es(), market("BUY", 1)), Error);
    });
}

TEST_F(ClientTest, DisconnectFailsWaitingRequestsAndConnectingAgainWorks) {
    EventLog events;
    events.attach(*client);
    // Swallows the option parameters request, so that it is still waiting when disconnect() is
    // called.
    gateway.on_request = [](FakeConnection&, const Request& r) {
        return std::holds_alternative<ReqSecDefOptParams>(r);
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        std::string failure;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                failure = co_await error_of(client->reqSecDefOptParams("AAPL", "", "STK", 1));
            },
            asio::detached);
        co_await until([&] { return gateway.count_of<ReqSecDefOptParams>() == 1; });
        client->disconnect();
        // Checked without a suspension: the client counts as down as soon as disconnect() returns,
        // while the waiting request gets its error a little later.
        EXPECT_FALSE(client->isConnected());
        co_await until([&] { return !failure.empty(); });
        EXPECT_EQ(failure, "disconnected");
        client->disconnect();  // already down: nothing happens
        co_await connect();
        EXPECT_TRUE(client->isConnected());
    });
    // Two calls of disconnect() but one event, as the second found the connection already down.
    // The reason differs from the one given for a dropped socket.
    EXPECT_EQ(events.disconnects, std::vector<std::string>{"disconnected"});
    EXPECT_EQ(events.connects, 2);
}

// A line or bar stream cancelled while the connection is down has no id to cancel; the layer
// must still let go of it, or a bridge that runs for weeks keeps every one it ever had.
TEST_F(ClientTest, LinesCancelledWhileDownAreLetGoOnReconnecting) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        // Two lines on equal contracts must stay separate objects with a request each, or
        // cancelling one would end the other.
        auto kept = client->reqMktData(es());
        auto dropped = client->reqMktData(es());
        co_await until([&] { return gateway.count_of<ReqMktData>() == 2; });
        client->disconnect();
        // A reconnection that fails leaves the lines without ids; one is cancelled then.
        gateway.script.refuseWith = ErrMsg{-1, 504, "Not connected", ""};
        const std::string refused =
            co_await error_of(client->connect("127.0.0.1", gateway.port(), CLIENT_ID));
        EXPECT_EQ(refused, "Not connected");
        // Zero means the line has no id at the moment, so the cancel below has nothing to send and
        // must work on the client's own records.
        EXPECT_EQ(dropped->tickerId, 0);
        client->cancelMktData(dropped);
        gateway.script.refuseWith.reset();
        co_await connect();
        // Two requests from the first connection plus one for the kept line make three. Had the
        // cancelled line been kept too, the count would reach four.
        co_await until([&] { return gateway.count_of<ReqMktData>() == 3; });
        co_await settle();
        EXPECT_EQ(gateway.count_of<ReqMktData>(), 3);  // only the kept line asked again
        EXPECT_TRUE(kept->active);
        EXPECT_NE(kept->tickerId, 0);
        // Nothing but this test holds the cancelled line any more; the kept one the layer holds.
        EXPECT_EQ(dropped.use_count(), 1);
        // One reference is this test's own. A second shows that the layer still holds the line and
        // can ask for it again after the next drop.
        EXPECT_GT(kept.use_count(), 1);
    });
}

// One connection and three reconnections, with an execution before each drop. Execution r1 thus
// reaches the client four times, once live and once in the list after each reconnection, and must
// raise a single event.
TEST_F(ClientTest, ReconnectingKeepsHandlersStreamsAndDeliversEachExecutionOnce) {
    EventLog events;
    events.attach(*client);
    // The gateway lists every execution it has seen today, as a real one does.
    std::vector<ExecutionEntry> today;
    // Captures the list by reference, so executions added during the rounds appear in the answers
    // to later requests.
    gateway.on_request = [&](FakeConnection& c, const Request& r) {
        if (const auto* q = std::get_if<ReqExecutions>(&r)) {
            // Copies the entry because the request id is written into it. The stored one keeps the
            // -1 it had as a live execution.
            for (auto e : today) {
                e.execution.reqId = q->reqId;
                c.send(e.execution);
                if (e.commission) c.send(*e.commission);
            }
            c.send(ExecutionDataEnd{q->reqId});
            return true;
        }
        if (const auto* q = std::get_if<ReqHistoricalData>(&r)) {
            HistoricalData h;
            h.reqId = q->reqId;
            Bar b;
            // The bar depends on the connection number: the first gives 1704465060 with close 1,
            // the fourth 1704465240 with close 4. The bars therefore tell which connection they
            // came from.
            b.date = std::to_string(1704465000 + 60 * gateway.connections());
            b.close = gateway.connections();
            h.bars = {b};
            c.send(h);
            return true;
        }
        // Leaves all other requests, such as orders and market data, to the gateway's own
        // handling.
        return false;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        client->reqMarketDataType(3);
        auto ticker = client->reqMktData(es());
        const Contract esh = es();
        auto bars =
            co_await client->reqHistoricalData(esh, "", "2 D", "1 min", "TRADES", false, 2, true);
        auto trade = client->placeOrder(es(), market("BUY", 3));
        const int id = trade->order.orderId;

        // In round n the client drops and comes back as connection n + 1, so the requests repeated
        // on reconnecting number n + 1 by the end of it.
        for (int round = 1; round <= 3; ++round) {
            // One execution per round, its commission arriving only after the reconnection.
            const std::string execId = "r" + std::to_string(round);
            ExecutionEntry e{exec(id, execId, 1, round, 4800 + round), commission(execId, 1.5)};
            today.push_back(e);
            // Only the execution goes out live. Its commission is kept in the list, so the
            // commission event can come from nothing but the replay after reconnecting, even
            // though the execution in that replay is a duplicate.
            gateway.send(e.execution);
            // The live execution must have raised its event before the drop, or the replay would
            // deliver it first and the duplicate would not be tested.
            co_await until(
                [&] { return events.executions.size() == static_cast<std::size_t>(round); });

            gateway.drop_all();
            // Connecting again must wait until the client has noticed the drop, as it still
            // believes it is connected until then.
            co_await until([&] { return !client->isConnected(); });
            co_await connect();
            EXPECT_TRUE(client->isConnected());
            // The line and the stream are asked for again, into the same objects.
            co_await until([&] { return gateway.count_of<ReqMktData>() == round + 1; });
            co_await until([&] { return bars->answers == round + 1; });
            const auto lines = gateway.received_of<ReqMktData>();
            // The ticker the caller holds must carry the id of the newest request, since the price
            // sent next is addressed by that id.
            EXPECT_EQ(lines.back().tickerId, ticker->tickerId);
            // Tick type 66 must land in bid, just as type 1 does in the other tests. The price
            // changes with the round, so an old value cannot satisfy the wait.
            gateway.send(TickPrice{ticker->tickerId, 66, 4800.0 + round, 1, {}});
            co_await until([&] { return ticker->bid == 4800.0 + round; });
        }
        // The counts below must not grow any more, so late duplicates from the last replay get
        // time to show themselves.
        co_await settle();
        EXPECT_EQ(events.executions, (std::vector<std::string>{"r1", "r2", "r3"}));
        EXPECT_EQ(events.commissions, (std::vector<std::string>{"r1", "r2", "r3"}));
        EXPECT_EQ(events.connects, 4);
        EXPECT_EQ(events.disconnects.size(), 3u);
        EXPECT_EQ(client->fills().size(), 3u);
        EXPECT_EQ(trade->fills.size(), 3u);
        // Market data type asked again on each new connection, before the lines.
        EXPECT_EQ(gateway.count_of<ReqMarketDataType>(), 4);
        // Each answer holds one bar with a new date, so a size of 1 after four answers shows that
        // the bars are replaced and not appended. The close of 4 is the fourth connection's.
        EXPECT_EQ(bars->bars.size(), 1u);
        EXPECT_DOUBLE_EQ(bars->bars.back().close, 4);
    });
    // Reconnecting must neither drop the handler nor add it a second time.
    EXPECT_EQ(client->execDetailsEvent.size(), 1u);
    EXPECT_EQ(gateway.connections(), 4);
}

// Sets up one subscription of each kind: a streaming line, a snapshot, a cancelled line, a history
// kept up to date and a plain one. After 1102 nothing may be asked again; after 1101 only the
// first and fourth may.
TEST_F(ClientTest, LinkNoticesKeepTheSocketAnd1101AsksForStreamsAgain) {
    answer_history_counting(gateway);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto line = client->reqMktData(es());
        auto snapshot = client->reqMktData(es(), "", true);
        const Contract esh = es();
        auto stream =
            co_await client->reqHistoricalData(esh, "", "2 D", "1 min", "TRADES", false, 2, true);
        auto plain =
            co_await client->reqHistoricalData(esh, "", "1 D", "1 day", "TRADES", true, 1, false);
        auto cancelled = client->reqMktData(es());
        client->cancelMktData(cancelled);
        const int oldId = line->tickerId;

        gateway.send(
            ErrMsg{-1, 1100, "Connectivity between IB and Trader Workstation has been lost.", ""});
        gateway.send(ErrMsg{
            -1, 1102,
            "Connectivity between IB and Trader Workstation has been restored - data maintained.",
            ""});
        // That nothing is sent cannot be waited for, so the test pauses and then checks that the
        // counts are unchanged: three lines and two histories.
        co_await settle();
        EXPECT_TRUE(client->isConnected());
        EXPECT_EQ(gateway.count_of<ReqMktData>(), 3);
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 2);
        // Connecting and the cancelled line have already caused some of these requests, so the
        // checks after 1101 measure the increase and not the total.
        const int cancelsBefore = gateway.count_of<CancelMktData>();
        const int positionsBefore = gateway.count_of<ReqPositions>();
        const int accountBefore = gateway.count_of<ReqAccountData>();
        const int oldBarsId = stream->reqId;

        gateway.send(ErrMsg{
            -1, 1101,
            "Connectivity between IB and Trader Workstation has been restored - data lost.", ""});
        co_await until([&] { return gateway.count_of<ReqMktData>() == 4; });
        co_await until([&] { return stream->answers == 2; });
        co_await settle();
        EXPECT_TRUE(client->isConnected());
        // Only the streaming line and the kept-up-to-date stream, each once.
        EXPECT_EQ(gateway.count_of<ReqMktData>(), 4);
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 3);
        EXPECT_NE(line->tickerId, oldId);
        // The old ids are cancelled (what the gateway kept must not feed a dead id), and the
        // account's values and positions are asked for again: 1101 loses them too.
        EXPECT_EQ(gateway.count_of<CancelMktData>(), cancelsBefore + 1);
        EXPECT_EQ(gateway.count_of<CancelHistoricalData>(), 1);
        EXPECT_EQ(gateway.count_of<ReqPositions>(), positionsBefore + 1);
        EXPECT_EQ(gateway.count_of<ReqAccountData>(), accountBefore + 1);
        EXPECT_NE(stream->reqId, oldBarsId);
        gateway.send(TickPrice{line->tickerId, 1, 4810, 2, {}});
        co_await until([&] { return line->bid == 4810; });
        // Three history requests have gone out by now: the stream, the plain one and the stream
        // again. A close of 3 therefore shows the new answer in the object the caller already had.
        EXPECT_DOUBLE_EQ(stream->bars.back().close, 3);
        EXPECT_EQ(plain->answers, 1);
        EXPECT_EQ(snapshot->snapshot, true);
    });
}

// One case for both suites below. The name ends up in the test's name, so it must be unique within
// its suite and made of letters, digits or underscores. The bytes go to the socket as they are,
// length prefix included.
struct BadInput {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by the type's namespace and prints the name, which keeps raw bytes out of
// the test output.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

// A whole frame that cannot be read is skipped, however often it comes: the stream is still in
// step, and ending the session would only bring the same message back after the reconnect.
class UndecodableMessageTest : public ClientTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(UndecodableMessageTest, IsSkippedAndTheSessionReadsOn) {
    EventLog events;
    events.attach(*client);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto ticker = client->reqMktData(es());
        co_await until([&] { return gateway.count_of<ReqMktData>() == 1; });
        // Three in a row, so that a limit on repeated bad messages would be noticed.
        for (int i = 0; i < 3; ++i) gateway.current()->send_raw(GetParam().bytes);
        gateway.send(TickPrice{ticker->tickerId, 1, 4805, 1, {}});
        // The good tick follows the bad frames on the same socket. It can be read only if each of
        // them was consumed to its exact end.
        co_await until([&] { return ticker->bid == 4805; });
        EXPECT_TRUE(client->isConnected());
        // A quiet drop and reconnect would also leave the client connected, so the number of
        // connections is checked as well.
        EXPECT_EQ(gateway.connections(), 1);
    });
    EXPECT_TRUE(events.disconnects.empty());
}

// The unterminated frame has a prefix of 3 and the payload 9 NUL 1, seven bytes in all; the
// explicit length keeps its NULs. The literal is split because \x03 would otherwise take in the 9
// that follows, and \0 followed by 1 would read as one octal escape.
INSTANTIATE_TEST_SUITE_P(Frames, UndecodableMessageTest,
                         ::testing::Values(
                             // An id this client does not know.
                             BadInput{"UnknownId", frame_of({"999", "1", "x"})},
                             // TICK_PRICE whose price is not a number.
                             BadInput{"BadField", frame_of({"1", "6", "5", "1", "abc", "1", "0"})},
                             // A message id that is no number.
                             BadInput{"BadId", frame_of({"x1"})},
                             // A known message cut short.
                             BadInput{"MissingFields", frame_of({"9", "1"})},
                             // A frame whose last field has no terminator.
                             BadInput{"UnterminatedField", std::string("\0\0\0\x03"
                                                                       "9\0"
                                                                       "1",
                                                                       7)}),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             // Without this the cases would be named by their index.
                             return std::string(info.param.name);
                         });

// Only a broken length prefix ends the connection: after it nothing can be found again.
class MalformedInputTest : public ClientTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(MalformedInputTest, EndsOnlyThatConnection) {
    EventLog events;
    events.attach(*client);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        gateway.current()->send_raw(GetParam().bytes);
        // The gateway drops nothing here, so the client itself must end the connection because of
        // the bytes it read.
        co_await until([&] { return !client->isConnected(); });
        CO_ASSERT_EQ(events.disconnects.size(), 1u);
        EXPECT_NE(events.disconnects[0].find("bad "), std::string::npos) << events.disconnects[0];
        // The next connection is fine.
        co_await connect();
        EXPECT_TRUE(client->isConnected());
    });
}

// Both strings give their length explicitly, as the zero prefix would otherwise come out empty.
// The huge one is 2147483647, positive even as a signed 32-bit number, so it is its size that must
// be refused.
INSTANTIATE_TEST_SUITE_P(Frames, MalformedInputTest,
                         ::testing::Values(
                             // A length prefix beyond the limit.
                             BadInput{"HugeLength", std::string("\x7f\xff\xff\xff", 4)},
                             // A frame of no bytes at all.
                             BadInput{"ZeroLength", std::string("\0\0\0\0", 4)}),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             return std::string(info.param.name);
                         });

// Prices with fractions of .25 and .5 are exact in binary, so plain equality works after the trip
// through text.
TEST_F(ClientTest, FramesSplitAtAnyByteAreReadTheSame) {
    gateway.script.answerHandshake = true;
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto ticker = client->reqMktData(es());
        co_await until([&] { return gateway.count_of<ReqMktData>() == 1; });
        Encoded a = encode(Message{TickPrice{ticker->tickerId, 1, 4801.25, 3, {}}}, 178);
        Encoded b = encode(Message{TickPrice{ticker->tickerId, 2, 4801.5, 4, {}}}, 178);
        // The frames are joined so that the end of one and the length prefix of the next pass
        // through the same byte by byte reading.
        const std::string bytes = a.frame + b.frame;
        for (char ch : bytes) {
            gateway.current()->send_raw(std::string(1, ch));
            // The short pause lets the client read what has arrived, so that the bytes are not
            // simply gathered into one large read.
            co_await settle(std::chrono::milliseconds(1));
        }
        // The ask comes from the second frame, so the bid of the first must already be in place
        // when this wait ends.
        co_await until([&] { return ticker->ask == 4801.5; });
        EXPECT_DOUBLE_EQ(ticker->bid, 4801.25);
        EXPECT_DOUBLE_EQ(ticker->askSize, 4);
    });
}

}  // namespace
}  // namespace tws::testing
