// Outside text in the process log: each text of a line is bounded, a flood of one gateway
// notice is one line and a count, and nothing a service or gateway sends can start a line of
// its own or turn the rest of one around.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/log_sinks.h"
#include "bridge/core/logging.h"
#include "tests/case_names.h"
#include "tests/tws_client/core_fixture.h"
#include "tws/codec/utf8.h"

namespace {

using namespace orvane;
using logging::BoundedSink;
using logging::OUTSIDE_TEXT_CAP_CHARS;

ORVANE_PRINT_CASES_BY_NAME

// The process's logging as the headless program sets it up (a BoundedSink before the line
// form), into memory, on a clock that stands still.
class ProcessLog {
  public:
    ProcessLog() {
        auto text = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        text->set_formatter(logging::line_formatter());
        logging::setup(
            {std::make_shared<BoundedSink>(std::vector<spdlog::sink_ptr>{text},
                                           [] { return BoundedSink::Clock::time_point{}; })},
            spdlog::level::info);
    }
    ~ProcessLog() { logging::setup({}, spdlog::level::info); }
    ProcessLog(const ProcessLog&) = delete;
    ProcessLog& operator=(const ProcessLog&) = delete;

    // Each line's message, after the time and level.
    std::vector<std::string> messages() {
        spdlog::get("bridge")->flush();
        std::vector<std::string> all;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            all.push_back(line.substr(line.find(' ', 24) + 1));
        }
        return all;
    }
    std::size_t bytes() const { return out_.str().size(); }

  private:
    std::ostringstream out_;
};

std::string more(std::size_t n) {
    return "\u2026 (" + std::to_string(n) + " more characters)";
}

// ---- One text of a line, bounded where it is formatted ----

struct OutsideTextCase {
    const char* name;
    std::string text;
    // What the line "x {} y" shows of it.
    std::string shown;
};

class OutsideTextCap : public ::testing::TestWithParam<OutsideTextCase> {};

