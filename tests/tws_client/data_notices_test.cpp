// What the gateway says of its data: the farm each farm notice names, the farms the connection
// holds for down from a broken notice to the OK for the same farm (never a failure of what the
// notice's id names), and a competing session told once however long it lasts.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <string>

#include "tests/case_names.h"
#include "tests/tws_client/core_fixture.h"
#include "tws/client/farms.h"

namespace tws::testing {
namespace {

ORVANE_PRINT_CASES_BY_NAME

struct NoticeCase {
    const char* name;
    int code;
    const char* text;
    std::optional<FarmNotice> notice;
};

// Each case runs farm_notice once on a code and its text. The result must agree with the expected
// optional both in being there and in its farm, service and up flag.
class FarmNotices : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(FarmNotices, NameTheFarmAfterTheLastColon) {
    const NoticeCase& c = GetParam();
    const auto notice = farm_notice(c.code, c.text);
    // This check comes first and leaves the test on a mismatch, so the dereferences of both
    // optionals below run only when each holds a value.
    ASSERT_EQ(notice.has_value(), c.notice.has_value());
    // Both are empty here, which is the expected answer for a notice that names no farm.
    if (!notice) return;
    EXPECT_EQ(notice->farm, c.notice->farm);
    EXPECT_EQ(notice->service, c.notice->service);
    EXPECT_EQ(notice->up, c.notice->up);
}

// The farm is what follows the colon, lower-cased and trimmed, so " USFuture " gives "usfuture",
// while a site suffix such as ".nj" stays part of the name. A missing colon, nothing after it, or
// a name with garbled characters gives no notice. The code decides too: 10167 ends in a
// well-formed ":usfarm" and still yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarmNotices,
    ::testing::Values(
        NoticeCase{"MarketDataBroken", 2103, "Market data farm connection is broken:usfarm",
                   FarmNotice{"usfarm", FarmService::market_data, false}},
        NoticeCase{"MarketDataOkWithItsSite", 2104, "Market data farm connection is OK:usfarm.nj",
                   FarmNotice{"usfarm.nj", FarmService::market_data, true}},
        NoticeCase{"HistoryBroken", 2105, "HMDS data farm connection is broken:ushmds",
                   FarmNotice{"ushmds", FarmService::history, false}},
        NoticeCase{"HistoryOk", 2106, "HMDS data farm connection is OK:ushmds",
                   FarmNotice{"ushmds", FarmService::history, true}},
        NoticeCase{"SecDefBroken", 2157, "Sec-def data farm connection is broken:secdefnj",
                   FarmNotice{"secdefnj", FarmService::sec_def, false}},
        NoticeCase{"SecDefOk", 2158, "Sec-def data farm connection is OK:secdefil",
                   FarmNotice{"secdefil", FarmService::sec_def, true}},
        NoticeCase{"CaseAndBlanksDoNotCount", 2103,
                   "Market data farm connection is broken: USFuture ",
                   FarmNotice{"usfuture", FarmService::market_data, false}},
        NoticeCase{"NoFarmNamed", 2103, "Market data farm connection is broken", std::nullopt},
        NoticeCase{"EmptyName", 2104, "Market data farm connection is OK:", std::nullopt},
        NoticeCase{"GarbledName", 2103,
                   "Market data farm connection is broken:\xef\xbf\xbd(usfarm\xef\xbf\xbd",
                   std::nullopt},
        NoticeCase{"InactiveIsNoOutage", 2108,
                   "Market data farm connection is inactive but should be available upon "
                   "demand.usfarm",
                   std::nullopt},
        NoticeCase{"OtherCode", 10167, "Displaying delayed market data:usfarm", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

using FarmsDown = CoreTest;

// A farm is held under its name and service together, so only an OK that matches both takes it off
// the list.
TEST_F(FarmsDown, FromTheBrokenNoticeToTheOkOfTheSameFarm) {
    connect_up();
    auto ticker = line();
    deliver(ErrMsg{-1, 2103, "Market data farm connection is broken:usfuture", ""});
    // The repeated notice must not add a second entry: three broken notices leave two farms down,
    // in the order they were first reported.
    deliver(ErrMsg{-1, 2103, "Market data farm connection is broken:usfuture", ""});
    deliver(ErrMsg{-1, 2105, "HMDS data farm connection is broken:ushmds", ""});
    EXPECT_EQ(core.farms_down(), (std::vector<FarmDown>{{"usfuture", FarmService::market_data},
                                                        {"ushmds", FarmService::history}}));
    // The OK of another farm, or of the same name for another service, ends nothing.
    deliver(ErrMsg{-1, 2104, "Market data farm connection is OK:usfarm", ""});
    // The name usfuture is held for market data, while 2106 speaks for history. A match on the
    // name alone would wrongly drop it here, so the size must still be 2.
    deliver(ErrMsg{-1, 2106, "HMDS data farm connection is OK:usfuture", ""});
    EXPECT_EQ(core.farms_down().size(), 2u);
    deliver(ErrMsg{-1, 2104, "Market data farm connection is OK:usfuture", ""});
    EXPECT_EQ(core.farms_down(), (std::vector<FarmDown>{{"ushmds", FarmService::history}}));
    EXPECT_FALSE(ticker->dataStopped) << "a farm notice mutes no line of its own";

    // A new session hears the farms afresh.
    core.session_closed("gone", 1100, out);
    // The farm ushmds never got its OK, so the empty list below can only come from the change of
    // session.
    begin_and_hello();
    EXPECT_TRUE(core.farms_down().empty());
}

// The ids of a live contract request and a live market data line are put on farm notices. An
// ordinary error with such an id would concern that request, but these must only reach the list of
// farms down.
TEST_F(FarmsDown, ANoticeCarryingARequestsIdFailsNothing) {
    connect_up();
    Contract c;
    c.symbol = "ES";
    c.secType = "FUT";
    auto request = core.contract_details(c, out);
    auto ticker = line();
    // Takes away what the connection and the two requests produced, so the comparison below sees
    // the two notices alone.
    take();
    deliver(ErrMsg{request->reqId, 2103, "Market data farm connection is broken:usfuture", ""});
    deliver(ErrMsg{ticker->tickerId, 2157, "Sec-def data farm connection is broken:secdefnj", ""});
    // The notices are still passed on as errors 2103 and 2157; what must not happen is that the
    // request ends or the line stops.
    EXPECT_EQ(take_described(), (std::vector<std::string>{"error 2103", "error 2157"}));
    EXPECT_FALSE(request->done);
    EXPECT_FALSE(ticker->dataStopped);
    EXPECT_TRUE(ticker->lastError.empty());
    EXPECT_EQ(core.farms_down().size(), 2u);
}

// Puts a logger named "tws" over an in-memory ring of 1000 messages, so the tests can count what
// was logged and at which level.
class CompetingSession : public CoreTest {
  protected:
    void SetUp() override {
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
        auto logger = std::make_shared<spdlog::logger>("tws", sink);
        // Both levels that the tests count, info and warn, pass this threshold.
        logger->set_level(spdlog::level::info);
        spdlog::register_logger(logger);
    }
    // Registering a name twice throws in spdlog, so the name is freed for the SetUp of the next
    // test.
    void TearDown() override { spdlog::drop("tws"); }

    // Counts the messages of exactly this level that contain the text. Counts run from SetUp on,
    // so a second warning in a test reads as 2, not 1.
    long logged(spdlog::level::level_enum level, std::string_view part) const {
        long n = 0;
        for (const auto& m : sink->last_raw()) {
            // The payload is not null-terminated, so the view takes its length from the payload's
            // size.
            const std::string_view text(m.payload.data(), m.payload.size());
            n += m.level == level && text.find(part) != std::string_view::npos ? 1 : 0;
        }
        return n;
    }

    // Delivers one price for the line. Tick type 1 is the bid, as the last test confirms by
    // reading it back.
    void tick(const std::shared_ptr<Ticker>& line) {
        deliver(TickPrice{line->tickerId, 1, 6900.25, 3, {}});
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

// Two memories are told apart here: competing_session(), which starts false in each session, and
// the warning already given, which outlives a reconnection and is cleared only by data.
TEST_F(CompetingSession, IsWarnedOnceThroughEveryLineAndAReconnectionUntilDataFlows) {
    connect_up();
    auto a = line(11);
    auto b = line(12);
    const std::string text = "No market data during competing live session";
    deliver(ErrMsg{a->tickerId, CODE_COMPETING_SESSION, text, ""});
    deliver(ErrMsg{b->tickerId, CODE_COMPETING_SESSION, text, ""});
    // With id -1 the notice belongs to no line, yet it tells of the same competing session and
    // adds no warning.
    deliver(ErrMsg{-1, CODE_COMPETING_SESSION, text, ""});
    EXPECT_TRUE(core.competing_session());

    // The gateway goes away and comes back; the other login is still there.
    core.session_closed("gone", 1100, out);
    connect_up();
    EXPECT_FALSE(core.competing_session()) << "a new session is told afresh";
    // The flag is raised again for the new session, but this fourth notice still leaves the
    // warning count at 1.
    deliver(ErrMsg{a->tickerId, CODE_COMPETING_SESSION, text, ""});
    EXPECT_TRUE(core.competing_session());
    EXPECT_EQ(logged(spdlog::level::warn, "logged in elsewhere"), 1);
    EXPECT_EQ(logged(spdlog::level::info, "competing"), 0) << "no line of its own for each line";

    // The first price on one line ends the state for the whole connection. The tick on the second
    // line then finds nothing to end, so the info message is logged once, not twice.
    tick(a);
    EXPECT_FALSE(core.competing_session());
    tick(b);
    EXPECT_EQ(logged(spdlog::level::info, "market data flows again after a competing session"), 1);

    // A later one is a new one.
    deliver(ErrMsg{-1, CODE_COMPETING_SESSION, text, ""});
    EXPECT_EQ(logged(spdlog::level::warn, "logged in elsewhere"), 2);
}

// No notice is repeated after the reconnection, so the new session never has its flag raised. The
// first price must still log that the competing session is over, and a later notice must warn
// again.
TEST_F(CompetingSession, ThatEndedWhileTheGatewayWasAwayIsSaidToBeOver) {
    connect_up();
    auto a = line(11);
    deliver(ErrMsg{-1, CODE_COMPETING_SESSION, "No market data during competing live session", ""});
    core.session_closed("gone", 1100, out);
    connect_up();
    // The price goes in as an encoded frame through receive, and the bid checked next shows that
    // it reached the ticker.
    receive(message_frame(TickPrice{a->tickerId, 1, 6900.25, 3, {}}));
    EXPECT_EQ(a->bid, 6900.25);
    EXPECT_EQ(logged(spdlog::level::info, "market data flows again after a competing session"), 1);
    deliver(ErrMsg{-1, CODE_COMPETING_SESSION, "No market data during competing live session", ""});
    EXPECT_EQ(logged(spdlog::level::warn, "logged in elsewhere"), 2);
}

}  // namespace
}  // namespace tws::testing
