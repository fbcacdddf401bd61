#pragma once
// The answers the order commands share, so that each has one spelling.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvane {

// {"error": text}
nlohmann::ordered_json error_result(std::string text);
// {"error": text, "errorCode": -1}: there was nothing to act on.
nlohmann::ordered_json nothing_to_act_on(std::string text);
// {"status": status}
nlohmann::ordered_json status_result(std::string status);
// {"error": "no security definition for SYM"}
nlohmann::ordered_json no_security_definition(std::string_view symbol);

}  // namespace orvane
