// The client against the paper gateway: the whole path a bridge takes (connect, account,
// qualification, market data, bars, orders, reconnection) over a real socket, with a real
// matching engine behind it. The gateway runs in-process, pinned to Monday 2026-12-14 so the
// ES front month is ESZ6; one test runs the paper-gateway program itself.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "client_fixture.h"
#include "paper/clock.h"
#include "paper/gateway.h"

namespace tws::testing {
namespace {

using namespace std::chrono_literals;

// 2026-12-14 15:00:00 UTC (10:00 New York).
inline const paper::SysTime kPinnedStart{std::chrono::seconds{1797260400}};
// The orders these tests place are recorded under this id. It must not be 0, the id that the
// global cancel test expects on an order the client did not place.
constexpr int kClientId = 11;

// Short intervals let fills, commissions and updates arrive well within the 5 s that the tests
// wait for each. The commission still has a delay of its own, so a test must wait for it
// separately after the fill.
paper::Timing fast_paper_timing() {
    paper::Timing t;
    t.tick = 20ms;
    t.commissionDelay = 80ms;
    t.partialFillInterval = 150ms;
    t.barUpdateInterval = 100ms;
    t.accountUpdateInterval = 300ms;
    return t;
}

// Names the contract by its local symbol alone. The conId stays unset, and qualifyContract fills
// in the rest.
Contract future(const std::string& localSymbol) {
    Contract c;
    c.secType = "FUT";
    c.localSymbol = localSymbol;
    c.exchange = "CME";
    c.currency = "USD";
    return c;
}

// Names a stock by symbol, again without a conId, for the gateway to resolve.
Contract stock(const std::string& symbol) {
    Contract c;
    c.secType = "STK";
    c.symbol = symbol;
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

// One contract or share per order. A price left at UNSET_DOUBLE counts as not given; for a stop
// order the trigger goes in aux and lmt stays unset.
Order order(const std::string& action, const std::string& type, double lmt = UNSET_DOUBLE,
            double aux = UNSET_DOUBLE) {
    Order o;
    o.action = action;
    o.totalQuantity = 1;
    o.orderType = type;
    o.lmtPrice = lmt;
    o.auxPrice = aux;
    return o;
}

// The text of the Error an awaitable throws; fails the test when it does not throw.
template <class Awaitable>
asio::awaitable<std::string> error_of(Awaitable a) {
    // Only the client's own Error is turned into text. Any other exception passes through to
    // run(), which fails the test with its message.
    try {
        co_await std::move(a);
    } catch (const Error& e) {
        co_return std::string(e.what());
    }
    // Reached only when the awaitable finished normally. A non-fatal failure is used, as the
    // coroutine still has to return a string.
    ADD_FAILURE() << "no error thrown";
    co_return std::string();
}

// Gives each test a fresh gateway and a client that talk over a loopback socket. The client runs
// on io, which moves only while run() turns it, so what a test expects from the gateway has to be
// awaited inside the body.
class PaperClientTest : public ::testing::Test {
  protected:
    PaperClientTest() {
        spdlog::set_level(spdlog::level::warn);
        paper::GatewayOptions o;
        // The clock is shifted to start at the pinned moment, so which contracts are listed or
        // expired does not depend on the day the tests run.
        o.clock = std::make_shared<paper::ShiftedClock>(kPinnedStart);
        gateway = std::make_unique<paper::Gateway>(std::move(o), fast_paper_timing());
        gateway->start();
    }

    ~PaperClientTest() override {
        // The client goes first, while the gateway is still there to disconnect from. The
        // disconnect is posted so that it runs on io like the client's other work, and poll runs
        // what is ready without blocking.
        if (client) {
            asio::post(io, [this] { client->disconnect(); });
            io.poll();
            client.reset();
        }
        gateway->stop();
    }

    asio::awaitable<void> connect() {
        co_await client->connect("127.0.0.1", gateway->port(), kClientId);
    }

    // Runs the body to its end (or 30 s); an exception fails the test.
    template <class Body>
    void run(Body body) {
        // The completion handler sets these two when the body ends, with a null pointer for a
        // normal end.
        bool done = false;
        std::exception_ptr error;
        asio::co_spawn(io, std::move(body), [&](std::exception_ptr e) {
            done = true;
            error = e;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Turns the loop for at most 50 ms at a time, so the deadline is looked at even when
        // nothing happens on the socket.
        while (!done && std::chrono::steady_clock::now() < deadline) {
            io.run_one_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(done) << "test body did not finish";
        if (error) {
            try {
                // An exception_ptr can be read only by throwing it again, which brings back the
                // message for the failure text.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                FAIL() << "test body threw: " << e.what();
            }
        }
    }

    // Members are destroyed in reverse order, so io, declared first, outlives the client that
    // holds its executor.
    asio::io_context io;
    std::unique_ptr<paper::Gateway> gateway;
    // What event handlers record: members, since the handlers stay attached until the client
    // goes (its teardown disconnect emits too).
    std::vector<std::pair<std::shared_ptr<Trade>, std::shared_ptr<Fill>>> executions;
    std::vector<std::pair<std::shared_ptr<Trade>, CommissionReport>> commissions;
    std::vector<std::string> reasons;
    // Declared last and so destroyed first, before the vectors that its event handlers write to.
    std::unique_ptr<Client> client = std::make_unique<Client>(io.get_executor(), fast_timing());
};

TEST_F(PaperClientTest, ConnectLoadsManagedPaperAccountAndItsValues) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        // A plain ASSERT leaves by return, which a coroutine may not contain, so the bodies use
        // the CO_ASSERT forms for checks that must stop the test.
        CO_ASSERT_TRUE(client->isConnected());
        EXPECT_GE(client->serverVersion(), MIN_SERVER_VERSION);
        EXPECT_LE(client->serverVersion(), MAX_SERVER_VERSION);
        EXPECT_FALSE(client->connectionTime().empty());
        CO_ASSERT_EQ(client->managedAccounts().size(), 1u);
        // A search backwards from position 0 can match only at the start, so this tests for the
        // prefix "DU" without scanning the rest.
        EXPECT_EQ(client->managedAccounts()[0].rfind("DU", 0), 0u) << client->managedAccounts()[0];
        // The account load brings account values (NetLiquidation among them); nothing is held.
        const auto values = client->accountValues();
        EXPECT_TRUE(std::any_of(values.begin(), values.end(),
                                [](const AccountValue& v) { return v.tag == "NetLiquidation"; }));
        EXPECT_TRUE(client->positions().empty());
        EXPECT_TRUE(client->portfolio().empty());
        // The summary has a request of its own, and it is read from the client once that request
        // has finished.
        co_await client->reqAccountSummary();
        EXPECT_FALSE(client->accountSummary().empty());
    });
}

// Resolves contracts in three ways: by local symbol, by stock symbol, and an option through the
// chain of its underlying. The option is then looked up a second time by its local symbol, and
// both ways must end at the same conId.
TEST_F(PaperClientTest, QualifiesFutureStockAndOptionFoundThroughItsChain) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();

        Contract es = future("ESZ6");
        const Contract esq = co_await client->qualifyContract(es);
        EXPECT_NE(esq.conId, 0);
        EXPECT_EQ(esq.symbol, "ES");
        // Only the first eight characters are compared, since the field may hold more than the
        // date.
        EXPECT_EQ(esq.lastTradeDateOrContractMonth.substr(0, 8), "20261218");
        EXPECT_EQ(esq.multiplier, "50");

        Contract spy = stock("SPY");
        const Contract spyq = co_await client->qualifyContract(spy);
        EXPECT_NE(spyq.conId, 0);
        EXPECT_EQ(spyq.secType, "STK");

        // The front month has rolled on the 19th: ESZ6 is still listed today, an expired month
        // is not.
        Contract gone = future("ESU6");
        // The September contract has expired by the pinned December date, so qualification has to
        // throw, and error_of turns that into text.
        const std::string text = co_await error_of(client->qualifyContract(gone));
        EXPECT_NE(text.find("No security definition"), std::string::npos) << text;

        const std::string empty;
        const std::string stk = "STK";
        const std::string symbol = "SPY";
        // The chain is asked for by the conId of the underlying, so the stock has to be qualified
        // first.
        const auto chains = co_await client->reqSecDefOptParams(symbol, empty, stk, spyq.conId);
        auto smart = std::find_if(chains.begin(), chains.end(),
                                  [](const OptionChain& c) { return c.exchange == "SMART"; });
        // These three checks stop the body, because the lines after them dereference the iterator
        // and take the first expiration.
        CO_ASSERT_TRUE(smart != chains.end());
        CO_ASSERT_TRUE(!smart->expirations.empty());
        CO_ASSERT_TRUE(!smart->strikes.empty());
        EXPECT_EQ(smart->underlyingConId, spyq.conId);

        Contract calls;
        calls.secType = "OPT";
        calls.symbol = "SPY";
        // Expiration and right are given but no strike, so the answer can list many calls, one of
        // which is picked below.
        calls.lastTradeDateOrContractMonth = smart->expirations.front();
        calls.right = "C";
        calls.exchange = "SMART";
        calls.currency = "USD";
        const auto details = co_await client->reqContractDetails(calls);
        CO_ASSERT_TRUE(!details.empty());
        // Takes an entry from the middle of the list. Nothing depends on which strike it is, since
        // the second lookup is compared with this same contract.
        const Contract picked = details[details.size() / 2].contract;
        EXPECT_EQ(picked.right, "C");
        EXPECT_EQ(picked.multiplier, "100");

        // The OCC symbol alone names the option again.
        Contract byLocal;
        byLocal.secType = "OPT";
        byLocal.localSymbol = picked.localSymbol;
        byLocal.exchange = "SMART";
        byLocal.currency = "USD";
        const Contract optq = co_await client->qualifyContract(byLocal);
        EXPECT_EQ(optq.conId, picked.conId);
        EXPECT_EQ(optq.strike, picked.strike);
        EXPECT_EQ(optq.lastTradeDateOrContractMonth.substr(0, 8),
                  smart->expirations.front().substr(0, 8));
        EXPECT_EQ(optq.localSymbol.rfind("SPY", 0), 0u) << optq.localSymbol;
        // The standard option symbol has a fixed width: root padded to 6, date 6, right 1, strike
        // 8, which makes 21. A call at 600 would read "SPY", three blanks, "261218C00600000".
        EXPECT_EQ(optq.localSymbol.size(), 21u) << optq.localSymbol;
    });
}

