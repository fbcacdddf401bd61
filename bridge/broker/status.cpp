/*
 * Turns the engine's published values into what a status screen can show: short fault texts, fixes
 * in plain words and one JSON snapshot. make_snapshot copies the values and asks gateway_problem
 * for the gateway row. gateway_problem picks one problem and builds its next step from the small
 * fix and detail functions, which return fragments without a final full stop so that callers can
 * set them inside a longer line. Nothing here keeps state, so a result depends on the arguments
 * alone.
 */
#include "bridge/broker/status.h"

#include <algorithm>

#include "bridge/core/text.h"

namespace orvane {

bool is_paper_account(std::string_view accountId) {
    return accountId.starts_with("DU") || accountId.starts_with("DF");
}

// Order and repeats do not matter, since each look searches the whole list: {3, 1} gives
// "realtime" through the 1, {2, 4} gives "delayed", and {2} or an empty list falls through to
// "none".
std::string market_data_kind(const std::vector<int>& types) {
    auto has = [&](int t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    if (has(1)) return "realtime";
    if (has(3) || has(4)) return "delayed";
    return "none";
}

std::string gateway_failure_text(std::string_view failure) {
    // Without a line break find_first_of gives npos, and substr then takes the whole text. A text
    // "refused", line break, "port 4002" leaves just "refused".
    std::string_view line = failure.substr(0, failure.find_first_of("\r\n"));
    if (line.empty()) return "no answer";
    return cut_text(line, 120);
}

std::string client_id_in_use_text(int clientId) {
    return "client id " + std::to_string(clientId) +
           " is in use by another program (IB error 326); set another clientId in bridge.json "
           "or close the other program";
}

namespace {

// A fix shared with the self-check starts in lower case there, inside its line.
std::string sentence(std::string text) {
    // Changes ASCII small letters only: "update IB" becomes "Update IB", while "IB Gateway" stays
    // as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

constexpr int kReadOnly = 321;

}  // namespace

std::string read_only_fix() {
    return std::string(API_SETTINGS_PATH) + " untick \"Read-Only API\" and press OK";
}

std::string login_wait_fix() {
    return "IB Gateway or TWS is waiting at its login or two-factor screen, or a dialog is open: "
           "finish the login (approve the IBKR Mobile notification) and close the dialog";
}

std::string client_id_in_use_detail(int clientId) {
    return "client id " + std::to_string(clientId) +
           " is already in use by another program connected to the gateway (error 326)";
}

std::string client_id_in_use_fix(std::string_view setting, std::string_view choice) {
    return "if the bridge is already running (also as a service: systemctl --user status "
           "orvane-bridge), stop it first; otherwise set " +
           std::string(setting) + " to " + std::string(choice);
}

std::string update_gateway_fix() {
    return "update IB Gateway or TWS to the current stable release (Help > About shows its "
           "version)";
}

std::string trading_permissions_fix() {
    return "check the account's trading permissions for this product in Client Portal "
           "(Settings > Trading Permissions)";
}

// The first check that holds returns, so with a refused order and a support notice both set, the
// row shows the refusal and the notice waits. The connection decides which values count: a
// clientIdInUse still set while connected yields nothing.
std::optional<GatewayProblem> gateway_problem(const StatusValues& v, bool connected) {
    if (!connected) {
        if (v.gatewayAwaitingLogin) {
            return GatewayProblem{
                "warn", "Waiting at its login or two-factor screen",
                sentence(login_wait_fix()) + ". The bridge connects by itself once you are in."};
        }
        if (v.clientIdInUse) {
            // The next id is only a guess here (the self-check tries ids to find a free one).
            return GatewayProblem{
                "bad", sentence(client_id_in_use_detail(v.clientId)),
                sentence(client_id_in_use_fix(
                    "Client id under Advanced",
                    std::to_string(v.clientId + 1) +
                        " (or another number no other program uses) and press Connect")) +
                    "."};
        }
        return std::nullopt;
    }
    const std::string where = "Connected on port " + std::to_string(v.port);
    // Has to come before the general refusal below, which would match 321 as well but sends the
    // trader to the account's permissions instead of the API setting.
    if (v.orderRefusal && v.orderRefusal->code == kReadOnly) {
        return GatewayProblem{
            "bad", where + ", but orders are refused: the API is read-only (IB error 321)",
            sentence(read_only_fix()) + "; the bots' next orders then go through."};
    }
    if (v.orderRefusal) {
        return GatewayProblem{"bad",
                              where + ", but the gateway refused order " +
                                  std::to_string(v.orderRefusal->orderId) + " (IB error " +
                                  std::to_string(v.orderRefusal->code) +
                                  "): " + cut_text(v.orderRefusal->text, 200),
                              "Nothing of it reached the market. Unless IB's words name the "
                              "cause, " +
                                  trading_permissions_fix() + "."};
    }
    if (!v.gatewaySupportNotice.empty()) {
        return GatewayProblem{
            "warn", where + " · IB will stop supporting this version",
            cut_text(v.gatewaySupportNotice, 300) + " " + sentence(update_gateway_fix()) + "."};
    }
    return std::nullopt;
}

nlohmann::ordered_json make_snapshot(const StatusValues& v, bool gatewayConnected,
                                     bool marketDataConnected, bool tokenRejected, double lastOk,
                                     std::string_view orvaneError) {
    // ordered_json keeps keys in the order they are first set, so moving a line below changes the
    // order the reader gets.
    nlohmann::ordered_json s;
    s["gateway"] = gatewayConnected;
    s["port"] = v.port;
    s["gatewayError"] = v.gatewayError;
    s["accountId"] = v.accountId;
    // Null while no account is known, because false would read as a live account. The casts give
    // both arms of the conditional one type.
    s["paper"] = v.accountId.empty() ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(is_paper_account(v.accountId));
    s["tokenRejected"] = tokenRejected;
    s["orvaneOkAt"] = lastOk;
    // A lost data connection overrides whatever kind was last published.
    s["marketData"] = marketDataConnected ? v.marketDataKind : std::string("none");
    s["watching"] = v.watching;
    s["openOrders"] = v.openOrders;
    s["gatewayAwaitingLogin"] = v.gatewayAwaitingLogin;
    s["gatewaySupportNotice"] = v.gatewaySupportNotice;
    if (v.orderRefusal) {
        nlohmann::ordered_json refusal;
        refusal["orderId"] = v.orderRefusal->orderId;
        refusal["code"] = v.orderRefusal->code;
        refusal["text"] = v.orderRefusal->text;
        s["orderRefusal"] = std::move(refusal);
    } else {
        // Written as null rather than left out, so that a reader finds the same keys in each
        // snapshot.
        s["orderRefusal"] = nullptr;
    }
    if (const auto problem = gateway_problem(v, gatewayConnected)) {
        nlohmann::ordered_json p;
        p["look"] = problem->look;
        p["text"] = problem->text;
        p["next"] = problem->next;
        s["gatewayProblem"] = std::move(p);
    } else {
        s["gatewayProblem"] = nullptr;
    }
    s["orvaneError"] = std::string(orvaneError);
    return s;
}

}  // namespace orvane
