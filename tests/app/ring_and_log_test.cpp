/*
 * Checks the in-memory ring of recent log lines and the logging setup that feeds both the ring and
 * a log file. The tests write through spdlog loggers and read the result back from newest() or
 * from the file on disk. The first two attach a ring to a private logger. The others call
 * setup_app_logging before they log, as it routes the shared loggers to that test's own ring and
 * temporary folder.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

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
