// What a long run brings to one connection: link blips close together, bar streams whose live
// updates die, a competing session muting the lines, a data loss while the account summary is
// awaited, and IB's pacing of small bars.

#include <algorithm>

#include "client_fixture.h"
#include "test_contracts.h"

namespace tws::testing {
namespace {

// Id -1 marks these as notices about the whole session. After 1101 the client has to ask for its
// data again; after 1102 the running requests are still good.
const ErrMsg LINK_LOST{-1, 1100, "Connectivity between IB and Trader Workstation has been lost.",
                       ""};
const ErrMsg RESTORED_DATA_LOST{
    -1, 1101, "Connectivity between IB and Trader Workstation has been restored - data lost.", ""};
const ErrMsg RESTORED_DATA_KEPT{
    -1, 1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.",
    ""};

// The trailing true asks for live updates after the history. The contract is held by reference
// while the coroutine is suspended, so it must live until the await ends; the tests pass a named
// one.
asio::awaitable<std::shared_ptr<BarList>> stream_of(Client& client, const Contract& contract) {
    co_return co_await client.reqHistoricalData(contract, "", "2 D", "1 min", "TRADES", false, 2,
                                                true);
}

TEST_F(ClientTest, DataLossNoticesCloseTogetherLeaveOneLiveIdPerStream) {
    answer_history_counting(gateway);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = es_future(11, "ESH4");
        auto stream = co_await stream_of(*client, esh);
        gateway.send(RESTORED_DATA_LOST);
        gateway.send(RESTORED_DATA_LOST);
        // The first request plus one for each of the two notices.
        co_await until([&] { return gateway.count_of<ReqHistoricalData>() == 3; });
        // Gives the cancels, and a surplus request if there were one, time to reach the gateway
        // before they are counted.
        co_await settle();

        std::vector<int> cancelled;
        for (const auto& c : gateway.received_of<CancelHistoricalData>()) {
            cancelled.push_back(c.reqId);
        }
        for (const auto& request : gateway.received_of<ReqHistoricalData>()) {
            // Exactly one cancel is wanted for each id given up, so a repeated cancel fails here
            // too.
            const bool isCancelled =
                std::count(cancelled.begin(), cancelled.end(), request.reqId) == 1;
            EXPECT_EQ(isCancelled, request.reqId != stream->reqId) << request.reqId;
        }
        // Catches what the loop would miss: the live id cancelled twice has a count of 2, which is
        // not 1 and so looks uncancelled above.
        EXPECT_EQ(cancelled.size(), 2u);
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 3);
    });
}

TEST_F(ClientTest, LiveUpdatesFailedAsksForThatStreamAgainAtOnce) {
    answer_history_counting(gateway);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = es_future(11, "ESH4");
        const Contract esm = es_future(12, "ESM4");
        auto failing = co_await stream_of(*client, esh);
        auto other = co_await stream_of(*client, esm);
        // A request without live updates on the same contract; it must not be asked again along
        // with the stream.
        auto plain =
            co_await client->reqHistoricalData(esh, "", "1 D", "1 day", "TRADES", true, 1, false);
        // Copied now, because the stream's reqId changes when it is asked for again.
        const int dead = failing->reqId;
        const int otherId = other->reqId;

        // The link going down and coming back with its data kept asks for nothing. The one new
        // request comes from the 10182 that names the dead id.
        gateway.send(LINK_LOST);
        gateway.send(RESTORED_DATA_KEPT);
        gateway.send(ErrMsg{dead, 10182, "Failed to request live updates (disconnected).", ""});
        // Two streams, the plain request and the one repeat make 4.
        co_await until([&] { return gateway.count_of<ReqHistoricalData>() == 4; });
        // The gateway counts a request before its answer has reached the client, so the answer is
        // awaited separately.
        co_await until([&] { return failing->answers == 2; });
        EXPECT_NE(failing->reqId, dead);
        EXPECT_EQ(other->reqId, otherId);

        Bar update;
        // One minute after 1704465000, the date of the bar the gateway answers with.
        update.date = "1704465060";
        update.close = 42;
        // Sent under the new id, which shows that updates now reach the same BarList through it.
        gateway.send(HistoricalDataUpdate{failing->reqId, update});
        co_await until([&] { return failing->updates == 1; });
        EXPECT_DOUBLE_EQ(failing->bars.back().close, 42);

        // A notice of an id nothing streams any more asks for nothing.
        client->cancelHistoricalData(other);
        // One id was cancelled by the caller and the other replaced by the repeat, so neither may
        // start a fifth request.
        gateway.send(ErrMsg{otherId, 10182, "Failed to request live updates (disconnected).", ""});
        gateway.send(ErrMsg{dead, 10182, "Failed to request live updates (disconnected).", ""});
        co_await settle();
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 4);
        EXPECT_EQ(plain->answers, 1);
    });
}

TEST_F(ClientTest, DataLossWhileTheAccountSummaryIsAwaitedEndsTheWait) {
    // The gateway answers the summary request with nothing but the data-loss notice.
    gateway.on_request = [](FakeConnection& c, const Request& r) {
        if (std::holds_alternative<ReqAccountSummary>(r)) {
            c.send(RESTORED_DATA_LOST);
            return true;
        }
        return false;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        // Stays 0 if nothing is thrown, so a wait that ends without an error fails the check too.
        int code = 0;
        try {
            co_await client->reqAccountSummary();
        } catch (const Error& e) {
            code = e.code();
        }
        // 1101, not the request limit's failure.
        EXPECT_EQ(code, 1101);
        // The notice ends the waiting request but not the session.
        EXPECT_TRUE(client->isConnected());
    });
}

