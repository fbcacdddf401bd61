#pragma once
// The status snapshot that a status screen shows, and the rules it is made by. The engine
// publishes the values the snapshot reads into a StatusBoard whenever they change; the
// snapshot reads the board from any thread and never waits for the engine.

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// An account whose id begins with "DU" or "DF" is a paper account.
bool is_paper_account(std::string_view accountId);

// "realtime" when any line has type 1, else "delayed" when any has 3 or 4, else "none".
std::string market_data_kind(const std::vector<int>& marketDataTypes);

// What a failed connection attempt leaves for the status screen: the first line of the
// failure's text cut to 120 characters, or "no answer" when there is no text.
std::string gateway_failure_text(std::string_view failure);

// What the log and the status screen say when the gateway refuses the configured client id
// (error 326): the gateway is there, so "not reachable" would send the trader the wrong way.
std::string client_id_in_use_text(int clientId);

// ---- The fixes the self-check and the status screen both give, one text each ----

// Where IB keeps the API settings.
inline constexpr std::string_view API_SETTINGS_PATH =
    "in IB Gateway: Configure > Settings > API > Settings (in TWS: File > Global Configuration > "
    "API > Settings)";
// For a read-only API (error 321): where to untick it.
std::string read_only_fix();
// For a gateway that takes the socket but never greets.
std::string login_wait_fix();
// "client id N is already in use by another program connected to the gateway (error 326)".
std::string client_id_in_use_detail(int clientId);
// The fix for 326: stop the bridge already running, else set `setting` to `choice`.
std::string client_id_in_use_fix(std::string_view setting, std::string_view choice);
// For a gateway build too old for the bridge or whose support ends.
std::string update_gateway_fix();
// For an order refused for the account's sake.
std::string trading_permissions_fix();

// An order of the bridge that the gateway refused (never placed), as the gateway said it.
struct OrderRefusal {
    int orderId = 0;
    int code = 0;
    std::string text;
};

// The engine's values that the snapshot shows, as the engine last published them.
struct StatusValues {
    int port = 0;
    std::string gatewayError;
    std::string accountId;
    std::vector<std::string> watching;
    std::size_t openOrders = 0;
    std::string marketDataKind = "none";
    // The gateway accepts the socket but never greets: IB Gateway or TWS at its login or
    // two-factor screen.
    bool gatewayAwaitingLogin = false;
    // IB's notice that this gateway build's support ends (2172), as the gateway gave it.
    std::string gatewaySupportNotice;
    // The client id the bridge asks for, and whether the gateway refused it (326) on the
    // latest attempt.
    int clientId = 0;
    bool clientIdInUse = false;
    // The latest refusal of one of the bridge's orders, until a later order is accepted.
    std::optional<OrderRefusal> orderRefusal;
};

// What is wrong with the gateway and the trader's next step, for the status screen's gateway
// row: "bad" or "warn", a short text and the fix in plain words.
struct GatewayProblem {
    std::string look;
    std::string text;
    std::string next;
};

// The gateway row's problem, most pressing first: a login not finished, the client id taken,
// orders refused, the build's support ending. Absent when none holds; a gateway that is simply
// not found is the screen's own text, since only the screen knows where it looked.
std::optional<GatewayProblem> gateway_problem(const StatusValues& values, bool gatewayConnected);

class StatusBoard {
  public:
    void publish(StatusValues values) {
        std::lock_guard lock(mutex_);
        values_ = std::move(values);
    }
    StatusValues read() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

  private:
    mutable std::mutex mutex_;
    StatusValues values_;
};

// The ten keys in the order the status screen reads them, then gatewayAwaitingLogin,
// gatewaySupportNotice, orderRefusal ({orderId, code, text} or null), gatewayProblem
// ({look, text, next} or null) and orvaneError (why the latest call to the service failed;
// empty once one succeeds).
nlohmann::ordered_json make_snapshot(const StatusValues& values, bool gatewayConnected,
                                     bool marketDataConnected, bool tokenRejected, double lastOk,
                                     std::string_view orvaneError = {});

}  // namespace orvane
