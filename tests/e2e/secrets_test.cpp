// The bridge token end to end: through a trading day in miniature at DEBUG (connect, a watch
// list with bars, a bracket opened and closed, the gateway dropped and reconnected), the token
// stays in bridge.json and appears in no log line, record or other file of the run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/support/control.h"
#include "tests/e2e/support/rig.h"

namespace orvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode hands over the bytes as they lie on disk, so the token search sees exactly what was
// written.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Masks off the file-type bits, so a regular file's 0100600 becomes 0600. A failed stat gives 0,
// which cannot equal 0600, so a missing file fails the mode checks too.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class Secrets : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_ = std::make_unique<Rig>("secrets");
        rig_->start_paper(Json{{"seed", 11}});
        rig_->start_standin();
        rig_->service().set_watch(
            Json{{"symbols", Json::array({kFrontMicro})}, {"underlyings", Json::array()}});
        rig_->start_bridge(/*verbose=*/true);
        ASSERT_TRUE(rig_->wait_connected(30s)) << rig_->bridge().err_since_start();
    }
    // Runs while rig_ still exists, since the fixture's members are destroyed only after TearDown.
    void TearDown() override {
        if (HasFailure()) rig_->keep();
    }

    std::unique_ptr<Rig> rig_;
};

TEST_F(Secrets, TheTokenStaysInBridgeJsonThroughATradingDayAtDebug) {
    const double last = rig_->paper().quote(kFrontMicro).at("last").get<double>();
    // Rounds to the nearest quarter: 100.30 * 4 = 401.2, rounds to 401, and 401 / 4 = 100.25. The
    // bracket prices are derived from the live quote, so they need this step.
    const auto tick = [](double p) { return std::round(p * 4) / 4; };
    const Json opened = rig_->service().command("s1", "OPEN",
                                                Json{{"symbol", kFrontMicro},
                                                     {"side", "BUY"},
                                                     {"stopPrice", tick(last - 20)},
                                                     {"targetPrice", tick(last + 20)}},
                                                40s);
    ASSERT_EQ(field(opened, "status"), "Filled") << opened.dump();
    const Json closed = rig_->service().command("s2", "CLOSE", Json{{"symbol", kFrontMicro}}, 40s);
    ASSERT_FALSE(closed.contains("error")) << closed.dump();
    // The predicate accepts any body, because only the report's arrival matters here.
    ASSERT_TRUE(rig_->service().wait_for(
        "/close-report", [](const Json&) { return true; }, 30s))
        << rig_->bridge().err_since_start();

    rig_->paper().drop_connections();
    ASSERT_TRUE(rig_->bridge().wait_for_err(" lost: ", 20s)) << rig_->bridge().err_since_start();
    // Taken only after the loss is logged, and passed to the wait below so that a heartbeat from
    // before the drop cannot pass for the reconnection.
    const std::size_t afterDrop = rig_->service().next_index();
    // Connected again: a heartbeat after the drop carries the account's positions once more.
    ASSERT_TRUE(rig_->service().wait_for(
        "/heartbeat", [](const Json& e) { return field(field(e, "body"), "positions").is_array(); },
        60s, afterDrop))
        << rig_->bridge().err_since_start();
    ASSERT_TRUE(rig_->service().wait_for(
        "/bars", [](const Json&) { return true; }, 60s));

    const std::string log = rig_->bridge().err_all();
    // Without DEBUG lines in the log, the token's absence would prove little about that level, so
    // this stops the test first.
    ASSERT_NE(log.find(" DEBUG "), std::string::npos) << "the bridge did not log at DEBUG";
    EXPECT_EQ(log.find(rig_->token()), std::string::npos) << "the token is in the bridge's log";

    int read = 0;
    for (const auto& entry : fs::recursive_directory_iterator(rig_->dir())) {
        if (!entry.is_regular_file()) continue;
        const fs::path& path = entry.path();
        const std::string text = contents(path);
        ++read;
        // The one file that must hold the token. Finding it here also shows that the search works
        // on the value the other files are checked against.
        if (path.filename() == "bridge.json") {
            EXPECT_NE(text.find(rig_->token()), std::string::npos);
            continue;
        }
        // A non-fatal check, so the walk goes on and names each file that holds the token.
        EXPECT_EQ(text.find(rig_->token()), std::string::npos) << "the token is in " << path;
    }
    // Keeps the scan from passing on an empty or nearly empty directory. The count includes
    // bridge.json, as it is raised before that branch.
    EXPECT_GE(read, 4);  // bridge.json, the state file, the programs' output
    EXPECT_EQ(mode_of(rig_->state_file()), 0600u);
    EXPECT_EQ(mode_of(rig_->dir() / "bridge.json"), 0600u);
    EXPECT_EQ(log.find("can be read by other users"), std::string::npos);
}

}  // namespace
}  // namespace orvane::e2e
