/*
 * Runs the bridge's poll against a loopback HTTP service and checks what it reports back, which
 * handlers ran and what it logged. A test sets the service's answer, then calls poll(), which
 * builds a Bridge and runs its io context until no work is left. Only after that does it read the
 * results, gathered by the server, the log capture and the fixture's own handlers. The handlers
 * and the connection state reach the Bridge through a shared probe. Reports are mostly compared as
 * raw text, so key order and spacing count.
 */
#include "bridge/core/commands.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <cctype>
#include <mutex>

#include "bridge/core/bridge.h"
#include "tests/bridge/support/http_server.h"
#include "tests/bridge/support/log_capture.h"
#include "tests/case_names.h"

namespace {

ORVANE_PRINT_CASES_BY_NAME

using namespace orvane;
using Json = nlohmann::ordered_json;

// The "%s" is a marker for not_connected_report() to replace, not a printf format.
constexpr const char* kNotConnected =
    R"({"commandId": "%s", "result": {"error": "not connected: IB Gateway is not running or needs login"}})";

// Swaps the two characters of the marker for the id, so "c1" gives {"commandId": "c1", ...}. The
// id goes in unescaped and must need no JSON escaping.
std::string not_connected_report(const std::string& id) {
    std::string s = kNotConnected;
    return s.replace(s.find("%s"), 2, id);
}

// Both texts are pasted in as they are, so neither may hold a quote, a backslash or a control
// character. The space after each colon and comma is part of what is compared.
std::string report_text(const std::string& id, const std::string& error) {
    return R"({"commandId": ")" + id + R"(", "result": {"error": ")" + error + R"("}})";
}

// A Bridge against a loopback service that hands out one scripted poll answer, with test
// commands served through the probe.
class Commands : public ::testing::Test {
  protected:
    Commands() {
        server_.Post("/ib/bridge/poll", [this](const httplib::Request&, httplib::Response& res) {
            // The test's thread is inside run() while this request is served, so another thread
            // runs this handler. The lock keeps status and body a matching pair.
            std::lock_guard lock(mutex_);
            res.status = poll_status_;
            res.set_content(poll_answer_, "application/json");
        });
        server_.Post("/ib/bridge/report", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        // Reads the flag at each call instead of fixing a value here, so a handler can change the
        // connection in the middle of an answer.
        probe_->connected = [this] { return connected_; };
        // The captured pointer lives in the lambda object, not in the coroutine's frame, so the
        // stored handler has to outlive the coroutine it starts.
        probe_->commands["TEST_ECHO"] = [this](Bridge& b, std::string id,
                                               Json params) -> asio::awaitable<void> {
            seen_.push_back({id, params});
            // Counted before this command's own report is sent: the number tells how many earlier
            // commands had been reported when this one started.
            reports_before_.push_back(reports().size());
            Json result{{"ok", true}};
            co_await b.report(id, std::move(result));
        };
        probe_->commands["TEST_DROP"] = [this](Bridge& b, std::string id,
                                               Json) -> asio::awaitable<void> {
            // Drops the connection before reporting, so this command's own report still goes out
            // while the commands after it find the bridge disconnected.
            connected_ = false;
            Json result{{"ok", true}};
            co_await b.report(id, std::move(result));
        };
        probe_->commands["TEST_FAIL"] = [](Bridge&, std::string,
                                           Json params) -> asio::awaitable<void> {
            throw std::runtime_error(params.value("text", std::string("boom")));
            // Never reached, but it makes the lambda a coroutine. Without it the throw would
            // happen at the call itself and not when the result is awaited.
            co_return;
        };
        probe_->commands["TEST_THROW_INT"] = [](Bridge&, std::string,
                                                Json) -> asio::awaitable<void> {
            // An int does not derive from std::exception, so a handler for that type alone would
            // miss it.
            throw 42;
            co_return;
        };
    }

    void answer(const std::string& text, int status = 200) {
        std::lock_guard lock(mutex_);
        poll_answer_ = text;
        poll_status_ = status;
    }

    // Each call makes a new Bridge, so nothing held in one carries over to the next poll, while
    // the fixture's probe, the recorded requests and seen_ do. The token defaults to a short one;
    // a test about the token passes its own.
    void poll(const std::string& token = "tok") {
        Bridge bridge(Config(server_.base(), token), Timing{}, probe_);
        std::exception_ptr failure;
        // A failure leaving the coroutine arrives in this callback and is kept until run()
        // returns. The check below then fails any test whose poll lets one out.
        asio::co_spawn(bridge.io(), bridge.poll(), [&](std::exception_ptr e) { failure = e; });
        bridge.io().run();
        EXPECT_FALSE(failure) << "poll let a failure out";
    }

    // The raw bodies of every /report, in order.
    std::vector<std::string> reports() {
        // Requests add up over all polls of a test, so this holds the reports of every poll so
        // far, not just the last.
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) {
            if (r.path == "/ib/bridge/report") out.push_back(r.body);
        }
        return out;
    }

