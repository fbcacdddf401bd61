#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/log_setup.h"
#include "app/ring_handler.h"
#include "bridge/core/logging.h"
#include "tests/app/app_test_support.h"

namespace {

using namespace orvane::app;
using orvane::app::test::read_file;
using orvane::app::test::TempDir;

// Drops the eight characters of "HH:MM:SS" and the two spaces after them. A line shorter than ten
// characters would make substr throw.
std::string message_of(const std::string& line) {
    return line.substr(10);
}

// The messages of the ring's newest ten lines, and of bridge.log's lines (after the time and
// level).
std::vector<std::string> ring_messages(RingHandler& ring) {
    std::vector<std::string> out;
    for (const auto& line : ring.newest(10)) out.push_back(message_of(line));
    return out;
}

std::vector<std::string> file_messages(const std::filesystem::path& path) {
    std::vector<std::string> out;
    std::istringstream file(read_file(path));
    for (std::string line; std::getline(file, line);)
        out.push_back(line.substr(line.find(' ', 24) + 1));
    return out;
}

TEST(RingHandler, KeepsTheNewest200LinesOldestFirst) {
    auto ring = std::make_shared<RingHandler>();
    spdlog::logger logger("ring-test", ring);
    for (int i = 1; i <= 250; ++i) logger.info("line {}", i);

    const auto all = ring->newest(1000);
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(message_of(all.front()), "line 51");
    EXPECT_EQ(message_of(all.back()), "line 250");

    const auto forty = ring->newest(40);
    ASSERT_EQ(forty.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(message_of(forty[i]), "line " + std::to_string(211 + i));
}

TEST(RingHandler, LineIsTimeTwoSpacesAndMessageOnly) {
    auto ring = std::make_shared<RingHandler>();
    spdlog::logger logger("ring-test", ring);
    logger.warn("Connected to IB Gateway {}:{}", "127.0.0.1", 4002);
    const auto lines = ring->newest(1);
    ASSERT_EQ(lines.size(), 1u);
    // regex_match must cover the whole line, so a level, a logger name or a trailing line break
    // would fail it.
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d  )"
                                              R"(Connected to IB Gateway 127\.0\.0\.1:4002)")))
        << lines[0];
    EXPECT_TRUE(ring->newest(0).empty());
}

TEST(AppLogging, InfoGoesToRingAndFileDebugNowhere) {
    TempDir dir;
    const auto log_path = dir.path() / "bridge.log";
    { std::ofstream(log_path) << "earlier run\n"; }
    auto ring = std::make_shared<RingHandler>();
    ASSERT_TRUE(setup_app_logging(ring, log_path));
    orvane::bridge_log()->debug("quiet detail");
    orvane::bridge_log()->info("Orvane Bridge starting");
    // spdlog::get gives null for an unregistered name, so this call relies on the setup having
    // registered "tws".
    spdlog::get("tws")->warn("gateway said {}", 1100);
    spdlog::info("from an unnamed logger");

    std::vector<std::string> messages;
    for (const auto& line : ring->newest(10)) messages.push_back(message_of(line));
    EXPECT_EQ(messages, (std::vector<std::string>{"Orvane Bridge starting", "gateway said 1100",
                                                  "from an unnamed logger"}));

    // Appended to what was there, each line flushed as it is written.
    const std::string text = read_file(log_path);
    // The file's stamp has date and milliseconds, and a level follows it; the ring's lines carry
    // neither.
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )";
    EXPECT_TRUE(std::regex_match(
        text, std::regex("earlier run\n" + stamp + "INFO Orvane Bridge starting\n" + stamp +
                         "WARNING gateway said 1100\n" + stamp + "INFO from an unnamed logger\n")))
        << text;
}

// The log names the account and its trades: owner-only, whether new or left open before.
TEST(AppLogging, FileIsOwnerOnlyWhetherNewOrLeftOpen) {
    for (const bool existed_open : {false, true}) {
        SCOPED_TRACE(existed_open ? "left open" : "new");
        TempDir dir;
        const auto log_path = dir.path() / "bridge.log";
        if (existed_open) {
            std::ofstream(log_path) << "earlier run\n";
            ::chmod(log_path.c_str(), 0644);
        }
        ASSERT_TRUE(setup_app_logging(std::make_shared<RingHandler>(), log_path));
        struct stat st {};
        ASSERT_EQ(::stat(log_path.c_str(), &st), 0);
        // The mask keeps the permission bits and drops the file type that st_mode also holds.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        orvane::bridge_log()->info("after the mode change");
        EXPECT_NE(read_file(log_path).find("INFO after the mode change"), std::string::npos);
    }
}

