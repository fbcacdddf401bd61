#pragma once
// Faults a scenario sets by the gateway's clock: a data farm down from one moment to another
// (or for good), a competing live session that begins and perhaps never ends. The scenario
// key `dataFaults` lists them (paper/README.md); the gateway's step applies each as its time
// comes, as the control API would.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "paper/clock.h"

namespace paper {

class Core;

struct ScheduledFault {
    enum class Kind { Farm, CompetingSession };
    Kind kind = Kind::Farm;
    std::string farm;  // Kind::Farm
    SysTime from;
    std::optional<SysTime> until;  // absent: it never ends
    // What the schedule last set; absent before its first step.
    std::optional<bool> applied;
};

// Throws ScenarioError (paper/scenario.h) naming what is wrong.
std::vector<ScheduledFault> parse_scheduled_faults(const nlohmann::json& list);

// Sets or ends each fault whose state by the schedule changed since the last step.
void run_scheduled_faults(Core& core, SysTime now);

}  // namespace paper
