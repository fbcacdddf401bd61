#pragma once
// Scenario files: JSON that pins the date, chooses accounts, adds or changes contracts and
// sets prices, market-data types, fill policies and earnings calendars. The layout is
// documented in paper/README.md.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "paper/clock.h"
#include "paper/engine.h"
#include "paper/fundamentals.h"
#include "paper/gateway_build.h"
#include "paper/limits.h"
#include "paper/listing.h"
#include "paper/scheduled_faults.h"
#include "paper/trading_hours.h"

namespace paper {

class Core;

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Scenario {
    std::optional<SysTime> date;  // the gateway's clock starts here
    std::uint64_t seed = 20261201;
    bool builtin = true;  // start from the built-in market
    AccountSetup accounts;
    std::optional<int> masterClientId;
    std::string timeZone = "US/Eastern";
    std::optional<int> marketDataType;     // for every contract
    std::optional<FillPolicy> fillPolicy;  // for every contract
    nlohmann::json contracts = nlohmann::json::array();
    nlohmann::json overrides = nlohmann::json::object();
    std::map<std::string, CalendarSetup> calendars;
    Limits limits;       // IB's unless the scenario lowers them
    TradingHours hours;  // the regular sessions unless the scenario names closed days
    std::vector<ScheduledFault> dataFaults;
    GatewaySetup gateway;
};

// Throws ScenarioError with the offending key in the text.
Scenario parse_scenario(const nlohmann::json& doc);
Scenario load_scenario_file(const std::string& path);
FillPolicy parse_fill_policy(const nlohmann::json& j);
nlohmann::json fill_policy_json(const FillPolicy& p);

// The listing a scenario starts from on a day (the built-in one, or nothing).
Listing scenario_listing(const Scenario& s, Date today);
// Adds the scenario's contracts, then its defaults and overrides, to a running core.
void apply_scenario(const Scenario& s, Core& core);

}  // namespace paper
