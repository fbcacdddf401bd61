#pragma once
// Orders as the connection follows them: a Trade per order (ours or another client's), its
// status, its message log and its fills. Held through shared pointers: the engine keeps the
// trade placeOrder gave it and watches it change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tws/codec/contract.h"
#include "tws/codec/messages.h"
#include "tws/codec/order.h"
#include "tws/state/time.h"

namespace tws {

// Status texts. The gateway sends PreSubmitted, Submitted, Cancelled, Filled and Inactive;
// PendingSubmit and PendingCancel are set here when a request goes out.
namespace order_status {
inline constexpr const char* PendingSubmit = "PendingSubmit";
inline constexpr const char* PendingCancel = "PendingCancel";
inline constexpr const char* PreSubmitted = "PreSubmitted";
inline constexpr const char* Submitted = "Submitted";
inline constexpr const char* ApiPending = "ApiPending";
inline constexpr const char* ApiCancelled = "ApiCancelled";
inline constexpr const char* Cancelled = "Cancelled";
inline constexpr const char* Filled = "Filled";
inline constexpr const char* Inactive = "Inactive";
}  // namespace order_status

// Filled, Cancelled, ApiCancelled, Inactive: the order will not fill (any further).
bool is_done_status(const std::string& status);

struct TradeStatus {
    std::string status;
    double filled = 0.0;
    double remaining = 0.0;
    double avgFillPrice = 0.0;
    long long permId = 0;
    int parentId = 0;
    double lastFillPrice = 0.0;
    int clientId = 0;
    std::string whyHeld;
    double mktCapPrice = 0.0;
};

struct TradeLogEntry {
    WallTime time;
    std::string status;   // the trade's status when the entry was made
    std::string message;  // the gateway's text, empty for a plain status change
    int errorCode = 0;
};

struct Fill {
    Contract contract;
    Execution execution;  // orderId, side "BOT"/"SLD", cumQty, avgPrice, price, time...
    std::optional<CommissionReport> commissionReport;
    // execution.time read as an instant; empty when the text could not be read.
    std::optional<WallTime> time;
    // When it came among the account's position and execution messages, counted from 1 over
    // the connection's life; 0 for one a listing brought (every position message counts it).
    std::uint64_t arrival = 0;
};

struct Trade {
    Contract contract;
    Order order;
    TradeStatus orderStatus;
    std::vector<std::shared_ptr<Fill>> fills;
    std::vector<TradeLogEntry> log;

    bool isDone() const { return is_done_status(orderStatus.status); }
    // Not done: the order may still fill.
    bool isActive() const { return !isDone(); }
    // Sum of the fills' shares.
    double filled() const;
};

}  // namespace tws
