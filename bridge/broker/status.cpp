#include "bridge/broker/status.h"

#include <algorithm>

#include "bridge/core/text.h"

namespace orvane {

bool is_paper_account(std::string_view accountId) {
    return accountId.starts_with("DU") || accountId.starts_with("DF");
}

std::string market_data_kind(const std::vector<int>& types) {
    auto has = [&](int t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    if (has(1)) return "realtime";
    if (has(3) || has(4)) return "delayed";
    return "none";
}

std::string gateway_failure_text(std::string_view failure) {
    std::string_view line = failure.substr(0, failure.find_first_of("\r\n"));
    if (line.empty()) return "no answer";
    return cut_text(line, 120);
}

std::string client_id_in_use_text(int clientId) {
    return "client id " + std::to_string(clientId) +
           " is in use by another program (IB error 326); set another clientId in bridge.json "
           "or close the other program";
}

nlohmann::ordered_json make_snapshot(const StatusValues& v, bool gatewayConnected,
                                     bool marketDataConnected, bool tokenRejected, double lastOk) {
    nlohmann::ordered_json s;
    s["gateway"] = gatewayConnected;
    s["port"] = v.port;
    s["gatewayError"] = v.gatewayError;
    s["accountId"] = v.accountId;
    s["paper"] = v.accountId.empty() ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(is_paper_account(v.accountId));
    s["tokenRejected"] = tokenRejected;
    s["orvaneOkAt"] = lastOk;
    s["marketData"] = marketDataConnected ? v.marketDataKind : std::string("none");
    s["watching"] = v.watching;
    s["openOrders"] = v.openOrders;
    return s;
}

}  // namespace orvane
