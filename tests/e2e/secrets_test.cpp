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

// A service and a gateway that try to make the token appear: the service echoes it in a
// command's id, name and symbol and in its error pages, the gateway in a reject reason. None of
// it reaches the bridge's log, its state or command file, or the gateway: the commands are
// refused, the texts shown as "***". Every file of the run but bridge.json is searched: the
// programs' output, the stand-in's record, the state and command files.
TEST_F(Secrets, EchoesOfTheTokenByTheServiceAndTheGatewayAreNeverShown) {
    const std::string& token = rig_->token();
    const std::string refusal = "command holds the bridge token; nothing done";
    const Json buy{{"symbol", kFrontMicro}, {"side", "BUY"}};
    struct Echo {
        std::string id, name;
        Json params;
    };
    const Echo echoes[] = {
        {"e1-" + token, "OPEN", buy},
        {"e2", "OPEN" + token, buy},
        {"e3", "OPEN", Json{{"symbol", token}, {"side", "BUY"}}},
        {"e4", "CLOSE", Json{{"symbol", kFrontMicro}, {"note", Json::array({"x" + token})}}},
    };
    for (const Echo& e : echoes) {
        SCOPED_TRACE(e.id);
        rig_->service().queue(Json{{"_id", e.id}, {"command", e.name}, {"params", e.params}});
        // The stand-in's record shows the token as "***" too.
        std::string recorded = e.id;
        if (const auto at = recorded.find(token); at != std::string::npos) {
            recorded.replace(at, token.size(), "***");
        }
        const auto answer = rig_->service().report(recorded, 20s);
        ASSERT_TRUE(answer) << rig_->bridge().err_since_start();
        EXPECT_EQ(field(*answer, "error"), refusal) << answer->dump();
    }

    // Error pages and error bodies of the service.
    rig_->service().add_fault(Json{{"endpoint", "/poll"},
                                   {"kind", "status"},
                                   {"status", 500},
                                   {"body", "<html>token " + token + " is not valid here</html>"},
                                   {"count", 2}});
    rig_->service().add_fault(Json{{"endpoint", "/heartbeat"},
                                   {"kind", "status"},
                                   {"status", 403},
                                   {"json", Json{{"error", "token " + token + " refused"}}},
                                   {"count", 1}});
    ASSERT_TRUE(rig_->bridge().wait_for_err("-> 500", 20s)) << rig_->bridge().err_since_start();
    ASSERT_TRUE(rig_->bridge().wait_for_err("-> 403", 40s)) << rig_->bridge().err_since_start();

    // The gateway's reject reason carries it.
    const std::string reason = "margin for account of " + token + " exceeded";
    rig_->paper().reject_next(reason, "Inactive");
    const double last = rig_->paper().quote(kFrontMicro).at("last").get<double>();
    const auto tick = [](double p) { return std::round(p * 4) / 4; };
    const Json rejected = rig_->service().command("e5", "OPEN",
                                                  Json{{"symbol", kFrontMicro},
                                                       {"side", "BUY"},
                                                       {"stopPrice", tick(last - 20)},
                                                       {"targetPrice", tick(last + 20)}},
                                                  40s);
    ASSERT_TRUE(rejected.contains("error")) << rejected.dump();
    ASSERT_TRUE(rig_->bridge().wait_for_err("***", 10s));

    // Nothing of the refused commands went to the gateway; what it holds of the token is the
    // reason the test gave it.
    std::string orders = rig_->paper().orders().dump();
    for (auto at = orders.find(reason); at != std::string::npos; at = orders.find(reason)) {
        orders.erase(at, reason.size());
    }
    EXPECT_EQ(orders.find(token), std::string::npos) << orders;

    const std::string log = rig_->bridge().err_all();
    EXPECT_EQ(log.find(token), std::string::npos) << "the token is in the bridge's log";
    EXPECT_NE(log.find("refused: it holds the bridge token"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(rig_->dir() / "orvane-bridge-commands.json"));
    for (const auto& entry : fs::recursive_directory_iterator(rig_->dir())) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name == "bridge.json") continue;
        EXPECT_EQ(contents(entry.path()).find(token), std::string::npos)
            << "the token is in " << entry.path();
    }
}

}  // namespace
}  // namespace orvane::e2e
