// The watch list and the one-minute bar upload end to end: what the service receives once the
// bridge has subscribed what it was asked to watch.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/support/control.h"
#include "tests/e2e/support/rig.h"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

class Feeds : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_ =
            std::make_unique<Rig>(std::string("feeds-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        rig_->start_paper(Json{{"seed", 11}});
        rig_->start_standin();
        // In place before the bridge's first pass, which fetches it.
        rig_->service().set_watch(Json{{"symbols", Json::array({"mesz6", "mnqz6"})},
                                       {"underlyings", Json::array({Json{{"symbol", "SPY"}}})}});
        rig_->start_bridge();
        ASSERT_TRUE(rig_->wait_connected(30s)) << rig_->bridge().err_since_start();
    }
    void TearDown() override {
        if (HasFailure()) rig_->keep();
    }

    std::unique_ptr<Rig> rig_;
};

TEST_F(Feeds, WatchedSymbolsAreStreamedAndTheFirstUploadIsABackfillOfClosedMinutes) {
    const auto first = rig_->service().wait_for(
        "/bars", [](const Json&) { return true; }, 60s);
    ASSERT_TRUE(first.has_value()) << rig_->bridge().err_since_start();
    EXPECT_TRUE(rig_->bridge().wait_for_err("streaming SPY bars for the options bot", 5s))
        << rig_->bridge().err_since_start();
    // The first upload's bodies go out back to back; the next upload is 20 s later.
    std::this_thread::sleep_for(5s);
    const double start = record_time(*first);
    std::vector<Json> bodies;
    for (const Json& e : rig_->service().entries("/bars")) {
        if (record_time(e) - start < 5.0) bodies.push_back(e);
    }
    ASSERT_FALSE(bodies.empty());

    std::map<std::string, std::vector<std::int64_t>> times;
    for (const Json& e : bodies) {
        const Json rows = field(field(e, "body"), "bars");
        ASSERT_TRUE(rows.is_array()) << e.dump();
        EXPECT_LE(rows.size(), 2000u);
        for (const Json& row : rows) {
            EXPECT_EQ(keys_of(row), (std::vector<std::string>{"conId", "symbol", "product", "t",
                                                              "o", "h", "l", "c", "v"}));
            const std::int64_t t = row.at("t");
            // Only closed minutes: the bar's minute had ended when the body was sent.
            EXPECT_LE(static_cast<double>(t + 60000) / 1000.0, record_time(e) + 1.0) << row.dump();
            times[row.at("symbol")].push_back(t);
        }
    }
    ASSERT_EQ(times.size(), 3u) << "symbols uploaded: " << times.size();
    EXPECT_TRUE(times.count("MESZ6") && times.count("MNQZ6") && times.count("SPY"));
    EXPECT_LE(times["MESZ6"].size(), 400u);
    EXPECT_LE(times["MNQZ6"].size(), 400u);
    EXPECT_GT(times["MESZ6"].size(), 300u);  // two days of history hold far more than 400
    EXPECT_LE(times["SPY"].size(), 6000u);
    // Five sessions of 09:30-16:00 minutes asked for, the morning's among them: the four before
    // it whole.
    EXPECT_GE(times["SPY"].size(), 4 * 390u);
    for (const auto& [symbol, ts] : times) {
        for (std::size_t i = 1; i < ts.size(); ++i) {
            EXPECT_LT(ts[i - 1], ts[i]) << symbol << " row " << i << ": out of order or twice";
        }
    }

    // The connected heartbeat quotes the first watched symbol.
    const auto beat = rig_->service().wait_for(
        "/heartbeat", [](const Json& e) { return field(field(e, "body"), "quote").is_object(); },
        40s);
    ASSERT_TRUE(beat.has_value()) << "no heartbeat with a quote";
    const Json body = field(*beat, "body");
    EXPECT_EQ(field(body, "needsLogin"), false);
    EXPECT_EQ(field(field(body, "quote"), "symbol"), "MESZ6") << body.dump();
}

}  // namespace
}  // namespace orvane::e2e
