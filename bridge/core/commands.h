#pragma once
// Command dispatch: which operation of the engine carries out each command name.

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

class Bridge;

// The report a command gets when the gateway is down, whatever its name.
inline constexpr std::string_view NOT_CONNECTED =
    "not connected: IB Gateway is not running or needs login";

// Failure texts in reports are cut to this many characters; parameters in the log line to 200.
inline constexpr std::size_t REPORTED_FAILURE_CHARS = 300;
inline constexpr std::size_t LOGGED_PARAMS_CHARS = 200;

// A handler gets the command id and the parameters, or the command id alone. Each posts its own
// command report.
using CommandWithParams = asio::awaitable<void> (Bridge::*)(std::string commandId,
                                                            nlohmann::ordered_json params);
using CommandIdOnly = asio::awaitable<void> (Bridge::*)(std::string commandId);
using CommandHandler = std::variant<CommandWithParams, CommandIdOnly>;

// The handler for a command name (compared exactly), or null when the bridge does not serve it.
const CommandHandler* command_handler(std::string_view name);

}  // namespace orvane
