/*
 * Checks what becomes of a log message on its way to the sinks: line form, level filtering,
 * escaping, masking of secrets, counting of repeats and cutting of long text. The Logging tests
 * work on the process-wide "bridge" and "tws" loggers, so a test that hands its own string streams
 * to logging::setup calls setup again with no sinks before those streams are destroyed. The
 * Repeats and Cap suites run tables of cases straight through RepeatFilter and capped_message,
 * without a logger or a real clock. The BoundedSink tests then look for the same counting and
 * cutting in the text that private, unregistered loggers write through a BoundedSink.
 */
#include "bridge/core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <sstream>

#include "bridge/core/log_sinks.h"
#include "bridge/core/repeat_filter.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/case_names.h"

namespace {

using namespace orvane;

TEST(Logging, LineFormWithPythonLevelNames) {
    test_support::LogCapture capture;
    bridge_log()->debug("d {}", 1);
    bridge_log()->info("i");
    bridge_log()->warn("w");
    bridge_log()->error("e");
    const auto lines = capture.lines();
    // Stops the test here on a wrong count, since the loop below indexes four entries without a
    // check of its own.
    ASSERT_EQ(lines.size(), 4u);
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} )");
    const char* expected[] = {"DEBUG d 1", "INFO i", "WARNING w", "ERROR e"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::regex_search(lines[i].line, stamp)) << lines[i].line;
        // The stamp is 23 characters, as in "2026-01-01 00:00:00,000", and a space follows, so the
        // level name starts at index 24. Other tests here cut at the same place; a change to the
        // stamp's width has to change them all.
        EXPECT_EQ(lines[i].line.substr(24), expected[i]);
    }
}

TEST(Logging, TwsLoggerSharesSinksAndLevel) {
    test_support::LogCapture capture;
    auto tws = spdlog::get("tws");
    // spdlog::get gives a null pointer for a name that is not registered, so this has to hold
    // before the logger is used.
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
    // The sink holds a reference to `out`, a local stream. Setting up again with no sinks comes
    // before the test returns, so the process-wide loggers are not left writing to a destroyed
    // stream.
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
    // Four kinds of character in one message: a tab, which is escaped; a valid two-byte letter,
    // which stays; U+2028, a line separator outside ASCII, which is escaped too; and a byte that
    // is not valid UTF-8, which becomes the replacement character U+FFFD.
    spdlog::get("tws")->info("tab\there \xc3\xa9 \xe2\x80\xa8 \xff");
    logging::setup({}, spdlog::level::info);
    std::istringstream lines(out.str());
    std::vector<std::string> all;
    // getline splits at each real newline, so a line break that got through unescaped would show
    // as an extra element. A piece shorter than 24 characters makes substr throw, which fails the
    // test as well.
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
    // Added after setup, yet it has to receive lines from both loggers, as the two lines expected
    // in `ring` show.
    logging::add_sink(ring_sink);
    bridge_log()->warn("both");
    spdlog::get("tws")->info("tws too");
    logging::setup({}, spdlog::level::info);

    // regex_match has to cover the whole text, so this also proves that nothing but the two lines
    // reached the added sink. The check on `full` below only searches.
    EXPECT_TRUE(std::regex_match(ring.str(),
                                 std::regex(R"(\d\d:\d\d:\d\d  both\n\d\d:\d\d:\d\d  tws too\n)")))
        << ring.str();
    EXPECT_TRUE(std::regex_search(full.str(), std::regex(R"(,\d{3} WARNING both\n)")))
        << full.str();
}

