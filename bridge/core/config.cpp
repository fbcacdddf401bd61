/*
 * Turns the text of a bridge.json into a Config and works out which file that text comes from.
 * Faults come back as a ConfigError value, and the first one found ends the work. load_config by
 * path makes the path absolute, reads the bytes and hands both to parse_config, which derives the
 * state directory from that path. The overload for a ConfigLocation wraps this and empties the
 * state directory again when the file is the desktop app's own.
 */
#include "bridge/core/config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "bridge/core/text.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann's texts quote the input where they stopped ("last read: '...'", "number overflow
// parsing '...'"), and in bridge.json that text is most likely the token: only the place and the
// kind of fault are shown.
std::string fault_without_text(const nlohmann::json::exception& e) {
    std::string text = json_failure_text(e);
    // Both json flavours of the library share one exception hierarchy, so this cast works although
    // the text is parsed as ordered_json.
    if (dynamic_cast<const nlohmann::json::parse_error*>(&e) != nullptr) {
        // "parse error at line 3, column 12: syntax error while parsing value - invalid literal;
        // last read: '...'": everything before the quote is the library's own words.
        if (const auto at = text.find("; last read:"); at != std::string::npos) text.erase(at);
        constexpr std::string_view prefix = "parse error at ";
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
        return text;
    }
    // Other kinds are cut at their first quote: "number overflow parsing '1e999'" ends as "number
    // overflow parsing", the blank before the quote going too.
    if (const auto quote = text.find('\''); quote != std::string::npos) text.erase(quote);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

ConfigError missing(std::string_view key) {
    return {"bridge.json is missing '" + std::string(key) + "'", 1};
}

}  // namespace

ConfigResult parse_config(std::string_view text, const std::filesystem::path& config_path) {
    Json data;
    try {
        data = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return ConfigError{config_path.string() + " is not valid JSON: " + fault_without_text(e),
                           1};
    }
    // Text such as [] or 3 is valid JSON, but the lookups by key further down would throw on it.
    if (!data.is_object()) {
        return ConfigError{config_path.string() + " must hold a JSON object", 1};
    }

    // The presence test looks at the stored value, before any trimming: a token of blanks passes.
    for (const char* key : {"apiBase", "token"}) {
        const auto it = data.find(key);
        if (it == data.end() || is_empty_value(*it)) return missing(key);
    }

    Config cfg;
    // Indexing is sound here because the loop above has returned unless both keys are present; on
    // an absent key it would insert a null.
    cfg.apiBase = value_text(data["apiBase"]);
    while (!cfg.apiBase.empty() && cfg.apiBase.back() == '/') cfg.apiBase.pop_back();
    cfg.token = trim(value_text(data["token"]));

    // An explicit null counts as absent, here and for each optional key below, so the default in
    // Config stays.
    if (const auto it = data.find("host"); it != data.end() && !it->is_null()) {
        if (!it->is_string()) return ConfigError{"bridge.json: 'host' must be a string", 1};
        cfg.host = it->get<std::string>();
    }
    if (const auto it = data.find("port"); it != data.end() && !it->is_null()) {
        // The bounds make the cast to int lossless. 0 is accepted and means the same as leaving
        // the key out: the ports are searched.
        const auto n = whole_number(*it, 0, 65535);
        if (!n) return ConfigError{"bridge.json: 'port' must be a whole number from 0 to 65535", 1};
        cfg.port = static_cast<int>(*n);
    }
    if (const auto it = data.find("clientId"); it != data.end() && !it->is_null()) {
        const auto n =
            whole_number(*it, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        if (!n) return ConfigError{"bridge.json: 'clientId' must be a whole number", 1};
        cfg.clientId = static_cast<int>(*n);
    }

    if (const auto it = data.find("maxOrderQuantity"); it != data.end() && !it->is_null()) {
        // A quoted "5" is not a number and is refused, as is 0.5; 1 and 2.5 pass. With the key
        // absent the optional stays empty, which means no cap.
        const auto n = it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
        if (!n || !std::isfinite(*n) || *n < 1.0) {
            return ConfigError{"bridge.json: 'maxOrderQuantity' must be a number of at least 1", 1};
        }
        cfg.maxOrderQuantity = *n;
    }

    if (const auto it = data.find("allowPlainHttp"); it != data.end() && !it->is_null()) {
        // Only a real JSON boolean counts: 1 or "true" is an error and never grants plain HTTP.
        if (!it->is_boolean()) {
            return ConfigError{"bridge.json: 'allowPlainHttp' must be true or false", 1};
        }
        cfg.allowPlainHttp = it->get<bool>();
    }

    // Needs the absolute path: a bare "bridge.json" has an empty parent, and an empty stateDir
    // means the home directory. "/a/b/../bridge.json" gives "/a".
    cfg.stateDir = config_path.lexically_normal().parent_path().string();
    return cfg;
}

ConfigResult load_config(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return ConfigError{"cannot read " + path.string() + ": " + ec.message(), 1};
    // Opening a directory as a stream can succeed on some systems and fail only at the read, so it
    // is tested first. An error in this test yields false, and the open below then reports the
    // reason.
    if (std::filesystem::is_directory(absolute, ec)) {
        return ConfigError{"cannot read " + path.string() + ": it is a directory", 1};
    }
    std::ifstream in(absolute, std::ios::binary);
    if (!in) {
        return ConfigError{"cannot read " + path.string() + ": " + std::strerror(errno), 1};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit on the string stream, not on the input, so it passes here
    // and parse_config reports it as invalid JSON.
    if (in.bad()) return ConfigError{"cannot read " + path.string() + ": read failed", 1};
    return parse_config(text.str(), absolute);
}

std::filesystem::path app_settings_folder(const std::filesystem::path& settingsBase,
                                          std::string_view xdgConfigHome) {
    const std::filesystem::path usual = settingsBase / APP_SETTINGS_FOLDER;
    const std::filesystem::path base(xdgConfigHome);
    if (xdgConfigHome.empty() || !base.is_absolute()) return usual;
    const std::filesystem::path chosen = base / APP_SETTINGS_FOLDER;
    std::error_code ec;
    // With neither folder present, or with both, the one under $XDG_CONFIG_HOME wins. A failed
    // existence test counts as not existing, and the error code keeps it from throwing.
    if (chosen != usual && !std::filesystem::exists(chosen, ec) &&
        std::filesystem::exists(usual, ec)) {
        return usual;
    }
    return chosen;
}

// The view points into the process environment and owns nothing: use or copy it before anything
// changes the variable.
std::string_view xdg_config_home() {
    const char* value = std::getenv("XDG_CONFIG_HOME");
    return value ? std::string_view(value) : std::string_view();
}

ConfigLocation default_config_location(const std::filesystem::path& programDir,
                                       const std::filesystem::path& settingsBase, bool besideExists,
                                       std::string_view xdgConfigHome) {
    if (besideExists) return {programDir / "bridge.json", false};
    return {app_settings_folder(settingsBase, xdgConfigHome) / "bridge.json", true};
}

ConfigResult load_config(const ConfigLocation& location) {
    ConfigResult loaded = load_config(location.path);
    // A ConfigError gives a null pointer here and passes through unchanged.
    if (auto* cfg = std::get_if<Config>(&loaded); cfg && location.appSettings)
        cfg->stateDir.clear();
    return loaded;
}

}  // namespace orvane
