// Requests and their answers, matched by id, with the gateway's errors.

#include "client_fixture.h"

namespace tws::testing {
namespace {

// Builds the canned answer the fake gateway sends for a contract request. Only the id and local
// symbol vary, and the remaining values are fixed because tests below compare against them: the
// minTick of 0.25, the multiplier "50" and the date "20240315" are asserted literally, so changing
// one here means changing those checks too.
ContractDetails details_of(int conId, const std::string& localSymbol) {
    ContractDetails d;
    d.contract.conId = conId;
    d.contract.symbol = "ES";
    d.contract.secType = "FUT";
    d.contract.localSymbol = localSymbol;
    d.contract.exchange = "CME";
    d.contract.currency = "USD";
    d.contract.multiplier = "50";
    d.contract.lastTradeDateOrContractMonth = "20240315";
    d.minTick = 0.25;
    return d;
}

// Holds just enough to ask for a future. conId, multiplier and expiry are not set, so when a test
// later finds them filled in, they must have come from the gateway's answer and not from the
// request.
Contract by_local_symbol(const std::string& localSymbol) {
    Contract c;
    c.secType = "FUT";
    c.localSymbol = localSymbol;
    c.exchange = "CME";
    c.currency = "USD";
    return c;
}

// Two requests are open at once and answered in reverse order. The handler only records ids:
// returning true without sending leaves each request unanswered, so the body can decide when and
// in what order the answers go out.
TEST_F(ClientTest, AnswersReachTheirRequestsInWhateverOrderTheyCome) {
    std::vector<int> ids;
    gateway.on_request = [&](FakeConnection&, const Request& r) {
        if (const auto* q = std::get_if<ReqContractData>(&r)) ids.push_back(q->reqId);
        return std::holds_alternative<ReqContractData>(r);
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        std::vector<ContractDetails> first, second;
        bool firstDone = false, secondDone = false;
        const Contract esh = by_local_symbol("ESH4");
        const Contract nqh = by_local_symbol("NQH4");
        // Each request runs in its own coroutine, because awaiting the first one in the body would
        // block before the second was ever sent. The lambdas capture the body's locals by
        // reference, so the body has to stay alive until both have finished.
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                first = co_await client->reqContractDetails(esh);
                firstDone = true;
            },
            asio::detached);
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                second = co_await client->reqContractDetails(nqh);
                secondDone = true;
            },
            asio::detached);
        // The answers need ids the client chose, so nothing can be sent before both requests have
        // arrived. From here on ids[0] is taken to be the ESH4 request and ids[1] the NQH4 one,
        // following the order in which they were spawned.
        co_await until([&] { return ids.size() == 2; });
        EXPECT_NE(ids[0], ids[1]);
        // The second request's answer first, with a farm notice in between.
        gateway.send(ContractData{ids[1], details_of(22, "NQH4")});
        // Id -1 names no request. Placed between the data and its end marker, the notice must
        // neither fail the open request nor complete it early.
        gateway.send(ErrMsg{-1, 2158, "Sec-def data farm connection is OK:secdefnj", ""});
        gateway.send(ContractDataEnd{ids[1]});
        gateway.send(ContractData{ids[0], details_of(11, "ESH4")});
        // A second row for the same id is added to the first, and the request completes only at
        // the end marker. The caller therefore gets conId 11 and then 12, in order of arrival.
        gateway.send(ContractData{ids[0], details_of(12, "ESH4")});
        gateway.send(ContractDataEnd{ids[0]});
        // The flags are set after the awaits return, so waiting on them shows that both results
        // are stored and that neither coroutine still needs the body's locals.
        co_await until([&] { return firstDone && secondDone; });
        CO_ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].contract.conId, 11);
        EXPECT_EQ(first[1].contract.conId, 12);
        CO_ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].contract.conId, 22);
        EXPECT_DOUBLE_EQ(second[0].minTick, 0.25);
    });
}

