/*
 * Gives engine tests a ready market and engine on a hand-driven clock, and records what the engine
 * reports. The constructor puts ES at 6850.00 and installs an observer that renders each event as
 * a line and stores it, unless it is a position or account notice. A test places orders, moves the
 * price or advances the clock and polls, then calls take() to compare and clear the lines. Timed
 * work such as commission reports waits until the test has advanced the clock and polled.
 */
#pragma once
// An engine on a manual clock whose events a test reads back as short lines.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "paper/clock.h"
#include "paper/engine.h"
#include "paper/listing.h"
#include "paper/market.h"
#include "tests/paper/start_time.h"

namespace paper::testing {

// Renders engine events as short lines, so a test can state the whole sequence it expects.
inline std::string render(const EngineEvent& e) {
    // Default stream precision is six significant digits: 6849.75 prints in full and 6850.0 prints
    // as 6850, but 12345.67 would print as 12345.7.
    std::ostringstream out;
    std::visit(
        [&](const auto& ev) {
            using T = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<T, OpenOrderEvent>) {
                out << "open " << ev.record.order.orderId << " " << ev.record.status;
            } else if constexpr (std::is_same_v<T, OrderStatusEvent>) {
                out << "status " << ev.record.order.orderId << " " << ev.record.status << " "
                    << ev.record.filled << "/" << ev.record.remaining();
            } else if constexpr (std::is_same_v<T, ExecutionEvent>) {
                out << "exec " << ev.execution.orderId << " " << ev.execution.side << " "
                    << ev.execution.shares << "@" << ev.execution.price;
            } else if constexpr (std::is_same_v<T, CommissionEvent>) {
                out << "commission " << ev.report.commission;
            } else if constexpr (std::is_same_v<T, OrderErrorEvent>) {
                out << "error " << ev.orderId << " " << ev.code;
            } else if constexpr (std::is_same_v<T, PositionEvent>) {
                out << "position " << ev.position.contract.localSymbol << " "
                    << ev.position.position;
            } else {
                // An event type without a branch above also lands here, and the fixture's observer
                // would then drop it.
                out << "account";
            }
        },
        e);
    return out.str();
}

// 2026-12-01 15:00 UTC, a Tuesday: ESZ6 is the front month.
using test_time::kStart;

class EngineTest : public ::testing::Test {
  protected:
    EngineTest()
        : clock_(std::make_shared<ManualClock>(kStart)),
          market_(builtin_listing({2026, 12, 1}), 7, clock_),
          engine_(market_, AccountSetup{},
                  EngineTiming{std::chrono::milliseconds{300}, std::chrono::milliseconds{1000}}) {
        engine_.set_observer([this](const EngineEvent& e) {
            const std::string line = render(e);
            // Position and account notices follow every fill; the tests that care look at
            // state instead.
            if (line.rfind("position", 0) == 0 || line == "account") return;
            events_.push_back(line);
        });
        // set_es dereferences es_, so the lookup has to come first.
        es_ = market_.by_symbol("ESZ6");
        set_es(6850.0);  // ask 6850.00, bid 6849.75, last 6850.00
    }

    void set_es(double price) {
        ASSERT_TRUE(market_.set_price(*es_, price));
        engine_.on_prices();
    }

    Contract es_contract() const {
        Contract c;
        c.secType = "FUT";
        c.localSymbol = "ESZ6";
        c.exchange = "CME";
        c.currency = "USD";
        return c;
    }

    static Order order(int id, const char* action, double qty, const char* type,
                       double lmt = kUnsetDouble, double aux = kUnsetDouble) {
        Order o;
        o.orderId = id;
        o.action = action;
        o.totalQuantity = qty;
        o.orderType = type;
        o.lmtPrice = lmt;
        o.auxPrice = aux;
        return o;
    }

    // Leaves the buffer empty, so the next call returns just what was reported in between.
    std::vector<std::string> take() { return std::exchange(events_, {}); }

    // Declaration order is construction order: the market is built from the clock and the engine
    // from the market.
    std::shared_ptr<ManualClock> clock_;
    Market market_;
    Engine engine_;
    const Instrument* es_ = nullptr;
    std::vector<std::string> events_;
};

}  // namespace paper::testing