TEST_F(PaperClientTest, StreamsTicksAndKeptUpToDateBars) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Contract es = future("ESZ6");
        const Contract esq = co_await client->qualifyContract(es);

        auto ticker = client->reqMktData(esq);
        // Prices are NaN until the first quote, so waiting for both sides to be numbers means
        // waiting for a full quote.
        co_await until([&] { return !std::isnan(ticker->bid) && !std::isnan(ticker->ask); },
                       5000ms);
        EXPECT_LT(ticker->bid, ticker->ask);
        // Type 1 stands for live data, as opposed to frozen or delayed.
        EXPECT_EQ(ticker->marketDataType, 1);
        EXPECT_TRUE(ticker->time.has_value());
        // Changes keep coming: the quote follows a moved price.
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6100.0));
        // The bid is one side of a spread, so it need only come within 5 points of the new price.
        co_await until([&] { return std::abs(ticker->bid - 6100.0) < 5.0; }, 5000ms);

        const std::string end;
        const std::string duration = "1 D";
        const std::string size = "1 min";
        const std::string what = "TRADES";
        auto bars =
            co_await client->reqHistoricalData(esq, end, duration, size, what, false, 2, true);
        CO_ASSERT_TRUE(bars != nullptr);
        // A day of one-minute bars has to bring well over a hundred.
        EXPECT_GT(bars->bars.size(), 100u);
        EXPECT_TRUE(bars->active);
        // Stays at 1 for the single full answer; later changes are counted in updates instead.
        EXPECT_EQ(bars->answers, 1);
        // Taken before waiting, to compare the length after the updates with the length of the
        // first answer.
        const std::size_t count = bars->bars.size();
        co_await until([&] { return bars->updates >= 3; }, 5000ms);
        // Updates change the open bar or add the next minute's; never a new list.
        EXPECT_GE(bars->bars.size(), count);
        // The wait lasts at most 5 s, so it can cross one minute boundary at most and add one bar.
        EXPECT_LE(bars->bars.size(), count + 1);
        // The price was moved before the bars were asked for, so the newest close has to be near
        // 6100 as well.
        EXPECT_LT(std::abs(bars->bars.back().close - 6100.0), 10.0);
        client->cancelHistoricalData(bars);
        client->cancelMktData(ticker);
        // Nothing is awaited since the cancels, so both have to be marked inactive at once,
        // without an answer from the gateway.
        EXPECT_FALSE(bars->active);
        EXPECT_FALSE(ticker->active);
    });
}

