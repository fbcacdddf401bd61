// The heartbeat: every 15 s, connected or not, the service learns that the bridge is alive, which
// account it is on and whether the gateway needs a login; while connected, also the account's
// values, positions, open orders, contract specs and a quote.

#include <spdlog/spdlog.h>

#include "bridge/core/bridge.h"
#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "bridge/feeds/heartbeat_body.h"
#include "bridge/options/chain_rules.h"

namespace orvane {

namespace {

constexpr std::size_t MAX_OPEN_ORDER_ROWS = 200;

// A table's records as an array, in the order they were added.
template <class Table>
nlohmann::ordered_json records_of(const Table& table) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& [key, record] : table) all.push_back(record);
    return all;
}

}  // namespace

asio::awaitable<void> Bridge::heartbeat() {
    const bool connected = gateway_connected();
    nlohmann::ordered_json body;
    body["accountId"] = accountId.empty() ? std::string("unknown") : accountId;
    body["paper"] = paper();
    body["bridgeVersion"] = VERSION;
    body["netLiquidation"] = 0.0;
    body["marketData"] = "none";
    body["needsLogin"] = !connected;
    body["positions"] = nlohmann::ordered_json::array();

    if (connected) {
        // Before the body is built: a report missed while the bridge was away or not connected
        // goes out at the first chance, and a close report the service refused is tried again.
        _sweep_fills();
        try {
            if (ib.accountSummary().empty()) co_await ib.reqAccountSummary();
            std::vector<tws::AccountValue> values = ib.accountSummary();
            if (!accountId.empty()) {
                std::vector<tws::AccountValue> mine;
                for (const auto& v : values) {
                    if (v.account == accountId) mine.push_back(v);
                }
                if (!mine.empty()) values = std::move(mine);
            }
            const auto net = _account_value(values, "NetLiquidation");
            const auto buyingPower = _account_value(values, "BuyingPower");
            const auto margin = _account_value(values, "MaintMarginReq");
            body["netLiquidation"] = (net && *net != 0.0) ? *net : 0.0;
            if (!_loggedBalance && net && *net != 0.0) {
                _loggedBalance = true;
                bridge_log()->info("Account {}: net liquidation {:.2f}, buying power {}", accountId,
                                   *net, buyingPower ? fmt::format("{:.2f}", *buyingPower) : "?");
            }
            if (buyingPower) body["buyingPower"] = *buyingPower;
            if (margin) body["marginUsed"] = *margin;
            std::string currency = "USD";
            for (const auto& v : values) {
                if (v.tag == "Currency" && !v.value.empty()) {
                    currency = v.value;
                    break;
                }
            }
            body["currency"] = currency;
            body["marketData"] = _market_data_kind();

            nlohmann::ordered_json positions = nlohmann::ordered_json::array();
            for (const auto& item : ib.portfolio(accountId)) {
                if (auto row = position_row(item)) positions.push_back(std::move(*row));
            }
            body["positions"] = std::move(positions);

            if (!specs.empty()) body["contracts"] = records_of(specs);
            if (!chains.empty()) {
                nlohmann::ordered_json compacted = nlohmann::ordered_json::array();
                for (const auto& [symbol, chain] : chains) {
                    compacted.push_back(_compact_chain(chain));
                }
                body["chains"] = std::move(compacted);
            }
            if (!context.empty()) body["context"] = records_of(context);

            nlohmann::ordered_json orders = nlohmann::ordered_json::array();
            for (const auto& trade : ib.openTrades()) {
                if (orders.size() == MAX_OPEN_ORDER_ROWS) break;
                orders.push_back(open_order_row(*trade));
            }
            body["openOrders"] = std::move(orders);

            // Old values are never sent as a live quote: none while the gateway has lost IB, and
            // none from a line refused or muted by a competing session.
            const bool quotable = !ib.linkDown();
            for (const auto& symbol : watchSymbols) {
                if (!quotable) break;
                auto line = tickers.find(symbol);
                if (line == tickers.end() || !line->second || line->second->dataStopped) continue;
                auto spec = specs.find(symbol);
                const nlohmann::ordered_json futureSpec =
                    spec == specs.end() ? nlohmann::ordered_json() : spec->second;
                if (auto quote = quote_row(symbol, *line->second, futureSpec)) {
                    body["quote"] = std::move(*quote);
                    break;
                }
            }
        } catch (const std::exception& e) {
            bridge_log()->warn("heartbeat build failed: {}", e.what());
        } catch (...) {
            // Whatever a layer below throws, the heartbeat still goes out and the loop goes on.
            bridge_log()->warn("heartbeat build failed: {}", "unknown failure");
        }
    }

    if (!co_await api.post("/heartbeat", std::move(body))) {
        bridge_log()->debug("heartbeat not accepted");
    }
}

}  // namespace orvane
