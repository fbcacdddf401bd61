#include "bridge/orders/results.h"

namespace orvane {

nlohmann::ordered_json error_result(std::string text) {
    nlohmann::ordered_json result;
    result["error"] = std::move(text);
    return result;
}

nlohmann::ordered_json nothing_to_act_on(std::string text) {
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

}  // namespace orvane