// Follows one bracket from entry to exit: the parent buys at market, both exits start to work, and
// the take-profit fills and cancels the stop. The executions, commissions, positions and realised
// result are checked along the way.
TEST_F(PaperClientTest, BracketParentFillsThenOcaLeavesOneChildFilled) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Contract es = future("ESZ6");
        const Contract esq = co_await client->qualifyContract(es);
        // Sets a known level first. The market order fills near 6000, with one exit 30 points
        // above it and the other 30 points below.
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6000.0));

        client->execDetailsEvent.add([&](std::shared_ptr<Trade> t, std::shared_ptr<Fill> f) {
            executions.emplace_back(t, f);
        });
        client->commissionReportEvent.add(
            [&](std::shared_ptr<Trade> t, std::shared_ptr<Fill>, CommissionReport r) {
                commissions.emplace_back(t, r);
            });

        Order parent = order("BUY", "MKT");
        // The id is reserved before anything is placed, because both children need it as their
        // parentId and it goes into the group name.
        parent.orderId = client->next_order_id();
        // Holds the order at the gateway. Sent on at once, a market parent could fill before its
        // exits exist. The profit order is held as well, and the stop, placed last with transmit
        // true, releases all three.
        parent.transmit = false;
        const std::string oca = "bracket-" + std::to_string(parent.orderId);
        Order profit = order("SELL", "LMT", 6030.0);
        profit.parentId = parent.orderId;
        profit.ocaGroup = oca;
        // With type 1, a fill of one order in the group cancels the other, so only one exit can
        // close the position.
        profit.ocaType = 1;
        profit.transmit = false;
        Order stop = order("SELL", "STP", UNSET_DOUBLE, 5970.0);
        stop.parentId = parent.orderId;
        stop.ocaGroup = oca;
        stop.ocaType = 1;
        stop.transmit = true;

        auto parentTrade = client->placeOrder(esq, parent);
        auto profitTrade = client->placeOrder(esq, profit);
        auto stopTrade = client->placeOrder(esq, stop);
        EXPECT_EQ(profitTrade->order.parentId, parentTrade->order.orderId);

        // The parent fills at once; its execution and commission land on its own trade.
        co_await until([&] { return parentTrade->orderStatus.status == "Filled"; }, 5000ms);
        EXPECT_NE(parentTrade->orderStatus.permId, 0);
        // The commission comes after the fill in a message of its own, so a filled status does not
        // mean that it has arrived.
        co_await until([&] { return !commissions.empty(); }, 5000ms);
        // Checked before the elements are read. An order for one contract cannot fill in parts, so
        // there is exactly one execution.
        CO_ASSERT_EQ(executions.size(), 1u);
        EXPECT_EQ(executions[0].first, parentTrade);
        EXPECT_EQ(executions[0].second->execution.side, "BOT");
        CO_ASSERT_EQ(parentTrade->fills.size(), 1u);
        // The report must be attached to the fill it belongs to, not only announced by the event.
        CO_ASSERT_TRUE(parentTrade->fills[0]->commissionReport.has_value());
        EXPECT_DOUBLE_EQ(parentTrade->fills[0]->commissionReport->commission, 2.25);
        EXPECT_EQ(commissions[0].first, parentTrade);
        EXPECT_TRUE(profitTrade->fills.empty());
        // A market order has no price of its own, so the real fill price is kept for the profit
        // calculation further down.
        const double entry = parentTrade->orderStatus.avgFillPrice;
        EXPECT_NEAR(entry, 6000.0, 10.0);

        // The children were held until the parent filled, then work together.
        co_await until(
            [&] {
                // Both exits have to be working before the price moves, or the move might pass
                // them while they are still held.
                return profitTrade->orderStatus.status == "Submitted" &&
                       stopTrade->orderStatus.status == "Submitted";
            },
            5000ms);
        // The status has moved on by now, so the log is where the earlier held state can still be
        // seen.
        EXPECT_TRUE(std::any_of(profitTrade->log.begin(), profitTrade->log.end(),
                                [](const TradeLogEntry& e) { return e.status == "PreSubmitted"; }));
        EXPECT_EQ(profitTrade->order.ocaGroup, oca);

        // The position is in the account: positions and the portfolio both show it.
        co_await until(
            [&] {
                // Positions and portfolio are fed by different messages and may change at
                // different times, so both are read on each try. The sizes are tested before the
                // first element is used.
                const auto p = client->positions();
                const auto f = client->portfolio();
                return p.size() == 1 && p[0].position == 1.0 && f.size() == 1 &&
                       f[0].position == 1.0;
            },
            5000ms);
        EXPECT_EQ(client->positions()[0].contract.conId, esq.conId);
        EXPECT_EQ(client->portfolio()[0].account, client->managedAccounts()[0]);

        // Through the take-profit: it fills, OCA cancels the stop.
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6045.0));
        co_await until(
            [&] {
                return profitTrade->orderStatus.status == "Filled" &&
                       stopTrade->orderStatus.status == "Cancelled";
            },
            5000ms);
        // A resting sell limit the market gaps through fills at its limit, not at the new bid.
        const double exit = profitTrade->orderStatus.avgFillPrice;
        EXPECT_DOUBLE_EQ(exit, 6030.0);
        EXPECT_TRUE(stopTrade->fills.empty());
        // The realised result comes with the second commission. ES pays 50 for a point and each
        // side costs 2.25, so an entry at 6000.25 would give (6030 - 6000.25) x 50 - 4.5 = 1483.
        co_await until([&] { return commissions.size() >= 2; }, 5000ms);
        EXPECT_EQ(commissions[1].first, profitTrade);
        // The closing trade carries its realised result: the points of ES less both commissions.
        EXPECT_NEAR(commissions[1].second.realizedPNL, (exit - entry) * 50 - 4.5, 0.01);
        co_await until(
            [&] {
                const auto p = client->positions();
                // A closed position may be gone from the list or remain in it with a quantity of
                // zero, and either counts as flat.
                return p.empty() || p[0].position == 0.0;
            },
            5000ms);
        // One fill for the entry and one for the exit; the cancelled stop adds none.
        EXPECT_EQ(client->fills().size(), 2u);
    });
}