// Both requests are pending when the error arrives, which lets the test tell a failure of one id
// from a failure of everything open on the connection.
TEST_F(ClientTest, AnErrorFailsOnlyTheRequestItNames) {
    std::vector<int> ids;
    gateway.on_request = [&](FakeConnection&, const Request& r) {
        if (const auto* q = std::get_if<ReqContractData>(&r)) ids.push_back(q->reqId);
        return std::holds_alternative<ReqContractData>(r);
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        std::string failure;
        std::vector<ContractDetails> good;
        bool goodDone = false;
        const Contract bad = by_local_symbol("XXX");
        const Contract esh = by_local_symbol("ESH4");
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                // error_of turns the thrown Error into its text, so an empty string means "not
                // failed yet", and the wait below relies on that. Should the gateway's error be
                // missed, the 2 s request timeout would fill in a different text and the exact
                // comparison would catch it.
                failure = co_await error_of(client->reqContractDetails(bad));
            },
            asio::detached);
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                good = co_await client->reqContractDetails(esh);
                goodDone = true;
            },
            asio::detached);
        co_await until([&] { return ids.size() == 2; });
        // Warnings and notices naming the request fail nothing.
        gateway.send(
            ErrMsg{ids[1], 2109, "Order Event Warning: outside regular trading hours", ""});
        gateway.send(ErrMsg{-1, 2104, "Market data farm connection is OK:usfarm", ""});
        gateway.send(
            ErrMsg{ids[0], 200, "No security definition has been found for the request", ""});
        co_await until([&] { return !failure.empty(); });
        EXPECT_EQ(failure, "No security definition has been found for the request");
        // The warning naming ids[1] was sent before this error, so by now it has been handled as
        // well. The other request must still be waiting: it completes only with its own data and
        // end marker, sent next.
        EXPECT_FALSE(goodDone);
        gateway.send(ContractData{ids[1], details_of(11, "ESH4")});
        gateway.send(ContractDataEnd{ids[1]});
        co_await until([&] { return goodDone; });
        EXPECT_EQ(good.size(), 1u);
        EXPECT_TRUE(client->isConnected());
    });
}

TEST_F(ClientTest, QualifyFillsTheContractOrFailsWhenNothingMatches) {
    gateway.on_request = [&](FakeConnection& c, const Request& r) {
        const auto* q = std::get_if<ReqContractData>(&r);
        if (!q) return false;
        // The end marker goes out whether or not a row was sent. For any symbol but ESH4 the
        // client thus sees a successful but empty answer, not a gateway error, and has to turn
        // that into a failure itself.
        if (q->contract.localSymbol == "ESH4")
            c.send(ContractData{q->reqId, details_of(11, "ESH4")});
        c.send(ContractDataEnd{q->reqId});
        return true;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = by_local_symbol("ESH4");
        Contract q = co_await client->qualifyContract(esh);
        EXPECT_EQ(q.conId, 11);
        EXPECT_EQ(q.multiplier, "50");
        EXPECT_EQ(q.lastTradeDateOrContractMonth, "20240315");
        const Contract none = by_local_symbol("ZZZ9");
        auto text = co_await error_of(client->qualifyContract(none));
        // No ErrMsg was sent for this symbol, so the text is the client's own. Only its leading
        // phrase is checked, which leaves the rest of the wording free to change.
        EXPECT_NE(text.find("No security definition"), std::string::npos) << text;
    });
}