// The token shows as "***" in every line, whichever logger, sink or outside text carried it.
TEST(Logging, SecretsNeverReachASink) {
    const std::string secret = "tok-REDACT-4f2a9c1b";
    // `inner` is the beginning of `secret`, and it is registered first. If masking went in that
    // order, `secret` would come out as "***-4f2a9c1b" and leak its tail, so the longer match has
    // to win whatever the order of registration.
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
    // A plain spdlog formatter, not one from logging::pattern_formatter. Masking therefore can't
    // depend on the formatter a sink happens to carry.
    ring_sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    logging::add_sink(ring_sink);

    bridge_log()->info("{}", secret);
    bridge_log()->warn("POST /poll -> 403 bad token {} here, again {}.", secret, secret);
    // The token touches an "x" on one side and a newline on the other: masking needs no word
    // boundary, and it works together with escaping, giving "x***\\ny".
    spdlog::get("tws")->error("gateway said: x{}\ny", secret);
    // The first seven characters, "tok-RED", are only part of a registered secret and stay
    // readable.
    bridge_log()->info("a short one stays: short; a part stays: {}", inner.substr(0, 7));
    // Two secrets back to back are masked one by one, hence six asterisks in the expected line.
    bridge_log()->debug("{}{}", inner, secret);
    logging::setup({}, spdlog::level::info);

    EXPECT_EQ(main_out.str(),
              "INFO ***\n"
              "WARNING POST /poll -> 403 bad token *** here, again ***.\n"
              "ERROR gateway said: x***\\ny\n"
              "INFO a short one stays: short; a part stays: tok-RED\n"
              "DEBUG ******\n");
    // Only the warning and the error are here: setup's debug level lets the other three lines
    // through to `main_sink`, but this sink's own warn level drops them.
    EXPECT_EQ(debug_out.str(),
              "POST /poll -> 403 bad token *** here, again ***.\ngateway said: x***\\ny\n");
    EXPECT_EQ(ring_out.str().find("REDACT"), std::string::npos) << ring_out.str();
    EXPECT_EQ(logging::redacted("url?t=" + secret), "url?t=***");
}

TEST(Logging, BridgeLoggerExistsWithoutSetup) {
    // Takes the logger out of spdlog's registry, so bridge_log() is asked for one at a moment when
    // no "bridge" is registered.
    spdlog::drop("bridge");
    auto logger = bridge_log();
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->name(), "bridge");
    logger->info("goes nowhere, harmlessly");
}

}  // namespace

// ---- Repeated lines and long messages ----

namespace {

using orvane::logging::BoundedSink;
using orvane::logging::RepeatFilter;
using Level = spdlog::level::level_enum;

ORVANE_PRINT_CASES_BY_NAME

struct Offer {
    double at;  // seconds from the start
    const char* logger;
    Level level;
    std::string text;
};

// One run of offers through a fresh RepeatFilter. `written` holds the count lines as well as the
// offered lines that got through, so it checks their order too.
struct RepeatCase {
    const char* name;
    std::vector<Offer> offers;
    // "logger LEVEL text" for each line written, in order.
    std::vector<std::string> written;
};

// Indexes the names by the numeric value of spdlog's level enum, from trace at 0 to off at 6, so
// the array has to keep that order.
std::string shown(std::string_view logger, Level level, const std::string& text) {
    const char* names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "OFF"};
    return std::string(logger) + " " + names[level] + " " + text;
}

// Both ends are included: 0 to 620 gives 311 offers. Steps of 2 are exact in a double, so the last
// one is not lost to rounding.
std::vector<Offer> every_two_seconds(const std::string& text, double from, double to) {
    std::vector<Offer> out;
    for (double t = from; t <= to; t += 2) out.push_back({t, "bridge", Level::warn, text});
    return out;
}

// Lets a case append its closing line to a generated run. The order is kept as given and not
// sorted by time, so the right side should hold the later offers.
std::vector<Offer> operator+(std::vector<Offer> a, const std::vector<Offer>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Repeats : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeats, WritesWhatTheCaseSays) {
    RepeatFilter filter;
    // Second 0 of a case lies an hour after the clock's epoch, so the first offer never carries
    // the value of a default-constructed time_point.
    const auto start = RepeatFilter::Clock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> written;
    for (const Offer& o : GetParam().offers) {
        // The cast is needed because chrono does not convert floating-point seconds to an integer
        // tick count implicitly.
        const auto now = start + std::chrono::duration_cast<RepeatFilter::Clock::duration>(
                                     std::chrono::duration<double>(o.at));
        // `before` holds the counts owed for earlier lines, and they go out ahead of the offered
        // line. Nothing is asked of the filter after the last offer, so a case that wants to see a
        // count needs a later line that settles it.
        const auto decision = filter.offer(o.logger, o.level, o.text, now);
        for (const auto& line : decision.before) {
            written.push_back(shown(line.logger, line.level, line.text));
        }
        if (decision.write) written.push_back(shown(o.logger, o.level, o.text));
    }
    EXPECT_EQ(written, GetParam().written);
}

