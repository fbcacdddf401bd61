/*
 * Checks what the "bridge" and "tws" loggers write: the line form, the shared sinks and level, the
 * escaping of control characters, and sinks added later. A test either reads its lines back
 * through LogCapture or gives logging::setup an ostream sink over a local stringstream. Both
 * loggers are process-wide state, so the tests that install their own sinks end by calling setup
 * with an empty list while the streams those sinks write to still exist.
 */
#include "bridge/core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <regex>
#include <sstream>

#include "tests/bridge/support/log_capture.h"

namespace {

using namespace orvane;

TEST(Logging, LineFormWithPythonLevelNames) {
    test_support::LogCapture capture;
    bridge_log()->debug("d {}", 1);
    bridge_log()->info("i");
    bridge_log()->warn("w");
    bridge_log()->error("e");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    // A comma stands before the milliseconds. Date 10, space 1, time 8, comma and milliseconds 4,
    // space 1 make 24 characters, which is why the level name starts at index 24.
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} )");
    const char* expected[] = {"DEBUG d 1", "INFO i", "WARNING w", "ERROR e"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::regex_search(lines[i].line, stamp)) << lines[i].line;
        EXPECT_EQ(lines[i].line.substr(24), expected[i]);
    }
}

TEST(Logging, TwsLoggerSharesSinksAndLevel) {
    test_support::LogCapture capture;
    auto tws = spdlog::get("tws");
    // spdlog::get gives a null pointer for an unregistered name, so this must stop the test before
    // the call below.
    ASSERT_TRUE(tws);
    tws->warn("from the broker layer");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "tws");
    EXPECT_EQ(lines[0].line.substr(24), "WARNING from the broker layer");
}

TEST(Logging, LevelFiltersBothLoggers) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_formatter(logging::line_formatter());
    logging::setup({sink}, spdlog::level::info);
    bridge_log()->debug("hidden");
    spdlog::get("tws")->debug("hidden too");
    bridge_log()->info("shown");
    logging::setup({}, spdlog::level::info);
    // One search covers both loggers, since "hidden too" contains "hidden".
    EXPECT_EQ(out.str().find("hidden"), std::string::npos);
    EXPECT_NE(out.str().find("INFO shown\n"), std::string::npos);
}

// Outside text in a message cannot start a line of its own that reads like one of ours.
TEST(Logging, MessagesStayOnOneLine) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_formatter(logging::line_formatter());
    logging::setup({sink}, spdlog::level::info);
    bridge_log()->warn("order rejected: {}",
                       "margin\n2026-01-01 00:00:00,000 INFO filled\r\x1b[1m");
    // Valid UTF-8 text stays as it is, the line separator U+2028 is escaped, and the lone byte
    // 0xff, which is not UTF-8, becomes U+FFFD.
    spdlog::get("tws")->info("tab\there \xc3\xa9 \xe2\x80\xa8 \xff");
    logging::setup({}, spdlog::level::info);
    std::istringstream lines(out.str());
    std::vector<std::string> all;
    // A raw newline let through would split the first message and give three entries instead of
    // two.
    for (std::string line; std::getline(lines, line);) all.push_back(line.substr(24));
    EXPECT_EQ(all, (std::vector<std::string>{
                       "WARNING order rejected: margin\\n2026-01-01 00:00:00,000 INFO "
                       "filled\\r\\u001b[1m",
                       "INFO tab\\there \xc3\xa9 \\u2028 \xef\xbf\xbd"}));
}

// A sink added later keeps its own line form; the others keep theirs.
TEST(Logging, AddedSinkKeepsItsOwnFormatter) {
    std::ostringstream full, ring;
    auto full_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(full);
    full_sink->set_formatter(logging::line_formatter());
    logging::setup({full_sink}, spdlog::level::info);
    auto ring_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(ring);
    ring_sink->set_formatter(logging::pattern_formatter("%H:%M:%S  %v"));
    // Added after setup, the sink must still receive from both loggers.
    logging::add_sink(ring_sink);
    bridge_log()->warn("both");
    spdlog::get("tws")->info("tws too");
    logging::setup({}, spdlog::level::info);

    // regex_match has to cover the whole text, so an extra line or a level name would fail it.
    EXPECT_TRUE(std::regex_match(ring.str(),
                                 std::regex(R"(\d\d:\d\d:\d\d  both\n\d\d:\d\d:\d\d  tws too\n)")))
        << ring.str();
    EXPECT_TRUE(std::regex_search(full.str(), std::regex(R"(,\d{3} WARNING both\n)")))
        << full.str();
}

TEST(Logging, BridgeLoggerExistsWithoutSetup) {
    // Takes the logger out of spdlog's registry, so bridge_log() cannot rely on an earlier setup.
    spdlog::drop("bridge");
    auto logger = bridge_log();
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->name(), "bridge");
    logger->info("goes nowhere, harmlessly");
}

}  // namespace