// One handler serves three request kinds, told apart by the variant's type. The calls are awaited
// one after another, so each answer can be sent straight from the handler.
TEST_F(ClientTest, OptionParametersFundamentalsAndAccountSummary) {
    gateway.on_request = [&](FakeConnection& c, const Request& r) {
        if (const auto* q = std::get_if<ReqSecDefOptParams>(&r)) {
            SecurityDefinitionOptionParameter p;
            p.reqId = q->reqId;
            p.exchange = "SMART";
            p.underlyingConId = q->underlyingConId;
            p.tradingClass = "AAPL";
            p.multiplier = "100";
            p.expirations = {"20240119", "20240216"};
            p.strikes = {180, 185, 190};
            c.send(p);
            // The same message is sent again with only the exchange changed. Each message becomes
            // a separate chain, so the two are not merged although their strikes and expirations
            // are equal.
            p.exchange = "CBOE";
            c.send(p);
            c.send(SecurityDefinitionOptionParameterEnd{q->reqId});
            return true;
        }
        if (const auto* q = std::get_if<ReqFundamentalData>(&r)) {
            if (q->reportType == "CalendarReport") {
                c.send(FundamentalData{q->reqId, "<CalendarReport><Earnings/></CalendarReport>"});
            } else {
                c.send(ErrMsg{q->reqId, 430, "We are sorry, but fundamentals data is not available",
                              ""});
            }
            return true;
        }
        if (const auto* q = std::get_if<ReqAccountSummary>(&r)) {
            c.send(AccountSummary{q->reqId, "DU1234567", "NetLiquidation", "250000", "USD"});
            c.send(AccountSummary{q->reqId, "DU1234567", "Currency", "USD", "USD"});
            c.send(AccountSummaryEnd{q->reqId});
            return true;
        }
        return false;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto chains = co_await client->reqSecDefOptParams("AAPL", "", "STK", 265598);
        CO_ASSERT_EQ(chains.size(), 2u);
        EXPECT_EQ(chains[0].exchange, "SMART");
        EXPECT_EQ(chains[1].exchange, "CBOE");
        EXPECT_EQ(chains[0].expirations.size(), 2u);
        EXPECT_EQ(chains[0].strikes.size(), 3u);

        Contract aapl;
        aapl.conId = 265598;
        aapl.symbol = "AAPL";
        aapl.secType = "STK";
        aapl.exchange = "SMART";
        aapl.currency = "USD";
        auto xml = co_await client->reqFundamentalData(aapl, "CalendarReport");
        EXPECT_EQ(xml, "<CalendarReport><Earnings/></CalendarReport>");
        auto text = co_await error_of(client->reqFundamentalData(aapl, "ReportsFinStatements"));
        EXPECT_EQ(text, "We are sorry, but fundamentals data is not available");

        // The await ends once the end marker has arrived, and the rows are then read from the
        // client by account name. Reading before the await would race with the rows still on their
        // way.
        co_await client->reqAccountSummary();
        auto values = client->accountSummary("DU1234567");
        CO_ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].tag, "NetLiquidation");
        EXPECT_EQ(values[0].value, "250000");
        // Subscribing again replaces the earlier subscription.
        co_await client->reqAccountSummary();
    });
    auto requests = gateway.received_of<ReqAccountSummary>();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].groupName, "All");
    EXPECT_NE(requests[0].tags.find("NetLiquidation"), std::string::npos);
    auto cancels = gateway.received_of<CancelAccountSummary>();
    // Exactly one cancel is expected, carrying the first request's id: the second subscription is
    // still open when the loop stops, since the client is destroyed only with the fixture.
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].reqId, requests[0].reqId);
}

TEST_F(ClientTest, WallStreetHorizonCalendarAnswersByRequestIdOrFailsWithTheGatewaysError) {
    gateway.on_request = [&](FakeConnection& c, const Request& r) {
        if (const auto* q = std::get_if<ReqWshMetaData>(&r)) {
            // An answer for another id first: only the request's own completes it.
            c.send(WshMetaData{q->reqId + 1000, "{}"});
            c.send(WshMetaData{q->reqId, R"({"event_types":[]})"});
            return true;
        }
        if (const auto* q = std::get_if<ReqWshEventData>(&r)) {
            if (q->conId == 265598) {
                c.send(WshEventData{q->reqId, R"([{"event_type":"wshe_ed"}])"});
            } else {
                c.send(ErrMsg{q->reqId, 10276, "News feed is not allowed.", ""});
            }
            return true;
        }
        return false;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        auto meta = co_await client->reqWshMetaData();
        EXPECT_EQ(meta, R"({"event_types":[]})");
        ReqWshEventData query;
        query.conId = 265598;
        query.startDate = "20261214";
        auto events = co_await client->reqWshEventData(query);
        EXPECT_EQ(events, R"([{"event_type":"wshe_ed"}])");
        ReqWshEventData other;
        other.conId = 8314;
        auto text = co_await error_of(client->reqWshEventData(other));
        EXPECT_EQ(text, "News feed is not allowed.");
    });
    auto sent = gateway.received_of<ReqWshEventData>();
    ASSERT_EQ(sent.size(), 2u);
    // Each query gets an id of its own, whatever the caller left in it.
    EXPECT_NE(sent[0].reqId, sent[1].reqId);
    EXPECT_NE(sent[0].reqId, 0);
    EXPECT_EQ(sent[0].startDate, "20261214");
}

