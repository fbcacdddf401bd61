// The three programs of an end-to-end run (paper-gateway, orvane-standin, orvane-bridge) as
// child processes of the test, each with its output kept in files of the run's folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::e2e {

using Seconds = std::chrono::duration<double>;

// One program run as a child process. Standard output goes to DIR/NAME.out (rewritten at each
// start), standard error to DIR/NAME.err (appended, so a restarted program keeps the earlier
// run's lines above the new ones). A child that outlives the test process is killed by the
// kernel, so a test that times out leaves nothing listening behind it.
class Process {
  public:
    Process(std::string name, std::string program, std::vector<std::string> args,
            std::filesystem::path dir);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void start();
    bool running();
    pid_t pid() const { return pid_; }
    const std::string& name() const { return name_; }

    // SIGTERM, then waits up to `grace` for the exit; SIGKILL after that. Gives the exit status
    // (-1 when a signal ended it, or when it was not running).
    int stop(Seconds grace = Seconds(10));
    // SIGKILL at once, as a crash or a power cut would end it.
    void kill();

    std::filesystem::path out_path() const { return dir_ / (name_ + ".out"); }
    std::filesystem::path err_path() const { return dir_ / (name_ + ".err"); }

    // The first line of standard output that starts with `prefix`, waiting up to `timeout`.
    // Throws when the program exits or the time runs out first.
    std::string wait_for_out_line(const std::string& prefix, Seconds timeout);

    // "running", "exited with status N" or "ended by signal N (NAME)": how the latest run
    // ended, for a failure message.
    std::string describe();

    // Standard error written since the latest start.
    std::string err_since_start() const;
    // Standard error of every run so far.
    std::string err_all() const;
    // Waits until standard error since the latest start holds `text`.
    bool wait_for_err(const std::string& text, Seconds timeout);

    // Resident memory of the running program, now and at its peak, in KiB (from
    // /proc/PID/status); none when it is not running.
    struct Memory {
        long resident_kib = 0;
        long peak_kib = 0;
    };
    std::optional<Memory> memory();

  private:
    int reap(bool block);

    std::string name_;
    std::string program_;
    std::vector<std::string> args_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int last_status_ = -1;  // waitpid status of the latest run that ended
    bool signalled_by_us_ = false;
    std::uintmax_t err_offset_ = 0;
};

// "listening on 127.0.0.1:PORT" (or "control on ...") read from a program's first lines.
int port_from_line(const std::string& line);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace orvane::e2e
