// Options analytics end to end: chains and volatility/earnings context for the underlyings an
// options bot watches reach the service in the heartbeat, a CHAIN command answers with the whole
// chain, and an option of that chain is traded straight away.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/e2e/support/control.h"
#include "tests/e2e/support/rig.h"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

// Runs one rig through the whole options path: the watch list set at the service makes the bridge
// collect chains and context, a heartbeat brings them back, and a row of the chain answered to
// CHAIN supplies the symbol for OPEN. The watch list is in place before the bridge starts, and the
// rig is kept when a test fails. by_symbol turns the heartbeat's arrays into maps, for the waiting
// condition as well as for the checks.
class Options : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_ =
            std::make_unique<Rig>(std::string("options-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        rig_->start_paper(Json{{"seed", 11}});
        rig_->start_standin();
        rig_->service().set_watch(Json{
            {"symbols", Json::array()},
            {"underlyings", Json::array({Json{{"symbol", "spy"}},
                                         Json{{"symbol", "AAPL"}, {"strikesEachSide", 12}}})}});
        rig_->start_bridge();
        // A fatal failure in SetUp makes GoogleTest skip the test body; TearDown still runs and
        // keeps the rig.
        ASSERT_TRUE(rig_->wait_connected(30s)) << rig_->bridge().err_since_start();
    }
    void TearDown() override {
        if (HasFailure()) rig_->keep();
    }

    std::unique_ptr<Rig> rig_;
};

// The records of a heartbeat body's array field by their symbol.
std::map<std::string, Json> by_symbol(const Json& records, bool underlying) {
    std::map<std::string, Json> out;
    // A heartbeat without the array counts as zero records, so the wait goes on. A symbol listed
    // twice counts once, since the later record replaces the earlier.
    if (!records.is_array()) return out;
    for (const Json& r : records) {
        out[underlying ? field(field(r, "underlying"), "symbol").get<std::string>()
                       : field(r, "symbol").get<std::string>()] = r;
    }
    return out;
}

TEST_F(Options, WatchedUnderlyingsReachTheHeartbeatAndAChainOptionTradesAtOnce) {
    // Chains and context must both be complete in the same heartbeat, because the checks that
    // follow read this one body.
    const auto beat = rig_->service().wait_for(
        "/heartbeat",
        [](const Json& e) {
            const Json body = field(e, "body");
            return by_symbol(field(body, "chains"), true).size() == 2 &&
                   by_symbol(field(body, "context"), false).size() == 2;
        },
        150s);
    ASSERT_TRUE(beat.has_value()) << rig_->bridge().err_since_start();
    const Json body = field(*beat, "body");
    auto chains = by_symbol(field(body, "chains"), true);
    // The watch list gave spy no strikesEachSide. AAPL's 12 make 48 rows, four for each unit, so
    // 16 rows correspond to 4 on each side.
    EXPECT_EQ(field(chains["SPY"], "rows").size(), 16u);
    EXPECT_EQ(field(chains["AAPL"], "rows").size(), 40u);  // 48 rows, cut for the heartbeat
    EXPECT_EQ(field(chains["AAPL"], "strikesEachSide"), 12);

    auto context = by_symbol(field(body, "context"), false);
    EXPECT_EQ(keys_of(context["AAPL"]),
              (std::vector<std::string>{"symbol", "iv", "earnings", "at"}));
    EXPECT_TRUE(field(context["AAPL"], "iv").is_object()) << context["AAPL"].dump();
    EXPECT_TRUE(field(field(context["AAPL"], "earnings"), "next").is_string());
    EXPECT_EQ(field(context["SPY"], "earnings"),
              Json({{"next", nullptr}, {"reason", "an ETF has no earnings"}}));
    EXPECT_TRUE(rig_->bridge().wait_for_err("context AAPL: IV rank ", 1s));

    const Json chain = rig_->service().command(
        "ch1", "CHAIN", Json{{"underlying", "aapl"}, {"strikesEachSide", 12}}, 30s);
    ASSERT_EQ(field(chain, "status"), "ok") << chain.dump();
    const Json rows = field(field(chain, "chain"), "rows");
    // The command's answer is not cut to 40 rows as the heartbeat is. Fatal, because rows[0] is
    // read next.
    ASSERT_EQ(rows.size(), 48u);

    const Json opened = rig_->service().command("o1", "OPEN",
                                                Json{{"symbol", field(rows[0], "localSymbol")},
                                                     {"secType", "OPT"},
                                                     {"side", "BUY"},
                                                     {"quantity", 1}},
                                                45s);
    EXPECT_EQ(field(opened, "status"), "Filled") << opened.dump();
    // The same contract id as the row: the symbol led to the very option the chain listed.
    EXPECT_EQ(field(opened, "conId"), field(rows[0], "conId"));
    EXPECT_EQ(field(opened, "tickSize"), 0.01);
}

}  // namespace
}  // namespace orvane::e2e
