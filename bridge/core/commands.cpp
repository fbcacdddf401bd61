// Fetching commands from the service and carrying them out one by one.

#include "bridge/core/commands.h"

#include <map>
#include <optional>

#include "bridge/core/bridge.h"
#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "bridge/reporting/carried_out_file.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// Names are matched exactly: "open" is an unknown command, not OPEN.
const std::map<std::string, CommandHandler, std::less<>>& dispatch_table() {
    static const std::map<std::string, CommandHandler, std::less<>> table{
        {"OPEN", &Bridge::_open},
        {"CLOSE", &Bridge::_close},
        {"CANCEL_ORDER", &Bridge::_cancel},
        {"MODIFY_SLTP", &Bridge::_modify},
        {"FLATTEN_ALL", &Bridge::_flatten},  // command id only
        {"CHAIN", &Bridge::_chain_cmd},
        {"PLACE_EXITS", &Bridge::_place_exits},
    };
    return table;
}

// Commands that place orders: carried out a second time they would trade twice.
bool places_orders(std::string_view name) {
    return name == "OPEN" || name == "CLOSE" || name == "FLATTEN_ALL";
}

// How many command ids are remembered; far more than a day of commands.
constexpr std::size_t REMEMBERED_COMMANDS = 10000;

}  // namespace

const CommandHandler* command_handler(std::string_view name) {
    const auto& table = dispatch_table();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

bool Bridge::carried_out(const std::string& commandId) const {
    if (carriedOut_.count(commandId) != 0) return true;
    for (const auto& [orderId, record] : tracked) {
        if (record.commandId == commandId) return true;
    }
    return false;
}

void Bridge::remember_carried_out(const std::string& commandId) {
    if (!carriedOut_.insert(commandId).second) return;
    carriedOutOrder_.push_back(commandId);
    if (carriedOutOrder_.size() > REMEMBERED_COMMANDS) {
        carriedOut_.erase(carriedOutOrder_.front());
        carriedOutOrder_.pop_front();
    }
}

void Bridge::report(const std::string& commandId, Json result) {
    api.post("/report", command_report(commandId, std::move(result)));
}

asio::awaitable<void> Bridge::poll() {
    const auto answer = api.post("/poll", Json::object());
    for (const Json& command : poll_commands(answer)) {
        std::optional<std::string> failure;
        try {
            co_await execute(command);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        if (failure) {
            // The handler never got to its own report, so this is the command's only one.
            const std::string id = command_id(command);
            bridge_log()->error("command {} failed: {}", id, *failure);
            report(id, Json{{"error", cut_text(*failure, REPORTED_FAILURE_CHARS)}});
        }
    }
}

asio::awaitable<void> Bridge::execute(const Json& command) {
    const std::string id = command_id(command);
    const std::string name = command_name(command);
    Json params = command_params(command);
    bridge_log()->info("command {} {} {}", id, name,
                       cut_text(to_json_text(params), LOGGED_PARAMS_CHARS));

    // Tested per command, before the name: when the gateway drops in the middle of an answer,
    // every command still waiting gets this report.
    if (!gateway_connected()) {
        report(id, Json{{"error", NOT_CONNECTED}});
        co_return;
    }

    // The service may hand out a command again (its report lost on the way, say). An order
    // command already carried out, since this start or by a record of the state file, is
    // answered and not repeated.
    if (places_orders(name) && id != MISSING_TEXT) {
        if (carried_out(id)) {
            bridge_log()->warn("command {} {} was already carried out; not done again", id, name);
            report(id, Json{{"error", "command " + id + " was already carried out; not done again"}});
            co_return;
        }
        remember_carried_out(id);
        // Kept before anything is placed: once the command's orders have left the tracked
        // records, only this file tells a restarted bridge that it was carried out.
        try {
            save_carried_out(stateFile, carriedOutOrder_);
        } catch (const std::exception& e) {
            bridge_log()->warn("could not save carried-out commands: {}", e.what());
        }
    }

    if (const CommandHandler* handler = command_handler(name)) {
        if (const auto* with_params = std::get_if<CommandWithParams>(handler)) {
            co_await (this->**with_params)(id, std::move(params));
        } else {
            co_await (this->*std::get<CommandIdOnly>(*handler))(id);
        }
        co_return;
    }
    if (probe_) {
        if (const auto it = probe_->commands.find(name); it != probe_->commands.end()) {
            co_await it->second(*this, id, std::move(params));
            co_return;
        }
    }
    report(id, Json{{"error", "unknown command " + name}});
}

}  // namespace orvane
