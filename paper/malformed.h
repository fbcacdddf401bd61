#pragma once
// Bytes no well-behaved gateway sends, on command: what a client must survive when the stream
// from the gateway is corrupt, half-written, or of a layout it does not know.

#include <optional>
#include <string>
#include <string_view>

namespace paper {

enum class Malformed {
    // A length prefix far beyond any frame: the stream cannot be read any further.
    huge_length,
    // A whole frame whose message id no client knows.
    unknown_id,
    // Whole frames of known ids whose fields are missing or not numbers.
    garbage_fields,
    // A whole notice whose text is not UTF-8.
    non_utf8,
    // The first part of a frame, then the connection ends.
    truncated,
};

// "huge-length", "unknown-id", "garbage-fields", "non-utf8", "truncated"; absent for any other.
std::optional<Malformed> parse_malformed(std::string_view kind);

// The bytes sent to each connected client.
std::string malformed_bytes(Malformed kind);

// Whether the gateway ends the connection once the bytes are out.
inline bool malformed_ends_connection(Malformed kind) {
    return kind == Malformed::truncated;
}

}  // namespace paper
