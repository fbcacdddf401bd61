// Fetching commands from the service and carrying them out one by one.

#include "bridge/core/commands.h"

#include <map>
#include <optional>

#include "bridge/core/bridge.h"
#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "bridge/orders/order_params.h"
#include "bridge/reporting/command_log_file.h"
#include "bridge/reporting/order_book.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// Names are matched exactly: "open" is an unknown command, not OPEN.
const std::map<std::string, CommandHandler, std::less<>>& dispatch_table() {
    static const std::map<std::string, CommandHandler, std::less<>> table{
        {"OPEN", &Bridge::_open},           {"CLOSE", &Bridge::_close},
        {"CANCEL_ORDER", &Bridge::_cancel}, {"MODIFY_SLTP", &Bridge::_modify},
        {"FLATTEN_ALL", &Bridge::_flatten},  // command id only
        {"CHAIN", &Bridge::_chain_cmd},     {"PLACE_EXITS", &Bridge::_place_exits},
    };
    return table;
}

// Whether any text of a command's parameters, key or value, holds the bridge token.
bool params_hold_secret(const Json& value) {
    if (value.is_string()) return logging::holds_secret(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (logging::holds_secret(key) || params_hold_secret(item)) return true;
        }
    }
    if (value.is_array()) {
        for (const Json& item : value) {
            if (params_hold_secret(item)) return true;
        }
    }
    return false;
}

// Commands that place orders: carried out a second time they would trade twice.
bool places_orders(std::string_view name) {
    return name == "OPEN" || name == "CLOSE" || name == "FLATTEN_ALL" || name == "PLACE_EXITS";
}

}  // namespace

const CommandHandler* command_handler(std::string_view name) {
    const auto& table = dispatch_table();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

Repeat Bridge::repeat_of_command(const std::string& commandId) const {
    if (const LoggedCommand* logged = commandLog_.find(commandId)) return repeat_of(logged);
    for (const auto& [orderId, record] : tracked) {
        if (record.commandId == commandId) return Repeat::refuse;
    }
    return Repeat::carry_out;
}

void Bridge::save_command_log_or_warn() {
    try {
        save_command_log(stateFile, commandLog_);
    } catch (const std::exception& e) {
        bridge_log()->warn("could not save carried-out commands: {}", e.what());
    }
}

std::shared_ptr<tws::Trade> Bridge::place(const tws::Contract& contract, const tws::Order& order) {
    // Written before the order goes: a crash right after must not let the command run again.
    if (runningCommand_ && commandLog_.mark_placed(*runningCommand_)) save_command_log_or_warn();
    tws::Order sent = order;
    // The command travels with its orders: TWS shows it, and the gateway's lists name it after
    // a crash or to a new gateway whose order ids start again.
    if (sent.orderRef.empty() && runningCommand_) sent.orderRef = order_ref_of(*runningCommand_);
    return ib.placeOrder(contract, sent);
}

asio::awaitable<void> Bridge::report(std::string commandId, Json result) {
    // The first answer of an order command is kept before it is sent: handed out again, the
    // command gets it again.
    if (runningCommand_ == commandId && commandLog_.answer(commandId, result)) {
        save_command_log_or_warn();
    }
    co_await api.post("/report", command_report(commandId, std::move(result)));
}

asio::awaitable<void> Bridge::poll() {
    const auto answer = co_await api.post("/poll", Json::object());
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
            Json result{{"error", cut_text(*failure, REPORTED_FAILURE_CHARS)}};
            co_await report(id, std::move(result));
        }
        runningCommand_.reset();
    }
}

