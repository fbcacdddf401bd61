#pragma once
// The service protocol's envelopes: reading the poll and watch answers, and building command
// reports. Pure functions of their input, so they can be tested and fuzzed on their own.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/tables.h"

namespace orvane {

// Stands for a command's `_id` or `command` that is absent or null. It matches no command name
// and no id the service hands out.
inline constexpr std::string_view MISSING_TEXT = "(missing)";
// The longest command id taken: ids are kept in the command file and shown in every log line of
// the command, so an id of any size would let the service grow both without end.
inline constexpr std::size_t MAX_COMMAND_ID_BYTES = 128;

// The commands of a poll answer, in order: the object elements of its `commands` array. No
// answer, an empty answer, one that is not an object, or a `commands` that is absent, null or
// not an array all give none.
std::vector<nlohmann::ordered_json> poll_commands(
    const std::optional<nlohmann::ordered_json>& answer);

// The command's `_id` as text (a whole number in decimal); MISSING_TEXT when absent or null.
std::string command_id(const nlohmann::ordered_json& command);

// The command's name as text; MISSING_TEXT when absent or null.
std::string command_name(const nlohmann::ordered_json& command);

// The command's `params`; an empty object when absent, null or empty.
nlohmann::ordered_json command_params(const nlohmann::ordered_json& command);

// The body of POST "/report".
nlohmann::ordered_json command_report(const std::string& commandId, nlohmann::ordered_json result);

// A watch answer that replaces the watch list. Lists hold their names as feeds/watch_list.h
// reads them (trimmed, upper-cased, text only, each once), within the caps of constants.h.
struct WatchAnswer {
    std::vector<std::string> symbols;
    std::vector<std::string> products;
    std::vector<Underlying> underlyings;  // of the objects with a `symbol`, the first of each
    // What the caps left out of `symbols` and `underlyings`, as one WARNING says it; empty
    // when nothing was.
    std::string leftOut;
};

// One bound of a chain request or underlying: absent, null, 0, false or empty gives no value; a
// number is cut toward zero; a text must hold a whole number. Anything else gives the reason it
// is unusable, naming the key.
ChainBound read_chain_bound(const nlohmann::ordered_json& object, const char* key);

// An underlying of the watch answer: its `symbol` read as a watched symbol is (empty when it
// names none), and its chain bounds.
Underlying read_underlying(const nlohmann::ordered_json& item);

// Absent when the answer leaves the previous watch list in place: no answer, one that is not
// an object, or the empty object. A missing, null or non-array list reads as empty.
std::optional<WatchAnswer> parse_watch_answer(const std::optional<nlohmann::ordered_json>& answer);

}  // namespace orvane