TEST_F(PaperClientTest, CancelledOrderEndsCancelled) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Contract es = future("ESZ6");
        const Contract esq = co_await client->qualifyContract(es);
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6000.0));
        // A buy limit 1000 points below the market cannot fill, so the order is sure to be resting
        // when it is cancelled.
        auto trade = client->placeOrder(esq, order("BUY", "LMT", 5000.0));
        co_await until([&] { return trade->orderStatus.status == "Submitted"; }, 5000ms);
        // The comparison below is by pointer: the open list has to hold the very Trade that
        // placeOrder returned, which is how the caller's copy stays up to date.
        const auto open = client->openTrades();
        EXPECT_TRUE(
            std::any_of(open.begin(), open.end(), [&](const auto& t) { return t == trade; }));
        // The trade's own order is passed, since it carries the id given at placing. The order
        // built for the call had none.
        client->cancelOrder(trade->order);
        co_await until([&] { return trade->orderStatus.status == "Cancelled"; }, 5000ms);
        EXPECT_TRUE(trade->isDone());
        EXPECT_TRUE(trade->fills.empty());
        EXPECT_TRUE(client->openTrades().empty());
    });
}

TEST_F(PaperClientTest, GlobalCancelEndsOurOrdersAndTwsOwn) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Contract es = future("ESZ6");
        const Contract esq = co_await client->qualifyContract(es);
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6000.0));
        auto trade = client->placeOrder(esq, order("BUY", "LMT", 5000.0));
        // Placed inside the gateway and not through the client, like one typed in by hand. A sell
        // limit at 7000 is far above the market, so it rests too.
        paper::WorkingOrder manual;
        manual.symbol = "ESZ6";
        manual.action = "SELL";
        manual.quantity = 1;
        manual.price = 7000.0;
        const auto placed = gateway->place_working_order(manual);
        CO_ASSERT_TRUE(placed.has_value());
        // Waits until our order works, so the global cancel finds both orders in place.
        co_await until([&] { return trade->orderStatus.status == "Submitted"; }, 5000ms);
        client->reqGlobalCancel();
        co_await until([&] { return trade->orderStatus.status == "Cancelled"; }, 5000ms);
        EXPECT_TRUE(client->openTrades().empty());
        // The client follows only its own trade here, so the fate of the other order is read from
        // the gateway's state.
        const auto orders = gateway->state().at("orders");
        CO_ASSERT_EQ(orders.size(), 2u);
        for (const auto& o : orders) EXPECT_EQ(o.at("status"), "Cancelled") << o.dump();
        // The two reach the gateway in either order.
        std::set<std::int64_t> clients, perms;
        for (const auto& o : orders) {
            clients.insert(o.at("clientId").get<std::int64_t>());
            perms.insert(o.at("permId").get<std::int64_t>());
        }
        // Id 0 is the order placed by hand and 11 is ours, so both orders, and not one of them
        // twice, were cancelled.
        EXPECT_EQ(clients, (std::set<std::int64_t>{0, kClientId}));
        EXPECT_TRUE(perms.contains(placed->permId));
    });
}

