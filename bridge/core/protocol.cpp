/*
 * Turns the JSON of poll and watch answers into plain lists and texts, and wraps a command's
 * result for reporting. Lookups go through one helper that treats null as absent, so wrong shapes
 * give empty results or MISSING_TEXT. The elements poll_commands returns are what the command_
 * readers take. Nothing is kept between calls.
 */
#include "bridge/core/protocol.h"

#include "bridge/core/text.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The pointer looks into `object`, so it holds only while that value lives unchanged. A non-object
// gives nullptr too, so callers may pass unchecked array elements.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string text_or_missing(const Json& command, const char* key) {
    const Json* v = member(command, key);
    return v ? value_text(*v) : std::string(MISSING_TEXT);
}

// Elements are not filtered: duplicates and empty strings stay, and a number 12 becomes "12".
std::vector<std::string> upper_texts(const Json& answer, const char* key) {
    std::vector<std::string> out;
    const Json* list = member(answer, key);
    if (!list || !list->is_array()) return out;
    for (const Json& item : *list) out.push_back(ascii_upper(value_text(item)));
    return out;
}

}  // namespace

std::vector<Json> poll_commands(const std::optional<Json>& answer) {
    std::vector<Json> out;
    if (!answer || !answer->is_object() || answer->empty()) return out;
    const Json* commands = member(*answer, "commands");
    if (!commands || !commands->is_array()) return out;
    for (const Json& command : *commands) {
        if (command.is_object()) out.push_back(command);
    }
    return out;
}

std::string command_id(const Json& command) {
    return text_or_missing(command, "_id");
}

std::string command_name(const Json& command) {
    return text_or_missing(command, "command");
}

Json command_params(const Json& command) {
    const Json* params = member(command, "params");
    // Also replaces false, 0 and "" by {}. A non-empty value of another type, such as [1], passes
    // through, so the result need not be an object.
    if (!params || is_empty_value(*params)) return Json::object();
    return *params;
}

Json command_report(const std::string& commandId, Json result) {
    Json body = Json::object();
    body["commandId"] = commandId;
    body["result"] = std::move(result);
    return body;
}

std::string underlying_symbol(const Underlying& underlying) {
    const Json* symbol = member(underlying, "symbol");
    return symbol ? ascii_upper(value_text(*symbol)) : std::string();
}

std::optional<WatchAnswer> parse_watch_answer(const std::optional<Json>& answer) {
    // {} stops here, while {"symbols": []} goes on and gives three empty lists.
    if (!answer || !answer->is_object() || answer->empty()) return std::nullopt;
    WatchAnswer watch;
    watch.symbols = upper_texts(*answer, "symbols");
    watch.products = upper_texts(*answer, "products");
    if (const Json* list = member(*answer, "underlyings"); list && list->is_array()) {
        for (const Json& item : *list) {
            const Json* symbol = member(item, "symbol");
            // A bare string element has no `symbol` and is dropped. Kept ones retain their case;
            // underlying_symbol upper-cases on reading.
            if (symbol && !is_empty_value(*symbol)) watch.underlyings.push_back(item);
        }
    }
    return watch;
}

}  // namespace orvane
