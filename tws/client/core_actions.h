#pragma once
// What the connection core asks of the I/O around it. The core never touches a socket, a timer
// or a handler: it changes its own records and lists these, in the order they must happen, and
// the client carries them out one after another (a short switch, Client::run).

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tws/client/requests.h"
#include "tws/codec/messages.h"
#include "tws/state/trade.h"

namespace tws {

// One whole frame (length prefix included) for the socket, after those listed before it. The
// message rate is the writer's to keep (ConnectionCore::write_delay).
struct WriteFrame {
    std::string frame;
};

// A waiting request finished: its answer or its error is in the entry; its waiter resumes.
struct WakeRequest {
    std::shared_ptr<PendingRequest> request;
};

// The session is unusable: close the socket, then tell the core (session_closed).
struct CloseSession {
    std::string reason;
    int code = 0;
};

// The events of Client, raised in this order.
struct OrderStatusChanged {
    std::shared_ptr<Trade> trade;
};
struct ExecutionArrived {
    std::shared_ptr<Trade> trade;
    std::shared_ptr<Fill> fill;
};
struct CommissionArrived {
    std::shared_ptr<Trade> trade;
    std::shared_ptr<Fill> fill;
    CommissionReport report;
};
// The account's position in a contract changed (a position message arrived).
struct PositionChanged {
    std::string account;
    long long conId = 0;
};
struct GatewayError {
    int id = -1;
    int code = 0;
    std::string text;
};
struct SessionUp {};
struct SessionDown {
    std::string reason;
};

using Action =
    std::variant<WriteFrame, WakeRequest, CloseSession, OrderStatusChanged, ExecutionArrived,
                 CommissionArrived, PositionChanged, GatewayError, SessionUp, SessionDown>;
using Actions = std::vector<Action>;

}  // namespace tws