asio::awaitable<bool> Bridge::answered_as_repeat(const std::string& id, const std::string& name,
                                                 const std::string& fingerprint) {
    if (const LoggedCommand* known = commandLog_.find(id);
        known && !known->fingerprint.empty() && known->fingerprint != fingerprint) {
        bridge_log()->warn("command {} {} refused: its id was already used by another command", id,
                           name);
        Json refused = Json::object();
        refused["error"] =
            "command id " + id + " was already used by a different command; nothing done";
        co_await report(id, std::move(refused));
        co_return true;
    }
    switch (repeat_of_command(id)) {
        case Repeat::answer_again:
            bridge_log()->warn(
                "command {} {} was already carried out; answering with its first result", id, name);
            co_await api.post("/report", command_report(id, *commandLog_.find(id)->result));
            co_return true;
        case Repeat::refuse: {
            // Begun before the bridge stopped in its wait: answered from what its orders
            // became, never carried out again.
            bridge_log()->warn(
                "command {} {} was begun before the bridge stopped; answering from what its "
                "orders became",
                id, name);
            // After a restart the contract's spec is loaded again for the answer's numbers.
            if (const std::string symbol = command_symbol(id); !symbol.empty() && !_spec(symbol)) {
                co_await _qualify(symbol);
            }
            Json result = recover_answer(name, id);
            if (!commandLog_.find(id)) commandLog_.begin(id, fingerprint);
            commandLog_.mark_placed(id);
            commandLog_.answer(id, result);
            save_command_log_or_warn();
            co_await api.post("/report", command_report(id, std::move(result)));
            co_return true;
        }
        case Repeat::carry_out:
            break;
    }
    co_return false;
}

asio::awaitable<void> Bridge::execute(const Json& command) {
    const std::string id = command_id(command);
    const std::string name = command_name(command);
    Json params = command_params(command);
    runningCommand_.reset();
    if (id.size() > MAX_COMMAND_ID_BYTES) {
        bridge_log()->warn("command {}… {} refused: its id is {} bytes long", cut_text(id, 40),
                           cut_text(name, 40), id.size());
        Json refused = Json::object();
        refused["error"] = "command id longer than " + std::to_string(MAX_COMMAND_ID_BYTES) +
                           " bytes; nothing done";
        co_await report(id, std::move(refused));
        co_return;
    }
    // A service that echoes the token in a command would have it kept in the command file, the
    // state file and the order's reference at the gateway: such a command is not carried out.
    if (logging::holds_secret(id) || logging::holds_secret(name) || params_hold_secret(params)) {
        bridge_log()->warn("command {} {} refused: it holds the bridge token", id, name);
        Json refused = Json::object();
        refused["error"] = "command holds the bridge token; nothing done";
        co_await report(id, std::move(refused));
        co_return;
    }
    bridge_log()->info("command {} {} {}", id, name,
                       cut_text(to_json_text(params), LOGGED_PARAMS_CHARS));

    // Tested per command, before the name: when the gateway drops in the middle of an answer,
    // every command still waiting gets this report.
    if (!gateway_connected()) {
        Json result{{"error", NOT_CONNECTED}};
        co_await report(id, std::move(result));
        co_return;
    }

    // A command that does not say plainly what to trade is not guessed at.
    if (const auto problem = order_command_problem(name, params)) {
        bridge_log()->warn("command {} {} refused: {}", id, name, *problem);
        Json refused = Json::object();
        refused["error"] = *problem;
        co_await report(id, std::move(refused));
        co_return;
    }

    // The service may hand out a command again (its report lost on the way, say). An order
    // command that placed orders, since this start or before it, is never carried out again.
    std::optional<std::string> logged;
    if (places_orders(name) && id != MISSING_TEXT) {
        const std::string fingerprint = command_fingerprint(name, params);
        if (co_await answered_as_repeat(id, name, fingerprint)) co_return;
        // Kept before anything is placed: once the command's orders have left the tracked
        // records, only this file tells a restarted bridge that it was carried out.
        commandLog_.begin(id, fingerprint);
        save_command_log_or_warn();
        logged = id;
    }
    // Set while the handler runs, and still while poll answers a failure that escaped it.
    runningCommand_ = logged;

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
    Json result{{"error", "unknown command " + name}};
    co_await report(id, std::move(result));
}

}  // namespace orvane