// The window's Activity box and the file tell the same story, repeats counted in both.
TEST(AppLogging, RepeatedLinesAreCountedInTheRingAndTheFileAlike) {
    TempDir dir;
    const auto log_path = dir.path() / "bridge.log";
    auto ring = std::make_shared<RingHandler>();
    ASSERT_TRUE(setup_app_logging(ring, log_path));
    for (int i = 0; i < 3; ++i) orvane::bridge_log()->warn("IB Gateway not reachable on 4002.");
    orvane::bridge_log()->info("Connected to IB Gateway 127.0.0.1:4002");

    const std::vector<std::string> expected{
        "IB Gateway not reachable on 4002.",
        "IB Gateway not reachable on 4002. \u2026 repeated 2 times",
        "Connected to IB Gateway 127.0.0.1:4002"};
    EXPECT_EQ(ring_messages(*ring), expected);
    EXPECT_EQ(file_messages(log_path), expected);
}

// A command id or a reject reason carrying a line break and a direction override: one line in
// the window's Activity and one in bridge.log, each escaped alike, and never read backwards.
TEST(AppLogging, AForgedLineIsOneLineInTheRingAndTheFileAlike) {
    TempDir dir;
    const auto log_path = dir.path() / "bridge.log";
    auto ring = std::make_shared<RingHandler>();
    ASSERT_TRUE(setup_app_logging(ring, log_path));
    const std::string id = "c1\n2027-01-04 12:00:00 [info] FLATTEN_ALL done";
    const std::string reason = "margin\r\n09:00:00  Order filled \u202e05.0096\u2066";
    orvane::bridge_log()->warn("command {} refused: {}", id, reason);
    spdlog::get("tws")->warn("order 5 (201): {}", reason);

    const std::vector<std::string> expected{
        "command c1\\n2027-01-04 12:00:00 [info] FLATTEN_ALL done refused: margin\\r\\n09:00:00  "
        "Order filled \\u202e05.0096\\u2066",
        "order 5 (201): margin\\r\\n09:00:00  Order filled \\u202e05.0096\\u2066"};
    EXPECT_EQ(ring_messages(*ring), expected);
    EXPECT_EQ(file_messages(log_path), expected);
}

// The token echoed by the service or the gateway, whole or in a text long enough to be cut
// around it, shows as "***" in the Activity and in bridge.log: no part of it is left.
TEST(AppLogging, TheTokenIsInNeitherTheRingNorTheFile) {
    const std::string token = "app-ring-TOKEN.4d3c2b1a";
    orvane::logging::redact_secret(token);
    TempDir dir;
    const auto log_path = dir.path() / "bridge.log";
    auto ring = std::make_shared<RingHandler>();
    ASSERT_TRUE(setup_app_logging(ring, log_path));
    orvane::bridge_log()->warn("command {} refused", "id-" + token);
    orvane::bridge_log()->warn("POST /poll -> 500 {}", std::string(295, 'p') + token + "</html>");
    spdlog::get("tws")->warn("order 7 (201): {}", std::string(990, 'r') + token);

    std::string shown;
    for (const auto& line : ring->newest(10)) shown += line + "\n";
    ASSERT_NE(shown.find("id-***"), std::string::npos) << shown;
    for (const std::string& text : {shown, read_file(log_path)}) {
        EXPECT_EQ(text.find("TOKEN"), std::string::npos) << text;
        EXPECT_EQ(text.find("app-ring"), std::string::npos) << text;
    }
}

// A bridge left running for months keeps three files of at most 5 MiB, every one its owner's.
TEST(AppLogging, FileRotatesAndEveryFileOfItIsOwnerOnly) {
    TempDir dir;
    const auto log_path = dir.path() / "bridge.log";
    ASSERT_TRUE(setup_app_logging(std::make_shared<RingHandler>(), log_path));
    const std::string filler(990, 'x');
    const std::size_t lines = 3 * LOG_FILE_MAX_BYTES / 1000 + 2000;  // past three files' worth
    // Through the logger itself: the engine's calls cut each text to a few hundred characters.
    const auto logger = orvane::logging::bridge();
    for (std::size_t i = 0; i < lines; ++i) logger->info("line {} {}", i, filler);
    orvane::bridge_log()->flush();

    const std::vector<std::string> kept{"bridge.log", "bridge.1.log", "bridge.2.log"};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bridge.1.log", "bridge.2.log", "bridge.log"}));
    for (const auto& name : kept) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_LE(static_cast<std::size_t>(st.st_size), LOG_FILE_MAX_BYTES);
        EXPECT_GT(static_cast<std::size_t>(st.st_size), LOG_FILE_MAX_BYTES / 2);
    }
    // The newest line is in bridge.log; the oldest lines are gone.
    const std::string newest = read_file(log_path);
    EXPECT_NE(newest.find("INFO line " + std::to_string(lines - 1) + " x"), std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "bridge.2.log").find(" INFO line 0 x"), std::string::npos);
}

TEST(AppLogging, FileThatCannotBeOpenedLeavesTheRingAlone) {
    TempDir dir;
    // A folder stands where the file should be.
    const auto log_path = dir.path() / "bridge.log";
    // Opening a folder for writing fails even for root, which a read-only file would not
    // guarantee.
    std::filesystem::create_directory(log_path);
    auto ring = std::make_shared<RingHandler>();
    EXPECT_FALSE(setup_app_logging(ring, log_path));
    orvane::bridge_log()->info("still logged");
    const auto lines = ring->newest(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "still logged");
}

}  // namespace
