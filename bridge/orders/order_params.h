#pragma once
// How the order commands read their parameters. Pure functions; a value that must be a number
// and is not throws std::invalid_argument, which dispatch answers as the command's failure.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/core/tables.h"

namespace orvane {

// `symbol` as text, upper-cased; empty when absent.
std::string param_symbol(const nlohmann::ordered_json& params);

// A text parameter as it stands (`secType`, `orderType`); empty when absent or null.
std::string param_text(const nlohmann::ordered_json& params, std::string_view key);

// An order size: `whenAbsent` when the key is absent, null or 0; otherwise rounded to a whole
// number, an exact half to the even one (2.5 -> 2, 3.5 -> 4), and never below 1.
double order_quantity(const nlohmann::ordered_json& params, std::string_view key,
                      double whenAbsent);

// The same rounding for a size already in hand.
double whole_quantity(double size);

// "BUY" when `side` is absent or "BUY" in any letter case; "SELL" for anything else, null too.
std::string order_action(const nlohmann::ordered_json& params);
std::string reverse_action(std::string_view action);

// A price that is present and not zero; absent otherwise.
std::optional<double> optional_price(const nlohmann::ordered_json& params, std::string_view key);

// An order id (a whole number or its text) that is present and not zero; absent otherwise.
std::optional<OrderId> optional_order_id(const nlohmann::ordered_json& params,
                                         std::string_view key);

// A flag as the service means it: true, or any value that is not empty, false or 0.
bool param_flag(const nlohmann::ordered_json& params, std::string_view key);

// Why a bracket cannot be right for its entry: for a BUY its stop must lie below and its target
// above both the entry's reference price (the limit, or the market's last price; absent when
// unknown) and each other, and the other way round for a SELL. A bracket placed the wrong way
// round is filled and closed at once, at a loss. Absent when the prices are sound.
std::optional<std::string> bracket_problem(std::string_view action, std::optional<double> stop,
                                           std::optional<double> target,
                                           std::optional<double> reference);

// Why an order of this size is refused under the configured cap (absent: no cap); absent when
// it is within it.
std::optional<std::string> quantity_problem(double quantity, std::optional<double> cap);

// A position of `position` moved by `change` (executions its message has not counted): its
// unsigned whole size, or 0 once it is gone or would have turned to the other side.
double size_left(double position, double change);

// Why an order command's parameters do not say plainly what to do, so that nothing may be
// placed: no symbol given as text, a `side` that is neither "BUY" nor "SELL" (any letter case;
// absent means BUY), a price given that is not a finite positive number. Absent when they do.
std::optional<std::string> order_command_problem(std::string_view name,
                                                 const nlohmann::ordered_json& params);

// "Cancelled", "Inactive" and "ApiCancelled": the order will not fill.
bool is_dead_status(std::string_view status);

// The multiplier of a `ContractSpec`, or 1 when it has none or it is 0.
double spec_multiplier(const std::optional<ContractSpec>& spec);

}  // namespace orvane
