// The orvane-bridge program as a process: its command line, configuration errors and stopping.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/core/constants.h"
#include "bridge/core/json_text.h"
#include "standin/server.h"
#include "standin/standin.h"
#include "tests/bridge/support/http_server.h"
#include "tests/bridge/support/ports.h"
#include "tests/case_names.h"

// Runs the built bridge executable as a child process and judges it from outside: its exit status,
// the text on its output streams and, in some tests, the requests it makes to a local HTTP server.
// A test writes its configuration into its own temporary folder, starts the child through Program,
// and gets an Outcome back from finish. A bridge that keeps running is handled in a fixed order:
// local server first, then the configuration naming its port, the start, a wait for a known log
// line, a signal, and finish. finish reaps the child and closes the pipes, so it is called once
// for each Program.
extern char** environ;

namespace {

ORVANE_PRINT_CASES_BY_NAME

namespace fs = std::filesystem;

// err holds everything the child wrote there, including the part wait_for_err had already read;
// out is read only in finish.
struct Outcome {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

// The program started with `args`, its output streams caught.
class Program {
  public:
    // args is taken by value because the program's path is put in front of it and posix_spawn
    // needs writable strings that stay alive through the call.
    explicit Program(std::vector<std::string> args) {
        int out_pipe[2], err_pipe[2];
        EXPECT_EQ(::pipe(out_pipe), 0);
        EXPECT_EQ(::pipe(err_pipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order added: the write ends become streams 1 and 2,
        // then the read ends, which only the parent uses, are closed.
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
        posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
        args.insert(args.begin(), ORVANE_BRIDGE_PROGRAM);
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change from here on; that
        // is why the program path went in first. The null pointer ends the list.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(
            posix_spawn(&pid_, ORVANE_BRIDGE_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
        // The child has its own copies now, so the parent closes its write ends. A pipe reports
        // its end only when no write end is left open; with these kept, the reads in finish would
        // never return.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        // The error stream is read while the child runs, so it must not block: a silent child
        // would otherwise hold wait_for_err past its deadline.
        err_fd_ = err_pipe[0];
        ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    }

    pid_t pid() const { return pid_; }

    // Reads the error stream until it holds `text` or `seconds` pass.
    bool wait_for_err(const std::string& text, double seconds) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            // The search runs over all text gathered so far, so a phrase split between two reads
            // is still found, and one that came before the call counts too.
            drain_err();
            if (err_.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // False says only that the text did not come in time; the child may still be running or
        // may have ended.
        return false;
    }

    // Waits for the child without a time limit, so a bridge that would run on must be sent a
    // signal first.
    Outcome finish() {
        int wstatus = 0;
        ::waitpid(pid_, &wstatus, 0);
        ::fcntl(err_fd_, F_SETFL, 0);
        // With blocking restored, this reads to the end of the stream and picks up what the child
        // wrote after the last poll, such as its closing log line.
        drain_err();
        Outcome o;
        // An exit with status 1 gives 1, while death by an unhandled SIGINT gives -1. A 0 after a
        // signal therefore proves that the bridge caught it and ended by itself.
        o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        char buf[4096];
        for (ssize_t n; (n = ::read(out_fd_, buf, sizeof buf)) > 0;) o.out.append(buf, n);
        o.err = err_;
        ::close(out_fd_);
        ::close(err_fd_);
        return o;
    }

  private:
    void drain_err() {
        char buf[4096];
        // The loop ends at 0, the end of the stream, and at -1, which in non-blocking mode also
        // means that nothing is waiting right now.
        for (ssize_t n; (n = ::read(err_fd_, buf, sizeof buf)) > 0;) err_.append(buf, n);
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string err_;
};

class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        // A parameterized test's name holds a slash, as in "ErrorOnStderrWithStatus/NoFile", which
        // would make a nested folder; it becomes an underscore. The process id in the path keeps
        // simultaneous runs apart.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir_ = fs::temp_directory_path() /
               ("orvane-headless-" + std::to_string(::getpid()) + "-" + name);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Owner-only, as the app writes it: the bridge warns at start about any other mode.
    std::string write_config(const std::string& text) {
        const auto p = dir_ / "bridge.json";
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the child starts. A second call in the same test replaces the earlier text.
        std::ofstream(p) << text;
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
        return p.string();
    }

    // A port nothing listens on: port 0 would search the well-known ports of a trader's own
    // IB Gateway or TWS.
    static std::string free_gateway_port() {
        return std::to_string(orvane::test_support::free_port());
    }

    fs::path dir_;
};

TEST_F(Headless, HelpAndVersion) {
    // With no bridge.json beside the program, the default configuration is the desktop app's
    // settings file in the home of whoever runs it.
    ASSERT_FALSE(fs::exists(fs::path(ORVANE_BRIDGE_PROGRAM).parent_path() / "bridge.json"));
    // The child inherits the environment as it stands when Program is built, so HOME is changed
    // before that and put back after finish.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir_.c_str(), 1);
    Program p({"--help"});
    const Outcome o = p.finish();
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Orvane Bridge for Interactive Brokers"), std::string::npos);
    EXPECT_NE(o.out.find("--config"), std::string::npos);
    EXPECT_NE(o.out.find("--verbose"), std::string::npos);
    EXPECT_NE(o.out.find("--version"), std::string::npos);
    const auto appFile = (dir_ / ".config" / "Orvane Bridge" / "bridge.json").string();
    EXPECT_NE(o.out.find(appFile), std::string::npos) << o.out;

    Program v({"--version"});
    const Outcome version = v.finish();
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvane-bridge " + std::string(orvane::VERSION) + "\n");
}

// name becomes the test's suffix; message need only occur somewhere in the error stream. A message
// ending in a line break also pins the end of its line.
struct ConfigFailure {
    const char* name;
    const char* file;  // null: no file at all
    const char* message;
};

class HeadlessConfig : public Headless, public ::testing::WithParamInterface<ConfigFailure> {};

TEST_P(HeadlessConfig, ErrorOnStderrWithStatus) {
    const std::string path =
        GetParam().file ? write_config(GetParam().file) : (dir_ / "absent.json").string();
    Program p({"--config", path});
    const Outcome o = p.finish();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(GetParam().message), std::string::npos) << o.err;
    // The start line must be absent: the configuration is refused before the bridge announces
    // itself. No signal is sent, so the child has to end by itself.
    EXPECT_EQ(o.err.find("starting"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessConfig,
    testing::Values(
        ConfigFailure{"MissingApiBase", R"({"token": "t"})", "bridge.json is missing 'apiBase'\n"},
        ConfigFailure{"MissingToken", R"({"apiBase": "https://x", "token": ""})",
                      "bridge.json is missing 'token'\n"},
        ConfigFailure{"NoFile", nullptr, "No such file or directory"},
        ConfigFailure{"NotJson", "{apiBase", "is not valid JSON"},
        ConfigFailure{"PortText", R"({"apiBase": "https://x", "token": "t", "port": "x"})",
                      "'port' must be a whole number"}),
    [](const testing::TestParamInfo<ConfigFailure>& info) { return std::string(info.param.name); });

TEST_F(Headless, RefusesToStartWhenOthersCanChangeItsFolder) {
    const std::string path = write_config(R"({"apiBase": "https://x", "token": "t"})");
    // The file itself stays owner-only, so the refusal can come only from the folder: whoever may
    // write to a folder can replace the files in it.
    fs::permissions(dir_, fs::perms::all, fs::perm_options::replace);
    Program p({"--config", path});
    const Outcome o = p.finish();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("refusing to start: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("; " + dir_.string() +
                         " can be changed by other users of this machine (mode 0777): run chmod "
                         "go-w " +
                         dir_.string()),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("starting"), std::string::npos) << o.err;
}

// The file's text around a fault would be the token itself.
TEST_F(Headless, ABrokenFileNeverShowsTheToken) {
    const std::string secret = "tok-SECRET-0123456789abcdef";
    // Three ways to break the JSON right at the token: an escape JSON does not know, a raw line
    // break inside the string, and a value without quotes.
    for (const std::string& text :
         std::vector<std::string>{R"({"apiBase": "https://x", "token": ")" + secret + R"(\q"})",
                                  R"({"apiBase": "https://x", "token": ")" + secret + "\n\"}",
                                  R"({"apiBase": "https://x", "token": )" + secret + "}"}) {
        const std::string path = write_config(text);
        Program p({"--config", path});
        const Outcome o = p.finish();
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("is not valid JSON: line "), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("SECRET"), std::string::npos) << o.err;
        // With --check the finding is expected on the output stream, so both streams are searched
        // for the token.
        Program check({"--check", "--config", path});
        const Outcome c = check.finish();
        EXPECT_NE(c.out.find("is not valid JSON"), std::string::npos) << c.out;
        EXPECT_EQ(c.out.find("SECRET"), std::string::npos) << c.out;
        EXPECT_EQ(c.err.find("SECRET"), std::string::npos) << c.err;
    }
}

class HeadlessStop : public Headless, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessStop, SignalLogsBridgeStoppedAndExitsZero) {
    orvane::test_support::HttpServer service;
    // The slashes after the address and the blanks around the token are deliberate: the start line
    // below must show the address followed directly by a line break.
    const std::string path =
        write_config(R"({"apiBase": ")" + service.base() + R"(///", "token": " tok ", "port": )" +
                     free_gateway_port() + "}");
    Program p({"--config", path});
    // Waiting for this line makes sure the signal reaches a bridge that is already running, not a
    // process still loading.
    ASSERT_TRUE(p.wait_for_err("starting", 10.0));
    ::kill(p.pid(), GetParam());
    const Outcome o = p.finish();
    EXPECT_EQ(o.status, 0);
    // The dots of the address are escaped, since a bare dot in a pattern matches any character.
    const std::regex start(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO Orvane Bridge 1\.3\.8 starting; API )" +
        std::regex_replace(service.base(), std::regex(R"([.])"), R"(\.)") + R"(\n)");
    EXPECT_TRUE(std::regex_search(o.err, start)) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, std::regex(R"(,\d{3} INFO Bridge stopped\n$)"))) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessStop, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// The token file's mode is told at start: a warning when others may read it, nothing otherwise.
class HeadlessConfigMode : public Headless, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HeadlessConfigMode, WarnsAtStartOnlyWhenOthersCanReadTheToken) {
    orvane::test_support::HttpServer service;
    const std::string path =
        write_config(R"({"apiBase": ")" + service.base() + R"(", "token": "tok", "port": )" +
                     free_gateway_port() + "}");
    // Replaces the 0600 set by write_config, and must come before the start, when the mode is
    // looked at.
    fs::permissions(path, static_cast<fs::perms>(GetParam()), fs::perm_options::replace);
    Program p({"--config", path});
    ASSERT_TRUE(p.wait_for_err("starting", 10.0));
    ::kill(p.pid(), SIGINT);
    const Outcome o = p.finish();
    const bool warned =
        o.err.find(" WARNING " + path +
                   " can be read by other users of this machine, and it holds the bridge token: "
                   "run chmod 600 on it\n") != std::string::npos;
    // The mask keeps the group and other bits: 0640 & 0077 is 0040, so a warning is due; 0400 &
    // 0077 is 0, so none is.
    EXPECT_EQ(warned, (GetParam() & 0077) != 0) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Modes, HeadlessConfigMode, testing::Values(0600u, 0400u, 0640u, 0644u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             // Each octal digit is taken out by itself: 0640 gives 6, 4 and 0,
                             // hence "Mode0640".
                             return "Mode0" + std::to_string(info.param >> 6) +
                                    std::to_string((info.param >> 3) & 7) +
                                    std::to_string(info.param & 7);
                         });

// The bridge with no gateway to be found, against the service stand-in.
class HeadlessAgainstStandin : public Headless {
  protected:
    static constexpr const char* kToken = "bridge-token-0123456789";

