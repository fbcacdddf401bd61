#pragma once
// The one JSON text form the bridge writes: request bodies, the state file and log lines.
//
// It reads like Python's json.dumps with default arguments, which the service side expects:
// keys in insertion order, one line, ", " between items and ": " after keys, NaN / Infinity /
// -Infinity as bare words, every character outside printable ASCII as \u escapes of its UTF-16
// code units, doubles in their shortest round-trip form with repr's layout (100.0, 1e-07, 1e+22).

#include <nlohmann/json.hpp>
#include <string>

namespace orvane {

// Throws std::invalid_argument for text that is not UTF-8 and for binary values.
std::string to_json_text(const nlohmann::ordered_json& value);

// The pieces, for callers that build text around them.
void append_json_text(std::string& out, const nlohmann::ordered_json& value);
void append_json_string(std::string& out, std::string_view utf8);
void append_json_double(std::string& out, double value);

}  // namespace orvane
