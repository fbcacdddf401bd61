/*
 * Reads the scenario's timed faults and switches them on the core as the clock passes their
 * limits. Parsing rejects a bad entry up front; each step then compares the state a fault should
 * have with the one last set, kept in `applied`, and calls the core only on a change.
 */
#include "paper/scheduled_faults.h"

#include "paper/core.h"
#include "paper/farms.h"
#include "paper/scenario.h"
#include "tws/codec/datetime.h"

namespace paper {

namespace {

SysTime moment(const nlohmann::json& fault, const char* key) {
    const auto it = fault.find(key);
    if (it == fault.end() || !it->is_string())
        throw ScenarioError(std::string("scenario: dataFaults: '") + key +
                            "' must be a date-time text (\"yyyymmdd hh:mm:ss zone\")");
    const auto t = tws::parse_datetime(it->get<std::string>());
    if (!t) throw ScenarioError("scenario: dataFaults: bad time '" + it->get<std::string>() + "'");
    return SysTime{t->time_since_epoch()};
}

}  // namespace

std::vector<ScheduledFault> parse_scheduled_faults(const nlohmann::json& list) {
    if (!list.is_array()) throw ScenarioError("scenario: dataFaults must be a list");
    std::vector<ScheduledFault> out;
    for (const auto& f : list) {
        if (!f.is_object()) throw ScenarioError("scenario: dataFaults: each one is an object");
        ScheduledFault fault;
        const std::string kind = f.value("fault", "");
        if (kind == "farm") {
            fault.kind = ScheduledFault::Kind::Farm;
            fault.farm = f.value("farm", "");
            // Looked up only to prove that the farm name is known.
            if (!farm_notice(fault.farm, true))
                throw ScenarioError("scenario: dataFaults: unknown farm '" + fault.farm + "'");
        } else if (kind == "competing-session") {
            fault.kind = ScheduledFault::Kind::CompetingSession;
        } else {
            throw ScenarioError("scenario: dataFaults: 'fault' must be farm or competing-session");
        }
        fault.from = moment(f, "from");
        if (f.contains("until") && !f.at("until").is_null()) fault.until = moment(f, "until");
        out.push_back(std::move(fault));
    }
    return out;
}

void run_scheduled_faults(Core& core, SysTime now) {
    for (ScheduledFault& fault : core.scheduledFaults) {
        // The start is included and the end is not: from 10:00 until 10:30 is on at 10:00 and off
        // at 10:30.
        const bool on = now >= fault.from && (!fault.until || now < *fault.until);
        // An empty `applied` equals neither true nor false, so the first step always gets past
        // this line.
        if (fault.applied == on) continue;
        // Before its time a fault sets nothing, so a control call made meanwhile stands.
        if (!fault.applied && !on) {
            // Records that the schedule has been looked at, without touching the core.
            fault.applied = false;
            continue;
        }
        fault.applied = on;
        if (fault.kind == ScheduledFault::Kind::Farm)
            core.set_farm_down(fault.farm, on);
        else
            core.set_competing_session(on);
    }
}

}  // namespace paper
