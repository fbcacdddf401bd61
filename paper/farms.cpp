/*
 * Names the farm behind an instrument's quotes and words a farm's notice, whose outage code is one
 * below its return code.
 */
#include "paper/farms.h"

namespace paper {

std::string quote_farm_of(const Instrument& inst) {
    if (inst.isFuture()) return "usfuture";
    if (inst.isOption()) return "usopt";
    return "usfarm";
}

std::optional<FarmNotice> farm_notice(const std::string& farm, bool down) {
    // The farm name follows the colon without a space, as in "broken:usfarm".
    const std::string state = down ? "broken:" : "OK:";
    if (farm == "usfarm" || farm == "usfuture" || farm == "usopt")
        return FarmNotice{down ? 2103 : 2104, "Market data farm connection is " + state + farm};
    if (farm == kHistoryFarm)
        return FarmNotice{down ? 2105 : 2106, "HMDS data farm connection is " + state + farm};
    if (farm == "secdefnj")
        return FarmNotice{down ? 2157 : 2158, "Sec-def data farm connection is " + state + farm};
    return std::nullopt;
}

}  // namespace paper
