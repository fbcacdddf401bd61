#include "bridge/core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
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
    spdlog::get("tws")->info("tab\there \xc3\xa9 \xe2\x80\xa8 \xff");
    logging::setup({}, spdlog::level::info);
    std::istringstream lines(out.str());
    std::vector<std::string> all;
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
    logging::add_sink(ring_sink);
    bridge_log()->warn("both");
    spdlog::get("tws")->info("tws too");
    logging::setup({}, spdlog::level::info);

    EXPECT_TRUE(std::regex_match(ring.str(),
                                 std::regex(R"(\d\d:\d\d:\d\d  both\n\d\d:\d\d:\d\d  tws too\n)")))
        << ring.str();
    EXPECT_TRUE(std::regex_search(full.str(), std::regex(R"(,\d{3} WARNING both\n)")))
        << full.str();
}

// The token shows as "***" in every line, whichever logger, sink or outside text carried it.
TEST(Logging, SecretsNeverReachASink) {
    const std::string secret = "tok-REDACT-4f2a9c1b";
    const std::string inner = "tok-REDACT";  // taken alone too: the longer one must go whole
    logging::redact_secret(inner);
    logging::redact_secret(secret);
    logging::redact_secret("short");  // too short to guard: left in lines
    std::ostringstream main_out, ring_out, debug_out;
    auto main_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(main_out);
    main_sink->set_formatter(logging::pattern_formatter("%* %v"));
    auto debug_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(debug_out);
    debug_sink->set_formatter(logging::pattern_formatter("%v"));
    debug_sink->set_level(spdlog::level::warn);  // the inner sink's own level still holds
    logging::setup({main_sink, debug_sink}, spdlog::level::debug);
    auto ring_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(ring_out);
    ring_sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    logging::add_sink(ring_sink);

    bridge_log()->info("{}", secret);
    bridge_log()->warn("POST /poll -> 403 bad token {} here, again {}.", secret, secret);
    spdlog::get("tws")->error("gateway said: x{}\ny", secret);
    bridge_log()->info("a short one stays: short; a part stays: {}", inner.substr(0, 7));
    bridge_log()->debug("{}{}", inner, secret);
    logging::setup({}, spdlog::level::info);

    EXPECT_EQ(main_out.str(),
              "INFO ***\n"
              "WARNING POST /poll -> 403 bad token *** here, again ***.\n"
              "ERROR gateway said: x***\\ny\n"
              "INFO a short one stays: short; a part stays: tok-RED\n"
              "DEBUG ******\n");
    EXPECT_EQ(debug_out.str(),
              "POST /poll -> 403 bad token *** here, again ***.\ngateway said: x***\\ny\n");
    EXPECT_EQ(ring_out.str().find("REDACT"), std::string::npos) << ring_out.str();
    EXPECT_EQ(logging::redacted("url?t=" + secret), "url?t=***");
}

TEST(Logging, BridgeLoggerExistsWithoutSetup) {
    spdlog::drop("bridge");
    auto logger = bridge_log();
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->name(), "bridge");
    logger->info("goes nowhere, harmlessly");
}

}  // namespace
