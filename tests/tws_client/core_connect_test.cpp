// The connect and account-load sequence of the core, step by step, and the same sequence
// failed at each step in turn: what was declared by then stays, nothing else changes, every
// request still waiting fails once with the failure's code, and the next attempt is whole.

#include <functional>
#include <map>

#include "core_fixture.h"
#include "tests/case_names.h"
#include "tests/tws_client/test_contracts.h"

namespace tws::testing::core_connect {
namespace {

// Drives a ConnectionCore through a connect by hand and checks the actions it lists, the state it
// keeps and the requests left waiting. Attempt holds the sequence as numbered steps, so a test can
// run them all and finish, or stop before one of them and fail there. The steps append to the
// fixture's out list, and the execution step reads that list back for the id to answer, so a test
// must not take() between load_sent and executions. The parameterised tests pair each step with
// both kinds of failure and start from a core that has already lost one session.
ORVANE_PRINT_CASES_BY_NAME

constexpr const char* CLOSED_TEXT = "the gateway closed the connection";

Contract es() {
    return es_future(11, "ESH4");
}

// A connect attempt, run one step at a time against the core.
class Attempt {
  public:
    // Keeps references to the core and the action list, so both must outlive the attempt; the
    // moment is copied, so moving the fixture's clock later does not move the attempt's.
    Attempt(ConnectionCore& core, Moment now, Actions& out) : core_(core), now_(now), out_(out) {}

    // The values give the running order and also the meaning of FailCase::step: steps with a
    // smaller value have run, the named one has not. step_count stays last because it sizes
    // STEP_NAMES and ends the loops.
    enum StepIndex {
        hello,
        start_api,
        accounts,
        next_id,
        load_sent,
        positions,
        open_orders,
        account_values,
        executions,
        step_count
    };
    static constexpr const char* STEP_NAMES[step_count] = {
        "Hello",     "StartApi",   "ManagedAccounts", "NextValidId", "LoadSent",
        "Positions", "OpenOrders", "AccountValues",   "Executions"};

    void begin() { core_.begin_session(CORE_PEER, CORE_CLIENT_ID, now_.wall); }

    // Expects begin() first and then the steps in ascending order. A failed ASSERT returns from
    // step() alone, so the calling test goes on.
    void step(int i) {
        switch (i) {
            case hello:
                core_.feed(hello_frame());
                ASSERT_TRUE(core_.take_hello().ready);
                break;
            case start_api:
                waits_.push_back(core_.start_api(out_));
                break;
            case accounts:
                deliver(ManagedAccts{CORE_ACCOUNT});
                break;
            case next_id:
                deliver(NextValidId{CORE_NEXT_VALID_ID});
                break;
            case load_sent:
                for (auto& w : core_.load_account(out_)) waits_.push_back(w);
                break;
            case positions:
                deliver(Position{CORE_ACCOUNT, es(), 2, 240050});
                deliver(PositionEnd{});
                break;
            case open_orders:
                deliver(OpenOrderEnd{});
                break;
            case account_values:
                deliver(AcctValue{"NetLiquidation", "250000.5", "USD", CORE_ACCOUNT});
                deliver(AcctDownloadEnd{CORE_ACCOUNT});
                break;
            case executions:
                deliver_executions();
                break;
        }
    }

    void finish() {
        // up() turns true in finish(), not at the last answer: after all nine steps the phase is
        // still loading. session_up takes the action list because it asks again for the kept lines
        // and streams before it lists "up".
        core_.finish_load(now_.wall);
        core_.session_up(now_, out_);
    }

    const std::vector<std::shared_ptr<PendingRequest>>& waits() const { return waits_; }

  private:
    void deliver(const Message& m) { core_.on_message(m, now_, out_); }

