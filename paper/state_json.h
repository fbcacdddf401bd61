#pragma once
// The gateway's state as JSON for the control API: orders, positions, executions, accounts.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "paper/core.h"

namespace paper {

nlohmann::json orders_json(const Core& core);
nlohmann::json positions_json(const Core& core);
nlohmann::json executions_json(const Core& core);
nlohmann::json accounts_json(Core& core);
nlohmann::json quote_json(Core& core, const Instrument& inst);
nlohmann::json limits_json(const Limits& limits);
nlohmann::json load_json(const std::vector<SessionLoad>& load);
nlohmann::json refused_history_json(const Core& core);
// {"left": n, "delayMs": d} for late reports, "delayMs": null for lost ones.
nlohmann::json commission_fault_json(const CommissionFault& fault);
// "no-data" / "no-permission", the control API's names.
const char* to_string(HistoryRefusal kind);
std::optional<HistoryRefusal> parse_history_refusal(const std::string& name);

}  // namespace paper