    // The token goes into the JSON text unescaped, so a caller can pass a JSON escape: backslash
    // and n in the argument become a line break once the file is parsed.
    std::string config(int servicePort, const std::string& token) {
        return write_config(R"({"apiBase": "http://127.0.0.1:)" + std::to_string(servicePort) +
                            R"(///", "token": ")" + token + R"(", "port": )" + free_gateway_port() +
                            "}");
    }

    std::vector<orvane::standin::Json> requests(const std::string& path) {
        return standin_.record().read(0, path).entries;
    }

    // server_ is built from standin_, so this order of declaration matters: members are created
    // from the top down and destroyed in reverse.
    orvane::standin::Standin standin_{kToken};
    orvane::standin::HttpServer server_{standin_};
};

TEST_F(HeadlessAgainstStandin, DisconnectedHeartbeatsCarryTheSevenKeysAndNoPollIsMade) {
    const int port = server_.bind(0);
    server_.start();
    // Queued before the bridge starts, so even a single early poll would find it.
    standin_.enqueue({{"_id", "c1"}, {"command", "FLATTEN_ALL"}});
    // Blanks and a line break around the token are not sent.
    Program p({"--config", config(port, std::string(" ") + kToken + "\\n")});
    ASSERT_TRUE(p.wait_for_err("not reachable", 20.0));
    // Waits at most 100 times 50 ms, about five seconds, and stops at the first heartbeat.
    for (int i = 0; i < 100 && requests("/heartbeat").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(p.pid(), SIGINT);
    p.finish();

    const auto beats = requests("/heartbeat");
    ASSERT_FALSE(beats.empty());
    const auto& beat = beats.front();
    EXPECT_EQ(beat["path"], "/ib/bridge/heartbeat");  // every trailing "/" of apiBase removed
    EXPECT_EQ(beat["headers"]["user-agent"], "orvane-bridge/1.3.8");
    EXPECT_EQ(beat["headers"]["content-type"], "application/json");
    EXPECT_EQ(beat["status"], 200);  // the trimmed token was accepted
    // Comparing the written text pins the order of the keys as well as their values, and shows
    // that no further key is sent.
    EXPECT_EQ(orvane::to_json_text(beat["body"]),
              R"({"accountId": "unknown", "paper": false, "bridgeVersion": "1.3.8", )"
              R"("netLiquidation": 0.0, "marketData": "none", "needsLogin": true, )"
              R"("positions": []})");
    EXPECT_TRUE(requests("/poll").empty());
    EXPECT_EQ(standin_.take_commands().size(), 1u);  // still waiting at the service
}

TEST_F(HeadlessAgainstStandin, RejectedTokenLogsTheErrorLine) {
    const int port = server_.bind(0);
    server_.start();
    Program p({"--config", config(port, "some-other-token-000000")});
    // The result is kept instead of asserted at once, so the child is still stopped and a failure
    // can print its whole error stream.
    const bool logged =
        p.wait_for_err("ERROR Orvane rejected the token (401). Check bridge.json.", 20.0);
    ::kill(p.pid(), SIGINT);
    const Outcome o = p.finish();
    EXPECT_TRUE(logged) << o.err;
    EXPECT_EQ(o.err.find("some-other-token"), std::string::npos) << "the token was logged";
}

}  // namespace
