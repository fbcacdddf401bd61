#pragma once
// The order commands (OPEN, CLOSE, FLATTEN_ALL, PLACE_EXITS) the bridge has begun, each with
// whether an order of it went out and its first answer. The service may hand a command out
// again (its report lost on the way, a restart before it was taken): the log says whether to
// carry it out, answer it again with its first result, or refuse it. Pure: the file is written
// by the state-file code.

#include <cstddef>
#include <list>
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
    // It was answered, whether or not its answer is still kept. An entry not answered (the
    // command being carried out, or one a crash cut short) never leaves the log by its caps.
    bool answered = false;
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
    // The most bytes of file_text(). The file is written whole on every order command, so its
    // size is paid again and again: a service sending fat commands must not make it megabytes
    // (a day's commands take a few hundred bytes each). Answered entries leave oldest first;
    // unanswered ones and the newest stay, so the cap may be passed by those alone.
    static constexpr std::size_t FILE_MAX_BYTES = 1024 * 1024;

    const LoggedCommand* find(std::string_view id) const;
    // A command about to be carried out: nothing placed, no answer (an entry of an earlier try
    // that placed nothing starts over). An id longer than MAX_COMMAND_ID_BYTES is no command
    // the bridge carries out, and is not kept.
    void begin(const std::string& id, std::string fingerprint = {});
    // True when this changed the entry (the first order of the command).
    bool mark_placed(std::string_view id);
    // Keeps the command's first answer; true when this changed the entry.
    bool answer(std::string_view id, const nlohmann::ordered_json& result);

    std::size_t size() const { return order_.size(); }
    // The size of file_text() (before secrets are taken out), kept as entries change.
    std::size_t file_bytes() const { return bytes_; }

    // The file's text, every secret of logging::redact_secret shown as "***". One JSON array,
    // oldest first: {"id", "placed", "result"?, "fingerprint"?,
    // "answered"?} objects, "answered" written (as false) only for an entry not answered.
    std::string file_text() const;
    // Reads file_text(), and the older form of the file (an array of ids, each taken as placed
    // and answered with no answer kept). Entries whose id is longer than MAX_COMMAND_ID_BYTES
    // are left out. Throws std::runtime_error with a readable text when it is neither.
    static CommandLog parse(std::string_view text);

  private:
    struct Entry {
        LoggedCommand command;
        std::string text;  // the entry's part of file_text()
    };
    using Entries = std::list<Entry>;

    Entry* find_entry(std::string_view id);
    // The entry's text made anew after a change, and the byte count with it.
    void restate(Entry& entry);
    void drop(Entries::iterator at);
    // Answered, its answer not kept (a file's entry whose answer was forgotten).
    void mark_answered(std::string_view id);
    void forget_old();

    Entries order_;
    std::unordered_map<std::string, Entries::iterator> index_;
    std::size_t bytes_ = 2;  // "[]", each entry's text and ", " between them
};

}  // namespace orvane
