// The paper-gateway program as a separate process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "wire_client.h"

// Starts the gateway executable as a child process and checks it from outside: the ports it
// prints, its answers on both of them, and its exit status. The announcement lines come through a
// pipe in a fixed order, the listening port first and the control port second. A child is ended
// either by the test, which then gets its exit code, or by the destructor of its Program.
extern char** environ;

namespace paper::testing {
namespace {

using namespace std::chrono_literals;

// Runs the program with stdout on a pipe; reads announcement lines from it.
class Program {
  public:
    explicit Program(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The program's own path goes in before any pointer is taken, because an insertion moves
        // the strings and would leave the pointers in argv dangling.
        args.insert(args.begin(), PAPER_GATEWAY_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, PAPER_GATEWAY_PATH, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the write end. While that stayed open, fgets() would
        // see no end of file after the child exits, and the bad-scenario test would hang in
        // line().
        close(out[1]);
        out_ = fdopen(out[0], "r");
    }
    ~Program() {
        // Both waiting methods set pid_ to -1 once the child is reaped, so that a process id the
        // system may have given away again is not signalled here.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }

    // Blocks until a whole line or the end of the output; the end gives an empty string.
    std::string line() {
        char buf[256];
        if (!fgets(buf, sizeof buf, out_)) return {};
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    int stop_and_wait(int sig) {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int wait_exit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

unsigned short port_of(const std::string& line, const char* prefix) {
    std::smatch m;
    const std::regex re(std::string("^") + prefix + " on 127\\.0\\.0\\.1:([0-9]+)$");
    if (!std::regex_match(line, m, re)) return 0;
    return static_cast<unsigned short>(std::stoi(m[1]));
}

TEST(Binary, AnnouncesItsPortsServesClientsAndStopsOnSigterm) {
    const std::string scenario = ::testing::TempDir() + "paper_binary_scenario.json";
    std::ofstream(scenario) << R"({"date": "2026-12-01", "accounts": ["U7654321"]})";
    Program p({"--port", "0", "--control-port", "0", "--scenario", scenario});
    const unsigned short port = port_of(p.line(), "listening");
    ASSERT_NE(port, 0);
    const unsigned short control = port_of(p.line(), "control");
    ASSERT_NE(control, 0);

    WireClient w(port);
    w.connect(1);
    w.send(tws::ReqContractData{1, [] {
                                    tws::Contract c;
                                    c.secType = "FUT";
                                    c.localSymbol = "ESZ6";
                                    c.exchange = "CME";
                                    return c;
                                }()});
    auto d = w.wait_for<tws::ContractData>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->contractDetails.contract.lastTradeDateOrContractMonth, "20261218");

    httplib::Client http("127.0.0.1", control);
    auto state = http.Get("/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_NE(state->body.find("U7654321"), std::string::npos);

    // A clean exit is needed: a child that the signal itself ended would give -1.
    EXPECT_EQ(p.stop_and_wait(SIGTERM), 0);
}

TEST(Binary, BadScenarioExitsWithCode1) {
    const std::string scenario = ::testing::TempDir() + "paper_binary_bad.json";
    std::ofstream(scenario) << R"({"marketDataType": 9})";
    Program p({"--port", "0", "--scenario", scenario});
    EXPECT_EQ(p.line(), "");
    EXPECT_EQ(p.wait_exit(), 1);
}

}  // namespace
}  // namespace paper::testing
