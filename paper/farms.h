#pragma once
// The gateway's data farms, as IB Gateway names them in its notices: which farm serves an
// instrument's quotes, and the notices a farm's outage and return send (2103/2104 for a
// market-data farm, 2105/2106 for the historical one, 2157/2158 for contract definitions).

#include <optional>
#include <string>

#include "paper/contract.h"

namespace paper {

// "usfuture" for futures, "usopt" for options, "usfarm" for the rest.
std::string quote_farm_of(const Instrument& inst);

// The farm whose outage stops the bar streams' updates.
inline constexpr const char* kHistoryFarm = "ushmds";

struct FarmNotice {
    int code = 0;
    std::string text;
};

// The notice this farm's outage (down) or return sends; absent for a farm this gateway does
// not run.
std::optional<FarmNotice> farm_notice(const std::string& farm, bool down);

}  // namespace paper
