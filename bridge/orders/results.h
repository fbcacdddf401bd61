#pragma once
// The answers the order commands share, so that each has one spelling.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tws/state/trade.h"

namespace orvane {

// {"error": text}
nlohmann::ordered_json error_result(std::string text);
// {"error": text, "errorCode": -1}: there was nothing to act on.
nlohmann::ordered_json nothing_to_act_on(std::string text);
// {"status": status}
nlohmann::ordered_json status_result(std::string status);
// {"error": "no security definition for SYM"}
nlohmann::ordered_json no_security_definition(std::string_view symbol);

// The gateway's last word on an order: the last message of its log. Status changes add entries
// without a message, so those are passed over; absent when there is none.
std::optional<std::string> last_gateway_message(const tws::Trade& trade);

// A size or price of a trade's status as the answers carry it: 0 when the gateway gave none.
double status_number(double value);

}  // namespace orvane