// The handler accepts the request and stays silent, so only the client's own timer can end the
// wait. The "2 s" in the expected text comes from the 2000 ms in fast_timing(); changing that
// value changes this text. A timeout fails the request but leaves the connection up.
TEST_F(ClientTest, ARequestTheGatewayNeverAnswersFailsAfterTheRequestTimeout) {
    gateway.on_request = [](FakeConnection&, const Request& r) {
        return std::holds_alternative<ReqContractData>(r);
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = by_local_symbol("ESH4");
        auto text = co_await error_of(client->reqContractDetails(esh));
        EXPECT_EQ(text, "no answer from the gateway within 2 s");
        EXPECT_TRUE(client->isConnected());
    });
}

// --- market data -------------------------------------------------------------------------

TEST_F(ClientTest, MarketDataLinesUpdateInPlaceUntilCancelled) {
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        client->reqMarketDataType(3);
        const Contract esh = by_local_symbol("ESH4");
        // This call is not awaited: it hands back the ticker at once, and later ticks are written
        // into that same object. The next line waits for the request to reach the gateway, whose
        // ticks must carry its id.
        auto ticker = client->reqMktData(esh, "106");
        co_await until([&] { return gateway.count_of<ReqMktData>() == 1; });
        const auto req = gateway.received_of<ReqMktData>()[0];
        EXPECT_EQ(req.genericTickList, "106");
        EXPECT_FALSE(req.snapshot);
        EXPECT_EQ(req.contract.localSymbol, "ESH4");
        const int id = req.tickerId;
        EXPECT_EQ(ticker->tickerId, id);
        // Before the first tick a price is NaN and the time is empty, so a reader can tell "no
        // data yet" from a real price of zero.
        EXPECT_TRUE(std::isnan(ticker->bid));
        EXPECT_FALSE(ticker->time.has_value());

        gateway.send(
            ErrMsg{id, 10167,
                   "Requested market data is not subscribed. Displaying delayed market data.", ""});
        gateway.send(MarketDataType{id, 3});
        // The checks below show where each tick type lands: 66 sets bid and bidSize to 4800.25 and
        // 5, 67 sets ask and askSize to 4800.5 and 7, 68 sets last, and 75 sets close, here with
        // no size given.
        gateway.send(TickPrice{id, 66, 4800.25, 5, {}});
        gateway.send(TickPrice{id, 67, 4800.5, 7, {}});
        gateway.send(TickPrice{id, 68, 4800.5, 1, {}});
        gateway.send(TickPrice{id, 75, 4790, UNSET_DECIMAL, {}});
        TickOptionComputation greeks;
        greeks.tickerId = id;
        greeks.tickType = 83;
        greeks.impliedVol = 0.2;
        greeks.delta = 0.45;
        greeks.gamma = 0.02;
        greeks.theta = -0.1;
        gateway.send(greeks);
        // The greeks are sent last and messages on one connection keep their order, so once they
        // are visible all the ticks before them have been applied too.
        co_await until([&] { return ticker->modelGreeks.has_value(); });
        EXPECT_EQ(ticker->marketDataType, 3);
        EXPECT_DOUBLE_EQ(ticker->bid, 4800.25);
        EXPECT_DOUBLE_EQ(ticker->bidSize, 5);
        EXPECT_DOUBLE_EQ(ticker->ask, 4800.5);
        EXPECT_DOUBLE_EQ(ticker->askSize, 7);
        EXPECT_DOUBLE_EQ(ticker->last, 4800.5);
        EXPECT_DOUBLE_EQ(ticker->close, 4790);
        EXPECT_DOUBLE_EQ(ticker->modelGreeks->delta, 0.45);
        EXPECT_TRUE(ticker->time.has_value());
        EXPECT_TRUE(ticker->active);
        EXPECT_TRUE(client->isConnected());  // 10167 is a warning, the line stays

        client->cancelMktData(ticker);
        co_await until([&] { return gateway.count_of<CancelMktData>() == 1; });
        EXPECT_EQ(gateway.received_of<CancelMktData>()[0].tickerId, id);
        // A tick may already be on its way when a line is cancelled. No condition can signal that
        // it was ignored, so the loop is given a short while to deliver it, and the bid must still
        // be 4800.25, not 1.
        gateway.send(TickPrice{id, 66, 1, 1, {}});
        co_await settle();
        EXPECT_DOUBLE_EQ(ticker->bid, 4800.25);
        EXPECT_FALSE(ticker->active);
    });
    auto types = gateway.received_of<ReqMarketDataType>();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].marketDataType, 3);
}

// --- bars ---------------------------------------------------------------------------------

