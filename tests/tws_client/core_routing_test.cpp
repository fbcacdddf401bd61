// The core's decisions once a session is up, as message sequences: where each gateway error
// goes, what is asked for again after 1101, 10182 and a competing session, the pacing, and
// frames however the reads cut them.

#include <cmath>
#include <functional>

#include "core_fixture.h"
#include "tests/case_names.h"
#include "tests/tws_client/test_contracts.h"

namespace tws::testing::core_routing {
namespace {

// Brings a core to a live session with connect_up, delivers gateway messages, and compares the
// actions listed and the objects held with what is expected. ErrorRouteTest is table-driven: it
// sets up one thing of each kind, sends one error and checks them all. UnsendableRequestTest runs
// five requests that fail to encode. The remaining tests send short sequences for asking again,
// for the limits that run on the fixture's clock, and for raw bytes put through receive(). Since
// out collects until it is taken, tests empty it after their setup so that a comparison covers
// just what follows.
ORVANE_PRINT_CASES_BY_NAME

using Texts = std::vector<std::string>;

const ErrMsg LINK_LOST{-1, 1100, "Connectivity between IB and Trader Workstation has been lost.",
                       ""};
const ErrMsg DATA_LOST{
    -1, 1101, "Connectivity between IB and Trader Workstation has been restored - data lost.", ""};
const ErrMsg DATA_KEPT{
    -1, 1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.",
    ""};

// A frame of these fields, each ended by its NUL.
std::string fields_frame(std::initializer_list<std::string_view> fields) {
    // For frames the typed encoder behind message_frame cannot make, such as an unknown message id
    // or text where a number belongs. The NUL is appended as a char; appending it as the literal
    // "\0" would add nothing.
    std::string payload;
    for (auto f : fields) {
        payload += f;
        payload += '\0';
    }
    return make_frame(payload);
}

Contract es(int conId = 11) {
    return es_future(conId, "");
}

Order market_buy() {
    Order o;
    o.action = "BUY";
    o.totalQuantity = 1;
    o.orderType = "MKT";
    return o;
}

// --- where an error goes -------------------------------------------------------------------

enum class Target { none, request, new_order, working_order, line, stream };

// Filled by position, so the order of the flags matters: a case writes them up to the last true
// one and the rest stay false. RefusedLineStops, for example, lists false, false, false, true to
// reach lineStopped.
struct RouteCase {
    const char* name;
    Target target;  // what the error's id names (none: -1)
    int code;
    Texts actions;  // what the core lists for it
    // What the error leaves of each thing a session holds (every case checks all of them).
    bool requestFailed = false;
    bool newOrderDone = false;
    bool workingOrderDone = false;
    bool lineStopped = false;
    // True in one case alone: 10197 with id -1, which names no line and so mutes them all.
    bool otherLineStopped = false;
};

class ErrorRouteTest : public CoreTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ErrorRouteTest, ChangesOnlyWhatItsIdNames) {
    const RouteCase& c = GetParam();
    connect_up();
    Contract contract = es();
    auto request = core.contract_details(contract, out);
    // This order gets no status from the gateway, while the next one gets "Submitted". The core
    // treats errors for them differently: 201 ends the first, while the refusal code 110 leaves
    // the second alive.
    auto newOrder = core.place_order(contract, market_buy(), now.wall, out);
    auto working = core.place_order(contract, market_buy(), now.wall, out);
    OrderStatus submitted;
    submitted.orderId = working->order.orderId;
    submitted.status = "Submitted";
    submitted.remaining = 1;
    submitted.clientId = CORE_CLIENT_ID;
    deliver(submitted);
    ASSERT_EQ(working->orderStatus.status, "Submitted");
    auto ticker = line(11);
    auto other = line(12);
    auto bars = stream(11);
    // Asking again writes a new id into the same BarList, so the old one has to be kept aside.
    const int oldBarsId = bars->reqId;
    take();

