/*
 * Starts a gateway in the test fixture's constructor and hands out clients already connected to
 * it, so a test body begins with a server listening. A derived fixture can pass a scenario up,
 * which has to be ready before the gateway starts. The free functions build contracts, requests
 * and orders from the few fields that tests vary and leave the others at their defaults.
 */
#pragma once
// A running paper gateway on a free loopback port, pinned to Tuesday 2026-12-01 10:00 New
// York, with cadences shortened for tests.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "paper/gateway.h"
#include "wire_client.h"

namespace paper::testing {

using namespace std::chrono_literals;

// 2026-12-01 15:00:00 UTC.
inline const SysTime kPinnedStart = SysTime{std::chrono::seconds{1796137200}};

inline Timing fast_timing() {
    Timing t;
    t.tick = 20ms;
    t.commissionDelay = 80ms;
    t.partialFillInterval = 150ms;
    t.barUpdateInterval = 100ms;
    t.accountUpdateInterval = 300ms;
    return t;
}

// A future is named by its local symbol, which includes the expiry, while stock() below fills in
// the plain symbol.
inline tws::Contract future(const char* local, const char* exchange = "CME") {
    tws::Contract c;
    c.secType = "FUT";
    c.localSymbol = local;
    c.exchange = exchange;
    c.currency = "USD";
    return c;
}

inline tws::Contract stock(const char* symbol) {
    tws::Contract c;
    c.secType = "STK";
    c.symbol = symbol;
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

inline tws::ReqMktData line(int tickerId, tws::Contract c, std::string generic = "") {
    tws::ReqMktData r;
    r.tickerId = tickerId;
    r.contract = std::move(c);
    r.genericTickList = std::move(generic);
    return r;
}

inline tws::ReqHistoricalData history(int reqId, tws::Contract c, const char* duration,
                                      const char* bar, const char* what, bool keep, int rth = 0) {
    tws::ReqHistoricalData r;
    r.reqId = reqId;
    r.contract = std::move(c);
    r.durationStr = duration;
    r.barSizeSetting = bar;
    r.whatToShow = what;
    r.useRTH = rth;
    r.formatDate = 2;
    r.keepUpToDate = keep;
    return r;
}

// UNSET_DOUBLE marks a price as absent. A stop order skips the limit and gives its trigger as aux,
// as in wire_order(77, "SELL", 1, "STP", tws::UNSET_DOUBLE, 5000.0).
inline tws::Order wire_order(int id, const char* action, double qty, const char* type,
                             double lmt = tws::UNSET_DOUBLE, double aux = tws::UNSET_DOUBLE) {
    tws::Order o;
    o.orderId = id;
    o.action = action;
    o.totalQuantity = qty;
    o.orderType = type;
    o.lmtPrice = lmt;
    o.auxPrice = aux;
    return o;
}

class GatewayTest : public ::testing::Test {
  protected:
    explicit GatewayTest(Scenario scenario = {}) {
        spdlog::set_level(spdlog::level::warn);
        clock_ = std::make_shared<ShiftedClock>(kPinnedStart);
        GatewayOptions o;
        o.clock = clock_;
        o.scenario = std::move(scenario);
        gateway_ = std::make_unique<Gateway>(std::move(o), fast_timing());
        gateway_->start();
    }

    std::unique_ptr<WireClient> client(int clientId = 1) {
        auto c = std::make_unique<WireClient>(gateway_->port());
        c->connect(clientId);
        return c;
    }

    // Shared with the gateway through its options, so a test holds the same clock the gateway
    // reads.
    std::shared_ptr<ShiftedClock> clock_;
    std::unique_ptr<Gateway> gateway_;
};

}  // namespace paper::testing
