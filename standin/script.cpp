#include "standin/script.h"

#include <fstream>
#include <sstream>

#include "bridge/core/json_failure.h"

namespace orvane::standin {

Script parse_script(const Json& doc) {
    if (!doc.is_object()) throw ScriptError("a script must be a JSON object");
    for (const auto& [key, value] : doc.items()) {
        if (key != "commands" && key != "watch" && key != "faults") {
            throw ScriptError("unknown key `" + key + "` (expected commands, watch, faults)");
        }
    }
    Script script;
    if (doc.contains("commands")) {
        const Json& commands = doc.at("commands");
        if (!commands.is_array()) throw ScriptError("`commands` must be an array");
        script.commands.assign(commands.begin(), commands.end());
    }
    // Copied without a type check. When the key is absent the optional stays empty, and
    // Standin::load then keeps the watch answer it already has.
    if (doc.contains("watch")) script.watch = doc.at("watch");
    if (doc.contains("faults")) {
        const Json& faults = doc.at("faults");
        if (!faults.is_array()) throw ScriptError("`faults` must be an array");
        for (std::size_t i = 0; i < faults.size(); ++i) {
            try {
                script.faults.push_back(parse_fault(faults[i]));
            } catch (const FaultError& e) {
                // Positions count from zero, so a bad second fault is reported as faults[1].
                throw ScriptError("faults[" + std::to_string(i) + "]: " + e.what());
            }
        }
    }
    return script;
}

Script load_script(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError("script " + path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return parse_script(Json::parse(text.str()));
    } catch (const Json::exception& e) {
        throw ScriptError("script " + path + ": not valid JSON: " + json_failure_text(e));
    } catch (const ScriptError& e) {
        throw ScriptError("script " + path + ": " + e.what());
    }
}

}  // namespace orvane::standin