    void deliver_executions() {
        // The core draws the request id itself, so it is read back from the frame it wrote.
        // Exactly one such frame may be in the list: one left over from an earlier attempt would
        // fail the size check.
        const auto asked = written_of<ReqExecutions>(out_);
        ASSERT_EQ(asked.size(), 1u);
        ExecutionData d;
        d.reqId = asked[0].reqId;
        d.contract = es();
        d.execution.execId = "0001f4e8.65a7.01.01";
        d.execution.orderId = 89;
        d.execution.clientId = CORE_CLIENT_ID;
        d.execution.side = "BOT";
        d.execution.shares = 2;
        d.execution.cumQty = 2;
        d.execution.price = 4801;
        d.execution.time = "20240105 09:31:05 US/Eastern";
        deliver(d);
        CommissionReport c;
        c.execId = d.execution.execId;
        c.commission = 4.5;
        c.currency = "USD";
        deliver(c);
        deliver(ExecutionDataEnd{asked[0].reqId});
    }

    ConnectionCore& core_;
    Moment now_;
    Actions& out_;
    // Shared ownership keeps each request readable after it has ended, so a test can check done
    // and error and match the pointer against a WakeRequest.
    std::vector<std::shared_ptr<PendingRequest>> waits_;
};

// In the expected list the first wake ends the session start, the next three answer positions,
// open orders and account values, and the last ends the executions.
TEST_F(CoreTest, AConnectListsTheSessionStartTheLoadAndTheStreamsInOrder) {
    Attempt attempt(core, now, out);
    attempt.begin();
    EXPECT_EQ(core.phase(), ConnectionCore::Phase::hello);
    for (int i = 0; i < Attempt::step_count; ++i) attempt.step(i);
    EXPECT_EQ(core.phase(), ConnectionCore::Phase::loading);
    attempt.finish();
    EXPECT_TRUE(core.up());
    EXPECT_EQ(core.waiting(), 0u);
    // The day's executions are a listing, not news (the trade they make is, and so are their
    // commissions, first reports).
    EXPECT_EQ(
        take_described(),
        (std::vector<std::string>{"> START_API", "wake", "> REQ_POSITIONS", "> REQ_ALL_OPEN_ORDERS",
                                  "> REQ_ACCOUNT_DATA", "> REQ_EXECUTIONS", "position 11", "wake",
                                  "wake", "wake", "order status", "commission", "wake", "up"}));
    for (const auto& w : attempt.waits()) EXPECT_TRUE(w->done && !w->error);
    EXPECT_EQ(core.server_version(), CORE_SERVER_VERSION);
    EXPECT_EQ(core.connection_time(), "20240105 09:30:00 EST");
}

TEST_F(CoreTest, TheSessionStartWaitsForBothTheIdAndTheAccountsInEitherOrder) {
    for (const bool idFirst : {true, false}) {
        SCOPED_TRACE(idFirst ? "id first" : "accounts first");
        core.begin_session(CORE_PEER, CORE_CLIENT_ID, now.wall);
        core.feed(hello_frame());
        ASSERT_TRUE(core.take_hello().ready);
        auto start = core.start_api(out);
        if (idFirst)
            deliver(NextValidId{CORE_NEXT_VALID_ID});
        else
            deliver(ManagedAccts{CORE_ACCOUNT});
        EXPECT_FALSE(start->done);
        if (idFirst)
            deliver(ManagedAccts{CORE_ACCOUNT});
        else
            deliver(NextValidId{CORE_NEXT_VALID_ID});
        EXPECT_TRUE(start->done);
        EXPECT_EQ(take_described(), (std::vector<std::string>{"> START_API", "wake"}));
        // Ends this pass so that the next begin_session starts on a closed core; the take() after
        // it keeps whatever the close listed out of the second pass's comparison.
        core.session_closed("reconnecting", CODE_NOT_CONNECTED, out);
        take();
    }
}

// --- failing each step in turn -------------------------------------------------------------

struct FailureKind {
    const char* name;
    int code;
};
const FailureKind SOCKET_CLOSED{"SocketClosed", CODE_NOT_CONNECTED};
const FailureKind REFUSED{"Refused", 326};

struct FailCase {
    std::string name;
    int step;
    FailureKind kind;
};

std::vector<FailCase> fail_cases() {
    std::vector<FailCase> cases;
    for (int step = 0; step < Attempt::step_count; ++step) {
        for (const auto& kind : {SOCKET_CLOSED, REFUSED}) {
            cases.push_back({std::string(Attempt::STEP_NAMES[step]) + "_" + kind.name, step, kind});
        }
    }
    return cases;
}

class ConnectStepFailureTest : public CoreTest, public ::testing::WithParamInterface<FailCase> {
  protected:
    // An earlier session that was up, with a line, a stream and a market data type, and lost.
    void SetUp() override {
        connect_up();
        Actions ignored;
        // Set so that the next session has a type to send again;
        // LeavesNothingInTheWayOfTheNextAttempt expects REQ_MARKET_DATA_TYPE ahead of the line and
        // the stream.
        core.market_data_type(3, ignored);
        earlierLine = line();
        earlierStream = stream();
        core.session_closed(CLOSED_TEXT, CODE_NOT_CONNECTED, out);
        // Drops the earlier session's "down" action, so that the lists the tests check start with
        // the attempt.
        take();
    }