Bar bar(const std::string& date, double close) {
    Bar b;
    b.date = date;
    // All four prices are equal, so a single number identifies a bar and a check on close is
    // enough to tell which bar was stored.
    b.open = b.high = b.low = b.close = close;
    b.volume = 100;
    return b;
}

TEST_F(ClientTest, KeptUpToDateBarsReplaceTheLastBarOrAppend) {
    gateway.on_request = [&](FakeConnection& c, const Request& r) {
        const auto* q = std::get_if<ReqHistoricalData>(&r);
        if (!q) return false;
        HistoricalData h;
        h.reqId = q->reqId;
        h.startDateStr = "20240104 09:30:00";
        h.endDateStr = "20240105 09:30:00";
        // The dates are seconds held as text, 60 apart to match the "1 min" bar size requested
        // below. The second bar is the one the first update will revise.
        h.bars = {bar("1704465000", 1), bar("1704465060", 2)};
        c.send(h);
        return true;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = by_local_symbol("ESH4");
        // The await ends with the initial two bars, but the returned object stays live: updates
        // keep changing it until the request is cancelled.
        auto bars =
            co_await client->reqHistoricalData(esh, "", "2 D", "1 min", "TRADES", false, 2, true);
        CO_ASSERT_EQ(bars->bars.size(), 2u);
        EXPECT_TRUE(bars->active);
        const auto req = gateway.received_of<ReqHistoricalData>().at(0);
        EXPECT_EQ(req.durationStr, "2 D");
        EXPECT_EQ(req.barSizeSetting, "1 min");
        EXPECT_EQ(req.whatToShow, "TRADES");
        EXPECT_EQ(req.useRTH, 0);
        EXPECT_EQ(req.formatDate, 2);
        EXPECT_TRUE(req.keepUpToDate);

        // This update has the date of the last bar, 1704465060, so it replaces that bar: the close
        // goes from 2 to 2.75 and the count stays at 2. The wait uses the updates counter because
        // the size does not change.
        gateway.send(HistoricalDataUpdate{req.reqId, bar("1704465060", 2.75)});
        co_await until([&] { return bars->updates == 1; });
        CO_ASSERT_EQ(bars->bars.size(), 2u);
        EXPECT_DOUBLE_EQ(bars->bars.back().close, 2.75);
        // A date different from the last bar's starts a new bar, so the count grows from 2 to 3
        // and the earlier bars stay in place.
        gateway.send(HistoricalDataUpdate{req.reqId, bar("1704465120", 3)});
        co_await until([&] { return bars->updates == 2; });
        CO_ASSERT_EQ(bars->bars.size(), 3u);
        EXPECT_EQ(bars->bars.back().date, "1704465120");

        client->cancelHistoricalData(bars);
        co_await until([&] { return gateway.count_of<CancelHistoricalData>() == 1; });
        EXPECT_EQ(gateway.received_of<CancelHistoricalData>()[0].reqId, req.reqId);
        // This bar would be appended as a fourth if the request were still live. After the cancel
        // it must be dropped, which leaves three bars and an inactive object.
        gateway.send(HistoricalDataUpdate{req.reqId, bar("1704465180", 4)});
        co_await settle();
        EXPECT_EQ(bars->bars.size(), 3u);
        EXPECT_FALSE(bars->active);
    });
}

TEST_F(ClientTest, HistoricalErrorsFailWithTheGatewaysText) {
    gateway.on_request = [&](FakeConnection& c, const Request& r) {
        const auto* q = std::get_if<ReqHistoricalData>(&r);
        if (!q) return false;
        // The error is the whole answer: no bars and no end marker follow. It has to end the wait
        // by itself, and comparing the full text distinguishes it from the client's timeout
        // message.
        c.send(ErrMsg{q->reqId, 162,
                      "Historical Market Data Service error message:HMDS query returned no data",
                      ""});
        return true;
    };
    run([&]() -> asio::awaitable<void> {
        co_await connect();
        const Contract esh = by_local_symbol("ESH4");
        auto text = co_await error_of(client->reqHistoricalData(
            esh, "", "1 Y", "1 day", "OPTION_IMPLIED_VOLATILITY", true, 1, false));
        EXPECT_EQ(text, "Historical Market Data Service error message:HMDS query returned no data");
        EXPECT_TRUE(client->isConnected());
    });
}

}  // namespace
}  // namespace tws::testing
