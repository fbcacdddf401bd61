#pragma once
// The status snapshot that a status screen shows, and the rules it is made by. The engine
// publishes the values the snapshot reads into a StatusBoard whenever they change; the
// snapshot reads the board from any thread and never waits for the engine.

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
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
};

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

// The ten keys in the order the status screen reads them.
nlohmann::ordered_json make_snapshot(const StatusValues& values, bool gatewayConnected,
                                     bool marketDataConnected, bool tokenRejected, double lastOk);

}  // namespace orvane
