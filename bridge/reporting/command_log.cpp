#include "bridge/reporting/command_log.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "bridge/core/json_text.h"

namespace orvane {

using Json = nlohmann::ordered_json;

std::string command_fingerprint(std::string_view name, const Json& params) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&](std::string_view text) {
        for (const unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    mix(name);
    mix("\n");
    mix(to_json_text(params));
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

Repeat repeat_of(const LoggedCommand* logged) {
    if (!logged || !logged->placed) return Repeat::carry_out;
    return logged->result ? Repeat::answer_again : Repeat::refuse;
}

const LoggedCommand* CommandLog::find(std::string_view id) const {
    const auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &order_[it->second - dropped_];
}

LoggedCommand* CommandLog::find_mut(std::string_view id) {
    return const_cast<LoggedCommand*>(std::as_const(*this).find(id));
}

void CommandLog::begin(const std::string& id, std::string fingerprint) {
    if (LoggedCommand* known = find_mut(id)) {
        known->placed = false;
        known->result.reset();
        known->fingerprint = std::move(fingerprint);
        return;
    }
    index_[id] = dropped_ + order_.size();
    order_.push_back(LoggedCommand{id, false, std::nullopt, std::move(fingerprint)});
    forget_old();
}

bool CommandLog::mark_placed(std::string_view id) {
    LoggedCommand* known = find_mut(id);
    if (!known || known->placed) return false;
    known->placed = true;
    return true;
}

bool CommandLog::answer(std::string_view id, const Json& result) {
    LoggedCommand* known = find_mut(id);
    if (!known || known->result) return false;
    known->result = result;
    return true;
}

void CommandLog::forget_old() {
    while (order_.size() > REMEMBERED) {
        index_.erase(order_.front().id);
        order_.pop_front();
        ++dropped_;
    }
    // Only the newest keep their answer: the file is written on every order command.
    if (order_.size() > RESULTS_KEPT) order_[order_.size() - RESULTS_KEPT - 1].result.reset();
}

std::string CommandLog::file_text() const {
    Json all = Json::array();
    for (const LoggedCommand& c : order_) {
        Json row;
        row["id"] = c.id;
        row["placed"] = c.placed;
        if (c.result) row["result"] = *c.result;
        if (!c.fingerprint.empty()) row["fingerprint"] = c.fingerprint;
        all.push_back(std::move(row));
    }
    return to_json_text(all);
}

CommandLog CommandLog::parse(std::string_view text) {
    const auto doc = Json::parse(text, nullptr, false);
    if (!doc.is_array()) throw std::runtime_error("not a JSON array");
    CommandLog log;
    for (const Json& row : doc) {
        if (row.is_string()) {
            // The file as older versions wrote it: ids of commands carried out.
            log.begin(row.get<std::string>());
            log.mark_placed(row.get<std::string>());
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
        log.begin(id->get<std::string>(), std::move(fingerprint));
        const auto placed = row.find("placed");
        if (placed == row.end() || !placed->is_boolean() || placed->get<bool>()) {
            log.mark_placed(id->get<std::string>());
        }
        if (const auto result = row.find("result"); result != row.end()) {
            log.answer(id->get<std::string>(), *result);
        }
    }
    return log;
}

}  // namespace orvane
