#include "app/js_api.h"

#include <exception>
#include <stdexcept>

#include "app/autostart.h"
#include "app/open_folder.h"
#include "app/unicode_text.h"
#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "bridge/core/timing.h"

namespace orvane::app {
namespace {

std::string text_or(const nlohmann::json& value, std::string fallback) {
    return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

}  // namespace

JsApi::JsApi(Runner& runner_, AppSettings settings)
    : runner(runner_), settings_(std::move(settings)) {}

nlohmann::ordered_json JsApi::load() {
    const nlohmann::json stored = read_settings_object(settings_.config_path);
    const auto token = stored.find("token");
    const auto base = stored.find("apiBase");
    nlohmann::ordered_json answer;
    answer["token"] = token == stored.end() ? std::string() : text_or(*token, "");
    answer["apiBase"] =
        base == stored.end() ? settings_.prod_api : text_or(*base, settings_.prod_api);
    answer["version"] = std::string(VERSION);
    answer["configPath"] = settings_.config_path.string();
    answer["advanced"] = advanced_field_texts(stored);
    answer["autostart"] = autostart_enabled();
    return answer;
}

nlohmann::ordered_json JsApi::connect(const nlohmann::json& token_arg,
                                      const nlohmann::json& api_base_arg,
                                      const nlohmann::json& advanced) {
    const std::string token = trim_unicode(text_or(token_arg, ""));
    if (count_characters(token) < MIN_TOKEN_CHARS) {
        return {{"ok", false}, {"error", std::string(TOKEN_REFUSAL)}};
    }
    std::string api_base = text_or(api_base_arg, "");
    if (api_base.empty()) api_base = settings_.prod_api;
    while (!api_base.empty() && api_base.back() == '/') api_base.pop_back();

    // The file is read, merged and written under one lock, so a Connect never writes back what
    // an overlapping one read before it wrote.
    std::lock_guard update(settings_update_);
    KeptSettings kept = read_settings_to_keep(settings_.config_path);
    if (kept.error.empty()) apply_advanced_fields(kept.object, advanced);
    ConfigResult config = kept.error.empty()
                              ? app_config(api_base, token, kept.object, settings_.config_path)
                              : ConfigResult(ConfigError{kept.error, 1});
    if (const auto* refused = std::get_if<ConfigError>(&config)) {
        bridge_log()->warn("Connect refused: {}", refused->message);
        return {{"ok", false}, {"error", refused->message}};
    }
    const std::string text = settings_text(api_base, token, kept.object);
    const bool notify = notifications_on(kept.object);
    // The runner's lock from the write through the start, so the file names the bridge that
    // runs.
    try {
        runner.start(std::move(std::get<Config>(config)),
                     [&] { write_private_file_atomically(settings_.config_path, text); });
    } catch (const std::exception& e) {
        // The page only learns that Connect failed; the Activity log and bridge.log say why.
        bridge_log()->warn("Connect failed: {}", e.what());
        throw;
    }
    notify_.store(notify);
    return {{"ok", true}};
}

bool JsApi::close_stops_a_bridge() const {
    const Runner::RunInfo run = runner.info();
    return run.bridge != nullptr && !run.ended;
}

nlohmann::ordered_json JsApi::disconnect() {
    runner.stop();
    return {{"ok", true}};
}

nlohmann::ordered_json JsApi::status() {
    // A reference of our own: the bridge lives while its snapshot is taken, even if a stop
    // lets go of it meanwhile.
    const Runner::RunInfo run = runner.info();
    const std::shared_ptr<Bridge>& bridge = run.bridge;
    nlohmann::ordered_json answer;
    answer["running"] = bridge != nullptr;
    answer["snapshot"] = bridge ? bridge->snapshot() : nlohmann::ordered_json(nullptr);
    answer["log"] = runner.ring()->newest(STATUS_LOG_LINES);
    answer["now"] = system_epoch_seconds();
    // Beyond the snapshot, what the page needs to name the trader's next step: since when the
    // bridge has tried to reach the service, whether its run is over and why, and which ports
    // it looks for the gateway on.
    answer["startedAt"] =
        bridge ? nlohmann::ordered_json(run.started_at) : nlohmann::ordered_json(nullptr);
    answer["ended"] = bridge != nullptr && run.ended;
    answer["failure"] = run.failure;
    answer["gatewayPorts"] = GATEWAY_PORTS;
    return answer;
}

nlohmann::ordered_json JsApi::open_log_folder() {
    if (show_settings_folder()) return {{"ok", true}};
    nlohmann::ordered_json answer;
    answer["ok"] = false;
    answer["path"] = settings_folder().string();
    return answer;
}

nlohmann::ordered_json JsApi::set_start_at_login(const nlohmann::json& on) {
    nlohmann::ordered_json answer;
    try {
        if (on.is_boolean()) set_autostart(on.get<bool>());
        answer["ok"] = true;
    } catch (const std::exception& e) {
        answer["ok"] = false;
        answer["error"] = e.what();
    }
    answer["autostart"] = autostart_enabled();
    return answer;
}

nlohmann::ordered_json JsApi::call(std::string_view method, const nlohmann::json& args) {
    auto arg = [&](std::size_t i) {
        return args.is_array() && i < args.size() ? args[i] : nlohmann::json(nullptr);
    };
    if (method == "load") return load();
    if (method == "connect") return connect(arg(0), arg(1), arg(2));
    if (method == "disconnect") return disconnect();
    if (method == "status") return status();
    if (method == "open_log_folder") return open_log_folder();
    if (method == "set_start_at_login") return set_start_at_login(arg(0));
    throw std::invalid_argument("no such call: " + std::string(method));
}

}  // namespace orvane::app
