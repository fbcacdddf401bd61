#pragma once
// The connection handshake, both sides.
//
// 1. client -> gateway: "API\0", then a 4-byte big-endian length and the version offer
//    "v176..178" (no trailing NUL), optionally followed by " " and connect options.
// 2. gateway -> client: one frame of 2 fields, the chosen server version and the
//    connection time text.
// 3. client -> gateway: START_API.

#include <string>
#include <string_view>
#include <variant>

#include "tws/codec/messages.h"

namespace tws {

inline constexpr std::string_view API_PREFIX{"API\0", 4};

struct VersionOffer {
    int minVersion = MIN_SERVER_VERSION;
    int maxVersion = MAX_SERVER_VERSION;
    std::string connectOptions;
    bool operator==(const VersionOffer&) const = default;
};

struct ServerHello {
    int serverVersion = 0;
    std::string connectionTime;  // e.g. "20240105 09:30:00 EST"; opaque to the client
    bool operator==(const ServerHello&) const = default;
};

struct HandshakeError {
    std::string text;
};

// --- client side ---

// "API\0" + length + "v<min>..<max>" (or "v<n>" when min == max) [+ " " options].
std::string encode_client_greeting(const VersionOffer& offer = {});

// Parses the gateway's first frame (payload, 2 fields).
std::variant<ServerHello, HandshakeError> decode_server_hello(std::string_view payload);

// Checks the gateway's chosen version against the offer: empty when acceptable, else a
// text fit for the user ("Unsupported version: ...").
std::string check_server_version(int serverVersion, const VersionOffer& offer = {});

// --- gateway side ---

// Parses "v<min>..<max>" or "v<n>", optionally followed by " " and connect options.
std::variant<VersionOffer, HandshakeError> parse_version_offer(std::string_view text);

// Reads the greeting from the start of the bytes received so far.
struct GreetingNeedMore {};
struct Greeting {
    VersionOffer offer;
    std::size_t consumed = 0;  // bytes of the greeting; frames follow
};
std::variant<GreetingNeedMore, Greeting, HandshakeError> read_client_greeting(
    std::string_view bytes);

// The highest version in both the offer and [MIN_SERVER_VERSION, MAX_SERVER_VERSION], or
// an error when the ranges do not meet.
std::variant<int, HandshakeError> choose_server_version(const VersionOffer& offer);

// The 2-field reply frame (with its length prefix).
std::string encode_server_hello(const ServerHello& hello);

}  // namespace tws
