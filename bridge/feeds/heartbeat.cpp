// The heartbeat: every 15 s, connected or not, the service learns that the bridge is alive, which
// account it is on and whether the gateway needs a login; while connected, also the account's
// values, positions, open orders, contract specs and a quote. What it says is decided in
// heartbeat_body; here it is gathered and sent.

#include <spdlog/spdlog.h>

#include "bridge/core/bridge.h"
#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "bridge/feeds/heartbeat_body.h"

namespace orvane {

namespace {

constexpr std::string_view HEARTBEAT_PATH = "/heartbeat";

// The engine's lists and tables as the body reads them; the account's summary is filled in by
// the caller, which may have to ask for it.
HeartbeatInputs heartbeat_inputs(const Bridge& bridge, bool connected) {
    HeartbeatInputs in;
    in.accountId = bridge.accountId;
    in.paper = bridge.paper();
    in.connected = connected;
    if (!connected) return in;
    in.marketData = bridge._market_data_kind();
    in.portfolio = bridge.ib.portfolio(bridge.accountId);
    in.openTrades = bridge.ib.openTrades();
    in.linkDown = bridge.ib.linkDown();
    in.farmsDown = bridge.ib.farmsDown();
    in.competingSession = bridge.ib.competingSession();
    in.watchSymbols = bridge.watchSymbols;
    in.lines = &bridge.tickers;
    in.specs = &bridge.specs;
    in.chains = &bridge.chains;
    in.context = &bridge.context;
    return in;
}

}  // namespace

asio::awaitable<void> Bridge::heartbeat() {
    const bool connected = gateway_connected();
    std::optional<std::vector<tws::AccountValue>> values;
    if (connected) {
        // Before the body is built: a report missed while the bridge was away or not connected
        // goes out at the first chance, and a close report the service refused is tried again.
        _sweep_fills();
        try {
            if (ib.accountSummary().empty()) co_await ib.reqAccountSummary();
            values = ib.accountSummary();
        } catch (const std::exception& e) {
            bridge_log()->warn("heartbeat build failed: {}", e.what());
        } catch (...) {
            // Whatever a layer below throws, the heartbeat still goes out and the loop goes on.
            bridge_log()->warn("heartbeat build failed: {}", "unknown failure");
        }
    }
    HeartbeatInputs inputs = heartbeat_inputs(*this, connected);
    inputs.accountValues = std::move(values);
    const HeartbeatBody body = heartbeat_body(std::move(inputs), VERSION);

    if (body.account && !_loggedBalance && body.account->net && *body.account->net != 0.0) {
        _loggedBalance = true;
        const auto& buyingPower = body.account->buyingPower;
        bridge_log()->info("Account {}: net liquidation {:.2f}, buying power {}", accountId,
                           *body.account->net,
                           buyingPower ? fmt::format("{:.2f}", *buyingPower) : "?");
    }
    std::string text;
    try {
        text = heartbeat_text(body);
    } catch (const std::exception& e) {
        bridge_log()->warn("POST {} failed: {}", HEARTBEAT_PATH, e.what());
        bridge_log()->debug("heartbeat not accepted");
        co_return;
    }
    if (!co_await api.post_text(std::string(HEARTBEAT_PATH), std::move(text))) {
        bridge_log()->debug("heartbeat not accepted");
    }
}

}  // namespace orvane