// The gateway keeps running and only its connections are cut, so the resting order survives there.
// The same client object has to pick up its old ticker and its old trade.
TEST_F(PaperClientTest, ReconnectsAfterDroppedConnectionWithTheSameClient) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        Contract es = future("ESZ6");
        const Contract esq = co_await client->qualifyContract(es);
        auto ticker = client->reqMktData(esq);
        co_await until([&] { return !std::isnan(ticker->bid); }, 5000ms);
        // Another limit far below the market, so it is still open after the reconnection.
        auto trade = client->placeOrder(esq, order("BUY", "LMT", 5000.0));
        co_await until([&] { return trade->orderStatus.status == "Submitted"; }, 5000ms);

        client->disconnectedEvent.add([&](std::string r) { reasons.push_back(r); });
        gateway->drop_connections();
        co_await until([&] { return !client->isConnected(); }, 5000ms);
        // One drop has to be announced once, however many parts of the client notice it.
        EXPECT_EQ(reasons.size(), 1u);

        co_await connect();
        CO_ASSERT_TRUE(client->isConnected());
        // The same line is fed again, and the working order is known from the load.
        const auto before = *ticker->time;
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6200.0));
        co_await until(
            [&] { return *ticker->time > before && std::abs(ticker->bid - 6200.0) < 5.0; }, 5000ms);
        EXPECT_TRUE(ticker->active);
        EXPECT_EQ(trade->orderStatus.status, "Submitted");
        // The order loaded on reconnecting has to be matched to the existing Trade. A second
        // object for the same order would leave the caller's pointer out of date.
        const auto open = client->openTrades();
        EXPECT_TRUE(
            std::any_of(open.begin(), open.end(), [&](const auto& t) { return t == trade; }));
        const Contract again = co_await client->qualifyContract(es);
        EXPECT_EQ(again.conId, esq.conId);
    });
}