TEST_F(ClientTest, LinkAndLineNoticesMarkWhatNoLongerShowsTheMarket) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto esh = client->reqMktData(es_future(11, "ESH4"));
        auto esm = client->reqMktData(es_future(12, "ESM4"));
        co_await until([&] { return gateway.count_of<ReqMktData>() == 2; });
        EXPECT_FALSE(client->linkDown());

        gateway.send(LINK_LOST);
        co_await until([&] { return client->linkDown(); });
        gateway.send(RESTORED_DATA_KEPT);
        co_await until([&] { return !client->linkDown(); });
        // Lost again, but this time the data is gone too: both lines are asked for anew, which
        // takes the count from 2 to 4, and the link counts as up again.
        gateway.send(LINK_LOST);
        gateway.send(RESTORED_DATA_LOST);
        co_await until([&] { return gateway.count_of<ReqMktData>() == 4; });
        EXPECT_FALSE(client->linkDown());

        // The id is read from the line at this point, since the repeat just before may have given
        // it another one.
        gateway.send(
            ErrMsg{esh->tickerId, 10197, "No market data during competing live session", ""});
        co_await until([&] { return esh->dataStopped; });
        EXPECT_FALSE(esm->dataStopped);
        // A tick is the proof that the line lives again; no notice has to say so.
        gateway.send(TickPrice{esh->tickerId, 1, 4800, 1, {}});
        co_await until([&] { return !esh->dataStopped; });

        gateway.send(ErrMsg{esm->tickerId, 354, "Requested market data is not subscribed.", ""});
        co_await until([&] { return esm->dataStopped; });
        // Said of the whole session, it mutes every line.
        gateway.send(ErrMsg{-1, 10197, "No market data during competing live session", ""});
        // Waits for esh alone, because esm is already stopped by the 354 above.
        co_await until([&] { return esh->dataStopped; });
        // Delayed data is still data.
        auto delayed = client->reqMktData(es_future(13, "ESU4"));
        gateway.send(ErrMsg{delayed->tickerId, 10167,
                            "Requested market data is not subscribed. Displaying delayed market "
                            "data.",
                            ""});
        // The flag is expected to stay false, so there is no change to wait for; the notice just
        // needs time to arrive.
        co_await settle();
        EXPECT_FALSE(delayed->dataStopped);
    });
}

// A competing session stops bar updates with the ticks; when ticks come again the streams are
// asked for anew, so the minutes in between and the one the session began in come whole.
TEST_F(ClientTest, StreamsAreAskedForAgainWhenACompetingSessionEnds) {
    answer_history_counting(gateway);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto line = client->reqMktData(es_future(11, "ESH4"));
        const Contract esh = es_future(11, "ESH4");
        auto stream = co_await stream_of(*client, esh);
        const int before = stream->reqId;
        gateway.send(
            ErrMsg{line->tickerId, 10197, "No market data during competing live session", ""});
        co_await settle();
        // The notice by itself asks for nothing; the repeat waits for the first tick.
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 1);

        gateway.send(TickPrice{line->tickerId, 1, 4800, 1, {}});
        co_await until([&] { return gateway.count_of<ReqHistoricalData>() == 2; });
        co_await until([&] { return gateway.count_of<CancelHistoricalData>() == 1; });
        EXPECT_EQ(gateway.received_of<CancelHistoricalData>().front().reqId, before);
        EXPECT_NE(stream->reqId, before);
        // A second tick must not ask again: the count stays at 2, or each tick would restart the
        // stream.
        gateway.send(TickPrice{line->tickerId, 1, 4801, 1, {}});
        co_await settle();
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 2);
    });
}

TEST_F(ClientTest, SmallBarsThatPacingWouldRefuseFailAtOnceAndMinuteBarsAreNeverHeld) {
    // Replaces the fixture's client, whose request limit is set to 2 s, by one with the default
    // timing. This has to happen before connecting.
    client = std::make_unique<Client>(io.get_executor(), ClientTiming{});
    answer_history_counting(gateway);
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = es_future(11, "ESH4");
        // Identical requests in a row, and all three must reach the gateway, since minute bars are
        // not held back.
        for (int i = 0; i < 3; ++i) {
            co_await client->reqHistoricalData(esh, "", "1800 S", "1 min", "TRADES", false, 2,
                                               false);
        }
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 3);

        // The first request for 30-second bars goes out as the fourth. The same one right after it
        // is refused by the client itself: the error comes back and the gateway's count stays at
        // 4.
        co_await client->reqHistoricalData(esh, "", "1800 S", "30 secs", "TRADES", false, 2, false);
        int code = 0;
        try {
            co_await client->reqHistoricalData(esh, "", "1800 S", "30 secs", "TRADES", false, 2,
                                               false);
        } catch (const Error& e) {
            code = e.code();
        }
        EXPECT_EQ(code, CODE_PACING_HELD);
        EXPECT_EQ(gateway.count_of<ReqHistoricalData>(), 4);
    });
}

}  // namespace
}  // namespace tws::testing
