/*
 * Turns a gateway message about a data farm into the farm's name, what it serves and whether it is
 * up. The code alone settles service and state, and the text supplies only the name. Both must be
 * usable, or the caller gets nothing.
 */
#include "tws/client/farms.h"

namespace tws {

namespace {

// The farm name is left empty here; farm_notice fills it in from the text.
std::optional<FarmNotice> of_code(int code) {
    switch (code) {
        case 2103:
            return FarmNotice{{}, FarmService::market_data, false};
        case 2104:
            return FarmNotice{{}, FarmService::market_data, true};
        case 2105:
            return FarmNotice{{}, FarmService::history, false};
        case 2106:
            return FarmNotice{{}, FarmService::history, true};
        case 2157:
            return FarmNotice{{}, FarmService::sec_def, false};
        case 2158:
            return FarmNotice{{}, FarmService::sec_def, true};
        default:
            return std::nullopt;
    }
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// IB's farm names are short words ("usfarm.nj", "secdefil"); text garbled on its way names no
// farm that an OK would ever end.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::optional<FarmNotice> farm_notice(int code, std::string_view text) {
    auto notice = of_code(code);
    if (!notice) return std::nullopt;
    // Only the last colon counts: "Note: farm is OK:USFarm.NJ " gives "usfarm.nj".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = text.substr(colon + 1);
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    notice->farm.reserve(name.size());
    for (char c : name) {
        // Lowered before the test, because name_char accepts no capitals.
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // One bad character drops the whole notice, an inner space included, since only the ends
        // were trimmed.
        if (!name_char(lower)) return std::nullopt;
        notice->farm += lower;
    }
    return notice;
}

}  // namespace tws