TEST_P(OutsideTextCap, EveryTextArgumentIsCutWithAMark) {
    ProcessLog log;
    const std::string& text = GetParam().text;
    bridge_log()->warn("x {} y", text);
    bridge_log()->warn("x {} y", std::string_view(text));
    bridge_log()->warn("x {} y", text.c_str());
    bridge_log()->info("end");
    const std::string want = "x " + GetParam().shown + " y";
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{want, want + " \u2026 repeated 2 times", "end"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutsideTextCap,
    ::testing::Values(OutsideTextCase{"Short", "ESZ6", "ESZ6"},
                      OutsideTextCase{"AtTheCap", std::string(OUTSIDE_TEXT_CAP_CHARS, 'a'),
                                      std::string(OUTSIDE_TEXT_CAP_CHARS, 'a')},
                      OutsideTextCase{"OneOver", std::string(OUTSIDE_TEXT_CAP_CHARS + 1, 'a'),
                                      std::string(OUTSIDE_TEXT_CAP_CHARS, 'a') + more(1)},
                      // A watched symbol of 1 MiB.
                      OutsideTextCase{"MebibyteSymbol", std::string(1 << 20, 'S'),
                                      std::string(OUTSIDE_TEXT_CAP_CHARS, 'S') +
                                          more((1 << 20) - OUTSIDE_TEXT_CAP_CHARS)},
                      // Characters, not bytes: 400 two-byte letters.
                      OutsideTextCase{"CharactersNotBytes",
                                      [] {
                                          std::string s;
                                          for (int i = 0; i < 400; ++i) s += "\u00e9";
                                          return s;
                                      }(),
                                      [] {
                                          std::string s;
                                          for (std::size_t i = 0; i < OUTSIDE_TEXT_CAP_CHARS; ++i)
                                              s += "\u00e9";
                                          return s + more(400 - OUTSIDE_TEXT_CAP_CHARS);
                                      }()},
                      // Cut first, escaped after: the line stays one line and bounded.
                      OutsideTextCase{"LineBreaksAreEscapedInWhatIsKept",
                                      std::string("a\n2027-01-04 12:00:00,000 INFO forged") +
                                          std::string(OUTSIDE_TEXT_CAP_CHARS, ' ') + "tail",
                                      "a\\n2027-01-04 12:00:00,000 INFO forged" +
                                          std::string(OUTSIDE_TEXT_CAP_CHARS - 37, ' ') +
                                          more(41)}),
    [](const auto& info) { return std::string(info.param.name); });

// The sizes: a 16 MB gateway error text and a 1 MiB symbol in one line make a line of a
// few hundred characters, each text cut on its own so the words after the first still show.
TEST(OutsideText, TwoHugeTextsInOneLineEachShowTheirStart) {
    ProcessLog log;
    const std::string symbol = "MES" + std::string(1 << 20, 'Z');
    const std::string error = "Order rejected - reason: " + std::string(16'000'000, 'r');
    bridge_log()->warn("{}: could not place {} order {}: {}", symbol, "stop", 12, error);
    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 2 * OUTSIDE_TEXT_CAP_CHARS + 200);
    EXPECT_TRUE(lines[0].starts_with("MESZZZ")) << lines[0].substr(0, 80);
    EXPECT_NE(lines[0].find(more(symbol.size() - OUTSIDE_TEXT_CAP_CHARS) +
                            ": could not place stop order 12: Order rejected - reason: rrr"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(more(error.size() - OUTSIDE_TEXT_CAP_CHARS))) << lines[0];
}

// Numbers, characters and the format string's own words are not outside text: untouched, format
// specifications included.
TEST(OutsideText, OtherArgumentsAndTheFormatGoAsTheyAre) {
    ProcessLog log;
    bridge_log()->info("net {:.2f}, {} orders, {:>6}|, side {}", 1234.5678, 3, "ab", 'B');
    bridge_log()->info("a line of the bridge's own words, without arguments: {} stays");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"net 1234.57, 3 orders,     ab|, side B",
                                        "a line of the bridge's own words, without arguments: "
                                        "{} stays"}));
}

// A token that the cut would split is taken out first: no part of it reaches the line, whatever
// characters it is made of.
TEST(OutsideText, ACutNeverLeavesAPartOfTheToken) {
    const std::string token = "ovb.live/Tok+en=9f8e7d6c5b4a";
    logging::redact_secret(token);
    for (std::size_t before :
         {OUTSIDE_TEXT_CAP_CHARS - 20, OUTSIDE_TEXT_CAP_CHARS - 10, OUTSIDE_TEXT_CAP_CHARS - 4}) {
        SCOPED_TRACE(before);
        ProcessLog log;
        const std::string echoed = std::string(before, 'q') + token + std::string(500, 'q');
        bridge_log()->warn("command {} refused", echoed);
        const auto lines = log.messages();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find("ovb."), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("Tok"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("more characters"), std::string::npos) << lines[0];
    }
}

// The broker layer logs through spdlog itself: its lines are bounded by the sink's cap on a
// whole message.
TEST(OutsideText, TheBrokerLayersLinesAreBoundedByTheSink) {
    ProcessLog log;
    spdlog::get("tws")->warn("gateway error {} {}: {}", 321, -1, std::string(16'000'000, 'e'));
    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0].size(), logging::MESSAGE_CAP_CHARS + 40);
    EXPECT_TRUE(lines[0].ends_with(more(16'000'000 + 22 - logging::MESSAGE_CAP_CHARS)))
        << lines[0].substr(lines[0].size() - 60);
}

// ---- The gateway's notices, from the wire's message to the log ----

struct FloodCase {
    const char* name;
    // The notice; an id of 0 names the test's market-data line.
    tws::ErrMsg notice;
    // The one line written for the first of them.
    std::string first;
};

