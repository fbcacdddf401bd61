/*
 * Turns a JSON list of symbols into clean, unique names and words the warning about those the caps
 * dropped. Each item goes through watch_name first, so the repeat check and both caps in
 * watch_names see the normalized spelling. left_out_text then reads that result and needs the same
 * caps, since it prints them.
 */
#include "bridge/feeds/watch_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "bridge/core/text.h"

namespace orvane {

namespace {

// How many left-out names a WARNING shows of each kind, and at most how much of each.
constexpr std::size_t NAMED_IN_WARNING = 5;
constexpr std::size_t NAME_CHARS_IN_WARNING = 24;

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, a signed char would make bytes from 0x80 up negative, so they would
        // pass as below 0x20 and non-ASCII names would be refused.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

std::string some_of(const std::vector<std::string>& names) {
    std::string out;
    const std::size_t shown = std::min(names.size(), NAMED_IN_WARNING);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ", ";
        out += cut_text(names[i], NAME_CHARS_IN_WARNING);
        if (names[i].size() > NAME_CHARS_IN_WARNING) out += "...";
    }
    // Seven names give five and then " and 2 more".
    if (names.size() > shown) out += fmt::format(" and {} more", names.size() - shown);
    return out;
}

}  // namespace

std::string watch_name(const nlohmann::ordered_json& item) {
    if (!item.is_string()) return {};
    std::string name = ascii_upper(trim(item.get_ref<const std::string&>()));
    if (has_control(name)) return {};
    return name;
}

WatchNames watch_names(const nlohmann::ordered_json& list, std::size_t maxNames,
                       std::size_t maxChars) {
    WatchNames out;
    if (!list.is_array()) return out;
    std::unordered_set<std::string> seen;
    for (const auto& item : list) {
        std::string name = watch_name(item);
        if (name.empty()) continue;
        if (name.size() > maxChars) {
            // Remembered by its head only: a megabyte-long name is not kept whole.
            std::string head = cut_text(name, maxChars);
            // The newline keeps this key apart from real names, which cannot hold one: with
            // maxChars 4, "ABCDE" is remembered as "ABCD\n", so a genuine "ABCD" is still kept.
            // Long names with the same head count once.
            if (seen.insert(head + '\n').second) out.tooLong.push_back(std::move(head));
            continue;
        }
        // Repeats go before the cap is checked, so they take no place: with maxNames 2, "A", "a",
        // "B", "C" keeps A and B and puts only C in pastCap.
        if (!seen.insert(name).second) continue;
        if (out.names.size() < maxNames) {
            out.names.push_back(std::move(name));
        } else {
            out.pastCap.push_back(std::move(name));
        }
    }
    return out;
}

std::string left_out_text(const WatchNames& names, const char* what, std::size_t maxNames,
                          std::size_t maxChars) {
    std::string text;
    if (!names.pastCap.empty()) {
        text = fmt::format("{} {} past the first {} left out ({})", names.pastCap.size(), what,
                           maxNames, some_of(names.pastCap));
    }
    if (!names.tooLong.empty()) {
        if (!text.empty()) text += "; ";
        text += fmt::format("{} {} longer than {} characters left out ({})", names.tooLong.size(),
                            what, maxChars, some_of(names.tooLong));
    }
    return text;
}

}  // namespace orvane
