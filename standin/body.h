#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvane::standin {

using Json = nlohmann::ordered_json;

enum class BodyType {
    none,            // empty body
    json,            // plain JSON
    json_nonfinite,  // JSON once the bare words NaN, Infinity and -Infinity are read as texts
    text,            // anything else, kept as raw text
};

struct ParsedBody {
    Json value;  // the parsed JSON, or the raw text as a JSON string ("" when empty)
    BodyType type = BodyType::none;
};

// Reads a request body the way a service developer wants to see it. The bridge writes
// non-finite floats as bare NaN/Infinity, which strict JSON rejects; those bodies are still
// shown parsed, with each such number turned into the text "NaN", "Infinity" or "-Infinity".
ParsedBody parse_body(std::string_view text);

std::string_view body_type_name(BodyType type);

// JSON text of a value on one line; invalid UTF-8 in texts is replaced, never thrown on.
std::string dump_line(const Json& value);

}  // namespace orvane::standin