    // Fails the attempt as the client would: a refusal comes as an error the core answers
    // with CloseSession (the hello's own refusal as an Error), then the socket closes.
    void fail(const FailCase& c) {
        if (c.kind.code == REFUSED.code) {
            if (c.step == Attempt::hello) {
                // A server version of 163 in place of 178 makes take_hello report an error, and
                // that error's text and code, not those of the case's kind, go into
                // session_closed.
                core.feed(hello_frame(163));
                const auto hello = core.take_hello();
                ASSERT_TRUE(hello.error.has_value());
                EXPECT_EQ(hello.error->code(), CODE_UNSUPPORTED_VERSION);
                core.session_closed(hello.error->what(), hello.error->code(), out);
                return;
            }
            core.on_message(ErrMsg{-1, 326, "client id already in use", ""}, now, out);
            // back() on an empty vector is undefined, so this has to leave the function first.
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(describe(out.back()), "close 326");
        }
        if (c.step == Attempt::hello) {
            // Half a hello came before the socket went: none of it may reach the next one.
            const std::string hello = hello_frame();
            core.feed(std::string_view(hello).substr(0, hello.size() / 2));
            EXPECT_FALSE(core.take_hello().ready);
        }
        core.session_closed(c.kind.name, c.kind.code, out);
    }

