// The built orvane-standin program as a separate process, the way end-to-end tests and the
// demo run it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the environment of the test.
extern char** environ;

namespace {

constexpr const char* kToken = "process-token-58e1d0";

std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One orvane-standin process, its stdout on a pipe and its stderr in a file.
class Process {
  public:
    // The stderr file is named after the test's own pid, so test programs running side by side do
    // not collide. Two Process objects alive at once in one program would share the file, so keep
    // to one at a time.
    explicit Process(std::vector<std::string> args)
        : stderr_path_(temp_path("standin_stderr_" + std::to_string(::getpid()))) {
        // The program's path must come first, as argv[0]. The pointers are collected only after
        // this insert, because it can move the strings.
        args.insert(args.begin(), ORVANE_STANDIN_BIN);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the write end of the pipe; the read end belongs to the parent
        // alone and is closed in the child.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's copy of the write end has to be closed by now. While it is open, reading
        // would never reach the end of the stream, and first_line() would hang on a program that
        // ends without printing.
        stdout_ = ::fdopen(out[0], "r");
    }

    // A failed ASSERT can leave a test before wait() is called. The child is then killed and
    // reaped here, so neither a running server nor a zombie stays behind.
    ~Process() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_) std::fclose(stdout_);
        std::remove(stderr_path_.c_str());
    }

    // The first line on stdout, or "" when the program ended without one.
    std::string first_line() {
        char buf[256];
        // Blocks until a whole line is there or the stream ends, so it also serves as the wait for
        // the program to be ready.
        if (!std::fgets(buf, sizeof buf, stdout_)) return "";
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

    // Gives 0 when the line does not have the expected form, so callers check for a port above 0
    // before they connect. The limit of five digits also keeps stoi from overflowing.
    int port_from_first_line() {
        const std::string line = first_line();
        const std::string prefix = "listening on 127.0.0.1:";
        const std::string digits = line.starts_with(prefix) ? line.substr(prefix.size()) : "";
        const bool ok = !digits.empty() && digits.size() <= 5 &&
                        digits.find_first_not_of("0123456789") == std::string::npos;
        EXPECT_TRUE(ok) << "first line: '" << line << "'";
        return ok ? std::stoi(digits) : 0;
    }

    // Waits for the end; gives the exit code, or -signal when a signal ended it.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once reaped, the pid may be given to another process, so the destructor must no longer
        // signal it.
        exited_ = true;
        // A normal exit with code 3 gives 3, and an end by SIGKILL gives -9, so the two cannot be
        // confused.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    void signal(int sig) { ::kill(pid_, sig); }
    // Complete only after wait(), as the program may still be writing before that.
    std::string stderr_text() const { return read_file(stderr_path_); }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    FILE* stdout_ = nullptr;
    std::string stderr_path_;
};

TEST(ProcessTest, PrintsItsPortServesAndStopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // Port 0 lets the system pick a free port; the real number is known only from the first
        // line printed.
        Process standin({"--port", "0", "--token", kToken});
        const int port = standin.port_from_first_line();
        ASSERT_GT(port, 0);

        httplib::Client client("127.0.0.1", port);
        auto health = client.Get("/control/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        auto poll =
            client.Post("/ib/bridge/poll", {{"x-ea-token", kToken}}, "{}", "application/json");
        ASSERT_TRUE(poll);
        EXPECT_EQ(poll->body, R"({"commands":[]})");

        standin.signal(sig);
        // A signal that was not handled would end the process by itself and give -15 or -2, so 0
        // proves an orderly stop.
        EXPECT_EQ(standin.wait(), 0);
    }
}

TEST(ProcessTest, TokenFileScriptAndRecordFile) {
    const std::string token_file = temp_path("standin_proc_token");
    const std::string script = temp_path("standin_proc_script.json");
    const std::string record = temp_path("standin_proc_record.jsonl");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program starts. The requests send the token without the newline written here, so the
    // program has to drop it.
    std::ofstream(token_file) << kToken << "\n";
    ::chmod(token_file.c_str(), 0600);
    std::ofstream(script) << R"({"commands": [{"_id": "s1", "command": "CHAIN"}],
                                 "watch": {"symbols": ["ESM5"]}})";
    // A record left by an earlier run would spoil the count of lines below.
    std::remove(record.c_str());

    Process standin(
        {"--port", "0", "--token-file", token_file, "--script", script, "--record", record});
    const int port = standin.port_from_first_line();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    auto poll = client.Post("/ib/bridge/poll", {{"x-ea-token", kToken}}, "{}", "application/json");
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->body, R"({"commands":[{"_id":"s1","command":"CHAIN"}]})");
    auto watch = client.Get("/ib/bridge/watch", {{"x-ea-token", kToken}});
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->body, R"({"symbols":["ESM5"]})");

    // Each line is in the file as soon as the request is answered.
    const std::string lines = read_file(record);
    // Two requests were answered, the poll and the watch, so there must be two lines while the
    // program is still running.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_NE(lines.find("\"path\":\"/ib/bridge/watch\""), std::string::npos);
    EXPECT_EQ(lines.find(kToken), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(record.c_str(), &st), 0);
    // 077 covers all rights of group and others: a file with mode 0600 gives 0, one with 0644
    // would give 044.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the record is the owner's alone";

    standin.signal(SIGTERM);
    EXPECT_EQ(standin.wait(), 0);
    // Checked after wait(), when everything the program had to say is in the file.
    EXPECT_EQ(standin.stderr_text().find(kToken), std::string::npos);
    for (const auto& path : {token_file, script, record}) std::remove(path.c_str());
}

TEST(ProcessTest, StartupErrorsEndWithAClearMessage) {
    const std::string bad_script = temp_path("standin_proc_bad_script.json");
    std::ofstream(bad_script) << R"({"commands": [}, )";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message_part;
    };
    const Case cases[] = {
        {"malformed script",
         {"--port", "0", "--token", kToken, "--script", bad_script},
         "script " + bad_script + ": not valid JSON"},
        {"no token", {"--port", "0"}, "--token or --token-file"},
        {"both tokens", {"--port", "0", "--token", kToken, "--token-file", bad_script}, "excludes"},
        {"no port", {"--token", kToken}, "--port"},
    };
    for (const auto& c : cases) {
        Process standin(c.args);
        // An empty line comes only from the end of the stream, so the program must find each of
        // these errors before it announces a port.
        EXPECT_EQ(standin.first_line(), "") << c.name << ": nothing on stdout";
        EXPECT_NE(standin.wait(), 0) << c.name;
        const std::string err = standin.stderr_text();
        EXPECT_NE(err.find(c.message_part), std::string::npos) << c.name << ": " << err;
    }
    std::remove(bad_script.c_str());
}

}  // namespace