class NoticeFlood : public tws::testing::CoreTest,
                    public ::testing::WithParamInterface<FloodCase> {};

// 1,100 copies of one notice in a row: its line, then one line with the count when something
// else is written.
TEST_P(NoticeFlood, TheSameNoticeIsOneLineAndACount) {
    connect_up();
    tws::Contract es;
    es.conId = 11;
    es.symbol = "ES";
    es.secType = "FUT";
    es.exchange = "CME";
    core.market_data(es, {}, false, out);
    const auto asked = tws::testing::written_of<tws::ReqMktData>(take());
    ASSERT_EQ(asked.size(), 1u);
    tws::ErrMsg notice = GetParam().notice;
    if (notice.id == 0) notice.id = asked[0].tickerId;

    ProcessLog log;
    constexpr int kCopies = 1100;
    for (int i = 0; i < kCopies; ++i) deliver(notice);
    bridge_log()->info("next pass");
    const auto lines = log.messages();
    EXPECT_EQ(lines, (std::vector<std::string>{GetParam().first,
                                               GetParam().first + " \u2026 repeated " +
                                                   std::to_string(kCopies - 1) + " times",
                                               "next pass"}));
    EXPECT_LT(log.bytes(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeFlood,
    ::testing::Values(
        FloodCase{"LinkLost",
                  {-1, 1100, "Connectivity between IB and Trader Workstation has been lost.", ""},
                  "gateway lost its connection to IB (1100): Connectivity between IB and Trader "
                  "Workstation has been lost."},
        FloodCase{"LinkRestoredDataKept",
                  {-1, 1102, "Connectivity restored - data maintained.", ""},
                  "gateway connection to IB restored, data kept (1102): Connectivity restored - "
                  "data maintained."},
        FloodCase{"WarningOfTheSession",
                  {-1, 399, "Order message: warning", ""},
                  "gateway warning 399: Order message: warning"},
        FloodCase{"ErrorOfTheSession",
                  {-1, 321, "Error validating request", ""},
                  "gateway error 321: Error validating request"},
        FloodCase{"NoticeOnAMarketDataLine",
                  {0, 10167, "Requested market data is not subscribed. Displaying delayed.", ""},
                  "market data for ES (10167): Requested market data is not subscribed. "
                  "Displaying delayed."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- One escaping rule for every log line ----

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, ControlsAndDirectionChangesAreWrittenAsEscapes) {
    EXPECT_EQ(tws::utf8::escape_controls(GetParam().text), GetParam().escaped);
    ProcessLog log;
    bridge_log()->warn("order rejected: {}", GetParam().text);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"order rejected: " + GetParam().escaped});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Escaping,
    ::testing::Values(
        EscapeCase{"ForgedLine", "margin\n2027-01-04 12:00:00 [info] FILLED",
                   "margin\\n2027-01-04 12:00:00 [info] FILLED"},
        EscapeCase{"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
        EscapeCase{"C0AndC1Controls", "\x1b[2J\x7f\xc2\x85", "\\u001b[2J\\u007f\\u0085"},
        EscapeCase{"LineAndParagraphSeparators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        EscapeCase{"RightToLeftOverride", "price \u202e05.0096", "price \\u202e05.0096"},
        EscapeCase{"EmbeddingsAndPop", "\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"},
        EscapeCase{"Isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        EscapeCase{"Marks", "\u200e\u200f\u061c", "\\u200e\\u200f\\u061c"},
        // Letters of other scripts, and the characters next to the escaped ones, stay.
        EscapeCase{"OtherTextStays", "\u00e9\u05d0\u200d\u2030\u202f\u2065\u206a",
                   "\u00e9\u05d0\u200d\u2030\u202f\u2065\u206a"},
        EscapeCase{"BrokenBytesBecomeOneReplacementEach",
                   "a\xff"
                   "b",
                   "a\ufffd"
                   "b"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