    int id = -1;
    switch (c.target) {
        case Target::none:
            break;
        case Target::request:
            id = request->reqId;
            break;
        case Target::new_order:
            id = newOrder->order.orderId;
            break;
        case Target::working_order:
            id = working->order.orderId;
            break;
        case Target::line:
            id = ticker->tickerId;
            break;
        case Target::stream:
            id = bars->reqId;
            break;
    }
    deliver(ErrMsg{id, c.code, "the gateway's text", ""});

    EXPECT_EQ(take_described(), c.actions);
    EXPECT_EQ(request->done, c.requestFailed);
    if (c.requestFailed) {
        EXPECT_EQ(request->error->code(), c.code);
        EXPECT_STREQ(request->error->what(), "the gateway's text");
    }
    EXPECT_EQ(newOrder->isDone(), c.newOrderDone);
    EXPECT_EQ(working->isDone(), c.workingOrderDone);
    EXPECT_EQ(ticker->dataStopped, c.lineStopped);
    EXPECT_EQ(other->dataStopped, c.otherLineStopped);
    // The case table has no flag for this: a new stream id is expected for
    // CODE_LIVE_UPDATES_FAILED and for no other code.
    EXPECT_EQ(bars->reqId != oldBarsId, c.code == CODE_LIVE_UPDATES_FAILED);
    // Even a refusal of the whole session only asks for the close: the client closes the socket
    // and tells the core.
    EXPECT_TRUE(core.up());
}

// Where a case lists actions, the error comes first and its effect after it; 2104 lists nothing at
// all. An order error lists "order status" even when the order stays alive.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorRouteTest,
    ::testing::Values(
        RouteCase{"FarmNoticeIsNoEvent", Target::none, 2104, {}},
        RouteCase{
            "FailureFailsTheRequestItNames", Target::request, 200, {"error 200", "wake 200"}, true},
        RouteCase{"WarningNamingARequestFailsNothing", Target::request, 2109, {"error 2109"}},
        RouteCase{"RejectionEndsANewOrder",
                  Target::new_order,
                  201,
                  {"error 201", "order status"},
                  false,
                  true},
        RouteCase{"OrderMessageLeavesANewOrderAlive",
                  Target::new_order,
                  399,
                  {"error 399", "order status"}},
        RouteCase{"UnlistedCodeLeavesANewOrderAlive",
                  Target::new_order,
                  9999,
                  {"error 9999", "order status"}},
        RouteCase{"RefusalCodeLeavesAWorkingOrderToItsStatuses",
                  Target::working_order,
                  110,
                  {"error 110", "order status"}},
        RouteCase{"CancelEndsAWorkingOrder",
                  Target::working_order,
                  202,
                  {"error 202", "order status"},
                  false,
                  false,
                  true},
        RouteCase{"RefusedLineStops", Target::line, 354, {"error 354"}, false, false, false, true},
        RouteCase{"DelayedDataKeepsTheLine", Target::line, 10167, {"error 10167"}},
        RouteCase{"CompetingSessionMutesTheLineItNames",
                  Target::line,
                  10197,
                  {"error 10197"},
                  false,
                  false,
                  false,
                  true},
        RouteCase{"CompetingSessionOfTheWholeSessionMutesEveryLine",
                  Target::none,
                  10197,
                  {"error 10197"},
                  false,
                  false,
                  false,
                  true,
                  true},
        RouteCase{"LiveUpdatesFailedAsksForTheStreamAgain",
                  Target::stream,
                  10182,
                  {"error 10182", "> REQ_HISTORICAL_DATA"}},
        RouteCase{"ClientIdInUseClosesTheSession", Target::none, 326, {"error 326", "close 326"}},
        RouteCase{"UnknownIdIsOnlyLogged", Target::none, 162, {"error 162"}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// --- a request that cannot go out ------------------------------------------------------------

struct UnsendableCase {
    const char* name;
    // Makes the request for a contract whose symbol the codec refuses to write.
    std::function<void(ConnectionCore&, const Contract&, const std::shared_ptr<BarList>&, Moment,
                       Actions&)>
        request;
};

class UnsendableRequestTest : public CoreTest,
                              public ::testing::WithParamInterface<UnsendableCase> {};

TEST_P(UnsendableRequestTest, ThrowsAndLeavesNothingBehind) {
    connect_up();
    Contract bad = es();
    bad.symbol = "ES\x01";
    auto bars = std::make_shared<BarList>();
    // The historical case sends this list rather than the contract, so it needs the same bad
    // symbol. keepUpToDate is set so that a leftover would show as a registered stream.
    bars->contract = bad;
    bars->barSizeSetting = "1 min";
    bars->keepUpToDate = true;
    const auto trades = core.state().trades().size();
    // The throw must leave no registration behind: a pending request would wait for an answer to a
    // frame that was not written, and a line left in the state would be asked for again when a
    // session next comes up.
    EXPECT_THROW(GetParam().request(core, bad, bars, now, out), Error);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(core.waiting(), 0u);
    EXPECT_EQ(core.state().trades().size(), trades);
    EXPECT_TRUE(core.state().streaming_tickers().empty());
    EXPECT_EQ(core.state().bars(bars->reqId), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UnsendableRequestTest,
    ::testing::Values(
        UnsendableCase{"ContractDetails",
                       [](ConnectionCore& core, const Contract& c, const auto&, Moment,
                          Actions& out) { core.contract_details(c, out); }},
        UnsendableCase{"FundamentalData",
                       [](ConnectionCore& core, const Contract& c, const auto&, Moment,
                          Actions& out) { core.fundamental_data(c, "CalendarReport", out); }},
        UnsendableCase{"HistoricalData",
                       [](ConnectionCore& core, const Contract&, const auto& bars, Moment now,
                          Actions& out) { core.historical_data(bars, now.steady(), out); }},
        UnsendableCase{"MarketData",
                       [](ConnectionCore& core, const Contract& c, const auto&, Moment,
                          Actions& out) { core.market_data(c, {}, false, out); }},
        UnsendableCase{"PlaceOrder",
                       [](ConnectionCore& core, const Contract& c, const auto&, Moment now,
                          Actions& out) { core.place_order(c, market_buy(), now.wall, out); }}),
    [](const ::testing::TestParamInfo<UnsendableCase>& info) {
        return std::string(info.param.name);
    });

// --- asking again ----------------------------------------------------------------------------

TEST_F(CoreTest, DataLossCancelsTheOldIdsAndAsksForEverythingAgain) {
    connect_up();
    auto ticker = line();
    auto bars = stream();
    // Unlike the line and the stream, this request is not asked for again after data loss: it is
    // cancelled and its waiter woken with 1101.
    auto summary = core.account_summary(out);
    take();
    const int oldLine = ticker->tickerId;
    const int oldBars = bars->reqId;

    deliver(LINK_LOST);
    EXPECT_TRUE(core.link_down());
    EXPECT_EQ(take_described(), Texts{"error 1100"});
    deliver(DATA_LOST);
    EXPECT_FALSE(core.link_down());
    const Actions actions = take();
    EXPECT_EQ(describe(actions),
              (Texts{"error 1101", "> CANCEL_MKT_DATA", "> CANCEL_HISTORICAL_DATA",
                     "> REQ_ACCOUNT_DATA", "> REQ_POSITIONS", "wake 1101",
                     "> CANCEL_ACCOUNT_SUMMARY", "> REQ_MKT_DATA", "> REQ_HISTORICAL_DATA"}));
    EXPECT_EQ(written_of<CancelMktData>(actions).at(0).tickerId, oldLine);
    EXPECT_EQ(written_of<CancelHistoricalData>(actions).at(0).reqId, oldBars);
    EXPECT_EQ(written_of<ReqMktData>(actions).at(0).tickerId, ticker->tickerId);
    EXPECT_EQ(written_of<ReqHistoricalData>(actions).at(0).reqId, bars->reqId);
    EXPECT_NE(ticker->tickerId, oldLine);
    EXPECT_NE(bars->reqId, oldBars);
    EXPECT_TRUE(summary->done);
    // The stream, positions and account data have just been asked for again, yet none of them
    // counts as waiting: a request repeated by the core adds no pending entry.
    EXPECT_EQ(core.waiting(), 0u);

    // A second notice close behind cancels the ids the first one drew: one live id each.
    deliver(DATA_LOST);
    // The first repeat is still unanswered here. Cancelling the original ids once more would leave
    // the ones drawn in between running at the gateway.
    const Actions again = take();
    EXPECT_EQ(written_of<CancelHistoricalData>(again).at(0).reqId,
              written_of<ReqHistoricalData>(actions).at(0).reqId);
    EXPECT_EQ(written_of<CancelMktData>(again).at(0).tickerId,
              written_of<ReqMktData>(actions).at(0).tickerId);
}

TEST_F(CoreTest, LinkNoticesBeforeTheSessionIsUpAskForNothing) {
    Actions ignored;
    begin_and_hello();
    auto start = core.start_api(ignored);
    // In a live session 1101 brings cancels and new requests; here the load has yet to be sent,
    // and it asks for the account's data itself.
    deliver(DATA_LOST);
    deliver(DATA_KEPT);
    EXPECT_EQ(take_described(), (Texts{"error 1101", "error 1102"}));
    EXPECT_FALSE(start->done);
}

TEST_F(CoreTest, ACompetingSessionsEndAsksForTheStreamsAgainOnce) {
    connect_up();
    auto ticker = line();
    auto bars = stream();
    const int before = bars->reqId;
    deliver(ErrMsg{ticker->tickerId, CODE_COMPETING_SESSION, "No market data", ""});
    EXPECT_EQ(take_described(), Texts{"error 10197"});
    // A price on the muted line is the sign that the competing session is over. The line itself is
    // flowing again and needs no request, while the stream is cancelled and asked for under a new
    // id.
    deliver(TickPrice{ticker->tickerId, 1, 4800, 1, {}});
    const Actions actions = take();
    EXPECT_EQ(describe(actions), (Texts{"> CANCEL_HISTORICAL_DATA", "> REQ_HISTORICAL_DATA"}));
    EXPECT_EQ(written_of<CancelHistoricalData>(actions).at(0).reqId, before);
    EXPECT_FALSE(ticker->dataStopped);
    deliver(TickPrice{ticker->tickerId, 1, 4801, 1, {}});
    EXPECT_TRUE(take().empty());
}

TEST_F(CoreTest, LiveUpdatesFailedForAStreamNoLongerWantedAsksForNothing) {
    connect_up();
    auto cancelled = stream(11);
    const int id = cancelled->reqId;
    core.cancel_history(cancelled, out);
    EXPECT_EQ(take_described(), Texts{"> CANCEL_HISTORICAL_DATA"});
    deliver(ErrMsg{id, CODE_LIVE_UPDATES_FAILED, "Failed to request live updates", ""});
    EXPECT_EQ(take_described(), Texts{"error 10182"});
}

// --- the gateway's limits -------------------------------------------------------------------

TEST_F(CoreTest, SmallBarsThatPacingWouldRefuseAreHeldAndLeaveNothingBehind) {
    connect_up();
    auto first = stream(11, "30 secs");
    const std::size_t waitingBefore = core.waiting();
    // The copy has the same contract and settings as the first, so it makes an identical request;
    // its id and active flag are cleared so that it looks like one not yet asked for.
    auto again = std::make_shared<BarList>(*first);
    again->reqId = 0;
    again->active = false;
    try {
        // The clock has not moved since the first request, so the whole gap is left: the text says
        // 15 s, and after exactly 15 s below the same request goes out.
        core.historical_data(again, now.steady(), out);
        ADD_FAILURE() << "not held";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), CODE_PACING_HELD);
        EXPECT_NE(std::string(e.what()).find("try again in 15 s"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(core.waiting(), waitingBefore);
    EXPECT_EQ(again->reqId, 0);

    // The stream's own id dying within the gap is not asked for again either: IB would refuse.
    const int dead = first->reqId;
    deliver(ErrMsg{dead, CODE_LIVE_UPDATES_FAILED, "Failed to request live updates", ""});
    EXPECT_EQ(take_described(), Texts{"error 10182"});
    EXPECT_EQ(first->reqId, dead);

    advance(std::chrono::seconds(15));
    auto p = core.historical_data(again, now.steady(), out);
    EXPECT_EQ(take_described(), Texts{"> REQ_HISTORICAL_DATA"});
    EXPECT_FALSE(p->done);
}

TEST_F(CoreTest, MinuteBarsAreNeverHeld) {
    connect_up();
    // These are identical requests at one instant, five more than the limit; a held one would
    // throw and end the test. stream() answers each, so none is left waiting.
    for (int i = 0; i < HISTORICAL_LIMIT + 5; ++i) stream(11, "1 min");
    EXPECT_EQ(core.waiting(), 0u);
}

TEST_F(CoreTest, TheMessageRateHoldsTheFrameAfterTheLimit) {
    // write_delay asks and written records, so a caller needs both for each frame: without written
    // the count would not grow. Neither needs a session to have begun.
    for (int i = 0; i < MESSAGE_RATE_LIMIT; ++i) {
        ASSERT_EQ(core.write_delay(now.steady()), SteadyDuration::zero()) << i;
        core.written(now.steady());
    }
    // The frames were all recorded at the same moment, so the whole window has to pass; at exactly
    // its end the delay is zero again.
    EXPECT_EQ(core.write_delay(now.steady()), SteadyDuration(MESSAGE_RATE_WINDOW));
    advance(MESSAGE_RATE_WINDOW);
    EXPECT_EQ(core.write_delay(now.steady()), SteadyDuration::zero());
}

// --- frames --------------------------------------------------------------------------------

TEST_F(CoreTest, FramesCutAtEveryByteGiveTheSameActions) {
    connect_up();
    Contract contract = es();
    auto request = core.contract_details(contract, out);
    take();
    ContractDetails d;
    d.contract = es();
    const std::string bytes = message_frame(ContractData{request->reqId, d}) +
                              message_frame(ErrMsg{-1, 2104, "farm OK", ""}) +
                              message_frame(ContractDataEnd{request->reqId});
    for (char ch : bytes) {
        // Checked before each byte, the last one included, so the request may end on nothing short
        // of the complete third frame.
        EXPECT_FALSE(request->done);
        // The view covers the loop's own char, which the next pass overwrites, so the core has to
        // copy what it is fed.
        receive(std::string_view(&ch, 1));
    }
    EXPECT_EQ(take_described(), Texts{"wake"});
    EXPECT_EQ(request->details.size(), 1u);
}

TEST_F(CoreTest, ABrokenLengthClosesTheSessionAndNothingAfterItIsRead) {
    connect_up();
    auto ticker = line();
    // The explicit length is needed, as a string built from the literal alone would stop at the
    // first NUL and be empty.
    receive(std::string("\0\0\0\0", 4) +
            message_frame(TickPrice{ticker->tickerId, 1, 4800, 1, {}}));
    EXPECT_EQ(take_described(), Texts{"close 505"});
    EXPECT_TRUE(std::isnan(ticker->bid));
}

TEST_F(CoreTest, AnUnreadableFrameIsSkippedAndTheNextIsRead) {
    connect_up();
    auto ticker = line();
    const std::string unknown = fields_frame({"999", "1", "x"});
    const std::string badField = fields_frame({"1", "6", "5", "1", "abc", "1", "0"});
    // The second unknown frame follows another skipped one, so skipping must leave the reader at
    // the start of the next frame each time. Unlike a broken length, a bad payload keeps the
    // session up, because the frame's length still tells where the next one begins.
    receive(unknown + badField + unknown +
            message_frame(TickPrice{ticker->tickerId, 1, 4800, 1, {}}));
    EXPECT_TRUE(take().empty());
    EXPECT_DOUBLE_EQ(ticker->bid, 4800);
    EXPECT_TRUE(core.up());
}

}  // namespace
}  // namespace tws::testing::core_routing
