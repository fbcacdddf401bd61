/*
 * Turns scenario descriptions into a running Core and checks what they changed in it. JSON text or
 * the example file becomes a Scenario, core_for builds a Core from it, and the tests read
 * instruments, quotes, limits and calendars back from that Core. The order inside core_for
 * matters: the listing goes into the constructor, and apply_scenario then works on the finished
 * Core. Bad descriptions must end in a ScenarioError at either stage, and fill policies are also
 * sent through JSON and back.
 */
#include "paper/scenario.h"

#include <gtest/gtest.h>

#include "paper/core.h"
#include "tests/case_names.h"
#include "tests/paper/start_time.h"

namespace paper {
namespace {

ORVANE_PRINT_CASES_BY_NAME

using test_time::kStart;

std::unique_ptr<Core> core_for(const Scenario& s) {
    // A scenario without a date starts at kStart. The listing below is built for 1 December 2026
    // whatever date the scenario gives.
    auto clock = std::make_shared<ManualClock>(s.date.value_or(kStart));
    auto core = std::make_unique<Core>(clock, scenario_listing(s, {2026, 12, 1}), s.seed,
                                       s.accounts, Timing{});
    apply_scenario(s, *core);
    return core;
}

TEST(Scenario, ReadmeExampleLoadsAndApplies) {
    // paper/scenarios/example.json is the example of paper/README.md.
    const Scenario s = load_scenario_file(PAPER_EXAMPLE_SCENARIO);
    ASSERT_TRUE(s.date.has_value());
    // A bare date starts at 10:00 New York: 15:00 UTC in December.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(s.date->time_since_epoch()).count(),
              1796137200);
    auto core = core_for(s);
    Market& m = core->market;

    const Instrument* tsla = m.by_symbol("TSLA");
    ASSERT_NE(tsla, nullptr);
    EXPECT_EQ(tsla->details.stockType, "COMMON");
    // Fatal so that the next line does not read expirations through a null chain.
    ASSERT_NE(m.chain("TSLA"), nullptr);
    EXPECT_FALSE(m.chain("TSLA")->expirations.empty());

    const Instrument* cl = m.by_symbol("CLF7");
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->details.contract.exchange, "NYMEX");
    // One contract covers 1000 units, so a move of 1.00 in the price is worth 1000.
    EXPECT_DOUBLE_EQ(cl->multiplier(), 1000.0);

    const Instrument* es = m.by_symbol("ESZ6");
    EXPECT_DOUBLE_EQ(m.quote(*es).ask, 6900.0);
    EXPECT_EQ(es->marketDataType, 3);
    EXPECT_EQ(es->fill.mode, FillPolicy::Mode::Partial);
    EXPECT_EQ(m.by_symbol("MNQZ6")->fill.rejectStatus, "Cancelled");
    EXPECT_EQ(m.chain("AAPL")->marketDataType, 3);
    // The option reports the same type as its chain on the line above. Its symbol reads as AAPL,
    // 15 January 2027, call, strike 240.
    EXPECT_EQ(m.by_symbol("AAPL  270115C00240000")->marketDataType, 3);
    EXPECT_EQ(core->settings.calendars.at("AAPL").layout, "compact");
}

TEST(Scenario, EmptyMarketWhenBuiltinIsOff) {
    const Scenario s = parse_scenario(nlohmann::json::parse(R"({"builtin": false,
        "contracts": [{"secType": "STK", "symbol": "abc", "price": 10}]})"));
    auto core = core_for(s);
    // ESZ6 is in the market of the example scenario, so its absence shows that the built-in
    // contracts were left out.
    EXPECT_EQ(core->market.by_symbol("ESZ6"), nullptr);
    // The scenario spells the symbol in lower case; it has to be found in upper case.
    ASSERT_NE(core->market.by_symbol("ABC"), nullptr);
    EXPECT_DOUBLE_EQ(core->market.quote(*core->market.by_symbol("ABC")).ask, 10.0);
}

TEST(Scenario, LimitsLowerOnlyWhatTheyNameTheRestStayIbs) {
    const Scenario s = parse_scenario(nlohmann::json::parse(R"({"limits": {"maxLines": 3,
        "pacing": false}})"));
    const auto core = core_for(s);
    EXPECT_EQ(core->limits.maxLines, 3);
    // Not named in the JSON, so it keeps its default. maxLines is 3 here and 100 for the empty
    // scenario below.
    EXPECT_EQ(core->limits.maxOpenHistorical, 50);
    EXPECT_FALSE(core->limits.pacing);
    EXPECT_EQ(core_for(Scenario{})->limits.maxLines, 100);
}

struct BadScenario {
    const char* name;
    const char* json;
    // Text that must occur somewhere in the error, usually the offending key or value, so the rest
    // of the wording can change freely.
    const char* mentions;
};

class BadScenarios : public ::testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarios, AreRefusedWithAReason) {
    const auto& c = GetParam();
    try {
        const Scenario s = parse_scenario(nlohmann::json::parse(c.json));
        // Kept inside the try because some descriptions may parse and be refused only when
        // applied. If neither step throws, FAIL ends the test.
        core_for(s);
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
}

// Each row has one thing wrong with it, so the text searched for points to that cause.
INSTANTIATE_TEST_SUITE_P(
    Table, BadScenarios,
    ::testing::Values(
        BadScenario{"NotAnObject", "[]", "JSON object"},
        BadScenario{"BadDate", R"({"date": "tomorrow"})", "date"},
        BadScenario{"NoAccounts", R"({"accounts": []})", "accounts"},
        BadScenario{"DataTypeRange", R"({"marketDataType": 7})", "marketDataType"},
        BadScenario{"FillMode", R"({"fillPolicy": {"mode": "sometimes"}})", "sometimes"},
        BadScenario{"RejectStatus", R"({"fillPolicy": {"mode": "reject", "status": "Gone"}})",
                    "Inactive or Cancelled"},
        BadScenario{"UnknownZone", R"({"timeZone": "Mars/Olympus"})", "timeZone"},
        BadScenario{"NegativeLimit", R"({"limits": {"maxLines": -1}})", "limits"},
        BadScenario{"LimitsNotAnObject", R"({"limits": 100})", "limits"},
        BadScenario{"UnknownOverride", R"({"overrides": {"NOPE": {"price": 1}}})", "NOPE"},
        BadScenario{"FutureWithoutExpiry",
                    R"({"contracts": [{"secType": "FUT", "localSymbol": "CLF7"}]})",
                    "lastTradeDateOrContractMonth"},
        BadScenario{"UnknownSecType", R"({"contracts": [{"secType": "BOND"}]})", "secType"},
        BadScenario{"CalendarLayout", R"({"calendar": {"AAPL": {"layout": "fancy"}}})", "layout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillPolicyJson, RoundTrips) {
    for (const char* text : {R"("never")", R"({"mode": "partial", "chunk": 2})",
                             R"({"mode": "reject", "reason": "x", "status": "Cancelled"})"}) {
        const FillPolicy p = parse_fill_policy(nlohmann::json::parse(text));
        // Compares the parsed policies and not the text, because a short form such as "never" may
        // be written back in a longer spelling.
        EXPECT_EQ(parse_fill_policy(fill_policy_json(p)), p) << text;
    }
}

}  // namespace
}  // namespace paper
