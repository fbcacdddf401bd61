// One end-to-end run: a temporary folder with the paper gateway, the service stand-in and the
// bridge started in it, their control APIs, and the bridge's state file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/control.h"
#include "tests/e2e/support/processes.h"

namespace orvane::e2e {

// The gateway's clock is pinned to this day, so the front quarterly future is the December 2026
// one whatever day the tests run.
inline constexpr const char* kScenarioDate = "2026-12-01";
inline constexpr const char* kFrontMicro = "MESZ6";
inline constexpr int kBridgeClientId = 17;

class Rig {
  public:
    // Makes the folder; nothing is started yet.
    explicit Rig(const std::string& label);
    // Stops what still runs; removes the folder unless keep() was called or ORVANE_E2E_KEEP is
    // set in the environment.
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The bridge token this run's bridge.json holds.
    const std::string& token() const { return token_; }
    void keep() { keep_ = true; }

    // paper-gateway with the scenario (the date above is added when it names none).
    void start_paper(Json scenario = Json::object());
    void start_standin();
    // Writes bridge.json pointing at the two and starts orvane-bridge (logging at DEBUG when
    // `verbose`).
    void start_bridge(bool verbose = false);
    // Starts it again on the same folder (and so the same state file).
    void restart_bridge() { bridge_->start(); }
    // Waits for the bridge's line that it connected to the gateway (since its latest start).
    bool wait_connected(Seconds timeout);
    // All three, the bridge connected; `watch`, unless null, is the stand-in's watch answer
    // from the bridge's first fetch on.
    void start_all(Json scenario = Json::object(), const Json& watch = Json());

    PaperControl& paper() { return *paper_control_; }
    StandinControl& service() { return *service_control_; }
    Process& bridge() { return *bridge_; }
    Process& gateway() { return *paper_; }
    Process& standin() { return *standin_; }

    std::filesystem::path state_file() const { return dir_ / "orvane-bridge-tracked.json"; }
    // The state file's array (empty when there is no file yet). Throws when it is not one line
    // holding a JSON array.
    Json tracked() const;
    // The state file's record of one order, or null.
    Json tracked_order(std::int64_t orderId) const;

    // Where each program's output is, and the end of the bridge's log, for a failure message.
    std::string diagnosis();

  private:
    std::filesystem::path dir_;
    bool keep_ = false;
    std::string token_;
    std::unique_ptr<Process> paper_, standin_, bridge_;
    std::unique_ptr<PaperControl> paper_control_;
    std::unique_ptr<StandinControl> service_control_;
    int gateway_port_ = 0;
    int service_port_ = 0;
};

}  // namespace orvane::e2e
