#pragma once
// The engine's settings and their file, bridge.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

struct Config {
    std::string apiBase;             // service base URL, no trailing "/"
    std::string token;               // the bridge token
    std::string host = "127.0.0.1";  // IB Gateway / TWS host
    int port = 0;                    // 0: search GATEWAY_PORTS
    int clientId = 17;               // TWS API client id
    std::string stateDir;            // empty: the user's home directory
    // The largest order size a command may ask for; absent: no cap.
    std::optional<double> maxOrderQuantity;
    // Lets the token go over plain HTTP to another machine, where anyone on the way reads it.
    // Off unless a bridge.json says `"allowPlainHttp": true`; loopback needs no leave.
    bool allowPlainHttp = false;

    Config() = default;
    Config(std::string api_base, std::string bridge_token)
        : apiBase(std::move(api_base)), token(std::move(bridge_token)) {}
};

// Why a configuration could not be loaded, and the exit status the headless program ends with.
struct ConfigError {
    std::string message;
    int exit_status = 1;
};

using ConfigResult = std::variant<Config, ConfigError>;

// Builds a Config from the text of a bridge.json whose absolute path is `config_path` (the state
// file lies in that file's directory). Pure: reads nothing but its arguments.
ConfigResult parse_config(std::string_view text, const std::filesystem::path& config_path);

// Reads and parses the file at `path` (relative paths count from the working directory).
ConfigResult load_config(const std::filesystem::path& path);

// The folder where the desktop app keeps its settings file, bridge.json: under ~/.config, or
// %APPDATA% on Windows.
inline constexpr const char* APP_SETTINGS_FOLDER = "Orvane Bridge";

// Where the headless program reads its settings when no --config names a file.
struct ConfigLocation {
    std::filesystem::path path;
    // The file is the desktop app's own. Its state file then lies where the app keeps its own,
    // in the home directory, so that the window and the headless program share one token and
    // the orders either placed.
    bool appSettings = false;
};

// The desktop app's settings folder: APP_SETTINGS_FOLDER under `xdgConfigHome`
// ($XDG_CONFIG_HOME, used only when it is an absolute path), else under `settingsBase`
// (platform::settings_base(): ~/.config, %APPDATA%). A folder already kept under the base is used
// while there is none under $XDG_CONFIG_HOME, so that setting the variable later loses no token
// or state. Looks only at whether the two exist.
std::filesystem::path app_settings_folder(const std::filesystem::path& settingsBase,
                                          std::string_view xdgConfigHome);

// $XDG_CONFIG_HOME, or empty.
std::string_view xdg_config_home();

// bridge.json in `programDir` when `besideExists`, else the desktop app's settings file
// (app_settings_folder).
ConfigLocation default_config_location(const std::filesystem::path& programDir,
                                       const std::filesystem::path& settingsBase, bool besideExists,
                                       std::string_view xdgConfigHome = {});

// Loads the file at `location`. The desktop app's own file keeps no state directory of its own:
// its state file is the app's, in the home directory.
ConfigResult load_config(const ConfigLocation& location);

}  // namespace orvane
