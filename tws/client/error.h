#pragma once
// The one exception type of the connection: a failed request or connection attempt, with the
// gateway's text (or our own when the failure is local) as what().

#include <stdexcept>
#include <string>

#include "tws/client/error_codes.h"

namespace tws {

// How a connection attempt failed, for callers that act on it: a gateway at its login screen
// accepts the socket and never greets, which needs another remedy than one that is not running.
enum class ConnectFailure {
    none,         // not a connection attempt's failure
    no_listener,  // nothing accepted the socket (refused, unreachable, unresolved)
    no_greeting,  // the socket was accepted but the gateway's hello never came
    refused,      // the gateway answered and then refused or dropped the session
    timed_out,    // greeted, but the session start or the account load did not finish in time
};

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text, int code = 0, int reqId = -1)
        : std::runtime_error(text), code_(code), reqId_(reqId) {}
    Error(const std::string& text, int code, ConnectFailure failure)
        : std::runtime_error(text), code_(code), reqId_(-1), failure_(failure) {}

    // The gateway's error code (e.g. 200, 326), or a client-side code (502 could not
    // connect, 504 not connected, 506 unsupported version); 0 when none applies.
    int code() const noexcept { return code_; }
    // The request or order id the gateway named; -1 when none.
    int reqId() const noexcept { return reqId_; }
    ConnectFailure connectFailure() const noexcept { return failure_; }

  private:
    int code_;
    int reqId_;
    ConnectFailure failure_ = ConnectFailure::none;
};

// The text a request made while the connection is down fails with.
inline constexpr const char* NOT_CONNECTED_TEXT = "Not connected";

}  // namespace tws
