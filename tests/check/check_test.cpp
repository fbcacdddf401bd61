// `orvane-bridge --check` as a trader runs it: the built program against the paper gateway and
// the service stand-in, each set up with one of the mistakes traders make, and the checklist
// line and exit status that must name it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/control.h"
#include "tests/e2e/support/processes.h"
#include "tests/e2e/support/rig.h"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

// Each Case flows through one path: World::start brings up both processes and fills `config`, the
// case's `arrange` spoils one thing, World::check writes bridge.json and runs the bridge to its
// end, and reads_as matches the output lines. The order matters, because faults and watch lists
// are sent to ports that start learns, and edits to `config` count only if made before check
// writes it. Two tests outside the table cover a run with nothing wrong and a run with two faults.
constexpr Seconds kStart{20};
// The slowest check waits out one greeting (5 s) or one what-if answer (5 s), market data (5 s)
// and the session (6 s); far less than this.
constexpr Seconds kCheckDone{60};
constexpr const char* kToken = "check-token-0123456789abcdefXYZ1";

// A loopback port nothing listens on: bound by the system, then let go.
int free_port() {
    // The socket is bound but never put into listening, so once it is closed a connection to the
    // port is refused, which is the state NothingListens needs.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose. getsockname then writes the choice back into `addr`, in
    // network byte order, hence the ntohs on return.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Whether `line` reads as `pattern`: its beginning, with "*" standing for any text.
bool reads_as(const std::string& line, const std::string& pattern) {
    // `at` is where the unread part of `line` begins and `from` is the same for `pattern`. Pieces
    // between stars must therefore appear in order and cannot overlap. Taking the earliest match
    // of a piece leaves the most text for later ones, so no backtracking is needed.
    std::size_t at = 0;
    std::size_t from = 0;
    for (bool first = true;; first = false) {
        const std::size_t star = pattern.find('*', from);
        // With no star left, `star` is npos and the huge count makes substr run to the end of the
        // pattern.
        const std::string part = pattern.substr(from, star - from);
        const std::size_t found =
            first ? (line.rfind(part, 0) == 0 ? 0 : std::string::npos) : line.find(part, at);
        if (found == std::string::npos) return false;
        at = found + part.size();
        // The last piece has matched, and whatever follows it in the line is ignored, so a pattern
        // need not spell out the whole line.
        if (star == std::string::npos) return true;
        from = star + 1;
    }
}

// getline drops the newline, and a final newline adds no empty last line. Empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One check run's world: the paper gateway and the stand-in as processes, and the bridge.json
// the check reads.
class World {
  public:
    explicit World(const std::string& label) : rig_(label) {}

    void start(Json scenario) {
        rig_.start_paper(std::move(scenario));
        control_ = port_from_line(rig_.gateway().wait_for_out_line("control on ", kStart));
        gateway_port_ = rig_.paper().state().at("port").get<int>();
        standin_ = std::make_unique<Process>(
            "orvane-standin", ORVANE_STANDIN_PROGRAM,
            std::vector<std::string>{"--port", "0", "--token", kToken}, rig_.dir());
        standin_->start();
        service_port_ = port_from_line(standin_->wait_for_out_line("listening on ", kStart));
        // A working configuration. A case changes single keys of it, so the rest stays right and
        // only the planted mistake can show.
        config = Json{{"apiBase", "http://127.0.0.1:" + std::to_string(service_port_)},
                      {"token", kToken},
                      {"host", "127.0.0.1"},
                      {"port", gateway_port_},
                      {"clientId", kBridgeClientId}};
    }

    // A control call of the paper gateway; it must be accepted.
    void paper_fault(const std::string& path, const Json& body) const {
        // A refused control call throws, which fails the test here. Otherwise a fault that was
        // never planted would show up later as a puzzling missing line.
        const Reply r = JsonHttp(control_).post(path, body);
        if (r.status != 200) throw std::runtime_error(path + " answered " + r.body.dump());
    }
    void set_watch(const Json& watch) const { StandinControl(service_port_).set_watch(watch); }
    PaperControl& paper() { return rig_.paper(); }
    const std::filesystem::path& dir() const { return rig_.dir(); }
    int gateway_port() const { return gateway_port_; }
    std::filesystem::path config_path() const { return rig_.dir() / "bridge.json"; }

    // Writes bridge.json (none when `config` is null), runs the check, and gives its stdout
    // and exit status.
    struct Outcome {
        std::string out;
        std::string status;  // "exited with status N"
    };
    // Can be called once `arrange` is done. A null `config` skips the write, so the bridge is
    // pointed at a path where no file was put.
    Outcome check(unsigned mode = 0600) {
        if (!config.is_null()) {
            // The mode is set by chmod after the write because chmod, unlike file creation, is not
            // narrowed by the umask: 0644 really ends up as 0644.
            write_file(config_path(), config.dump(2));
            ::chmod(config_path().c_str(), mode);
        }
        Process bridge("orvane-bridge-check", ORVANE_BRIDGE_PROGRAM,
                       {"--check", "--config", config_path().string()}, rig_.dir());
        bridge.start();
        // A steady clock keeps the limit right even if the system time is changed during the run.
        const auto until = std::chrono::steady_clock::now() + kCheckDone;
        while (bridge.running() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        // Asked again after the loop, so a check that ended just as the time ran out still counts.
        // One that hangs is killed, and its output so far goes into the exception.
        if (bridge.running()) {
            bridge.kill();
            rig_.keep();
            throw std::runtime_error("the check did not end in time; output so far:\n" +
                                     read_file(bridge.out_path()));
        }
        return {read_file(bridge.out_path()), bridge.describe()};
    }

    // Public so that `arrange` can edit it, or set it to null, between start and check.
    Json config;

  private:
    Rig rig_;
    std::unique_ptr<Process> standin_;
    int control_ = 0;
    int gateway_port_ = 0;
    int service_port_ = 0;
};

// One row of the table. `scenario` shapes the gateway at its start, while `arrange` acts on the
// running world. The last two members have defaults, so a row may leave out `mode`, or both.
struct Case {
    std::string name;
    Json scenario;
    std::function<void(World&)> arrange;
    // Lines that must appear, each a line's beginning; "*" stands for any text, "{port}" for
    // the gateway's port.
    std::vector<std::string> expected;
    int status = 0;
    unsigned mode = 0600;
};

// Declared in the namespace of Case, where GoogleTest finds it by argument-dependent lookup and
// prints the name in place of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The rows also fix what the exit status means: each row expecting a FAIL line expects status 1,
// while rows with only "warn" or "ok" lines expect 0. A new row should keep to that.
std::vector<Case> cases() {
    // The lambdas below capture this by value because they run long after this function has
    // returned.
    const Json watchMicro = Json{{"symbols", {kFrontMicro}}, {"underlyings", Json::array()}};
    return {
        {"NothingListens",
         Json::object(),
         [](World& w) { w.config["port"] = free_port(); },
         {"FAIL  gateway: nothing listens on 127.0.0.1:* -> the API socket is not enabled, or "
          "the gateway is not running / not logged in*\"Enable ActiveX and Socket Clients\" "
          "(builds before 10.41 only; later builds have no such setting)*"},
         1},
        {"AcceptsThenCloses",
         Json::object(),
         [](World& w) {
             // The fault is requested for 120 seconds, twice kCheckDone, so it cannot lapse while
             // the check is still running.
             w.paper_fault("/fault/close-on-accept", {{"seconds", 120}});
         },
         {"FAIL  gateway: 127.0.0.1:{port} accepts the connection and closes it at once -> the "
          "gateway does not let this machine in*add 127.0.0.1 to \"Trusted IPs\"*\"Allow "
          "connections from localhost only\""},
         1},
        {"GreetingNeverCompletes",
         Json::object(),
         [](World& w) {
             w.paper_fault("/fault/mute-greeting", {{"seconds", 120}});
         },
         {"FAIL  gateway: 127.0.0.1:{port} accepts the connection but never answers the API "
          "greeting* -> IB Gateway or TWS is waiting at its login or two-factor screen"},
         1},
        {"UnsupportedVersion",
         Json::object(),
         [](World& w) {
             // 150 lies below 176, the lowest version that the expected line accepts.
             w.paper_fault("/fault/old-version", {{"version", 150}});
         },
         {"FAIL  gateway: 127.0.0.1:{port} speaks API version 150; the bridge needs 176 to 178 "
          "-> update IB Gateway or TWS"},
         1},
        {"ClientIdTaken",
         Json::object(),
         [](World& w) {
             // The id taken is the one start wrote to `config`. The gateway itself still answers,
             // so an "ok" line for the connection is expected beside the failure, and the advice
             // must name the next id, 18.
             w.paper_fault("/fault/client-id-taken", {{"clientId", kBridgeClientId}});
         },
         {"ok    gateway: 127.0.0.1:{port} answers",
          "FAIL  gateway: client id 17 is already in use by another program connected to the "
          "gateway (error 326) -> *set \"clientId\" in /*/bridge.json to 18 (it is free)"},
         1},
        {"ReadOnlyApi",
         Json::object(),
         [watchMicro](World& w) {
             // The expected line names MESZ6, the symbol put on the watch list here.
             w.set_watch(watchMicro);
             w.paper_fault("/fault/read-only", {{"on", true}});
         },
         {"FAIL  orders: the API is read-only: a what-if order on MESZ6 (priced, never executed) "
          "was answered with error 321 -> in IB Gateway: Configure > Settings > API > "
          "Settings*untick \"Read-Only API\""},
         1},
        {"WrongToken",
         Json::object(),
         [](World& w) { w.config["token"] = "check-token-0123456789abcdefXYZ2"; },
         {"ok    service: http://127.0.0.1:",
          "FAIL  token: the service refused the token in bridge.json (32 characters, ending "
          "...XYZ2): HTTP 401 -> copy the token again from Orvane (Brokers -> Interactive "
          "Brokers)"},
         1},
        {"ConfigMissing",
         Json::object(),
         [](World& w) { w.config = nullptr; },
         {"FAIL  bridge.json: not found at "},
         1},
        {"ConfigReadableByOthers",
         Json::object(),
         [](World&) {},
         {"warn  bridge.json: mode 0644: other users of this machine can read the token -> run: "
          "chmod 600 "},
         0,
         0644},
        {"FolderOthersCanChange",
         Json::object(),
         [](World& w) { ::chmod(w.dir().c_str(), 0777); },
         {"FAIL  files: /* can be changed by other users of this machine (mode 0777) -> run "
          "chmod go-w /"},
         1},
        {"PlainHttpOffThisMachine",
         Json::object(),
         [](World& w) { w.config["apiBase"] = "http://orvane.invalid"; },
         {"FAIL  service: http://orvane.invalid is plain http to orvane.invalid: the token would "
          "travel unencrypted, so the bridge refuses it -> write the address with https://"},
         1},
        {"PlainHttpOneSlashToThisMachine",
         Json::object(),
         [](World& w) {
             std::string base = w.config["apiBase"].get<std::string>();
             w.config["apiBase"] = base.replace(0, std::string("http://").size(), "http:/");
         },
         {"ok    service: http:/127.0.0.1:* reachable over plain http on this machine (127.0.0.1)"},
         0},
        {"OrderSizeCapped",
         Json::object(),
         [](World& w) { w.config["maxOrderQuantity"] = 10; },
         {"ok    bridge.json: orders above 10 contracts are refused (maxOrderQuantity)"},
         0},
        {"LiveAccount",
         Json{{"accounts", {"U7654321"}}},
         [](World&) {},
         {"warn  account: U7654321 is a LIVE account"},
         0},
        {"DelayedMarketData",
         Json::object(),
         [watchMicro](World& w) {
             // Delayed data is a warning only, so the status stays 0. The next case sets the type
             // to 0 for the same symbol and expects a failure.
             w.set_watch(watchMicro);
             w.paper_fault("/market-data-type", {{"symbol", kFrontMicro}, {"type", 3}});
         },
         {"warn  market data MESZ6: delayed"},
         0},
        {"NoMarketData",
         Json::object(),
         [watchMicro](World& w) {
             w.set_watch(watchMicro);
             w.paper_fault("/market-data-type", {{"symbol", kFrontMicro}, {"type", 0}});
         },
         {"FAIL  market data MESZ6: none (error 354, not subscribed)* -> subscribe to the "
          "exchange's market data"},
         1},
        {"UnknownWatchedSymbol",
         Json::object(),
         [](World& w) {
             w.set_watch({{"symbols", {"ZZZZ9"}}, {"underlyings", Json::array()}});
         },
         {"FAIL  market data ZZZZ9: the gateway knows no such contract"},
         1},
    };
}

class CheckFault : public ::testing::TestWithParam<Case> {};

// Builds a new World for each case, so a fault planted for one cannot reach another.
TEST_P(CheckFault, NamesTheFaultAndExitsWithItsStatus) {
    const Case& c = GetParam();
    World world("check-" + c.name);
    world.start(c.scenario);
    c.arrange(world);
    const auto outcome = world.check(c.mode);
    const auto lines = lines_of(outcome.out);
    // Taken by copy because "{port}" is replaced in it, and the parameter is const. Only the first
    // "{port}" in a pattern is filled in.
    for (std::string want : c.expected) {
        if (const auto at = want.find("{port}"); at != std::string::npos) {
            want.replace(at, 6, std::to_string(world.gateway_port()));
        }
        // Any line may match, so neither the order of the checklist nor extra lines fail a case.
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return reads_as(l, want); });
        EXPECT_TRUE(found) << "no line begins with \"" << want << "\" in:\n" << outcome.out;
    }
    // Compares the text from describe(), so a bridge ended by a signal does not pass as one that
    // exited with the expected status.
    EXPECT_EQ(outcome.status, "exited with status " + std::to_string(c.status)) << outcome.out;
    // Whatever went wrong, the check never leaves an order behind.
    EXPECT_TRUE(world.paper().orders().empty()) << world.paper().orders().dump();
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, so a case
// name cannot contain spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Faults, CheckFault, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Check, EverythingRightPrintsOnlyOkLinesAndExitsZero) {
    World world("check-all-ok");
    world.start(Json::object());
    world.set_watch({{"symbols", {kFrontMicro}}, {"underlyings", Json::array()}});
    const auto outcome = world.check();
    const auto lines = lines_of(outcome.out);
    // Without this, a check that printed nothing would pass the loop below, which would have no
    // lines to look at.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_EQ(line.rfind("ok    ", 0), 0u) << line;
    // The loop above proves that nothing is wrong, this list that nothing was skipped: a check
    // that left out a step would still print only "ok" lines.
    for (const std::string want :
         {"ok    bridge.json: ",
          "ok    bridge.json: no cap on order sizes (maxOrderQuantity not set)",
          "ok    service: ", "ok    token: accepted", "ok    clock: ",
          "ok    gateway: API session started as client id 17", "ok    account: DU",
          "ok    orders: the API accepts orders (a what-if order on MESZ6 was priced",
          "ok    market data MESZ6: live"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(want, 0) == 0; }))
            << "no line begins with \"" << want << "\" in:\n"
            << outcome.out;
    }
    EXPECT_EQ(outcome.status, "exited with status 0") << outcome.out;
    // The what-if order was priced, never placed: nothing works, nothing filled.
    EXPECT_TRUE(world.paper().orders().empty()) << world.paper().orders().dump();
    // A market order could fill at once, so executions are looked at as well as orders.
    EXPECT_TRUE(world.paper().executions().empty()) << world.paper().executions().dump();
}

TEST(Check, TwoFaultsAtOnceAreBothNamed) {
    World world("check-two-faults");
    world.start(Json::object());
    world.set_watch({{"symbols", {kFrontMicro}}, {"underlyings", Json::array()}});
    // One fault sits at the service and one at the gateway, so the check must carry on to the
    // gateway after the service has refused it.
    world.config["token"] = "check-token-0123456789abcdefXYZ2";
    world.paper_fault("/fault/read-only", {{"on", true}});
    const auto outcome = world.check();
    std::cout << outcome.out;
    // The leading newline ties the text to the start of a line.
    EXPECT_NE(outcome.out.find("\nFAIL  token: the service refused the token"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("\nFAIL  orders: the API is read-only"), std::string::npos)
        << outcome.out;
    // Two failures give the same status as one; it is not a count.
    EXPECT_EQ(outcome.status, "exited with status 1") << outcome.out;
}

}  // namespace
}  // namespace orvane::e2e