    std::shared_ptr<Ticker> earlierLine;
    std::shared_ptr<BarList> earlierStream;
};

TEST_P(ConnectStepFailureTest, ChangesOnlyWhatTheStepsBeforeItDeclared) {
    const FailCase& c = GetParam();
    Attempt attempt(core, now, out);
    attempt.begin();
    for (int i = 0; i < c.step; ++i) attempt.step(i);
    // Taken before the failure, because afterwards done no longer tells an answered request from a
    // failed one.
    std::map<const PendingRequest*, bool> doneBefore;
    for (const auto& w : attempt.waits()) doneBefore[w.get()] = w->done;
    // Marks where the failure's own actions begin; this works because nothing takes the list
    // between here and fail().
    const std::size_t actionsBefore = out.size();
    fail(c);
    const Actions all = take();

    EXPECT_EQ(core.phase(), ConnectionCore::Phase::down);
    EXPECT_EQ(core.waiting(), 0u);
    // Every entry still waiting fails once, with the failure's code; finished ones stay as they
    // were. Nothing is written after the failure and no session ever came up or went down.
    for (const auto& w : attempt.waits()) {
        int wakes = 0;
        for (std::size_t i = actionsBefore; i < all.size(); ++i) {
            if (const auto* k = std::get_if<WakeRequest>(&all[i])) wakes += k->request == w;
        }
        if (doneBefore[w.get()]) {
            EXPECT_EQ(wakes, 0);
            EXPECT_FALSE(w->error);
        } else {
            EXPECT_EQ(wakes, 1);
            ASSERT_TRUE(w->error);
            EXPECT_EQ(w->error->code(), c.step == Attempt::hello && c.kind.code == REFUSED.code
                                            ? CODE_UNSUPPORTED_VERSION
                                            : c.kind.code);
        }
    }
    for (std::size_t i = actionsBefore; i < all.size(); ++i) {
        const std::string what = describe(all[i]);
        // A prefix match, since a failed wake carries its code, as in "wake 326". A "down: ..."
        // text matches none of the three, so an attempt that did not come up may not report a lost
        // session.
        EXPECT_TRUE(what.rfind("wake", 0) == 0 || what == "close 326" || what == "error 326")
            << what;
    }
    // Goes over the whole list, the steps before the failure included: the earlier line, stream
    // and data type may not be asked for until a session is up.
    for (const auto& what : describe(all)) {
        EXPECT_NE(what, "up");
        EXPECT_NE(what, "> REQ_MKT_DATA");
        EXPECT_NE(what, "> REQ_HISTORICAL_DATA");
        EXPECT_NE(what, "> REQ_MARKET_DATA_TYPE");
    }

    // What the steps before the failure declared, and nothing of the steps after it.
    EXPECT_EQ(written_of<StartApi>(all).size(), c.step > Attempt::start_api ? 1u : 0u);
    // A step has run when c.step is greater than it: failing at LoadSent (4) leaves no
    // REQ_POSITIONS, failing at Positions (5) leaves one.
    EXPECT_EQ(written_of<ReqPositions>(all).size(), c.step > Attempt::load_sent ? 1u : 0u);
    // The earlier session had accounts and an id too, so false here also shows that they do not
    // carry over.
    EXPECT_EQ(core.state().has_managed_accounts(), c.step > Attempt::accounts);
    EXPECT_EQ(core.state().has_next_valid_id(), c.step > Attempt::next_id);
    EXPECT_EQ(core.state().positions().empty(), c.step <= Attempt::positions);
    EXPECT_EQ(core.state().accountValues().empty(), c.step <= Attempt::account_values);
    EXPECT_TRUE(core.state().fills().empty());
    // The earlier session's line and stream wait, without ids, for a session that comes up.
    EXPECT_TRUE(earlierLine->active);
    EXPECT_EQ(earlierLine->tickerId, 0);
    EXPECT_TRUE(earlierStream->active);
    EXPECT_EQ(earlierStream->reqId, 0);
}

TEST_P(ConnectStepFailureTest, LeavesNothingInTheWayOfTheNextAttempt) {
    const FailCase& c = GetParam();
    Attempt failed(core, now, out);
    failed.begin();
    for (int i = 0; i < c.step; ++i) failed.step(i);
    fail(c);
    // Without this a failure after LoadSent would leave its REQ_EXECUTIONS in the list, and the
    // next attempt's execution step would find two where it demands one.
    take();

    Attempt next(core, now, out);
    next.begin();
    for (int i = 0; i < Attempt::step_count; ++i) next.step(i);
    next.finish();
    EXPECT_TRUE(core.up());
    EXPECT_EQ(core.connection_time(), "20240105 09:30:00 EST");
    const auto actions = describe(take());
    // Stepping back four from the end needs a list at least that long; a whole connect lists 13
    // actions before these four.
    const std::vector<std::string> tail(actions.end() - 4, actions.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"> REQ_MARKET_DATA_TYPE", "> REQ_MKT_DATA",
                                              "> REQ_HISTORICAL_DATA", "up"}));
    EXPECT_NE(earlierLine->tickerId, 0);
    EXPECT_NE(earlierStream->reqId, 0);
    EXPECT_EQ(core.state().fills().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, ConnectStepFailureTest, ::testing::ValuesIn(fail_cases()),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                             return info.param.name;
                         });

TEST_F(CoreTest, ASessionThatWasUpSaysWhyItWentDownOnce) {
    connect_up();
    core.session_closed(CLOSED_TEXT, CODE_NOT_CONNECTED, out);
    // The session is already down by now, so the second close lists nothing and its reason is
    // dropped.
    core.session_closed("again", CODE_NOT_CONNECTED, out);
    EXPECT_EQ(take_described(), std::vector<std::string>{std::string("down: ") + CLOSED_TEXT});
    Actions none;
    Contract c = es();
    EXPECT_THROW(core.market_data(c, {}, false, none), Error);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tws::testing::core_connect
