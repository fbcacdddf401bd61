#pragma once
// Where the desktop app keeps its files, and its settings file bridge.json.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/core/config.h"

namespace orvane::app {

// The headless program reads the same file when no --config names one.
inline constexpr const char* SETTINGS_FOLDER_NAME = APP_SETTINGS_FOLDER;

// The per-user settings folder, created with any missing parents. Creation failures are not
// thrown: the path is returned all the same, and writing into it fails later where that is
// handled.
std::filesystem::path config_dir();

// The same folder's path, creating nothing.
std::filesystem::path settings_folder();

// The app's fixed settings: the two service base URLs it offers and where its files lie.
struct AppSettings {
    std::string prod_api;               // PROD_API
    std::string staging_api;            // STAGING_API
    std::filesystem::path config_path;  // CONFIG_PATH: <settings folder>/bridge.json
    std::filesystem::path log_path;     // LOG_PATH: <settings folder>/bridge.log

    // The two URLs with the files in `folder` (the app passes config_dir()).
    static AppSettings in_folder(const std::filesystem::path& folder, std::string prod_api,
                                 std::string staging_api);
};

// The settings file's content as a JSON object; an empty object when the file is missing or
// unreadable, is not JSON, or holds something other than an object.
nlohmann::json read_settings_object(const std::filesystem::path& path);

// What a Connect keeps of the settings file before it writes its own: the file's object with its
// keys in their order (an empty object when there is no file), or why the file cannot be kept:
// it cannot be read, is not JSON or holds no object. Replacing such a file would lose settings
// the trader wrote by hand (a maximum order quantity among them) without a word.
struct KeptSettings {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::string error;  // empty: `object` holds the file's settings
};
KeptSettings read_settings_to_keep(const std::filesystem::path& path);

// The text of bridge.json for this base URL and token: the five keys in their order (host, port
// and client id as `kept` holds them, else 127.0.0.1, 0 and 17), then every other key of `kept`
// as it was, in its order; one key per line, two-space indentation, UTF-8.
std::string settings_text(const std::string& api_base, const std::string& token,
                          const nlohmann::ordered_json& kept = nlohmann::ordered_json::object());

// The Advanced section's settings, by their keys in bridge.json.
inline constexpr const char* ADVANCED_KEYS[] = {"clientId", "port", "maxOrderQuantity"};

// Puts the page's Advanced fields (an object of texts by the keys above; any other value
// changes nothing) into `kept`, and its "notifications" switch when that is true or false
// (false is written; true, the default, takes the key out). An empty field takes its key out, so
// the engine's default holds (client id 17, port 0, no cap); a field that reads as a JSON number
// becomes that number; any other text is stored as text, which the engine's own rules then refuse
// with their words. So the page and the headless program never disagree on what is valid.
void apply_advanced_fields(nlohmann::ordered_json& kept, const nlohmann::json& fields);

// The file's switch for desktop notifications of trades: on unless "notifications" is false.
inline constexpr const char* NOTIFICATIONS_KEY = "notifications";
template <class Json>
bool notifications_on(const Json& stored) {
    if (!stored.is_object()) return true;
    const auto it = stored.find(NOTIFICATIONS_KEY);
    return it == stored.end() || !it->is_boolean() || it->template get<bool>();
}

// The Advanced fields' texts as the file holds them: a number as JSON writes it, a text as it
// is, anything else (absent, null) empty.
nlohmann::ordered_json advanced_field_texts(const nlohmann::json& stored);

// The Config a Connect runs with: this base URL and token, and every other setting of `kept`
// read by the same rules as the headless program's (the client id, the port, the maximum order
// quantity...). Its state folder is the home directory, as for every bridge of the app. A
// ConfigError names the setting of the file that is wrong.
ConfigResult app_config(const std::string& api_base, const std::string& token,
                        const nlohmann::ordered_json& kept,
                        const std::filesystem::path& config_path);

// Replaces the file at `path` with `text` as a whole: written to a temporary file in the same
// folder, flushed to disk, then renamed over the old file, so a reader never sees half of it.
// The file is readable and writable by its owner only, since it holds the bridge token.
// Throws std::system_error when any step fails; the old file is then left as it was.
void write_private_file_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace orvane::app