    struct Seen {
        std::string id;
        Json params;
    };

    test_support::LogCapture log_;
    test_support::HttpServer server_;
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    std::mutex mutex_;
    std::string poll_answer_ = "{}";
    int poll_status_ = 200;
    bool connected_ = true;
    std::vector<Seen> seen_;
    // Runs parallel to seen_: entry i belongs to the command in seen_[i].
    std::vector<std::size_t> reports_before_;
};

TEST_F(Commands, PollPostsEmptyObject) {
    poll();
    const auto reqs = server_.requests();
    // Exactly one request also shows that an answer without commands leads to no report.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/ib/bridge/poll");
    EXPECT_EQ(reqs[0].body, "{}");
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct NothingCase {
    const char* name;
    const char* answer;
    int status;
};

class CommandsNothing : public Commands, public ::testing::WithParamInterface<NothingCase> {};

// The bridge stays connected here, so a command wrongly taken from the answer would show up as a
// report, a handler run or both.
TEST_P(CommandsNothing, CarriesNothingOutPostsNoReport) {
    answer(GetParam().answer, GetParam().status);
    poll();
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(seen_.empty());
}

// Several answers hold a complete TEST_ECHO command, so only the wrong shape around it, or the 500
// status in ServiceError, keeps it from running.
INSTANTIATE_TEST_SUITE_P(
    Answers, CommandsNothing,
    testing::Values(
        NothingCase{"EmptyArray", R"({"commands": []})", 200},
        NothingCase{"EmptyObject", "{}", 200},
        NothingCase{"CommandsNull", R"({"commands": null})", 200},
        NothingCase{"CommandsNotArray", R"({"commands": {"_id": "a", "command": "TEST_ECHO"}})",
                    200},
        NothingCase{"CommandsString", R"({"commands": "TEST_ECHO"})", 200},
        NothingCase{"AnswerIsArray", R"([{"_id": "a", "command": "TEST_ECHO"}])", 200},
        NothingCase{"AnswerNull", "null", 200}, NothingCase{"AnswerNotJson", "<html>", 200},
        NothingCase{"ServiceError", R"({"commands": [{"_id": "a", "command": "TEST_ECHO"}]})", 500},
        NothingCase{"OnlyNonObjects", R"({"commands": [1, "x", null, [], true]})", 200}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

// The connection is checked before the name: "open" and the nameless c4 would otherwise be
// reported as unknown commands.
TEST_F(Commands, NotConnectedReportWhateverTheName) {
    connected_ = false;
    answer(R"({"commands": [{"_id": "c1", "command": "OPEN", "params": {"symbol": "MESZ6"}},
        {"_id": "c2", "command": "open"}, {"_id": "c3", "command": "TEST_ECHO"}, {"_id": "c4"}]})");
    poll();
    EXPECT_EQ(reports(),
              (std::vector<std::string>{not_connected_report("c1"), not_connected_report("c2"),
                                        not_connected_report("c3"), not_connected_report("c4")}));
    EXPECT_TRUE(seen_.empty());
}

// A missing and a null name read the same, and the number 5 is shown as its text. Names are not
// trimmed: c6 has two spaces in its report, one from the message and one from the name itself.
TEST_F(Commands, UnknownNames) {
    answer(R"({"commands": [{"_id": "c1", "command": "open"}, {"_id": "c2", "command": "NOPE"},
        {"_id": "c3"}, {"_id": "c4", "command": null}, {"_id": "c5", "command": 5},
        {"_id": "c6", "command": " TEST_ECHO"}]})");
    poll();
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             report_text("c1", "unknown command open"),
                             report_text("c2", "unknown command NOPE"),
                             report_text("c3", "unknown command (missing)"),
                             report_text("c4", "unknown command (missing)"),
                             report_text("c5", "unknown command 5"),
                             report_text("c6", "unknown command  TEST_ECHO"),
                         }));
}

