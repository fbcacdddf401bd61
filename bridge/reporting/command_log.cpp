/*
 * Keeps the order commands in a list, oldest begun first, with an index from id to list position,
 * and decides from an entry what a repeated command gets. A command passes through begin,
 * mark_placed and answer; each change goes through restate, which renews the entry's cached JSON
 * text and the running byte count. That count lets forget_old hold the size cap without building
 * the file, and file_text only joins the cached texts. Parsing replays the rows through the same
 * methods, so a loaded log obeys the same caps.
 */
#include "bridge/reporting/command_log.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"

namespace orvane {

using Json = nlohmann::ordered_json;

// The parameters keep their key order, so the same values in another order give another
// fingerprint.
std::string command_fingerprint(std::string_view name, const Json& params) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&](std::string_view text) {
        for (const unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    mix(name);
    // Keeps name and parameters apart: without it "AB" with "C" would hash like "A" with "BC".
    mix("\n");
    mix(to_json_text(params));
    // 16 zero-padded hex digits and the terminating null.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

// Null means the id is not in the log. An entry answered with nothing placed is carried out again
// too.
Repeat repeat_of(const LoggedCommand* logged) {
    if (!logged || !logged->placed) return Repeat::carry_out;
    return logged->result ? Repeat::answer_again : Repeat::refuse;
}

const LoggedCommand* CommandLog::find(std::string_view id) const {
    const auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &it->second->command;
}

CommandLog::Entry* CommandLog::find_entry(std::string_view id) {
    const auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &*it->second;
}

// A new entry's text is still empty, so the same sum adds it whole: 2 bytes and a text of 40 give
// 2 - 0 + 40 = 42.
void CommandLog::restate(Entry& entry) {
    const LoggedCommand& c = entry.command;
    Json row;
    row["id"] = c.id;
    row["placed"] = c.placed;
    if (c.result) row["result"] = *c.result;
    if (!c.fingerprint.empty()) row["fingerprint"] = c.fingerprint;
    if (!c.answered) row["answered"] = false;
    const std::size_t before = entry.text.size();
    entry.text = to_json_text(row);
    bytes_ = bytes_ - before + entry.text.size();
}

// One separator leaves with the entry unless it is the last one. Texts of 40 and 50 bytes count 2
// + 40 + 2 + 50 = 94; dropping the first leaves 94 - 42 = 52. The index goes first, as its key is
// read from the entry.
void CommandLog::drop(Entries::iterator at) {
    bytes_ -= at->text.size() + (order_.size() > 1 ? 2 : 0);
    index_.erase(at->command.id);
    order_.erase(at);
}

void CommandLog::begin(const std::string& id, std::string fingerprint) {
    if (id.size() > MAX_COMMAND_ID_BYTES) return;
    // A command begun again keeps its old place in the list, so it does not become the newest.
    if (Entry* known = find_entry(id)) {
        known->command.placed = false;
        known->command.result.reset();
        known->command.answered = false;
        known->command.fingerprint = std::move(fingerprint);
        restate(*known);
        return;
    }
    if (!order_.empty()) bytes_ += 2;
    order_.push_back(
        Entry{LoggedCommand{id, false, std::nullopt, false, std::move(fingerprint)}, {}});
    index_[id] = std::prev(order_.end());
    restate(order_.back());
    forget_old();
}

bool CommandLog::mark_placed(std::string_view id) {
    Entry* known = find_entry(id);
    if (!known || known->command.placed) return false;
    known->command.placed = true;
    restate(*known);
    return true;
}

bool CommandLog::answer(std::string_view id, const Json& result) {
    Entry* known = find_entry(id);
    if (!known || known->command.result) return false;
    known->command.result = result;
    known->command.answered = true;
    restate(*known);
    forget_old();
    return true;
}

// Once answered, the entry may be dropped by the caps, hence the trim right after.
void CommandLog::mark_answered(std::string_view id) {
    Entry* known = find_entry(id);
    if (!known || known->command.answered) return;
    known->command.answered = true;
    restate(*known);
    forget_old();
}

void CommandLog::forget_old() {
    // Only the newest keep their answer: the file is written on every order command.
    std::size_t with_result = 0;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        if (!it->command.result) continue;
        if (++with_result <= RESULTS_KEPT) continue;
        // At most one answer too many: each change adds one at most.
        it->command.result.reset();
        // Shrinks the byte count before the caps below are tested. The entry stays answered, so a
        // placed command is refused from now on.
        restate(*it);
        break;
    }
    // Then whole entries, oldest first. The newest is the command just begun or answered, and
    // one not answered must still say so if it is handed out again.
    while (order_.size() > REMEMBERED || bytes_ > FILE_MAX_BYTES) {
        auto oldest = order_.begin();
        const auto newest = std::prev(order_.end());
        while (oldest != newest && !oldest->command.answered) ++oldest;
        // Only unanswered entries stand before the newest: nothing may go, and the log stays over
        // its cap.
        if (oldest == newest) break;
        drop(oldest);
    }
}

std::string CommandLog::file_text() const {
    std::string out;
    out.reserve(bytes_);
    out += '[';
    for (const Entry& e : order_) {
        if (out.size() > 1) out += ", ";
        out += e.text;
    }
    out += ']';
    // A gateway's reject reason in an answer may echo the token; the file keeps it out.
    return logging::redacted(std::move(out));
}

CommandLog CommandLog::parse(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which fails the array test as
    // well.
    const auto doc = Json::parse(text, nullptr, false);
    if (!doc.is_array()) throw std::runtime_error("not a JSON array");
    CommandLog log;
    for (const Json& row : doc) {
        if (row.is_string()) {
            // The file as older versions wrote it: ids of commands carried out.
            log.begin(row.get<std::string>());
            log.mark_placed(row.get<std::string>());
            log.mark_answered(row.get<std::string>());
            continue;
        }
        const auto id = row.is_object() ? row.find("id") : row.end();
        if (!row.is_object() || id == row.end() || !id->is_string()) {
            throw std::runtime_error("not an array of commands");
        }
        std::string fingerprint;
        if (const auto f = row.find("fingerprint"); f != row.end() && f->is_string()) {
            fingerprint = f->get<std::string>();
        }
        // First, because begin resets the entry. For an id it does not keep, the calls below find
        // nothing and change nothing.
        log.begin(id->get<std::string>(), std::move(fingerprint));
        const auto placed = row.find("placed");
        // A missing or unreadable mark counts as placed, so that a doubtful command is not carried
        // out twice.
        if (placed == row.end() || !placed->is_boolean() || placed->get<bool>()) {
            log.mark_placed(id->get<std::string>());
        }
        if (const auto result = row.find("result"); result != row.end()) {
            log.answer(id->get<std::string>(), *result);
        }
        // Only an entry not answered is marked; files written before the mark count every
        // entry as answered, which the caps took them for then.
        const auto answered = row.find("answered");
        if (answered == row.end() || !answered->is_boolean() || answered->get<bool>()) {
            log.mark_answered(id->get<std::string>());
        }
    }
    return log;
}

}  // namespace orvane
