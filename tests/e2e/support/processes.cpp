/*
 * Runs child programs for a test and reads back what they print and how they end. start() forks
 * with output sent to files, and the waiting methods poll those files instead of holding pipes, so
 * a child never blocks on a full pipe. Exit statuses are collected in one place, reap(), which
 * running(), stop() and kill() go through; it clears pid_, so a positive pid_ means a child not
 * yet reaped. The object must be started before there is anything to wait for, and can be started
 * again once the previous child has been reaped.
 */
#include "tests/e2e/support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane::e2e {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(25);

// O_CLOEXEC keeps these descriptors out of the program that is executed; the copies dup2() makes
// on 0, 1 and 2 do not carry the flag and so survive. The mode 0600 matters only with O_CREAT.
int open_or_throw(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    return fd;
}

}  // namespace

// A file that is missing or cannot be opened reads as an empty string, so pollers can call this
// before the file exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int port_from_line(const std::string& line) {
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("no port in \"" + line + "\"");
    return std::stoi(line.substr(colon + 1));
}

Process::Process(std::string name, std::string program, std::vector<std::string> args, fs::path dir)
    : name_(std::move(name)),
      program_(std::move(program)),
      args_(std::move(args)),
      dir_(std::move(dir)) {}

Process::~Process() {
    if (pid_ > 0) kill();
}

void Process::start() {
    // A child that has exited but was not reaped still counts as running here; a call such as
    // running() or stop() clears it first.
    if (pid_ > 0) throw std::logic_error(name_ + " is already running");
    std::error_code ec;
    // Taken before the child can write, so it marks where this run's part of the appended file
    // begins.
    err_offset_ = fs::exists(err_path(), ec) ? fs::file_size(err_path(), ec) : 0;

    // Everything the child needs is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed.
    const int out_fd = open_or_throw(out_path(), O_WRONLY | O_CREAT | O_TRUNC);
    const int err_fd = open_or_throw(err_path(), O_WRONLY | O_CREAT | O_APPEND);
    const int null_fd = open_or_throw("/dev/null", O_RDONLY);
    std::vector<std::string> argv_text{program_};
    argv_text.insert(argv_text.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, which must not change from here until the exec.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Dies with the test process, even when that one is killed by a time limit.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork() and prctl(), the death signal would never come; a
        // changed parent pid reveals that case.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execve(program_.c_str(), argv.data(), environ);
        // Reached only when execve() fails. Descriptor 2 is already the error file, so the message
        // shows up in err_since_start(), and the child ends with 127.
        static const char failed[] = "exec failed\n";
        (void)!::write(2, failed, sizeof failed - 1);
        ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    ::close(null_fd);
    if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    pid_ = pid;
    last_status_ = -1;
    signalled_by_us_ = false;
}

// Gives the exit status (0 to 255), -2 while the child still runs, and -1 when there is no child,
// a signal ended it or waitpid() failed.
int Process::reap(bool block) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == 0) return -2;  // still running
    // Once reaped, the pid may be reused by the system, so it is forgotten before anything could
    // signal it again.
    pid_ = -1;
    if (r < 0) return -1;
    last_status_ = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Process::running() {
    if (pid_ <= 0) return false;
    return reap(false) == -2;
}

int Process::stop(Seconds grace) {
    if (pid_ <= 0) return -1;
    signalled_by_us_ = true;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < until) {
        const int r = reap(false);
        if (r != -2) return r;
        std::this_thread::sleep_for(kPollPause);
    }
    ::kill(pid_, SIGKILL);
    // Blocking is fine here, since SIGKILL cannot be caught or ignored; the wait also leaves no
    // zombie.
    reap(true);
    return -1;
}

void Process::kill() {
    if (pid_ <= 0) return;
    signalled_by_us_ = true;
    ::kill(pid_, SIGKILL);
    reap(true);
}

std::string Process::describe() {
    // running() also reaps a child that has just ended, which brings last_status_ up to date for
    // the lines below.
    if (running()) return "running";
    if (last_status_ == -1) return "not started";
    std::string text;
    if (WIFEXITED(last_status_)) {
        text = "exited with status " + std::to_string(WEXITSTATUS(last_status_));
    } else if (WIFSIGNALED(last_status_)) {
        const int sig = WTERMSIG(last_status_);
        text = "ended by signal " + std::to_string(sig) + " (" + ::strsignal(sig) + ")";
    }
    if (signalled_by_us_) text += ", after the test signalled it";
    return text;
}

std::string Process::wait_for_out_line(const std::string& prefix, Seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::istringstream lines(read_file(out_path()));
        std::string line;
        while (std::getline(lines, line)) {
            // A line is whole only once its end has been written.
            if (line.rfind(prefix, 0) == 0 && !lines.eof()) return line;
        }
        if (!running()) {
            throw std::runtime_error(name_ + " ended before printing \"" + prefix +
                                     "\"; its stderr:\n" + err_since_start());
        }
        if (std::chrono::steady_clock::now() >= until) {
            throw std::runtime_error(name_ + " printed no \"" + prefix + "\" in time");
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

std::optional<Process::Memory> Process::memory() {
    if (!running()) return std::nullopt;
    std::istringstream lines(read_file("/proc/" + std::to_string(pid_) + "/status"));
    Memory m;
    std::string line;
    while (std::getline(lines, line)) {
        long kib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) m.resident_kib = kib;
        if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kib) == 1) m.peak_kib = kib;
    }
    // A process that is exiting has no VmRSS line, and a vanished one reads as empty text; both
    // leave 0 and count as not running.
    if (m.resident_kib == 0) return std::nullopt;
    return m;
}

std::string Process::err_all() const {
    return read_file(err_path());
}

std::string Process::err_since_start() const {
    const std::string all = err_all();
    // If the earlier runs left 500 bytes, this returns the text from byte 500 on. A file now
    // shorter than the offset is returned whole.
    return all.size() >= err_offset_ ? all.substr(err_offset_) : all;
}

// Looks at the text at least once, even with a zero timeout. It does not watch the process, so
// false comes only when the time is up.
bool Process::wait_for_err(const std::string& text, Seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (err_since_start().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(kPollPause);
    }
}

}  // namespace orvane::e2e