// IB Gateway's notices about its own link to IB, as the paper gateway plays them: 1100 stops the
// data but keeps the socket and every subscription, 1102 resumes them as they were, 1101 has
// dropped them, so the lines, the bar stream and the account data are asked for again.
TEST_F(PaperClientTest, ConnectivityNoticesKeepTheSocketAnd1101RequestsEverythingAgain) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esq = co_await client->qualifyContract(future("ESZ6"));
        auto ticker = client->reqMktData(esq);
        auto bars =
            co_await client->reqHistoricalData(esq, "", "1 D", "1 min", "TRADES", false, 2, true);
        co_await client->reqAccountSummary();
        co_await until([&] { return !std::isnan(ticker->bid); }, 5000ms);
        // The line's id tells a resumed subscription from a new one: 1102 has to leave it alone
        // and 1101 has to change it.
        const int lineId = ticker->tickerId;

        gateway->connectivity(1100);
        // Ticks sent before the notice may still be on their way, so they get time to arrive
        // before the time is sampled.
        co_await settle(300ms);
        const auto quiet = ticker->time;
        // At one tick every 20 ms, about 25 would arrive in this pause if the data had not
        // stopped.
        co_await settle(500ms);
        EXPECT_EQ(ticker->time, quiet);  // nothing flows while the link is down
        EXPECT_TRUE(client->isConnected());

        gateway->connectivity(1102);
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6150.0));
        co_await until([&] { return std::abs(ticker->bid - 6150.0) < 5.0; }, 5000ms);
        EXPECT_EQ(ticker->tickerId, lineId);  // data kept: the same subscription
        EXPECT_FALSE(client->accountSummary().empty());

        const int updates = bars->updates;
        gateway->connectivity(1101);
        // Waits for the new id before the price is moved, so the quote seen next comes from the
        // renewed line.
        co_await until([&] { return ticker->tickerId != lineId; }, 5000ms);
        CO_ASSERT_TRUE(gateway->move_price("ESZ6", 6250.0));
        co_await until([&] { return std::abs(ticker->bid - 6250.0) < 5.0; }, 5000ms);
        // Asks for at least three more updates than were counted before the notice, which shows
        // that the bar stream was renewed along with the ticker.
        co_await until([&] { return bars->updates > updates + 2; }, 5000ms);
        EXPECT_TRUE(client->isConnected());
        // The summary reads empty until asked for again, then comes back whole.
        EXPECT_TRUE(client->accountSummary().empty());
        // The summary is not renewed by itself after 1101, unlike the account values, which are
        // there without being asked for again.
        co_await client->reqAccountSummary();
        EXPECT_FALSE(client->accountSummary().empty());
        EXPECT_FALSE(client->accountValues().empty());
    });
}