// Every command name is served under exactly its own spelling: the upper-case name finds its
// handler, and no other case, padding or prefix of it does.
TEST_F(Commands, DispatchNamesAreExact) {
    for (const std::string name :
         {"OPEN", "CLOSE", "CANCEL_ORDER", "MODIFY_SLTP", "FLATTEN_ALL", "PLACE_EXITS"}) {
        EXPECT_NE(command_handler(name), nullptr) << name;
        std::string lower = name;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& other :
             {lower, " " + name, name + " ", name.substr(0, name.size() - 1), name + "S"}) {
            EXPECT_EQ(command_handler(other), nullptr) << "'" << other << "'";
        }
    }
    EXPECT_EQ(command_handler("NOPE"), nullptr);
    EXPECT_EQ(command_handler(""), nullptr);
}

// The issue's 240 OPENs with 100 kB ids: each is answered with the refusal, nothing is carried
// out or kept, and the log says so in lines of a few hundred characters.
TEST_F(Commands, HugeIdsAreRefusedInBoundedLines) {
    // Six polls of 40: an answer is at most 8 MiB.
    for (int from = 0; from < 240; from += 40) {
        Json commands = Json::array();
        for (int i = from; i < from + 40; ++i) {
            // The number in front keeps the ids distinct. Forty commands of about 102 kB make an
            // answer of roughly 4 MB.
            commands.push_back(Json{{"_id", std::to_string(i) + std::string(100'000, 'i')},
                                    {"command", i % 2 ? "OPEN" : "TEST_ECHO"},
                                    {"params", Json{{"symbol", std::string(2'000, 's')}}}});
        }
        answer(Json{{"commands", commands}}.dump());
        poll();
    }
    const auto bodies = reports();
    ASSERT_EQ(bodies.size(), 240u);
    for (const std::string& body : bodies) {
        ASSERT_NE(body.find("command id longer than 128 bytes; nothing done"), std::string::npos);
    }
    EXPECT_TRUE(seen_.empty());
    std::size_t logged = 0;
    for (const auto& line : log_.lines()) {
        // The failure message is cut to 200 characters so that a line that is too long does not
        // flood the test output.
        EXPECT_LT(line.line.size(), 400u) << line.line.substr(0, 200);
        logged += line.line.size();
    }
    // Bounds the whole log too: 96,000 characters for 240 commands, less than a single one of the
    // ids takes.
    EXPECT_LT(logged, 240u * 400u);
}

// A service echoing the token in a command's id, name or parameters gets the command refused:
// kept nowhere, carried out never, and the log shows the token as "***".
TEST_F(Commands, CommandsHoldingTheTokenAreRefused) {
    const std::string token = "tok-commands-7c1e0b9a55";
    // The token sits in an id, in a name, in an object key nested inside an array, and in the
    // middle of a string value. Command e holds none and must still run, which shows that a
    // refusal stops only its own command.
    const Json commands = Json::array({
        Json{{"_id", "a-" + token}, {"command", "TEST_ECHO"}},
        Json{{"_id", "b"}, {"command", "TEST_ECHO" + token}},
        Json{{"_id", "c"},
             {"command", "TEST_ECHO"},
             {"params", Json{{"symbol", "MES"}, {"x", Json::array({1, Json{{token, 2}}})}}}},
        Json{{"_id", "d"}, {"command", "TEST_ECHO"}, {"params", Json{{"note", "<" + token + ">"}}}},
        Json{{"_id", "e"}, {"command", "TEST_ECHO"}, {"params", Json{{"symbol", "MESZ6"}}}},
    });
    answer(Json{{"commands", commands}}.dump());
    poll(token);
    const std::string refused = "command holds the bridge token; nothing done";
    // The report for the first command carries its id unmasked; the masking checked below concerns
    // the log alone.
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             report_text("a-" + token, refused), report_text("b", refused),
                             report_text("c", refused), report_text("d", refused),
                             R"({"commandId": "e", "result": {"ok": true}})"}));
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].id, "e");
    int refusals = 0;
    for (const auto& line : log_.lines()) {
        EXPECT_EQ(line.line.find(token), std::string::npos) << line.line;
        // Adds 1 for each line that holds the text, giving one refusal line for each of a to d.
        refusals += line.line.find("refused: it holds the bridge token") != std::string::npos;
    }
    EXPECT_EQ(refusals, 4);
}

// Numbers become their digits, while an absent or null id becomes "(missing)" and the command
// still runs. The last id is above the signed 64-bit maximum but fits an unsigned one, so its
// digits must come back exact. It names no known command, hence four handler runs but five
// reports.
TEST_F(Commands, CommandIdAsText) {
    answer(R"({"commands": [{"_id": "abc", "command": "TEST_ECHO"},
        {"_id": 42, "command": "TEST_ECHO"}, {"command": "TEST_ECHO"},
        {"_id": null, "command": "TEST_ECHO"}, {"_id": 12345678901234567890, "command": "NOPE"}]})");
    poll();
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[0].id, "abc");
    EXPECT_EQ(seen_[1].id, "42");
    EXPECT_EQ(seen_[2].id, "(missing)");
    EXPECT_EQ(seen_[3].id, "(missing)");
    const auto r = reports();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1], R"({"commandId": "42", "result": {"ok": true}})");
    // The j delimiter is needed because the text holds a parenthesis followed by a quote, which
    // would end a plain raw string early.
    EXPECT_EQ(r[2], R"j({"commandId": "(missing)", "result": {"ok": true}})j");
    EXPECT_EQ(r[4], report_text("12345678901234567890", "unknown command NOPE"));
}

