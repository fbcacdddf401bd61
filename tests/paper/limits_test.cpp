// IB's limits on a session: market-data lines, open historical requests and the pacing of
// requests for short bars. The pacing is checked on its own with times it is told; the limits
// on a session without a socket, on a clock that moves only when told.

#include "paper/limits.h"

#include <gtest/gtest.h>

#include "paper/core.h"
#include "paper/session.h"
#include "tests/case_names.h"
#include "tests/paper/start_time.h"
#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace std::chrono_literals;
using test_time::kStart;

// --- Pacing on its own -----------------------------------------------------------------------

struct Step {
    // Offset from kStart, not from the step before.
    std::chrono::milliseconds at;
    // Two steps with the same identity stand for one request asked twice. The burst limit goes by
    // `series` instead, so requests that differ can still add up there.
    std::string identity;
    std::string series;
    bool bidAsk;
    PacingViolation expect;
};

struct PacingCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr auto kOk = PacingViolation::none;

// `count` different requests for different series, `gap` apart from `from`, all served.
std::vector<Step> spread(int count, std::chrono::milliseconds from, std::chrono::milliseconds gap,
                         bool bidAsk = false) {
    std::vector<Step> out;
    // The identities all differ, and a series comes back only every seventh request. With the 3 s
    // gap used below that is 21 s apart, so neither the identical rule nor the burst rule steps in
    // and only the ten-minute count is tested.
    for (int i = 0; i < count; ++i)
        out.push_back(
            {from + gap * i, "r" + std::to_string(i), "s" + std::to_string(i % 7), bidAsk, kOk});
    return out;
}

// Five different requests for one series within half a second.
std::vector<Step> five_on_one_series() {
    std::vector<Step> out;
    for (int i = 0; i < 5; ++i)
        out.push_back({i * 100ms, "r" + std::to_string(i), "S", false, kOk});
    return out;
}

template <class... More>
std::vector<Step> then(std::vector<Step> steps, More... more) {
    (steps.push_back(more), ...);
    return steps;
}

// A request exactly 15 s or 600 s old no longer counts. In the sixty-request row the requests run
// from 0 to 177 s, so the one at 180 s is the 61st. At 600 s the first has dropped out, 59 remain
// and the new one fits; had the refusal at 180 s been recorded, there would still be 60.
std::vector<PacingCase> pacing_cases() {
    // A bid/ask request weighs two: the third would bring the burst to six against a limit of
    // five, and thirty of them use up all sixty places of the ten minutes.
    return {
        {"IdenticalWithinFifteenSeconds",
         {{0ms, "A", "S", false, kOk}, {14999ms, "A", "S", false, PacingViolation::identical}}},
        {"IdenticalAfterFifteenSeconds",
         {{0ms, "A", "S", false, kOk}, {15000ms, "A", "S", false, kOk}}},
        {"RefusedRequestsDoNotRestartTheWindow",
         {{0ms, "A", "S", false, kOk},
          {14000ms, "A", "S", false, PacingViolation::identical},
          {15000ms, "A", "S", false, kOk}}},
        {"SixthForOneSeriesWithinTwoSeconds",
         then(five_on_one_series(), Step{500ms, "r5", "S", false, PacingViolation::burst})},
        {"SixthForOneSeriesAfterTwoSeconds",
         then(five_on_one_series(), Step{2100ms, "r5", "S", false, kOk})},
        {"OtherSeriesDoNotAddUp", then(five_on_one_series(), Step{500ms, "r5", "T", false, kOk})},
        {"BidAskCountsTwiceInABurst",
         {{0ms, "A", "S", true, kOk},
          {100ms, "B", "S", true, kOk},
          {200ms, "C", "S", true, PacingViolation::burst}}},
        {"SixtyInTenMinutesThenOneMore",
         then(spread(60, 0ms, 3s), Step{180s, "x", "X", false, PacingViolation::tenMinutes},
              Step{600s, "x", "X", false, kOk})},
        {"BidAskCountsTwiceInTenMinutes",
         then(spread(30, 0ms, 3s, true), Step{90s, "x", "X", false, PacingViolation::tenMinutes})},
    };
}

class Pacing : public ::testing::TestWithParam<PacingCase> {};

