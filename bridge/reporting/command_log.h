#pragma once
// The order commands (OPEN, CLOSE, FLATTEN_ALL, PLACE_EXITS) the bridge has begun, each with
// whether an order of it went out and its first answer. The service may hand a command out
// again (its report lost on the way, a restart before it was taken): the log says whether to
// carry it out, answer it again with its first result, or refuse it. Pure: the file is written
// by the state-file code.

#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

struct LoggedCommand {
    std::string id;
    // An order of the command went out (or may have: the mark is written before it goes).
    bool placed = false;
    // The command's first answer; forgotten for old commands past `RESULTS_KEPT`.
    std::optional<nlohmann::ordered_json> result;
    // What the command was (its name and parameters, hashed): an id handed out again with
    // another command behind it is not the same command. Empty for entries of older files.
    std::string fingerprint;
};

// The fingerprint of a command: its name and its parameters' text, hashed (FNV-1a, 64 bits, in
// hex), so that it is the same in every build and run.
std::string command_fingerprint(std::string_view name, const nlohmann::ordered_json& params);

// What to do with a command handed out again.
enum class Repeat {
    carry_out,     // never begun, or begun and nothing placed: nothing can trade twice
    answer_again,  // placed and answered: the first answer again
    refuse,        // placed, its answer unknown (a crash before it, or forgotten)
};

Repeat repeat_of(const LoggedCommand* logged);

class CommandLog {
  public:
    // How many commands are remembered (far more than a day's) and how many of the newest keep
    // their answer.
    static constexpr std::size_t REMEMBERED = 10000;
    static constexpr std::size_t RESULTS_KEPT = 1000;

    const LoggedCommand* find(std::string_view id) const;
    // A command about to be carried out: nothing placed, no answer (an entry of an earlier try
    // that placed nothing starts over).
    void begin(const std::string& id, std::string fingerprint = {});
    // True when this changed the entry (the first order of the command).
    bool mark_placed(std::string_view id);
    // Keeps the command's first answer; true when this changed the entry.
    bool answer(std::string_view id, const nlohmann::ordered_json& result);

    std::size_t size() const { return order_.size(); }

    // One JSON array, oldest first: {"id", "placed", "result"?} objects.
    std::string file_text() const;
    // Reads file_text(), and the older form of the file (an array of ids, each taken as placed
    // with no answer kept). Throws std::runtime_error with a readable text when it is neither.
    static CommandLog parse(std::string_view text);

  private:
    LoggedCommand* find_mut(std::string_view id);
    void forget_old();

    std::deque<LoggedCommand> order_;
    std::unordered_map<std::string, std::size_t> index_;  // id -> position from the front
    std::size_t dropped_ = 0;                             // entries forgotten from the front
};

}  // namespace orvane