const Level I = Level::info;
const Level W = Level::warn;
const Level E = Level::err;
const Level D = Level::debug;

std::vector<Offer> nine_warnings_then_the_last_again_and_the_first() {
    std::vector<Offer> out;
    for (int i = 0; i <= 8; ++i) out.push_back({i * 1.0, "bridge", W, "line " + std::to_string(i)});
    out.push_back({10, "bridge", W, "line 8"});
    out.push_back({11, "bridge", W, "line 0"});
    return out;
}

std::vector<std::string> nine_warnings_written() {
    std::vector<std::string> out;
    for (int i = 0; i <= 8; ++i) out.push_back("bridge WARNING line " + std::to_string(i));
    out.push_back("bridge WARNING line 8 \u2026 repeated 1 time");
    out.push_back("bridge WARNING line 0");
    return out;
}

// Quiet is measured from the last offer, not the last line written: in
// EveryFiveMinutesWhileItLasts the offer at 300 s follows one at 298 s and is counted, while in
// QuietForFiveMinutesIsWrittenAgain nothing came since 0 s, so the one at 300 s is written as new.
// An info line settles the counts and makes an earlier warning new again, even after 86 s. When
// counts are owed for two loggers, the one now writing goes first: in EachLoggerCountsItsOwn, "y"
// from tws brings out the tws count, then the bridge count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Repeats,
    ::testing::Values(
        RepeatCase{"DistinctLinesAreAllWritten",
                   {{0, "bridge", I, "a"}, {2, "bridge", W, "b"}, {4, "bridge", I, "c"}},
                   {"bridge INFO a", "bridge WARNING b", "bridge INFO c"}},
        RepeatCase{"RepeatsAreCountedUntilAnotherLine",
                   {{0, "bridge", W, "down"},
                    {2, "bridge", W, "down"},
                    {4, "bridge", W, "down"},
                    {6, "bridge", I, "up"}},
                   {"bridge WARNING down", "bridge WARNING down \u2026 repeated 2 times",
                    "bridge INFO up"}},
        RepeatCase{"OneRepeat",
                   {{0, "bridge", W, "down"}, {2, "bridge", W, "down"}, {4, "bridge", I, "up"}},
                   {"bridge WARNING down", "bridge WARNING down \u2026 repeated 1 time",
                    "bridge INFO up"}},
        RepeatCase{"NumbersMakeADifferentLine",
                   {{0, "bridge", I, "3 orders open"}, {2, "bridge", I, "4 orders open"}},
                   {"bridge INFO 3 orders open", "bridge INFO 4 orders open"}},
        RepeatCase{"SameTextAtAnotherLevelIsAnotherLine",
                   {{0, "bridge", I, "x"}, {2, "bridge", W, "x"}},
                   {"bridge INFO x", "bridge WARNING x"}},
        // 0 written; 2..300 summed up at 300; 302..600 at 600; 602..620 when "up" comes.
        RepeatCase{"EveryFiveMinutesWhileItLasts",
                   every_two_seconds("down", 0, 620) + std::vector<Offer>{{622, "bridge", I, "up"}},
                   {"bridge WARNING down", "bridge WARNING down \u2026 repeated 150 times",
                    "bridge WARNING down \u2026 repeated 150 times",
                    "bridge WARNING down \u2026 repeated 10 times", "bridge INFO up"}},
        RepeatCase{"QuietForFiveMinutesIsWrittenAgain",
                   {{0, "bridge", W, "down"}, {300, "bridge", W, "down"}},
                   {"bridge WARNING down", "bridge WARNING down"}},
        // A pass that logs two failing steps: each is counted on its own.
        RepeatCase{
            "InterleavedLinesAreCountedApart",
            {{0, "bridge", W, "a"},
             {1, "bridge", W, "b"},
             {2, "bridge", W, "a"},
             {3, "bridge", W, "b"},
             {4, "bridge", W, "a"},
             {5, "bridge", W, "b"},
             {6, "bridge", I, "c"}},
            {"bridge WARNING a", "bridge WARNING b", "bridge WARNING a \u2026 repeated 2 times",
             "bridge WARNING b \u2026 repeated 2 times", "bridge INFO c"}},
        // The gateway went away, came back and went away again: each change is news.
        RepeatCase{
            "AWarningIsNewsAgainAfterAnInfoLine",
            {{0, "bridge", W, "not reachable"},
             {2, "bridge", W, "not reachable"},
             {4, "bridge", I, "connected"},
             {90, "bridge", W, "not reachable"},
             {92, "bridge", W, "not reachable"},
             {94, "bridge", I, "connected"}},
            {"bridge WARNING not reachable", "bridge WARNING not reachable \u2026 repeated 1 time",
             "bridge INFO connected", "bridge WARNING not reachable",
             "bridge WARNING not reachable \u2026 repeated 1 time", "bridge INFO connected"}},
        // A notice sent again and again is counted; an event that comes back after others is
        // written each time.
        RepeatCase{"InfoRepeatsOnlyInARun",
                   {{0, "tws", I, "notice"},
                    {1, "tws", I, "notice"},
                    {2, "tws", I, "notice"},
                    {3, "tws", I, "starting"},
                    {4, "tws", I, "stopped"},
                    {5, "tws", I, "starting"}},
                   {"tws INFO notice", "tws INFO notice \u2026 repeated 2 times",
                    "tws INFO starting", "tws INFO stopped", "tws INFO starting"}},
        RepeatCase{"EachLoggerCountsItsOwn",
                   {{0, "bridge", W, "x"},
                    {1, "tws", W, "x"},
                    {2, "bridge", W, "x"},
                    {3, "tws", W, "x"},
                    {4, "tws", I, "y"},
                    {5, "bridge", I, "z"}},
                   {"bridge WARNING x", "tws WARNING x", "tws WARNING x \u2026 repeated 1 time",
                    "bridge WARNING x \u2026 repeated 1 time", "tws INFO y", "bridge INFO z"}},
        // A flood of the broker layer's notices is told before the engine's next line.
        RepeatCase{
            "AnotherLoggersLineTellsTheCountOwed",
            {{0, "tws", I, "notice"},
             {1, "tws", I, "notice"},
             {2, "tws", I, "notice"},
             {3, "bridge", W, "x"},
             {4, "bridge", W, "x"},
             {5, "tws", I, "other"}},
            {"tws INFO notice", "tws INFO notice \u2026 repeated 2 times", "bridge WARNING x",
             "bridge WARNING x \u2026 repeated 1 time", "tws INFO other"}},
        RepeatCase{"ErrorsSettleTheCountsAndAreAlwaysWritten",
                   {{0, "bridge", W, "x"},
                    {1, "bridge", W, "x"},
                    {2, "bridge", E, "failed"},
                    {3, "bridge", E, "failed"}},
                   {"bridge WARNING x", "bridge WARNING x \u2026 repeated 1 time",
                    "bridge ERROR failed", "bridge ERROR failed"}},
        RepeatCase{"DebugLinesNeitherCountNorSettle",
                   {{0, "bridge", W, "x"},
                    {1, "bridge", D, "detail"},
                    {2, "bridge", W, "x"},
                    {3, "bridge", D, "detail"},
                    {4, "bridge", I, "y"}},
                   {"bridge WARNING x", "bridge DEBUG detail", "bridge DEBUG detail",
                    "bridge WARNING x \u2026 repeated 1 time", "bridge INFO y"}},
        // Nine lines: the first is forgotten, so it is written again as new.
        RepeatCase{"TheStalestLineIsForgottenFirst",
                   nine_warnings_then_the_last_again_and_the_first(), nine_warnings_written()}),
    [](const auto& info) { return std::string(info.param.name); });

