#pragma once
// Small text helpers shared by the engine: cutting texts for logs and reports, trimming, and
// turning JSON values into the text that ids and symbols are compared as.

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/core/json_failure.h"

namespace orvane {

// The first `max_chars` characters of UTF-8 text, never splitting a character. Each broken
// sequence counts as one character.
std::string cut_text(std::string_view text, std::size_t max_chars);

// White space removed at both ends: ASCII blanks, tabs, line breaks, vertical tab, form feed,
// Unicode's other spaces (no-break space, the U+2000 range, ideographic space...) and the
// zero-width space and byte-order mark.
std::string trim(std::string_view text);

// ASCII letters upper-cased; every other byte unchanged.
std::string ascii_upper(std::string_view text);
// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// A JSON value as text: a string as it stands, anything else in its JSON text form (a whole
// number in decimal).
std::string value_text(const nlohmann::ordered_json& value);

// The whole text, blanks around it allowed, as a floating-point number; absent when it is not one.
std::optional<double> parse_double(std::string_view text);

// The values a presence test treats as missing: null, false, 0, "", [] and {}.
bool is_empty_value(const nlohmann::ordered_json& value);

// A JSON integer, or a double with no fraction (7497.0), within [lo, hi]; absent otherwise.
std::optional<long long> whole_number(const nlohmann::ordered_json& value,
                                      long long lo = std::numeric_limits<long long>::min(),
                                      long long hi = std::numeric_limits<long long>::max());

// What the service may send for an order id: a whole number as above, or the text of one
// (blanks around it and a leading sign allowed). A fraction is refused rather than cut, so a
// mistyped id can never name another order.
std::optional<long long> read_whole_number(const nlohmann::ordered_json& value);

// A JSON number, or the text of one; absent for anything else (null, booleans, other text).
std::optional<double> read_number(const nlohmann::ordered_json& value);

}  // namespace orvane
