#pragma once
// The page API: the calls the window's page makes into the app. Each answers a JSON value.
// Calls may come from several threads at once.

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/runner.h"
#include "app/settings.h"

namespace orvane::app {

// The refusal `connect` answers for a token that is too short.
inline constexpr std::string_view TOKEN_REFUSAL =
    "That does not look like a Bridge token. Copy it from Brokers \u2192 Interactive Brokers in "
    "Orvane.";
inline constexpr std::size_t MIN_TOKEN_CHARS = 20;
// How many of the newest log lines `status` hands the page.
inline constexpr std::size_t STATUS_LOG_LINES = 40;

class JsApi {
  public:
    JsApi(Runner& runner, AppSettings settings);

    // {token, apiBase, version, configPath, advanced, autostart} from the settings file;
    // `advanced` holds the Advanced fields' texts (advanced_field_texts), `autostart` whether
    // the app starts at login.
    nlohmann::ordered_json load();
    // {ok: true}, or {ok: false, error}. `token` and `api_base` are the page's JSON arguments
    // (null when not given); `advanced`, when an object, the Advanced fields' texts
    // (apply_advanced_fields). Writes the base URL, the token and the Advanced fields into the
    // settings file and keeps its other settings, which the bridge then runs with; a file it
    // cannot keep (not JSON, or a setting of the wrong type) is refused with {ok: false, error}
    // naming it. Throws when the settings file cannot be written; then nothing else has
    // happened.
    nlohmann::ordered_json connect(const nlohmann::json& token, const nlohmann::json& api_base,
                                   const nlohmann::json& advanced = nullptr);
    // Stops the runner: {ok: true}.
    nlohmann::ordered_json disconnect();
    // {running, snapshot, log, now, startedAt, ended, failure, gatewayPorts}. Never waits for
    // the runner's lock or the engine's loop.
    nlohmann::ordered_json status();
    // Shows the settings folder in the file manager where the system has one: {ok: true}, or
    // {ok: false, path} when nothing could show it, so that the page names the folder.
    nlohmann::ordered_json open_log_folder();
    // Writes or removes the entry that starts the app at login (`on`: the page's JSON
    // argument; anything but true or false changes nothing): {ok: true, autostart}, or
    // {ok: false, error, autostart}.
    nlohmann::ordered_json set_start_at_login(const nlohmann::json& on);

    // Runs the call named `method` with the page's arguments (a JSON array). Throws
    // std::invalid_argument for a method that is not one of the six.
    nlohmann::ordered_json call(std::string_view method, const nlohmann::json& args);

    const AppSettings& settings() const noexcept { return settings_; }

    // Whether closing the window stops a bridge that is at work (running, its run not over), so
    // that the window asks first.
    bool close_stops_a_bridge() const;

    // Whether trades become desktop notifications: the settings file's switch as the latest
    // accepted Connect wrote it (on before any).
    bool notifications_wanted() const noexcept { return notify_.load(); }

  private:
    Runner& runner;
    AppSettings settings_;
    std::mutex settings_update_;
    std::atomic<bool> notify_{true};
};

}  // namespace orvane::app
