#pragma once
// The gateway's error codes and the client's own, in one place, and what an ERR_MSG code means
// for the connection. The gateway uses one message for notices, warnings and failures; this
// sorts them.

namespace tws {

// Client-side codes, as the reference clients number them.
inline constexpr int CODE_ALREADY_CONNECTED = 501;
inline constexpr int CODE_CONNECT_FAIL = 502;
inline constexpr int CODE_GATEWAY_TOO_OLD = 503;
inline constexpr int CODE_NOT_CONNECTED = 504;
inline constexpr int CODE_BAD_MESSAGE = 505;
inline constexpr int CODE_UNSUPPORTED_VERSION = 506;

// A historical request held back here because it would break IB's pacing (IB's own code for
// a pacing violation).
inline constexpr int CODE_PACING_HELD = 162;

// The gateway's codes the connection acts on beyond their kind.
inline constexpr int CODE_NO_SECURITY_DEFINITION = 200;  // nothing matches the contract asked
inline constexpr int CODE_ORDER_REJECTED = 201;
inline constexpr int CODE_ORDER_CANCELLED = 202;
inline constexpr int CODE_CLIENT_ID_IN_USE = 326;
inline constexpr int CODE_LINK_LOST = 1100;                // the gateway lost IB's servers
inline constexpr int CODE_LINK_RESTORED_DATA_LOST = 1101;  // back, subscriptions lost
inline constexpr int CODE_LINK_RESTORED_DATA_KEPT = 1102;  // back, nothing lost
inline constexpr int CODE_LIVE_UPDATES_FAILED = 10182;     // a bar stream's id died with a blip
inline constexpr int CODE_COMPETING_SESSION = 10197;       // lines carry no data meanwhile
inline constexpr int CODE_BUILD_DESUPPORTED = 2172;        // the gateway's build nears its end

enum class ErrorKind {
    info,                // farm status and the like: DEBUG, never a failure
    warning,             // logged, never fails a request (delayed data, order warnings...)
    link_lost,           // 1100: the gateway lost IB's servers; the socket stays up
    link_restored_lost,  // 1101: back, subscriptions lost: request them again
    link_restored_kept,  // 1102: back, nothing lost
    announcement,        // said to the trader, not of a request (2172): raised, never routed
    connection,          // the connection is unusable (client id in use, not connected...)
    error,               // fails the request or order it names
};

ErrorKind classify_error(int code);

// An error that ends an order, whatever state it was in (rejected, cancelled).
bool ends_order(int code);

// An error that refuses an order the gateway has not accepted yet (PendingSubmit): the order
// is dead. Every other error or notice on such an order leaves it alive.
bool refuses_new_order(int code);

}  // namespace tws