// One pacing object lives through the whole case, so the steps admitted earlier decide the later
// answers.
TEST_P(Pacing, RefusesWhatIbRefuses) {
    HistoryPacing pacing;
    const auto& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(pacing.admit({s.identity, s.series, s.bidAsk}, kStart + s.at), s.expect)
            << "step " << i << " (" << s.identity << " at " << s.at.count() << " ms)";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Pacing, ::testing::ValuesIn(pacing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Limits on a session ---------------------------------------------------------------------

class SessionLimits : public ::testing::Test {
  protected:
    // The session hands its outgoing frames straight to reader_, so no socket is needed. ASSERT
    // macros return from the function and don't compile in a constructor, so the greeting is
    // checked with EXPECT.
    SessionLimits()
        : clock_(std::make_shared<ManualClock>(kStart)),
          core_(clock_, builtin_listing({2026, 12, 1}), 3, AccountSetup{}, Timing{}),
          session_(core_, [this](std::string frame) { reader_.feed(frame); }) {
        EXPECT_TRUE(session_.on_bytes(tws::encode_client_greeting() +
                                      tws::encode(tws::StartApi{1, ""}, 178).frame));
        // Takes the start-up messages out of the reader, so that the first answer_to() of a test
        // sees only what its own request brought.
        drain();
    }

    void send(const tws::Request& r) { ASSERT_TRUE(session_.on_bytes(tws::encode(r, 178).frame)); }

    // Empties the reader; any status but a whole frame ends the loop. The first frame ever read is
    // dropped undecoded, and greeted_ remembers that across calls.
    std::vector<tws::Message> drain() {
        std::vector<tws::Message> out;
        for (;;) {
            auto r = reader_.next();
            if (r.status != tws::FrameReader::Status::frame) break;
            if (!greeted_) {
                greeted_ = true;  // the server's hello
                continue;
            }
            out.push_back(std::get<tws::Message>(tws::decode_message(r.payload, 178)));
        }
        return out;
    }

    // What one request brought: its errors, and whether it was served.
    struct Answer {
        std::vector<tws::ErrMsg> errors;
        bool served = false;
    };
    // `Served` is the message type whose arrival counts as service. Replies are matched by type
    // and not by id, so each request has to be drained before the next is sent.
    template <class Served>
    Answer answer_to(const tws::Request& r) {
        send(r);
        Answer a;
        for (const auto& m : drain()) {
            if (auto* e = std::get_if<tws::ErrMsg>(&m)) a.errors.push_back(*e);
            if (std::holds_alternative<Served>(m)) a.served = true;
        }
        return a;
    }

    // Each call names the same contract and only the ticker id differs, so the limit is seen to
    // count requests, not distinct contracts.
    Answer line(int tickerId, bool snapshot = false) {
        tws::ReqMktData r;
        r.tickerId = tickerId;
        r.contract.secType = "FUT";
        r.contract.localSymbol = "ESZ6";
        r.contract.exchange = "CME";
        r.snapshot = snapshot;
        return answer_to<tws::MarketDataType>(r);
    }

    // Calls that differ only in reqId are identical requests for the pacing; PacedBarSizes relies
    // on this. With `keep` the request stays open after its bars and holds one of the places.
    Answer history(int reqId, const char* bar, bool keep = false, const char* what = "TRADES",
                   const char* duration = "1800 S") {
        tws::ReqHistoricalData r;
        r.reqId = reqId;
        r.contract.secType = "FUT";
        r.contract.localSymbol = "ESZ6";
        r.contract.exchange = "CME";
        r.durationStr = duration;
        r.barSizeSetting = bar;
        r.whatToShow = what;
        r.keepUpToDate = keep;
        return answer_to<tws::HistoricalData>(r);
    }

    static void expect_refused(const Answer& a, int id, int code, const std::string& text) {
        EXPECT_FALSE(a.served);
        ASSERT_EQ(a.errors.size(), 1u);
        EXPECT_EQ(a.errors[0].id, id);
        EXPECT_EQ(a.errors[0].errorCode, code);
        EXPECT_EQ(a.errors[0].errorString, text);
    }

    // Members are built in this order: core_ needs the clock, and session_ holds a callback into
    // reader_, so reader_ has to exist before it and outlive it.
    std::shared_ptr<ManualClock> clock_;
    Core core_;
    tws::FrameReader reader_;
    Session session_;
    bool greeted_ = false;
};

TEST_F(SessionLimits, AHundredLinesThenError101UntilOneIsCancelled) {
    for (int id = 1; id <= 100; ++id) ASSERT_TRUE(line(id).served) << id;
    expect_refused(line(101), 101, 101, "Max number of tickers has been reached");
    expect_refused(line(102, true), 102, 101, "Max number of tickers has been reached");

    // Leaves 99 lines, so the id refused before now makes the hundredth.
    send(tws::CancelMktData{5});
    EXPECT_TRUE(line(101).served) << "a cancelled line frees its place";
    expect_refused(line(103), 103, 101, "Max number of tickers has been reached");

    const SessionLoad l = session_.load();
    EXPECT_EQ(l.clientId, 1);
    EXPECT_EQ(l.lines, 100u);
    EXPECT_EQ(l.peakLines, 100u);
    // Ids 101, 102 and 103 were each turned away once; a refusal raises neither the line count nor
    // the peak.
    EXPECT_EQ(l.refusedLines, 3);
}

TEST_F(SessionLimits, FiftyOpenHistoricalRequestsThenError162UntilOneIsCancelled) {
    const std::string full =
        "Historical Market Data Service error message:Only 50 simultaneous API historical data "
        "requests allowed.";
    // One-minute bars are not paced, so fifty identical requests at one moment pass, and `keep`
    // holds each of them open.
    for (int id = 1; id <= 50; ++id) ASSERT_TRUE(history(id, "1 min", true).served) << id;
    expect_refused(history(51, "1 min"), 51, 162, full);
    expect_refused(history(52, "1 day", true, "TRADES", "1 M"), 52, 162, full);

    send(tws::CancelHistoricalData{7});
    EXPECT_TRUE(history(53, "1 min", true).served) << "a cancelled stream frees its place";
    expect_refused(history(54, "1 min"), 54, 162, full);

    const SessionLoad l = session_.load();
    EXPECT_EQ(l.streams, 50u);
    EXPECT_EQ(l.peakStreams, 50u);
    // Requests 51, 52 and 54. Historical refusals have a counter of their own, so the one for
    // lines stays at zero.
    EXPECT_EQ(l.refusedHistory, 3);
    EXPECT_EQ(l.refusedLines, 0);
}

struct BarPacing {
    const char* name;
    const char* bar;
    bool paced;
};

// SessionLimits is already a Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class PacedBarSizes : public SessionLimits, public ::testing::WithParamInterface<BarPacing> {};

TEST_P(PacedBarSizes, AnIdenticalRequestWithinFifteenSeconds) {
    const auto& c = GetParam();
    ASSERT_TRUE(history(1, c.bar).served);
    clock_->advance(14s);
    const Answer again = history(2, c.bar);
    if (c.paced) {
        expect_refused(again, 2, 162,
                       "Historical Market Data Service error message:Historical data request "
                       "pacing violation");
        // Now 15 s after request 1 but only 1 s after the refused one, so the refusal must not
        // have restarted the window.
        clock_->advance(1s);
        EXPECT_TRUE(history(3, c.bar).served) << "served again after 15 s";
    } else {
        EXPECT_TRUE(again.served);
        EXPECT_TRUE(again.errors.empty());
    }
    EXPECT_EQ(session_.load().refusedHistory, c.paced ? 1 : 0);
}

// The sizes sit on both sides of the border: 30 secs is still paced, 1 min is not.
INSTANTIATE_TEST_SUITE_P(Table, PacedBarSizes,
                         ::testing::Values(BarPacing{"OneSecond", "1 secs", true},
                                           BarPacing{"ThirtySeconds", "30 secs", true},
                                           BarPacing{"OneMinute", "1 min", false},
                                           BarPacing{"OneHour", "1 hour", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionLimits, PacingCanBeSwitchedOffAndLimitsLowered) {
    // Two lines, one open historical request, no pacing. This is set after the session was
    // created, so the session has to follow later changes to the limits in core_.
    core_.limits = Limits{2, 1, false};
    EXPECT_TRUE(history(1, "5 secs").served);
    EXPECT_TRUE(history(2, "5 secs").served) << "pacing off";
    // The first of these to stay open; requests 1 and 2 were done once answered and kept no place.
    EXPECT_TRUE(history(3, "5 secs", true).served);
    expect_refused(history(4, "5 secs"), 4, 162,
                   "Historical Market Data Service error message:Only 1 simultaneous API "
                   "historical data requests allowed.");
    EXPECT_TRUE(line(1).served);
    EXPECT_TRUE(line(2).served);
    EXPECT_EQ(line(3).errors.at(0).errorCode, 101);
}

}  // namespace
}  // namespace paper