// Even an empty array arrives as an empty object, so a handler can look up keys without checking
// the type first.
TEST_F(Commands, ParamsAbsentNullOrEmptyReachHandlerAsEmptyObject) {
    answer(R"({"commands": [{"_id": "a", "command": "TEST_ECHO"},
        {"_id": "b", "command": "TEST_ECHO", "params": null},
        {"_id": "c", "command": "TEST_ECHO", "params": {}},
        {"_id": "d", "command": "TEST_ECHO", "params": []},
        {"_id": "e", "command": "TEST_ECHO", "params": {"symbol": "MESZ6", "qty": 2}}]})");
    poll();
    ASSERT_EQ(seen_.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(seen_[i].params.is_object() && seen_[i].params.empty()) << seen_[i].id;
    }
    EXPECT_EQ(seen_[4].params, Json::parse(R"({"symbol": "MESZ6", "qty": 2})"));
}

TEST_F(Commands, LogLineWithParamsAsJsonText) {
    answer(R"({"commands": [{"_id": "c1", "command": "TEST_ECHO",
        "params": {"symbol": "MESZ6", "price": 5000.0, "note": "caf\u00e9"}}, {"_id": "c2"}]})");
    poll();
    const auto info = log_.messages(spdlog::level::info);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0],
              R"(command c1 TEST_ECHO {"symbol": "MESZ6", "price": 5000.0, "note": "caf\u00e9"})");
    EXPECT_EQ(info[1], "command c2 (missing) {}");
}