struct CapCase {
    const char* name;
    std::string text;
    // Counted in characters, not bytes, and the "… (n more characters)" note comes on top of it.
    std::size_t cap;
    // Empty when the text fits, a length of exactly `cap` included; the caller then goes on with
    // its own text.
    std::optional<std::string> capped;
};

class Cap : public ::testing::TestWithParam<CapCase> {};

TEST_P(Cap, CutsLongTextAndSaysHowMuchIsLeftOut) {
    EXPECT_EQ(logging::capped_message(GetParam().text, GetParam().cap), GetParam().capped);
}

// A cut inside a word moves back to the word's start. In WordKeptOutWhole, character 12 falls
// inside the token, so only the 6 characters of "token " stay and 31 - 6 = 25 are left out. Moving
// back has limits: a word that starts the text would leave nothing, and in
// OverlongWordIsCutWhereItStands it would give up 249 characters, so both are cut at the cap. In
// CutBetweenWords the cap falls right after "xyz", and the full stop counts among the 6 left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cap,
    ::testing::Values(
        CapCase{"Short", "abc", 5, std::nullopt}, CapCase{"AtTheCap", "abcde", 5, std::nullopt},
        // Ten bytes, five characters.
        CapCase{"CharactersNotBytes", "\u00e9\u00e9\u00e9\u00e9\u00e9", 5, std::nullopt},
        CapCase{"MultiByteCut", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5,
                "\u00e9\u00e9\u00e9\u00e9\u00e9\u2026 (2 more characters)"},
        CapCase{"CutBetweenWords", "error: xyz. more", 10, "error: xyz\u2026 (6 more characters)"},
        // The cut would split the token: it goes whole.
        CapCase{"WordKeptOutWhole", "token ovb_0123456789abcdef rest", 12,
                "token \u2026 (25 more characters)"},
        CapCase{"OverlongWordIsCutWhereItStands", " " + std::string(300, 'x'), 250,
                " " + std::string(249, 'x') + "\u2026 (51 more characters)"},
        CapCase{"WordFromTheStartIsCutWhereItStands", "abcdefghij", 4,
                "abcd\u2026 (6 more characters)"},
        CapCase{"BrokenBytesCountOneEach", "ab\xff\xfe\xfd", 2, "ab\u2026 (3 more characters)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A logger as the process has it, over a BoundedSink whose clock the test moves.
struct BoundedLog {
    // The clock function captures `this` and the text sink refers to `out`, so a BoundedLog must
    // stay where it was built and outlive the loggers made from it.
    BoundedLog() {
        auto text_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
        text_sink->set_formatter(logging::line_formatter());
        sink = std::make_shared<BoundedSink>(std::vector<spdlog::sink_ptr>{text_sink},
                                             [this] { return now; });
    }
    // The logger is not put in spdlog's registry, so these tests leave the process-wide loggers
    // alone. Loggers from one BoundedLog share its sink, and with it the repeat counts and the
    // order of lines.
    std::shared_ptr<spdlog::logger> logger(const std::string& name) {
        return std::make_shared<spdlog::logger>(name, sink);
    }
    // The messages written, without the time and level.
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        std::istringstream in(out.str());
        // Takes off the 24 characters of the stamp; the level name stays in front, and the tests
        // match on it.
        for (std::string line; std::getline(in, line);) all.push_back(line.substr(24));
        return all;
    }

    std::ostringstream out;
    BoundedSink::Clock::time_point now{std::chrono::hours(1)};
    std::shared_ptr<BoundedSink> sink;
};

// Gives the number from a count line, or 0 for a line without one. In the raw string the \x
// escapes reach the regex engine, which matches the three UTF-8 bytes of the ellipsis one by one.
long repeat_count(const std::string& line) {
    static const std::regex counted(R"( \xe2\x80\xa6 repeated (\d+) times?$)");
    std::smatch m;
    return std::regex_search(line, m, counted) ? std::stol(m[1]) : 0;
}

// An hour with the gateway down: the main loop's pass every 2 s warns, and the broker layer
// says why each time.
TEST(BoundedSink, AnHourOfTheGatewayDownIsAboutADozenLines) {
    BoundedLog log;
    auto bridge = log.logger("bridge");
    auto tws = log.logger("tws");
    const std::string down =
        "IB Gateway not reachable on 4002, 4001, 7497, 7496. Is it running and logged in, with "
        "the API enabled?";
    const std::string refused = "connect to 127.0.0.1:4002 failed: Connection refused";
    // 1800 passes, the last at 3598 s. Both loggers warn at the same clock reading, so their two
    // texts alternate and have to be counted apart.
    for (int t = 0; t < 3600; t += 2) {
        log.now = BoundedSink::Clock::time_point{std::chrono::hours(1) + std::chrono::seconds(t)};
        tws->warn(refused);
        bridge->warn(down);
    }
    const auto during = log.lines();
    // Twelve is the first line plus a count at each of 300, 600 and so on up to 3300 s, which
    // makes eleven. The repeats after 3300 s are still owed at this point.
    EXPECT_LE(std::ranges::count_if(during, [&](const auto& l) { return l.find(down) != l.npos; }),
              12);
    EXPECT_LE(during.size(), 24u);

    log.now += std::chrono::seconds(2);
    // An info line settles what is owed for both texts, so the sums below can come out whole.
    bridge->info("Connected to IB Gateway 127.0.0.1:4002 account DU1 (paper)");
    tws->info("connected");
    // Every pass is accounted for: the first line written and the rest counted.
    long downs = 0;
    long refusals = 0;
    for (const auto& line : log.lines()) {
        // A line without a count stands for one warning and a count line for its number, hence the
        // max with 1. The sum is 1 + 11 × 150 + 149 = 1800, the last 149 being the repeats from
        // 3302 to 3598 s.
        if (line.starts_with("WARNING " + down)) downs += std::max(repeat_count(line), 1L);
        if (line.starts_with("WARNING " + refused)) refusals += std::max(repeat_count(line), 1L);
    }
    EXPECT_EQ(downs, 1800);
    EXPECT_EQ(refusals, 1800);
    EXPECT_EQ(log.lines().back(), "INFO connected");
}

// A 16 MB error text from the gateway makes an ordinary line; the count of a repeated one keeps
// the cut.
TEST(BoundedSink, LongOutsideTextIsCutOnTheLine) {
    BoundedLog log;
    auto tws = log.logger("tws");
    const std::string huge(16 * 1024 * 1024, 'x');
    tws->warn("error 10089: {} (order 5)", huge);
    tws->warn("error 10089: {} (order 5)", huge);
    tws->info("next");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    // The message is cut at 1000 characters: 13 for "error 10089: " and 987 of the x's. Left out
    // are the other x's and the 10 characters of " (order 5)". The level name is not part of the
    // message and does not count toward the limit.
    const std::string cut = "WARNING error 10089: " + std::string(987, 'x') + "\u2026 (" +
                            std::to_string(huge.size() - 987 + 10) + " more characters)";
    EXPECT_EQ(lines[0], cut);
    // The repeat note follows the cut note and is not itself cut, although the line is already at
    // the limit.
    EXPECT_EQ(lines[1], cut + " \u2026 repeated 1 time");
    EXPECT_EQ(lines[2], "INFO next");
}

// The sinks inside keep their own level and line form.
TEST(BoundedSink, EachSinkInsideKeepsItsLevelAndForm) {
    std::ostringstream full, brief;
    auto full_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(full);
    full_sink->set_formatter(logging::line_formatter());
    auto brief_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(brief);
    brief_sink->set_formatter(logging::pattern_formatter("%* %v"));
    brief_sink->set_level(spdlog::level::warn);
    // No clock is passed here, so the sink uses its default one; the two equal warnings follow at
    // once and count as a repeat.
    auto sink = std::make_shared<BoundedSink>(std::vector<spdlog::sink_ptr>{full_sink, brief_sink});
    sink->set_pattern("%v");  // ignored: the line forms are the inner sinks'
    spdlog::logger logger("bridge", sink);
    logger.info("started");
    logger.warn("down\nagain");
    logger.warn("down\nagain");
    // This line is below the level of `brief_sink`, yet it still brings out the count owed. The
    // count line has the level of the warning it counts, so `brief_sink` takes it and drops "up"
    // itself.
    logger.info("up");
    EXPECT_EQ(brief.str(), "WARNING down\\nagain\nWARNING down\\nagain \u2026 repeated 1 time\n");
    EXPECT_TRUE(std::regex_search(full.str(), std::regex(R"(,\d{3} INFO started\n)")));
    EXPECT_TRUE(std::regex_search(full.str(), std::regex(R"(,\d{3} INFO up\n$)")));
}

}  // namespace
