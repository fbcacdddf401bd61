/*
 * Builds the small JSON answers of the order commands and reads the gateway's message and numbers
 * out of a trade for them.
 */
#include "bridge/orders/results.h"

#include <cmath>

#include "bridge/core/gateway_number.h"

namespace orvane {

nlohmann::ordered_json error_result(std::string text) {
    nlohmann::ordered_json result;
    result["error"] = std::move(text);
    return result;
}

nlohmann::ordered_json nothing_to_act_on(std::string text) {
    // Built on error_result so that "error" stays the first key, as ordered_json keeps insertion
    // order.
    nlohmann::ordered_json result = error_result(std::move(text));
    result["errorCode"] = -1;
    return result;
}

nlohmann::ordered_json status_result(std::string status) {
    nlohmann::ordered_json result;
    result["status"] = std::move(status);
    return result;
}

nlohmann::ordered_json no_security_definition(std::string_view symbol) {
    return error_result("no security definition for " + std::string(symbol));
}

std::optional<std::string> last_gateway_message(const tws::Trade& trade) {
    // Walks from the newest entry back and returns a copy, which outlives the trade.
    for (auto it = trade.log.rbegin(); it != trade.log.rend(); ++it) {
        if (!it->message.empty()) return it->message;
    }
    return std::nullopt;
}

double status_number(double value) {
    return gateway_number_or(value, 0.0);
}

}  // namespace orvane
