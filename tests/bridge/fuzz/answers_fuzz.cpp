// Fuzz target: poll and watch answers of any shape, and the JSON text writer over them. Reading
// an answer never throws; every command yields its id, name and parameters; written JSON text
// reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/core/json_text.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"

namespace {

bool all_finite(const nlohmann::ordered_json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured()) {
        for (const auto& item : v) {
            if (!all_finite(item)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::ordered_json answer;
    try {
        answer = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }

    for (const auto& command : orvane::poll_commands(answer)) {
        const std::string id = orvane::command_id(command);
        const std::string name = orvane::command_name(command);
        const auto params = orvane::command_params(command);
        if (params.is_null()) std::abort();
        const std::string line = orvane::cut_text(orvane::to_json_text(params), 200);
        if (line.size() > 800) std::abort();
        (void)orvane::command_report(id, {{"error", "unknown command " + name}});
    }
    if (const auto watch = orvane::parse_watch_answer(answer)) {
        for (const auto& u : watch->underlyings) {
            if (u.symbol.empty()) std::abort();
        }
    }

    const std::string written = orvane::to_json_text(answer);
    if (all_finite(answer) && nlohmann::ordered_json::parse(written) != answer) std::abort();
    return 0;
}
