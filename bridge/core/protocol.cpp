/*
 * Turns the service's JSON answers into plain values and wraps a command's result for the way
 * back. Apart from the chain bounds, fields are looked up through one helper that treats an
 * explicit null like a missing key, so the readers need no null checks of their own. Malformed
 * input ends as an empty result, a placeholder text or a stored reason. For a watch answer the
 * names are read and capped first, and only then are the underlyings' bounds matched to the names
 * that were kept.
 */
#include "bridge/core/protocol.h"

#include <cmath>

#include "bridge/core/constants.h"
#include "bridge/core/text.h"
#include "bridge/feeds/watch_list.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into `object`, so it is good only while that value lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string text_or_missing(const Json& command, const char* key) {
    const Json* v = member(command, key);
    return v ? value_text(*v) : std::string(MISSING_TEXT);
}

WatchNames names_of(const Json& answer, const char* key, std::size_t maxNames) {
    const Json* list = member(answer, key);
    if (!list) return {};
    return watch_names(*list, maxNames, MAX_WATCH_SYMBOL_CHARS);
}

// The separator goes in only between two texts, so a cut in just one list leaves no stray "; ".
void add_left_out(std::string& text, const WatchNames& names, const char* what,
                  std::size_t maxNames) {
    const std::string more = left_out_text(names, what, maxNames, MAX_WATCH_SYMBOL_CHARS);
    if (more.empty()) return;
    if (!text.empty()) text += "; ";
    text += more;
}

}  // namespace

std::vector<Json> poll_commands(const std::optional<Json>& answer) {
    std::vector<Json> out;
    if (!answer || !answer->is_object() || answer->empty()) return out;
    const Json* commands = member(*answer, "commands");
    if (!commands || !commands->is_array()) return out;
    for (const Json& command : *commands) {
        // Elements are copied out, so the commands outlive the answer; an element that is no
        // object is dropped without a word.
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
    if (!params || is_empty_value(*params)) return Json::object();
    // A non-empty value keeps whatever type it has: `[1]` comes back as an array, so a caller
    // can't count on an object.
    return *params;
}

Json command_report(const std::string& commandId, Json result) {
    Json body = Json::object();
    body["commandId"] = commandId;
    body["result"] = std::move(result);
    return body;
}

ChainBound read_chain_bound(const Json& object, const char* key) {
    ChainBound bound;
    if (!object.is_object()) return bound;
    const auto it = object.find(key);
    if (it == object.end() || is_empty_value(*it)) return bound;
    const Json& value = *it;
    // Far beyond any real window or count; keeps day arithmetic clear of overflow.
    constexpr double LIMIT = 1e9;
    double number = 0.0;
    if (value.is_number()) {
        // Cut toward zero, not rounded down: -2.7 becomes -2.
        number = std::trunc(value.get<double>());
    } else if (value.is_string()) {
        const auto whole = read_whole_number(value);
        if (!whole) {
            bound.problem = std::string(key) + ": not a whole number: '" +
                            value.get_ref<const std::string&>() + "'";
            return bound;
        }
        number = static_cast<double>(*whole);
    } else {
        bound.problem = std::string(key) + ": not a number: " + value.dump();
        return bound;
    }
    // Tested while still a double, because converting one beyond the range of long long is
    // undefined. The limit itself is allowed: 1000000000 passes, 1000000001 is refused.
    if (std::abs(number) > LIMIT) {
        bound.problem = std::string(key) + ": out of range: " + value.dump();
        return bound;
    }
    bound.value = static_cast<long long>(number);
    return bound;
}

Underlying read_underlying(const Json& item) {
    Underlying underlying;
    if (const Json* symbol = member(item, "symbol")) {
        underlying.symbol = watch_name(*symbol);
    }
    // An unusable bound stays in its own `problem`; the symbol and the other bounds are still
    // kept.
    underlying.minDays = read_chain_bound(item, "minDays");
    underlying.maxDays = read_chain_bound(item, "maxDays");
    underlying.strikesEachSide = read_chain_bound(item, "strikesEachSide");
    return underlying;
}

std::optional<WatchAnswer> parse_watch_answer(const std::optional<Json>& answer) {
    // Any other object replaces the whole list: `{"products": ["X"]}` gives no symbols and no
    // underlyings.
    if (!answer || !answer->is_object() || answer->empty()) return std::nullopt;
    WatchAnswer watch;
    WatchNames symbols = names_of(*answer, "symbols", MAX_WATCH_SYMBOLS);
    watch.symbols = std::move(symbols.names);
    // Nothing depends on the products; they are kept within the same caps, without a word.
    watch.products = names_of(*answer, "products", MAX_WATCH_SYMBOLS).names;
    add_left_out(watch.leftOut, symbols, "symbols", MAX_WATCH_SYMBOLS);

    const Json* list = member(*answer, "underlyings");
    if (!list || !list->is_array()) return watch;
    // The names are read as the symbols are; each kept name takes the first object naming it.
    Json named = Json::array();
    // These point into `answer`, which stays unchanged until the function returns.
    std::vector<const Json*> objects;
    for (const Json& item : *list) {
        const Json* symbol = member(item, "symbol");
        if (!symbol) continue;
        named.push_back(*symbol);
        objects.push_back(&item);
    }
    WatchNames stocks = watch_names(named, MAX_WATCH_UNDERLYINGS, MAX_WATCH_SYMBOL_CHARS);
    // Objects are matched by the name as read, not by their raw text: " abc " with minDays 5
    // followed by "ABC" with minDays 9 gives one ABC, with 5. A name the cap left out isn't in
    // this list, so its object is never taken.
    for (const std::string& name : stocks.names) {
        for (const Json* item : objects) {
            Underlying underlying = read_underlying(*item);
            if (underlying.symbol != name) continue;
            watch.underlyings.push_back(std::move(underlying));
            break;
        }
    }
    add_left_out(watch.leftOut, stocks, "underlyings", MAX_WATCH_UNDERLYINGS);
    return watch;
}

}  // namespace orvane
