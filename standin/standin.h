#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/body.h"
#include "standin/faults.h"
#include "standin/http.h"
#include "standin/record.h"
#include "standin/script.h"

namespace orvane::standin {

// The watch answer until one is set.
Json default_watch();

// Path prefix of the control calls; they need no token and are not recorded.
inline constexpr std::string_view kControlPath = "/control";
bool is_control_path(std::string_view path);

// The most a record reader may ask to wait for a new line.
inline constexpr std::chrono::milliseconds kMaxRecordWait{30'000};

// The state of the stand-in service and the handling of its requests, without any socket:
// the HTTP layer (standin/server.h) only turns requests into `Incoming` and `Reply` into
// answers. Every member may be called from any thread.
class Standin {
  public:
    explicit Standin(std::string token);
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Adds a script's commands to the queue and its faults to the table; sets its watch answer.
    void load(const Script& script);

    // --- The service side ---

    // What to do with one request: decided (and recorded) as it arrives.
    struct Plan {
        std::string endpoint;  // below "/ib/bridge", empty when the path is none of ours
        std::chrono::milliseconds delay{0};
        std::optional<Reply> fixed;  // the answer when it is not the endpoint's usual one
    };
    Plan receive(const Incoming& request);
    // The answer to a plan: the fixed one, or the endpoint's usual answer made now (so a poll
    // answered late hands out the commands queued by then).
    Reply answer(const Plan& plan);
    // receive + answer, the delay left in the reply for the caller to wait.
    Reply handle_service(const Incoming& request);

    // --- The control side (see standin/README.md) ---
    Reply handle_control(const Incoming& request);

    // Waits `delay`, or less when the stand-in shuts down meanwhile.
    void pause(std::chrono::milliseconds delay);
    // Ends every pause and every record wait; later pauses return at once.
    void shutdown();

    // --- Direct access, for in-process tests ---
    void enqueue(Json command);
    std::vector<Json> take_commands();
    std::vector<Json> queued() const;
    std::size_t clear_commands();
    void set_watch(Json watch);
    Json watch() const;
    void add_fault(Fault fault);
    std::size_t clear_faults(std::optional<std::string> endpoint = std::nullopt);
    Json faults() const;
    Record& record() { return record_; }

  private:
    Reply usual_answer(const std::string& endpoint);
    Reply control_commands(const Incoming& request);
    Reply control_watch(const Incoming& request);
    Reply control_faults(const Incoming& request);
    Reply control_record(const Incoming& request);
    Reply control_reset();
    Reply control_health();

    const std::string token_;
    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::deque<Json> commands_;
    Json watch_;
    FaultTable faults_;
    Record record_;
};

}  // namespace orvane::standin
