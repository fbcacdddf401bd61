#pragma once
// The JSON text of the engine's records where they leave the bridge, written straight from
// their fields in the one text form of json_text.h (keys in the order the service reads them).
// A record's text is exactly what to_json_text gave for the JSON value it stands for.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/core/records.h"

namespace orvane {

// Every row when no cut is asked for.
inline constexpr std::size_t ALL_ROWS = std::numeric_limits<std::size_t>::max();

void append_spec_text(std::string& out, const ContractSpec& spec);
// The chain with at most `maxRows` of its rows.
void append_chain_text(std::string& out, const ChainRecord& chain, std::size_t maxRows = ALL_ROWS);
void append_context_text(std::string& out, const ContextRecord& record);

std::string spec_text(const ContractSpec& spec);
std::string chain_text(const ChainRecord& chain, std::size_t maxRows = ALL_ROWS);
std::string context_text(const ContextRecord& record);

// Pieces for writers of bodies made of records. Text must be UTF-8 (std::invalid_argument
// otherwise, as to_json_text throws).
void append_json_int(std::string& out, std::int64_t value);
void append_json_bool(std::string& out, bool value);
// The number, or null when absent.
void append_json_number(std::string& out, const std::optional<double>& value);
void append_json_number(std::string& out, const std::optional<std::int64_t>& value);
// The text, or null when absent.
void append_json_string_or_null(std::string& out, const std::optional<std::string>& text);

// Text known to need no escape (keys and fixed separators), appended as it stands.
template <std::size_t N>
void append_raw(std::string& out, const char (&text)[N]) {
    out.append(text, N - 1);
}

}  // namespace orvane
