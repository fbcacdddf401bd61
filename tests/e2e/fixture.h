// What the end-to-end tests share: a run started fresh for every test, commands sent through
// the stand-in, and checks of the bodies the bridge posts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/control.h"
#include "tests/e2e/support/rig.h"

namespace orvane::e2e {

using namespace std::chrono_literals;

// An OPEN answer comes within the 20 s fill wait, the 1 s after a fill, a poll (2 s) and a
// heartbeat that may be under way (bounded by the service's answer time) of the queueing.
inline constexpr Seconds kOpenAnswer{40};
// Other commands answer without the fill wait.
inline constexpr Seconds kQuickAnswer{20};
// A close report goes out 1.5 s after its execution.
inline constexpr Seconds kCloseReport{15};
// The sweep runs at every connected heartbeat, 15 s apart.
inline constexpr Seconds kHeartbeat{15};

// What a close report must hold; entryPrice absent means null.
struct ExpectedClose {
    std::int64_t orderId = 0;
    std::string symbol;
    std::int64_t conId = 0;
    double quantity = 0;
    std::optional<double> entryPrice;
    double exitPrice = 0;
    std::int64_t commissionCents = 0;
    std::string reason;
};

// A bracket entry the test opened, and what the gateway says of its fill.
struct Bracket {
    std::string commandId;
    std::int64_t parent = 0, target = 0, stop = 0;
    std::int64_t conId = 0;
    double quantity = 0;
    double stopPrice = 0, targetPrice = 0;
    double fillPrice = 0;
    Json result;
};

class BridgeE2E : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The watch answer the bridge gets from its first fetch on; null leaves the stand-in's own.
    virtual Json initial_watch() const { return Json(); }

    Rig& rig() { return *rig_; }
    PaperControl& paper() { return rig_->paper(); }
    StandinControl& service() { return rig_->service(); }

    // Queues one command and waits for its report; null when none came in time.
    // `answered_at` receives the stand-in's arrival time of the report.
    Json command(const std::string& id, const std::string& name, Json params,
                 Seconds timeout = kQuickAnswer, double* answered_at = nullptr);

    // The last price of a contract, and a price put on a tick grid.
    double last(const std::string& symbol);
    static double on_tick(double price, double tick = 0.25);

    // OPEN BUY `quantity` of the front micro future at market with a stop and a target `width`
    // points away, and the checks of its filled answer.
    void open_bracket(const std::string& id, double quantity, Bracket& out, double width = 20);

    // Commission in cents the gateway charged for one order of the bridge.
    std::int64_t gateway_commission_cents(std::int64_t orderId, int clientId = kBridgeClientId);
    // The gateway's execution of an order (its last one), or null.
    Json gateway_execution(std::int64_t orderId, int clientId = kBridgeClientId);

    // Waits for a heartbeat that lists each of these futures or option positions (local symbol,
    // signed size): then the bridge has heard of trades made in the account by someone else, and
    // a command that reads the account's positions finds them.
    void wait_for_positions(const std::vector<std::pair<std::string, double>>& held);

    // Waits for the heartbeat that follows now, whose first step is the sweep, and for whatever
    // that sweep scheduled to go out.
    void let_a_sweep_pass();

    // Retries `check` until it holds or `timeout` passes.
    static bool eventually(const std::function<bool()>& check, Seconds timeout);

    // The state file holds none of these orders.
    bool state_file_lacks(const std::vector<std::int64_t>& orderIds);

    // The entries among these that the bridge got an answer to (taken()).
    static std::vector<Json> accepted(const std::vector<Json>& entries);
    // Whether the bridge got an answer to this request of the record.
    static bool taken(const Json& entry);

    // The orders the bridge placed at the gateway (its client id), in the gateway's order.
    std::vector<Json> bridge_orders();

    // What must hold after any fault: the bridge still runs (it did not crash), no order has
    // more than one fill report, every order with a close report has exactly one accepted, and
    // the bridge's resident memory stays under a bound. Call it once the scenario has settled.
    void expect_sound_run();

    // The bridge's resident memory in KiB now (0 when it does not run): a scenario takes it
    // before its fault, and expect_sound_run() checks it has not grown beyond a margin since.
    long bridge_resident_kib();

  private:
    long baseline_kib_ = 0;

    std::unique_ptr<Rig> rig_;
};

// Every key of a close report in its order, and each value.
void expect_close_report(const Json& body, const ExpectedClose& want);
// A fill report of a bracket's parent.
void expect_fill_report(const Json& body, const Bracket& bracket);

// How often `part` occurs in `text` (log lines, say).
inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
        ++n;
    }
    return n;
}

// A record-entry matcher: the body names this order.
inline std::function<bool(const Json&)> body_names_order(std::int64_t orderId) {
    return [orderId](const Json& e) { return field(field(e, "body"), "orderId") == orderId; };
}

}  // namespace orvane::e2e