TEST_F(Commands, LongParamsLoggedCutTo200Characters) {
    const std::string note(300, 'n');
    answer(R"({"commands": [{"_id": "c1", "command": "TEST_ECHO", "params": {"note": ")" + note +
           R"("}}]})");
    poll();
    const auto info = log_.messages(spdlog::level::info);
    ASSERT_EQ(info.size(), 1u);
    // The text before the note is 10 characters long, so the 200 that are kept end after 190 of
    // the 300 n's, with no mark of the cut.
    const std::string params = R"({"note": ")" + note + R"("})";
    EXPECT_EQ(info[0], "command c1 TEST_ECHO " + params.substr(0, 200));
}

TEST_F(Commands, HandlerFailureReportedCutTo300AndNextCommandRuns) {
    std::string text;
    // Each piece is 10 characters, such as "failure-0 ", so 40 of them make 400 and the cut at 300
    // leaves 100 out.
    for (int i = 0; i < 40; ++i) text += "failure-" + std::to_string(i % 10) + " ";  // 400 chars
    ASSERT_EQ(text.size(), 400u);
    answer(R"({"commands": [{"_id": "c1", "command": "TEST_FAIL", "params": {"text": ")" + text +
           R"("}}, {"_id": "c2", "command": "TEST_ECHO"}]})");
    poll();
    const auto r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], report_text("c1", text.substr(0, 300)));
    EXPECT_EQ(r[1], R"({"commandId": "c2", "result": {"ok": true}})");
    // The log's line cuts the text too, and says how much it left out.
    EXPECT_EQ(log_.messages(spdlog::level::err),
              std::vector<std::string>{"command c1 failed: " + text.substr(0, 300) +
                                       "\u2026 (100 more characters)"});
}

TEST_F(Commands, FailureThatIsNotAnException) {
    answer(R"({"commands": [{"_id": "c1", "command": "TEST_THROW_INT"}]})");
    poll();
    EXPECT_EQ(reports(), std::vector<std::string>{report_text("c1", "unknown failure")});
}

TEST_F(Commands, CarriedOutInOrderEachReportedBeforeTheNext) {
    answer(R"({"commands": [{"_id": "c1", "command": "TEST_ECHO"},
        {"_id": "c2", "command": "TEST_ECHO"}, {"_id": "c3", "command": "TEST_ECHO"}]})");
    poll();
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].id, "c1");
    EXPECT_EQ(seen_[1].id, "c2");
    EXPECT_EQ(seen_[2].id, "c3");
    // Had a command started before the previous report was in, its count would be lower than its
    // position.
    EXPECT_EQ(reports_before_, (std::vector<std::size_t>{0, 1, 2}));
}

// The connection is asked about again for each command, so c3 is reported as not connected and not
// as an unknown command. TEST_DROP records nothing in seen_, so an empty list shows that c2 never
// ran.
TEST_F(Commands, ConnectionDropMidAnswer) {
    answer(R"({"commands": [{"_id": "c1", "command": "TEST_DROP"},
        {"_id": "c2", "command": "TEST_ECHO"}, {"_id": "c3", "command": "NOPE"}]})");
    poll();
    EXPECT_EQ(reports(),
              (std::vector<std::string>{R"({"commandId": "c1", "result": {"ok": true}})",
                                        not_connected_report("c2"), not_connected_report("c3")}));
    EXPECT_TRUE(seen_.empty());
}

TEST_F(Commands, NonObjectElementsPassedOver) {
    answer(R"({"commands": [1, "TEST_ECHO", null, [], {"_id": "a", "command": "TEST_ECHO"}]})");
    poll();
    ASSERT_EQ(seen_.size(), 1u);
    // One report for five elements: those that are not objects are skipped without an answer.
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(Commands, NoServiceMeansNoCommands) {
    // Builds its own Bridge because poll() uses the fixture's server. With nothing listening at
    // this address the connection fails, and the poll must end without letting that failure out.
    Bridge bridge(Config("http://127.0.0.1:1", "tok"), Timing{}, probe_);
    asio::co_spawn(bridge.io(), bridge.poll(), [](std::exception_ptr e) { EXPECT_FALSE(e); });
    bridge.io().run();
    EXPECT_TRUE(seen_.empty());
}

}  // namespace
