#pragma once
// What an ERR_MSG code means for the connection. The gateway uses one message for notices,
// warnings and failures; this sorts them.

namespace tws {

enum class ErrorKind {
    info,                // farm status and the like: DEBUG, never a failure
    warning,             // logged, never fails a request (delayed data, order warnings...)
    link_lost,           // 1100: the gateway lost IB's servers; the socket stays up
    link_restored_lost,  // 1101: back, subscriptions lost: request them again
    link_restored_kept,  // 1102: back, nothing lost
    connection,          // the connection is unusable (client id in use, not connected...)
    error,               // fails the request or order it names
};

ErrorKind classify_error(int code);

// Codes the connection acts on beyond their kind.
inline constexpr int CODE_NO_SECURITY_DEFINITION = 200;  // nothing matches the contract asked
inline constexpr int CODE_LIVE_UPDATES_FAILED = 10182;   // a bar stream's id died with a blip
inline constexpr int CODE_COMPETING_SESSION = 10197;     // lines carry no data meanwhile

// An error that ends an order, whatever state it was in (rejected, cancelled).
bool ends_order(int code);

// An error that refuses an order the gateway has not accepted yet (PendingSubmit): the order
// is dead. Every other error or notice on such an order leaves it alive.
bool refuses_new_order(int code);

}  // namespace tws
