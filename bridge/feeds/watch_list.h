#pragma once
// The names a watch answer lists, as the bridge keeps them: one entry per symbol however the
// service spelled it, and never more, or longer, than the bridge can carry. The service's list
// is outside text: junk beside a real symbol must not open a second line and stream, and a list
// of thousands, or a symbol of a megabyte, must not reach the gateway or the log whole. Pure.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvane {

// What one list of the answer gave: the names kept, in the service's order, and what the caps
// left out.
struct WatchNames {
    std::vector<std::string> names;
    std::vector<std::string> pastCap;  // kept names beyond the whole-list cap, in order
    std::vector<std::string> tooLong;  // each cut to the per-symbol cap, in order
};

// A symbol as the bridge names it: trimmed, ASCII letters upper-cased; empty for what names no
// symbol (not a string, empty once trimmed, or holding a control character).
std::string watch_name(const nlohmann::ordered_json& item);

// The names of a list: each item read by watch_name, empty ones dropped, a repeat merged into
// the first, longer than `maxChars` left out, then the first `maxNames` kept.
WatchNames watch_names(const nlohmann::ordered_json& list, std::size_t maxNames,
                       std::size_t maxChars);

// The text of the WARNING naming what the caps left out of the list called `what`; empty when
// nothing was. A few names of each kind are named, so the line stays short whatever the list;
// equal input gives equal text, so the caller can say it only when it changes.
std::string left_out_text(const WatchNames& names, const char* what, std::size_t maxNames,
                          std::size_t maxChars);

}  // namespace orvane
