#pragma once
// The one exception type of the connection: a failed request or connection attempt, with the
// gateway's text (or our own when the failure is local) as what().

#include <stdexcept>
#include <string>

#include "tws/client/error_codes.h"

namespace tws {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text, int code = 0, int reqId = -1)
        : std::runtime_error(text), code_(code), reqId_(reqId) {}

    // The gateway's error code (e.g. 200, 326), or a client-side code (502 could not
    // connect, 504 not connected, 506 unsupported version); 0 when none applies.
    int code() const noexcept { return code_; }
    // The request or order id the gateway named; -1 when none.
    int reqId() const noexcept { return reqId_; }

  private:
    int code_;
    int reqId_;
};

// The text a request made while the connection is down fails with.
inline constexpr const char* NOT_CONNECTED_TEXT = "Not connected";

}  // namespace tws
