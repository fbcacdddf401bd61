/*
 * Finds the per-user settings folder, reads bridge.json from it, and builds both the file's next
 * text and the Config a run uses. Settings travel as one ordered JSON object:
 * read_settings_to_keep yields it or a reason to refuse, apply_advanced_fields edits it in place,
 * and settings_text merges it with the base URL and token. app_config parses that same text again,
 * so the file and the running Config come from one merge. No state is shared between calls; what
 * persists is on disk.
 */
#include "app/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "bridge/core/text.h"
#include "bridge/platform/atomic_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvane::app {
namespace fs = std::filesystem;
namespace {

// An environment variable that is set but empty counts as unset, since an empty path would make
// the settings folder relative to the working directory. The working directory is the last resort,
// and if that lookup fails too the result is an empty path.
fs::path home_directory() {
#if defined(_WIN32)
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
#else
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
#endif
    std::error_code ec;
    return fs::current_path(ec);
}

#if defined(__APPLE__) || defined(_WIN32)
fs::path settings_base() {
#if defined(__APPLE__)
    return home_directory() / "Library" / "Application Support";
#else
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return appdata;
    return home_directory();
#endif
}
#endif

}  // namespace

fs::path settings_folder() {
#if defined(__APPLE__) || defined(_WIN32)
    return settings_base() / SETTINGS_FOLDER_NAME;
#else
    // The headless program finds the same folder by the same rule.
    return orvane::app_settings_folder(home_directory() / ".config", orvane::xdg_config_home());
#endif
}

fs::path config_dir() {
    const fs::path dir = settings_folder();
    std::error_code ec;
    fs::create_directories(dir, ec);
#if !defined(_WIN32)
    // The folder holds the token, the account id and the trading activity: its owner's alone,
    // also when an earlier version made it open to others.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
#endif
    return dir;
}

// Only joins paths: the folder is neither created nor checked here.
AppSettings AppSettings::in_folder(const fs::path& folder, std::string prod_api,
                                   std::string staging_api) {
    return AppSettings{std::move(prod_api), std::move(staging_api), folder / "bridge.json",
                       folder / "bridge.log"};
}

nlohmann::json read_settings_object(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `in`, so it passes the next check; its
    // empty text then fails to parse and still ends as an empty object.
    text << in.rdbuf();
    if (in.bad()) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

KeptSettings read_settings_to_keep(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Only a file that is surely absent gives an empty object without an error. A status that
    // fails for another reason, such as a denied directory, has a type other than not_found and is
    // refused below.
    if (status.type() == fs::file_type::not_found) return {};
    const std::string fix = "; correct it or remove it, then press Connect again";
    auto refused = [](std::string why) {
        return KeptSettings{nlohmann::ordered_json::object(), std::move(why)};
    };
    // A folder opens as a stream here; only reading it fails, and not always.
    if (status.type() != fs::file_type::regular)
        return refused("cannot read " + path.string() + fix);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) return refused("cannot read " + path.string() + fix);
    // The parser's own message quotes the text it stopped at, which may be the token.
    auto parsed = nlohmann::ordered_json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    // An empty file ends here, as empty text is not valid JSON, while a file holding [] parses and
    // is refused by the next check instead.
    if (parsed.is_discarded()) return refused(path.string() + " is not valid JSON" + fix);
    if (!parsed.is_object()) return refused(path.string() + " does not hold a JSON object" + fix);
    return {std::move(parsed), ""};
}

std::string settings_text(const std::string& api_base, const std::string& token,
                          const nlohmann::ordered_json& kept) {
    // Only an absent key takes the fallback: a stored null or a value of the wrong type is kept as
    // it is.
    auto kept_or = [&](const char* key, nlohmann::ordered_json fallback) {
        const auto it = kept.find(key);
        return it == kept.end() ? std::move(fallback) : *it;
    };
    nlohmann::ordered_json doc;
    doc["apiBase"] = api_base;
    doc["token"] = token;
    doc["host"] = kept_or("host", "127.0.0.1");
    doc["port"] = kept_or("port", 0);
    doc["clientId"] = kept_or("clientId", 17);
    for (const auto& [key, value] : kept.items()) {
        // Skipping keys already written keeps an old token or base URL in `kept` from replacing
        // the new one. With {"maxOrderQuantity": 5, "port": 7}, port 7 goes to its fixed fourth
        // place and maxOrderQuantity follows clientId.
        if (!doc.contains(key)) doc[key] = value;
    }
    // Invalid UTF-8 becomes U+FFFD rather than failing the write.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void apply_advanced_fields(nlohmann::ordered_json& kept, const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    if (const auto on = fields.find(NOTIFICATIONS_KEY); on != fields.end() && on->is_boolean()) {
        // On is the default: the key is written only to turn them off.
        if (on->get<bool>()) {
            kept.erase(NOTIFICATIONS_KEY);
        } else {
            kept[NOTIFICATIONS_KEY] = false;
        }
    }
    for (const char* key : ADVANCED_KEYS) {
        const auto field = fields.find(key);
        // A field the page did not send leaves the stored value alone, unlike an empty one, which
        // erases it.
        if (field == fields.end()) continue;
        if (field->is_number()) {
            kept[key] = *field;
            continue;
        }
        // Null, booleans, arrays and objects become empty text here, so they erase the key just as
        // a blank field does.
        const std::string text = field->is_string() ? trim(field->get<std::string>()) : "";
        if (text.empty()) {
            kept.erase(key);
            continue;
        }
        auto number = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
        // " 12 " is stored as the number 12. "abc" and "007" do not parse and "true" parses to a
        // boolean, so all three are stored as text.
        kept[key] = number.is_number() ? std::move(number) : nlohmann::ordered_json(text);
    }
}

nlohmann::ordered_json advanced_field_texts(const nlohmann::json& stored) {
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    for (const char* key : ADVANCED_KEYS) {
        // The find runs only on an object; for anything else the end iterator leaves each text
        // empty.
        const auto it = stored.is_object() ? stored.find(key) : stored.end();
        std::string text;
        if (it != stored.end() && it->is_number()) text = it->dump();
        if (it != stored.end() && it->is_string()) text = it->get<std::string>();
        texts[key] = text;
    }
    texts[NOTIFICATIONS_KEY] = notifications_on(stored);
    return texts;
}

ConfigResult app_config(const std::string& api_base, const std::string& token,
                        const nlohmann::ordered_json& kept, const fs::path& config_path) {
    nlohmann::ordered_json doc =
        nlohmann::ordered_json::parse(settings_text(api_base, token, kept));
    // The page may give a base URL of slashes only, which is used as given (empty); the file's
    // other settings are read all the same.
    if (api_base.empty()) doc["apiBase"] = "-";
    ConfigResult result = parse_config(
        doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), config_path);
    // The arguments go in directly because the JSON round trip may have changed them: invalid
    // UTF-8 was replaced, and an empty base URL stands as "-" in `doc`. Clearing stateDir means a
    // value from the file has no effect here. A ConfigError passes through unchanged.
    if (auto* cfg = std::get_if<Config>(&result)) {
        cfg->apiBase = api_base;
        cfg->token = token;
        cfg->stateDir.clear();
    }
    return result;
}

void write_private_file_atomically(const fs::path& path, const std::string& text) {
    platform::replace_file_atomically(path, text);
}

}  // namespace orvane::app
