#pragma once
// The gateway's data-farm notices: which farm a notice names, what the farm serves, and
// whether it went down or came back. IB's texts end with the farm's name after a colon
// ("Market data farm connection is broken:usfarm"); the code says the rest.

#include <optional>
#include <string>
#include <string_view>

namespace tws {

enum class FarmService {
    market_data,  // 2103 broken, 2104 OK: the quotes of the lines it serves
    history,      // 2105 broken, 2106 OK: historical data (HMDS)
    sec_def,      // 2157 broken, 2158 OK: contract definitions
};

struct FarmNotice {
    std::string farm;  // lower-cased, as the text names it ("usfarm.nj" stays whole)
    FarmService service = FarmService::market_data;
    bool up = false;
};

// Absent for every other code, and for a farm notice whose text names no farm (nothing after
// its last colon, or more than letters, digits, '.', '_' and '-').
std::optional<FarmNotice> farm_notice(int code, std::string_view text);

// A data farm the gateway said is down, and what it serves.
struct FarmDown {
    std::string farm;
    FarmService service = FarmService::market_data;

    bool operator==(const FarmDown&) const = default;
};

}  // namespace tws
