#pragma once
// nlohmann-json failures read "[json.exception.parse_error.101] parse error at ...": the tag
// names the library's internals, not the fault, so every text shown to a person drops it. Header
// only, so the stand-in service shares this one copy without linking the engine.

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

inline std::string json_failure_text(std::string_view what) {
    if (what.starts_with("[json.")) {
        if (const auto end = what.find("] "); end != std::string_view::npos) {
            what.remove_prefix(end + 2);
        }
    }
    return std::string(what);
}

inline std::string json_failure_text(const std::exception& e) {
    return json_failure_text(e.what());
}

}  // namespace orvane