// The paper-gateway program, started as a child process with a scenario that pins the date.
class PaperGatewayProcess {
  public:
    // The child's standard output is tied to a pipe, so the parent can read the line that names
    // the port. Port 0 lets the system choose a free one.
    explicit PaperGatewayProcess(const std::string& scenarioPath) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Done in the child before the program is replaced, since the new program inherits its
            // open descriptors. The two originals are not needed once the copy is in place.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(PAPER_GATEWAY_PATH, PAPER_GATEWAY_PATH, "--port", "0", "--scenario",
                  scenarioPath.c_str(), "--log-level", "warn", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and buffered output
            // that the child copied from the test program.
            _exit(127);
        }
        // Without this the parent would hold a write end itself, and read would never report the
        // end of the stream when the child exits.
        close(fds[1]);
        out_ = fds[0];
    }
    ~PaperGatewayProcess() {
        // The child is stopped before the read end closes, as writing to a pipe without a reader
        // would kill it with SIGPIPE.
        stop();
        if (out_ >= 0) close(out_);
    }

    // The first line the program prints, or empty after `limit`.
    std::string first_line(std::chrono::milliseconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // A pipe keeps no line boundaries, so pieces are joined until a newline has come. Whatever
        // follows the first line is dropped.
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            // Waits only for the time that is left, so slow pieces cannot stretch the limit. A
            // timeout and an error both give an empty line.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            // Zero means that the program closed its output, for instance because it could not be
            // started.
            if (n <= 0) return {};
            line.append(buf, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    // SIGTERM, then the exit status (-1 when it did not end normally).
    int stop() {
        // A second call, such as the one from the destructor, returns the stored status. The guard
        // also matters because kill with pid 0 would signal the whole process group, the test
        // included.
        if (pid_ <= 0) return exitCode_;
        kill(pid_, SIGTERM);
        int status = 0;
        // Blocks until the child has ended and collects it, so no zombie process is left.
        waitpid(pid_, &status, 0);
        pid_ = 0;
        // An end by signal, SIGTERM included, gives -1, so a status of 0 means that the program
        // handled the signal and exited by itself.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

  private:
    pid_t pid_ = 0;
    int out_ = -1;
    int exitCode_ = -1;
};

// Checks the program from the outside: it takes the date from a scenario file, prints its port,
// serves a client and exits with 0 on SIGTERM.
TEST(PaperGatewayProgram, ServesTheClientOnThePortItPrints) {
    // The process id in the name keeps test programs running side by side out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvane-paper-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto scenario = dir / "scenario.json";
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the program opens it.
    std::ofstream(scenario) << R"({"date": "2026-12-14"})";

    PaperGatewayProcess program(scenario.string());
    const std::string line = program.first_line(10s);
    const std::string prefix = "listening on 127.0.0.1:";
    // An empty line, after a timeout or a failed start, fails here with the text shown, before
    // anything tries to read a number from it.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "first line: '" << line << "'";
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    asio::io_context io;
    auto client = std::make_unique<Client>(io.get_executor(), fast_timing());
    bool done = false;
    std::exception_ptr error;
    // Filled in by the coroutine and checked only after everything has been shut down.
    Contract qualified;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await client->connect("127.0.0.1", port, kClientId);
            Contract es = future("ESZ6");
            qualified = co_await client->qualifyContract(es);
            client->disconnect();
        },
        [&](std::exception_ptr e) {
            done = true;
            error = e;
        });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_for(50ms);
    // The client is gone before the program is asked to stop, so the stop does not meet an open
    // session.
    client.reset();
    EXPECT_EQ(program.stop(), 0);
    // Removed before the checks below, which may leave the test early.
    std::filesystem::remove_all(dir);

    // A body that never finished is told apart from one that threw, so the failure says which of
    // the two happened.
    ASSERT_TRUE(done);
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            FAIL() << "client failed: " << e.what();
        }
    }
    EXPECT_NE(qualified.conId, 0);
    EXPECT_EQ(qualified.localSymbol, "ESZ6");
    EXPECT_EQ(qualified.lastTradeDateOrContractMonth.substr(0, 8), "20261218");
}

}  // namespace
}  // namespace tws::testing
